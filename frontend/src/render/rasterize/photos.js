// Photo layers of a print drawing: the picture loaded from a prepared
// original or a proxy, graded at the size it is printed, and drawn in its
// frame with mat, stroke, film border, fade, pop-out, effects and overlays;
// the subject part that depth overlays draw above everything.

import {
  assetAspect, boxOf, effectList, fadeGradient, filmBorderPieces, filterRegionPixels, frameShapePath, growBox, moveBox,
  photoPlacement, subjectPopoutRegion, unionBox, FILTER_REGION_LIMIT,
} from '../geometry.js';
import { layerContentBounds } from '../scene.js';
import { findFilmOverlay, filmOverlayUrl } from '../film-overlays.js';
import { fileUrl, isDesktopApp } from '../../invoke-core/bridge.js';
import { isNeutralGrade, isSubjectProtectionActive } from '../../color/grade-rules.js';
import { gradePhotoBitmap, unknownLookIds } from '../graded/bitmaps.js';
import { canvasOfBitmap, gradeOffThread, gradesOffThread } from '../../color/grade-off-thread.js';
import { loadImage, loadSubjectMask, loadFilmTextures, photoSourceUrl, textureFrameOf } from '../graded/inputs.js';
import { prepareExportImage, prepareSubjectMask, MIN_LONG_EDGE, MAX_LONG_EDGE } from './sources.js';
import { OriginalSourceError, abortError, RENDER_ABORTED } from './errors.js';
import { allocCanvas, releaseCanvas } from './canvases.js';
import { canvasGradient, paintGeometricEffects, paintOverlays, rotateLayer, unitTransform } from './paint.js';
import { drawVector } from './vector.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const hasText = (v) => typeof v === 'string' && v !== '';
const sizeOf = (image) => [image.naturalWidth ?? image.width ?? 0, image.naturalHeight ?? image.height ?? 0];

/** Pictures decoded from prepared files: the drawing owns them and lets them go once drawn. */
const preparedPictures = new WeakSet();

/** Decodes a prepared file once (not kept in the shared image cache: these are print-sized). */
function decodeFile(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.decoding = 'async';
    img.onload = () => img.decode().then(() => resolve(img), reject);
    img.onerror = () => reject(new Error(`Image failed to load: ${url}`));
    img.src = url;
  }).then((img) => {
    preparedPictures.add(img);
    return img;
  });
}

/**
 * Lets a picture of `loadPhotoPicture` go as soon as it has been drawn: a
 * decoded print-sized photo holds tens of megabytes until the collector
 * finds it; the shared proxies are left alone.
 */
export function releasePicture(image) {
  if (!image || !preparedPictures.has(image)) return;
  preparedPictures.delete(image);
  image.onload = null;
  image.onerror = null;
  image.removeAttribute('src');
}

/** The long edge asked of the backend: ceil(min(needed, the photo's own)), within 16..20000. */
export function preparedLongEdge(needed, asset) {
  const own = isNum(asset?.width) && isNum(asset?.height) && asset.width > 0 && asset.height > 0 ? Math.max(asset.width, asset.height) : null;
  const edge = Math.ceil(own === null ? needed : Math.min(needed, own));
  return Math.min(MAX_LONG_EDGE, Math.max(MIN_LONG_EDGE, Number.isFinite(edge) ? edge : MIN_LONG_EDGE));
}

const photoName = (asset) => (hasText(asset?.name) ? asset.name : hasText(asset?.originalPath) ? asset.originalPath : String(asset?.id ?? ''));

async function proxyPicture(job, asset, needed, nodeId) {
  const url = photoSourceUrl(asset, needed);
  if (!url) {
    job.warn('imageUnavailable', nodeId, photoName(asset));
    return null;
  }
  try {
    return await loadImage(url);
  } catch (error) {
    job.log.warn?.(`Photo ${photoName(asset)} could not be loaded`, error);
    job.warn('imageUnavailable', nodeId, url);
    return null;
  }
}

