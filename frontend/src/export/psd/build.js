// One spread as a layered Photoshop document: the background, one layer per
// visible layer of the spread (trimmed to its visible pixels, with live text
// where it can be rebuilt), subject layers of depth overlays, the resolution
// and the flattened composite. Each layer is drawn, read, trimmed and
// compressed before the next is drawn. When every layer draws normally over
// what is below it, the composite is the background with the drawn layers
// laid over it at their opacities; a blend mode or a depth overlay, which
// depend on the backdrop, have the whole spread drawn again.

import { clipBases, isVisible, stackingOrder } from '../../render/geometry.js';
import { compositeOperation } from '../../render/rasterize/paint.js';
import { postScriptNameOf } from '../../fonts/loading.js';
import { releaseCanvas } from '../run.js';
import { LARGEST_BUFFER_BYTES, PSD_LIMIT_BYTES, PsdTooLargeError } from './estimate.js';
import { estimateSpreadPsd, hasDepthOverlay, refuseOver } from './check.js';
import {
  clipBaseIsOutline, fallbackPostScriptName, isLiveText, psdBlendMode, psdLayerName, psdOpacity, psdTextData, psdWords,
} from './records.js';
import { compositeSection, compressLayer, headSection, layerSection, partsSize } from './writer.js';

export class PsdCancelledError extends Error {
  constructor() {
    super('PSD export cancelled');
    this.name = 'AbortError';
    this.code = 'cancelled';
  }
}

function checkSignal(signal) {
  if (signal?.aborted) throw new PsdCancelledError();
}

/** The PostScript name of the registry's best face, else one made from the family's name. */
export function registryPostScriptName(family, weight, italic) {
  return postScriptNameOf(family, weight, italic) ?? fallbackPostScriptName(family, weight, italic);
}

/** RGBA bytes of a canvas region; refused when one read would pass the largest buffer. */
function readPixels(canvas, x, y, w, h, estimate) {
  if (w * h * 4 > LARGEST_BUFFER_BYTES) {
    throw new PsdTooLargeError({ widthPx: estimate.widthPx, heightPx: estimate.heightPx, bytes: w * h * 4, container: estimate.container }, LARGEST_BUFFER_BYTES);
  }
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  return ctx.getImageData(x, y, w, h).data;
}

/** The box of the pixels whose alpha is not 0, or null when there are none. */
export function opaqueBounds(data, w, h) {
  let top = -1;
  let bottom = -1;
  let left = w;
  let right = -1;
  for (let y = 0; y < h; y += 1) {
    let rowLeft = -1;
    let rowRight = -1;
    const base = y * w * 4 + 3;
    for (let x = 0; x < w; x += 1) {
      if (data[base + x * 4] !== 0) {
        rowLeft = x;
        break;
      }
    }
    if (rowLeft < 0) continue;
    for (let x = w - 1; x >= rowLeft; x -= 1) {
      if (data[base + x * 4] !== 0) {
        rowRight = x;
        break;
      }
    }
    if (top < 0) top = y;
    bottom = y;
    if (rowLeft < left) left = rowLeft;
    if (rowRight > right) right = rowRight;
  }
  if (top < 0) return null;
  return { left, top, width: right - left + 1, height: bottom - top + 1 };
}

/**
 * One drawn layer read and trimmed to its visible pixels now, compressed
 * later: a promise of {record, channels}, or of null when it has no visible
 * pixel. `onDrawn` (drawn) is given the drawing before its canvas is
 * released. A refused read throws at once.
 */
function compressDrawn(drawn, description, psb, estimate, onDrawn) {
  const { canvas } = drawn;
  const w = canvas.width;
  const h = canvas.height;
  let data;
  try {
    data = readPixels(canvas, 0, 0, w, h, estimate);
    onDrawn?.(drawn);
  } finally {
    releaseCanvas(canvas);
  }
  const box = opaqueBounds(data, w, h);
  if (!box) return Promise.resolve(null);
  return compressLayer({ ...description, left: drawn.left + box.left, top: drawn.top + box.top }, { data, stride: w, box }, { psb });
}

/** Whether the spread drawn whole equals the background with the drawn layers laid over it. */
function compositeFromLayers(ordered) {
  return ordered.every((layer) => compositeOperation(layer.blendMode) === 'source-over'
    && !(layer.type === 'photo' && layer.depthSubjectOverlay === true));
}

/** Lays a drawn layer over the composite at the layer's opacity. */
function layOver(composite, drawn, layer) {
  const ctx = composite.getContext('2d');
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = psdOpacity(layer);
  ctx.globalCompositeOperation = 'source-over';
  ctx.drawImage(drawn.canvas, drawn.left, drawn.top);
  ctx.restore();
}

/**
 * A spread as a Photoshop document. options {dpi, bleedMm, locale,
 * postScriptName?, signal, sourceJobId, onWarning?}; renderer
 * {rasterizeSpread, rasterizeBackground, rasterizeLayer}. Answers {parts
 * (the file's pieces, in order), sizeBytes, layerCount, warnings, container}.
 */
