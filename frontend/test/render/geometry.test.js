// The renderer's worked numbers: geometry and export sizes, photo placement,
// stacking and clip bases, effect order and bounds, noise dots, number output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  spreadGeometry, spreadArea, photoPlacement, clipBases, stackingOrder, effectList, effectBounds, fmt, sceneId,
  screenIdPrefix, fnv1a32, noiseDots, noiseBox, subjectPopoutRegion, fadeGradient, filmBorderPieces, filterRegionPixels,
  layerOutlinePath, cssBlendMode, GeometryError,
} from '../../src/render/geometry.js';
import { layerVisualBounds, textBounds } from '../../src/render/scene.js';
import { album, photo, shape, text } from './support/scene.js';

test('a 250 × 350 mm album at 300 dpi with 3 mm bleed: the export sizes of inner spreads and covers', () => {
  const doc = album({ pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, dpi: 300 });
  const inner = spreadGeometry(doc, doc.spreads[1]);
  assert.deepEqual(inner.exportFullPx, { width: 5976, height: 4205 });
  assert.equal(inner.exportBleedPx, 35);
  assert.deepEqual(inner.exportTrimPx, { width: 5906, height: 4135 }, 'full size less twice the rounded bleed, not the rounded trim');
  assert.equal(inner.exportPxPerUnit.toFixed(3), '3.937');
  assert.equal(inner.gutterX, 750);
  assert.deepEqual(spreadArea(inner, 'bleed'), { x: -9, y: -9, width: 1518, height: 1068 });
  assert.deepEqual(spreadArea(inner, 'trim'), { x: 0, y: 0, width: 1500, height: 1050 });
  const cover = spreadGeometry(doc, doc.spreads[0]);
  assert.equal(cover.size.width, 750);
  assert.equal(cover.gutterX, null);
  const noBleed = spreadGeometry({ ...doc, bleedMm: 0 }, doc.spreads[1]);
  assert.deepEqual(noBleed.exportTrimPx, noBleed.exportFullPx);
  const social = spreadGeometry(doc, { id: 's', surface: 'social', widthPx: 1080, heightPx: 1350 });
  assert.deepEqual([social.exportFullPx, social.exportTrimPx], [{ width: 1080, height: 1350 }, { width: 1080, height: 1350 }]);
  assert.deepEqual(spreadArea(social, 'bleed'), { x: 0, y: 0, width: 1080, height: 1350 });
  assert.throws(() => spreadGeometry({ ...doc, dpi: 0 }, doc.spreads[1]), (e) => e instanceof GeometryError && e.message === 'Invalid geometry value for dpi: 0');
});

test('photo placement: cover, scale floor, clamped offsets, mat gap', () => {
  const frame = [0, 0, 200, 100];
  // a square photo covers a 2:1 frame at 200 × 200
  const base = photoPlacement(photo(frame), 1);
  assert.deepEqual(base.image, { x: 0, y: -50, width: 200, height: 200 });
  // contentScale 0.01 is drawn at 0.05
  assert.equal(photoPlacement(photo(frame, { contentScale: 0.01 }), 1).image.width, 10);
  // an offset beyond the slack stops at the slack (50 units each way vertically)
  assert.equal(photoPlacement(photo(frame, { contentOffsetY: 400, contentOffsetX: 30 }), 1).image.y, 0);
  // scale 1 and the frame's own aspect: offsets change nothing
  assert.deepEqual(photoPlacement(photo(frame, { contentOffsetX: 25, contentOffsetY: -10 }), 2).image, { x: 0, y: 0, width: 200, height: 100 });
  // an unknown aspect counts as 1; the mat is capped at 0.45 × the shorter side
  const matted = photoPlacement(photo(frame, { strokeGap: 80 }), Number.NaN);
  assert.equal(matted.gap, 45);
  assert.deepEqual(matted.inner, { x: 45, y: 45, width: 110, height: 10 });
});

test('stacking by zIndex keeps list order on ties; clip bases skip hidden layers and a clipping layer at the bottom', () => {
  const a = shape('rect', [0, 0, 10, 10], { id: 'A', zIndex: 1 });
  const b = shape('rect', [0, 0, 10, 10], { id: 'B', zIndex: 2, visible: false });
  const c = shape('rect', [0, 0, 10, 10], { id: 'C', zIndex: 3, clipToBelow: true });
  const bottom = shape('rect', [0, 0, 10, 10], { id: 'Z', zIndex: 0, clipToBelow: true });
  const tieX = shape('rect', [0, 0, 1, 1], { id: 'X', zIndex: 5 });
  const tieY = shape('rect', [0, 0, 1, 1], { id: 'Y', zIndex: 5 });
  const spread = { nodes: [tieX, c, a, tieY, b, bottom] };
  assert.deepEqual(stackingOrder(spread).map((n) => n.id), ['Z', 'A', 'B', 'C', 'X', 'Y']);
  const bases = clipBases(spread);
  assert.equal(bases.get('C').id, 'A', 'the hidden B is no base');
  assert.equal(bases.has('Z'), false, 'nothing below: unclipped');
  assert.equal(bases.has('B'), false);
});