/**
 * Prepares a file from the original through `prepare` and decodes it; the
 * backend's not_found, decode_failed and desktop_only answers fall back to
 * the proxy (null here, with their warning); any other stops the drawing.
 */
async function preparedPicture(job, asset, needed, nodeId, prepare, kind) {
  const name = photoName(asset);
  let prepared;
  try {
    prepared = await untilStopped(kind === 'photo' ? requestPhotoSource(job, asset, needed) : requestSource(job, asset, needed, prepare), job.signal);
  } catch (error) {
    if (error?.name === 'AbortError') throw error;
    const code = typeof error?.code === 'string' && error.name === 'NativeError' ? error.code : null;
    if (code === 'not_found') {
      job.log.warn?.(`Original of ${name} is missing, using the proxy`);
      job.warn('originalMissingUsedProxy', nodeId, name);
      return null;
    }
    if (code === 'decode_failed') {
      job.log.warn?.(`Original of ${name} cannot be decoded, using the proxy`);
      job.warn('imageUnavailable', nodeId, asset.originalPath);
      return null;
    }
    if (code === 'desktop_only') {
      job.log.warn?.(`Originals are only readable in the desktop app; ${name} uses the proxy`);
      job.warn('originalMissingUsedProxy', nodeId, name);
      return null;
    }
    if (kind === 'mask') throw Object.assign(new Error('mask'), { cause: error, maskFailure: true });
    throw new OriginalSourceError(code ?? 'unknown', asset.originalPath);
  }
  const path = prepared.path;
  if (!isDesktopApp()) throw new OriginalSourceError('load_failed', path, `Prepared original ${path} has no webview URL`);
  try {
    return await decodeFile(fileUrl(path));
  } catch {
    throw new OriginalSourceError('load_failed', path, `Prepared original ${path} could not be loaded`);
  }
}

/** The promise's outcome, or an AbortError as soon as the drawing is stopped (the core's answer is not waited for). */
function untilStopped(promise, signal) {
  if (!signal) return promise;
  if (signal.aborted) return Promise.reject(abortError(RENDER_ABORTED));
  let stop;
  const stopped = new Promise((resolve, reject) => {
    stop = () => reject(abortError(RENDER_ABORTED));
    signal.addEventListener('abort', stop, { once: true });
  });
  return Promise.race([promise, stopped]).finally(() => signal.removeEventListener('abort', stop));
}

function requestSource(job, asset, needed, prepare) {
  job.namespace.requested = true;
  return prepare({ originalPath: asset.originalPath, longEdgePx: preparedLongEdge(needed, asset), jobId: job.namespace.id, format: 'png' }, job.invoke);
}

/**
 * The backend's answer for a photo's prepared original: one request per
 * original and size within a drawing, shared by the drawing's own read and
 * the early request of `requestPhotoSources`.
 */
function requestPhotoSource(job, asset, needed) {
  job.sourceRequests ??= new Map();
  const key = `${preparedLongEdge(needed, asset)}\u0000${asset.originalPath}`;
  let pending = job.sourceRequests.get(key);
  if (!pending) {
    pending = requestSource(job, asset, needed, prepareExportImage);
    // Whoever reads it later handles its failure; an early request nobody reads is not an error.
    pending.catch(() => {});
    job.sourceRequests.set(key, pending);
  }
  return pending;
}

/**
 * Asks the backend at once for the prepared original of every photo layer
 * the drawing will read, so that they are resized side by side on its pool
 * while the layers are drawn one after another.
 */
export function requestPhotoSources(job, layers) {
  if (job.imageSource !== 'original') return;
  for (const layer of layers) {
    if (layer?.type !== 'photo') continue;
    const asset = job.assets.get(layer.assetId);
    if (!asset || !hasText(asset.originalPath) || !asset.originalPath.startsWith('/')) continue;
    try {
      const placement = photoPlacement(layer, assetAspect(asset));
      requestPhotoSource(job, asset, Math.max(placement.image.width * job.frame.sx, placement.image.height * job.frame.sy));
    } catch {
      // The layer's own drawing meets and reports the same fault.
    }
  }
}

