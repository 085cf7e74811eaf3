// The project's own files (resources) after a project opens: legacy
// references adopted as resources, source paths inside the application's own
// folders dropped, every image resource shown from its source file or from the
// copy embedded in the project file, and the temporary URLs of embedded copies
// mapped back to the document's own references before anything is saved.

import { createStore } from 'zustand/vanilla';
import { fileUrl, assetUrlToPath } from '../invoke-core/bridge.js';
import { getAppPaths } from '../invoke-core/frame.js';
import { projectFileCommands } from './native.js';
import { createImageResource } from '../document/model.js';

const LEGACY_FOLDERS = ['/user-assets/', '/user-templates/', '/generated/'];
const MIME_BY_EXTENSION = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp', svg: 'image/svg+xml' };

/** The type of an embedded file's temporary URL, by its extension. */
export function mimeOfEntry(name) {
  const ext = String(name).split('.').pop().toLowerCase();
  return MIME_BY_EXTENSION[ext] ?? 'application/octet-stream';
}

const fileNameOf = (path) => path.split('/').pop();

/**
 * The resource name of a legacy file: a file directly inside a template's
 * folder under "user-templates" is "{template folder}-{file name}".
 */
export function legacyResourceName(path) {
  const parts = path.split('/');
  const at = parts.lastIndexOf('user-templates');
  if (at >= 0 && parts.length === at + 3) return `${parts[at + 1]}-${parts[at + 2]}`;
  return fileNameOf(path);
}

const isLegacyPath = (path) => typeof path === 'string' && path.startsWith('/') && LEGACY_FOLDERS.some((f) => path.includes(f));

/** Calls `visit(ref, set)` for every resource reference of the document's spreads. */
function mapReferences(document, visit) {
  let spreadsChanged = false;
  const spreads = (document.spreads ?? []).map((spread) => {
    let changed = false;
    let background = spread.background;
    if (background && typeof background === 'object' && background.type === 'image') {
      const next = visit({ kind: 'background', url: background.value, node: background, skip: Boolean(background.imageAssetId) && !background.resourceId });
      if (next) {
        background = { ...background, ...next };
        changed = true;
      }
    }
    const nodes = (spread.nodes ?? []).map((node) => {
      if (node?.type === 'element') {
        const next = visit({ kind: 'element', url: node.assetUrl, node, skip: Boolean(node.svgContent) && !node.resourceId });
        if (next) {
          changed = true;
          return { ...node, ...next };
        }
      } else if (node?.type === 'text' && node.rasterFallback && typeof node.rasterFallback === 'object') {
        const fallback = node.rasterFallback;
        const next = visit({ kind: 'text', url: fallback.src, node: fallback, skip: false });
        if (next) {
          changed = true;
          return { ...node, rasterFallback: { ...fallback, ...next } };
        }
      }
      return node;
    });
    if (!changed) return spread;
    spreadsChanged = true;
    return { ...spread, background, nodes };
  });
  return spreadsChanged ? { ...document, spreads } : document;
}

const URL_FIELD = { background: 'value', element: 'assetUrl', text: 'src' };

/**
 * Adopts legacy references as image resources: backgrounds, elements and text
 * bitmaps whose URL is a local-file URL of a user asset, user template or
 * generated image, and a slideshow logo whose image is a user asset. Answers
 * the document unchanged when there is nothing to adopt.
 */
export function adoptLegacyResources(document) {
  const resources = Array.isArray(document.resources) ? [...document.resources] : [];
  const byId = new Set(resources.map((r) => r.id));
  let added = false;
  const adopt = (path, name) => {
    const resource = createImageResource({ name, sourcePath: path, fileName: name });
    if (!byId.has(resource.id)) {
      byId.add(resource.id);
      resources.push(resource);
      added = true;
    }
    return resource.id;
  };
  let next = mapReferences(document, ({ url, node, skip }) => {
    if (skip || node.resourceId) return null;
    const path = assetUrlToPath(url);
    if (!isLegacyPath(path)) return null;
    return { resourceId: adopt(path, legacyResourceName(path)) };
  });
  const logo = next.slideshow?.logo;
  if (logo && !logo.resourceId && typeof logo.imagePath === 'string' && logo.imagePath.startsWith('/') && logo.imagePath.includes('/user-assets/')) {
    const name = typeof logo.imageName === 'string' && logo.imageName !== '' ? logo.imageName : fileNameOf(logo.imagePath);
    const id = adopt(logo.imagePath, name);
    next = { ...next, slideshow: { ...next.slideshow, logo: { ...logo, resourceId: id } } };
  }
  if (!added && next === document) return document;
  return { ...next, resources };
}

