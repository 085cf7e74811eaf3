// The photo-layout catalog: arrangements of empty photo frames for covers,
// inner spreads of the two album sizes, panoramic reportage spreads and
// social posts, and the choice of layouts that suit a page.
//
// Pure data and arithmetic: no React, no DOM.

// Each row: id, the aspect of the page it was drawn for, then its slots as
// "x y w h [shape] [rNN]" separated by ";" (fractions of the whole surface).
const ROWS = [
  'cov-25x35-01 0.714 0.06 0.06 0.88 0.88',
  'cov-25x35-02 0.714 0.14 0.1 0.72 0.68 arch',
  'cov-25x35-03 0.714 0.16 0.12 0.68 0.58 rounded r16',
  'cov-25x35-04 0.714 0.1 0.08 0.8 0.42; 0.1 0.53 0.8 0.39',
  'cov-25x35-05 0.714 0.1 0.08 0.8 0.48; 0.1 0.59 0.385 0.31; 0.515 0.59 0.385 0.31',
  'cov-25x35-06 0.714 0.18 0.18 0.64 0.46 circle',
  'cov-25x35-07 0.714 0.16 0.14 0.68 0.56 quatrefoil',
  'cov-30x30-01 1 0.05 0.05 0.9 0.9',
  'cov-30x30-02 1 0.2 0.14 0.6 0.64',
  'cov-30x30-03 1 0.22 0.12 0.56 0.68 arch',
  'cov-30x30-04 1 0.08 0.16 0.4 0.66; 0.52 0.16 0.4 0.66',
  'cov-30x30-05 1 0.08 0.1 0.52 0.8; 0.63 0.1 0.29 0.385; 0.63 0.515 0.29 0.385',
  'cov-30x30-06 1 0.12 0.12 0.36 0.36; 0.52 0.12 0.36 0.36; 0.12 0.52 0.36 0.36; 0.52 0.52 0.36 0.36',
  'cov-30x30-07 1 0.18 0.14 0.64 0.64 octagon',
  'lay-25x35-01 1.428 0.03 0.04 0.94 0.92',
  'lay-25x35-02 1.428 0.05 0.07 0.4 0.86',
  'lay-25x35-03 1.428 0.04 0.06 0.43 0.88; 0.53 0.06 0.43 0.88',
  'lay-25x35-04 1.428 0.08 0.22 0.34 0.56; 0.51 0.04 0.46 0.92',
  'lay-25x35-05 1.428 0.03 0.05 0.45 0.9; 0.52 0.05 0.45 0.435; 0.52 0.515 0.45 0.435',
  'lay-25x35-06 1.428 0.03 0.08 0.215 0.84; 0.26 0.08 0.215 0.84; 0.52 0.05 0.45 0.9',
  'lay-25x35-07 1.428 0.04 0.06 0.43 0.425; 0.04 0.515 0.43 0.425; 0.53 0.06 0.43 0.425; 0.53 0.515 0.43 0.425',
  'lay-25x35-08 1.428 0.03 0.05 0.45 0.9; 0.52 0.05 0.45 0.28; 0.52 0.36 0.218 0.59; 0.752 0.36 0.218 0.59',
  'lay-25x35-09 1.428 0.03 0.06 0.215 0.425; 0.26 0.06 0.215 0.425; 0.03 0.515 0.215 0.425; 0.26 0.515 0.215 0.425; 0.52 0.06 0.45 0.88',
  'lay-25x35-10 1.428 0.03 0.06 0.29 0.425; 0.335 0.06 0.29 0.425; 0.64 0.06 0.33 0.425; 0.03 0.515 0.33 0.425; 0.375 0.515 0.29 0.425; 0.68 0.515 0.29 0.425',
  'lay-25x35-11 1.428 0.03 0.05 0.45 0.56; 0.03 0.63 0.218 0.32; 0.262 0.63 0.218 0.32; 0.52 0.05 0.218 0.435; 0.752 0.05 0.218 0.435; 0.52 0.515 0.218 0.435; 0.752 0.515 0.218 0.435',
  'lay-25x35-12 1.428 0.03 0.06 0.215 0.425; 0.26 0.06 0.215 0.425; 0.03 0.515 0.215 0.425; 0.26 0.515 0.215 0.425; 0.52 0.06 0.215 0.425; 0.75 0.06 0.215 0.425; 0.52 0.515 0.215 0.425; 0.75 0.515 0.215 0.425',
  'lay-25x35-13 1.428 0.04 0.1 0.29 0.8 parallelogram; 0.355 0.1 0.29 0.8 parallelogram; 0.67 0.1 0.29 0.8 parallelogram',
  'lay-25x35-14 1.428 0.03 0.05 0.29 0.58; 0.335 0.05 0.145 0.28; 0.335 0.35 0.145 0.28; 0.03 0.65 0.22 0.3; 0.265 0.65 0.215 0.3; 0.52 0.05 0.22 0.28; 0.755 0.05 0.215 0.28; 0.52 0.35 0.45 0.3; 0.52 0.67 0.22 0.28; 0.755 0.67 0.215 0.28',
  'lay-30x30-01 2 0.025 0.04 0.95 0.92',
  'lay-30x30-02 2 0.04 0.06 0.43 0.88',
  'lay-30x30-03 2 0.04 0.08 0.42 0.84; 0.54 0.08 0.42 0.84',
  'lay-30x30-04 2 0.08 0.12 0.34 0.76; 0.52 0.04 0.45 0.92',
  'lay-30x30-05 2 0.03 0.05 0.44 0.9; 0.52 0.08 0.215 0.84; 0.755 0.08 0.215 0.84',
  'lay-30x30-06 2 0.04 0.06 0.43 0.42; 0.04 0.52 0.43 0.42; 0.52 0.06 0.44 0.88',
  'lay-30x30-07 2 0.05 0.1 0.27 0.8 arch; 0.365 0.1 0.27 0.8 arch; 0.68 0.1 0.27 0.8 arch',
  'lay-30x30-08 2 0.03 0.12 0.14 0.76; 0.185 0.12 0.14 0.76; 0.34 0.12 0.14 0.76; 0.52 0.05 0.45 0.9',
  'lay-30x30-09 2 0.03 0.06 0.28 0.88; 0.325 0.06 0.15 0.425; 0.325 0.515 0.15 0.425; 0.52 0.06 0.45 0.88',
  'lay-30x30-10 2 0.03 0.05 0.45 0.9; 0.52 0.05 0.215 0.435; 0.755 0.05 0.215 0.435; 0.52 0.515 0.215 0.435; 0.755 0.515 0.215 0.435',
  'lay-30x30-11 2 0.03 0.05 0.29 0.9; 0.335 0.05 0.145 0.435; 0.335 0.515 0.145 0.435; 0.52 0.05 0.215 0.435; 0.755 0.05 0.215 0.435; 0.52 0.515 0.45 0.435',
  'lay-30x30-12 2 0.03 0.05 0.215 0.435; 0.26 0.05 0.215 0.435; 0.03 0.515 0.215 0.435; 0.26 0.515 0.215 0.435; 0.52 0.05 0.45 0.52; 0.52 0.6 0.218 0.35; 0.752 0.6 0.218 0.35',
  'lay-30x30-13 2 0.03 0.05 0.215 0.435; 0.26 0.05 0.215 0.435; 0.03 0.515 0.215 0.435; 0.26 0.515 0.215 0.435; 0.52 0.05 0.215 0.435; 0.755 0.05 0.215 0.435; 0.52 0.515 0.215 0.435; 0.755 0.515 0.215 0.435',
  'lay-30x30-14 2 0.03 0.05 0.14 0.28; 0.185 0.05 0.14 0.28; 0.34 0.05 0.14 0.28; 0.03 0.36 0.215 0.28; 0.265 0.36 0.215 0.28; 0.03 0.67 0.14 0.28; 0.185 0.67 0.14 0.28; 0.34 0.67 0.14 0.28; 0.52 0.05 0.45 0.9',
  'lay-30x30-15 2 0.06 0.12 0.38 0.76 quatrefoil; 0.52 0.06 0.215 0.425 diamond; 0.755 0.06 0.215 0.425; 0.52 0.515 0.45 0.425',
  'lay-30x30-16 2 0.03 0.05 0.14 0.435; 0.185 0.05 0.14 0.435; 0.34 0.05 0.14 0.435; 0.03 0.515 0.14 0.435; 0.185 0.515 0.14 0.435; 0.34 0.515 0.14 0.435; 0.52 0.05 0.14 0.435; 0.675 0.05 0.14 0.435; 0.83 0.05 0.14 0.435; 0.52 0.515 0.14 0.435; 0.675 0.515 0.14 0.435; 0.83 0.515 0.14 0.435',
  'psc-01 2.8 0.02 0.05 0.46 0.9; 0.51 0.05 0.23 0.9; 0.75 0.05 0.23 0.9',
  'psc-02 2.8 0.02 0.06 0.3 0.88; 0.335 0.06 0.145 0.425; 0.335 0.515 0.145 0.425; 0.51 0.06 0.47 0.425; 0.51 0.515 0.47 0.425',
  'psc-03 2.8 0.02 0.06 0.225 0.425; 0.255 0.06 0.225 0.425; 0.02 0.515 0.46 0.425; 0.52 0.06 0.46 0.425; 0.52 0.515 0.225 0.425; 0.755 0.515 0.225 0.425',
  'psc-04 2.8 0.02 0.05 0.31 0.9; 0.34 0.05 0.14 0.28; 0.34 0.36 0.14 0.28; 0.34 0.67 0.14 0.28; 0.51 0.05 0.47 0.48; 0.51 0.56 0.23 0.39; 0.75 0.56 0.23 0.39',
  'psc-05 2.8 0.02 0.05 0.15 0.435; 0.18 0.05 0.15 0.435; 0.34 0.05 0.15 0.435; 0.02 0.515 0.23 0.435; 0.26 0.515 0.23 0.435; 0.51 0.05 0.23 0.435; 0.75 0.05 0.23 0.435; 0.51 0.515 0.23 0.435; 0.75 0.515 0.23 0.435',
  'psc-06 2.8 0.02 0.06 0.46 0.42; 0.02 0.52 0.46 0.42; 0.52 0.06 0.225 0.88; 0.755 0.06 0.225 0.88',
  'psc-07 2.8 0.02 0.05 0.225 0.435; 0.255 0.05 0.225 0.435; 0.02 0.515 0.145 0.435; 0.18 0.515 0.145 0.435; 0.34 0.515 0.14 0.435; 0.52 0.05 0.145 0.435; 0.68 0.05 0.145 0.435; 0.84 0.05 0.14 0.435; 0.52 0.515 0.225 0.435; 0.755 0.515 0.225 0.435',
  'soc-01 0.8 0.06 0.06 0.88 0.78',
  'soc-02 0.8 0.12 0.08 0.76 0.74 arch',
  'soc-03 0.8 0.08 0.08 0.84 0.4; 0.08 0.51 0.84 0.4',
  'soc-04 0.8 0.08 0.06 0.84 0.28; 0.08 0.36 0.84 0.28; 0.08 0.66 0.84 0.28',
  'soc-05 0.8 0.08 0.08 0.4 0.39; 0.52 0.08 0.4 0.39; 0.08 0.5 0.4 0.39; 0.52 0.5 0.4 0.39',
  'soc-06 0.8 0.06 0.06 0.88 0.46; 0.06 0.55 0.425 0.18; 0.515 0.55 0.425 0.18; 0.06 0.75 0.425 0.18; 0.515 0.75 0.425 0.18',
  'soc-07 0.8 0.08 0.06 0.84 0.42 trapezoid; 0.08 0.51 0.4 0.42 parallelogram; 0.52 0.51 0.4 0.42 parallelogram',
];

