// Fixed multi-photo layouts of social posts (Facebook multi-photo posts and
// Instagram profile grids) and the cell layouts of the social Layouts tab,
// with the geometry that places cells on a slide. Pure: no stores, no DOM.

// ---------------------------------------------------------------------------
// Collage layouts: a design canvas cut into pieces, piece 1 first.

const FACEBOOK = [
  ['fb-2-landscape', 'landscape', 1920, 1920, '0,0,1920,960;0,960,1920,960', false],
  ['fb-2-portrait', 'portrait', 1920, 1920, '0,0,960,1920;960,0,960,1920', true],
  ['fb-2-square', 'square', 1920, 960, '0,0,960,960;960,0,960,960', false],
  ['fb-3-landscape', 'landscape', 1920, 1920, '0,0,1920,960;0,960,960,960;960,960,960,960', false],
  ['fb-3-portrait', 'portrait', 1920, 1920, '0,0,960,1920;960,0,960,960;960,960,960,960', false],
  ['fb-4-square', 'square', 1920, 1920, '0,0,960,960;960,0,960,960;0,960,960,960;960,960,960,960', false],
  ['fb-4-landscape', 'landscape', 1920, 1920, '0,0,1920,1280;0,1280,640,640;640,1280,640,640;1280,1280,640,640', true],
  ['fb-4-portrait', 'portrait', 1920, 1920, '0,0,1280,1920;1280,0,640,640;1280,640,640,640;1280,1280,640,640', true],
  ['fb-5-square', 'square', 1920, 1600, '0,0,960,960;960,0,960,960;0,960,640,640;640,960,640,640;1280,960,640,640', false],
  ['fb-5-portrait', 'portrait', 1920, 1920, '0,0,960,960;0,960,960,960;960,0,960,640;960,640,960,640;960,1280,960,640', true],
];

const parsePieces = (text) => text.split(';').map((p) => {
  const [x, y, width, height] = p.split(',').map(Number);
  return Object.freeze({ x, y, width, height });
});

export const GRID_TILE = Object.freeze({ width: 1080, height: 1440 });
export const GRID_MAX_ROWS = 4;

/** The pieces of an Instagram profile grid of r rows: bottom row first, right to left. */
function gridPieces(rows) {
  const out = [];
  for (let r = rows - 1; r >= 0; r -= 1) {
    for (let c = 2; c >= 0; c -= 1) {
      out.push(Object.freeze({ x: c * GRID_TILE.width, y: r * GRID_TILE.height, width: GRID_TILE.width, height: GRID_TILE.height }));
    }
  }
  return out;
}

/** Layout id → {id, platform, width, height, pieces, photoCount, orientation?, lessCommon?, rows?}. */
export const collageLayouts = new Map([
  ...FACEBOOK.map(([id, orientation, width, height, pieces, lessCommon]) => {
    const list = Object.freeze(parsePieces(pieces));
    return [id, Object.freeze({ id, platform: 'facebook', orientation, lessCommon, width, height, pieces: list, photoCount: list.length })];
  }),
  ...Array.from({ length: GRID_MAX_ROWS }, (_, i) => {
    const rows = i + 1;
    const id = `ig-grid-${rows}`;
    const pieces = Object.freeze(gridPieces(rows));
    return [id, Object.freeze({ id, platform: 'instagram', rows, width: 3 * GRID_TILE.width, height: rows * GRID_TILE.height, pieces, photoCount: pieces.length })];
  }),
]);

/** The collage layouts of one platform, in catalogue order. */
export const collageLayoutsOf = (platform) => [...collageLayouts.values()].filter((l) => l.platform === platform);

// ---------------------------------------------------------------------------
// Aspect classes and safe zones

/** The aspect class of a width × height: landscape, square, portrait or tall. */
export function aspectClass(width, height) {
  const r = width / height;
  if (r >= 1.15) return 'landscape';
  if (r >= 0.9) return 'square';
  if (r >= 0.65) return 'portrait';
  return 'tall';
}

/** The platform interface zones of a tall part (px), or null for other shapes. */
export function safeZones(width, height) {
  if (aspectClass(width, height) !== 'tall') return null;
  return { top: (height * 250) / 1920, bottom: (height * 340) / 1920, side: (width * 60) / 1080 };
}

