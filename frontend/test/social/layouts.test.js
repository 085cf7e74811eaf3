// The collage catalogue, the cell layouts of the Layouts tab and their
// geometry, and the rule for post sizes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  collageLayouts, cellLayouts, cellLayoutsByClass, cellLayoutBoxes, cellLayoutSeams, isGapless,
  aspectClass, safeZones, postSizeProblem,
} from '../../src/social/layouts.js';
import { SOCIAL_PRESETS, piecesTileArtboard } from '../../src/document/commands/social.js';

const overlaps = (a, b) => a.x < b.x + b.width - 1e-6 && b.x < a.x + a.width - 1e-6 && a.y < b.y + b.height - 1e-6 && b.y < a.y + a.height - 1e-6;

test('every collage tiles its canvas in whole pixels', () => {
  assert.equal(collageLayouts.size, 14);
  for (const [id, layout] of collageLayouts) {
    assert.equal(layout.id, id);
    assert.ok(piecesTileArtboard(layout.pieces, layout.width, layout.height), id);
    assert.equal(layout.photoCount, layout.pieces.length, id);
  }
  // The checker itself refuses a gap, an overlap and a fraction.
  const ok = collageLayouts.get('fb-2-square');
  assert.equal(piecesTileArtboard([ok.pieces[0]], ok.width, ok.height), false);
  assert.equal(piecesTileArtboard([ok.pieces[0], { ...ok.pieces[1], x: 900 }], ok.width, ok.height), false);
  assert.equal(piecesTileArtboard([{ ...ok.pieces[0], width: 960.5 }, ok.pieces[1]], ok.width, ok.height), false);
});

test('Instagram grids list the bottom-right tile first, then leftwards and upwards', () => {
  const g = collageLayouts.get('ig-grid-2');
  assert.deepEqual([g.width, g.height], [3240, 2880]);
  assert.deepEqual(g.pieces.map((p) => [p.x, p.y]), [[2160, 1440], [1080, 1440], [0, 1440], [2160, 0], [1080, 0], [0, 0]]);
  assert.ok(g.pieces.every((p) => p.width === 1080 && p.height === 1440));
  assert.deepEqual([1, 2, 3, 4].map((r) => collageLayouts.get(`ig-grid-${r}`).pieces.length), [3, 6, 9, 12]);
});

test('the cell layout lists: sizes, ids, counts and cells', () => {
  const expected = { square: 59, portrait: 63, tall: 54, landscape: 51 };
  assert.equal(cellLayouts.length, 227);
  for (const [aspect, count] of Object.entries(expected)) {
    const list = cellLayoutsByClass[aspect];
    assert.equal(list.length, count, aspect);
    assert.deepEqual([...new Set(list.map((l) => l.photoCount))], Array.from({ length: 25 }, (_, i) => i + 1), aspect);
    for (const l of list) {
      assert.equal(l.cells.length, l.photoCount, l.id);
      assert.match(l.id, new RegExp(`^${aspect}-${l.photoCount}-\\d+$`));
      // Cells stay on the grid and do not share a grid square.
      const taken = new Set();
      for (const [c, r, a, b] of l.cells) {
        assert.ok(c >= 0 && r >= 0 && a >= 1 && b >= 1 && c + a <= l.cols && r + b <= l.rows, `${l.id} cell ${[c, r, a, b]}`);
        for (let y = r; y < r + b; y += 1) for (let x = c; x < c + a; x += 1) {
          assert.ok(!taken.has(`${x},${y}`), `${l.id} overlaps at ${x},${y}`);
          taken.add(`${x},${y}`);
        }
      }
    }
  }
  assert.equal(new Set(cellLayouts.map((l) => l.id)).size, 227);
  // Merged blocks take their top-left cell's place in reading order.
  const m = cellLayouts.find((l) => l.id === 'square-13-1');
  assert.deepEqual(m.cells.slice(4, 7), [[0, 1, 1, 1], [1, 1, 2, 2], [3, 1, 1, 1]]);
  assert.deepEqual(cellLayouts.find((l) => l.id === 'square-10-1').cells.slice(0, 4), [[0, 0, 4, 1], [4, 0, 4, 1], [8, 0, 4, 1], [0, 1, 3, 1]]);
});