/**
 * Waits until every source request of the drawing has settled (none is left
 * writing into its namespace); but a drawing stopped in its caller's
 * namespace does not wait: the caller ends that namespace at once (a
 * cancelled export), and the core writes nothing into an ended one.
 */
export async function settleSourceRequests(job) {
  if (job.signal?.aborted && job.namespace?.owned === false) return;
  if (job.sourceRequests?.size) await Promise.allSettled(job.sourceRequests.values());
}

/** The picture of a photo asset for `needed` pixels on its long edge, or null (with a warning). */
export async function loadPhotoPicture(job, asset, needed, nodeId) {
  if (job.imageSource === 'original') {
    if (!hasText(asset.originalPath) || !asset.originalPath.startsWith('/')) {
      job.warn('originalMissingUsedProxy', nodeId, photoName(asset));
    } else {
      const image = await preparedPicture(job, asset, needed, nodeId, prepareExportImage, 'photo');
      if (image) return image;
    }
  }
  return proxyPicture(job, asset, needed, nodeId);
}

/** A grey mask image turned into a white matte whose alpha is its red channel. */
function matteOf(image) {
  const [w, h] = sizeOf(image);
  const { canvas, ctx } = allocCanvas(w, h, { willRead: true });
  ctx.drawImage(image, 0, 0);
  const data = ctx.getImageData(0, 0, w, h);
  for (let i = 0; i < data.data.length; i += 4) {
    data.data[i + 3] = data.data[i];
    data.data[i] = 255;
    data.data[i + 1] = 255;
    data.data[i + 2] = 255;
  }
  ctx.putImageData(data, 0, 0);
  return canvas;
}

/** The subject mask a grade uses: a prepared high-resolution matte, the proxy cut-out, the saliency ellipse or null. */
async function loadGradeMask(job, asset, adjustments, needed, nodeId) {
  const protects = isSubjectProtectionActive(adjustments);
  if (protects && hasText(asset.subjectCutoutUrl) && job.imageSource === 'original' && hasText(asset.originalPath) && asset.originalPath.startsWith('/')) {
    try {
      const image = await preparedPicture(job, asset, needed, nodeId, prepareSubjectMask, 'mask');
      if (image) return { mask: { kind: 'matte', image: matteOf(image) }, owned: true };
    } catch (error) {
      if (!error?.maskFailure && !(error instanceof OriginalSourceError)) throw error;
      job.log.warn?.('High-resolution subject mask could not be prepared; falling back to proxy cut-out', error?.cause ?? error);
    }
    try {
      return { mask: { kind: 'matte', image: await loadImage(asset.subjectCutoutUrl) }, owned: false };
    } catch {
      job.log.warn?.('Subject cutout unavailable');
      job.warn('imageUnavailable', nodeId, asset.subjectCutoutUrl);
    }
  }
  const mask = await loadSubjectMask(asset, adjustments, (url, error) => {
    job.log.warn?.('Subject cut-out unavailable, using the soft subject mask', error);
    job.warn('imageUnavailable', nodeId, url);
  });
  return { mask, owned: false };
}

/**
 * A graded picture for a job. Where WebGL is drawn in software, one grade
 * through it holds the page's only thread for a second or more (a print
 * sized one for several), so there every grade goes to the grading worker
 * and the page keeps answering while it draws: the screens' pictures come
 * back as canvases, print pictures as the worker's bitmap itself, drawn as
 * it is and closed once let go. Elsewhere the page's renderer grades.
 */