test('effects: glow before shadow, only when enabled with opacity; bounds grow by spread and 1.5 × blur', () => {
  const effects = (glow, shadow) => ({ layerEffects: { outerGlow: glow, dropShadow: shadow, colorOverlay: { enabled: false }, gradientOverlay: { enabled: false } } });
  const layer = shape('rect', [0, 0, 100, 100], effects(
    { enabled: true, color: '#ff0', opacity: 0.6, blur: 20, spread: 2 },
    { enabled: true, color: '#000', opacity: 0.5, blur: 10, offsetX: 5, offsetY: 8, spread: 0 }));
  const list = effectList(layer);
  assert.deepEqual(list.map((e) => [e.kind, e.sigma]), [['outerGlow', 10], ['dropShadow', 5]]);
  assert.deepEqual(effectBounds({ x: 0, y: 0, width: 100, height: 100 }, list), { x: -33, y: -33, width: 166, height: 166 });
  const silent = shape('rect', [0, 0, 100, 100], effects({ enabled: false }, { enabled: true, opacity: 0 }));
  assert.deepEqual(effectList(silent), []);
  // a 45° rotation widens the visual bounds to the rotated box's bounds
  const turned = layerVisualBounds(shape('rect', [0, 0, 100, 100], { rotation: 0, transform: { x: 0, y: 0, width: 100, height: 100, rotation: 45 } }), null);
  assert.ok(Math.abs(turned.width - 102 * Math.SQRT2) < 1e-9);
  assert.equal(filterRegionPixels({ x: 0, y: 0, width: 100, height: 50 }, 0, { x: 0, y: 0, width: 100, height: 50 }, 2), 20000);
});

test('text bounds grow by size, strokes and bend, then scale about the centre', () => {
  const layer = text('Hi', [0, 0, 300, 100], { fontSize: 20, strokes: [{ color: '#f00', width: 2 }, { color: '#fff', width: 3 }], bend: 100, scaleX: 2 });
  // 20 × 1.1 + 5 + 100/100 × 300/2 = 177 on each side, then ×2 horizontally
  assert.deepEqual(textBounds(layer), { x: -504, y: -177, width: 1308, height: 454 });
});

test('pop-out region, fades and film border pieces', () => {
  const frame = { x: 0, y: 0, width: 100, height: 200 };
  assert.deepEqual(subjectPopoutRegion(frame, { x: -20, y: -40, width: 140, height: 300 }), { x: -20, y: -40, width: 140, height: 170 });
  assert.deepEqual(subjectPopoutRegion(frame, { x: 0, y: 150, width: 100, height: 100 }), { x: 0, y: 0, width: 100, height: 130 }, 'never below 65 % of the frame');
  assert.equal(subjectPopoutRegion({ x: 0, y: 0, width: 0, height: 0 }, { x: 0, y: 0, width: 0, height: 0 }), null);
  assert.deepEqual(fadeGradient({ direction: 'up', start: 2, end: 0 }, frame), { kind: 'linear', x1: 0, y1: 200, x2: 0, y2: 0, stops: [{ offset: 0.99, opacity: 1 }, { offset: 1, opacity: 0 }] });
  assert.equal(fadeGradient({ direction: 'center', start: 0, end: 1 }, frame).r, 72);
  assert.equal(fadeGradient({ direction: 'none' }, frame), null);
  const pieces = filmBorderPieces(2400, 3000, { x: 0, y: 0, width: 240, height: 300 });
  assert.equal(pieces.length, 8);
  // corners of 360 × 540 source pixels at k = 0.1; the top strip overlaps each corner by 4 % of 36
  assert.deepEqual(pieces[4], { source: { x: 0, y: 0, width: 360, height: 540 }, dest: { x: 0, y: 0, width: 36, height: 54 } });
  assert.ok(Math.abs(pieces[0].dest.x - 34.56) < 1e-9 && Math.abs(pieces[0].dest.width - 170.88) < 1e-9);
  assert.ok(Math.abs(pieces[0].source.x - 345.6) < 1e-9 && Math.abs(pieces[0].source.width - 1708.8) < 1e-9);
});

test('number output, ids, blend names and outlines for clipping', () => {
  assert.deepEqual([fmt(1.23456), fmt(-0), fmt(-0.0001), fmt(Number.NaN), fmt(Infinity), fmt(2)], ['1.235', '0', '0', '0', '0', '2']);
  assert.equal(sceneId('x', 'pclip', 'node-a.b/c'), 'xpclip-node-a_b_c');
  assert.equal(screenIdPrefix(':r1:'), 'sr1-');
  assert.deepEqual(['softLight', 'hardLight', 'dodge'].map(cssBlendMode), ['soft-light', 'hard-light', 'normal']);
  assert.equal(layerOutlinePath(shape('line', [0, 0, 10, 10])), 'M0 0 H10 V10 H0 Z', 'a line clips with its box');
  assert.match(layerOutlinePath(photo([0, 0, 10, 10], { frameShape: 'ellipse', strokeGap: 3 })), /^M5 0 C/, 'a photo clips with its whole frame');
});

test('noise: FNV-1a vectors, the same dots for the same spread id, at most 20,000', () => {
  assert.deepEqual(['', 'a', 'foobar'].map((s) => fnv1a32(s).toString(16)), ['811c9dc5', 'e40c292c', 'bf9cf968']);
  const box = { x: -60, y: -60, width: 1320, height: 720 };
  const one = noiseDots('spread-1', box);
  assert.equal(one.length, Math.round((1320 * 720) / 900));
  assert.deepEqual(noiseDots('spread-1', { ...box }), one);
  assert.notDeepEqual(noiseDots('spread-2', box).slice(0, 3), one.slice(0, 3));
  assert.equal(noiseDots('big', { x: 0, y: 0, width: 10000, height: 10000 }).length, 20000);
  assert.deepEqual(noiseBox({ isPrint: true, size: { width: 10, height: 20 } }), { x: -60, y: -60, width: 130, height: 140 });
});
