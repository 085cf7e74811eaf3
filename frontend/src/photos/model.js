// Photo rules with no screen behind them: which names are photos, how an
// imported photo becomes an album asset, duplicates, library filters and
// counts, the grid's layout, culling edits and file sizes. Plain modules
// only, so that node runs them without a browser.

import { foldText } from '../i18n/fold.js';
import { fail } from '../document/commands/common.js';
import { countedUse, forEachPhotoUse, photoLayerUse, photoUseCounts, photosInUse } from '../document/photo-uses.js';
import { spreadPageNumbers, spreadSurfaceKind } from '../document/model.js';

export const PHOTO_EXTENSIONS = Object.freeze([
  'jpg', 'jpeg', 'png', 'tif', 'tiff', 'webp', 'bmp', 'heic', 'heif', 'arw', 'cr2', 'cr3', 'nef', 'dng', 'raf', 'orf', 'rw2',
]);
const PHOTO_SET = new Set(PHOTO_EXTENSIONS);
export const MAX_IMPORT_PATHS = 20000;
export const COLOR_TAGS = Object.freeze(['red', 'yellow', 'green', 'blue', 'purple']);
const JOB_ID = /^[A-Za-z0-9_-]{1,64}$/;

/** The last part of a path. */
export const fileNameOf = (path) => String(path ?? '').split('/').filter(Boolean).pop() ?? '';

/** The parent folder of an absolute path ("/" for a file at the root). */
export function parentFolderOf(path) {
  const text = String(path ?? '');
  const at = text.lastIndexOf('/');
  if (at < 0) return null;
  return at === 0 ? '/' : text.slice(0, at);
}

/** Whether a path names a photo file by its extension (lower case, last dot). */
export function isPhotoFileName(path) {
  const name = fileNameOf(path);
  if (name.startsWith('._')) return false;
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return false;
  return PHOTO_SET.has(name.slice(dot + 1).toLowerCase());
}

