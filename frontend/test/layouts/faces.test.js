// Faces kept whole by auto design ("Keep faces whole" on): on a generated
// wedding of 300 photos with known faces (near the edges, couples, groups),
// no face is left less than half inside its frame where another framing of
// the same photo keeps it whole with the faces already whole; the framing
// keeps the face box inside arch, circle and ellipse outlines; a couple too
// wide for a narrow frame keeps one face whole instead of half of each; and
// photos trade frames on a spread when that keeps more faces whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument } from '../../src/document/model.js';
import { faceFraming, keepFacesInAssignment, insideFrameOutline } from '../../src/document/commands/frames.js';
import { planAutoDesignFor, planTemplateAutoDesignFor } from '../../src/layouts/actions.js';
import { templateCatalog } from '../../src/templates/catalog/catalog.js';
import { TEMPLATE_LIBRARIES } from '../../src/layouts/template-design.js';
import { cutFaces, faceUnionOf, missedFaces, weddingWithFaces } from './faces-fixture.js';

const entries = await templateCatalog.get();

test('a wedding of 300 photos: no face cut to less than half where a framing keeps it whole', (t) => {
  // Photos analysed with their faces listed, and (one page size) older records with the face box only.
  for (const [listed, mode, page] of [[true, 'layouts', [250, 350]], [true, 'layouts', [300, 300]], [true, 'templates', [250, 350]],
    [true, 'templates', [300, 300]], [false, 'layouts', [300, 300]], [false, 'templates', [250, 350]]]) {
    const { assets, faces } = weddingWithFaces({ count: 300, listed });
    const doc = createDocument({ innerSpreadCount: 0, dpi: 300, pageWidthMm: page[0], pageHeightMm: page[1], bleedMm: 3, safeZoneMm: 10 });
    Object.assign(doc, { assets, groomName: 'Nam', brideName: 'Linh', weddingDate: '20.10.2026' });
    const plan = mode === 'layouts'
      ? planAutoDesignFor(doc, { smartFaceCrop: true })
      : planTemplateAutoDesignFor(doc, { smartFaceCrop: true }, null, { entries, libraries: TEMPLATE_LIBRARIES, marks: {} });
    const designed = { ...doc, spreads: plan.spreads };
    const counts = cutFaces(designed, faces);
    const { missed, small } = missedFaces(designed, faces);
    t.diagnostic(`${listed ? 'faces listed' : 'face box only'}, ${mode} ${page.join('×')}: ${plan.placedCount} photos on ${plan.spreads.length} spreads; ${counts.faces} faces shown, `
      + `${counts.cut} cut in ${counts.photos} photos on ${counts.spreads} spreads, ${counts.lessThanHalf} less than half inside `
      + `(${small.length} of them smaller faces outside the analysis face box)`);
    assert.deepEqual(missed.map((f) => `${f.assetId} ${f.visible}`), [], `${mode} ${page}: faces a framing keeps whole`);
    assert.ok(counts.cut <= 0.1 * counts.faces, `${mode} ${page}: ${counts.cut} of ${counts.faces} faces cut`);
  }
});

/** Where a face box lands in a frame W × H for the fitted content fields: {left, top, right, bottom}. */
function boxIn(asset, box, W, H, fields) {
  const a = asset.width / asset.height;
  let pw = W;
  let ph = W / a;
  if (ph < H) {
    ph = H;
    pw = H * a;
  }
  pw *= fields.contentScale;
  ph *= fields.contentScale;
  const left = W / 2 + fields.contentOffsetX - pw / 2 + box.x * pw;
  const top = H / 2 + fields.contentOffsetY - ph / 2 + box.y * ph;
  return { left, top, right: left + box.width * pw, bottom: top + box.height * ph };
}
const photoWith = (width, height, faces) => ({ id: 'p', width, height, saliency: { faceUnion: faceUnionOf(faces), hasTinyFace: false } });
const insideShape = (shape, W, H, b) => [[b.left, b.top], [b.right, b.top], [b.right, b.bottom], [b.left, b.bottom]]
  .every(([x, y]) => insideFrameOutline(shape, W, H, x, y));