const GRID_GAP_X = 0.008;
const GRID_GAP_Y = 0.012;
const L = 0.025;
const R = 0.52;
const W = 0.455;
const T = 0.05;
const H = 0.9;

const round4 = (v) => Math.round(v * 10000) / 10000;

/** Cells of a grid block, row by row, left to right; every coordinate rounded to 4 decimals. */
export function gridCells(x, y, w, h, cols, rows) {
  const cw = (w - GRID_GAP_X * (cols - 1)) / cols;
  const ch = (h - GRID_GAP_Y * (rows - 1)) / rows;
  const out = [];
  for (let r = 0; r < rows; r += 1) {
    for (let c = 0; c < cols; c += 1) {
      out.push({ x: round4(x + c * (cw + GRID_GAP_X)), y: round4(y + r * (ch + GRID_GAP_Y)), w: round4(cw), h: round4(ch) });
    }
  }
  return out;
}

const frame = (x, y, w, h) => [{ x: round4(x), y: round4(y), w: round4(w), h: round4(h) }];

// The dense grid layouts, placed between the panoramic ones and the social ones.
const GRID_LAYOUTS = [
  ['psc-hd-12', 'psc', 2.8, () => [...gridCells(L, T, W, H, 3, 2), ...gridCells(R, T, W, H, 3, 2)]],
  ['lay-30x30-hd-12', 'layout-30x30', 2, () => [
    ...frame(L, T, W, 0.56), ...gridCells(L, 0.625, W, 0.325, 4, 1), ...gridCells(R, T, W, 0.56, 3, 2), ...frame(R, 0.625, W, 0.325)]],
  ['lay-25x35-hd-14', 'layout-25x35', 1.428, () => [
    ...frame(L, T, W, 0.44), ...gridCells(L, 0.505, W, 0.215, 3, 1), ...gridCells(L, 0.735, W, 0.215, 2, 1), ...gridCells(R, T, W, H, 2, 4)]],
  ['psc-hd-16', 'psc', 2.8, () => [...gridCells(L, T, W, H, 4, 2), ...gridCells(R, T, W, H, 4, 2)]],
  ['lay-30x30-hd-16', 'layout-30x30', 2, () => [
    ...gridCells(L, T, W, H, 2, 4), ...frame(R, T, W, 0.435), ...gridCells(R, 0.5, W, 0.218, 3, 1), ...gridCells(R, 0.732, W, 0.218, 4, 1)]],
  ['lay-25x35-hd-18', 'layout-25x35', 1.428, () => [...gridCells(L, T, W, H, 3, 3), ...gridCells(R, T, W, H, 3, 3)]],
  ['psc-hd-20', 'psc', 2.8, () => [...gridCells(L, T, W, H, 5, 2), ...gridCells(R, T, W, H, 5, 2)]],
  ['lay-30x30-hd-24', 'layout-30x30', 2, () => [...gridCells(L, T, W, H, 3, 4), ...gridCells(R, T, W, H, 3, 4)]],
];

