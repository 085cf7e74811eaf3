// Scenarios of the rasterizer tests, run inside a page (Chromium with a fake
// bridge, or the real window). Each builds its album, draws it and answers
// plain data for the test to check.
import * as raster from '../../../../src/render/rasterize/index.js';
import { useSpreadThumbnail } from '../../../../src/render/rasterize/use-spread-thumbnail.js';
import {
  createDocument, createShapeNode, createTextNode, createElementNode, createPhotoNode, createDefaultLayerEffects,
} from '../../../../src/document/model.js';
import { registerFace, ensureFontRegistry } from '../../../../src/fonts/registry.js';
import { scanInstalledFonts } from '../../../../src/fonts/loading.js';
import { renderSpreadSvg } from '../../../../src/render/scene.js';
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { HEAVY_DRAWINGS, bufferedJustUnder, justUnder, lightLeak } from '../../../svg/heavy-drawings.js';
import { sanitizeSvg } from '../../../../src/svg/sanitize.js';
import { BUFFER_PIXEL_BUDGET } from '../../../../src/svg/budget.js';

export { raster };

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
const mm = (v) => v * 3;

/** An album of one inner spread (25 × 35 cm pages, 300 dpi, 3 mm bleed) holding `nodes`. */
export function album(nodes = [], { background, assets = [], ...over } = {}) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 5, groomName: 'Minh', brideName: 'Lan', ...over });
  const spread = doc.spreads[1];
  spread.nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  spread.background = background ?? { type: 'color', value: '#ffffff', isSplit: false, noise: 0 };
  doc.assets = assets;
  return { doc, spread };
}

export const layers = {
  rect: (name, box, fill, over = {}) => ({ ...createShapeNode({ name, transform: box, shape: 'rect' }), id: name, fill, strokeWidth: 0, ...over }),
  text: (name, box, text, fontFamily, over = {}) => ({ ...createTextNode({ name, transform: box, text, fontFamily, fontSize: over.fontSize ?? 60 }), id: name, fontWeight: 400, color: '#202020', ...over }),
  element: (name, box, svgContent, over = {}) => ({ ...createElementNode({ name, transform: box, svgContent }), ...over }),
  picture: (name, box, assetUrl, over = {}) => ({ ...createElementNode({ name, transform: box, assetUrl }), ...over }),
  photo: (name, box, assetId, over = {}) => ({ ...createPhotoNode({ name, transform: box, assetId }), ...over }),
  effects: (over) => ({ ...createDefaultLayerEffects(), ...over }),
};

/** A photo's picture as a PNG data URL: a gradient with a corner mark, w × h. */
export function pictureUrl(w, h, colours = ['#d04020', '#2040d0']) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d');
  const g = ctx.createLinearGradient(0, 0, w, h);
  g.addColorStop(0, colours[0]);
  g.addColorStop(1, colours[1]);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, w, h);
  return c.toDataURL('image/png');
}

const pixel = (canvas, x, y) => [...canvas.getContext('2d').getImageData(x, y, 1, 1).data];

function describeError(error) {
  return error ? { name: error.name, code: error.code ?? null, message: error.message, nodeId: error.nodeId ?? null, originalPath: error.originalPath ?? null } : null;
}

/**
 * Runs `work` while every canvas the page creates is noted; answers its
 * result and, afterwards, the sizes of those canvases that still hold
 * pixels. Canvases left at the default 300 × 150 are not counted: the text
 * measurer keeps one unsized canvas for its context for the page's life.
 */
async function trackingCanvases(work) {
  const made = [];
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function createElement(tag, ...rest) {
    const el = create.call(this, tag, ...rest);
    if (String(tag).toLowerCase() === 'canvas') made.push(el);
    return el;
  };
  try {
    return await work(() => made.filter((c) => c.width * c.height > 0 && !(c.width === 300 && c.height === 150)).map((c) => `${c.width}×${c.height}`));
  } finally {
    Document.prototype.createElement = create;
  }
}

/**
 * Draws a spread and answers {widthPx, heightPx, pixels at `points`,
 * warnings, drawings, ms, error}; a failed drawing also answers the sizes of
 * the canvases it left holding pixels (`kept`).
 */
export function draw(doc, spread, options, points = []) {
  return trackingCanvases((kept) => drawing(doc, spread, options, points, kept));
}