// ---------------------------------------------------------------------------
// Cell layouts

const SPACING = Object.freeze({
  full: { inset: false, gap: 0 },
  inset: { inset: true },
  flush: { inset: false, gap: 0 },
  hairline: { inset: false, gap: 0.005 },
  wide: { inset: false, gap: 0.035 },
  band: { inset: true, marginX: 0.05, marginY: 0.23, gap: 0.01 },
  'band-wide': { inset: true, marginX: 0.09, marginY: 0.25, gap: 0.01 },
  'passe-partout': { inset: true, marginX: 0.18, marginY: 0.2, gap: 0.006 },
  gallery: { inset: true, marginX: 0.07, marginY: 0.06, gap: 0.014 },
  tight: { inset: true, marginX: 0.03, marginY: 0.03, gap: 0.008 },
});

const spacingOf = (spacing) => (typeof spacing === 'string' ? SPACING[spacing] : spacing);

const shape = (cols, rows, cells, spacing) => ({ cols, rows, cells: cells.map((c) => Object.freeze([...c])), ...spacingOf(spacing) });

/** Equal cells, row by row. */
function grid(cols, rows, spacing = 'inset') {
  const cells = [];
  for (let r = 0; r < rows; r += 1) for (let c = 0; c < cols; c += 1) cells.push([c, r, 1, 1]);
  return shape(cols, rows, cells, spacing);
}

const cells = (cols, rows, list, spacing = 'inset') => shape(cols, rows, list, spacing);

const lcm = (a, b) => {
  const g = (x, y) => (y === 0 ? x : g(y, x % y));
  return (a * b) / g(a, b);
};

/** One row per count, each of that many equal cells. */
function rows(counts, spacing = 'hairline') {
  const cols = counts.reduce(lcm, 1);
  const list = [];
  counts.forEach((n, r) => {
    for (let i = 0; i < n; i += 1) list.push([(i * cols) / n, r, cols / n, 1]);
  });
  return shape(cols, counts.length, list, spacing);
}

/** A grid whose listed blocks [x, y, w, h] are merged cells, at their top-left cell's place. */
function merged(cols, rowCount, blocks, spacing = 'hairline') {
  const covered = new Map();
  for (const b of blocks) {
    for (let y = b[1]; y < b[1] + b[3]; y += 1) for (let x = b[0]; x < b[0] + b[2]; x += 1) covered.set(`${x},${y}`, b);
  }
  const list = [];
  for (let r = 0; r < rowCount; r += 1) {
    for (let c = 0; c < cols; c += 1) {
      const b = covered.get(`${c},${r}`);
      if (!b) list.push([c, r, 1, 1]);
      else if (b[0] === c && b[1] === r) list.push([...b]);
    }
  }
  return shape(cols, rowCount, list, spacing);
}

const staggered2 = () => cells(12, 12, [[0, 0, 6, 7], [6, 5, 6, 7]], 'gallery');
const staggered3 = () => cells(12, 12, [[4, 0, 8, 5], [0, 3, 3, 4], [3, 7, 7, 5]], 'gallery');
const bento7 = () => cells(3, 6, [[0, 0, 1, 2], [0, 2, 1, 4], [1, 0, 1, 2], [1, 2, 1, 2], [1, 4, 1, 2], [2, 0, 1, 3], [2, 3, 1, 3]], 'hairline');
const bento8 = () => cells(3, 6, [[0, 0, 1, 2], [0, 2, 1, 2], [0, 4, 1, 2], [1, 0, 1, 4], [1, 4, 1, 2], [2, 0, 1, 2], [2, 2, 1, 2], [2, 4, 1, 2]], 'hairline');
const sixTwo = (spacing = 'inset') => cells(6, 2, [[0, 0, 3, 1], [3, 0, 3, 1], [0, 1, 2, 1], [2, 1, 2, 1], [4, 1, 2, 1]], spacing);
const full = () => grid(1, 1, 'full');
const single = (spacing) => cells(1, 1, [[0, 0, 1, 1]], spacing);
const m2x1 = [[0, 0, 2, 1]];
const m2x2 = [[1, 1, 2, 2]];

