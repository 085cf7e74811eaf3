// Canvas arithmetic: fit and zoom about a point, wheel rules, rulers, snap
// targets and the nearest-pair rule, resize, rotation, group transforms,
// handle cursors and the marquee's separating-axis test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  fitZoom, pageOrigin, screenToDoc, panForZoomAbout, actualSizeZoom, wheelPixels, wheelFactor, wheelPan, rulerStep, rulerMinorStep, rulerTicks,
  snapTargets, nearestSnap, snapMove, snapResizeEdges, snapThreshold, resizeBox, rotationFor, normalizeAngle, handleCursor, groupResize, groupRotate,
  groupAngle, outlineIntersectsRect, boxCorners, marqueeHits, hitBoxes, hitAt, guideValueText, mmFactor,
} from '../../src/canvas/index.js';
import { printSurfaceGeometry, createDocument, spreadGeometry } from '../../src/document/model.js';

const close = (a, b, eps = 1e-9, what = '') => assert.ok(Math.abs(a - b) <= eps, `${what} ${a} ≠ ${b}`);

test('fit zoom: margins of 24 px, at most 2, 0.05 for an empty viewport or surface', () => {
  const rows = [
    [{ width: 1548, height: 1098 }, { width: 1500, height: 1050 }, 1],
    [{ width: 3048, height: 1098 }, { width: 1500, height: 1050 }, 1],
    [{ width: 10000, height: 10000 }, { width: 100, height: 100 }, 2],
    [{ width: 0, height: 800 }, { width: 1500, height: 1050 }, 0.05],
    [{ width: 800, height: 600 }, { width: 0, height: 1050 }, 0.05],
    [{ width: 60, height: 60 }, { width: 1500, height: 1050 }, 0.05],
  ];
  for (const [viewport, surface, want] of rows) close(fitZoom(viewport, surface), want, 1e-12, JSON.stringify([viewport, surface]));
});

test('zooming about a point keeps the document point under it; actual size is one millimetre at 96 dpi', () => {
  const viewport = { width: 1200, height: 800 };
  const surface = { width: 1500, height: 1050 };
  const pan = { x: 37, y: -12 };
  const anchor = { x: 311, y: 522 };
  const before = screenToDoc(anchor, pageOrigin(viewport, surface, 0.5, pan), 0.5);
  const next = panForZoomAbout(anchor, viewport, surface, 0.5, 1.7, pan);
  const after = screenToDoc(anchor, pageOrigin(viewport, surface, 1.7, next), 1.7);
  close(after.x, before.x, 1e-9, 'x');
  close(after.y, before.y, 1e-9, 'y');
  close(actualSizeZoom(true), 1.2598425196850394, 1e-12);
  assert.equal(actualSizeZoom(false), 1);
});

test('wheel: lines × 33, pages × the viewport, zoom factor 1.2^(−d/100) with d clamped; Shift pans sideways', () => {
  assert.deepEqual(wheelPixels({ deltaMode: 1, deltaX: 1, deltaY: -2 }, { width: 900, height: 700 }), { x: 33, y: -66 });
  assert.deepEqual(wheelPixels({ deltaMode: 2, deltaX: 1, deltaY: 1 }, { width: 900, height: 700 }), { x: 900, y: 700 });
  close(wheelFactor(-100), 1.2, 1e-12);
  close(wheelFactor(-1000), 1.2 ** 3, 1e-12);
  close(wheelFactor(1000), 1.2 ** -3, 1e-12);
  assert.deepEqual(wheelPan({ x: 0, y: 0 }, { x: 0, y: 40 }, true), { x: -40, y: 0 });
  assert.deepEqual(wheelPan({ x: 0, y: 0 }, { x: 5, y: 40 }, true), { x: -5, y: -40 });
});

test('ruler steps: the first of the list at least 48 px long; minor step a fifth or a half; at most 2000 ticks', () => {
  const rows = [[100, 1, 0.5], [30, 2, 1], [12, 5, 1], [3, 20, 4], [2, 25, 5], [0.01, 5000, 1000], [0.001, 5000, 1000]];
  for (const [px, step, minor] of rows) {
    assert.equal(rulerStep(px), step, `${px} px per unit`);
    assert.equal(rulerMinorStep(step), minor);
  }
  const { ticks } = rulerTicks(-13.4, 120, 3);
  assert.equal(ticks[0].value, -16);
  assert.ok(ticks.filter((t) => t.major).every((t) => t.value % 20 === 0));
  assert.deepEqual(ticks.filter((t) => t.major).map((t) => t.value), [0, 20, 40, 60, 80, 100, 120]);
  assert.equal(rulerTicks(0, 1e9, 100).ticks.length, 2000);
  assert.ok(rulerTicks(0.1, 0.9, 1000).ticks.every((t) => Number.isFinite(t.value)));
});