// Designer names (Vietnamese); data only, the tab does not show them.
const CATEGORY_NAMES = {
  'cover-25x35': 'Bìa 25x35', 'cover-30x30': 'Bìa 30x30', 'layout-25x35': 'Trang 25x35', 'layout-30x30': 'Trang 30x30',
  psc: 'Phóng sự', social: 'Mạng xã hội',
};

function categoryOfId(id) {
  if (id.startsWith('cov-25x35')) return 'cover-25x35';
  if (id.startsWith('cov-30x30')) return 'cover-30x30';
  if (id.startsWith('lay-25x35')) return 'layout-25x35';
  if (id.startsWith('lay-30x30')) return 'layout-30x30';
  if (id.startsWith('psc')) return 'psc';
  return 'social';
}

function parseSlot(text) {
  const parts = text.trim().split(/\s+/);
  const [x, y, w, h] = parts.slice(0, 4).map(Number);
  const slot = { x, y, w, h };
  for (const extra of parts.slice(4)) {
    if (/^r\d+(\.\d+)?$/.test(extra)) slot.cornerRadius = Number(extra.slice(1));
    else slot.shape = extra;
  }
  return slot;
}

/** Orientation class of an aspect (width / height). */
export const orientationOf = (aspect) => (aspect < 0.88 ? 'portrait' : aspect > 1.15 ? 'landscape' : 'square');