const SQUARE = [
  [1, full()], [1, grid(1, 1)], [1, single('band-wide')], [1, single({ inset: true, marginX: 0.14, marginY: 0.14 })],
  [2, grid(2, 1)], [2, grid(1, 2)], [2, grid(1, 2, 'flush')], [2, staggered2()],
  [3, cells(2, 2, [[0, 0, 1, 2], [1, 0, 1, 1], [1, 1, 1, 1]])], [3, cells(2, 2, [[0, 0, 2, 1], [0, 1, 1, 1], [1, 1, 1, 1]])],
  [3, grid(1, 3, 'flush')], [3, grid(1, 3, 'hairline')], [3, staggered3()],
  [4, grid(2, 2)], [4, grid(2, 2, 'hairline')], [4, grid(2, 2, 'wide')], [4, grid(2, 2, 'passe-partout')],
  [5, sixTwo()], [5, cells(4, 2, [[0, 0, 2, 2], [2, 0, 1, 1], [3, 0, 1, 1], [2, 1, 1, 1], [3, 1, 1, 1]])],
  [6, grid(3, 2)], [6, grid(2, 3)], [7, bento7()], [8, bento8()],
  [9, grid(3, 3, 'flush')], [9, grid(3, 3, 'hairline')], [9, grid(3, 3, 'gallery')],
  [10, rows([3, 4, 3])], [10, rows([2, 3, 3, 2], 'flush')],
  [11, merged(4, 3, m2x1)], [11, rows([3, 4, 4], 'flush')],
  [12, grid(4, 3, 'hairline')], [12, grid(4, 3, 'flush')],
  [13, merged(4, 4, m2x2)], [13, rows([4, 5, 4], 'flush')],
  [14, merged(4, 4, [[0, 0, 2, 1], [2, 3, 2, 1]])], [14, rows([3, 4, 4, 3], 'flush')],
  [15, grid(5, 3, 'hairline')], [15, merged(4, 4, m2x1)],
  [16, grid(4, 4, 'hairline')], [16, grid(4, 4, 'flush')],
  [17, merged(5, 4, m2x2)], [17, rows([4, 5, 4, 4], 'flush')],
  [18, merged(5, 4, [[0, 0, 2, 1], [3, 3, 2, 1]])], [18, rows([4, 5, 5, 4], 'flush')],
  [19, merged(5, 4, m2x1)], [19, rows([4, 5, 5, 5], 'flush')],
  [20, grid(5, 4, 'hairline')], [20, grid(5, 4, 'flush')],
  [21, merged(5, 5, [[1, 1, 2, 2], [0, 0, 2, 1]])], [21, rows([4, 4, 5, 4, 4], 'flush')],
  [22, merged(5, 5, m2x2)], [22, merged(5, 5, m2x2, 'flush')],
  [23, merged(5, 5, [[0, 0, 2, 1], [3, 4, 2, 1]])], [23, merged(5, 5, [[0, 0, 2, 1], [3, 4, 2, 1]], 'flush')],
  [24, grid(6, 4, 'hairline')], [24, merged(5, 5, m2x1)],
  [25, grid(5, 5, 'hairline')], [25, grid(5, 5, 'flush')], [25, grid(5, 5, 'tight')],
];