test('guide labels: millimetres to 0.1 on print surfaces, whole pixels elsewhere; the mm factor of a spread', () => {
  assert.deepEqual(guideValueText(113.6364, true, 3, 'en'), { value: '113.6', unit: 'mm' });
  assert.deepEqual(guideValueText(113.6364, true, 3, 'vi'), { value: '113,6', unit: 'mm' });
  assert.deepEqual(guideValueText(100, false, 2.5, 'en'), { value: '250', unit: 'px' });
  assert.equal(mmFactor({ widthPx: 1500, widthMm: 500 }), 3);
  assert.equal(mmFactor({ widthPx: 1080 }), 1);
});

function albumSpread(nodes = [], guides = {}) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10 });
  const spread = { ...doc.spreads[1], nodes, verticalGuidesMm: guides.v ?? [], horizontalGuidesMm: guides.h ?? [] };
  return { geometry: spreadGeometry(doc, spread), spread };
}

const layer = (id, x, y, w, h, r = 0, extra = {}) => ({ id, type: 'shape', shape: 'rect', visible: true, zIndex: 1, transform: { x, y, width: w, height: h, rotation: r }, ...extra });

test('snap targets in order: page, safe lines, fold and page centres, guides only while shown, other layers; no duplicates', () => {
  const { geometry, spread } = albumSpread([layer('a', 100, 100, 200, 100), layer('b', 400, 100, 100, 100, 0, { visible: false })], { v: [100], h: [50] });
  const t = snapTargets({ geometry, spread, showGuides: true, factor: 3, exclude: new Set() });
  assert.deepEqual(t.x, [0, 750, 1500, 30, 1470, 375, 1125, 720, 780, 300, 100, 200]);
  assert.deepEqual(t.y, [0, 525, 1050, 30, 1020, 150, 100, 200]);
  const hidden = snapTargets({ geometry, spread, showGuides: false, factor: 3, exclude: new Set(['a']) });
  assert.deepEqual(hidden.x, [0, 750, 1500, 30, 1470, 375, 1125, 720, 780]);
  const rotated = albumSpread([layer('r', 0, 0, 100, 100, 45)]);
  const rt = snapTargets({ geometry: rotated.geometry, spread: rotated.spread, showGuides: true, factor: 3 });
  assert.ok(rt.x.some((v) => Math.abs(v - (50 - 50 * Math.SQRT2)) < 1e-9), 'the rotated bounding box');
});

test('nearest pair: smallest distance wins, the first found of equal ones; no snapping at threshold 0', () => {
  assert.deepEqual(nearestSnap([10, 55, 100], [0, 50, 103], 8), { delta: 3, target: 103 });
  assert.deepEqual(nearestSnap([10, 55], [5, 15], 8), { delta: -5, target: 5 });
  assert.equal(nearestSnap([10], [12], 0), null);
  assert.equal(snapThreshold(2, true), 0);
  assert.equal(snapThreshold(0.5, false), 16);
  const moved = snapMove({ x: 100, y: 100, width: 200, height: 100 }, 445, 3, { x: [750], y: [0, 100] }, 8);
  assert.deepEqual(moved, { dx: 450, dy: 0, lines: [{ axis: 'x', position: 750 }, { axis: 'y', position: 100 }] });
});

test('resize edges snap only the moving edge, never below 4 units', () => {
  const targets = { x: [103], y: [] };
  assert.deepEqual(snapResizeEdges({ x: 100, y: 0, width: 40, height: 40 }, 'e', { x: [145], y: [] }, 8).box.width, 45);
  assert.equal(snapResizeEdges({ x: 100, y: 0, width: 5, height: 40 }, 'w', targets, 8).box.x, 100, 'would leave 2 units');
  assert.equal(snapResizeEdges({ x: 100, y: 0, width: 40, height: 40 }, 'w', targets, 8).box.x, 103);
});

test('resize: opposite edge fixed, Alt from the centre, Shift keeps the aspect, never below 4 units, rotation kept', () => {
  const start = { x: 100, y: 100, width: 200, height: 100, rotation: 0 };
  assert.deepEqual(resizeBox(start, 'se', { x: 350, y: 260 }), { x: 100, y: 100, width: 250, height: 160, rotation: 0 });
  assert.deepEqual(resizeBox(start, 'se', { x: 350, y: 260 }, { keepAspect: true }), { x: 100, y: 100, width: 320, height: 160, rotation: 0 });
  assert.deepEqual(resizeBox(start, 'se', { x: 350, y: 200 }, { fromCentre: true }), { x: 50, y: 100, width: 300, height: 100, rotation: 0 });
  assert.deepEqual(resizeBox(start, 'se', { x: 0, y: 0 }), { x: 100, y: 100, width: 4, height: 4, rotation: 0 });
  assert.deepEqual(resizeBox(start, 'nw', { x: 1000, y: 1000 }), { x: 296, y: 196, width: 4, height: 4, rotation: 0 });
  // the fixed corner stays exactly where it was, whatever the new size
  for (const px of [840.1, 851.9, 827.77]) {
    const b = resizeBox({ x: 300, y: 90, width: 450, height: 300, rotation: 0 }, 'se', { x: px, y: 100 }, { keepAspect: true });
    assert.deepEqual([b.x, b.y], [300, 90], `dragged to ${px}`);
  }
  const e = resizeBox(start, 'e', { x: 400, y: 900 }, { keepAspect: true });
  assert.deepEqual([e.width, e.height, e.y], [300, 150, 75], 'an edge uses its own axis, centred across');
  const r = resizeBox({ ...start, rotation: 90 }, 'e', { x: 200, y: 300 });
  assert.equal(r.rotation, 90);
  close(r.width, 250, 1e-9);
  close(r.x + r.width / 2, 200, 1e-9, 'centre x');
  close(r.y + r.height / 2, 175, 1e-9, 'the centre moves down the rotated axis');
});

