// Layer roles: the name rules, clipping groups, the full-canvas bottom layer
// and the user's choices.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assignRoles, foldName } from '../../src/design-import/psd/roles.js';
import { readPsd } from '../../src/design-import/psd/read.js';
import { kindsDocument, psdBytes, solid } from './fixtures.js';

const W = 1000;
const H = 800;
let next = 0;
function leaf(name, fields = {}) {
  next += 1;
  return {
    id: fields.id ?? String(next),
    name,
    kind: 'pixel',
    groupPath: [],
    effectiveVisible: true,
    clipping: false,
    bounds: { x: 100, y: 100, width: 200, height: 150 },
    hasPixels: true,
    ...fields,
  };
}
const roleOf = (layers, overrides) => assignRoles({ widthPx: W, heightPx: H, leaves: layers, pixels: new Map() }, overrides);

test('name folding', () => {
  assert.equal(foldName('  Ảnh_khung--Đẹp.01  '), 'anh khung dep 01');
  assert.equal(foldName('Tiêu   đề'), 'tieu de');
});

test('roles by kind and name, first match wins', () => {
  const cases = [
    // layer → role, reason, rasterisedText
    [leaf('Ảnh 1'), 'photo', 'photoName'],
    [leaf('ô ảnh(2)'), 'photo', 'photoName'],
    [leaf('KHUNG_ẢNH-3'), 'photo', 'photoName'],
    [leaf('photographer logo'), 'decoration', 'fallback'],
    [leaf('Anhdep'), 'decoration', 'fallback'],
    [leaf('background copy'), 'background', 'backgroundName'],
    [leaf('BG:2'), 'background', 'backgroundName'],
    [leaf('Nền'), 'background', 'backgroundName'],
    [leaf('#guide lines'), 'ignore', 'guideName'],
    [leaf('#1'), 'ignore', 'guideName'],
    [leaf('Hướng dẫn in'), 'ignore', 'guideName'],
    [leaf('anything', { groupPath: ['Ghi chú'] }), 'ignore', 'guideName'],
    [leaf('Rectangle 4', { groupPath: ['Design', 'Photos'] }), 'photo', 'photoGroup'],
    [leaf('Rectangle 4', { groupPath: ['BG'] }), 'background', 'backgroundName'],
    [leaf('Vector Smart Object', { kind: 'smartObject' }), 'photo', 'smartObject'],
    [leaf('photo', { effectiveVisible: false }), 'ignore', 'hidden'],
    [leaf('Curves 1', { kind: 'adjustment', bounds: undefined, hasPixels: false }), 'ignore', 'adjustment'],
    [leaf('photo 2', { bounds: undefined, hasPixels: false }), 'ignore', 'empty'],
    [leaf('photo 3', { bounds: { x: 1000, y: 10, width: 50, height: 50 } }), 'ignore', 'empty'],
    [leaf('Ảnh 4', { kind: 'text', text: { text: 'x', warped: false } }), 'text', 'textLayer'],
    [leaf('arc', { kind: 'text', text: { text: 'x', warped: true } }), 'decoration', 'warpedText'],
    [leaf('Title 1'), 'decoration', 'fallback', true],
    [leaf('Tên cô dâu'), 'decoration', 'fallback', true],
    [leaf('Title', { kind: 'shape' }), 'decoration', 'fallback', false],
  ];
  // Each layer on its own, with a background so that no full-canvas rule applies.
  for (const [layer, role, reason, raster = false] of cases) {
    const [out] = roleOf([layer, leaf('bg')]);
    assert.deepEqual([out.role, out.reason, out.rasterisedText], [role, reason, raster], layer.name);
    assert.deepEqual(out.allowed, layer.kind === 'text' ? ['text', 'photo', 'background', 'decoration', 'ignore'] : ['photo', 'background', 'decoration', 'ignore']);
  }
});