export async function buildSpreadPsd(document, spread, options, renderer) {
  const { dpi, bleedMm = 0, locale, signal } = options;
  checkSignal(signal);
  const estimate = estimateSpreadPsd(document, spread, { dpi, bleedMm });
  refuseOver(estimate);
  const psb = estimate.container === 'psb';
  const { doc, geometry, frame, area, assets } = estimate;
  const warnings = [];
  // Every layer and the composite are separate drawings: a warning is kept once.
  const seen = new Set();
  const rasterOptions = {
    pixelsPerUnit: geometry.exportPxPerUnit, area, imageSource: 'original', sourceJobId: options.sourceJobId,
    onWarning: (w) => {
      const key = `${w?.code}\u0000${w?.nodeId ?? ''}\u0000${w?.subject ?? ''}`;
      if (seen.has(key)) return;
      seen.add(key);
      warnings.push(w);
      options.onWarning?.(w);
    },
    signal, layerOpacity: 'omit', willReadPixels: true,
  };
  const postScriptName = typeof options.postScriptName === 'function' ? options.postScriptName : registryPostScriptName;
  const words = psdWords(locale);
  // A layer is compressed while the next one is drawn (which mostly waits on
  // the backend preparing its sources); the records keep the stacking order.
  const pending = [];
  const keep = (compressing) => {
    compressing.catch(() => {}); // answered by Promise.all below, once drawing ends
    pending.push(compressing);
  };
  const bases = clipBases(spread);
  const ordered = stackingOrder(spread).filter(isVisible);
  const p = geometry.exportPxPerUnit;
  const originPx = area === 'bleed' ? geometry.bleed * p : 0;
  // The background's canvas becomes the composite when the layers can be laid over it.
  let laid = null;
  let image;
  try {
    // The background, whole.
    const bg = await renderer.rasterizeBackground(doc, spread, rasterOptions);
    const { width: bw, height: bh } = bg.canvas;
    let data;
    try {
      data = readPixels(bg.canvas, 0, 0, bw, bh, estimate);
      if (compositeFromLayers(ordered)) laid = bg.canvas;
    } finally {
      if (!laid) releaseCanvas(bg.canvas);
    }
    keep(compressLayer({ name: words.background, left: 0, top: 0, opacity: 1, blendMode: 'normal' },
      { data, stride: bw, box: { left: 0, top: 0, width: bw, height: bh } }, { psb }));
    data = null;

    for (const layer of ordered) {
      checkSignal(signal);
      const drawn = await renderer.rasterizeLayer(doc, spread, layer.id, rasterOptions);
      if (!drawn) continue;
      const base = bases.get(layer.id);
      const description = {
        name: psdLayerName(layer, locale),
        opacity: psdOpacity(layer),
        blendMode: psdBlendMode(layer.blendMode),
        clipping: Boolean(base) && clipBaseIsOutline(base, assets),
      };
      if (isLiveText(layer)) description.text = psdTextData(layer, { p, originPx, postScriptName });
      keep(compressDrawn(drawn, description, psb, estimate, laid ? (d) => layOver(laid, d, layer) : null));
    }

    for (const layer of ordered) {
      if (!hasDepthOverlay(layer, assets)) continue;
      checkSignal(signal);
      const drawn = await renderer.rasterizeLayer(doc, spread, layer.id, { ...rasterOptions, layerPart: 'subject' });
      if (!drawn) continue;
      const name = `${typeof layer.name === 'string' && layer.name !== '' ? layer.name : layer.id} ${words.subject}`;
      keep(compressDrawn(drawn, { name, opacity: psdOpacity(layer), blendMode: psdBlendMode(layer.blendMode), clipping: false }, psb, estimate));
    }

    checkSignal(signal);
    const canvas = laid ?? (await renderer.rasterizeSpread(doc, spread, { ...rasterOptions, layerOpacity: undefined })).canvas;
    laid = canvas;
    if (canvas.width !== frame.widthPx || canvas.height !== frame.heightPx) {
      throw new Error(`Renderer returned ${canvas.width}×${canvas.height} px; expected ${frame.widthPx}×${frame.heightPx} px`);
    }
    image = await compositeSection({ widthPx: frame.widthPx, heightPx: frame.heightPx, psb },
      async (top, rows) => readPixels(canvas, 0, top, frame.widthPx, rows, estimate), { signal });
  } finally {
    releaseCanvas(laid);
    // Whatever the outcome, no compression outlives the build.
    await Promise.allSettled(pending);
  }
  const layers = (await Promise.all(pending)).filter(Boolean);

  const parts = [...headSection({ widthPx: frame.widthPx, heightPx: frame.heightPx, dpi, psb }), ...layerSection(layers, { psb }), ...image];
  const sizeBytes = partsSize(parts);
  if (sizeBytes > PSD_LIMIT_BYTES) {
    throw new PsdTooLargeError({ widthPx: frame.widthPx, heightPx: frame.heightPx, bytes: sizeBytes, container: estimate.container });
  }
  return { parts, sizeBytes, layerCount: layers.length, warnings, container: estimate.container };
}

export { checkPsdPlan, PsdSurfaceError } from './check.js';