/** "import-" + time in base 36 + "-" + 8 random base-36 characters. */
export function newImportJobId(now = Date.now(), random = Math.random) {
  let tail = '';
  for (let i = 0; i < 8; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `import-${now.toString(36)}-${tail}`;
}

export const isImportJobId = (id) => typeof id === 'string' && JOB_ID.test(id);

const isText = (v) => typeof v === 'string';
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

/** Why an imported photo record is malformed, or null. */
export function importedPhotoProblem(photo) {
  if (!photo || typeof photo !== 'object' || Array.isArray(photo)) return 'not an object';
  for (const key of ['assetId', 'name', 'originalPath', 'proxyPath', 'thumbPath', 'contentHash']) if (!isText(photo[key])) return key;
  for (const key of ['width', 'height', 'proxyWidth', 'proxyHeight', 'lastModifiedMs', 'fileSizeBytes']) if (!isNum(photo[key])) return key;
  if (photo.capturedAt !== null && photo.capturedAt !== undefined && !isText(photo.capturedAt)) return 'capturedAt';
  if (typeof photo.isBlackAndWhite !== 'boolean' || typeof photo.fromCache !== 'boolean') return 'flags';
  if (photo.decoder !== 'native' && photo.decoder !== 'imageIo') return 'decoder';
  if (photo.rating !== undefined && photo.rating !== null && !(Number.isInteger(photo.rating) && photo.rating >= -1 && photo.rating <= 5)) return 'rating';
  if (photo.colorLabel !== undefined && photo.colorLabel !== null && !COLOR_TAGS.includes(photo.colorLabel)) return 'colorLabel';
  return null;
}

/** The album asset of an imported photo; a rating of −1 means rejected. */
export function photoToAsset(photo) {
  const rating = Number.isInteger(photo.rating) ? photo.rating : 0;
  const asset = {
    id: photo.assetId,
    name: photo.name,
    originalPath: photo.originalPath,
    previewUrl: '',
    thumbUrl: '',
    proxyPath: photo.proxyPath,
    thumbPath: photo.thumbPath,
    proxyWidth: photo.proxyWidth,
    proxyHeight: photo.proxyHeight,
    contentHash: photo.contentHash,
    fileSizeBytes: photo.fileSizeBytes,
    lastModifiedMs: photo.lastModifiedMs,
    width: photo.width,
    height: photo.height,
    rating: Math.min(5, Math.max(0, rating)),
    rejected: rating === -1,
    isBlackAndWhite: photo.isBlackAndWhite === true,
  };
  if (isText(photo.capturedAt) && photo.capturedAt !== '') asset.capturedAt = photo.capturedAt;
  if (COLOR_TAGS.includes(photo.colorLabel)) asset.colorTag = photo.colorLabel;
  return asset;
}

/** The link fields an asset takes from a re-imported or relinked photo. */
export function assetLinkFields(photo) {
  const out = {};
  for (const key of ['originalPath', 'proxyPath', 'thumbPath', 'proxyWidth', 'proxyHeight', 'contentHash', 'fileSizeBytes', 'lastModifiedMs', 'width', 'height']) {
    out[key] = photo[key];
  }
  if (isText(photo.capturedAt) && photo.capturedAt !== '') out.capturedAt = photo.capturedAt;
  return out;
}

export const nfc = (text) => String(text ?? '').normalize('NFC');

/**
 * Splits new assets into those to add and duplicates: an asset is a duplicate
 * when an asset seen before (the existing ones first) has its content hash,
 * original path or id; the first seen wins. Duplicates name what they copy:
 * [{asset, existing}].
 */
export function dedupeAssets(existing, incoming) {
  const byHash = new Map();
  const byPath = new Map();
  const byId = new Map();
  const remember = (asset) => {
    if (isText(asset.contentHash) && asset.contentHash !== '' && !byHash.has(asset.contentHash)) byHash.set(asset.contentHash, asset);
    if (isText(asset.originalPath) && !byPath.has(nfc(asset.originalPath))) byPath.set(nfc(asset.originalPath), asset);
    if (!byId.has(asset.id)) byId.set(asset.id, asset);
  };
  for (const asset of existing) remember(asset);
  const unique = [];
  const duplicates = [];
  for (const asset of incoming) {
    const hit = (isText(asset.contentHash) && asset.contentHash !== '' ? byHash.get(asset.contentHash) : undefined)
      ?? (isText(asset.originalPath) ? byPath.get(nfc(asset.originalPath)) : undefined)
      ?? byId.get(asset.id);
    if (hit) {
      duplicates.push({ asset, existing: hit });
      continue;
    }
    remember(asset);
    unique.push(asset);
  }
  return { unique, duplicates };
}

/**
 * The originals check's request for the photos with an absolute original
 * path: {assetId, originalPath} with the size and time known from the
 * import when they are (the check takes a missing value as unknown).
 */
export function trackedOriginals(assets) {
  return (Array.isArray(assets) ? assets : [])
    .filter((a) => isText(a?.originalPath) && a.originalPath.startsWith('/'))
    .map((a) => ({
      assetId: a.id,
      originalPath: a.originalPath,
      ...(Number.isInteger(a.lastModifiedMs) && a.lastModifiedMs > 0 ? { knownLastModifiedMs: a.lastModifiedMs } : {}),
      ...(Number.isInteger(a.fileSizeBytes) && a.fileSizeBytes > 0 ? { knownFileSizeBytes: a.fileSizeBytes } : {}),
    }));
}

/**
 * What an originals check's `reply` to the request `sent` says about the
 * album's photos as they are now (`assets`): `answer`, the reply's items of
 * the photos still there whose request would be the same today (same path,
 * same known size and time); `stale`, the ids of the photos to check again
 * because their link changed since the request or they were not in it.
 * Items of photos that left the album are dropped.
 */
export function originalsAnswerFor(sent, reply, assets) {
  const asked = new Map(sent.map((item) => [item.assetId, item]));
  const now = new Map(trackedOriginals(assets).map((item) => [item.assetId, item]));
  const same = (a, b) => a && b && a.originalPath === b.originalPath
    && a.knownLastModifiedMs === b.knownLastModifiedMs && a.knownFileSizeBytes === b.knownFileSizeBytes;
  const answer = reply.filter((item) => same(asked.get(item.assetId), now.get(item.assetId)));
  const stale = [...now.keys()].filter((id) => !same(asked.get(id), now.get(id)));
  return { answer, stale };
}

// ---------------------------------------------------------------------------
// Library filters and counts

export const DEFAULT_QUERY = Object.freeze({ usage: 'all', minRating: 0, colors: Object.freeze([]), hideRejected: false, folder: null });

/**
 * Use counts (asset id → count): one per photo layer showing the photo, per
 * spread background showing it, per legacy slideshow segment and slideshow
 * clip showing it; `layersOnly` counts photo layers alone.
 */
export function photoUsageCounts(document, { layersOnly = false } = {}) {
  return photoUseCounts(document, layersOnly ? photoLayerUse : countedUse);
}

/**
 * Where a photo is used, for the Photo info panel's "Used on", in album
 * order with "×" and the count above 1: ["Front cover", "Pages 1–2 ×2",
 * "Frame 1", "Slideshow"]. Counts as `photoUsageCounts` does. `t`: the
 * library's texts.
 */
export function usesOf(doc, assetId, t) {
  const bySpread = new Map();
  const byShow = new Map();
  let segments = 0;
  forEachPhotoUse(doc, (id, use) => {
    if (id !== assetId || !countedUse(use)) return;
    if (use.spread) bySpread.set(use.spread, (bySpread.get(use.spread) ?? 0) + 1);
    else if (use.slideshow) byShow.set(use.slideshow, (byShow.get(use.slideshow) ?? 0) + 1);
    else segments += 1;
  });
  const out = [];
  const place = (label, count) => out.push(count > 1 ? `${label} ×${count}` : label);
  const surfaceIndex = new Map();
  for (const spread of doc?.spreads ?? []) {
    const surface = spread.surface ?? 'album';
    const n = (surfaceIndex.get(surface) ?? 0) + 1;
    surfaceIndex.set(surface, n);
    const count = bySpread.get(spread) ?? 0;
    if (count === 0) continue;
    const kind = spreadSurfaceKind(spread);
    if (kind === 'frontCover') place(t.frontCover, count);
    else if (kind === 'backCover') place(t.backCover, count);
    else if (kind === 'innerSpread') place(t.pages(...spreadPageNumbers(doc, spread.id)), count);
    else place(t.frameN(n), count);
  }
  // The legacy slideshow, kept as segments, has no name of its own.
  if (segments > 0) place(t.slideshow, segments);
  for (const [show, count] of byShow) place(show.name || t.slideshow, count);
  return out;
}

/** The photos a library query shows, in album order. */
export function filterPhotos(assets, query, counts) {
  const colors = new Set(query.colors ?? []);
  return assets.filter((a) => {
    const used = (counts.get(a.id) ?? 0) > 0;
    if (query.usage === 'rejected') {
      if (!a.rejected) return false;
    } else {
      if (query.hideRejected && a.rejected) return false;
      if (query.usage === 'picked' && !(a.clientPicked && !a.rejected)) return false;
      if (query.usage === 'unused' && used) return false;
      if (query.usage === 'placed' && !used) return false;
    }
    if (query.minRating > 0 && !((a.rating ?? 0) >= query.minRating)) return false;
    if (colors.size > 0 && !colors.has(a.colorTag)) return false;
    if (query.folder !== null && query.folder !== undefined && parentFolderOf(a.originalPath) !== query.folder) return false;
    return true;
  });
}

/** The counts beside the usage filters. */
export function usageFilterCounts(assets, counts) {
  let picked = 0;
  let placed = 0;
  let rejected = 0;
  for (const a of assets) {
    if (a.clientPicked && !a.rejected) picked += 1;
    if ((counts.get(a.id) ?? 0) > 0) placed += 1;
    if (a.rejected) rejected += 1;
  }
  return { all: assets.length, picked, unused: assets.length - placed, placed, rejected };
}

/** Source folders: [{path, name, count}] sorted by path. */
export function sourceFolders(assets) {
  const map = new Map();
  for (const a of assets) {
    if (!isText(a.originalPath) || !a.originalPath.startsWith('/')) continue;
    const folder = parentFolderOf(a.originalPath);
    map.set(folder, (map.get(folder) ?? 0) + 1);
  }
  return [...map].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([path, count]) => ({ path, name: fileNameOf(path) || path, count }));
}