test('framing: the face box kept whole inside the outline, or one face of a couple too wide for the frame', () => {
  const near = (f) => ({ x: f[0], y: f[1], width: f[2], height: f[3] });
  const cases = [
    // [what, photo w × h, faces, frame W × H, outline, kept, face that must lie whole inside]
    ['a face at the edge of a portrait photo, under the curve of an arch', [4000, 6000], [[0.03, 0.3, 0.25, 0.1667]], [400, 400], 'arch', 'all', 0],
    ['a couple at both edges of a landscape photo in a narrow frame', [6000, 4000], [[0.03, 0.2, 0.08, 0.12], [0.88, 0.22, 0.08, 0.12]], [250, 500], 'rect', 'one', 'either'],
    ['a couple wider than an arch', [6000, 4000], [[0.05, 0.3, 0.08, 0.12], [0.85, 0.3, 0.08, 0.12]], [300, 600], 'arch', 'one', 'either'],
    ['a couple the frame holds whole stays as the fit puts it', [6000, 4000], [[0.3, 0.2, 0.08, 0.12], [0.55, 0.2, 0.08, 0.12]], [600, 400], 'rect', 'all', 'all'],
  ];
  for (const [what, [pw, ph], list, [W, H], frameShape, kept, must] of cases) {
    const faces = list.map(near);
    const asset = photoWith(pw, ph, faces);
    const r = faceFraming({ asset, width: W, height: H, shape: { frameShape } });
    assert.equal(r.kept, kept, what);
    const whole = faces.map((f) => insideShape({ frameShape }, W, H, boxIn(asset, f, W, H, r.fields)));
    if (must === 'either') assert.equal(whole.filter(Boolean).length, 1, `${what}: one face whole, ${whole}`);
    else if (must === 'all') assert.ok(whole.every(Boolean), `${what}: ${whole}`);
    else assert.ok(whole[must], `${what}: ${JSON.stringify(r.fields)}`);
  }
  // The arch moved the photo: in a plain frame the same face sits where the fit puts it.
  const arched = photoWith(4000, 6000, [near([0.03, 0.3, 0.25, 0.1667])]);
  assert.notDeepEqual(faceFraming({ asset: arched, width: 400, height: 400, shape: { frameShape: 'arch' } }).fields,
    faceFraming({ asset: arched, width: 400, height: 400 }).fields);
  // A face box the fit already shows whole keeps the fit's own offsets: a portrait face in a square frame.
  const portrait = photoWith(4000, 6000, [near([0.4, 0.3, 0.2, 0.13])]);
  const plain = faceFraming({ asset: portrait, width: 500, height: 500 });
  assert.deepEqual(faceFraming({ asset: portrait, width: 500, height: 500, shape: { frameShape: 'arch' } }).fields, plain.fields);
  // Off the fold: a face kept whole never straddles it.
  const couple = photoWith(6000, 4000, [near([0.1, 0.3, 0.07, 0.1]), near([0.8, 0.3, 0.07, 0.1])]);
  const folded = faceFraming({ asset: couple, width: 300, height: 600, foldX: 150 });
  const b = [0.1, 0.8].map((x) => boxIn(couple, near([x, 0.3, 0.07, 0.1]), 300, 600, folded.fields));
  assert.ok(b.every((box) => !(box.left < 150 && box.right > 150)), JSON.stringify(b));
});

test('photos trade frames when that keeps more faces whole, without losing a shape match or the starred frame', () => {
  const frames = [{ aspect: 0.5, area: 5 }, { aspect: 1.5, area: 6 }, { aspect: 1.5, area: 9 }];
  const photos = [{ id: 'couple', width: 6000, height: 4000, rating: 0 }, { id: 'single', width: 6000, height: 4000, rating: 0 },
    { id: 'star', width: 6000, height: 4000, rating: 5 }];
  // The couple fits whole only in a landscape frame; the single face fits anywhere.
  const framing = (id, i) => (id === 'couple' ? (frames[i].aspect > 1 ? 'all' : 'one') : 'all');
  assert.deepEqual(keepFacesInAssignment(frames, photos, ['couple', 'single', 'star'], framing, { hero: true }), ['single', 'couple', 'star']);
  // The starred photo in the largest frame stays there even when the couple would fit only that one.
  const onlyLargest = (id, i) => (id === 'couple' ? (i === 2 ? 'all' : 'one') : 'all');
  assert.deepEqual(keepFacesInAssignment(frames, photos, ['couple', 'single', 'star'], onlyLargest, { hero: true }), ['couple', 'single', 'star']);
  assert.deepEqual(keepFacesInAssignment(frames, photos, ['couple', 'single', 'star'], onlyLargest, { hero: false }), ['star', 'single', 'couple']);
  // A swap that takes photos out of frames of their own shape is not made.
  const mixed = [{ id: 'couple', width: 6000, height: 4000, rating: 0 }, { id: 'tall', width: 4000, height: 6000, rating: 0 }];
  const two = [{ aspect: 1.5, area: 4 }, { aspect: 0.6, area: 4 }];
  const inPortrait = (id, i) => (id === 'couple' && i === 0 ? 'one' : 'all');
  assert.deepEqual(keepFacesInAssignment(two, mixed, ['couple', 'tall'], inPortrait), ['couple', 'tall']);
});
