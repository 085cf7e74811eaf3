// Spread thumbnails: small PNG pictures of spreads drawn from proxies, for
// the page strip, the overview and the project library. Requests for the
// same spread, size and photos share one drawing; at most two draw at once,
// priority requests first; a drawing nobody waits for any more is dropped
// before it starts; 120 finished pictures are kept.

import { lookRegistryVersion } from '../../color/lut-registry.js';
import { spreadGeometry } from '../geometry.js';
import { rasterizeSpread } from './drawing.js';
import { decorationHoldVersion } from '../element-svg.js';
import { abortError, THUMBNAIL_ABORTED } from './errors.js';
import { canvasBlob, releaseCanvas } from './canvases.js';

export const MAX_RUNNING = 2;
export const CACHE_LIMIT = 120;
const LONG_TEXT = 96;
const MEMO_LIMIT = 512;

/** The 53-bit cyrb53 hash of a text (seed 0 by default). */
export function cyrb53(text, seed = 0) {
  let h1 = 0xdeadbeef ^ seed;
  let h2 = 0x41c6ce57 ^ seed;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507);
  h1 ^= Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507);
  h2 ^= Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

const memo = new Map();

/** A long text (96 characters or more) as "#<length>:<hash>"; the last 512 are remembered. */
function shortText(text) {
  const hit = memo.get(text);
  if (hit !== undefined) {
    memo.delete(text);
    memo.set(text, hit);
    return hit;
  }
  const short = `#${text.length}:${cyrb53(text).toString(36)}`;
  memo.set(text, short);
  if (memo.size > MEMO_LIMIT) memo.delete(memo.keys().next().value);
  return short;
}

const usesCube = (layer) => layer?.type === 'photo' && typeof layer.adjustments?.lutId === 'string' && layer.adjustments.lutId.startsWith('cube:');

/**
 * The cache key of a thumbnail: the width and what the picture depends on
 * (page setup, look-table version when a photo uses a .cube look, the spread,
 * the photos it shows, which of its decorations are held), long texts
 * replaced by their hash.
 */
export function thumbnailKey(document, spread, width, lutVersion = lookRegistryVersion(), holds = decorationHoldVersion()) {
  const nodes = Array.isArray(spread?.nodes) ? spread.nodes : [];
  const ids = new Set(nodes.filter((n) => n?.type === 'photo' && typeof n.assetId === 'string').map((n) => n.assetId));
  if (spread?.background?.type === 'image' && typeof spread.background.imageAssetId === 'string') ids.add(spread.background.imageAssetId);
  const photos = (Array.isArray(document?.assets) ? document.assets : []).filter((a) => ids.has(a.id)).map((a) => [
    a.id, a.proxyPath, a.thumbPath, a.previewUrl, a.thumbUrl, a.width, a.height, a.contentHash, a.subjectCutoutUrl, a.saliency?.subjectBox,
  ]);
  const version = nodes.some(usesCube) ? lutVersion : 0;
  // Decorations held, then drawn again (or held anew), change the picture.
  const held = nodes.some((n) => n?.type === 'element') ? holds : 0;
  const parts = [document?.pageWidthMm, document?.pageHeightMm, document?.bleedMm, document?.dpi, version, spread, photos, held];
  return `${width}|${JSON.stringify(parts, (_, v) => (typeof v === 'string' && v.length >= LONG_TEXT ? shortText(v) : v))}`;
}

// ---------------------------------------------------------------------------
// Queue and cache

/** Entries by key, oldest first: {key, promise, state "queued" | "running" | "done", task}. */
const cache = new Map();
const queue = [];
let running = 0;
let sequence = 0;
let drawn = 0;

function revoke(entry) {
  if (entry.url) URL.revokeObjectURL(entry.url);
  entry.url = null;
}

function trimCache() {
  if (cache.size <= CACHE_LIMIT) return;
  for (const entry of [...cache.values()]) {
    if (cache.size <= CACHE_LIMIT) break;
    // A picture a mounted screen still shows keeps its URL.
    if (entry.state !== 'done' || entry.holders > 0) continue;
    cache.delete(entry.key);
    revoke(entry);
  }
}

