// Loading fonts so the web view can draw them: the bytes of a face (shipped
// file or installed file read through the native side, collections cut to
// one face), native faces added to the document's font set, shipped faces
// loaded by the web view, the installed-font scan with its states, and font
// import. Loads and reads of the same face are shared while in flight;
// failures are forgotten so they can be tried again.

import { useSyncExternalStore } from 'react';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { NativeError, desktopOnly } from '../invoke-core/native-error.js';
import { fontCommands } from './native.js';
import { extractFace, fontMime, fontSignature, readFontFeatures, streamInflate, FontParseError } from './font-files.js';
import { matchFaces } from './faces.js';
import { bumpFontVersion, fontFacesOf, fontVersion, registerNativeFaces, setFaceFeatures, subscribeFontVersion } from './registry.js';

export class FontLoadError extends Error {
  constructor(family, message) {
    super(message);
    this.name = 'FontLoadError';
    this.code = 'fontLoad';
    this.family = family;
  }
}

// ---------------------------------------------------------------------------
// Bytes

const byteCache = new Map();

const sourceKeyOf = (source) => (source.kind === 'native' ? `native:${source.path}#${source.faceIndex ?? 0}` : `bundled:${source.url}`);

async function readShipped(url, fetchImpl) {
  const response = await fetchImpl(url);
  if (!response.ok) throw new Error(`Font ${url} could not be fetched: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

async function readNative(source) {
  const bytes = await fontCommands().readFile(source.path);
  return fontSignature(bytes) === 'collection' ? extractFace(bytes, source.faceIndex ?? 0) : bytes;
}

/**
 * The bytes of a face's source and their MIME type: {bytes, mime}. Cached per
 * source (URL, or path and face index); a failed read is forgotten.
 */
export function fontBytes(source, { fetchImpl = globalThis.fetch } = {}) {
  const key = sourceKeyOf(source);
  const hit = byteCache.get(key);
  if (hit) return hit;
  const pending = (async () => {
    const bytes = source.kind === 'native' ? await readNative(source) : await readShipped(source.url, fetchImpl);
    return { bytes, mime: fontMime(bytes, source.format ?? source.path ?? source.url) };
  })();
  byteCache.set(key, pending);
  pending.catch(() => byteCache.delete(key));
  return pending;
}

// ---------------------------------------------------------------------------
// Loading faces

const loads = new Map();

// The web view inflates WOFF tables itself; it has no Brotli decoder for
// WOFF2, whose features stay unknown.
const PAGE_DECODERS = Object.freeze({ inflate: streamInflate });

function loadNativeFace(face, log) {
  const weight = face.weight[0];
  const key = `${sourceKeyOf(face.source)}|${face.style}|${weight}`;
  const hit = loads.get(key);
  if (hit) return hit;
  const pending = (async () => {
    const { bytes } = await fontBytes(face.source);
    const FontFaceCtor = globalThis.FontFace;
    const fonts = globalThis.document?.fonts;
    if (typeof FontFaceCtor !== 'function' || !fonts) throw new Error('this page cannot load fonts');
    const loaded = new FontFaceCtor(face.family, bytes, { style: face.style, weight: String(weight) });
    await loaded.load();
    fonts.add(loaded);
    if (face.features === null) {
      try {
        setFaceFeatures(face, await readFontFeatures(bytes, PAGE_DECODERS));
      } catch {
        log.warn?.(`OpenType features of ${face.family} could not be read`);
      }
    }
    bumpFontVersion();
  })();
  loads.set(key, pending);
  pending.catch(() => loads.delete(key));
  return pending;
}

const cssFamily = (family) => `"${String(family).replace(/["\\]/g, '')}"`;

async function loadShippedFaces(request) {
  const fonts = globalThis.document?.fonts;
  if (!fonts) return;
  const spec = `${request.italic ? 'italic ' : ''}${request.weight ?? 400} 16px ${cssFamily(request.family)}`;
  const loaded = await fonts.load(spec, request.text || 'A');
  if (!loaded || loaded.length === 0) throw new FontLoadError(request.family, `Font ${request.family} did not load`);
}

