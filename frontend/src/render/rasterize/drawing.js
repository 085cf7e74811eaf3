// The drawing job and the three drawings: a whole spread, its background
// alone, one of its layers. Vector layers go to the SVG scene in batches;
// photos, raster layers and layers with oversized effects are drawn on
// canvases of their own and composited in stacking order.

import {
  FILTER_REGION_LIMIT, boxOf, clipBases, isVisible, resolvePhotoGroups, stackingOrder, unionBox, assetAspect,
} from '../geometry.js';
import { elementFilterPixels, layerVisualBounds } from '../scene.js';
import { admitElementDrawingsHeld, elementSvgRecord, isSvgElement } from '../element-svg.js';
import { undrawnLayers } from '../drawing-plan.js';
import { clearTextMeasurements, domMeasurer } from '../measurer.js';
import { ensureFontsLoaded, scanInstalledFonts } from '../../fonts/loading.js';
import { isDesktopApp } from '../../invoke-core/bridge.js';
import { outputFrame, pixelRect } from './frame.js';
import { RenderError, abortError, RENDER_ABORTED } from './errors.js';
import { allocCanvas, releaseCanvas } from './canvases.js';
import { elementFontRequests, textLayerFontRequests } from './fonts.js';
import { drawVector } from './vector.js';
import { compositeLayer, compositeOperation } from './paint.js';
import {
  drawPhotoLayer, loadPhotoPicture, releasePicture, subjectCanvas, gradedPicture, requestPhotoSources, settleSourceRequests,
} from './photos.js';
import { drawRasterLayer, drawSoftwareVectorLayer, isVectorLayer, needsSoftwareEffects } from './layers.js';
import { withSourceNamespace } from './sources.js';
import { decorationPicturePlan, drawDecorationPicture, pictureBox } from './decoration-picture.js';
import { photoPlacement } from '../geometry.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const hasText = (v) => typeof v === 'string' && v !== '';

/**
 * A sink that passes each distinct (code, nodeId, subject) once to
 * `onWarning`; `extra` adds fields of the warning's own (a number its
 * sentence names).
 */
export function createWarningSink(spreadId, onWarning, log = console) {
  const seen = new Set();
  const list = [];
  const warn = (code, nodeId = null, subject = null, extra = null) => {
    const key = JSON.stringify([code, nodeId, subject]);
    if (seen.has(key)) return;
    seen.add(key);
    const warning = { ...extra, code, spreadId, nodeId, subject };
    list.push(warning);
    try {
      onWarning?.(warning);
    } catch (error) {
      log.error?.('A rendering warning could not be reported', error);
    }
  };
  warn.list = list;
  return warn;
}

function checkAbort(signal) {
  if (signal?.aborted) throw abortError(RENDER_ABORTED);
}

let scanTried = false;

/** Loads the fonts of the requests; families still unknown start the installed-font scan once. */
async function loadFonts(requests, log) {
  let { missing } = await ensureFontsLoaded(requests, { log });
  if (missing.length > 0 && !scanTried && isDesktopApp()) {
    scanTried = true;
    try {
      await scanInstalledFonts();
      ({ missing } = await ensureFontsLoaded(requests.filter((r) => missing.includes(r.family)), { log }));
    } catch (error) {
      log.warn?.('Installed fonts could not be read', error);
    }
  }
  return missing;
}

/**
 * The drawing job: frame, warning sink, font requests (loaded), clip bases
 * and decoration checks for the layers to draw.
 */
