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
import { allocCanvas, releaseCanvas, yieldToLoop } from './canvases.js';
import { elementFontRequests, textLayerFontRequests } from './fonts.js';
import { paintVector, prepareVector, releaseVector } from './vector.js';
import { compositeLayer, compositeOperation } from './paint.js';
import {
  gradedPicture, loadPhotoPicture, paintPhotoLayer, preparePhotoLayer, releaseGradedPicture, releasePhotoLayer, releasePicture,
  requestPhotoSources, settleSourceRequests, subjectCanvas,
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
      // A decoration drawn as a picture keeps its filters within the limit at the picture's density;
      // one whose filter alone passes the limit here is drawn as a picture too, at a density it fits.
      const area = record.usesFilters && !job.pictures.has(layer.id) ? elementFilterPixels(record, boxOf(layer.transform), ppu) : 0;
      if (area > FILTER_REGION_LIMIT) {
        const picture = decorationPicturePlan(record, pictureBox(layer), ppu, frame.geometry);
        if (!picture) {
          throw new RenderError('effectTooLarge', `The SVG filter of decoration "${layer.name ?? layer.id}" covers ${Math.round(area / 1000000)} MP at this resolution; the rendering engine draws at most 16.8 MP per filter`, layer.id);
        }
        job.pictures.set(layer.id, picture.density);
        if (picture.lowered) job.warn('layerDrawnAtLowerResolution', layer.id, hasText(layer.name) ? layer.name : layer.id, { effectiveDpi: picture.effectiveDpi });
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

const frameRect = (frame) => ({ left: 0, top: 0, width: frame.widthPx, height: frame.heightPx });

// ---------------------------------------------------------------------------
// Painters: each step of a drawing made ready (pictures loaded and graded,
// vector markup decoded, effects drawn) and then painted into any part of
// the frame, so that a drawing can go to one canvas of the whole frame or
// to band after band of it. {rect (the pixels it can touch), paint(ctx,
// target) (ctx: a canvas whose top left is pixel rectangle `target` of the
// frame), release()}.

/**
 * Canvases on which a layer is painted apart before it is composited: a
 * drawing of the whole frame takes them at the exact size and gives them
 * back at once; a drawing in bands keeps two of a band's size for reuse.
 */
function exactSurfaces() {
  return {
    take: (area) => allocCanvas(area.width, area.height),
    give: (surface) => releaseCanvas(surface?.canvas),
    release() {},
  };
}

function pooledSurfaces(width, height, options) {
  const free = [];
  const all = [];
  return {
    take(area) {
      let surface = free.pop();
      if (!surface) {
        surface = allocCanvas(width, height, options);
        all.push(surface);
      }
      const { ctx } = surface;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = 'source-over';
      ctx.clearRect(0, 0, area.width, area.height);
      return surface;
    },
    give(surface) {
      if (surface) free.push(surface);
    },
    release() {
      for (const surface of all) releaseCanvas(surface.canvas);
      all.length = 0;
      free.length = 0;
    },
  };
}

function vectorPainter(prepared, paintOptions = {}) {
  return {
    rect: prepared.rect,
    paint(ctx, target) {
      const area = cut(prepared.rect, target);
      if (area) paintVector(ctx, prepared, area, target, paintOptions);
    },
    release: () => releaseVector(prepared),
  };
}

/** A layer already drawn on a canvas covering `rect`, composited part by part. */
function canvasPainter(job, layer, canvas, rect, compositing) {
  return {
    rect,
    layer,
    paint(ctx, target) {
      const area = cut(rect, target);
      if (area) compositeLayer(job, layer, ctx, target, canvas, rect, { compositing, area });
    },
    release: () => releaseCanvas(canvas),
  };
}

function photoPainter(job, layer, prepared, { compositing, surfaces }) {
  return {
    rect: prepared.rect,
    layer,
    prepared,
    paint(ctx, target) {
      const area = cut(prepared.rect, target);
      if (!area) return;
      const out = surfaces.take(area);
      const body = prepared.effects ? surfaces.take(area) : null;
      try {
        paintPhotoLayer(job, layer, prepared, out.ctx, area, body?.ctx ?? null);
        compositeLayer(job, layer, ctx, target, out.canvas, area, { compositing });
      } finally {
        surfaces.give(body);
        surfaces.give(out);
      }
    },
    release: (options) => releasePhotoLayer(prepared, options),
  };
}

/**
 * The painters of a layer pass over `area`, in stacking order, each made
 * ready only when asked for: consecutive normal-blend vector layers as one
 * vector drawing, the others each alone.
 */
async function* layerPainters(job, layers, area, { compositing = true, surfaces }) {
  const ppu = Math.max(job.frame.sx, job.frame.sy);
  let batch = [];
  const batchPainter = async () => {
    const ids = batch.map((l) => l.id);
    let bounds = null;
    for (const l of batch) bounds = unionBox(bounds, layerVisualBounds(l, null));
    batch = [];
    const rect = cut(pixelRect(job.frame, bounds), area);
    return rect ? vectorPainter(await prepareVector(job, { nodeIds: ids, rect })) : null;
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
    if (batch.length > 0) {
      const painter = await batchPainter();
      if (painter) yield painter;
    }
    const rect = cut(visualRect(job, layer), area);
    if (!rect) continue;
    if (vector && !software) {
      const prepared = await prepareVector(job, { nodeIds: [layer.id], rect, omitCompositing: true });
      yield vectorPainter(prepared, {
        opacity: isNum(layer.opacity) ? layer.opacity : 1,
        operation: compositing ? compositeOperation(layer.blendMode) : 'source-over',
      });
      continue;
    }
    if (layer.type === 'photo') {
      yield photoPainter(job, layer, await preparePhotoLayer(job, layer, rect), { compositing, surfaces });
      continue;
    }
    let canvas = null;
    if (vector) {
      job.warn('filterRegionTooLarge', layer.id, null);
      canvas = await drawSoftwareVectorLayer(job, layer, rect);
    } else if (pictureDensity !== undefined) {
      canvas = await drawDecorationPicture(job, layer, rect, pictureDensity);
    } else {
      canvas = await drawRasterLayer(job, layer, rect);
    }
    if (canvas) yield canvasPainter(job, layer, canvas, rect, compositing);
  }
  if (batch.length > 0) {
    const painter = await batchPainter();
    if (painter) yield painter;
  }
}

const hasDepthOverlay = (painter) => painter.prepared?.picture && painter.layer.depthSubjectOverlay === true
  && hasText(painter.prepared.asset?.subjectCutoutUrl);

/** The subject of a photo with a depth overlay, drawn over everything and composited like the layer. */
async function depthPainter(job, photo, area) {
  checkAbort(job.signal);
  const { layer, prepared } = photo;
  const rect = cut(prepared.rect, area);
  if (!rect) return null;
  const subject = await subjectCanvas(job, layer, prepared.asset, prepared.placement, prepared.picture, rect, { popout: layer.subjectPopout === true });
  return subject ? canvasPainter(job, layer, subject.canvas, rect, true) : null;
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
async function backgroundPainter(job) {
  const { frame } = job;
  const bg = job.spread.background ?? {};
  let image = null;
  let pieces = null;
  let noise = null;
  const release = () => {
    releasePicture(image);
    releaseVector(noise);
  };
  try {
    if (bg.type === 'image' && hasText(bg.imageAssetId)) {
      const asset = job.assets.get(bg.imageAssetId);
      const trim = { x: 0, y: 0, width: frame.geometry.size.width, height: frame.geometry.size.height };
      if (!asset) {
        job.warn('imageUnavailable', 'background', bg.imageAssetId);
      } else {
        const known = isNum(asset.width) && asset.width > 0 && isNum(asset.height) && asset.height > 0;
        const plan = coverPieces(trim, frame.box, 1000 * assetAspect(asset), 1000);
        const needed = known ? Math.max(plan.cover.width * frame.sx, plan.cover.height * frame.sy) : Math.max(frame.widthPx, frame.heightPx);
        image = await loadPhotoPicture(job, asset, needed, 'background');
        checkAbort(job.signal);
        if (image) ({ pieces } = coverPieces(trim, frame.box, image.naturalWidth ?? image.width, image.naturalHeight ?? image.height));
      }
    }
    const grain = Math.min(1, Math.max(0, isNum(bg.noise) ? bg.noise : 0));
    if (grain > 0.0001) noise = await prepareVector(job, { nodeIds: [], background: 'vector', rect: frameRect(frame) });
  } catch (error) {
    release();
    throw error;
  }
  return {
    rect: frameRect(frame),
    paint(ctx, target) {
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, -target.left, -target.top);
      ctx.fillStyle = bg.type === 'color' && hasText(bg.value) ? bg.value : '#ffffff';
      ctx.fillRect(0, 0, frame.widthPx, frame.heightPx);
      if (bg.isSplit === true) {
        const x = (frame.geometry.size.width / 2 - frame.box.x) * frame.sx;
        ctx.fillStyle = bg.splitColorB || '#f3efe6';
        ctx.fillRect(x, 0, frame.widthPx - x, frame.heightPx);
      }
      ctx.restore();
      if (image) {
        ctx.save();
        ctx.setTransform(frame.sx, 0, 0, frame.sy, -frame.box.x * frame.sx - target.left, -frame.box.y * frame.sy - target.top);
        for (const p of pieces) ctx.drawImage(image, ...p.s, ...p.d);
        ctx.restore();
      }
      if (noise) {
        const area = cut(noise.rect, target);
        if (area) paintVector(ctx, noise, area, target);
      }
    },
    release,
  };
}

/** Paints a painter over the whole of `target` and lets it go. */
function paintOnce(painter, ctx, target) {
  try {
    painter.paint(ctx, target);
  } finally {
    painter.release();
  }
}

/**
 * The drawn canvas of a drawing: held in memory the caller reads back quickly
 * when it asks with `willReadPixels` (its pixels are read whole afterwards).
 */
const outputCanvasOptions = (options) => ({ willRead: options.willReadPixels === true });

/** The whole spread: background, visible layers, depth overlays. → {canvas, widthPx, heightPx} */
export async function rasterizeSpread(document, spread, options = {}) {
  checkAbort(options.signal);
  outputFrame(document, spread, options);
  return withSourceNamespace(options, async (namespace) => {
    const job = await createJob(document, spread, options, namespace);
    let out = null;
    const kept = [];
    try {
      requestPhotoSources(job, job.layers);
      out = allocCanvas(job.frame.widthPx, job.frame.heightPx, outputCanvasOptions(options));
      const rect = frameRect(job.frame);
      paintOnce(await backgroundPainter(job), out.ctx, rect);
      // One layer at a time: each is let go once painted, but the pictures of depth overlays.
      for await (const painter of layerPainters(job, job.layers, rect, { surfaces: exactSurfaces() })) {
        const keep = hasDepthOverlay(painter);
        try {
          painter.paint(out.ctx, rect);
        } finally {
          painter.release({ keepPicture: keep });
        }
        if (keep) kept.push(painter);
      }
      for (const photo of kept) {
        const painter = await depthPainter(job, photo, rect);
        if (painter) paintOnce(painter, out.ctx, rect);
      }
      checkAbort(job.signal);
      options.onJob?.(job);
      return { canvas: out.canvas, widthPx: job.frame.widthPx, heightPx: job.frame.heightPx };
    } catch (error) {
      if (out) releaseCanvas(out.canvas);
      throw error;
    } finally {
      job.releasePainting();
      for (const photo of kept) releaseGradedPicture(photo.prepared.picture);
      await settleSourceRequests(job);
    }
  });
}

/** Rows of a band of a drawing in bands, unless the caller asks for others. */
export const BAND_ROWS = 256;

/**
 * The whole spread drawn band after band of rows, for a caller that reads
 * each band back (the print export): no canvas of the whole spread is ever
 * made, every step of the drawing is made ready once and then painted into
 * each band it crosses, and the page's thread is let go between steps.
 * `onBand(ctx, top, rows)` receives each band in order: a canvas as wide as
 * the spread holding rows [top, top + rows) from its own first row; the
 * band is painted over once the promise it answers settles. Options as
 * `rasterizeSpread`'s, with `bandRows`, `cpuBands` (bands held in the
 * page's memory instead of the graphics renderer's) and `onFrame`
 * ({widthPx, heightPx}: told the drawing's size before anything is drawn;
 * it may throw to stop the drawing). → {widthPx, heightPx}
 */
export async function rasterizeSpreadInBands(document, spread, options, onBand) {
  checkAbort(options?.signal);
  outputFrame(document, spread, options);
  return withSourceNamespace(options, async (namespace) => {
    const job = await createJob(document, spread, options, namespace);
    const { widthPx: W, heightPx: H } = job.frame;
    options.onFrame?.({ widthPx: W, heightPx: H });
    const rows = Math.min(H, Math.max(1, Math.round(options.bandRows ?? BAND_ROWS)));
    const canvasOptions = { willRead: options.cpuBands === true };
    const painters = [];
    const surfaces = pooledSurfaces(W, rows, canvasOptions);
    let band = null;
    try {
      requestPhotoSources(job, job.layers);
      const whole = frameRect(job.frame);
      painters.push(await backgroundPainter(job));
      for await (const painter of layerPainters(job, job.layers, whole, { surfaces })) painters.push(painter);
      for (const photo of painters.filter(hasDepthOverlay)) {
        const painter = await depthPainter(job, photo, whole);
        if (painter) painters.push(painter);
      }
      band = allocCanvas(W, rows, canvasOptions);
      for (let top = 0; top < H; top += rows) {
        const target = { left: 0, top, width: W, height: Math.min(rows, H - top) };
        band.ctx.setTransform(1, 0, 0, 1, 0, 0);
        band.ctx.clearRect(0, 0, W, rows);
        for (const painter of painters) {
          checkAbort(job.signal);
          if (!cut(painter.rect, target)) continue;
          painter.paint(band.ctx, target);
          await yieldToLoop();
        }
        checkAbort(job.signal);
        await onBand(band.ctx, top, target.height);
      }
      options.onJob?.(job);
      return { widthPx: W, heightPx: H };
    } finally {
      job.releasePainting();
      for (const painter of painters) painter.release();
      surfaces.release();
      releaseCanvas(band?.canvas);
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
      paintOnce(await backgroundPainter(job), out.ctx, frameRect(job.frame));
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
      releaseGradedPicture(picture);
    }
  }
  const out = allocCanvas(rect.width, rect.height, outputCanvasOptions(options));
  try {
    for await (const painter of layerPainters(job, [target], rect, { compositing: false, surfaces: exactSurfaces() })) {
      paintOnce(painter, out.ctx, rect);
    }
    checkAbort(job.signal);
    return { nodeId, canvas: out.canvas, left: rect.left, top: rect.top, widthPx: rect.width, heightPx: rect.height };
  } catch (error) {
    releaseCanvas(out.canvas);
    throw error;
  }
}

export { createJob as _createJobForTests };
