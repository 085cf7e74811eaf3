// Seams between frames (detection, drags clamped at 20 units and at the
// fold, equal cells and one gap), the crop clamp and scale range, and the
// layer clipboard's paste offsets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  findSeams, seamDragTransforms, seamGridTransforms, seamGapSummary, cropScaleLimit, cropScaled, cropDragged, clampCrop, LayerClipboard,
} from '../../src/canvas/index.js';

const frame = (id, x, y, w, h, extra = {}) => ({ id, type: 'photo', visible: true, transform: { x, y, width: w, height: h, rotation: 0 }, ...extra });
const spreadOf = (nodes) => ({ id: 's', nodes: nodes.map((n, i) => ({ ...n, zIndex: i + 1 })) });
const FOLD = 750;

test('two adjacent frames give one vertical seam with bounds that keep 20 units', () => {
  const s = spreadOf([frame('a', 100, 100, 200, 300), frame('b', 310, 100, 100, 300)]);
  const [seam, ...rest] = findSeams(s, ['a', 'b'], FOLD);
  assert.equal(rest.length, 0);
  assert.deepEqual(
    { id: seam.id, axis: seam.axis, position: seam.position, gap: seam.gap, min: seam.minDelta, max: seam.maxDelta, segments: seam.segments },
    { id: 'vertical:a->b', axis: 'vertical', position: 305, gap: 10, min: -180, max: 80, segments: [[100, 400]] },
  );
  const far = seamDragTransforms(s, seam, 500);
  assert.deepEqual([far.get('a').width, far.get('b').x, far.get('b').width], [280, 390, 20], 'clamped: b keeps 20 units');
  assert.equal(seamDragTransforms(s, seam, 0.00001), null);
});

test('a seam never crosses the fold, and a gap holding the fold is no seam', () => {
  const left = spreadOf([frame('a', 100, 100, 300, 300), frame('b', 410, 100, 330, 300)]);
  const [seam] = findSeams(left, ['a', 'b'], FOLD);
  const moved = seamDragTransforms(left, seam, 400);
  assert.ok(moved.get('a').x + moved.get('a').width <= FOLD, 'the left frame ends at the fold at most');
  const across = spreadOf([frame('a', 500, 100, 240, 300), frame('b', 760, 100, 200, 300)]);
  assert.deepEqual(findSeams(across, ['a', 'b'], FOLD), []);
  assert.equal(findSeams(across, ['a', 'b'], null).length, 1, 'without a fold the same pair has a seam');
});

test('blockers: a layer reaching into the gap below both frames blocks; one above both and spanning the gap does not', () => {
  const base = [frame('a', 100, 100, 200, 300), frame('b', 320, 100, 200, 300)];
  const under = spreadOf([{ ...frame('x', 250, 150, 100, 50), type: 'shape', shape: 'rect' }, ...base]);
  assert.deepEqual(findSeams(under, ['a', 'b'], null), []);
  const over = spreadOf([...base, { ...frame('t', 250, 150, 100, 50), type: 'text' }]);
  assert.equal(findSeams(over, ['a', 'b'], null).length, 1);
  const rotated = spreadOf([frame('a', 100, 100, 200, 300), { ...frame('b', 310, 100, 100, 300), transform: { x: 310, y: 100, width: 100, height: 300, rotation: 5 } }]);
  assert.deepEqual(findSeams(rotated, ['a', 'b'], null), [], 'rotated frames have no seams');
});