async function createJob(document, spread, options, namespace, { only = null } = {}) {
  checkAbort(options.signal);
  const frame = outputFrame(document, spread, options);
  const log = options.log ?? console;
  const nodes = resolvePhotoGroups(spread, document?.assets);
  const resolved = { ...spread, nodes };
  const job = {
    doc: document,
    spread: resolved,
    frame,
    log,
    signal: options.signal ?? null,
    // The command channel of the source wrappers (the page's bridge unless a test passes one).
    invoke: options.invoke,
    imageSource: options.imageSource === 'original' ? 'original' : 'proxy',
    namespace,
    warn: createWarningSink(spread.id, options.onWarning, log),
    assets: new Map((Array.isArray(document?.assets) ? document.assets : []).map((a) => [a.id, a])),
    clipBases: clipBases(resolved),
    fontRequests: new Map(),
    measurer: domMeasurer(),
    kept: new Map(),
    onVectorDrawing: options.onVectorDrawing,
  };
  job.layers = stackingOrder(resolved).filter((n) => isVisible(n) && (only === null || only.has(n.id)));
  const requests = [];
  const requestedBy = new Map();
  const request = (layer, r) => {
    requests.push(r);
    if (!requestedBy.has(r.family)) requestedBy.set(r.family, new Set());
    requestedBy.get(r.family).add(layer.id);
  };
  const ppu = Math.max(frame.sx, frame.sy);
  // Every decoration of the spread is read before the plan is made, so that
  // a drawing of one layer leaves out what the whole spread's drawing would.
  for (const layer of stackingOrder(spread)) {
    if (layer?.type !== 'element' || !isVisible(layer) || !isSvgElement(layer)) continue;
    const record = elementSvgRecord(layer);
    if (record?.status === 'loading') await record.promise;
    checkAbort(job.signal);
  }
  const undrawn = undrawnLayers(spread, { ppu });
  // Decorations left out at this density only are drawn as pictures at a
  // density they fit (job.pictures: layer id → density); the others the
  // plan leaves out stay out. Pictures keep their own road (a failed load
  // is told as imageUnavailable when it is drawn).
  job.pictures = new Map();
  job.layers = job.layers.filter((layer) => {
    if (layer.type !== 'element' || !undrawn.has(layer.id) || !isSvgElement(layer)) return true;
    const name = hasText(layer.name) ? layer.name : layer.id;
    if (undrawn.get(layer.id).reason === 'zoom') {
      const picture = decorationPicturePlan(elementSvgRecord(layer), pictureBox(layer), ppu, frame.geometry);
      if (picture) {
        job.pictures.set(layer.id, picture.density);
        if (picture.lowered) job.warn('layerDrawnAtLowerResolution', layer.id, name, { effectiveDpi: picture.effectiveDpi });
        return true;
      }
    }
    job.warn('layerNotDrawn', layer.id, name);
    return false;
  });
  for (const layer of job.layers) {
    if (layer.type === 'element' && isSvgElement(layer)) {
      const record = elementSvgRecord(layer);
      if (!record || record.status !== 'ready') continue;
      // A decoration drawn as a picture keeps its filters within the limit at the picture's density.
      const area = record.usesFilters && !job.pictures.has(layer.id) ? elementFilterPixels(record, boxOf(layer.transform), ppu) : 0;
      if (area > FILTER_REGION_LIMIT) {
        throw new RenderError('effectTooLarge', `The SVG filter of decoration "${layer.name ?? layer.id}" covers ${Math.round(area / 1000000)} MP at this resolution; the rendering engine draws at most 16.8 MP per filter`, layer.id);
      }
      const { requests: own, missing } = elementFontRequests(record.root);
      job.fontRequests.set(layer.id, own);
      for (const r of own) request(layer, r);
      for (const family of missing) job.warn('fontMissingUsedFallback', layer.id, family);
    } else if (layer.type === 'text') {
      const own = textLayerFontRequests(layer);
      job.fontRequests.set(layer.id, own);
      for (const r of own) request(layer, r);
    }
  }
  // Drawings not yet known to paint in time at this density are marked in
  // the drawing journal first, and stay marked until the job is over.
  const drawings = job.layers.filter((l) => l.type === 'element' && isSvgElement(l)).map((layer) => {
    const box = boxOf(layer.transform);
    const pixels = job.pictures.has(layer.id) ? Math.abs(box.width * box.height) * job.pictures.get(layer.id) ** 2 : Math.abs(box.width * box.height) * ppu * ppu;
    return { name: hasText(layer.name) ? layer.name : '', record: elementSvgRecord(layer), pixels };
  });
  job.releasePainting = await admitElementDrawingsHeld(drawings.filter((d) => d.record?.status === 'ready'));
  try {
    await loadJobFonts(job, requests, requestedBy, log);
    checkAbort(job.signal);
  } catch (error) {
    job.releasePainting();
    throw error;
  }
  return job;
}

async function loadJobFonts(job, requests, requestedBy, log) {
  if (requests.length > 0) {
    let missing = [];
    try {
      missing = await loadFonts(requests, log);
    } catch (error) {
      log.warn?.('Fonts of the drawing could not be loaded', error);
    }
    for (const family of missing) {
      for (const id of requestedBy.get(family) ?? []) job.warn('fontMissingUsedFallback', id, family);
    }
    clearTextMeasurements();
  }
}