async function gradeForJob(job, image, adjustments, width, height, mask, textures) {
  if (gradesOffThread()) {
    try {
      const bitmap = await gradeOffThread(image, adjustments, width, height, { mask, textures });
      if (job.imageSource !== 'original') return canvasOfBitmap(bitmap, (w, h) => allocCanvas(w, h).canvas);
      return bitmap;
    } catch (error) {
      if (error?.code !== 'webgl_unavailable') throw error;
    }
  }
  return gradePhotoBitmap(image, adjustments, width, height, mask, textures);
}

/**
 * The graded picture of a photo at its printed size: a canvas, never larger
 * than the source allows. Unknown look or sync tables are warned about and
 * left out.
 */
export async function gradedPicture(job, layer, asset, placement, nodeId) {
  const { sx, sy } = job.frame;
  const w = placement.image.width * sx;
  const h = placement.image.height * sy;
  const needed = Math.max(w, h);
  const adjustments = layer.adjustments ?? {};
  const [image, maskInfo, film] = await Promise.all([
    loadPhotoPicture(job, asset, needed, nodeId),
    loadGradeMask(job, asset, adjustments, needed, nodeId),
    loadFilmTextures(adjustments, (url, error) => {
      job.log.warn?.(`Film texture ${url} unavailable, using the built-in effect`, error);
      job.warn('imageUnavailable', nodeId, url);
    }, textureFrameOf(placement.image, placement.inner, layer.flipX === true)),
  ]);
  let keep = false;
  try {
    if (job.signal?.aborted) throw abortError(RENDER_ABORTED);
    if (!image) return null;
    const [iw, ih] = sizeOf(image);
    const k = Math.min(1, iw > 0 ? iw / w : 1, ih > 0 ? ih / h : 1);
    const tw = Math.max(1, Math.round(w * k));
    const th = Math.max(1, Math.round(h * k));
    if (isNeutralGrade(adjustments)) {
      // Nothing to grade. A source prepared at the size it is printed is drawn
      // as it is (a copy would only hold more memory and resample it twice);
      // any other gets one high-quality scaling.
      if (preparedPictures.has(image) && Math.abs(iw - w) <= 1.5 && Math.abs(ih - h) <= 1.5) {
        keep = true;
        return image;
      }
      const { canvas, ctx } = allocCanvas(tw, th);
      ctx.imageSmoothingEnabled = true;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(image, 0, 0, tw, th);
      return canvas;
    }
    try {
      return await gradeForJob(job, image, adjustments, tw, th, maskInfo.mask, film.textures);
    } catch (error) {
      if (error?.code !== 'unknown_lut') throw error;
      const unknown = unknownLookIds(adjustments);
      const without = { ...adjustments };
      if (unknown.includes('look')) {
        job.warn('lutUnavailable', nodeId, adjustments.lutId);
        delete without.lutId;
      }
      if (unknown.includes('sync')) {
        job.warn('lutUnavailable', nodeId, adjustments.syncLutId);
        delete without.syncLutId;
      }
      return await gradeForJob(job, image, without, tw, th, maskInfo.mask, film.textures);
    }
  } finally {
    if (maskInfo.owned) releaseCanvas(maskInfo.mask?.image);
    if (!keep) releasePicture(image);
  }
}

/** Lets a graded picture go: a canvas, the grading worker's bitmap, or a prepared source drawn as it is. */
export function releaseGradedPicture(picture) {
  if (preparedPictures.has(picture)) releasePicture(picture);
  else if (typeof ImageBitmap === 'function' && picture instanceof ImageBitmap) picture.close();
  else releaseCanvas(picture);
}

const mirrored = (ctx, image, flip) => {
  if (!flip) return;
  ctx.translate(2 * image.x + image.width, 0);
  ctx.scale(-1, 1);
};

function drawPicture(ctx, picture, image, flipX) {
  ctx.save();
  mirrored(ctx, image, flipX);
  ctx.drawImage(picture, image.x, image.y, image.width, image.height);
  ctx.restore();
}

