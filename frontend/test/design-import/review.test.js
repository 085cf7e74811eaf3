// The template review: items from a build, the user's choices kept across a
// rebuild, the operations, and the stored template with drawn ornaments and
// lettering.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encode } from 'fast-png';
import { readPsd } from '../../src/design-import/psd/read.js';
import { buildFromDesign } from '../../src/design-import/build.js';
import {
  editTextItem, isReviewUntouched, layoutFromReview, reviewFromBuild, setBackgroundColor, setFrameShape, setGroupKept, setItemKept,
  setLetteringMode, setOrnamentDescription, storedFromReview, updateDrawing,
} from '../../src/design-import/review.js';
import { validateTemplateDocument } from '../../src/templates/document.js';
import { pixels, psdBytes, solid } from './fixtures.js';

const design = {
  width: 1200,
  height: 600,
  children: [
    solid('Background', 0, 0, 1200, 600, [245, 240, 230, 255]),
    solid('photo 1', 100, 100, 300, 400),
    solid('photo 2', 500, 100, 300, 400),
    solid('leaf', 900, 100, 200, 100, [120, 140, 80, 255]),
    solid('#note', 0, 0, 50, 50),
    {
      name: 'names', left: 850, top: 400, right: 1150, bottom: 460, imageData: pixels(300, 60, [20, 20, 20, 255]),
      text: { text: 'Minh & Lan', transform: [1, 0, 0, 1, 860, 450], style: { font: { name: 'ArialMT' }, fontSize: 40 } },
    },
  ],
};

let shared;
async function setup() {
  if (!shared) {
    const read = await readPsd(psdBytes(design), { fileName: 'spread.psd' });
    shared = { read, prepared: { kind: 'psd', fileName: 'spread.psd', read, roles: [] } };
  }
  return shared;
}
const dataUrl = (w, h) => `data:image/png;base64,${Buffer.from(encode({ width: w, height: h, data: new Uint8Array(w * h * 4).fill(200), channels: 4 })).toString('base64')}`;

test('items from a build, grouped, with every unused layer listed', async () => {
  const { read, prepared } = await setup();
  const build = await buildFromDesign(prepared, {}, null, { hasFont: () => true });
  const review = reviewFromBuild(build, read.leaves, null);
  assert.deepEqual(review.items.map((it) => [it.key, it.group, it.keep, it.label.name, it.layer?.role ?? null]), [
    ['0', 'background', true, 'Background', 'background'],
    ['1', 'photo', true, 'photo 1', 'photo'],
    ['2', 'photo', true, 'photo 2', 'photo'],
    ['3', 'ornament', true, 'leaf', 'decoration'],
    ['5', 'text', true, 'names', 'text'],
    ['4', 'unused', false, '#note', 'ignore'],
  ]);
  assert.equal(review.pageMode, 'spread');
  assert.ok(isReviewUntouched(review));
  assert.deepEqual(review.summary.counts, build.counts);

  // A PDF page: one ornament item keyed "page", with no layer behind it.
  const png = Buffer.from(dataUrl(2, 1).split(',')[1], 'base64');
  const page = await buildFromDesign({ kind: 'pdf', fileName: 'a.pdf', widthMm: 600, heightMm: 420, widthPx: 7087, heightPx: 4961, png }, {}, null);
  const pageReview = reviewFromBuild(page, [], null);
  assert.deepEqual(pageReview.items.map((it) => [it.key, it.group, it.label.name, it.layer]), [['page', 'ornament', 'a.pdf', null]]);
  assert.deepEqual(storedFromReview(pageReview).files.map((f) => f.fileName), ['layer-1.png']);
});

test('a rebuild after a role change keeps the keep flags and edits of the same layers', async () => {
  const { read, prepared } = await setup();
  const first = reviewFromBuild(await buildFromDesign(prepared, {}, null, { hasFont: () => true }), read.leaves, null);
  let review = setItemKept(first, '2', false);
  review = setFrameShape(review, '1', 'circle');
  review = editTextItem(review, '5', { text: 'Minh\n&\nLan', fontSize: 30 });
  assert.ok(!isReviewUntouched(review));
  // The user makes the leaf a photo frame: the review is rebuilt.
  const rebuilt = reviewFromBuild(await buildFromDesign(prepared, { 3: 'photo' }, null, { hasFont: () => true }), read.leaves, review);
  const byKey = Object.fromEntries(rebuilt.items.map((it) => [it.key, it]));
  assert.equal(byKey[2].keep, false);
  assert.deepEqual([byKey[1].node.frameShape, byKey[1].edited], ['circle', true]);
  assert.deepEqual([byKey[3].group, byKey[3].layer.role], ['photo', 'photo']);
  assert.deepEqual([byKey[5].node.text, byKey[5].node.fontSize, byKey[5].edited], ['Minh\n&\nLan', 30, true]);
  // Three lines at 30 × 1.25 need 112.5 units; the typed text is no longer the bitmap.
  assert.ok(byKey[5].node.transform.height >= 112.5);
  assert.equal(byKey[5].node.useRasterFallback, false);
});