const under = (path, root) => typeof root === 'string' && root !== '' && (path === root || path.startsWith(root.endsWith('/') ? root : `${root}/`));

/** Drops the source path of resources inside the application's folders but outside the allowed ones. */
export function stripPrivateSourcePaths(document, paths) {
  if (!Array.isArray(document.resources)) return document;
  const appRoots = [paths.dataDir, paths.cacheDir];
  const allowed = [`${paths.dataDir}/user-assets`, `${paths.dataDir}/user-templates`, paths.customFontDir, `${paths.cacheDir}/generated`];
  let changed = false;
  const resources = document.resources.map((r) => {
    const path = r?.sourcePath;
    if (typeof path !== 'string' || !appRoots.some((root) => under(path, root)) || allowed.some((root) => under(path, root))) return r;
    changed = true;
    return { ...r, sourcePath: null };
  });
  return changed ? { ...document, resources } : document;
}

/** Points every reference with a resource id at the resource's display URL. */
export function pointAtDisplayUrls(document, urls) {
  return mapReferences(document, ({ kind, url, node }) => {
    const target = node.resourceId ? urls.get(node.resourceId) : undefined;
    if (target === undefined || target === url) return null;
    return { [URL_FIELD[kind]]: target };
  });
}

/** Replaces every string that is one of the temporary URLs by the reference it stood for. */
export function restoreReferences(value, originals) {
  if (originals.size === 0) return value;
  const walk = (v) => {
    if (typeof v === 'string') return originals.has(v) ? originals.get(v) : v;
    if (Array.isArray(v)) {
      let changed = false;
      const out = v.map((item) => {
        const next = walk(item);
        if (next !== item) changed = true;
        return next;
      });
      return changed ? out : v;
    }
    if (v !== null && typeof v === 'object') {
      let out = null;
      for (const [key, item] of Object.entries(v)) {
        const next = walk(item);
        if (next !== item) {
          out ??= { ...v };
          out[key] = next;
        }
      }
      return out ?? v;
    }
    return v;
  };
  return walk(value);
}

/** Whether a local file loads as an image in the page (the embedded-files check). */
export function imageFileLoads(path, { timeoutMs = 15000 } = {}) {
  if (typeof Image !== 'function') return Promise.resolve(false);
  return new Promise((resolve) => {
    const img = new Image();
    const timer = setTimeout(() => done(false), timeoutMs);
    function done(ok) {
      clearTimeout(timer);
      img.onload = null;
      img.onerror = null;
      resolve(ok);
    }
    img.onload = () => done(img.naturalWidth > 0 || /\.svg$/i.test(path));
    img.onerror = () => done(false);
    img.src = fileUrl(path);
  });
}

const blobUrl = (bytes, type) => URL.createObjectURL(new Blob([bytes], { type }));
const revokeBlobUrl = (url) => URL.revokeObjectURL(url);

/**
 * The resource registry of the open project. Options: `store` (the document
 * store), `invoke`, `appPaths` (), `imageLoads` (path), `createUrl` (bytes,
 * type), `revokeUrl` (url), `registerLut` (resource) (the LUT registry; none
 * yet: LUT resources then stay as their text), `onNotice` (key, info), `log`.
 */