test('three frames with two gaps: equalised cells keep the gaps; one gap for all; the summary says mixed', () => {
  const s = spreadOf([frame('a', 0, 0, 100, 200), frame('b', 110, 0, 300, 200), frame('c', 430, 0, 170, 200)]);
  const seams = findSeams(s, ['a', 'b', 'c'], null);
  assert.deepEqual(seams.map((x) => x.gap), [10, 20]);
  assert.deepEqual(seamGapSummary(seams), { gap: 10, mixed: true });
  const eq = seamGridTransforms(s, seams, 'vertical', 'equalize');
  const boxes = ['a', 'b', 'c'].map((id) => eq.get(id) ?? s.nodes.find((n) => n.id === id).transform);
  const widths = boxes.map((b) => Math.round(b.width * 1000) / 1000);
  assert.deepEqual(widths, [190, 190, 190]);
  assert.deepEqual([boxes[1].x - (boxes[0].x + boxes[0].width), boxes[2].x - (boxes[1].x + boxes[1].width)].map((g) => Math.round(g * 1000) / 1000), [10, 20]);
  assert.equal(boxes[0].x, 0);
  assert.equal(boxes[2].x + boxes[2].width, 600);
  const gap = seamGridTransforms(s, seams, 'vertical', 'gap', 40);
  const g = ['a', 'b', 'c'].map((id) => gap.get(id) ?? s.nodes.find((n) => n.id === id).transform);
  assert.deepEqual([g[1].x - (g[0].x + g[0].width), g[2].x - (g[1].x + g[1].width)].map((v) => Math.round(v * 1000) / 1000), [40, 40]);
  assert.ok(g.every((b) => b.width >= 20));
  const huge = seamGridTransforms(s, seams, 'vertical', 'gap', 10000);
  const h = ['a', 'b', 'c'].map((id) => huge.get(id) ?? s.nodes.find((n) => n.id === id).transform);
  assert.ok(h.every((b) => b.width >= 20 - 1e-9), 'the gap is clamped so every cell keeps 20 units');
});

test('crop scale: at most 4, or the scale the crop started at; offsets keep the photo covering the frame', () => {
  const win = { x: 0, y: 0, width: 300, height: 300, rotation: 0 };
  const aspect = 1.5;
  const limit5 = cropScaleLimit(5);
  let fields = { contentScale: 5, contentOffsetX: 0, contentOffsetY: 0 };
  fields = cropScaled(win, aspect, fields, 1 / 100, limit5);
  assert.equal(fields.contentScale, 1);
  fields = cropScaled(win, aspect, fields, 100, limit5);
  assert.equal(fields.contentScale, 5);
  assert.equal(cropScaled(win, aspect, { contentScale: 1 }, 100, cropScaleLimit(1)).contentScale, 4, 'a fresh photo stops at 4');
  assert.equal(cropScaleLimit(NaN), 4);
  const dragged = cropDragged(win, aspect, { contentScale: 1, contentOffsetX: 0, contentOffsetY: 0 }, 500, 40, 4);
  assert.deepEqual([dragged.contentOffsetX, dragged.contentOffsetY], [75, 0], 'a 450 × 300 photo moves 75 sideways at most, not at all up or down');
  const turned = cropDragged({ ...win, rotation: 90 }, aspect, { contentScale: 1, contentOffsetX: 0, contentOffsetY: 0 }, 0, 40, 4);
  assert.equal(turned.contentOffsetX, 40, 'travel down is the frame\'s own x when it is turned by 90°');
  assert.deepEqual(clampCrop(win, aspect, { contentScale: Infinity }, 4).contentScale, 1, 'a non-finite scale counts as 1');
});

test('the layer clipboard: the first paste lands on the copied positions, then 10 and 20 units on; a failed paste gives its count back', () => {
  const clip = new LayerClipboard();
  clip.copy([frame('a', 100, 50, 10, 10, { groupId: 'g' }), frame('b', 0, 0, 10, 10, { groupId: 'g' })]);
  const xs = [];
  for (let i = 0; i < 3; i += 1) xs.push(clip.take('s1').layers[0].transform.x);
  assert.deepEqual(xs, [100, 110, 120]);
  clip.giveBack('s1');
  assert.equal(clip.take('s1').offset, 20);
  assert.equal(clip.take('s2').offset, 0, 'counted per spread');
  const { layers } = clip.take('s3');
  assert.notEqual(layers[0].id, 'a');
  assert.equal(layers[0].groupId, layers[1].groupId);
  assert.notEqual(layers[0].groupId, 'g');
});