test('operations: groups, refusals, background colour', async () => {
  const { read, prepared } = await setup();
  const review = reviewFromBuild(await buildFromDesign(prepared, {}, null, { hasFont: () => true }), read.leaves, null);
  const dropped = setGroupKept(review, 'photo', false);
  assert.deepEqual(dropped.items.filter((it) => it.group === 'photo').map((it) => it.keep), [false, false]);
  assert.equal(setGroupKept(review, 'unused', true), review);
  assert.equal(setItemKept(review, '4', true).items.find((it) => it.key === '4').keep, false);
  assert.throws(() => editTextItem(review, '5', { fontSize: 0 }), /Invalid font size/);
  assert.throws(() => editTextItem(review, '5', { fontSize: Number.NaN }), /Invalid font size/);
  assert.throws(() => editTextItem(review, '1', { text: 'x' }), /not a text/);
  assert.throws(() => setFrameShape(review, '1', 'blob'), /Unknown frame shape/);
  assert.throws(() => setItemKept(review, '99', true), /Unknown review item 99/);
  const coloured = setBackgroundColor(review, '#AABBCC');
  assert.deepEqual(coloured.background, { type: 'color', value: '#aabbcc', isSplit: false, noise: 0 });
  assert.ok(!isReviewUntouched(coloured));
  assert.equal(review.background, null); // the given review is left alone
  assert.equal(storedFromReview(coloured).stored.background.value, '#aabbcc');
  const withoutBackground = setItemKept(coloured, 'background', false);
  assert.equal(storedFromReview(withoutBackground).stored.background, undefined);
});

test('storing: kept items, drawn ornaments fitted at their aspect, drawn lettering as a text bitmap, files in order', async () => {
  const { read, prepared } = await setup();
  let review = reviewFromBuild(await buildFromDesign(prepared, {}, null, { hasFont: () => true }), read.leaves, null);
  review = setItemKept(review, '2', false);
  review = setOrnamentDescription(review, '3', 'olive branch');
  review = updateDrawing(review, '3', 'ornament', { status: 'drawn', png: dataUrl(40, 10) });
  review = setLetteringMode(review, '5', 'image');
  review = updateDrawing(review, '5', 'lettering', { status: 'drawn', png: dataUrl(30, 6) });
  const { stored, files } = storedFromReview(review);
  assert.deepEqual(validateTemplateDocument(stored), stored);
  assert.deepEqual(stored.nodes.map((n) => n.name), ['Background', 'photo 1', 'leaf', 'names']);
  // The leaf's and the names' own layer images are no longer referenced.
  assert.deepEqual(files.map((f) => f.fileName), ['layer-1.png', 'ornament-1.png', 'lettering-1.png']);
  const leaf = stored.nodes[2];
  const box = review.items.find((it) => it.key === '3').node.transform;
  assert.equal(leaf.assetUrl, 'template-file:ornament-1.png');
  assert.ok(Math.abs(leaf.transform.width / leaf.transform.height - 4) < 1e-9);
  assert.ok(Math.abs(leaf.transform.x + leaf.transform.width / 2 - (box.x + box.width / 2)) < 1e-9);
  assert.ok(leaf.transform.width <= box.width + 1e-9 && leaf.transform.height <= box.height + 1e-9);
  const names = stored.nodes[3];
  assert.deepEqual(names.rasterFallback, { src: 'template-file:lettering-1.png', widthPx: 30, heightPx: 6 });
  assert.equal(names.sourceText.origin, 'template');
  assert.equal(names.sourceText.leading, names.fontSize * names.lineHeight);

  const svg = updateDrawing(review, '3', 'ornament', { png: undefined, svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 20"><path d="M0 0h10v20z"/></svg>' });
  const svgLeaf = storedFromReview(svg).stored.nodes[2];
  assert.equal(svgLeaf.assetUrl, '');
  assert.ok(Math.abs(svgLeaf.transform.width / svgLeaf.transform.height - 0.5) < 1e-9);

  assert.throws(() => storedFromReview(updateDrawing(review, '3', 'ornament', { png: 'file:///tmp/x.png' })), { message: 'A drawn ornament is not a data URL' });
  assert.throws(() => storedFromReview(updateDrawing(review, '5', 'lettering', { png: 'blob:x' })), { message: 'A drawn lettering image is not a data URL' });

  const layout = layoutFromReview(review);
  assert.deepEqual(layout.provenance, { kind: 'psdImport', templateName: 'spread.psd' });
  assert.deepEqual([layout.width, layout.height], [review.widthMm * 3, review.heightMm * 3]);
  assert.ok(layout.nodes.every((n) => n.type === 'photo' || (n.assetUrl ?? n.rasterFallback.src).startsWith('data:image/png;base64,')));
});