/** Orientation counts {portrait, landscape, square} of slots drawn on a surface of `aspect`. */
export function slotOrientations(slots, aspect) {
  const counts = { portrait: 0, landscape: 0, square: 0 };
  for (const s of slots) counts[orientationOf((s.w * aspect) / s.h)] += 1;
  return counts;
}

function makePreset(id, category, aspectRatio, slots, n) {
  const o = slotOrientations(slots, aspectRatio);
  return Object.freeze({
    id,
    name: `${CATEGORY_NAMES[category]} ${String(n).padStart(2, '0')} · ${slots.length} ảnh`,
    category,
    slotCount: slots.length,
    orientationSignature: `${o.portrait}:${o.landscape}:${o.square}`,
    aspectRatio,
    slots: Object.freeze(slots.map((s) => Object.freeze(s))),
  });
}

function buildCatalog() {
  const out = [];
  let n = 0;
  const push = (id, category, aspect, slots) => {
    n += 1;
    out.push(makePreset(id, category, aspect, slots, n));
  };
  for (const row of ROWS) {
    const [head, ...rest] = row.split(';');
    const parts = head.trim().split(/\s+/);
    const id = parts[0];
    const aspect = Number(parts[1]);
    const slots = [parseSlot(parts.slice(2).join(' ')), ...rest.map(parseSlot)];
    push(id, categoryOfId(id), aspect, slots);
    if (id === 'psc-07') for (const [gid, cat, a, make] of GRID_LAYOUTS) push(gid, cat, a, make());
  }
  return Object.freeze(out);
}