/**
 * Loads the faces a drawing needs: requests [{family, weight, italic, text}].
 * Answers {missing: families without faces}; throws FontLoadError {family}
 * when a face fails to load.
 */
export async function ensureFontsLoaded(requests, { log = console } = {}) {
  const missing = [];
  await Promise.all((Array.isArray(requests) ? requests : []).map(async (request) => {
    const faces = fontFacesOf(request.family);
    if (faces.length === 0) {
      if (!missing.includes(request.family)) missing.push(request.family);
      return;
    }
    const matched = matchFaces(faces, request.weight ?? 400, request.italic === true);
    try {
      if (matched.some((f) => f.source.kind === 'native')) {
        await Promise.all(matched.filter((f) => f.source.kind === 'native').map((f) => loadNativeFace(f, log)));
      } else {
        await loadShippedFaces(request);
      }
    } catch (error) {
      if (error instanceof FontLoadError) throw error;
      throw new FontLoadError(request.family, `Font ${request.family} failed to load: ${error?.message ?? error}`);
    }
  }));
  return { missing };
}

/** The PostScript name of the first matched face that has one, or null. */
export function postScriptNameOf(family, weight, italic) {
  return matchFaces(fontFacesOf(family), weight, italic).find((f) => f.postScriptName)?.postScriptName ?? null;
}

/** The font version for screens. */
export const useFontVersion = () => useSyncExternalStore(subscribeFontVersion, fontVersion, fontVersion);

// ---------------------------------------------------------------------------
// Scan and import

const scanListeners = new Set();
let scanState = { status: 'idle' };
let scanPromise = null;

const setScanState = (next) => {
  scanState = next;
  for (const fn of [...scanListeners]) fn();
};

/** The installed-font scan: {status "idle" | "loading" | "ready" {faceCount} | "error" {message} | "desktopOnly"}. */
export const installedFontScanState = () => scanState;
export function subscribeInstalledFontScan(fn) {
  scanListeners.add(fn);
  return () => scanListeners.delete(fn);
}

/**
 * Reads the installed fonts (`scan_system_and_custom_fonts`) and registers
 * them; answers the number of faces returned. `force` runs it again.
 */
export function scanInstalledFonts({ force = false } = {}) {
  if (scanPromise && !force) return scanPromise;
  if (!isDesktopApp()) {
    setScanState({ status: 'desktopOnly' });
    return Promise.resolve(0);
  }
  setScanState({ status: 'loading' });
  scanPromise = fontCommands().scan()
    .then((items) => {
      registerNativeFaces(items);
      setScanState({ status: 'ready', faceCount: items.length });
      return items.length;
    })
    .catch((error) => {
      scanPromise = null;
      setScanState({ status: 'error', message: String(error?.message ?? error) });
      throw error;
    });
  return scanPromise;
}

export const MAX_FONT_IMPORT = 500;
const FONT_EXTENSION = /\.(ttf|otf|ttc|otc)$/i;

/** Imports font files into the program's fonts folder; answers the distinct families added. */
export async function importFontFiles(paths) {
  const command = 'font_import_files';
  if (!isDesktopApp()) throw desktopOnly(command, 'Adding fonts is available in the desktop app only.');
  if (!Array.isArray(paths) || paths.length < 1 || paths.length > MAX_FONT_IMPORT) {
    throw new NativeError(command, 'invalid_argument', `Import 1 to ${MAX_FONT_IMPORT} font files at a time`);
  }
  for (const path of paths) {
    if (typeof path !== 'string' || !path.startsWith('/')) throw new NativeError(command, 'invalid_argument', `Font path must be absolute: ${path}`);
    if (!FONT_EXTENSION.test(path)) {
      throw Object.assign(new NativeError(command, 'invalid_argument', `Not a font file: ${path}`), { reason: 'notAFont', subject: path });
    }
  }
  const items = await fontCommands().importFiles(paths);
  registerNativeFaces(items);
  return [...new Set(items.map((i) => i.family))];
}

/** Forgets cached bytes and loads (tests). */
export function resetFontLoads() {
  byteCache.clear();
  loads.clear();
  scanPromise = null;
  scanState = { status: 'idle' };
}

export { FontParseError };