const cut = (rect, target) => {
  if (!rect) return null;
  const left = Math.max(rect.left, target.left);
  const top = Math.max(rect.top, target.top);
  const right = Math.min(rect.left + rect.width, target.left + target.width);
  const bottom = Math.min(rect.top + rect.height, target.top + target.height);
  return right > left && bottom > top ? { left, top, width: right - left, height: bottom - top } : null;
};

const visualRect = (job, layer) => pixelRect(job.frame, layerVisualBounds(layer, job.assets.get(layer.assetId)));

/**
 * Draws layers onto `target` (a canvas covering `targetRect` of the frame)
 * in order: consecutive normal-blend vector layers as one vector drawing,
 * the others each alone.
 */
async function layerPass(job, layers, target, targetRect, { compositing = true, keepDepthPictures = false } = {}) {
  const ppu = Math.max(job.frame.sx, job.frame.sy);
  let batch = [];
  const flush = async () => {
    if (batch.length === 0) return;
    const ids = batch.map((l) => l.id);
    let bounds = null;
    for (const l of batch) bounds = unionBox(bounds, layerVisualBounds(l, null));
    batch = [];
    const rect = cut(pixelRect(job.frame, bounds), targetRect);
    if (rect) await drawVector(job, target, rect.left - targetRect.left, rect.top - targetRect.top, { nodeIds: ids, rect });
  };
  for (const layer of layers) {
    checkAbort(job.signal);
    const pictureDensity = job.pictures.get(layer.id);
    const vector = isVectorLayer(layer) && pictureDensity === undefined;
    const software = vector && needsSoftwareEffects(layer, null, ppu);
    const normal = compositeOperation(layer.blendMode) === 'source-over';
    if (vector && !software && normal) {
      batch.push(layer);
      continue;
    }
    await flush();
    const rect = cut(visualRect(job, layer), targetRect);
    if (!rect) continue;
    const at = [rect.left - targetRect.left, rect.top - targetRect.top];
    if (vector && !software) {
      await drawVector(job, target, at[0], at[1], {
        nodeIds: [layer.id], rect, omitCompositing: true,
        opacity: isNum(layer.opacity) ? layer.opacity : 1,
        operation: compositing ? compositeOperation(layer.blendMode) : 'source-over',
      });
      continue;
    }
    let canvas = null;
    let photo = null;
    if (layer.type === 'photo') {
      photo = await drawPhotoLayer(job, layer, rect);
      canvas = photo?.canvas ?? null;
    } else if (vector) {
      if (software) job.warn('filterRegionTooLarge', layer.id, null);
      canvas = await drawSoftwareVectorLayer(job, layer, rect);
    } else if (pictureDensity !== undefined) {
      canvas = await drawDecorationPicture(job, layer, rect, pictureDensity);
    } else {
      canvas = await drawRasterLayer(job, layer, rect);
    }
    if (canvas) {
      try {
        compositeLayer(job, layer, target, targetRect, canvas, rect, { compositing });
      } finally {
        releaseCanvas(canvas);
      }
    }
    if (photo?.picture) {
      if (keepDepthPictures && layer.depthSubjectOverlay === true) job.kept.set(layer.id, photo);
      else releaseCanvas(photo.picture);
    }
  }
  await flush();
}

function coverPieces(trim, area, W, H) {
  const s = Math.max(trim.width / W, trim.height / H);
  const P = { width: W * s, height: H * s };
  P.x = trim.x + (trim.width - P.width) / 2;
  P.y = trim.y + (trim.height - P.height) / 2;
  const pieces = [{ s: [0, 0, W, H], d: [P.x, P.y, P.width, P.height] }];
  const left = P.x - area.x;
  const top = P.y - area.y;
  const right = area.x + area.width - (P.x + P.width);
  const bottom = area.y + area.height - (P.y + P.height);
  const add = (s, d) => pieces.push({ s, d });
  if (left > 0) add([0, 0, 1, H], [area.x, P.y, left, P.height]);
  if (right > 0) add([W - 1, 0, 1, H], [P.x + P.width, P.y, right, P.height]);
  if (top > 0) add([0, 0, W, 1], [P.x, area.y, P.width, top]);
  if (bottom > 0) add([0, H - 1, W, 1], [P.x, P.y + P.height, P.width, bottom]);
  if (left > 0 && top > 0) add([0, 0, 1, 1], [area.x, area.y, left, top]);
  if (right > 0 && top > 0) add([W - 1, 0, 1, 1], [P.x + P.width, area.y, right, top]);
  if (left > 0 && bottom > 0) add([0, H - 1, 1, 1], [area.x, P.y + P.height, left, bottom]);
  if (right > 0 && bottom > 0) add([W - 1, H - 1, 1, 1], [P.x + P.width, P.y + P.height, right, bottom]);
  return { cover: P, pieces };
}