const PORTRAIT = [
  [1, full()], [1, grid(1, 1)], [1, single('band-wide')], [1, single('passe-partout')],
  [2, grid(1, 2)], [2, grid(1, 2, 'flush')], [2, grid(2, 1)], [2, grid(2, 1, 'band')], [2, staggered2()],
  [3, cells(2, 3, [[0, 0, 2, 2], [0, 2, 1, 1], [1, 2, 1, 1]])], [3, cells(2, 3, [[0, 0, 1, 1], [1, 0, 1, 1], [0, 1, 2, 2]])],
  [3, grid(1, 3)], [3, grid(1, 3, 'flush')], [3, grid(1, 3, 'hairline')], [3, staggered3()],
  [4, grid(2, 2)], [4, grid(2, 2, 'hairline')], [4, grid(2, 2, 'wide')], [4, grid(2, 2, 'passe-partout')],
  [5, sixTwo()], [5, sixTwo({ inset: true, marginX: 0.05, marginY: 0.21, gap: 0.008 })],
  [5, cells(2, 3, [[0, 0, 2, 1], [0, 1, 1, 1], [1, 1, 1, 1], [0, 2, 1, 1], [1, 2, 1, 1]])],
  [6, grid(2, 3)], [6, grid(2, 3, 'hairline')], [6, grid(3, 2, 'band')], [7, bento7()], [8, bento8()],
  [9, grid(3, 3, 'flush')], [9, grid(3, 3, 'hairline')], [9, grid(3, 3, 'gallery')],
  [10, rows([2, 3, 3, 2])], [10, rows([3, 4, 3], 'flush')],
  [11, merged(3, 4, m2x1)], [11, rows([2, 3, 3, 3], 'flush')],
  [12, grid(3, 4, 'hairline')], [12, grid(3, 4, 'flush')],
  [13, merged(4, 4, m2x2)], [13, rows([3, 3, 4, 3], 'flush')],
  [14, merged(4, 4, [[0, 0, 2, 1], [2, 3, 2, 1]])], [14, rows([3, 4, 4, 3], 'flush')],
  [15, grid(3, 5, 'hairline')], [15, merged(4, 4, m2x1)],
  [16, grid(4, 4, 'hairline')], [16, grid(4, 4, 'flush')],
  [17, merged(4, 5, m2x2)], [17, rows([3, 4, 3, 4, 3], 'flush')],
  [18, merged(4, 5, [[0, 0, 2, 1], [2, 4, 2, 1]])], [18, rows([4, 5, 5, 4], 'flush')],
  [19, merged(4, 5, m2x1)], [19, rows([3, 4, 4, 4, 4], 'flush')],
  [20, grid(4, 5, 'hairline')], [20, grid(4, 5, 'flush')],
  [21, merged(5, 5, [[1, 1, 2, 2], [0, 0, 2, 1]])], [21, rows([4, 4, 5, 4, 4], 'flush')],
  [22, merged(5, 5, m2x2)], [22, merged(4, 6, [[0, 0, 2, 1], [2, 5, 2, 1]], 'flush')],
  [23, merged(5, 5, [[0, 0, 2, 1], [3, 4, 2, 1]])], [23, merged(4, 6, m2x1, 'flush')],
  [24, grid(4, 6, 'hairline')], [24, merged(5, 5, m2x1)],
  [25, grid(5, 5, 'hairline')], [25, grid(5, 5, 'flush')], [25, grid(5, 5, 'tight')],
];

const TALL = [
  [1, full()], [1, grid(1, 1)], [1, single({ inset: true, marginX: 0.06, marginY: 0.28 })],
  [2, grid(1, 2)], [2, grid(1, 2, 'flush')], [2, grid(2, 1, 'band')],
  [3, grid(1, 3)], [3, grid(1, 3, 'flush')], [3, grid(1, 3, 'hairline')], [3, cells(2, 3, [[0, 0, 2, 2], [0, 2, 1, 1], [1, 2, 1, 1]])],
  [4, grid(1, 4)], [4, grid(2, 2)], [4, grid(2, 2, 'hairline')], [4, grid(2, 2, 'wide')],
  [5, sixTwo()], [5, cells(2, 3, [[0, 0, 2, 1], [0, 1, 1, 1], [1, 1, 1, 1], [0, 2, 1, 1], [1, 2, 1, 1]])],
  [6, grid(2, 3)], [6, grid(3, 2, 'band')], [7, bento7()], [8, bento8()],
  [9, grid(3, 3, 'flush')], [9, grid(3, 3, 'hairline')],
  [10, grid(2, 5, 'hairline')], [10, rows([2, 3, 3, 2], 'flush')],
  [11, merged(3, 4, m2x1)], [11, rows([2, 3, 3, 3], 'flush')],
  [12, grid(3, 4, 'hairline')], [12, grid(3, 4, 'flush')],
  [13, merged(4, 4, m2x2)], [13, rows([3, 3, 4, 3], 'flush')],
  [14, merged(4, 4, [[0, 0, 2, 1], [2, 3, 2, 1]])], [14, rows([3, 4, 4, 3], 'flush')],
  [15, grid(3, 5, 'hairline')], [15, grid(3, 5, 'flush')],
  [16, grid(4, 4, 'hairline')], [16, grid(4, 4, 'flush')],
  [17, merged(4, 5, m2x2)], [17, rows([3, 4, 3, 4, 3], 'flush')],
  [18, grid(3, 6, 'hairline')], [18, merged(4, 5, [[0, 0, 2, 1], [2, 4, 2, 1]])],
  [19, merged(4, 5, m2x1)], [19, rows([3, 4, 4, 4, 4], 'flush')],
  [20, grid(4, 5, 'hairline')], [20, grid(4, 5, 'flush')],
  [21, grid(3, 7, 'hairline')], [21, merged(5, 5, [[1, 1, 2, 2], [0, 0, 2, 1]])],
  [22, merged(4, 6, [[0, 0, 2, 1], [2, 5, 2, 1]])], [22, merged(5, 5, m2x2, 'flush')],
  [23, merged(4, 6, m2x1)], [23, merged(5, 5, [[0, 0, 2, 1], [3, 4, 2, 1]], 'flush')],
  [24, grid(4, 6, 'hairline')], [24, grid(4, 6, 'flush')],
  [25, grid(5, 5, 'hairline')], [25, grid(5, 5, 'flush')],
];