test('clipping groups and the full-canvas bottom layer, read from a real file', async () => {
  const doc = {
    width: 600,
    height: 400,
    children: [
      solid('Layer 0', 0, 1, 600, 398, [250, 250, 250, 255]),
      solid('Rectangle 1', 50, 50, 200, 150),
      solid('couple', 40, 40, 220, 170, [10, 80, 120, 255], { clipping: true }),
      solid('tint', 50, 50, 60, 40, [255, 0, 0, 128], { clipping: true }),
      solid('Rectangle 2', 300, 50, 200, 150),
      solid('thin strip', 300, 50, 200, 10, [0, 0, 0, 255], { clipping: true }),
      { name: 'group', children: [solid('frame in group', 300, 250, 100, 100)] },
      solid('unrelated clip', 300, 250, 100, 100, [0, 0, 0, 255], { clipping: true }),
    ],
  };
  const read = await readPsd(psdBytes(doc), { fileName: 'clips.psd' });
  const roles = Object.fromEntries(assignRoles(read).map((r) => [read.leaves.find((l) => l.id === r.layerId).name, [r.role, r.reason]]));
  assert.deepEqual(roles, {
    'Layer 0': ['background', 'fullCanvasBottom'], // within 0.5% of the shorter side (2 px)
    'Rectangle 1': ['photo', 'clippingBase'],
    couple: ['ignore', 'clippedIntoFrame'],
    tint: ['decoration', 'fallback'], // too small and half transparent to be the photo
    'Rectangle 2': ['decoration', 'fallback'],
    'thin strip': ['decoration', 'fallback'],
    'frame in group': ['decoration', 'fallback'],
    'unrelated clip': ['decoration', 'fallback'], // its group ended the clipping run
  });
});

test('a bottom smart object becomes the background only beside another photo', () => {
  const full = { x: 0, y: 0, width: W, height: H };
  const alone = roleOf([leaf('Placed', { kind: 'smartObject', bounds: full })]);
  assert.deepEqual([alone[0].role, alone[0].reason], ['photo', 'smartObject']);
  const withPhoto = roleOf([leaf('Placed', { kind: 'smartObject', bounds: full }), leaf('photo 1')]);
  assert.deepEqual([withPhoto[0].role, withPhoto[0].reason], ['background', 'fullCanvasBottom']);
  const named = roleOf([leaf('photo big', { bounds: full }), leaf('photo 1')]);
  assert.deepEqual([named[0].role, named[0].reason], ['photo', 'photoName']);
});

test('the user\'s roles replace the assignment; unknown layers and forbidden roles are refused', () => {
  const layers = [leaf('bg', { id: '0' }), leaf('t', { id: '1', kind: 'text', text: { text: 'Hi', warped: false } })];
  const out = roleOf(layers, { 0: 'photo', 1: 'text' });
  assert.deepEqual(out.map((r) => [r.role, r.reason]), [['photo', 'userOverride'], ['text', 'userOverride']]);
  assert.throws(() => roleOf(layers, { 7: 'photo' }), { message: 'Unknown layer 7' });
  assert.throws(() => roleOf(layers, { 0: 'text' }), { message: 'Layer 0 cannot take the role text' });
  assert.throws(() => roleOf(layers, { 1: 'frame' }), { message: 'Layer 1 cannot take the role frame' });
});

test('a smart object is a photo and an adjustment is left out, read from a real file', async () => {
  const read = await readPsd(psdBytes(kindsDocument()), { fileName: 'kinds.psd' });
  const roles = assignRoles(read).map((r) => [read.leaves.find((l) => l.id === r.layerId).name, r.role, r.reason]);
  assert.deepEqual(roles, [
    ['base', 'background', 'fullCanvasBottom'],
    ['Placed photo', 'photo', 'smartObject'],
    ['Color Fill 1', 'decoration', 'fallback'],
    ['Brightness/Contrast 1', 'ignore', 'adjustment'],
    ['Rectangle 1', 'decoration', 'fallback'],
  ]);
});