async function drawing(doc, spread, options, points, kept) {
  const warnings = [];
  const drawings = [];
  const started = performance.now();
  try {
    const result = await raster.rasterizeSpread(doc, spread, {
      onWarning: (w) => warnings.push(w),
      onVectorDrawing: (made) => drawings.push([...made.markup.matchAll(/data-node-id="([^"]+)"/g)].map((m) => m[1])),
      ...options,
    });
    const out = { widthPx: result.widthPx, heightPx: result.heightPx, pixels: points.map(([x, y]) => pixel(result.canvas, x, y)), warnings, drawings, ms: performance.now() - started, error: null };
    result.canvas.width = 0;
    return out;
  } catch (error) {
    return { warnings, drawings, ms: performance.now() - started, error: describeError(error), kept: kept() };
  }
}

const PRINT_PPU = 300 / 25.4 / 3;

// ---------------------------------------------------------------------------
// Scenarios

/** Normal text, multiply text, normal text: three drawings in order; two normal neighbours share one. */
export async function blendSplitsBatch() {
  const { doc, spread } = album([
    layers.text('A', T(100, 100, 600, 150), 'Một', 'Great Vibes'),
    layers.text('B', T(150, 150, 600, 150), 'Hai', 'Great Vibes', { blendMode: 'multiply', color: '#3060c0' }),
    layers.text('C', T(200, 200, 600, 150), 'Ba', 'Great Vibes'),
    layers.rect('D', T(900, 100, 100, 100), '#00aa00'),
  ]);
  const split = await draw(doc, spread, { pixelsPerUnit: 0.5, area: 'trim' });
  const together = await draw(doc, { ...spread, nodes: spread.nodes.map((n) => ({ ...n, blendMode: 'normal' })) }, { pixelsPerUnit: 0.5, area: 'trim' });
  return { split: split.drawings, together: together.drawings, error: split.error ?? together.error };
}

/** One text layer whose two runs name a family nobody has. */
export async function unknownFamily() {
  const { doc, spread } = album([
    layers.text('Tên', T(100, 100, 800, 200), 'Minh & Lan', 'Không Có Phông', { spans: [{ start: 0, end: 4, fontWeight: 700 }] }),
    layers.rect('Khung', T(900, 100, 100, 100), '#aa0000'),
  ]);
  const out = await draw(doc, spread, { pixelsPerUnit: 0.5, area: 'trim' });
  return { warnings: out.warnings, error: out.error };
}

/** A face whose glyphs are blank: the sentinel never inks. */
export async function neverInking(url, family = 'Blank Test Face') {
  ensureFontRegistry();
  registerFace({ family, style: 'normal', weight: [400, 400], unicodeRange: null, source: { kind: 'bundled', url, format: 'opentype' }, supportsVietnamese: null, category: null, postScriptName: null, features: [] });
  const { doc, spread } = album([layers.text('Trống', T(100, 100, 800, 200), 'HOA', family)]);
  const out = await draw(doc, spread, { pixelsPerUnit: 0.3, area: 'trim' });
  return { ms: out.ms, error: out.error, kept: out.kept };
}

/** Photos drawn from originals whose preparation fails in each way the backend answers. */
export async function sourceErrors(paths) {
  const assets = paths.map((p, i) => ({
    id: `a${i}`, name: `photo${i}.jpg`, originalPath: p, width: 600, height: 400, previewUrl: pictureUrl(120, 80), thumbUrl: pictureUrl(60, 40),
  }));
  const nodes = assets.map((a, i) => layers.photo(`Ảnh ${i}`, T(60 + i * 220, 100, 200, 140), a.id));
  nodes.push(layers.photo('Không có ảnh', T(60, 400, 200, 140), 'gone'));
  const { doc, spread } = album(nodes, { assets });
  return draw(doc, spread, { pixelsPerUnit: 0.4, area: 'trim', imageSource: 'original' }, [[Math.round(160 * 0.4 * 1.0017), Math.round(170 * 0.4)]]);
}

/**
 * Photos drawn from originals in the caller's namespace (as an export draws),
 * stopped by `window.__stopDrawing()` while the core prepares them.
 */
export async function stoppedWhilePreparing(paths, sourceJobId) {
  const assets = paths.map((p, i) => ({ id: `a${i}`, name: `photo${i}.jpg`, originalPath: p, width: 600, height: 400, previewUrl: pictureUrl(120, 80) }));
  const { doc, spread } = album(assets.map((a, i) => layers.photo(`Ảnh ${i}`, T(60 + i * 220, 100, 200, 140), a.id)), { assets });
  const controller = new AbortController();
  window.__stopDrawing = () => controller.abort();
  return draw(doc, spread, { pixelsPerUnit: 0.4, area: 'trim', imageSource: 'original', sourceJobId, signal: controller.signal });
}

/** Thumbnails of `count` spreads whose photos load slowly: the largest number drawing at once. */
export async function thumbnailQueue(count) {
  raster.clearSpreadThumbnails();
  let most = 0;
  const timer = setInterval(() => {
    most = Math.max(most, raster.thumbnailQueueStats().running);
  }, 5);
  const made = [];
  for (let i = 0; i < count; i += 1) {
    const assets = [{ id: 'p', name: 'p.png', width: 300, height: 200, previewUrl: `/slow/photo-${i}.png`, thumbUrl: `/slow/photo-${i}.png` }];
    made.push(album([layers.photo('Ảnh', T(100, 100, 1000, 800), 'p')], { assets }));
  }
  try {
    const results = await Promise.all(made.map(({ doc, spread }, i) => raster.spreadThumbnail(doc, spread, 200, { priority: i === count - 1 })));
    most = Math.max(most, raster.thumbnailQueueStats().running);
    return { most, sizes: results.map((r) => [r.widthPx, r.heightPx]), urls: new Set(results.map((r) => r.url)).size };
  } finally {
    clearInterval(timer);
  }
}

/** Two requests of one thumbnail share it; a request whose holders all let go before it starts is dropped. */
export async function thumbnailSharing() {
  raster.clearSpreadThumbnails();
  const slow = album([layers.photo('Ảnh', T(100, 100, 1000, 800), 'p')], { assets: [{ id: 'p', name: 'p.png', width: 300, height: 200, previewUrl: '/slow/share.png' }] });
  const block = [0, 1].map((i) => album([layers.photo('Ảnh', T(100, 100, 1000, 800), 'p')], { assets: [{ id: 'p', name: 'p.png', width: 300, height: 200, previewUrl: `/slow/block-${i}.png` }] }));
  const blockers = block.map(({ doc, spread }) => raster.spreadThumbnail(doc, spread, 120));
  const a = raster.spreadThumbnail(slow.doc, slow.spread, 120);
  const b = raster.spreadThumbnail(slow.doc, slow.spread, 120, { signal: new AbortController().signal });
  const dropped = album([layers.rect('R', T(0, 0, 100, 100), '#ff0000')]);
  const one = new AbortController();
  const two = new AbortController();
  const c1 = raster.spreadThumbnail(dropped.doc, dropped.spread, 90, { signal: one.signal });
  const c2 = raster.spreadThumbnail(dropped.doc, dropped.spread, 90, { signal: two.signal });
  const queuedBefore = raster.thumbnailQueueStats().queued;
  one.abort();
  two.abort();
  const queuedAfter = raster.thumbnailQueueStats().queued;
  const outcome = async (p) => p.then((r) => ({ ok: r.url }), (e) => ({ error: [e.name, e.message] }));
  const [ra, rb, r1, r2] = await Promise.all([a, b, c1, c2].map(outcome));
  await Promise.all(blockers);
  let late = null;
  const gone = new AbortController();
  gone.abort();
  late = await outcome(raster.spreadThumbnail(dropped.doc, dropped.spread, 90, { signal: gone.signal }));
  return { shared: ra.ok !== undefined && ra.ok === rb.ok, dropped: [r1, r2], queuedBefore, queuedAfter, late };
}

/** Pixel facts of shapes and effects at print-like scale. */
export async function pixelFacts() {
  const red = layers.rect('Đỏ', T(mm(10), mm(10), mm(50), mm(50)), '#ff0000');
  const { doc, spread } = album([red]);
  const ppu = 1;
  const frame = raster.outputFrame(doc, spread, { pixelsPerUnit: ppu, area: 'bleed' });
  const inside = Math.ceil((mm(10) + 9) * frame.sx) + 1;
  const outside = Math.floor((mm(10) + 9) * frame.sx) - 1;
  const y = Math.round((mm(30) + 9) * frame.sy);
  const rect = await draw(doc, spread, { pixelsPerUnit: ppu, area: 'bleed' }, [[inside, y], [outside, y]]);

  // A glow and a shadow, both large and opaque, on a shape: the shadow lies over the glow.
  const both = layers.rect('Hiệu ứng', T(400, 400, 200, 200), '#ffffff', {
    layerEffects: layers.effects({
      outerGlow: { enabled: true, color: '#00ff00', opacity: 1, blur: 0, spread: 60 },
      dropShadow: { enabled: true, color: '#0000ff', opacity: 1, blur: 0, offsetX: 0, offsetY: 60, spread: 30 },
    }),
  });
  const zero = layers.rect('Không', T(1000, 400, 200, 200), '#ffffff', {
    layerEffects: layers.effects({ dropShadow: { enabled: true, color: '#000000', opacity: 0, blur: 0, offsetX: 0, offsetY: 80, spread: 40 } }),
  });
  const fx = album([both, zero]);
  const effects = await draw(fx.doc, fx.spread, { pixelsPerUnit: 0.5, area: 'trim' }, [[250, 315], [250, 185], [600, 360]]);
  return { rect: { size: [rect.widthPx, rect.heightPx], inside: rect.pixels[0], outside: rect.pixels[1], at: [inside, outside, y] }, effects: effects.pixels, errors: [rect.error, effects.error] };
}

/**
 * A text with glow and shadow drawn at print size, where its effect region
 * passes the filter limit and the effects are made in software, against the
 * same text at a third of that size drawn by the SVG filter: the mean
 * difference per channel once the large picture is scaled down.
 */
export async function softwareAgainstSvg() {
  const { doc, spread } = album([layers.text('Chữ', T(150, 250, 1200, 400), 'HOA', 'Great Vibes', {
    fontSize: 220, color: '#203040',
    layerEffects: layers.effects({
      outerGlow: { enabled: true, color: '#ff8000', opacity: 0.8, blur: 24, spread: 6 },
      dropShadow: { enabled: true, color: '#000000', opacity: 0.5, blur: 24, offsetX: 20, offsetY: 30, spread: 0 },
    }),
  })]);
  const bigWarnings = [];
  const smallWarnings = [];
  const options = (ppu, list) => ({ pixelsPerUnit: ppu, area: 'trim', onWarning: (w) => list.push(w.code) });
  const big = await raster.rasterizeLayer(doc, spread, 'Chữ', options(PRINT_PPU, bigWarnings));
  const small = await raster.rasterizeLayer(doc, spread, 'Chữ', options(PRINT_PPU / 3, smallWarnings));
  // Both on white, in the small drawing's pixels.
  const frame = raster.outputFrame(doc, spread, { pixelsPerUnit: PRINT_PPU / 3, area: 'trim' });
  const k = frame.widthPx / raster.outputFrame(doc, spread, { pixelsPerUnit: PRINT_PPU, area: 'trim' }).widthPx;
  const flat = (r, scale) => {
    const c = document.createElement('canvas');
    c.width = frame.widthPx;
    c.height = frame.heightPx;
    const ctx = c.getContext('2d');
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, c.width, c.height);
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(r.canvas, r.left * scale, r.top * scale, r.widthPx * scale, r.heightPx * scale);
    r.canvas.width = 0;
    const data = ctx.getImageData(0, 0, c.width, c.height).data;
    c.width = 0;
    return data;
  };
  const a = flat(big, k);
  const b = flat(small, 1);
  let sum = 0;
  let n = 0;
  let glow = 0;
  for (let i = 0; i < a.length; i += 4) {
    const d = Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
    if (b[i] < 250 || b[i + 1] < 250 || b[i + 2] < 250 || a[i] < 250 || a[i + 1] < 250 || a[i + 2] < 250) {
      sum += d / 3;
      n += 1;
      if (b[i] > 200 && b[i + 2] < 120) glow += 1;
    }
  }
  return { mean: sum / Math.max(1, n), painted: n, glowPixels: glow, sizes: [[big.widthPx, big.heightPx], [small.widthPx, small.heightPx]], bigWarnings, smallWarnings };
}

