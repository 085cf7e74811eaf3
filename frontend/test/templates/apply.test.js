import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createDocument, createPhotoNode, createTextNode, createShapeNode } from '../../src/document/model.js';
import { renumberNodes } from '../../src/document/commands/index.js';
import { photoAsset } from '../document/support/builders.js';
import {
  applyFullAlbumTemplate, applyTemplateToSpread, defaultTarget, fitTemplate, photosThatLeft, templateTextContrast, unplacedPhotoIds,
} from '../../src/templates/apply.js';
import { photosLeftText } from '../../src/templates/texts.js';
import { hexLuminance } from '../../src/render/text-contrast.js';
import { assetImageUrl } from '../../src/render/graded/inputs.js';

// A 300 × 300 mm page album: inner spreads 1800 × 900 units, covers 900 × 900, 3 mm bleed.
function album({ inner = 1, assets = [] } = {}) {
  const doc = createDocument({ innerSpreadCount: inner, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
  return { ...doc, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, dpi: 300, assets };
}
const inner = (doc, k = 0) => doc.spreads.filter((s) => !s.isCover && s.surface === 'album')[k];
const cover = (doc) => doc.spreads.find((s) => s.isCover && s.coverSide !== 'back');
const frame = (id, x, y, w, h, extra = {}) => createPhotoNode({ id, name: id, transform: { x, y, width: w, height: h, rotation: 0 }, ...extra });
const layout = (width, height, nodes, pageMode = 'spread', extra = {}) => ({
  pageMode, width, height, nodes, provenance: { kind: 'userTemplate', templateId: 't1', templateName: 'Mine 1' }, ...extra,
});
const withNodes = (doc, spreadId, nodes) => ({ ...doc, spreads: doc.spreads.map((s) => (s.id === spreadId ? { ...s, nodes: renumberNodes(nodes) } : s)) });
const run = (doc, spreadId, l, options) => applyTemplateToSpread(doc, spreadId, l, options).apply(doc);
const spreadOf = (doc, id) => doc.spreads.find((s) => s.id === id);

test('fitting: default targets, page targets, scale, centring and the aspect notice', () => {
  const doc = album();
  const spread = inner(doc);
  const front = cover(doc);
  assert.equal(defaultTarget(doc, spread, 'single'), 'leftPage');
  assert.equal(defaultTarget(doc, spread, 'spread'), 'surface');
  assert.equal(defaultTarget(doc, front, 'single'), 'surface');
  assert.equal(defaultTarget(doc, front, 'spread'), 'surface');

  const cases = [
    // [spread, target, template w × h, expected rect, scale, dx, dy, mismatch reported]
    [spread, 'surface', [1800, 900], { x: 0, y: 0, width: 1800, height: 900 }, 1, 0, 0, false],
    [spread, 'leftPage', [300, 300], { x: 0, y: 0, width: 900, height: 900 }, 3, 0, 0, false],
    [spread, 'rightPage', [300, 300], { x: 900, y: 0, width: 900, height: 900 }, 3, 900, 0, false],
    [front, 'surface', [1800, 900], { x: 0, y: 0, width: 900, height: 900 }, 0.5, 0, 225, true],
  ];
  for (const [s, target, [w, h], rect, scale, dx, dy, notice] of cases) {
    const l = layout(w, h, [frame('a', 0, 0, w, h)]);
    const cmd = applyTemplateToSpread(doc, s.id, l, { target });
    assert.deepEqual(cmd.fit.rect, rect, target);
    assert.equal(cmd.fit.scale, scale);
    assert.equal(cmd.fit.dx, dx);
    assert.equal(cmd.fit.dy, dy);
    assert.equal(cmd.fit.aspectMismatch > 0.005, notice);
  }
  assert.throws(() => applyTemplateToSpread(doc, front.id, layout(300, 300, []), { target: 'leftPage' }),
    { code: 'invalidSpreads', message: 'Page targets exist only on inner album spreads' });
  assert.throws(() => fitTemplate({ width: 0, height: 10 }, { x: 0, y: 0, width: 1, height: 1 }),
    { code: 'invalidNodes', message: 'A template needs a positive size' });
});

test('edges: a frame on the template border reaches into the bleed, and stops at the gutter on a page', () => {
  const doc = album();
  const spread = inner(doc);
  const l = layout(300, 300, [frame('full', 0, 0, 300, 300), frame('mid', 100, 100, 50, 50)], 'single');
  const out = spreadOf(run(doc, spread.id, l, { target: 'leftPage', mode: 'replace' }), spread.id);
  const full = out.nodes.find((n) => n.templateSource?.sourceLayerName === 'full');
  assert.deepEqual([full.transform.x, full.transform.y, full.transform.width, full.transform.height], [-9, -9, 909, 918]);
  const mid = out.nodes.find((n) => n.templateSource?.sourceLayerName === 'mid');
  assert.deepEqual([mid.transform.x, mid.transform.y, mid.transform.width], [300, 300, 150]);
  assert.deepEqual(mid.templateSource, { kind: 'userTemplate', templateId: 't1', templateName: 'Mine 1', sourceLayerName: 'mid' });
});

test('keep moves own photos into the frames; replace clears the target page; one undo restores', () => {
  const assets = ['p1', 'p2', 'p3', 'p4'].map((id) => photoAsset(id));
  let doc = album({ assets });
  const spread = inner(doc);
  const own = [
    frame('o1', 50, 50, 300, 200, { assetId: 'p1' }),
    frame('o2', 400, 50, 300, 200, { assetId: 'p2' }),
    frame('o3', 50, 500, 300, 200, { assetId: 'p3' }),
    createTextNode({ id: 'title', name: 'title', text: 'Hello', fontFamily: 'Inter', fontSize: 30, transform: { x: 100, y: 800, width: 200, height: 40, rotation: 0 } }),
    frame('right', 1000, 100, 300, 200, { assetId: 'p4' }),
    // centre just outside the left page (x = 900): stays in replace mode
    frame('edge', 850, 100, 102, 100),
  ];
  doc = withNodes(doc, spread.id, own);
  const tpl = layout(300, 300, [frame('A', 10, 10, 130, 90), frame('B', 160, 10, 130, 90)], 'single');

  const keep = spreadOf(run(doc, spread.id, tpl, { target: 'leftPage', mode: 'keep', fillAssetIds: [] }), spread.id);
  const filled = keep.nodes.filter((n) => n.templateSource && n.type === 'photo').map((n) => n.assetId).sort();
  assert.deepEqual(filled, ['p1', 'p2']);
  assert.deepEqual(keep.nodes.filter((n) => !n.templateSource).map((n) => n.id).sort(), ['edge', 'o3', 'right', 'title']);

  const replaceCmd = applyTemplateToSpread(doc, spread.id, tpl, { target: 'leftPage', mode: 'replace', fillAssetIds: ['p4', 'p3'] });
  assert.equal(replaceCmd.label, 'historyApplyTemplate');
  const replaced = spreadOf(replaceCmd.apply(doc), spread.id);
  assert.deepEqual(replaced.nodes.filter((n) => !n.templateSource).map((n) => n.id).sort(), ['edge', 'right']);
  // the removed photos move into the frames; the fill list is not needed
  assert.deepEqual(replaced.nodes.filter((n) => n.templateSource).map((n) => n.assetId).sort(), ['p1', 'p2']);
  assert.deepEqual(replaceCmd.revert(replaceCmd.apply(doc)).spreads, doc.spreads);

  // Applying a second template in keep mode swaps out the first template's layers only.
  const after = run(doc, spread.id, tpl, { target: 'leftPage', mode: 'keep' });
  const again = spreadOf(run(after, spread.id, layout(300, 300, [frame('C', 0, 0, 300, 150)], 'single'), { target: 'leftPage', mode: 'keep' }), spread.id);
  assert.equal(again.nodes.filter((n) => n.templateSource).length, 1);
  // p1 and p2 came back as the user's moved candidates? No: they sat in template frames, which are swapped out and their photos move on.
  assert.ok(again.nodes.some((n) => n.templateSource && n.assetId === 'p1'));
});

test('a three-frame template on a spread of four photos names the photo that left it, in both languages', () => {
  const assets = ['IMG_0040', 'IMG_0041', 'IMG_0042', 'IMG_0043', 'IMG_0099'].map((id) => photoAsset(id));
  const doc0 = album({ assets });
  const spread = inner(doc0);
  const three = layout(1800, 900, [frame('A', 0, 0, 500, 800), frame('B', 600, 0, 500, 800), frame('C', 1200, 0, 500, 800)]);
  // The spread as an earlier template left it (its frames carry templateSource) and as the user filled it (own frames).
  const earlier = run(withNodes(doc0, spread.id, []), spread.id, layout(1800, 900, [0, 1, 2, 3].map((i) => frame(`f${i}`, i * 450, 0, 400, 800))),
    { mode: 'replace', fillAssetIds: ['IMG_0040', 'IMG_0041', 'IMG_0042', 'IMG_0043'] });
  const own = withNodes(doc0, spread.id, [0, 1, 2, 3].map((i) => frame(`o${i}`, i * 450, 0, 400, 800, { assetId: `IMG_004${i}` })));
  const cases = [
    // [what, document, mode, photos that left]
    ['an earlier template, keep', earlier, 'keep', 1],
    ['an earlier template, replace', earlier, 'replace', 1],
    ['own frames, replace', own, 'replace', 1],
    // Keep mode moves three own photos; the fourth frame stays where it was, with its photo.
    ['own frames, keep', own, 'keep', 0],
  ];
  for (const [what, doc, mode, count] of cases) {
    const after = run(doc, spread.id, three, { mode, fillAssetIds: unplacedPhotoIds(doc) });
    const left = photosThatLeft(doc, after, spread.id);
    assert.equal(left.length, count, what);
    const shown = new Set(spreadOf(after, spread.id).nodes.filter((n) => n.assetId).map((n) => n.assetId));
    for (const p of left) {
      assert.ok(!shown.has(p.id), `${what}: ${p.id} is off the spread`);
      assert.ok(after.assets.some((a) => a.id === p.id), `${what}: ${p.id} is still an album photo`);
      assert.ok(!unplacedPhotoIds(doc).includes(p.id) && unplacedPhotoIds(after).includes(p.id), `${what}: ${p.id} is unplaced now`);
    }
  }
  const left = photosThatLeft(own, run(own, spread.id, three, { mode: 'replace' }), spread.id);
  assert.equal(photosLeftText(left, 'spread', 'en').title, `1 photo left the spread: ${left[0].name}`);
  assert.match(photosLeftText(left, 'spread', 'vi').title, /^1 ảnh đã rời trang đôi: IMG_004\d\.jpg$/);
  const many = Array.from({ length: 6 }, (_, i) => ({ name: `P${i}.jpg` }));
  assert.equal(photosLeftText(many, 'page', 'en').title, '6 photos left the page: P0.jpg, P1.jpg, P2.jpg, P3.jpg and 2 more');
  assert.equal(photosLeftText([], 'page', 'en'), null);
});

test('a photo group of three frames moved into one template frame removes all three', () => {
  const doc0 = album({ assets: [photoAsset('p1')] });
  const spread = inner(doc0);
  const group = [0, 1, 2].map((i) => frame(`g${i}`, 50 + i * 110, 50, 100, 300, { assetId: 'p1', photoGroupId: 'photogroup-x' }));
  const doc = withNodes(doc0, spread.id, group);
  const out = spreadOf(run(doc, spread.id, layout(300, 300, [frame('A', 0, 0, 150, 150)], 'single'), { target: 'leftPage', mode: 'keep' }), spread.id);
  assert.deepEqual(out.nodes.map((n) => [n.templateSource?.sourceLayerName ?? n.id, n.assetId]), [['A', 'p1']]);
});

test('a full album onto covers and two inner spreads fills 4 of 6 slots in capture order', () => {
  const assets = ['d', 'b', 'c', 'a', 'x'].map((id, i) => photoAsset(id, { captureTimeMs: 1000 - i, rejected: id === 'x' }));
  const doc = album({ inner: 3, assets });
  const three = layout(1800, 900, [frame('f1', 0, 0, 500, 400), frame('f2', 600, 0, 500, 400), frame('f3', 1200, 0, 500, 400)]);
  const plan = applyFullAlbumTemplate(doc, { innerSpreads: [three, three] }, { fillPhotos: true, prioritizeStarred: false });
  assert.equal(plan.albumSpreads.length, 4);
  assert.equal(plan.placedPhotoCount, 4);
  assert.equal(plan.totalSlotCount, 6);
  const photosOn = (s) => s.nodes.filter((n) => n.type === 'photo' && n.assetId).map((n) => n.assetId).sort();
  assert.deepEqual(photosOn(plan.albumSpreads[1]), ['a', 'b', 'c']);
  assert.deepEqual(photosOn(plan.albumSpreads[2]), ['d']);
  assert.deepEqual(plan.albumSpreads[1].verticalGuidesMm, [300]);
  assert.deepEqual(plan.spreads.map((s) => s.order), [0, 1, 2, 3]);
  assert.throws(() => applyFullAlbumTemplate(doc, { innerSpreads: [] }), { message: 'A full-album template requires at least one inner spread' });
});

test('unplaced photos skip rejected and placed ones and keep the list order', () => {
  const doc0 = album({ assets: ['a', 'b', 'c', 'd'].map((id) => photoAsset(id, { rejected: id === 'c' })) });
  const doc = withNodes(doc0, inner(doc0).id, [frame('f', 0, 0, 10, 10, { assetId: 'b' })]);
  assert.deepEqual(unplacedPhotoIds(doc), ['a', 'd']);
});

test('template text over a dark photo turns light; light enough text and paper text stay', () => {
  const doc0 = album({ assets: [photoAsset('dark', { thumbUrl: 'data:image/jpeg;base64,AAAA' })] });
  const spread = inner(doc0);
  const text = (id, color, y, extra = {}) => createTextNode({ id, name: id, text: 'Names', fontFamily: 'Inter', fontSize: 30, color, transform: { x: 100, y, width: 200, height: 40, rotation: 0 }, ...extra });
  const nodes = [
    frame('ph', 0, 0, 900, 450, { assetId: 'dark' }),
    text('onDark', '#231f1c', 100, { spans: [{ start: 0, end: 2, color: '#101010' }, { start: 2, end: 5, color: '#ffffff' }] }),
    text('white', '#ffffff', 200),
    text('paper', '#f0f0f0', 600),
    text('paperOk', '#231f1c', 700),
    createShapeNode({ id: 'box', name: 'box', shape: 'rect', fill: '#000000', transform: { x: 1000, y: 0, width: 400, height: 400, rotation: 0 } }),
    text('onShape', '#222222', 1, { transform: { x: 1100, y: 100, width: 200, height: 40, rotation: 0 } }),
  ];
  const doc = withNodes(doc0, spread.id, nodes);
  const s = spreadOf(doc, spread.id);
  const grid = new Float32Array(24 * 24).fill(0.01);
  const grids = new Map([[[...gridKeys(doc)][0], grid]]);
  const out = templateTextContrast(s, doc.assets, grids, ['onDark', 'white', 'paper', 'paperOk', 'onShape']);
  assert.deepEqual([...out.keys()].sort(), ['onDark', 'paper']);
  assert.equal(out.get('onDark').color, '#FAF6EE');
  assert.deepEqual(out.get('onDark').spans.map((sp) => sp.color), ['#FAF6EE', '#ffffff']);
  assert.equal(out.get('paper').color, '#181614');
  assert.ok(hexLuminance('#FAF6EE') > 0.9);
  // Without the grid the text over the photo cannot be valued and is skipped.
  const unread = templateTextContrast(s, doc.assets, new Map(), ['onDark']);
  assert.equal(unread.size, 0);
  assert.equal(unread.unread, 1);
});

function gridKeys(doc) {
  return new Set(doc.assets.map((a) => assetImageUrl(a, 'thumb')));
}