/** The 66 layouts in catalog order (the order breaks ties). */
export const LAYOUT_PRESETS = buildCatalog();

const MODE_CATEGORIES = {
  single: ['cover-25x35', 'cover-30x30'],
  spread: ['layout-25x35', 'layout-30x30', 'psc'],
  social: ['social'],
};

const logAspectDistance = (a, b) => Math.abs(Math.log(Math.max(0.01, a) / Math.max(0.01, b)));

/**
 * The layouts of a page mode ("single", "spread" or "social"), filtered by a
 * photo count (null: all; `exact`: equal; 9 or more: 9 or more; else equal),
 * nearest aspect first, then fewer slots, then catalog order.
 */
export function layoutsFor(mode, count, exact, aspect) {
  const categories = MODE_CATEGORIES[mode];
  if (!categories) return [];
  const hasCount = Number.isInteger(count) && count >= 0;
  const fits = (p) => {
    if (!hasCount) return true;
    if (exact) return p.slotCount === count;
    if (count >= 9) return p.slotCount >= 9;
    return p.slotCount === count;
  };
  const target = Number.isFinite(aspect) && aspect > 0 ? aspect : 1;
  return LAYOUT_PRESETS
    .map((p, index) => ({ p, index, d: logAspectDistance(p.aspectRatio, target) }))
    .filter(({ p }) => categories.includes(p.category) && fits(p))
    .sort((a, b) => a.d - b.d || a.p.slotCount - b.p.slotCount || a.index - b.index)
    .map(({ p }) => p);
}

/** The record handed to `applyLayoutPreset`: id, name, category ("social", "cover" or "spread"), slotCount, slots {x, y, w, h, r, s}. */
export function layoutForApply(preset) {
  const category = preset.category === 'social' ? 'social' : preset.category.startsWith('cover') ? 'cover' : 'spread';
  return {
    id: preset.id,
    name: preset.name,
    category,
    slotCount: preset.slotCount,
    slots: preset.slots.map((s) => {
      const slot = { x: s.x, y: s.y, w: s.w, h: s.h, r: s.rotation ?? 0 };
      if (s.shape) slot.s = s.shape;
      if (s.cornerRadius !== undefined) slot.cornerRadius = s.cornerRadius;
      return slot;
    }),
  };
}

/** Page mode of a surface kind: inner spread "spread", covers "single", social "social", slides none. */
export function pageModeOf(kind) {
  if (kind === 'innerSpread') return 'spread';
  if (kind === 'frontCover' || kind === 'backCover') return 'single';
  if (kind === 'social') return 'social';
  return null;
}
