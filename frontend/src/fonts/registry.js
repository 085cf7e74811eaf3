// The page's one registry of font faces: the web fonts of the page's style
// sheets, the display fonts shipped as files and the installed or imported
// fonts the native side reports. Every change (and every "loadingdone" of the
// document's font set) raises the font version that screens and caches
// follow. Loads in node: the DOM is only touched when present.

import { familyEntries, familyKey, parseFontStyle, parseFontWeight, parseUnicodeRange, weightFromStyleName, italicFromStyleName, FONT_CATEGORIES } from './faces.js';
import { DISPLAY_FONTS, validDisplayFonts } from './display-fonts.js';
import { WEB_FONT_FEATURES } from './web-font-features.js';

let version = 0;
const listeners = new Set();
const faces = [];
const identities = new Set();
let discovered = false;
let familiesCache = { version: -1, list: [] };

/** The font version: rises on every registry change and every finished load of the page's fonts. */
export const fontVersion = () => version;

export function subscribeFontVersion(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** Raises the font version (the loaders call it once a face has loaded). */
export function bumpFontVersion() {
  version += 1;
  for (const fn of [...listeners]) fn(version);
}

const sourceKey = (s) => (s.kind === 'native' ? `native:${s.path}#${s.faceIndex ?? 0}` : `bundled:${s.url}`);
const identity = (f) => [familyKey(f.family), f.style, f.weight.join('-'), JSON.stringify(f.unicodeRange), sourceKey(f.source)].join('|');

/** Adds a face unless an identical one is registered; answers whether it was added. */
export function registerFace(face, { quiet = false } = {}) {
  const id = identity(face);
  if (identities.has(id)) return false;
  identities.add(id);
  faces.push(face);
  if (!quiet) bumpFontVersion();
  return true;
}

// ---------------------------------------------------------------------------
// Web fonts of the page

const WEB_FILE = /([a-z0-9-]+-(?:latin|latin-ext|vietnamese)-\d{3}-(?:normal|italic))(?:-[A-Za-z0-9_-]{6,})?\.woff2$/;

/** The built-in feature tags of a shipped web font file, or null. */
export function webFontFeatures(url) {
  const m = WEB_FILE.exec(String(url).split(/[?#]/)[0]);
  const tags = m ? WEB_FONT_FEATURES[m[1]] : undefined;
  return tags ? [...tags] : null;
}

/**
 * A face from the descriptors of an @font-face rule: {fontFamily, fontStyle,
 * fontWeight, unicodeRange, src}. The first url() of src with its format;
 * a URL on the page's own origin is kept as a path.
 */
export function faceFromFontFaceRule(descriptors, pageOrigin = null) {
  const family = String(descriptors.fontFamily ?? '').trim().replace(/^["']|["']$/g, '').trim();
  if (family === '') return null;
  const m = /url\(\s*(["']?)([^"')]+)\1\s*\)(?:\s*format\(\s*["']?([^"')]+)["']?\s*\))?/.exec(String(descriptors.src ?? ''));
  if (!m) return null;
  let url = m[2];
  if (pageOrigin) {
    try {
      const parsed = new URL(url, `${pageOrigin}/`);
      if (parsed.origin === pageOrigin) url = parsed.pathname + parsed.search;
    } catch {
      // kept as written
    }
  }
  return {
    family,
    style: parseFontStyle(descriptors.fontStyle),
    weight: parseFontWeight(descriptors.fontWeight),
    unicodeRange: parseUnicodeRange(descriptors.unicodeRange),
    source: { kind: 'bundled', url, format: m[3] ?? null },
    supportsVietnamese: null,
    category: null,
    postScriptName: null,
    features: webFontFeatures(url),
  };
}

function discoverStyleSheets(doc, log) {
  const origin = globalThis.location?.origin && globalThis.location.origin !== 'null' ? globalThis.location.origin : null;
  for (const sheet of [...(doc.styleSheets ?? [])]) {
    let rules;
    try {
      rules = sheet.cssRules;
    } catch {
      log.warn?.('Font discovery skipped an unreadable style sheet');
      continue;
    }
    for (const rule of [...(rules ?? [])]) {
      if (rule.type !== 5 && rule.constructor?.name !== 'CSSFontFaceRule') continue;
      const s = rule.style;
      const face = faceFromFontFaceRule({
        fontFamily: s.getPropertyValue('font-family'),
        fontStyle: s.getPropertyValue('font-style'),
        fontWeight: s.getPropertyValue('font-weight'),
        unicodeRange: s.getPropertyValue('unicode-range'),
        src: s.getPropertyValue('src'),
      }, origin);
      if (face) registerFace(face, { quiet: true });
    }
  }
}

/** The face of a display-font entry. */
export function displayFontFace(e) {
  return {
    family: e.family,
    style: e.style,
    weight: [e.weight, e.weight],
    unicodeRange: null,
    source: { kind: 'bundled', url: e.url, format: e.format },
    supportsVietnamese: e.supportsVietnamese,
    category: e.category,
    postScriptName: e.postScriptName,
    features: [...e.features],
  };
}

function declareDisplayFonts(list, doc, log) {
  for (const e of list) {
    registerFace(displayFontFace(e), { quiet: true });
    if (!doc?.fonts || typeof globalThis.FontFace !== 'function') continue;
    try {
      doc.fonts.add(new globalThis.FontFace(e.family, `url("${e.url}") format("${e.format}")`, { style: e.style, weight: String(e.weight), display: 'swap' }));
    } catch {
      log.error?.(`Vault font ${e.family} could not be declared`);
    }
  }
}

/** Registers the page's web fonts and the display fonts (once). */
export function ensureFontRegistry({ doc = globalThis.document, log = console, displayFonts = DISPLAY_FONTS } = {}) {
  if (discovered) return;
  discovered = true;
  if (doc) discoverStyleSheets(doc, log);
  declareDisplayFonts(validDisplayFonts(displayFonts, log), doc, log);
  doc?.fonts?.addEventListener?.('loadingdone', bumpFontVersion);
  bumpFontVersion();
}

// ---------------------------------------------------------------------------
// Installed and imported fonts

/** The face of a checked item of `scan_system_and_custom_fonts` or `font_import_files`. */
export function nativeFace(item) {
  const weight = Number.isInteger(item.weight) && item.weight >= 1 && item.weight <= 1000 ? item.weight : weightFromStyleName(item.style);
  const italic = typeof item.italic === 'boolean' ? item.italic : italicFromStyleName(item.style);
  return {
    family: item.family,
    style: italic ? 'italic' : 'normal',
    weight: [weight, weight],
    unicodeRange: null,
    source: { kind: 'native', path: item.filePath, format: item.format, faceIndex: Number.isInteger(item.faceIndex) ? item.faceIndex : 0 },
    supportsVietnamese: typeof item.supportsVietnamese === 'boolean' ? item.supportsVietnamese : null,
    category: FONT_CATEGORIES.includes(item.category) ? item.category : null,
    postScriptName: typeof item.postScriptName === 'string' && item.postScriptName !== '' ? item.postScriptName : null,
    features: Array.isArray(item.featureTags) ? [...item.featureTags].sort() : null,
  };
}

/** Registers native faces, except families the front end ships; answers the faces added. */
export function registerNativeFaces(items) {
  ensureFontRegistry();
  const shipped = new Set(faces.filter((f) => f.source.kind === 'bundled').map((f) => familyKey(f.family)));
  const added = [];
  for (const item of items) {
    if (shipped.has(familyKey(item.family))) continue;
    const face = nativeFace(item);
    if (registerFace(face, { quiet: true })) added.push(face);
  }
  if (added.length > 0) bumpFontVersion();
  return added;
}

// ---------------------------------------------------------------------------
// Reading the registry

/** The registry's faces of a family (case-insensitive). */
export function fontFacesOf(family) {
  ensureFontRegistry();
  const key = familyKey(family);
  return faces.filter((f) => familyKey(f.family) === key);
}

export const isFontAvailable = (family) => fontFacesOf(family).length > 0;

/** Whether the program itself provides the family: a web font of the page or a display font it ships. */
export const isShippedFontFamily = (family) => fontFacesOf(family).some((f) => f.source.kind === 'bundled');

/** Every registered face. */
export function allFontFaces() {
  ensureFontRegistry();
  return [...faces];
}

/** The picker's family entries (recomputed when the font version changes). */
export function fontFamilies() {
  ensureFontRegistry();
  if (familiesCache.version !== version) familiesCache = { version, list: familyEntries(faces) };
  return familiesCache.list;
}

/** Records feature tags read from a loaded face's bytes. */
export function setFaceFeatures(face, tags) {
  face.features = tags;
  bumpFontVersion();
}

/** Empties the registry (tests). */
export function resetFontRegistry() {
  faces.length = 0;
  identities.clear();
  discovered = false;
  bumpFontVersion();
}