test('cell boxes: gapless layouts tile their area, spaced ones keep margins and gaps inside it', () => {
  const areas = [
    { x: 0, y: 0, width: 1080, height: 1350 },
    { x: 2160, y: 0, width: 1080, height: 1920 },
    { x: 40, y: 960, width: 1920, height: 1080 },
  ];
  let gapless = 0;
  for (const layout of cellLayouts) {
    for (const area of areas) {
      const boxes = cellLayoutBoxes(layout, area);
      assert.equal(boxes.length, layout.photoCount);
      for (const b of boxes) {
        assert.ok(b.width > 0 && b.height > 0, layout.id);
        assert.ok(b.x >= area.x - 1e-6 && b.y >= area.y - 1e-6 && b.x + b.width <= area.x + area.width + 1e-6 && b.y + b.height <= area.y + area.height + 1e-6, layout.id);
      }
      for (let i = 0; i < boxes.length; i += 1) for (let j = i + 1; j < boxes.length; j += 1) assert.ok(!overlaps(boxes[i], boxes[j]), `${layout.id} ${i}/${j}`);
      const sum = boxes.reduce((s, b) => s + b.width * b.height, 0);
      if (isGapless(layout)) {
        assert.ok(Math.abs(sum - area.width * area.height) < 1e-3, `${layout.id} leaves ${area.width * area.height - sum}`);
      } else {
        assert.ok(sum < area.width * area.height - 1, `${layout.id} claims to have spacing`);
      }
    }
    if (isGapless(layout)) gapless += 1;
  }
  assert.ok(gapless > 40);
});

test('cell geometry by hand: an inset 2×2 grid and the seams of a flush 1×3 grid', () => {
  const grid = cellLayouts.find((l) => l.id === 'square-4-1');
  // s = 1000: margin 50, gap 20, cells (1000 - 100 - 20) / 2 = 440.
  assert.deepEqual(cellLayoutBoxes(grid, { x: 0, y: 0, width: 1000, height: 1000 })[3], { x: 510, y: 510, width: 440, height: 440 });
  const flush = cellLayouts.find((l) => l.id === 'square-3-3');
  assert.deepEqual(cellLayoutSeams(flush, { x: 0, y: 0, width: 900, height: 900 }), [
    { x1: 0, y1: 300, x2: 900, y2: 300 }, { x1: 0, y1: 600, x2: 900, y2: 600 },
  ]);
  assert.deepEqual(cellLayoutSeams(grid, { x: 0, y: 0, width: 900, height: 900 }), []);
});

test('aspect classes and the interface zones of tall posts', () => {
  const cases = [[1640, 924, 'landscape'], [1150, 1000, 'landscape'], [1080, 1080, 'square'], [900, 1000, 'square'],
    [1080, 1350, 'portrait'], [650, 1000, 'portrait'], [1080, 1920, 'tall'], [1000, 1540, 'tall']];
  for (const [w, h, want] of cases) assert.equal(aspectClass(w, h), want, `${w}×${h}`);
  assert.deepEqual(safeZones(1080, 1920), { top: 250, bottom: 340, side: 60 });
  assert.equal(safeZones(1080, 1350), null);
});

test('post sizes: typed sizes keep to 320-4096 whole pixels, presets are taken as they are', () => {
  const cases = [
    [319, 1080, 'custom', 'outOfRange'], [1080, 4097, 'custom', 'outOfRange'], [1080.5, 1080, 'custom', 'notInteger'],
    [320, 4096, 'custom', null], [1080, 1350, 'custom', null],
    [3543, 5315, 'print-30x45', null], [2362, 3543, 'print-20x30', null],
    // A preset id does not carry a size it does not have past the limits.
    [5000, 5000, 'print-30x45', 'outOfRange'],
  ];
  for (const [w, h, preset, want] of cases) assert.equal(postSizeProblem(w, h, preset, SOCIAL_PRESETS), want, `${w}×${h} ${preset}`);
});