const LANDSCAPE = [
  [1, full()], [1, grid(1, 1)], [1, single({ inset: true, marginX: 0.16, marginY: 0.12 })],
  [2, grid(2, 1)], [2, grid(2, 1, 'flush')],
  [3, grid(3, 1)], [3, grid(3, 1, 'flush')], [3, grid(3, 1, 'hairline')], [3, cells(3, 2, [[0, 0, 2, 2], [2, 0, 1, 1], [2, 1, 1, 1]])],
  [4, grid(2, 2)], [4, grid(2, 2, 'hairline')], [4, grid(2, 2, 'wide')], [4, cells(2, 3, [[0, 0, 1, 3], [1, 0, 1, 1], [1, 1, 1, 1], [1, 2, 1, 1]])],
  [5, sixTwo()], [6, grid(3, 2)], [7, bento7()], [8, bento8()],
  [9, grid(3, 3, 'flush')], [9, grid(3, 3, 'hairline')],
  [10, grid(5, 2, 'hairline')], [10, rows([3, 4, 3], 'flush')],
  [11, merged(4, 3, m2x1)], [11, rows([3, 4, 4], 'flush')],
  [12, grid(4, 3, 'hairline')], [12, grid(4, 3, 'flush')],
  [13, merged(4, 4, m2x2)], [13, rows([4, 5, 4], 'flush')],
  [14, merged(4, 4, [[0, 0, 2, 1], [2, 3, 2, 1]])], [14, rows([4, 5, 5], 'flush')],
  [15, grid(5, 3, 'hairline')], [15, grid(5, 3, 'flush')],
  [16, grid(8, 2, 'hairline')], [16, grid(4, 4, 'hairline')],
  [17, merged(5, 4, m2x2)], [17, rows([4, 5, 4, 4], 'flush')],
  [18, grid(6, 3, 'hairline')], [18, merged(5, 4, [[0, 0, 2, 1], [3, 3, 2, 1]])],
  [19, merged(5, 4, m2x1)], [19, rows([4, 5, 5, 5], 'flush')],
  [20, grid(5, 4, 'hairline')], [20, grid(5, 4, 'flush')],
  [21, grid(7, 3, 'hairline')], [21, merged(5, 5, [[1, 1, 2, 2], [0, 0, 2, 1]])],
  [22, merged(6, 4, [[0, 0, 2, 1], [4, 3, 2, 1]])], [22, merged(5, 5, m2x2, 'flush')],
  [23, merged(6, 4, m2x1)], [23, merged(5, 5, [[0, 0, 2, 1], [3, 4, 2, 1]], 'flush')],
  [24, grid(6, 4, 'hairline')], [24, grid(6, 4, 'flush')],
  [25, grid(5, 5, 'hairline')], [25, grid(5, 5, 'flush')],
];