export function createResourceRegistry({
  store,
  invoke,
  appPaths = getAppPaths,
  imageLoads = imageFileLoads,
  createUrl = blobUrl,
  revokeUrl = revokeBlobUrl,
  registerLut = null,
  onNotice = () => {},
  log = console,
}) {
  const state = createStore(() => ({ states: {}, embedded: new Set(), urls: {} }));
  /** Temporary URL → the reference the document held before. */
  let originals = new Map();

  function reset() {
    for (const url of originals.keys()) {
      try {
        revokeUrl(url);
      } catch (error) {
        log.warn?.('Could not release a temporary URL', error);
      }
    }
    originals = new Map();
    state.setState({ states: {}, embedded: new Set(), urls: {} });
  }

  const setResource = (id, status, url) => {
    const s = state.getState();
    state.setState({
      states: { ...s.states, [id]: status },
      urls: url === undefined ? s.urls : { ...s.urls, [id]: url },
    });
  };

  function patch(build, preserveSaved) {
    const current = store.getState().document;
    if (!current || build(current) === current) return;
    store.applySystemUpdate(build, { preserveSaved });
  }

  /** Runs the steps after a project opened; each stops when another project took its place. */
  async function restore(opened, { isCurrent = () => true } = {}) {
    reset();
    const entries = new Set(opened.entries ?? []);
    state.setState({ embedded: entries });
    patch(adoptLegacyResources, false);

    let paths = null;
    try {
      paths = await appPaths();
    } catch (error) {
      log.warn?.('Could not read the application folders; resource paths are kept', error);
    }
    if (!isCurrent()) return;
    if (paths) patch((doc) => stripPrivateSourcePaths(doc, paths), false);

    const resources = store.getState().document?.resources ?? [];
    const urls = new Map();
    const oldRefs = new Map();
    // The references the document holds now, per resource, for the map back.
    mapReferences(store.getState().document ?? {}, ({ url, node }) => {
      if (node.resourceId && typeof url === 'string' && !oldRefs.has(node.resourceId)) oldRefs.set(node.resourceId, url);
      return null;
    });
    const missing = [];
    for (const r of resources) {
      if (!r || typeof r.id !== 'string') continue;
      setResource(r.id, 'checking');
      if (r.kind === 'lut') {
        try {
          registerLut?.(r);
          setResource(r.id, 'available');
        } catch (error) {
          log.warn?.('A LUT of the project could not be read', error);
          setResource(r.id, 'missing');
          onNotice('resourceUnreadable', { kind: 'warning', values: { name: r.name ?? r.id } });
        }
        continue;
      }
      if (r.kind !== 'image') continue;
      let loads = false;
      if (typeof r.sourcePath === 'string') {
        try {
          loads = await imageLoads(r.sourcePath);
        } catch {
          loads = false;
        }
        if (!isCurrent()) return;
      }
      if (loads) {
        const url = fileUrl(r.sourcePath);
        urls.set(r.id, url);
        setResource(r.id, 'available', url);
        continue;
      }
      if (typeof r.archivePath === 'string' && entries.has(r.archivePath)) {
        try {
          const bytes = await projectFileCommands(invoke).readEmbedded(opened.archivePath ?? opened.path, r.archivePath);
          if (!isCurrent()) return;
          const url = createUrl(bytes, mimeOfEntry(r.archivePath));
          originals.set(url, oldRefs.get(r.id) ?? '');
          urls.set(r.id, url);
          setResource(r.id, 'available', url);
          continue;
        } catch (error) {
          if (!isCurrent()) return;
          log.warn?.(`The embedded file ${r.archivePath} could not be read`, error);
        }
      }
      setResource(r.id, 'missing');
      missing.push(r.name ?? r.id);
    }
    if (!isCurrent()) return;
    patch((doc) => pointAtDisplayUrls(doc, urls), true);
    if (missing.length > 0) onNotice('resourcesMissing', { kind: 'warning', values: { count: missing.length, names: missing.join(', ') } });
  }

  return {
    state,
    restore,
    reset,
    /** The saved form's first step: temporary URLs back to the document's own references. */
    prepare: (document) => restoreReferences(document, originals),
    temporaryUrls: () => [...originals.keys()],
  };
}
