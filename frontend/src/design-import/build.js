// A read design (PSD, PDF or AI) turned into a template: size and page mode,
// frames, image layers and text bitmaps, warnings and counts.

import { createElementNode, createPhotoNode, createTextNode } from '../document/model.js';
import { allFontFaces } from '../fonts/registry.js';
import { TEMPLATE_FILE_PREFIX, TEMPLATE_FORMAT, TEMPLATE_VERSION, validateTemplateDocument } from '../templates/document.js';
import { assignRoles } from './psd/roles.js';
import { encodePng } from './psd/png.js';

const UNITS_PER_MM = 3;
const ASSUMED_DPI = 300;
const DEFAULT_BLEED_MM = 10;
const MISMATCH = 0.005;

const BLEND_MODES = {
  normal: 'normal', 'pass through': 'normal', multiply: 'multiply', screen: 'screen', overlay: 'overlay', 'soft light': 'softLight', 'hard light': 'hardLight',
};

/**
 * Page mode and size in mm of a source of widthPx × heightPx at dpi (null
 * when unknown) for the open album (null without one). Answers
 * {pageMode, widthMm, heightMm, warnings}.
 */
export function sizeAndPageMode(widthPx, heightPx, dpi, album) {
  const aspect = widthPx / heightPx;
  const warnings = [];
  let pageMode;
  let target = null;
  let mismatch = false;
  if (album) {
    const single = album.pageWidthMm / album.pageHeightMm;
    const spread = (2 * album.pageWidthMm) / album.pageHeightMm;
    pageMode = Math.abs(Math.log(aspect / spread)) < Math.abs(Math.log(aspect / single)) ? 'spread' : 'single';
    target = { widthMm: (pageMode === 'spread' ? 2 : 1) * album.pageWidthMm, heightMm: album.pageHeightMm };
    const targetAspect = target.widthMm / target.heightMm;
    if (Math.abs(aspect / targetAspect - 1) > MISMATCH) {
      mismatch = true;
      warnings.push({
        code: 'aspectMismatch',
        detail: { sourceWidthPx: widthPx, sourceHeightPx: heightPx, sourceAspect: aspect, targetWidthMm: target.widthMm, targetHeightMm: target.heightMm, targetAspect },
      });
    }
  } else {
    pageMode = aspect >= 1.6 ? 'spread' : 'single';
  }
  let widthMm;
  if (Number.isFinite(dpi) && dpi > 0) widthMm = (widthPx / dpi) * 25.4;
  else if (target && !mismatch) widthMm = target.widthMm;
  else {
    widthMm = (widthPx / ASSUMED_DPI) * 25.4;
    warnings.push({ code: 'noResolution', detail: ASSUMED_DPI });
  }
  return { pageMode, widthMm, heightMm: widthMm / aspect, warnings };
}

// ---------------------------------------------------------------------------
// Boxes and pixels

const intersect = (a, b) => {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const r = Math.min(a.x + a.width, b.x + b.width);
  const btm = Math.min(a.y + a.height, b.y + b.height);
  return r > x && btm > y ? { x, y, width: r - x, height: btm - y } : null;
};

const enabledMask = (layer, pixels) => (layer.mask && !layer.mask.disabled && layer.mask.hasImage ? pixels.get(`${layer.id}#mask`) ?? null : null);

/**
 * The frame outline of a photo layer: the box of the mask (or alpha) values
 * above 127 and its shape by the share of the box they cover.
 */
