// Parsing a PSD whose limits have been checked and walking its layer tree
// into layer records. Runs in the reading Worker, or in the page where no
// Worker exists; it touches no DOM.

import { initializeCanvas, readPsd as agReadPsd } from 'ag-psd';
import { PsdReadError } from '../errors.js';
import { MAX_DECODED_PIXELS, MAX_LAYERS, MAX_PIXELS, checkPsdLimits, isOversized, sizeMessage } from './limits.js';
import { decodeCompositePreview } from './composite.js';

const LOG_LINES = 100;

// The flattened image serves as the template's preview (640 px) and as the
// picture of the file in the import dialog; a 120-megapixel copy as a data
// URL would hold hundreds of megabytes in the page for that, so it is kept
// at most this long on its longer side.
export const COMPOSITE_EDGE = 4096;

// In the Worker (and under node) there is no document to make canvases from;
// with image data kept as bytes the reader needs only plain pixel buffers.
if (typeof document === 'undefined') {
  initializeCanvas(
    (width, height) => {
      if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
      throw new Error('no canvas here');
    },
    (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
  );
}

/** A colour read from the file as "#rrggbb". */
export function psdColor(color) {
  const hex = (v) => Math.round(Math.min(255, Math.max(0, Number(v) || 0))).toString(16).padStart(2, '0');
  const rgb = (r, g, b) => `#${hex(r)}${hex(g)}${hex(b)}`;
  if (!color || typeof color !== 'object') return '#000000';
  if ('r' in color && 'g' in color && 'b' in color) return rgb(color.r, color.g, color.b);
  if ('fr' in color) return rgb(color.fr * 255, color.fg * 255, color.fb * 255);
  if ('c' in color && 'm' in color && 'y' in color && 'k' in color) {
    const k = 1 - color.k / 255;
    return rgb(255 * (1 - color.c / 255) * k, 255 * (1 - color.m / 255) * k, 255 * (1 - color.y / 255) * k);
  }
  if ('k' in color && Object.keys(color).length === 1) return rgb(255 - color.k, 255 - color.k, 255 - color.k);
  return '#000000';
}

const EFFECT_NAMES = [
  ['dropShadow', 'drop shadow'], ['innerShadow', 'inner shadow'], ['outerGlow', 'outer glow'], ['innerGlow', 'inner glow'],
  ['bevel', 'bevel and emboss'], ['satin', 'satin'], ['solidFill', 'colour overlay'], ['gradientOverlay', 'gradient overlay'],
  ['patternOverlay', 'pattern overlay'], ['stroke', 'stroke'],
];

const asList = (v) => (Array.isArray(v) ? v : v ? [v] : []);
const enabled = (effect) => effect && effect.enabled !== false && effect.present !== false;

/** Enabled effect names and the colour overlay (one enabled normal solid fill). */
function effectsOf(layer) {
  const fx = layer.effects;
  if (!fx || fx.disabled) return { effects: [], colorOverlay: null };
  const fills = asList(fx.solidFill).filter(enabled);
  const overlay = fills.length === 1 && (fills[0].blendMode ?? 'normal') === 'normal' ? fills[0] : null;
  const effects = [];
  for (const [key, name] of EFFECT_NAMES) {
    const on = asList(fx[key]).filter(enabled);
    if (on.length === 0 || (key === 'solidFill' && overlay)) continue;
    effects.push(name);
  }
  const colorOverlay = overlay ? { color: psdColor(overlay.color), opacity: overlay.opacity ?? 1 } : null;
  return { effects, colorOverlay };
}

const JUSTIFICATION = { left: 'left', center: 'center', right: 'right' };

function textOf(layer) {
  const t = layer.text;
  const text = String(t.text ?? '').replace(/\r\n?/g, '\n');
  const base = t.style ?? {};
  const styleRuns = Array.isArray(t.styleRuns) && t.styleRuns.length > 0 ? t.styleRuns : [{ length: text.length, style: {} }];
  const runs = [];
  let start = 0;
  for (const run of styleRuns) {
    const s = { ...base, ...(run.style ?? {}) };
    const end = Math.min(text.length, start + Math.max(0, run.length ?? 0));
    const out = {
      start,
      end,
      fontName: s.font?.name ?? '',
      fontSize: s.fontSize ?? 12,
      color: psdColor(s.fillColor),
      tracking: s.tracking ?? 0,
      fauxBold: s.fauxBold === true,
      fauxItalic: s.fauxItalic === true,
      allCaps: s.fontCaps === 2,
      horizontalScale: s.horizontalScale ?? 1,
      verticalScale: s.verticalScale ?? 1,
    };
    if (s.autoLeading === false && typeof s.leading === 'number') out.leading = s.leading;
    if (end > start || runs.length === 0) runs.push(out);
    start = end;
    if (start >= text.length) break;
  }
  const justification = t.paragraphStyle?.justification ?? t.paragraphStyleRuns?.[0]?.style?.justification ?? 'left';
  const record = {
    text,
    transform: Array.isArray(t.transform) && t.transform.length === 6 ? [...t.transform] : [1, 0, 0, 1, 0, 0],
    shapeType: t.shapeType === 'box' ? 'box' : 'point',
    vertical: t.orientation === 'vertical',
    warped: (t.warp?.style !== undefined && t.warp.style !== 'none') || t.textPath !== undefined,
    justification: justification.startsWith('justify') ? 'justify' : (JUSTIFICATION[justification] ?? 'left'),
    runs,
  };
  if (record.shapeType === 'box' && Array.isArray(t.boxBounds)) record.boxBounds = [...t.boxBounds];
  return record;
}

function kindOf(layer) {
  if (Array.isArray(layer.children)) return 'group';
  if (layer.text) return 'text';
  if (layer.adjustment) return 'adjustment';
  if (layer.placedLayer) return 'smartObject';
  if (layer.vectorFill && !layer.vectorMask) return 'fill';
  if (layer.vectorMask || layer.vectorStroke || layer.vectorOrigination || layer.vectorFill) return 'shape';
  return 'pixel';
}

const boxOf = (o) => {
  const w = (o.right ?? 0) - (o.left ?? 0);
  const h = (o.bottom ?? 0) - (o.top ?? 0);
  return w > 0 && h > 0 ? { x: o.left, y: o.top, width: w, height: h } : null;
};

const ADJUSTMENT_NAMES = (a) => String(a?.type ?? 'adjustment');

/**
 * Walks the parsed tree into layer records, collecting issues and keeping
 * each layer's pixels (RGBA, the layer's box) and mask pixels aside.
 */
function walk(children, parent, out) {
  children.forEach((layer, index) => {
    const id = parent ? `${parent.id}/${index}` : String(index);
    const name = String(layer.name ?? '');
    const kind = kindOf(layer);
    const opacity = typeof layer.opacity === 'number' ? layer.opacity : 1;
    const visible = layer.hidden !== true;
    const record = {
      id,
      name,
      kind,
      groupPath: parent ? [...parent.groupPath, parent.name] : [],
      opacity,
      effectiveOpacity: (parent ? parent.effectiveOpacity : 1) * opacity,
      blendMode: layer.blendMode ?? 'normal',
      visible,
      effectiveVisible: visible && (parent ? parent.effectiveVisible : true),
      clipping: layer.clipping === true,
    };
    const bounds = kind === 'group' ? null : boxOf(layer);
    if (bounds) {
      record.bounds = bounds;
      if (isOversized(bounds.width, bounds.height)) throw new PsdReadError('tooLarge', sizeMessage(`Layer "${name}"`, bounds.width, bounds.height));
    }
    if (layer.mask) {
      const m = layer.mask;
      const maskBox = boxOf(m);
      if (maskBox && isOversized(maskBox.width, maskBox.height)) {
        throw new PsdReadError('tooLarge', sizeMessage(`The mask of layer "${name}"`, maskBox.width, maskBox.height));
      }
      const hasImage = !!(maskBox && m.imageData && m.imageData.width > 0 && m.imageData.height > 0);
      record.mask = { bounds: maskBox, defaultColor: m.defaultColor ?? 255, disabled: m.disabled === true, hasImage };
      if (hasImage) out.pixels.set(`${id}#mask`, { box: maskBox, data: m.imageData.data });
    }
    record.hasVectorMask = !!layer.vectorMask;
    record.hasPixels = !!(bounds && layer.imageData && layer.imageData.data?.length > 0);
    if (record.hasPixels) out.pixels.set(id, { box: bounds, data: layer.imageData.data });
    const { effects, colorOverlay } = effectsOf(layer);
    record.effects = effects;
    record.colorOverlay = colorOverlay;
    if (kind === 'text') record.text = textOf(layer);
    if (kind === 'adjustment') record.adjustmentType = ADJUSTMENT_NAMES(layer.adjustment);

    if (record.effectiveVisible) {
      const issue = (code, detail) => out.issues.push(detail === undefined ? { code, layerId: id, layer: name } : { code, layerId: id, layer: name, detail });
      if (kind === 'adjustment') issue('adjustmentLayer', record.adjustmentType);
      if (effects.length > 0) issue('layerEffects', effects.join(', '));
      if (kind === 'text' && record.text.warped) issue('warpedText');
      if (kind !== 'group' && record.hasVectorMask && !record.hasPixels) issue('vectorMaskOnly');
      if (kind === 'group' && record.blendMode !== 'pass through' && record.blendMode !== 'normal') issue('groupBlendMode', record.blendMode);
      if (kind === 'group' && record.mask && !record.mask.disabled) issue('groupMask');
    }
    out.counter.n += 1;
    if (kind === 'group') {
      record.children = [];
      record.artboard = !!layer.artboard;
      walk(layer.children, record, { ...out, list: record.children });
    } else {
      out.leaves.push(record);
    }
    out.list.push(record);
  });
}

/** RGBA pixels averaged down so that the longer side is at most `edge`. */
export function shrink(image, edge) {
  const { width, height, data } = image;
  const scale = Math.min(1, edge / Math.max(width, height));
  if (scale === 1) return image;
  const dw = Math.max(1, Math.round(width * scale));
  const dh = Math.max(1, Math.round(height * scale));
  const out = new Uint8ClampedArray(dw * dh * 4);
  const column = new Uint32Array(width);
  for (let x = 0; x < width; x += 1) column[x] = Math.min(dw - 1, Math.floor((x * dw) / width));
  const sums = new Float64Array(dw * 4);
  const counts = new Float64Array(dw);
  let row = 0;
  const flush = () => {
    for (let x = 0; x < dw; x += 1) {
      const n = counts[x] || 1;
      for (let c = 0; c < 4; c += 1) out[(row * dw + x) * 4 + c] = sums[x * 4 + c] / n;
    }
    sums.fill(0);
    counts.fill(0);
  };
  for (let y = 0; y < height; y += 1) {
    const target = Math.min(dh - 1, Math.floor((y * dh) / height));
    if (target !== row) {
      flush();
      row = target;
    }
    let p = y * width * 4;
    for (let x = 0; x < width; x += 1, p += 4) {
      const q = column[x] * 4;
      sums[q] += data[p];
      sums[q + 1] += data[p + 1];
      sums[q + 2] += data[p + 2];
      sums[q + 3] += data[p + 3];
      counts[column[x]] += 1;
    }
  }
  flush();
  return { width: dw, height: dh, data: out };
}

function resolutionOf(psd) {
  const info = psd.imageResources?.resolutionInfo;
  const value = Number(info?.horizontalResolution);
  if (!Number.isFinite(value) || value <= 0) return null;
  return info.horizontalResolutionUnit === 'PPCM' ? value * 2.54 : value;
}

/**
 * The whole read after the limit check: parse, walk and the flattened image.
 * Answers the read result with `pixels` (layer id, or id + "#mask", → {box,
 * data}) for building the template.
 */
export async function decodePsd(bytes, { skipComposite = false } = {}) {
  const found = checkPsdLimits(bytes);
  // Raw and run-length flattened images are decoded here, straight to the
  // preview's size; others (rare) by the reader at full size, then shrunk.
  const at = found.imageDataAt;
  const compression = at !== null && at + 2 <= bytes.length ? (bytes[at] << 8) | bytes[at + 1] : null;
  const ownComposite = !skipComposite && (compression === 0 || compression === 1);
  const log = [];
  let psd;
  try {
    psd = agReadPsd(bytes, {
      useImageData: true,
      skipThumbnail: true,
      skipLinkedFilesData: true,
      skipCompositeImageData: skipComposite || ownComposite,
      logMissingFeatures: true,
      // RGBA bytes of the layer budget and of the flattened image.
      totalMemoryLimit: 4 * (MAX_DECODED_PIXELS + MAX_PIXELS),
      log: (...parts) => log.push(parts.map(String).join(' ')),
    });
  } catch (error) {
    throw new PsdReadError('parseFailed', `The Photoshop file could not be read: ${error?.message ?? error}`);
  }
  if (psd.colorMode !== 3) throw new PsdReadError('unsupportedColorMode', `Colour mode ${psd.colorMode} is not RGB`);
  if (psd.bitsPerChannel !== 8) throw new PsdReadError('unsupportedBitDepth', `${psd.bitsPerChannel} bits per channel; 8 is required`);
  const out = { list: [], leaves: [], issues: [], pixels: new Map(), counter: { n: 0 } };
  walk(psd.children ?? [], null, out);
  if (out.counter.n > MAX_LAYERS) throw new PsdReadError('tooManyLayers', `${out.counter.n} layers; at most ${MAX_LAYERS} are imported`);
  if (!out.leaves.some((l) => l.effectiveVisible && l.hasPixels)) {
    throw new PsdReadError('noVisibleLayers', 'The document has no visible layer with pixels');
  }
  let composite = null;
  if (!skipComposite) {
    try {
      let small = null;
      if (ownComposite) small = decodeCompositePreview(bytes, found, COMPOSITE_EDGE);
      else if (psd.imageData && psd.imageData.width === psd.width && psd.imageData.height === psd.height) small = shrink(psd.imageData, COMPOSITE_EDGE);
      if (small) composite = small;
    } catch (error) {
      throw new PsdReadError('parseFailed', `The flattened image could not be decoded: ${error?.message ?? error}`);
    }
  }
  const readerLog = [...new Set(log)].slice(0, LOG_LINES);
  return {
    widthPx: psd.width,
    heightPx: psd.height,
    dpi: resolutionOf(psd),
    layers: out.list,
    leaves: out.leaves,
    composite,
    issues: out.issues,
    readerLog,
    pixels: out.pixels,
  };
}