/** The background: colour, split, cover picture (stretched into the bleed) and grain. */
async function drawBackground(job, ctx) {
  const { frame } = job;
  const bg = job.spread.background ?? {};
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = bg.type === 'color' && hasText(bg.value) ? bg.value : '#ffffff';
  ctx.fillRect(0, 0, frame.widthPx, frame.heightPx);
  if (bg.isSplit === true) {
    const x = (frame.geometry.size.width / 2 - frame.box.x) * frame.sx;
    ctx.fillStyle = bg.splitColorB || '#f3efe6';
    ctx.fillRect(x, 0, frame.widthPx - x, frame.heightPx);
  }
  ctx.restore();
  if (bg.type === 'image' && hasText(bg.imageAssetId)) {
    const asset = job.assets.get(bg.imageAssetId);
    const trim = { x: 0, y: 0, width: frame.geometry.size.width, height: frame.geometry.size.height };
    if (!asset) {
      job.warn('imageUnavailable', 'background', bg.imageAssetId);
    } else {
      const known = isNum(asset.width) && asset.width > 0 && isNum(asset.height) && asset.height > 0;
      const a = assetAspect(asset);
      const plan = coverPieces(trim, frame.box, 1000 * a, 1000);
      const needed = known ? Math.max(plan.cover.width * frame.sx, plan.cover.height * frame.sy) : Math.max(frame.widthPx, frame.heightPx);
      const image = await loadPhotoPicture(job, asset, needed, 'background');
      checkAbort(job.signal);
      if (image) {
        const W = image.naturalWidth ?? image.width;
        const H = image.naturalHeight ?? image.height;
        const { pieces } = coverPieces(trim, frame.box, W, H);
        ctx.save();
        ctx.setTransform(frame.sx, 0, 0, frame.sy, -frame.box.x * frame.sx, -frame.box.y * frame.sy);
        for (const p of pieces) ctx.drawImage(image, ...p.s, ...p.d);
        ctx.restore();
        releasePicture(image);
      }
    }
  }
  const noise = Math.min(1, Math.max(0, isNum(bg.noise) ? bg.noise : 0));
  if (noise > 0.0001) {
    const rect = { left: 0, top: 0, width: frame.widthPx, height: frame.heightPx };
    await drawVector(job, ctx, 0, 0, { nodeIds: [], background: 'vector', rect });
  }
}

/** Draws the subject of every kept depth-overlay photo above everything. */
async function drawDepthOverlays(job, ctx, targetRect) {
  for (const layer of job.layers) {
    checkAbort(job.signal);
    const kept = job.kept.get(layer.id);
    if (!kept || !hasText(kept.asset?.subjectCutoutUrl)) continue;
    const rect = cut(visualRect(job, layer), targetRect);
    if (!rect) continue;
    const subject = await subjectCanvas(job, layer, kept.asset, kept.placement, kept.picture, rect, { popout: layer.subjectPopout === true });
    if (!subject) continue;
    try {
      compositeLayer(job, layer, ctx, targetRect, subject.canvas, rect);
    } finally {
      releaseCanvas(subject.canvas);
    }
  }
}

function releaseKept(job) {
  for (const kept of job.kept.values()) releaseCanvas(kept.picture);
  job.kept.clear();
}

/**
 * The drawn canvas of a drawing: held in memory the caller reads back quickly
 * when it asks with `willReadPixels` (its pixels are read whole afterwards).
 */
const outputCanvasOptions = (options) => ({ willRead: options.willReadPixels === true });

const frameRect = (frame) => ({ left: 0, top: 0, width: frame.widthPx, height: frame.heightPx });