function applyFade(ctx, layer, over) {
  const grad = fadeGradient(layer.fade, boxOf(layer.transform));
  if (!grad) return;
  ctx.save();
  ctx.globalCompositeOperation = 'destination-in';
  ctx.fillStyle = canvasGradient(ctx, grad);
  ctx.beginPath();
  ctx.rect(over.x, over.y, over.width, over.height);
  ctx.fill();
  ctx.restore();
}

/**
 * The subject of a photo alone on a canvas covering `rect`: the graded
 * picture clipped by the inner path (or the pop-out path) and kept where the
 * cut-out has alpha, faded, with the overlays; null without a cut-out.
 */
export async function subjectCanvas(job, layer, asset, placement, picture, rect, { popout = false, overlays = true } = {}) {
  let cutout;
  try {
    cutout = await loadImage(asset.subjectCutoutUrl);
  } catch (error) {
    job.log.warn?.('Subject cutout unavailable', error);
    job.warn('imageUnavailable', layer.id, asset.subjectCutoutUrl);
    return null;
  }
  const out = allocCanvas(rect.width, rect.height);
  try {
    const { ctx } = out;
    unitTransform(ctx, job.frame, rect);
    rotateLayer(ctx, layer);
    const region = popout ? subjectPopoutRegion(placement.frame, placement.image) : null;
    const clip = new Path2D(frameShapePath(layer, placement.inner, placement.gap));
    if (region) clip.rect(region.x, region.y, region.width, region.height);
    ctx.save();
    ctx.clip(clip);
    drawPicture(ctx, picture, placement.image, layer.flipX === true);
    ctx.globalCompositeOperation = 'destination-in';
    drawPicture(ctx, cutout, placement.image, layer.flipX === true);
    ctx.restore();
    applyFade(ctx, layer, region ? unionBox(placement.frame, region) : placement.frame);
    if (overlays) paintOverlays(job, layer, ctx, rect, region ? unionBox(placement.frame, region) : placement.frame);
    return out;
  } catch (error) {
    releaseCanvas(out.canvas);
    throw error;
  }
}

/** Whether a photo's glow and shadow must be drawn in software (a blurred region over the filter limit). */
function effectsTooLarge(job, layer) {
  const box = boxOf(layer.transform);
  const ppu = Math.max(job.frame.sx, job.frame.sy);
  return effectList(layer).some((e) => e.blur > 0
    && filterRegionPixels(growBox(growBox(moveBox(box, e.offsetX, e.offsetY), e.spread), 1.5 * e.blur + 1), layer.transform?.rotation ?? 0, box, ppu) > FILTER_REGION_LIMIT);
}

/**
 * What a photo layer's drawing needs before any of its pixels is drawn:
 * {rect, asset, placement, picture (the graded picture, or null), effects
 * (its glow and shadow on a canvas covering `rect`, or null), popout (the
 * subject popping out of the frame, likewise), border {overlay, image}}.
 * Painted into any part of its rectangle by `paintPhotoLayer`; let go with
 * `releasePhotoLayer`.
 */
