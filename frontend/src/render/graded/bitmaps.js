// Graded photo bitmaps: one photo and one grade record made into a canvas
// (for export) or a cached blob URL at a bucketed size (for the screens).
// Neutral grades never touch the GPU. A URL that a mounted view holds
// (`retainGradedPhotoUrl`) is never revoked, even after the cache let it go.

import { gradeRenderer } from '../../color/grade-renderer.js';
import { isNeutralGrade, isLookActive, isSyncActive } from '../../color/grade-rules.js';
import { isKnownLut } from '../../color/lut-registry.js';
import { ColorPipelineError } from '../../color/errors.js';
import { createCanvas, releaseCanvas } from '../../color/grade-canvas.js';
import { gradeOffThread, gradesOffThread } from '../../color/grade-off-thread.js';
import { imageSize } from '../../color/grade-plan.js';
import { bucketedSize, gradedCacheKey, maskKey, frameKey } from './keys.js';
import { loadImage, loadSubjectMask, loadFilmTextures, UNIT_FRAME } from './inputs.js';

/** "look" and/or "sync" for an active look or colour sync whose id no table resolves (look first). */
export function unknownLookIds(adjustments) {
  const out = [];
  if (isLookActive(adjustments) && !isKnownLut(adjustments.lutId)) out.push('look');
  if (isSyncActive(adjustments) && !isKnownLut(adjustments.syncLutId)) out.push('sync');
  return out;
}

function drawScaled(source, w, h, message) {
  const canvas = createCanvas(w, h);
  const ctx = canvas?.getContext('2d');
  if (!ctx || canvas.width !== w || canvas.height !== h) throw new ColorPipelineError('too_large', message);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, w, h);
  return canvas;
}

/**
 * A new 2D canvas of round(width) × round(height) (each at least 1) holding
 * the graded photo. `image` is an image element or canvas; `mask` a subject
 * mask or null; `textures` a film texture set. Throws `ColorPipelineError`.
 * This is what export calls for every photo.
 */
export function gradePhotoBitmap(image, adjustments, width, height, mask = null, textures = {}) {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  const unknown = unknownLookIds(adjustments);
  if (unknown[0] === 'look') throw new ColorPipelineError('unknown_lut', `Unknown LUT ${adjustments.lutId}`);
  if (unknown[0] === 'sync') throw new ColorPipelineError('unknown_lut', `Unknown colour sync table ${adjustments.syncLutId}`);
  const [iw, ih] = imageSize(image);
  let source = image;
  let scratch = null;
  if (iw > 2 * w || ih > 2 * h) {
    scratch = drawScaled(image, Math.round(2 * w), Math.round(2 * h), 'Cannot allocate a scaling canvas');
    source = scratch;
  }
  try {
    if (isNeutralGrade(adjustments)) return drawScaled(source, w, h, `Cannot allocate a ${w}×${h} canvas`);
    return gradeRenderer.renderGraded(source, w, h, adjustments, mask, iw > 0 && ih > 0 ? iw / ih : undefined, textures);
  } finally {
    releaseCanvas(scratch);
  }
}

// ---------------------------------------------------------------------------
// The URL cache

const CACHE_SIZE = 64;
/** Findable entries by key, in insertion order: {key, promise, url, owned, holders, evicted}. */
const cache = new Map();
/** Results made with a fallback: not findable, but kept (and revoked) like cached ones. */
const detached = [];
/** Blob URLs we made, by URL, while they are alive. */
const live = new Map();

/**
 * Revokes an evicted, unheld URL. The check runs again a task later, so a
 * caller that receives a URL just as it is evicted can still retain it in
 * its own continuation.
 */
function revokeIfFree(entry) {
  const free = () => entry.evicted && entry.holders === 0 && entry.url && entry.owned && !entry.revoked;
  if (!free()) return;
  setTimeout(() => {
    if (!free()) return;
    entry.revoked = true;
    live.delete(entry.url);
    URL.revokeObjectURL(entry.url);
  }, 0);
}

function evict(entry) {
  entry.evicted = true;
  revokeIfFree(entry);
}

/**
 * Marks a graded URL as shown by a mounted view: it stays valid until the
 * returned release function is called, whatever the cache does meanwhile.
 */
export function retainGradedPhotoUrl(url) {
  const entry = live.get(url);
  if (!entry) return () => {};
  entry.holders += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    entry.holders -= 1;
    revokeIfFree(entry);
  };
}