/** The whole spread: background, visible layers, depth overlays. → {canvas, widthPx, heightPx} */
export async function rasterizeSpread(document, spread, options = {}) {
  checkAbort(options.signal);
  outputFrame(document, spread, options);
  return withSourceNamespace(options, async (namespace) => {
    const job = await createJob(document, spread, options, namespace);
    let out = null;
    try {
      requestPhotoSources(job, job.layers);
      out = allocCanvas(job.frame.widthPx, job.frame.heightPx, outputCanvasOptions(options));
      await drawBackground(job, out.ctx);
      const rect = frameRect(job.frame);
      await layerPass(job, job.layers, out.ctx, rect, { keepDepthPictures: true });
      await drawDepthOverlays(job, out.ctx, rect);
      checkAbort(job.signal);
      options.onJob?.(job);
      return { canvas: out.canvas, widthPx: job.frame.widthPx, heightPx: job.frame.heightPx };
    } catch (error) {
      if (out) releaseCanvas(out.canvas);
      throw error;
    } finally {
      job.releasePainting();
      releaseKept(job);
      await settleSourceRequests(job);
    }
  });
}

/** The background alone over the whole frame. → {canvas, widthPx, heightPx} */
export async function rasterizeBackground(document, spread, options = {}) {
  checkAbort(options.signal);
  outputFrame(document, spread, options);
  return withSourceNamespace(options, async (namespace) => {
    const job = await createJob(document, spread, options, namespace, { only: new Set() });
    const out = allocCanvas(job.frame.widthPx, job.frame.heightPx, outputCanvasOptions(options));
    try {
      await drawBackground(job, out.ctx);
      checkAbort(job.signal);
      return { canvas: out.canvas, widthPx: job.frame.widthPx, heightPx: job.frame.heightPx };
    } catch (error) {
      releaseCanvas(out.canvas);
      throw error;
    } finally {
      job.releasePainting();
    }
  });
}

/**
 * One layer over its pixel rectangle, drawn without its blend mode:
 * {nodeId, canvas, left, top, widthPx, heightPx}, or null when it is hidden,
 * outside the frame or (part "subject") has no subject.
 */
export async function rasterizeLayer(document, spread, nodeId, options = {}) {
  checkAbort(options.signal);
  outputFrame(document, spread, options);
  const nodes = Array.isArray(spread?.nodes) ? spread.nodes : [];
  const layer = nodes.find((n) => n?.id === nodeId);
  if (!layer) throw new RenderError('nodeNotFound', `Layer ${nodeId} is not on spread ${spread?.id}`, nodeId);
  if (!isVisible(layer)) return null;
  let drawn = spread;
  if (options.layerOpacity === 'omit' && (isNum(layer.opacity) ? layer.opacity : 1) !== 1) {
    drawn = { ...spread, nodes: nodes.map((n) => (n.id === nodeId ? { ...n, opacity: 1 } : n)) };
  }
  return withSourceNamespace(options, async (namespace) => {
    const job = await createJob(document, drawn, options, namespace, { only: new Set([nodeId]) });
    try {
      return await drawOneLayer(job, nodeId, options);
    } finally {
      job.releasePainting();
    }
  });
}

async function drawOneLayer(job, nodeId, options) {
  const target = job.layers.find((n) => n.id === nodeId);
  if (!target) return null;
  const rect = visualRect(job, target);
  if (!rect) return null;
  if (options.layerPart === 'subject') {
    if (target.type !== 'photo' || target.depthSubjectOverlay !== true) return null;
    const asset = job.assets.get(target.assetId);
    if (!asset || !hasText(asset.subjectCutoutUrl)) return null;
    const placement = photoPlacement(target, assetAspect(asset));
    const picture = await gradedPicture(job, target, asset, placement, target.id);
    if (!picture) return null;
    try {
      const subject = await subjectCanvas(job, target, asset, placement, picture, rect, { popout: target.subjectPopout === true });
      if (!subject) return null;
      return { nodeId, canvas: subject.canvas, left: rect.left, top: rect.top, widthPx: rect.width, heightPx: rect.height };
    } finally {
      releaseCanvas(picture);
    }
  }
  const out = allocCanvas(rect.width, rect.height, outputCanvasOptions(options));
  try {
    await layerPass(job, [target], out.ctx, rect, { compositing: false });
    checkAbort(job.signal);
    return { nodeId, canvas: out.canvas, left: rect.left, top: rect.top, widthPx: rect.width, heightPx: rect.height };
  } catch (error) {
    releaseCanvas(out.canvas);
    throw error;
  }
}

export { createJob as _createJobForTests };