/** The Photos tab's list: non-rejected photos by filter and folded search. */
export function photosTabList(assets, counts, filter, search) {
  const query = foldText(search ?? '').trim();
  return assets.filter((a) => {
    if (a.rejected) return false;
    const used = (counts.get(a.id) ?? 0) > 0;
    if (filter === 'unused' && used) return false;
    if (filter === 'used' && !used) return false;
    if (filter === 'picked' && !a.clientPicked) return false;
    return query === '' || foldText(a.name ?? '').includes(query);
  });
}

// ---------------------------------------------------------------------------
// Grid layout

/** Columns, tile size and row stride of a grid (padding 12, gap 8, caption 24 unless given). */
export function gridLayout(width, tileMin, { padding = 12, gap = 8, aspect = 0.75, caption = 24 } = {}) {
  const inner = Math.max(width - 2 * padding, tileMin);
  const columns = Math.max(1, Math.floor((inner + gap) / (tileMin + gap)));
  const tileWidth = (inner - gap * (columns - 1)) / columns;
  const tileHeight = Math.round(tileWidth * aspect + caption);
  return { columns, tileWidth, tileHeight, stride: tileHeight + gap, padding, gap };
}

/** Where the tile at `index` stands in a grid of `layout` (px from the grid's top left). */
export function tileBox(layout, index) {
  const row = Math.floor(index / layout.columns);
  const col = index % layout.columns;
  return { left: layout.padding + col * (layout.tileWidth + layout.gap), top: layout.padding + row * layout.stride, width: layout.tileWidth, height: layout.tileHeight };
}

