// The review screen's changes: keeping and dropping rows and groups (never
// the unused ones), a text edit growing its box, a frame shape, the
// background colour, and when a review counts as untouched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPhotoNode, createTextNode } from '../../src/document/model.js';
import {
  UNITS_PER_POINT, editTextItem, isUntouched, setBackgroundColour, setFrameShape, setGroupKeep, setItemKeep,
} from '../../src/design-import/review/operations.js';

const t = { x: 0, y: 0, width: 300, height: 40, rotation: 0 };
const item = (key, group, node) => ({ key, group, keep: group !== 'unused', label: { kind: 'layer', name: key }, node, edited: false, fontSubstitute: group === 'text' ? 'Arial' : null, ornament: null, lettering: null, layer: null });
const review = () => ({
  source: null, pageMode: 'single', widthMm: 100, heightMm: 100, background: null, files: [], summary: null,
  items: [
    item('a', 'photo', createPhotoNode({ name: 'a', transform: t, assetId: '' })),
    item('b', 'photo', createPhotoNode({ name: 'b', transform: t, assetId: '' })),
    item('c', 'text', createTextNode({ name: 'c', transform: t, text: 'Lan', fontFamily: 'Montserrat', fontSize: 30 })),
    item('d', 'unused', null),
  ],
});
const keeps = (r) => r.items.map((i) => `${i.key}${i.keep ? '+' : '-'}`).join(' ');

test('keeping and dropping rows and groups; unused rows never change', () => {
  const r = review();
  assert.equal(keeps(setItemKeep(r, 'a', false)), 'a- b+ c+ d-');
  assert.equal(keeps(setGroupKeep(r, 'photo', false)), 'a- b- c+ d-');
  assert.equal(keeps(setItemKeep(r, 'd', true)), 'a+ b+ c+ d-');
  assert.equal(setGroupKeep(r, 'unused', true), r);
  assert.equal(keeps(r), 'a+ b+ c+ d-', 'the given review is left as it was');
  assert.equal(isUntouched(r), true);
  assert.equal(isUntouched(setItemKeep(r, 'a', false)), false);
});

test('a text edit marks the row, clears the font substitute on a new font and grows the box to its lines', () => {
  const r = review();
  const edited = editTextItem(r, 'c', { text: 'Lan\nMinh\n2026', fontFamily: 'Great Vibes', fontSize: 24 * UNITS_PER_POINT });
  const c = edited.items[2];
  assert.equal(c.edited, true);
  assert.equal(c.fontSubstitute, null);
  assert.equal(c.node.fontFamily, 'Great Vibes');
  assert.ok(Math.abs(c.node.transform.height - 24 * UNITS_PER_POINT * 1.25 * 3) < 1e-9, String(c.node.transform.height));
  assert.equal(isUntouched(edited), false);
  // a size that is not finite and above 0 is refused
  for (const bad of [0, -3, Number.NaN, Infinity]) assert.equal(editTextItem(r, 'c', { fontSize: bad }).items[2], r.items[2], String(bad));
  // a frame shape and a colour change mark their rows
  assert.equal(setFrameShape(r, 'a', 'circle').items[0].node.frameShape, 'circle');
  assert.deepEqual(setBackgroundColour(r, '#112233').background, { type: 'color', value: '#112233' });
});