/** How many bitmaps the cache holds, and how many blob URLs are alive (for tests and diagnostics). */
export const gradedCacheStats = () => ({ entries: cache.size, detached: detached.length, liveUrls: live.size });

const isPngSource = (url) => url.startsWith('data:image/png') || /\.png$/i.test(url.split(/[?#]/)[0]);

function encode(canvas, png) {
  return new Promise((resolve, reject) => {
    const fail = () => reject(new ColorPipelineError('too_large', 'Graded bitmap could not be encoded'));
    try {
      canvas.toBlob((blob) => (blob ? resolve(blob) : fail()), png ? 'image/png' : 'image/jpeg', 0.92);
    } catch {
      fail();
    }
  });
}

const log = (message, error) => console.warn(message, error);

/**
 * The graded picture as a blob URL: on the grading worker where the page's
 * WebGL is drawn in software (so the page's own thread stays free for
 * input), else with the page's renderer.
 */
async function gradedBlobUrl(image, adjustments, width, height, mask, textures, png) {
  if (gradesOffThread() && !isNeutralGrade(adjustments)) {
    try {
      const blob = await gradeOffThread(image, adjustments, width, height, { mask, textures, encode: { type: png ? 'image/png' : 'image/jpeg', quality: 0.92 } });
      return URL.createObjectURL(blob);
    } catch (error) {
      // A worker that could not run hands this grade, and the next ones, to the page.
      if (error?.code !== 'webgl_unavailable') throw error;
    }
  }
  const canvas = gradePhotoBitmap(image, adjustments, width, height, mask, textures);
  try {
    return URL.createObjectURL(await encode(canvas, png));
  } finally {
    releaseCanvas(canvas);
  }
}

async function makeGradedUrl(request, image, width, height, state) {
  const { sourceUrl, adjustments, asset } = request;
  const [mask, film] = await Promise.all([
    loadSubjectMask(asset, adjustments, (url, error) => {
      state.fallback = true;
      log(`Subject cut-out ${url.slice(0, 64)} unavailable, using the soft subject mask`, error);
    }),
    loadFilmTextures(adjustments, (url, error) => log(`Film texture ${url} unavailable, using the built-in effect`, error),
      request.textureFrame ?? UNIT_FRAME),
  ]);
  if (film.failed) state.fallback = true;
  const png = isPngSource(sourceUrl);
  try {
    return { url: await gradedBlobUrl(image, adjustments, width, height, mask, film.textures, png), owned: true };
  } catch (error) {
    if (error?.code !== 'unknown_lut') throw error;
    state.fallback = true;
    const copy = { ...adjustments };
    const unknown = unknownLookIds(adjustments);
    if (unknown.includes('look')) delete copy.lutId;
    if (unknown.includes('sync')) delete copy.syncLutId;
    if (isNeutralGrade(copy)) return { url: sourceUrl, owned: false };
    return { url: await gradedBlobUrl(image, copy, width, height, mask, film.textures, png), owned: true };
  }
}

/**
 * A URL of the graded photo at a bucketed size (or the source URL itself
 * when nothing is left to grade). Cached under the source, the grade, the
 * size, the subject mask and the texture frame; 64 entries, oldest first
 * out; results made with a fallback are not reused.
 */
export async function gradedPhotoUrl(request) {
  const image = await loadImage(request.sourceUrl);
  const [sw, sh] = imageSize(image);
  const { width, height } = bucketedSize(request.longEdgePx, sw, sh);
  const key = gradedCacheKey(request.sourceUrl, request.adjustments, width, height,
    maskKey(request.asset, request.adjustments), frameKey(request.adjustments, request.textureFrame));
  const hit = cache.get(key);
  if (hit) return hit.promise;
  const state = { fallback: false };
  const entry = { key, url: null, owned: false, holders: 0, evicted: false, revoked: false, promise: null };
  entry.promise = makeGradedUrl(request, image, width, height, state).then(
    (result) => {
      Object.assign(entry, result);
      if (entry.owned) live.set(entry.url, entry);
      if (state.fallback && cache.get(key) === entry) {
        // Not reused: the next request tries the missing input again.
        cache.delete(key);
        detached.push(entry);
        while (detached.length > CACHE_SIZE) evict(detached.shift());
      }
      revokeIfFree(entry);
      return entry.url;
    },
    (error) => {
      if (cache.get(key) === entry) cache.delete(key);
      throw error;
    },
  );
  cache.set(key, entry);
  if (cache.size > CACHE_SIZE) {
    const oldest = cache.values().next().value;
    cache.delete(oldest.key);
    evict(oldest);
  }
  return entry.promise;
}