export function frameOutline(layer, pixels) {
  const mask = enabledMask(layer, pixels);
  const source = mask ?? (layer.kind === 'text' ? null : pixels.get(layer.id));
  if (!source) return { box: layer.bounds, shape: 'rect', approximated: false };
  const { box, data } = source;
  const channel = mask ? 0 : 3;
  let x0 = Infinity; let y0 = Infinity; let x1 = -1; let y1 = -1; let count = 0;
  for (let y = 0; y < box.height; y += 1) {
    for (let x = 0; x < box.width; x += 1) {
      if (data[(y * box.width + x) * 4 + channel] > 127) {
        count += 1;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  if (count === 0) return { box: layer.bounds, shape: 'rect', approximated: false };
  const outline = { x: box.x + x0, y: box.y + y0, width: x1 - x0 + 1, height: y1 - y0 + 1 };
  const share = count / (outline.width * outline.height);
  if (share >= 0.97) return { box: outline, shape: 'rect', approximated: false };
  if (Math.abs(share - Math.PI / 4) <= 0.03) {
    const square = Math.abs(outline.width / outline.height - 1) <= 0.02;
    return { box: outline, shape: square ? 'circle' : 'ellipse', approximated: false };
  }
  return { box: outline, shape: 'rect', approximated: true };
}

/** RGBA of the layer inside box, with the colour overlay mixed in and the mask applied; null when nothing shows. */
function layerImage(layer, pixels, box) {
  const source = pixels.get(layer.id);
  if (!source) return null;
  const out = new Uint8Array(box.width * box.height * 4);
  const overlay = layer.colorOverlay;
  const oc = overlay ? [1, 3, 5].map((i) => parseInt(overlay.color.slice(i, i + 2), 16)) : null;
  const oo = overlay ? Math.min(1, Math.max(0, overlay.opacity)) : 0;
  const mask = enabledMask(layer, pixels);
  const maskDefault = (layer.mask?.defaultColor ?? 255) / 255;
  const sb = source.box;
  let any = false;
  for (let y = 0; y < box.height; y += 1) {
    const py = box.y + y;
    const sy = py - sb.y;
    if (sy < 0 || sy >= sb.height) continue;
    for (let x = 0; x < box.width; x += 1) {
      const px = box.x + x;
      const sx = px - sb.x;
      if (sx < 0 || sx >= sb.width) continue;
      const si = (sy * sb.width + sx) * 4;
      let alpha = source.data[si + 3];
      if (mask) {
        const mx = px - mask.box.x;
        const my = py - mask.box.y;
        const inside = mx >= 0 && my >= 0 && mx < mask.box.width && my < mask.box.height;
        alpha *= inside ? mask.data[(my * mask.box.width + mx) * 4] / 255 : maskDefault;
      }
      if (alpha <= 0) continue;
      const di = (y * box.width + x) * 4;
      for (let c = 0; c < 3; c += 1) out[di + c] = oc ? Math.round(source.data[si + c] * (1 - oo) + oc[c] * oo) : source.data[si + c];
      out[di + 3] = Math.round(alpha);
      if (out[di + 3] > 0) any = true;
    }
  }
  return any ? out : null;
}

// ---------------------------------------------------------------------------
// Fonts

const squash = (s) => String(s ?? '').toLowerCase().replace(/[\s_-]+/g, '');

/** Whether the font list holds a PostScript name, or the family part before its first "-". */
export function fontListHas(postScriptName, faces = allFontFaces()) {
  const name = String(postScriptName ?? '').trim();
  if (name === '') return true;
  const lower = name.toLowerCase();
  if (faces.some((f) => String(f.postScriptName ?? '').toLowerCase() === lower)) return true;
  const family = squash(name.split('-')[0]);
  return faces.some((f) => squash(f.family) === family);
}

// ---------------------------------------------------------------------------
// Text

const degrees = (rad) => (rad * 180) / Math.PI;

function sourceTextRecord(layer, box, a) {
  const t = layer.text;
  const [xx, xy, yx, yy, tx, ty] = t.transform;
  const vScale = Math.hypot(yx, yy) || 1;
  const hScale = Math.hypot(xx, xy) || 1;
  const first = t.runs[0] ?? {};
  let rotationDeg = degrees(Math.atan2(xy, xx));
  if (Math.abs(rotationDeg) < 0.01) rotationDeg = 0;
  const scaled = (v) => v * vScale * a;
  const anchor = t.shapeType === 'point' && rotationDeg === 0
    ? { x: (tx - box.x) / box.width, y: (ty - box.y) / box.height }
    : null;
  const paragraphBox = t.shapeType === 'box' && Array.isArray(t.boxBounds)
    ? { width: (t.boxBounds[2] - t.boxBounds[0]) * hScale * a, height: (t.boxBounds[3] - t.boxBounds[1]) * vScale * a }
    : null;
  return {
    origin: 'psd',
    text: t.text,
    fontName: first.fontName ?? '',
    fontSize: scaled(first.fontSize ?? 12),
    color: first.color ?? '#000000',
    align: t.justification,
    trackingEm: (first.tracking ?? 0) / 1000,
    leading: typeof first.leading === 'number' ? scaled(first.leading) : null,
    vertical: t.vertical === true,
    allCaps: first.allCaps === true,
    horizontalScale: first.horizontalScale ?? 1,
    verticalScale: first.verticalScale ?? 1,
    rotationDeg,
    referenceBox: { width: box.width * a, height: box.height * a },
    anchor,
    paragraphBox,
    runs: t.runs.map((r) => ({ start: r.start, end: r.end, fontName: r.fontName, fontSize: scaled(r.fontSize), color: r.color, fauxBold: r.fauxBold, fauxItalic: r.fauxItalic })),
  };
}

// ---------------------------------------------------------------------------
// Building

const unitsBox = (box, a) => ({ x: box.x * a, y: box.y * a, width: box.width * a, height: box.height * a, rotation: 0 });

async function buildPsd(prepared, overrides, album, options) {
  const { read, fileName } = prepared;
  const roles = assignRoles(read, overrides ?? {});
  const roleOf = new Map(roles.map((r) => [r.layerId, r]));
  const W = read.widthPx;
  const H = read.heightPx;
  const size = sizeAndPageMode(W, H, read.dpi, album);
  const warnings = [...read.issues.map((i) => ({ ...i })), ...size.warnings];
  const a = (size.widthMm * UNITS_PER_MM) / W;
  const bleed = Math.round(((album ? album.bleedMm ?? 0 : DEFAULT_BLEED_MM) * UNITS_PER_MM) / a);
  const photoClip = { x: -bleed, y: -bleed, width: W + 2 * bleed, height: H + 2 * bleed };
  const otherClip = size.pageMode === 'spread' ? photoClip : { x: 0, y: -bleed, width: W, height: H + 2 * bleed };
  const pixels = read.pixels ?? new Map();
  const hasFont = options.hasFont ?? ((name) => fontListHas(name));
  const templateSource = (layer) => ({ kind: 'psdImport', templateName: fileName, sourceLayerName: layer.name });

  const nodes = [];
  const nodeLayerIds = [];
  const files = [];
  const counts = { photoFrames: 0, imageLayers: 0, rasterTextLayers: 0, ignored: 0 };
  const missingFonts = new Set();
  let base = null;

  const addFile = async (box, rgba) => {
    const fileName = `layer-${files.length + 1}.png`;
    files.push({ fileName, bytes: await encodePng(box.width, box.height, rgba) });
    return fileName;
  };

  for (const layer of read.leaves) {
    const role = roleOf.get(layer.id);
    if (!layer.clipping) base = null;
    if (!role || role.role === 'ignore' || !layer.bounds) {
      counts.ignored += 1;
      continue;
    }
    let clipped = layer.clipping;
    if (clipped && !base) {
      clipped = false;
      warnings.push({ code: 'clipBaseMissing', layerId: layer.id, layer: layer.name });
    }
    let blendMode = BLEND_MODES[layer.blendMode];
    if (!blendMode) {
      blendMode = 'normal';
      warnings.push({ code: 'blendModeApproximated', layerId: layer.id, layer: layer.name, detail: layer.blendMode });
    }
    const limit = (box, area) => {
      const within = intersect(box, area);
      return within && clipped ? intersect(within, base) : within;
    };
    const common = { opacity: layer.effectiveOpacity, blendMode, clipToBelow: clipped, templateSource: templateSource(layer), zIndex: nodes.length };

    if (role.role === 'photo') {
      const outline = frameOutline(layer, pixels);
      let box = outline.box;
      if (outline.shape === 'rect') box = limit(box, photoClip);
      else if (clipped) box = intersect(box, base) ? box : null;
      if (!box) { counts.ignored += 1; continue; }
      if (outline.approximated) warnings.push({ code: 'frameShapeApproximated', layerId: layer.id, layer: layer.name });
      nodes.push(createPhotoNode({ name: layer.name, transform: unitsBox(box, a), assetId: '', frameShape: outline.shape, ...common }));
      nodeLayerIds.push(layer.id);
      counts.photoFrames += 1;
      if (!clipped) base = box;
      continue;
    }

    const box = role.role === 'text' ? (clipped ? intersect(layer.bounds, base) : layer.bounds) : limit(layer.bounds, otherClip);
    const rgba = box ? layerImage(layer, pixels, box) : null;
    if (!rgba) { counts.ignored += 1; continue; }
    const file = await addFile(box, rgba);
    const src = TEMPLATE_FILE_PREFIX + file;
    if (role.role === 'text' && layer.text && layer.text.text.trim() !== '') {
      const sourceText = sourceTextRecord(layer, box, a);
      for (const name of [sourceText.fontName, ...sourceText.runs.map((r) => r.fontName)]) if (!hasFont(name)) missingFonts.add(name);
      nodes.push(createTextNode({
        name: layer.name,
        transform: unitsBox(box, a),
        text: sourceText.text,
        fontFamily: sourceText.fontName || 'sans-serif',
        fontSize: sourceText.fontSize > 0 ? sourceText.fontSize : box.height * a,
        color: sourceText.color,
        align: sourceText.align,
        fontWeight: 400,
        useRasterFallback: true,
        rasterFallback: { src, widthPx: box.width, heightPx: box.height },
        sourceText,
        ...common,
      }));
      counts.rasterTextLayers += 1;
    } else {
      const background = role.role === 'background';
      nodes.push(createElementNode({
        name: layer.name, transform: unitsBox(box, a), assetUrl: src, category: background ? 'background' : 'decoration', ...(background ? { isBackground: true } : {}), ...common,
      }));
      counts.imageLayers += 1;
      if (role.rasterisedText && role.role === 'decoration') warnings.push({ code: 'rasterisedText', layerId: layer.id, layer: layer.name });
    }
    nodeLayerIds.push(layer.id);
    if (!clipped) base = box;
  }

  if (missingFonts.size > 0) warnings.push({ code: 'missingFonts', fonts: [...missingFonts].sort() });
  if (counts.photoFrames === 0) warnings.push({ code: 'noPhotoFrames' });
  const stored = validateTemplateDocument({
    format: TEMPLATE_FORMAT,
    version: TEMPLATE_VERSION,
    pageMode: size.pageMode,
    widthMm: size.widthMm,
    heightMm: size.heightMm,
    source: { kind: 'psd', fileName, widthPx: W, heightPx: H },
    nodes,
  }, { drawings: 'refuse' });
  return { stored, nodeLayerIds, files, warnings, counts, roles };
}

function buildPage(prepared, album) {
  const { fileName, widthMm, heightMm, widthPx, heightPx, png } = prepared;
  const dpi = (widthPx / widthMm) * 25.4;
  const size = sizeAndPageMode(widthPx, heightPx, dpi, album);
  const node = createElementNode({
    name: fileName,
    transform: { x: 0, y: 0, width: size.widthMm * UNITS_PER_MM, height: size.heightMm * UNITS_PER_MM, rotation: 0 },
    assetUrl: `${TEMPLATE_FILE_PREFIX}layer-1.png`,
    category: 'decoration',
    templateSource: { kind: 'psdImport', templateName: fileName, sourceLayerName: fileName },
  });
  const stored = validateTemplateDocument({
    format: TEMPLATE_FORMAT,
    version: TEMPLATE_VERSION,
    pageMode: size.pageMode,
    widthMm: size.widthMm,
    heightMm: size.heightMm,
    source: { kind: prepared.kind === 'ai' ? 'ai' : 'pdf', fileName, widthPx, heightPx },
    nodes: [node],
  });
  return {
    stored,
    nodeLayerIds: ['page'],
    files: [{ fileName: 'layer-1.png', bytes: png instanceof Uint8Array ? png : new Uint8Array(png) }],
    warnings: [...size.warnings.filter((w) => w.code === 'aspectMismatch'), { code: 'noPhotoFrames' }],
    counts: { photoFrames: 0, imageLayers: 1, rasterTextLayers: 0, ignored: 0 },
    roles: [],
  };
}

/**
 * A prepared design file, as `readDesignFile` answers it:
 *   { kind: 'psd', fileName, read, roles }
 *   { kind: 'pdf' | 'ai', fileName, widthMm, heightMm, widthPx, heightPx, png: Uint8Array }
 *
 * @param {object} prepared
 * @param {Record<string,string>} overrides layer id → role
 * @param {{pageWidthMm, pageHeightMm, bleedMm}|null} album
 * @param {{hasFont?: (postScriptName: string) => boolean}} [options] the font list to check run fonts against (the app's by default)
 * @returns {Promise<{stored, nodeLayerIds, files, warnings, counts, roles}>} `files` are
 *   `{fileName: "layer-N.png", bytes: Uint8Array}` holding PNG bytes, the shape the
 *   My templates save sequence writes; `roles` are the layer roles the build used.
 *   Warnings are `{code, layerId?, layer?, detail?, fonts?}`.
 */
export async function buildFromDesign(prepared, overrides, album, options = {}) {
  if (prepared?.kind === 'psd') return buildPsd(prepared, overrides, album ?? null, options);
  if (prepared?.kind === 'pdf' || prepared?.kind === 'ai') return buildPage(prepared, album ?? null);
  throw new Error(`Unknown design kind ${prepared?.kind}`);
}