export async function preparePhotoLayer(job, layer, rect) {
  const asset = job.assets.get(layer.assetId);
  if (!asset) job.warn('imageUnavailable', layer.id, hasText(layer.assetId) ? layer.assetId : 'photo');
  const placement = photoPlacement(layer, assetAspect(asset));
  const prepared = { rect, asset, placement, picture: null, effects: null, popout: null, border: null };
  try {
    prepared.picture = asset ? await gradedPicture(job, layer, asset, placement, layer.id) : null;
    if (effectList(layer).length > 0) {
      prepared.effects = allocCanvas(rect.width, rect.height);
      if (effectsTooLarge(job, layer)) {
        job.warn('filterRegionTooLarge', layer.id, null);
        paintGeometricEffects(job, layer, prepared.effects.ctx, rect);
      } else {
        await drawVector(job, prepared.effects.ctx, 0, 0, { nodeIds: [layer.id], part: 'effects', omitCompositing: true, omitClipToBelow: true, rect });
      }
    }
    if (prepared.picture && layer.subjectPopout === true && hasText(asset?.subjectCutoutUrl)) {
      prepared.popout = await subjectCanvas(job, layer, asset, placement, prepared.picture, rect, { popout: true, overlays: false });
    }
    const overlay = findFilmOverlay(layer.adjustments?.filmBorder, 'border');
    if (overlay) {
      try {
        prepared.border = { overlay, image: await loadImage(filmOverlayUrl(overlay.id)) };
      } catch (error) {
        job.log.warn?.(`Film texture ${overlay.id} unavailable, using the built-in effect`, error);
        job.warn('imageUnavailable', layer.id, filmOverlayUrl(overlay.id));
      }
    }
    if (job.signal?.aborted) throw abortError(RENDER_ABORTED);
    return prepared;
  } catch (error) {
    releasePhotoLayer(prepared);
    throw error;
  }
}

/** Lets a prepared photo layer go; with `keepPicture` its graded picture stays (a depth overlay draws it later). */
export function releasePhotoLayer(prepared, { keepPicture = false } = {}) {
  if (!prepared) return;
  if (!keepPicture) releaseGradedPicture(prepared.picture);
  releaseCanvas(prepared.effects?.canvas);
  releaseCanvas(prepared.popout?.canvas);
  prepared.effects = null;
  prepared.popout = null;
}

/**
 * Paints the part `area` of a prepared photo layer onto `ctx`, a canvas whose
 * top left is `area`'s (it holds nothing of other layers): glow and shadow,
 * then the body in the frame transform with the layer's rotation (picture
 * clipped to the frame, film border, fade, mat, stroke, pop-out), then the
 * overlays. `body` is a second such canvas, needed when there are effects.
 */
export function paintPhotoLayer(job, layer, prepared, ctx, area, body = null) {
  const { placement, picture, asset, rect } = prepared;
  if (prepared.effects) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(prepared.effects.canvas, rect.left - area.left, rect.top - area.top);
    ctx.restore();
  }
  const target = prepared.effects ? body : ctx;
  target.save();
  unitTransform(target, job.frame, area);
  rotateLayer(target, layer);
  const outer = new Path2D(frameShapePath(layer, placement.frame, 0));
  target.save();
  target.clip(new Path2D(frameShapePath(layer, placement.inner, placement.gap)));
  if (picture) drawPicture(target, picture, placement.image, layer.flipX === true);
  if (prepared.border) {
    for (const piece of filmBorderPieces(prepared.border.overlay.width, prepared.border.overlay.height, placement.inner)) {
      const { source: s, dest: d } = piece;
      target.drawImage(prepared.border.image, s.x, s.y, s.width, s.height, d.x, d.y, d.width, d.height);
    }
  }
  applyFade(target, layer, placement.frame);
  target.restore();
  if (placement.gap > 0) {
    target.save();
    target.globalCompositeOperation = 'destination-over';
    target.fillStyle = 'rgba(255,255,255,0.92)';
    target.fill(outer);
    target.restore();
  }
  if (isNum(layer.strokeWidth) && layer.strokeWidth > 0) {
    target.save();
    target.strokeStyle = layer.strokeColor || '#ffffff';
    target.lineWidth = layer.strokeWidth;
    target.stroke(outer);
    target.restore();
  }
  if (prepared.popout) {
    target.setTransform(1, 0, 0, 1, 0, 0);
    target.drawImage(prepared.popout.canvas, rect.left - area.left, rect.top - area.top);
  }
  target.restore();
  paintOverlays(job, layer, target, area, layerContentBounds(layer, asset));
  if (target !== ctx) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(body.canvas, 0, 0, area.width, area.height, 0, 0, area.width, area.height);
    ctx.restore();
  }
}
