// The preflight badge of the page tiles: what it counts per spread (the
// export preflight at the document's dpi, originals by the last check, fonts
// by the font test) and its words in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument, createPhotoNode, createTextNode } from '../../src/document/model.js';
import { preflightBadge, spreadPreflightCounts } from '../../src/page-strip/preflight.js';
import { stripTexts } from '../../src/page-strip/texts.js';

// 200 × 200 mm pages at 300 dpi, 10 mm safe zone; units are 1/3 mm. A 100 mm
// frame (300 units) shows a 394 px photo at 100 dpi and a 591 px one at 150.
function album() {
  const d = createDocument({ dpi: 300, bleedMm: 3, pageWidthMm: 200, pageHeightMm: 200, innerSpreadCount: 3 });
  d.assets = [
    { id: 'tiny', name: 'tiny.jpg', originalPath: '/shoot/tiny.jpg', width: 394, height: 394, rating: 0, rejected: false },
    { id: 'soft', name: 'soft.jpg', originalPath: '/shoot/soft.jpg', width: 591, height: 591, rating: 0, rejected: false },
    { id: 'sharp', name: 'sharp.jpg', originalPath: '/shoot/sharp.jpg', width: 6000, height: 6000, rating: 0, rejected: false },
  ];
  const at = (x) => ({ x, y: 60, width: 300, height: 300, rotation: 0 });
  const frame = (id, assetId, x) => ({ ...createPhotoNode({ name: id, assetId, transform: at(x) }), id });
  const text = (id, fontFamily, extra = {}) => ({ ...createTextNode({ name: id, text: 'Minh & Lan', fontFamily, fontSize: 30, transform: { x: 60, y: 400, width: 300, height: 60, rotation: 0 } }), id, ...extra });
  const [, one, two, three] = d.spreads;
  // Pages 1–2: a 100 dpi photo (error) and a 150 dpi one (warning) whose original went missing (warning).
  one.nodes = [frame('t1', 'tiny', 60), frame('s1', 'soft', 700)];
  // Pages 3–4: a sharp photo, an empty frame (warning), and text in a font this machine lacks (warning).
  two.nodes = [frame('h1', 'sharp', 60), frame('e1', '', 700), text('x1', 'Lost Serif')];
  // Pages 5–6: template text still an image (info only) in a font that is there.
  three.nodes = [text('r1', 'Known Sans', { useRasterFallback: true, rasterFallback: { src: 'data:,' } })];
  three.nodes.forEach((n, i) => { n.zIndex = i; });
  return d;
}

test('each spread counts the export preflight\'s errors and warnings; infos and clean spreads show no badge', () => {
  const d = album();
  const [front, one, two, three, back] = d.spreads.map((s) => s.id);
  const counts = spreadPreflightCounts(d, {
    originalStatuses: { tiny: 'ok', soft: 'missing', sharp: 'modified' },
    isFontAvailable: (family) => family !== 'Lost Serif',
  });
  const badges = [front, one, two, three, back].map((id) => preflightBadge(counts.get(id)));
  assert.deepEqual(badges, [
    null,
    { errors: 1, warnings: 2, worst: 'error' },
    { errors: 0, warnings: 2, worst: 'warning' },
    null,
    null,
  ]);
  assert.deepEqual(counts.get(three), { errors: 0, warnings: 0, infos: 1, worst: 'info' });
});

test('the badge follows the originals check and the font test: unknown is not missing', () => {
  const d = album();
  const one = d.spreads[1].id;
  const two = d.spreads[2].id;
  // Before any check, and outside the desktop app, no original counts as missing; fonts are not tested.
  const unchecked = spreadPreflightCounts(d);
  assert.deepEqual(preflightBadge(unchecked.get(one)), { errors: 1, warnings: 1, worst: 'error' });
  assert.deepEqual(preflightBadge(unchecked.get(two)), { errors: 0, warnings: 1, worst: 'warning' });
  // The original back on its drive: the warning goes.
  const back = spreadPreflightCounts(d, { originalStatuses: { soft: 'ok' } });
  assert.deepEqual(preflightBadge(back.get(one)), { errors: 1, warnings: 1, worst: 'error' });
  // A photo without any original path counts as missing whatever the check says.
  const noPath = { ...d, assets: d.assets.map((a) => (a.id === 'soft' ? { ...a, originalPath: '' } : a)) };
  assert.deepEqual(preflightBadge(spreadPreflightCounts(noPath, { originalStatuses: {} }).get(one)), { errors: 1, warnings: 2, worst: 'error' });
  assert.equal(spreadPreflightCounts(null).size, 0);
});

test('the badge\'s words in English and Vietnamese', () => {
  const cases = [
    [1, 2, '1 error, 2 warnings before export', '1 lỗi, 2 cảnh báo trước khi xuất'],
    [2, 1, '2 errors, 1 warning before export', '2 lỗi, 1 cảnh báo trước khi xuất'],
    [0, 3, '0 errors, 3 warnings before export', '0 lỗi, 3 cảnh báo trước khi xuất'],
  ];
  for (const [e, w, en, vi] of cases) {
    assert.equal(stripTexts.en.preflight(e, w), en);
    assert.equal(stripTexts.vi.preflight(e, w), vi);
  }
});