/** The errors of bad requests: canvas too large, decoration filter too large, abort, missing layer. */
export async function badRequests() {
  const out = {};
  const { doc, spread } = album([layers.rect('R', T(10, 10, 100, 100), '#ff0000', { id: 'r1' })]);
  const catchIt = async (p) => {
    try {
      const r = await p;
      return { ok: r ? [r.widthPx, r.heightPx] : null };
    } catch (error) {
      return describeError(error);
    }
  };
  out.tooLarge = await catchIt(raster.rasterizeSpread(doc, spread, { pixelsPerUnit: 14, area: 'bleed' }));
  out.ppuZero = await catchIt(raster.rasterizeSpread(doc, spread, { pixelsPerUnit: 0 }));
  out.ppuNaN = await catchIt(raster.rasterizeBackground(doc, spread, { pixelsPerUnit: Number.NaN }));
  out.badJobId = await catchIt(raster.rasterizeSpread(doc, spread, { pixelsPerUnit: 0.1, sourceJobId: '../x' }));
  // A filter twice its decoration each way passes the engine's limit at print resolution: printed as a picture at a
  // lower one; one eleven times it would pass the limit even at 72 dpi: refused.
  const filter = (side) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><defs><filter id="f" x="-${(side - 1) * 50}%" y="-${(side - 1) * 50}%" width="${side * 100}%" height="${side * 100}%"><feGaussianBlur stdDeviation="4"/></filter></defs><circle cx="50" cy="50" r="40" fill="#c04040" filter="url(#f)"/></svg>`;
  const deco = album([layers.element('Hoa văn lớn', T(0, 0, 1500, 1050), filter(2), { id: 'e1' })]);
  const warnings = [];
  out.filterPicture = await catchIt(raster.rasterizeSpread(deco.doc, deco.spread, { pixelsPerUnit: PRINT_PPU, area: 'bleed', onWarning: (w) => warnings.push(w) }));
  out.filterPicture.warnings = warnings.map((w) => [w.code, w.nodeId, w.effectiveDpi]);
  const huge = album([layers.element('Hoa văn lớn', T(0, 0, 1500, 1050), filter(11), { id: 'e1' })]);
  out.filter = await catchIt(raster.rasterizeSpread(huge.doc, huge.spread, { pixelsPerUnit: PRINT_PPU, area: 'bleed' }));
  out.filterSmall = await catchIt(raster.rasterizeSpread(deco.doc, deco.spread, { pixelsPerUnit: 0.5, area: 'bleed' }));
  const aborted = new AbortController();
  aborted.abort();
  out.abortedBefore = await catchIt(raster.rasterizeSpread(doc, spread, { pixelsPerUnit: 0.1, signal: aborted.signal }));
  const later = new AbortController();
  const running = raster.rasterizeSpread(doc, spread, { pixelsPerUnit: 0.1, signal: later.signal });
  later.abort();
  out.abortedDuring = await catchIt(running);
  out.missingLayer = await catchIt(raster.rasterizeLayer(doc, spread, 'nope', { pixelsPerUnit: 0.1 }));
  // stopped in the layer pass, the output canvas and a drawn batch behind it
  const midway = new AbortController();
  const late = album([
    layers.rect('R', T(10, 10, 100, 100), '#ff0000', { id: 'r1' }),
    layers.rect('Bóng', T(200, 10, 100, 100), '#00ff00', { id: 'r2', blendMode: 'multiply' }),
    layers.photo('Không có ảnh', T(400, 10, 200, 140), 'gone'),
    layers.rect('Sau', T(700, 10, 100, 100), '#0000ff', { id: 'r3' }),
  ]);
  out.abortedMidway = await draw(late.doc, late.spread, { pixelsPerUnit: 0.5, area: 'trim', signal: midway.signal, onWarning: () => midway.abort() });
  out.filterKept = (await draw(huge.doc, huge.spread, { pixelsPerUnit: PRINT_PPU, area: 'bleed' })).kept;
  return out;
}

/** rasterizeLayer: hidden, outside, opacity kept or omitted, a blend mode left out, the background alone. */
export async function layerResults() {
  const nodes = [
    layers.rect('Ẩn', T(10, 10, 100, 100), '#ff0000', { id: 'hidden', visible: false }),
    layers.rect('Ngoài', T(5000, 10, 100, 100), '#ff0000', { id: 'outside' }),
    layers.rect('Mờ', T(300, 300, 200, 100), '#ff0000', { id: 'faint', opacity: 0.4 }),
    layers.rect('Nhân', T(600, 300, 200, 100), '#0000ff', { id: 'multiply', blendMode: 'multiply', opacity: 1 }),
  ];
  const { doc, spread } = album(nodes, { background: { type: 'color', value: '#336699', isSplit: true, splitColorB: '#ffcc00', noise: 0 } });
  const ppu = 0.5;
  const layer = async (id, extra = {}) => {
    const r = await raster.rasterizeLayer(doc, spread, id, { pixelsPerUnit: ppu, area: 'trim', ...extra });
    if (!r) return null;
    const mid = pixel(r.canvas, Math.floor(r.widthPx / 2), Math.floor(r.heightPx / 2));
    r.canvas.width = 0;
    return { left: r.left, top: r.top, widthPx: r.widthPx, heightPx: r.heightPx, mid };
  };
  const bg = await raster.rasterizeBackground(doc, spread, { pixelsPerUnit: ppu, area: 'trim' });
  const background = [pixel(bg.canvas, 10, 10), pixel(bg.canvas, bg.widthPx - 10, 10)];
  bg.canvas.width = 0;
  return {
    hidden: await layer('hidden'), outside: await layer('outside'), faint: await layer('faint'),
    opaque: await layer('faint', { layerOpacity: 'omit' }), multiply: await layer('multiply'), background,
  };
}

/**
 * Decorations the plan leaves out: one over the drawing budget, a damaged
 * one, and the second of two that do not fit on the spread together; a red
 * square stays. The spread whole and the layers one by one.
 */
export async function undrawnDecorations() {
  const heavy = justUnder();
  const nodes = [
    layers.element('Ren', T(100, 100, 400, 400), HEAVY_DRAWINGS[0][1], { id: 'refused' }),
    layers.element('Hỏng', T(600, 100, 200, 200), '<svg><g></svg>', { id: 'broken' }),
    layers.element('Trái', T(100, 600, 300, 300), heavy, { id: 'first' }),
    layers.element('Phải', T(1000, 600, 300, 300), heavy, { id: 'second' }),
    layers.rect('Đỏ', T(900, 100, 100, 100), '#ff0000', { id: 'red' }),
  ];
  const { doc, spread } = album(nodes);
  const out = await draw(doc, spread, { pixelsPerUnit: 0.5, area: 'trim' }, [[150, 150], [575, 375], [475, 75]]);
  const single = {};
  for (const id of ['refused', 'second', 'first']) {
    const r = await raster.rasterizeLayer(doc, spread, id, { pixelsPerUnit: 0.5, area: 'trim' });
    single[id] = r ? [r.widthPx, r.heightPx] : null;
    if (r) r.canvas.width = 0;
  }
  return { ...out, single };
}

/** The pixels of a canvas scaled to w × h over `fill`, as RGBA bytes (the canvas is released). */
function scaledPixels(canvas, w, h, fill) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d');
  ctx.fillStyle = fill;
  ctx.fillRect(0, 0, w, h);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(canvas, 0, 0, w, h);
  canvas.width = 0;
  const data = ctx.getImageData(0, 0, w, h).data;
  c.width = 0;
  return data;
}

/**
 * A light leak over the spread, within the drawing budget but over the
 * pixel budget at print resolution, drawn at 300 dpi against the same
 * spread at 1 px per unit, where it fits and is drawn as vector markup.
 * `variant` "plain" (the whole spread, over a red square) or "composited"
 * (rotated, at 80 % opacity, multiplied over the square on a tinted paper,
 * with a drop shadow and a colour overlay). Answers the mean difference per
 * channel once the print is scaled down to the small drawing, the pixels
 * each paints, the warnings, the size of every vector drawing that holds
 * the leak with the leak's buffers, and the leak drawn alone (as a PSD
 * layer is).
 */
export async function decorationAsPicture(variant = 'plain') {
  const svg = lightLeak();
  const composited = variant === 'composited';
  const paper = composited ? '#f0e6d2' : '#ffffff';
  const leak = composited
    ? layers.element('Vệt sáng', T(60, 40, 1380, 970, 6), svg, {
      id: 'leak', opacity: 0.8, blendMode: 'multiply',
      layerEffects: layers.effects({
        dropShadow: { enabled: true, color: '#3050a0', opacity: 0.6, blur: 30, offsetX: 20, offsetY: 25, spread: 0 },
        colorOverlay: { enabled: true, color: '#00a0ff', opacity: 0.3, keepLuminance: false },
      }),
    })
    : layers.element('Vệt sáng', T(0, 0, 1500, 1050), svg, { id: 'leak' });
  const { doc, spread } = album([layers.rect('Ô đỏ', T(200, 300, 400, 300), '#d03020', { id: 'red' }), leak], {
    background: { type: 'color', value: paper, isSplit: false, noise: 0 },
  });
  const drawAt = async (ppu) => {
    const warnings = [];
    const drawings = [];
    const result = await raster.rasterizeSpread(doc, spread, {
      pixelsPerUnit: ppu, area: 'trim', onWarning: (w) => warnings.push(w),
      onVectorDrawing: (made) => drawings.push({ ids: [...made.markup.matchAll(/data-node-id="([^"]+)"/g)].map((m) => m[1]), size: [made.width, made.height] }),
    });
    return { ...result, warnings, leakDrawings: drawings.filter((d) => d.ids.includes('leak')).map((d) => d.size) };
  };
  try {
    const print = await drawAt(PRINT_PPU);
    const small = await drawAt(1);
    const [w, h] = [small.widthPx, small.heightPx];
    const a = scaledPixels(print.canvas, w, h, paper);
    const b = scaledPixels(small.canvas, w, h, paper);
    const bg = [parseInt(paper.slice(1, 3), 16), parseInt(paper.slice(3, 5), 16), parseInt(paper.slice(5, 7), 16)];
    const off = (d, i) => Math.abs(d[i] - bg[0]) + Math.abs(d[i + 1] - bg[1]) + Math.abs(d[i + 2] - bg[2]) > 12;
    let sum = 0;
    let n = 0;
    let printPainted = 0;
    let smallPainted = 0;
    for (let i = 0; i < a.length; i += 4) {
      const pa = off(a, i);
      const pb = off(b, i);
      if (pa) printPainted += 1;
      if (pb) smallPainted += 1;
      if (pa || pb) {
        sum += (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2])) / 3;
        n += 1;
      }
    }
    const alone = await raster.rasterizeLayer(doc, spread, 'leak', { pixelsPerUnit: PRINT_PPU, area: 'trim', layerOpacity: 'omit' });
    let aloneFacts = null;
    if (alone) {
      const ctx = alone.canvas.getContext('2d');
      const row = ctx.getImageData(0, Math.floor(alone.heightPx / 2), alone.widthPx, 1).data;
      let inked = 0;
      for (let i = 3; i < row.length; i += 4) if (row[i] > 0) inked += 1;
      aloneFacts = { size: [alone.widthPx, alone.heightPx], inkedInMiddleRow: inked };
      alone.canvas.width = 0;
    }
    return {
      error: null,
      mean: sum / Math.max(1, n),
      printPainted,
      smallPainted,
      warnings: print.warnings,
      smallWarnings: small.warnings,
      printLeakDrawings: print.leakDrawings,
      smallLeakDrawings: small.leakDrawings,
      printSize: [print.widthPx, print.heightPx],
      buffers: sanitizeSvg(svg).cost.buffers,
      budget: BUFFER_PIXEL_BUDGET,
      alone: aloneFacts,
    };
  } catch (error) {
    return { error: describeError(error) };
  }
}

/**
 * One print-sized drawing for the memory benchmark, in a fresh window:
 * "paper" the spread with its red square alone, "picture" with a heavy
 * decoration over it (printed as a picture), "direct" the decoration's own
 * markup drawn straight onto a canvas of the print's size, as nothing but
 * the budget keeps the vector drawing from doing. `drawing` "leak" (the
 * light leak: ten blurred ellipses, pictures covering 2.6 times its area)
 * or "buffered" (4 masks and 4 blurs over it, 11.7 times).
 * Answers {ms, size, warnings}.
 */
export async function printMemoryCase(kind, drawing = 'leak') {
  const svg = drawing === 'buffered' ? bufferedJustUnder() : lightLeak();
  const started = performance.now();
  const nodes = [layers.rect('Ô đỏ', T(200, 300, 400, 300), '#d03020', { id: 'red' })];
  if (kind === 'direct') {
    const frame = raster.outputFrame(album(nodes).doc, album(nodes).spread, { pixelsPerUnit: PRINT_PPU, area: 'trim' });
    const markup = svg.replace(/ width="\d+" height="\d+"/, '').replace('<svg ', `<svg width="${frame.widthPx}" height="${frame.heightPx}" preserveAspectRatio="none" `);
    const url = URL.createObjectURL(new Blob([markup], { type: 'image/svg+xml' }));
    try {
      const img = new Image();
      await new Promise((resolve, reject) => {
        img.onload = resolve;
        img.onerror = () => reject(new Error('the leak did not decode'));
        img.src = url;
      });
      const c = document.createElement('canvas');
      c.width = frame.widthPx;
      c.height = frame.heightPx;
      c.getContext('2d').drawImage(img, 0, 0, frame.widthPx, frame.heightPx);
      const probe = [...c.getContext('2d').getImageData(frame.widthPx >> 1, frame.heightPx >> 1, 1, 1).data];
      c.width = 0;
      return { ms: performance.now() - started, size: [frame.widthPx, frame.heightPx], warnings: [], probe };
    } finally {
      URL.revokeObjectURL(url);
    }
  }
  if (kind === 'picture') nodes.push(layers.element('Vệt sáng', T(0, 0, 1500, 1050), svg, { id: 'leak' }));
  const { doc, spread } = album(nodes);
  const warnings = [];
  const out = await raster.rasterizeSpread(doc, spread, { pixelsPerUnit: PRINT_PPU, area: 'trim', onWarning: (w) => warnings.push(w.code) });
  const probe = [...out.canvas.getContext('2d').getImageData(out.widthPx >> 1, out.heightPx >> 1, 1, 1).data];
  out.canvas.width = 0;
  return { ms: performance.now() - started, size: [out.widthPx, out.heightPx], warnings, probe };
}

// ---------------------------------------------------------------------------
// The spread of the pictures: red square and a Vietnamese title

/** The album of the printed picture: a red 50 mm square at (10 mm, 10 mm), text on the right page when `family` is given. */
export function printAlbum(family, { text = 'Hạnh phúc' } = {}) {
  const nodes = [layers.rect('Ô đỏ', T(mm(10), mm(10), mm(50), mm(50)), '#ff0000', { id: 'red' })];
  if (family) nodes.push(layers.text('Lời chúc', T(mm(290), mm(150), mm(170), mm(50)), text, family, { id: 'words', fontSize: mm(14), color: '#1a1a1a' }));
  return album(nodes);
}

/** Rasterizes the printed picture and answers it as PNG bytes (base64) with its size and timings. */
export async function printPicture(family, { area = 'bleed', ppu = PRINT_PPU, text } = {}) {
  if (family) {
    try {
      await scanInstalledFonts();
    } catch {
      // the fake bridge may have no font scan
    }
  }
  const { doc, spread } = printAlbum(family, { text });
  const warnings = [];
  let fontMs = 0;
  const started = performance.now();
  const out = await raster.rasterizeSpread(doc, spread, { pixelsPerUnit: ppu, area, onWarning: (w) => warnings.push(w), onJob: (job) => { fontMs = job.fontPaintMs ?? 0; } });
  const drawMs = performance.now() - started;
  const blob = await new Promise((r) => out.canvas.toBlob(r, 'image/png'));
  out.canvas.width = 0;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text64 = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text64 += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return { png: btoa(text64), widthPx: out.widthPx, heightPx: out.heightPx, warnings, drawMs, fontMs };
}

/** The markup of the picture's vector layers without text (for an outside SVG renderer). */
export function printMarkupWithoutText(ppu = PRINT_PPU) {
  const { doc, spread } = printAlbum(null);
  const frame = raster.outputFrame(doc, spread, { pixelsPerUnit: ppu, area: 'bleed' });
  return import('react-dom/server').then(({ renderToStaticMarkup }) => renderToStaticMarkup(renderSpreadSvg({
    doc, spread, area: 'bleed', layers: { background: 'full', depthOverlays: false },
    options: { idPrefix: 'x', pixelsPerUnit: Math.max(frame.sx, frame.sy), purpose: 'export', vectorOnly: true },
    widthPx: frame.widthPx, heightPx: frame.heightPx,
  })));
}

/** Mounts a component using useSpreadThumbnail and answers what it shows once drawn. */
export async function hookThumbnail() {
  const { doc, spread } = album([layers.rect('R', T(0, 0, 750, 1050), '#ff0000')]);
  const el = document.createElement('div');
  document.body.append(el);
  const root = createRoot(el);
  const seen = [];
  function View() {
    const { thumbnail, error } = useSpreadThumbnail(doc, spread, 150, true);
    seen.push(thumbnail ? thumbnail.widthPx : error ? 'error' : null);
    return thumbnail ? createElement('img', { src: thumbnail.url, alt: '' }) : null;
  }
  flushSync(() => root.render(createElement(View)));
  const started = performance.now();
  while (!el.querySelector('img') && performance.now() - started < 10000) await new Promise((r) => setTimeout(r, 20));
  const img = el.querySelector('img');
  await img?.decode();
  const size = img ? [img.naturalWidth, img.naturalHeight] : null;
  root.unmount();
  el.remove();
  return { size, seen: seen.filter((s) => s !== null) };
}

/**
 * The printed picture written as an export would: `export_begin` in
 * `baseDir`, the PNG through `export_write_image` at 300 dpi, `export_finish`.
 */
export async function exportPrintPicture(baseDir, family, { text } = {}) {
  const { call, invokeRawCommand, exportHeader } = await import('../../../../src/invoke-core/bridge.js');
  const pic = await printPicture(family, { text });
  const job = await call('export_begin', { request: { baseDir, folderName: 'Album in thử' } });
  const bytes = Uint8Array.from(atob(pic.png), (c) => c.charCodeAt(0));
  const started = performance.now();
  const written = await invokeRawCommand('export_write_image', bytes, exportHeader({ jobId: job.jobId, fileName: 'trai-01.png', format: 'png', dpi: 300 }));
  const writeMs = performance.now() - started;
  const finished = await call('export_finish', { jobId: job.jobId });
  return { written, finished, widthPx: pic.widthPx, heightPx: pic.heightPx, warnings: pic.warnings, drawMs: pic.drawMs, fontMs: pic.fontMs, writeMs };
}

/**
 * The benchmark spread: 40 × 30 cm at 300 dpi with 3 mm bleed, four photos
 * (their files as proxies), three texts and a decoration; drawn `rounds`
 * times and written as JPEG through the export commands, each step timed.
 */
export async function benchSpread(photoPaths, baseDir, rounds = 3) {
  const { call, invokeRawCommand, exportHeader, fileUrl } = await import('../../../../src/invoke-core/bridge.js');
  const { raiseAssetImageGeneration } = await import('../../../../src/render/graded/inputs.js');
  const assets = photoPaths.map((p, i) => ({ id: `p${i}`, name: `photo-${i}.jpg`, proxyPath: p, width: 6000, height: 4000 }));
  const boxes = [T(30, 30, 570, 420), T(630, 30, 570, 420), T(30, 480, 570, 420), T(630, 480, 570, 420)];
  const flower = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><g fill="#c0716b"><circle cx="10" cy="5" r="4"/><circle cx="15" cy="10" r="4"/><circle cx="10" cy="15" r="4"/><circle cx="5" cy="10" r="4"/></g><circle cx="10" cy="10" r="3" fill="#f2d16b"/></svg>';
  const nodes = [
    ...boxes.map((b, i) => layers.photo(`Ảnh ${i}`, b, `p${i}`, { id: `photo${i}`, adjustments: i === 0 ? { exposure: 0.2, contrast: 10 } : {} })),
    layers.text('Tiêu đề', T(60, 150, 500, 120), 'Trăm năm hạnh phúc', 'Great Vibes', { fontSize: 60, color: '#ffffff' }),
    layers.text('Tên', T(660, 600, 500, 100), 'MINH & LAN', 'League Spartan', { fontSize: 48, fontWeight: 700, color: '#ffffff' }),
    layers.text('Ngày', T(660, 720, 500, 60), '12.10.2026', 'Yrsa', { fontSize: 36, color: '#ffffff' }),
    layers.element('Hoa', T(540, 400, 120, 120), flower, { id: 'flower' }),
  ];
  const { doc, spread } = album(nodes, { assets, pageWidthMm: 200, pageHeightMm: 300 });
  const ppu = 300 / 25.4 / 3;
  const samples = [];
  for (let r = 0; r < rounds; r += 1) {
    raiseAssetImageGeneration();
    const t0 = performance.now();
    const job = await call('export_begin', { request: { baseDir, folderName: `bench-${r}` } });
    const t1 = performance.now();
    const out = await raster.rasterizeSpread(doc, spread, { pixelsPerUnit: ppu, area: 'bleed', imageSource: 'proxy' });
    const t2 = performance.now();
    const blob = await new Promise((res) => out.canvas.toBlob(res, 'image/jpeg', 0.95));
    out.canvas.width = 0;
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const t3 = performance.now();
    const written = await invokeRawCommand('export_write_image', bytes, exportHeader({ jobId: job.jobId, fileName: 'spread-01.jpg', format: 'jpeg', dpi: 300 }));
    const t4 = performance.now();
    await call('export_finish', { jobId: job.jobId });
    const t5 = performance.now();
    samples.push({ beginMs: t1 - t0, rasterizeMs: t2 - t1, encodeMs: t3 - t2, writeMs: t4 - t3, finishMs: t5 - t4, totalMs: t5 - t0, size: [written.widthPx, written.heightPx], bytes: written.bytesWritten, path: written.path });
  }
  void fileUrl;
  return samples;
}

function cutoutUrl(w, h) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d');
  ctx.fillStyle = '#ffffff';
  ctx.beginPath();
  ctx.ellipse(w / 2, h / 2, w / 4, h / 4, 0, 0, Math.PI * 2);
  ctx.fill();
  return c.toDataURL('image/png');
}

const flat = (w, h, colour) => {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d');
  ctx.fillStyle = colour;
  ctx.fillRect(0, 0, w, h);
  return c.toDataURL('image/png');
};

/** Raster elements (contained, coloured over, shadowed), raster-fallback text (stretched), a graded photo with its subject above a later layer. */
export async function rasterAndPhotoLayers() {
  const assets = [{ id: 'p1', name: 'p1.png', width: 600, height: 400, previewUrl: pictureUrl(600, 400, ['#e0c020', '#20a0e0']), subjectCutoutUrl: cutoutUrl(600, 400) }];
  const nodes = [
    layers.picture('Ảnh dán', T(100, 100, 400, 400), flat(200, 100, '#00c000'), { id: 'sticker',
      layerEffects: layers.effects({
        dropShadow: { enabled: true, color: '#000000', opacity: 1, blur: 0, offsetX: 0, offsetY: 40, spread: 0 },
        colorOverlay: { enabled: true, color: '#ff00ff', opacity: 1, keepLuminance: false },
      }) }),
    layers.text('Chữ ảnh', T(600, 100, 200, 100), 'x', 'Great Vibes', { id: 'fallback', useRasterFallback: true, rasterFallback: { src: flat(50, 50, '#0000ff') } }),
    layers.picture('Hỏng', T(850, 600, 100, 100), 'data:image/png;base64,AAAA', { id: 'broken' }),
    layers.photo('Ảnh', T(900, 100, 450, 300), 'p1', { id: 'photo', depthSubjectOverlay: true, adjustments: { exposure: 0.5, contrast: 20 } }),
    layers.rect('Che', T(1000, 150, 250, 200), '#ff0000', { id: 'cover' }),
  ];
  const { doc, spread } = album(nodes, { assets });
  const ppu = 0.5;
  const drawn = await draw(doc, spread, { pixelsPerUnit: ppu, area: 'trim' }, [
    [150, 75], [150, 150], [150, 210], [350, 75], [1125 / 2, 250 / 2], [1010 / 2, 160 / 2],
  ]);
  const subject = await raster.rasterizeLayer(doc, spread, 'photo', { pixelsPerUnit: ppu, area: 'trim', layerPart: 'subject' });
  const facts = subject ? { size: [subject.widthPx, subject.heightPx], centre: pixel(subject.canvas, Math.floor(subject.widthPx / 2), Math.floor(subject.heightPx / 2)), corner: pixel(subject.canvas, 3, 3) } : null;
  if (subject) subject.canvas.width = 0;
  const noSubject = await raster.rasterizeLayer(doc, spread, 'cover', { pixelsPerUnit: ppu, area: 'trim', layerPart: 'subject' });
  return { pixels: drawn.pixels, warnings: drawn.warnings, error: drawn.error, subject: facts, noSubject };
}

/**
 * A spread of every kind of step drawn whole and in bands of several
 * heights, also on bands held in memory: the pixels of each band against
 * those of the whole drawing. Answers per band height {rows, bands seen,
 * rows covered, channel values that differ by more than 3, the largest
 * difference} and the whole's size.
 */
export async function bandsMatchWhole() {
  const assets = [
    { id: 'p1', name: 'p1.png', width: 600, height: 400, previewUrl: pictureUrl(600, 400, ['#e0c020', '#20a0e0']), subjectCutoutUrl: cutoutUrl(600, 400) },
    { id: 'p2', name: 'p2.png', width: 300, height: 500, previewUrl: pictureUrl(300, 500, ['#40a060', '#a04080']) },
  ];
  const shadow = { enabled: true, color: '#102030', opacity: 0.8, blur: 12, offsetX: 10, offsetY: 14, spread: 2 };
  const nodes = [
    layers.rect('Nền', T(40, 60, 700, 500), '#d8c8b0'),
    layers.photo('Ảnh tròn', T(80, 90, 520, 420, 8), 'p2', { id: 'round', frameShape: 'ellipse', clipToBelow: true, flipX: true, opacity: 0.85 }),
    layers.photo('Ảnh mờ', T(760, 80, 620, 520, -6), 'p1', {
      id: 'faded', strokeWidth: 8, strokeColor: '#fefefe', strokeGap: 12, cornerRadius: 30,
      fade: { direction: 'bottom', start: 0.55, end: 1 },
      layerEffects: layers.effects({ dropShadow: shadow, colorOverlay: { enabled: true, color: '#ff8000', opacity: 0.25, keepLuminance: false } }),
    }),
    layers.photo('Ảnh nổi', T(300, 620, 450, 300), 'p1', { id: 'depth', depthSubjectOverlay: true, blendMode: 'multiply' }),
    layers.rect('Che', T(420, 700, 250, 150), '#3050ff', { id: 'cover', opacity: 0.6 }),
    layers.picture('Ảnh dán', T(900, 650, 300, 300), flat(200, 100, '#00c000'), { id: 'sticker', layerEffects: layers.effects({ dropShadow: { ...shadow, blur: 0 } }) }),
    layers.text('Tên', T(150, 880, 1100, 160), 'Lan & Minh', 'Great Vibes', { id: 'names', fontSize: 90 }),
    layers.text('Nhân', T(200, 960, 1000, 120), 'ngày cưới', 'Great Vibes', { id: 'mult', blendMode: 'multiply', color: '#c03060', fontSize: 70 }),
    layers.element('Hoa', T(1250, 820, 200, 200), '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="#7040a0"/></svg>', { id: 'flower' }),
  ];
  const { doc, spread } = album(nodes, { assets, background: { type: 'color', value: '#fbf7f0', isSplit: true, splitColorB: '#e8f0f8', noise: 0.3 } });
  const options = { pixelsPerUnit: 0.6, area: 'bleed' };
  const whole = await raster.rasterizeSpread(doc, spread, options);
  const { widthPx: W, heightPx: H } = whole;
  const reference = whole.canvas.getContext('2d').getImageData(0, 0, W, H).data;
  whole.canvas.width = 0;
  const results = [];
  for (const [rows, cpuBands] of [[37, false], [128, false], [53, true], [H + 10, false]]) {
    let differing = 0;
    let largest = 0;
    let bands = 0;
    let next = 0;
    await raster.rasterizeSpreadInBands(doc, spread, { ...options, bandRows: rows, cpuBands }, async (ctx, top, height) => {
      if (top !== next) throw new Error(`band at ${top}, expected ${next}`);
      next = top + height;
      bands += 1;
      const data = ctx.getImageData(0, 0, W, height).data;
      for (let i = 0; i < data.length; i += 1) {
        const d = Math.abs(data[i] - reference[top * W * 4 + i]);
        if (d > 3) differing += 1;
        if (d > largest) largest = d;
      }
      await new Promise((r) => setTimeout(r, 0));
    });
    results.push({ rows, cpuBands, bands, covered: next, differing, largest });
  }
  return { size: [W, H], results };
}