function listOf(aspect, entries) {
  const seen = new Map();
  return Object.freeze(entries.map(([photoCount, layout]) => {
    const n = (seen.get(photoCount) ?? 0) + 1;
    seen.set(photoCount, n);
    return Object.freeze({ id: `${aspect}-${photoCount}-${n}`, aspectClass: aspect, photoCount, inset: Boolean(layout.inset), ...layout, cells: Object.freeze(layout.cells) });
  }));
}

/** Every cell layout, by aspect class: square, portrait, tall, landscape. */
export const cellLayoutsByClass = Object.freeze({
  square: listOf('square', SQUARE),
  portrait: listOf('portrait', PORTRAIT),
  tall: listOf('tall', TALL),
  landscape: listOf('landscape', LANDSCAPE),
});

/** The cell layouts, all classes in one list. */
export const cellLayouts = Object.freeze([
  ...cellLayoutsByClass.square, ...cellLayoutsByClass.portrait, ...cellLayoutsByClass.tall, ...cellLayoutsByClass.landscape,
]);

export const findCellLayout = (id) => cellLayouts.find((l) => l.id === id) ?? null;

/** The cell layouts of an aspect class, by photo count. */
export function cellLayoutsFor(aspect) {
  return [...(cellLayoutsByClass[aspect] ?? [])].sort((a, b) => a.photoCount - b.photoCount);
}

/** The margins and gap of a layout on an area, in the area's units. */
function spacingOn(layout, width, height) {
  const s = Math.min(width, height);
  const gap = layout.cells.length > 1 ? s * (layout.gap ?? 0.02) : 0;
  const mx = layout.marginX != null ? width * layout.marginX : (layout.inset ? 0.05 * s : 0);
  const my = layout.marginY != null ? height * layout.marginY : (layout.inset ? 0.05 * s : 0);
  return { gap, mx, my };
}

/** The boxes of a layout's cells on an area {x, y, width, height}, in cell order. */
export function cellLayoutBoxes(layout, { x = 0, y = 0, width, height }) {
  const { gap, mx, my } = spacingOn(layout, width, height);
  const cw = (width - 2 * mx - gap * (layout.cols - 1)) / layout.cols;
  const ch = (height - 2 * my - gap * (layout.rows - 1)) / layout.rows;
  return layout.cells.map(([c, r, a, b]) => ({
    x: x + mx + c * (cw + gap),
    y: y + my + r * (ch + gap),
    width: a * cw + (a - 1) * gap,
    height: b * ch + (b - 1) * gap,
  }));
}

/** A layout without margins or gaps between its cells: its cells tile the area. */
export function isGapless(layout) {
  const { gap, mx, my } = spacingOn(layout, 1, 1);
  return gap === 0 && mx === 0 && my === 0;
}

/**
 * The seams of a gapless layout on an area: the right and bottom edges of
 * cells that do not lie on the area's edge, as segments {x1, y1, x2, y2}.
 */
export function cellLayoutSeams(layout, area) {
  if (!isGapless(layout)) return [];
  const right = area.x + area.width;
  const bottom = area.y + area.height;
  const near = (a, b) => Math.abs(a - b) < 1e-6;
  const out = [];
  for (const b of cellLayoutBoxes(layout, area)) {
    const r = b.x + b.width;
    const d = b.y + b.height;
    if (!near(r, right)) out.push({ x1: r, y1: b.y, x2: r, y2: d });
    if (!near(d, bottom)) out.push({ x1: b.x, y1: d, x2: r, y2: d });
  }
  return out;
}

// ---------------------------------------------------------------------------
// Post sizes

export const CUSTOM_MIN = 320;
export const CUSTOM_MAX = 4096;

/**
 * Why a size cannot make a post: null when it can, "notInteger" or
 * "outOfRange". A size picked from the presets is taken as it is (the
 * print presets are larger than a custom size may be); only a typed size
 * keeps to the custom limits.
 */
export function postSizeProblem(width, height, presetId = 'custom', presets = []) {
  const preset = presets.find((p) => p.id === presetId || p.aliases?.includes(presetId));
  if (preset && preset.width === width && preset.height === height) return null;
  if (!Number.isInteger(width) || !Number.isInteger(height)) return 'notInteger';
  if (width < CUSTOM_MIN || width > CUSTOM_MAX || height < CUSTOM_MIN || height > CUSTOM_MAX) return 'outOfRange';
  return null;
}