function pump() {
  while (running < MAX_RUNNING && queue.length > 0) {
    queue.sort((a, b) => (b.priority - a.priority) || (a.order - b.order));
    const task = queue.shift();
    running += 1;
    task.entry.state = 'running';
    drawn += 1;
    task.run().finally(() => {
      running -= 1;
      pump();
    });
  }
}

async function draw(document, spread, width, entry) {
  const warnings = [];
  const { canvas, widthPx, heightPx } = await rasterizeSpread(document, spread, {
    pixelsPerUnit: width / spreadGeometry(document, spread).size.width,
    area: 'trim',
    imageSource: 'proxy',
    onWarning: (w) => warnings.push(w),
  });
  let blob;
  try {
    blob = await canvasBlob(canvas, 'image/png');
  } finally {
    releaseCanvas(canvas);
  }
  if (!blob) throw new Error('Thumbnail could not be encoded');
  entry.url = URL.createObjectURL(blob);
  return { url: entry.url, widthPx, heightPx, warnings };
}

/**
 * A thumbnail of a spread `widthPx` wide (at least 16): a promise of {url,
 * widthPx, heightPx, warnings}. Options: `priority` (started before others),
 * `signal` (a holder that may let go; without one the request pins the task).
 */
export function spreadThumbnail(document, spread, widthPx, { priority = false, signal = null } = {}) {
  const width = Math.max(16, Math.round(widthPx));
  if (signal?.aborted) return Promise.reject(abortError(THUMBNAIL_ABORTED));
  const key = thumbnailKey(document, spread, width);
  let entry = cache.get(key);
  if (entry) {
    cache.delete(key);
    cache.set(key, entry);
  } else {
    entry = { key, state: 'queued', url: null, holders: 0, pinned: false, task: null, promise: null };
    let settle;
    entry.promise = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    entry.promise.catch(() => {});
    const task = {
      entry,
      priority: priority ? 1 : 0,
      order: (sequence += 1),
      run: () => draw(document, spread, width, entry).then(
        (result) => {
          entry.state = 'done';
          settle.resolve(result);
          trimCache();
        },
        (error) => {
          if (cache.get(key) === entry) cache.delete(key);
          entry.state = 'failed';
          settle.reject(error);
        },
      ),
    };
    entry.task = task;
    entry.drop = () => {
      const at = queue.indexOf(task);
      if (at >= 0) queue.splice(at, 1);
      if (cache.get(key) === entry) cache.delete(key);
      entry.state = 'dropped';
      settle.reject(abortError(THUMBNAIL_ABORTED));
    };
    cache.set(key, entry);
    queue.push(task);
    trimCache();
  }
  if (priority && entry.task && entry.state === 'queued') entry.task.priority = 1;
  if (!signal) {
    entry.pinned = true;
  } else {
    entry.holders += 1;
    signal.addEventListener('abort', () => {
      entry.holders -= 1;
      if (entry.holders === 0 && !entry.pinned && entry.state === 'queued') entry.drop();
    }, { once: true });
  }
  const promise = entry.promise;
  queueMicrotask(pump);
  if (!signal) return promise;
  // A holder that lets go is answered at once.
  return new Promise((resolve, reject) => {
    signal.addEventListener('abort', () => reject(abortError(THUMBNAIL_ABORTED)), { once: true });
    promise.then(resolve, reject);
  });
}

/** {running, queued, cached, drawn (drawings started since the page loaded)} (tests and diagnostics). */
export const thumbnailQueueStats = () => ({ running, queued: queue.length, cached: cache.size, drawn });

/** Drops every finished thumbnail and revokes its URL (tests). */
export function clearSpreadThumbnails() {
  for (const entry of [...cache.values()]) {
    if (entry.state === 'done') {
      cache.delete(entry.key);
      revoke(entry);
    }
  }
}