test('rotation: Shift gives multiples of 15°; angles in (−180, 180]; −180 becomes 180 and −0 is 0', () => {
  const c = { x: 0, y: 0 };
  assert.equal(rotationFor(0, c, { x: 0, y: -10 }, { x: 10, y: -9 }, { stepped: true }), 45);
  const stepped = rotationFor(10, c, { x: 0, y: -10 }, { x: 3, y: -10 }, { stepped: true });
  assert.equal(stepped % 15, 0);
  for (const [input, want] of [[-180, 180], [180, 180], [540, 180], [-0, 0], [190, -170], [-190, 170], [360, 0], [NaN, 0]]) {
    assert.ok(Object.is(normalizeAngle(input), want), `${input} → ${normalizeAngle(input)}`);
  }
  assert.equal(rotationFor(-90, c, { x: 10, y: 0 }, { x: 0, y: -10 }), 180, 'turning −90 by −90 lands on 180');
});

test('cursor of a handle follows the rotation', () => {
  const rows = [['e', 0, 'ew-resize'], ['se', 0, 'nwse-resize'], ['s', 0, 'ns-resize'], ['ne', 0, 'nesw-resize'], ['nw', 0, 'nwse-resize'],
    ['e', 15, 'ew-resize'], ['e', 30, 'nwse-resize'], ['se', 30, 'ns-resize'], ['s', 30, 'nesw-resize'], ['n', 90, 'ew-resize'], ['w', -45, 'nesw-resize']];
  for (const [h, r, want] of rows) assert.equal(handleCursor(h, r), want, `${h} at ${r}°`);
});

test('group resize and rotation keep each layer\'s own rotation', () => {
  const frame = { x: 0, y: 0, width: 200, height: 100 };
  const layers = [{ id: 'a', transform: { x: 0, y: 0, width: 100, height: 100, rotation: 0 } }, { id: 'b', transform: { x: 150, y: 25, width: 50, height: 50, rotation: 30 } }];
  const out = groupResize(frame, { x: 0, y: 0, width: 400, height: 100 }, layers);
  assert.deepEqual(out.get('a'), { x: 0, y: 0, width: 200, height: 100, rotation: 0 });
  const b = out.get('b');
  assert.equal(b.rotation, 30);
  close(b.x + b.width / 2, 350, 1e-9);
  close(b.width, 50 * Math.hypot(2 * Math.cos(Math.PI / 6), Math.sin(Math.PI / 6)), 1e-9);
  const turned = groupRotate({ x: 100, y: 50 }, 90, layers);
  assert.equal(turned.get('b').rotation, 120);
  assert.equal(turned.get('a').rotation, 90);
  close(turned.get('a').x + 50, 100, 1e-9);
  assert.equal(groupAngle({ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 3 }, { stepped: true }), 15);
});

test('hit boxes and the marquee: the rotated outline is tested by separating axes, echoes are not picked', () => {
  const { spread } = albumSpread([
    layer('diamond', 200, 200, 100, 100, 45),
    { ...layer('echo', 0, 0, 1500, 1050), type: 'photo', echoOf: 'x', isBackground: true },
  ]);
  const boxes = hitBoxes(spread);
  assert.deepEqual(boxes.map((b) => b.id), ['diamond']);
  // the square's corner region lies outside the diamond
  assert.deepEqual(marqueeHits(boxes, { x: 195, y: 195, width: 12, height: 12 }), []);
  assert.deepEqual(marqueeHits(boxes, { x: 240, y: 180, width: 20, height: 5 }), ['diamond']);
  assert.equal(outlineIntersectsRect(boxCorners({ x: 0, y: 0, width: 10, height: 10, rotation: 0 }), { x: 10, y: 10, width: 5, height: 5 }), true, 'touching counts');
  assert.equal(hitAt(boxes, { x: 203, y: 203 }), null);
  assert.equal(hitAt(boxes, { x: 250, y: 250 }).id, 'diamond');
  assert.ok(printSurfaceGeometry);
});