/**
 * The rows to build for a scroll position: visible ones plus `overscan` above
 * and below, widened to whole blocks of `chunk` rows so that scrolling a row
 * at a time changes the built rows only once per block.
 */
export function visibleRows(layout, count, scrollTop, viewHeight, overscan = 2, chunk = 1) {
  const rows = Math.ceil(count / layout.columns);
  const block = Math.max(1, Math.floor(chunk));
  const near = Math.max(0, Math.floor((scrollTop - layout.padding) / layout.stride) - overscan);
  const far = Math.ceil((scrollTop + viewHeight - layout.padding) / layout.stride) + overscan;
  const first = Math.floor(near / block) * block;
  const last = Math.min(rows - 1, Math.ceil((far + 1) / block) * block - 1);
  return { first, last, rows, height: rows === 0 ? 0 : 2 * layout.padding + rows * layout.stride - layout.gap };
}

// ---------------------------------------------------------------------------
// Culling edits (one "historyEditPhotos" step each)

function culling(document, ids, change) {
  const wanted = new Set(ids);
  const next = new Map();
  for (const asset of document.assets) {
    if (!wanted.has(asset.id)) continue;
    const updated = change(asset);
    if (updated !== asset) next.set(asset.id, updated);
  }
  for (const id of wanted) if (!document.assets.some((a) => a.id === id)) fail('assetNotFound', `Photo ${id} does not exist`);
  const before = new Map(document.assets.filter((a) => next.has(a.id)).map((a) => [a.id, a]));
  const swap = (doc, map) => ({ ...doc, assets: doc.assets.map((a) => map.get(a.id) ?? a) });
  return { label: 'historyEditPhotos', apply: (doc) => swap(doc, next), revert: (doc) => swap(doc, before) };
}

export function setRatingCommand(document, ids, rating) {
  if (!Number.isInteger(rating) || rating < 0 || rating > 5) throw new RangeError(`Rating must be 0–5, got ${rating}`);
  return culling(document, ids, (a) => (a.rating === rating ? a : { ...a, rating }));
}

export function toggleRejectCommand(document, ids) {
  const chosen = document.assets.filter((a) => ids.includes(a.id));
  const all = chosen.length > 0 && chosen.every((a) => a.rejected);
  return culling(document, ids, (a) => (Boolean(a.rejected) === !all ? a : { ...a, rejected: !all }));
}

export function setColorLabelCommand(document, ids, tag) {
  if (tag !== null && !COLOR_TAGS.includes(tag)) throw new RangeError(`Unknown colour label ${tag}`);
  return culling(document, ids, (a) => {
    if ((a.colorTag ?? null) === tag) return a;
    const out = { ...a };
    if (tag === null) delete out.colorTag;
    else out.colorTag = tag;
    return out;
  });
}

export function toggleClientPickCommand(document, ids) {
  const chosen = document.assets.filter((a) => ids.includes(a.id));
  const all = chosen.length > 0 && chosen.every((a) => a.clientPicked);
  return culling(document, ids, (a) => {
    if (all) {
      const out = { ...a };
      delete out.clientPicked;
      return out;
    }
    return a.clientPicked && !a.rejected ? a : { ...a, clientPicked: true, rejected: false };
  });
}

export function pickBestCommand(document, anchor, ids) {
  return culling(document, [...new Set([anchor, ...ids])], (a) => {
    if (a.id === anchor) return a.rating === 5 && !a.rejected ? a : { ...a, rating: 5, rejected: false };
    return a.rejected ? a : { ...a, rejected: true };
  });
}

export function applyClientPicksCommand(document, ids, { replace = false } = {}) {
  const wanted = new Set(ids);
  const touched = replace ? document.assets.filter((a) => wanted.has(a.id) || a.clientPicked).map((a) => a.id) : ids;
  return culling(document, touched, (a) => {
    if (wanted.has(a.id)) return a.clientPicked && !a.rejected ? a : { ...a, clientPicked: true, rejected: false };
    const out = { ...a };
    delete out.clientPicked;
    return out;
  });
}

/** Which of the ids can be removed: {removable, inUse}. */
export function removablePhotos(document, ids) {
  const used = new Set(photosInUse(document, ids));
  return { removable: ids.filter((id) => !used.has(id)), inUse: ids.filter((id) => used.has(id)) };
}

// ---------------------------------------------------------------------------
// Display helpers

/** Bytes as "512 B", "12 KB" or "3.4 MB". */
export function formatFileSize(bytes) {
  if (!isNum(bytes) || bytes < 0) return '';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.floor(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The next grid selection after a click: {ids, anchor, focus}. */
export function clickSelection(selection, ids, id, { toggle = false, range = false } = {}) {
  if (range && selection.anchor !== null && ids.includes(selection.anchor)) {
    const a = ids.indexOf(selection.anchor);
    const b = ids.indexOf(id);
    const span = ids.slice(Math.min(a, b), Math.max(a, b) + 1);
    const base = toggle ? selection.ids.filter((x) => !span.includes(x)) : [];
    return { ids: [...base, ...span], anchor: selection.anchor, focus: id };
  }
  if (toggle) {
    if (selection.ids.includes(id)) {
      const rest = selection.ids.filter((x) => x !== id);
      return { ids: rest, anchor: selection.anchor === id ? rest.at(-1) ?? null : selection.anchor, focus: selection.focus === id ? rest.at(-1) ?? null : selection.focus };
    }
    return { ids: [...selection.ids, id], anchor: id, focus: id };
  }
  return { ids: [id], anchor: id, focus: id };
}

export const EMPTY_SELECTION = Object.freeze({ ids: Object.freeze([]), anchor: null, focus: null });

/**
 * The photos whose proxies the next move shows: the focused one, then its
 * neighbours right, left, below and above in a grid of `columns`.
 */
export function proxyNeighbours(list, focusId, columns = 1) {
  const at = focusId === null || focusId === undefined ? -1 : list.findIndex((a) => a.id === focusId);
  if (at < 0) return list.length ? [list[0]] : [];
  const step = Math.max(1, Math.floor(columns) || 1);
  const out = [];
  for (const i of [at, at + 1, at - 1, at + step, at - step]) {
    if (i >= 0 && i < list.length && !out.includes(list[i])) out.push(list[i]);
  }
  return out;
}
