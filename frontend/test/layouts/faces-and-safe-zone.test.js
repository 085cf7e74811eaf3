// Quick design keeps faces whole and its own layers in the safe zone: what
// a frame shows of a face (its outline, a photo group's gap), the template a
// spread takes when the best-scored one would cut a face (a couple in a
// narrow frame, a face in a group's gap, a face on a round frame's edge),
// every built-in album template inside a 10 mm safe zone as the export
// preflight sees it, and template layers moved into a larger safe zone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument, createPhotoNode, createTextNode, createElementNode, spreadSurfaceKind } from '../../src/document/model.js';
import { facesShown, faceBoxes, spreadFaces } from '../../src/document/face-coverage.js';
import { planAutoDesignFor, planTemplateAutoDesignFor } from '../../src/layouts/actions.js';
import { keepLayersInSafeZone } from '../../src/layouts/template-design.js';
import { applyTemplateToSpread } from '../../src/templates/apply.js';
import { catalogTemplateToLayout, templateCatalog } from '../../src/templates/catalog/catalog.js';
import { runPreflight } from '../../src/export/preflight.js';

const face = (x, y, width, height) => ({ x, y, width, height });
const photo = (id, width, height, faces) => ({
  id, name: `${id}.jpg`, originalPath: `/photos/anh cuoi/${id}.jpg`, width, height, rating: 0,
  capturedAt: '2026-10-20T08:00:00.000Z',
  saliency: faces.length > 0 ? { faces, faceUnion: union(faces), hasTinyFace: false } : { saliencyCenter: { x: 0.5, y: 0.5 } },
});
function union(list) {
  const x0 = Math.min(...list.map((f) => f.x));
  const y0 = Math.min(...list.map((f) => f.y));
  const x1 = Math.max(...list.map((f) => f.x + f.width));
  const y1 = Math.max(...list.map((f) => f.y + f.height));
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}
const ORNAMENT = '/vault-assets/overlays/aaaaaaaaaaaa.png';
const frame = (x, y, width, height, extra = {}) => ({ type: 'photo', transform: { x, y, width, height, rotation: 0 }, contentScale: 1, contentOffsetX: 0, contentOffsetY: 0, ...extra });

test('what frames show of a face: cut by the edge, the outline, a group\'s gap; faces from the list or the union', () => {
  const landscape = photo('p', 3000, 2000, [face(0.45, 0.3, 0.1, 0.15)]);
  const rows = [
    // [what, frames (own content fields), faces, shares]
    ['a frame of the photo\'s aspect shows all', [frame(0, 0, 300, 200)], [face(0.45, 0.3, 0.1, 0.15)], [1]],
    ['a narrow frame crops the side away', [frame(0, 0, 100, 200)], [face(0.05, 0.3, 0.1, 0.15)], [0]],
    ['half of it past the frame\'s edge', [frame(0, 0, 100, 200)], [face(0.26667, 0.3, 0.13333, 0.15)], [0.5]],
    ['a circle cuts a face in its corner', [frame(0, 0, 200, 200, { frameShape: 'circle' })], [face(0.18, 0.02, 0.08, 0.12)], [0]],
    ['the same face in a square frame', [frame(0, 0, 200, 200)], [face(0.18, 0.02, 0.08, 0.12)], [1]],
    ['moved right, the photo\'s left side shows', [frame(0, 0, 100, 200, { contentOffsetX: 100 })], [face(0.05, 0.3, 0.1, 0.15), face(0.85, 0.3, 0.1, 0.15)], [1, 0]],
    ['flipped, the right side shows there', [frame(0, 0, 100, 200, { contentOffsetX: 100, flipX: true })], [face(0.05, 0.3, 0.1, 0.15), face(0.85, 0.3, 0.1, 0.15)], [0, 1]],
  ];
  for (const [what, frames, faces, shares] of rows) {
    assert.deepEqual(facesShown(frames, landscape, faces), shares, what);
  }
  // Two grouped frames with a gap in the middle: a face in the gap is hidden, one in a member is whole.
  const doc = { assets: [landscape] };
  const spread = {
    nodes: [
      createPhotoNode({ assetId: 'p', photoGroupId: 'g', transform: { x: 0, y: 0, width: 140, height: 200, rotation: 0 } }),
      createPhotoNode({ assetId: 'p', photoGroupId: 'g', transform: { x: 160, y: 0, width: 140, height: 200, rotation: 0 } }),
    ],
  };
  const grouped = (faces) => spreadFaces({ assets: [{ ...landscape, saliency: { faces } }] }, spread)[0].faces.map((f) => f.shown);
  assert.deepEqual(grouped([face(0.48, 0.3, 0.04, 0.06)]), [0], 'in the gap');
  assert.deepEqual(grouped([face(0.1, 0.3, 0.1, 0.15), face(0.75, 0.3, 0.1, 0.15)]), [1, 1], 'one in each member');
  assert.equal(spreadFaces(doc, spread).length, 1, 'a group is one photo');
  // Stored faces that are not boxes inside the photo are left out; without a list the union counts as one.
  assert.deepEqual(faceBoxes({ saliency: { faces: [face(0.1, 0.1, 0.1, 0.1), { x: 'a' }, face(1.2, 0, 0.1, 0.1), face(0.9, 0.9, 0.2, 0.2)] } }),
    [face(0.1, 0.1, 0.1, 0.1), { x: 0.9, y: 0.9, width: 0.09999999999999998, height: 0.09999999999999998 }]);
  assert.deepEqual(faceBoxes({ saliency: { faceUnion: face(0.2, 0.25, 0.3, 0.5) } }), [face(0.2, 0.25, 0.3, 0.5)]);
  assert.deepEqual(faceBoxes({ saliency: { faces: [] } }), []);
});

// Catalog entries for a 25 × 35 album's inner spread (500 × 350 mm), one photo each.
const ASPECT = 500 / 350;
const entry = (id, slots) => ({
  id, name: id, pack: 'studio', category: 'wedding', series: 'classic', pageMode: 'double-spread', canvasRatio: ASPECT,
  albumSizeTab: 'album-25x35', albumStyleTab: 'co-ban', photoCount: 1, typoCount: 0, background: '#ffffff', slots, pngOverlays: [],
});
const NARROW = entry('narrow', [{ x: 0.62, y: 0.1, w: 0.16, h: 0.8 }]);
const WIDE = entry('wide', [{ x: 0.55, y: 0.15, w: 0.4, h: 0.55 }]);
const GROUP = entry('group', [{ x: 0.55, y: 0.1, w: 0.19, h: 0.8, g: 'a' }, { x: 0.76, y: 0.1, w: 0.19, h: 0.8, g: 'a' }]);
const CIRCLE = entry('circle', [{ x: 0.6, y: 0.15, w: 0.7 / ASPECT, h: 0.7, s: 'circle' }]);
const SQUARE = entry('square', [{ x: 0.6, y: 0.15, w: 0.7 / ASPECT, h: 0.7 }]);

test('a spread takes the template that keeps its faces whole when the best-scored one cuts them', () => {
  const rows = [
    // [what, catalog (the best-scored first), the photo, template taken]
    ['a couple in an upright photo: the wide frame, not the narrow one', [NARROW, WIDE],
      photo('c', 4000, 6000, [face(0.12, 0.3, 0.2, 0.13), face(0.68, 0.31, 0.2, 0.13)]), 'wide'],
    ['the same photo without faces keeps the best-scored template', [NARROW, WIDE], photo('n', 4000, 6000, []), 'narrow'],
    ['one face in the middle: the narrow frame keeps it whole', [NARROW, WIDE], photo('o', 4000, 6000, [face(0.42, 0.3, 0.16, 0.1)]), 'narrow'],
    // The group's fit moves a small face off its gap into one of its frames; a face wider than either frame cannot be.
    ['a small face where a photo group has its gap: the group moves it into a frame', [GROUP, WIDE], photo('g', 4000, 6000, [face(0.47, 0.3, 0.06, 0.04)]), 'group'],
    ['a face wider than either frame of a photo group: the lone frame', [GROUP, WIDE], photo('w', 4000, 6000, [face(0.25, 0.3, 0.5, 0.33)]), 'wide'],
    ['faces clear of the gap: the group stays', [GROUP, WIDE], photo('h', 4000, 6000, [face(0.2, 0.3, 0.08, 0.05), face(0.72, 0.3, 0.08, 0.05)]), 'group'],
    ['a face in the corner of a square photo: not the circle', [CIRCLE, SQUARE], photo('r', 4000, 4000, [face(0.1, 0.06, 0.12, 0.12)]), 'square'],
  ];
  for (const [what, entries, asset, wanted] of rows) {
    const doc = createDocument({ innerSpreadCount: 0, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10 });
    doc.assets = [asset];
    const plan = planTemplateAutoDesignFor(doc, { smartFaceCrop: true }, null, { entries, libraries: ['co-ban'], marks: {} });
    const inner = plan.spreads.find((s) => spreadSurfaceKind(s) === 'innerSpread');
    const taken = inner.nodes.find((n) => n.templateSource)?.templateSource.templateId;
    assert.equal(taken, wanted, `${what}: ${JSON.stringify(spreadFaces({ ...doc, spreads: plan.spreads }, inner).map((u) => u.faces.map((f) => f.shown)))}`);
    const shares = spreadFaces({ ...doc, spreads: plan.spreads }, inner).flatMap((u) => u.faces.map((f) => f.shown));
    assert.ok(shares.every((s) => s >= 0.98), `${what}: ${shares}`);
  }
  // Without "Keep faces whole" the best-scored template is taken as it is.
  const doc = createDocument({ innerSpreadCount: 0, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10 });
  doc.assets = [photo('c', 4000, 6000, [face(0.12, 0.3, 0.2, 0.13), face(0.68, 0.31, 0.2, 0.13)])];
  const plan = planTemplateAutoDesignFor(doc, { smartFaceCrop: false }, null, { entries: [NARROW, WIDE], libraries: ['co-ban'], marks: {} });
  assert.equal(plan.spreads.flatMap((s) => s.nodes).find((n) => n.templateSource)?.templateSource.templateId, 'narrow');
});

test('on one spread the couple goes into the wide frame and the single face into the narrow one, shapes aside', () => {
  const two = entry('two', [{ x: 0.08, y: 0.1, w: 0.2, h: 0.8 }, { x: 0.55, y: 0.15, w: 0.4, h: 0.55 }]);
  two.photoCount = 2;
  const doc = createDocument({ innerSpreadCount: 0, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10 });
  // By shape the upright couple takes the upright narrow frame, where only the middle of the photo shows.
  doc.assets = [
    photo('couple', 4000, 6000, [face(0.1, 0.3, 0.2, 0.13), face(0.7, 0.3, 0.2, 0.13)]),
    { ...photo('single', 6000, 4000, [face(0.45, 0.3, 0.1, 0.15)]), capturedAt: '2026-10-20T08:01:00.000Z' },
  ];
  const placed = (smartFaceCrop) => {
    const plan = planTemplateAutoDesignFor(doc, { smartFaceCrop, minPhotosPerSpread: 2 }, null, { entries: [two], libraries: ['co-ban'], marks: {} });
    const inner = plan.spreads.find((s) => spreadSurfaceKind(s) === 'innerSpread');
    return inner.nodes.filter((n) => n.type === 'photo').sort((a, b) => a.transform.width - b.transform.width).map((n) => n.assetId);
  };
  assert.deepEqual(placed(true), ['single', 'couple']);
  assert.deepEqual(placed(false), ['couple', 'single']);
});

test('every built-in album template with texts or ornaments, applied to a page of its size, keeps them inside a 10 mm safe zone', async () => {
  // Those with layers of their own (texts, lettering, ornaments) besides photo frames.
  const entries = (await templateCatalog.get()).filter((e) => typeof e.albumSizeTab === 'string'
    && (e.pngOverlays.length > 0 || e.texts?.length > 0 || e.editorialDesign));
  assert.ok(entries.length > 300);
  const sizes = new Map();
  for (const e of entries) {
    const square = e.albumSizeTab.endsWith('30x30');
    if (!sizes.has(square)) {
      const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: square ? 300 : 250, pageHeightMm: square ? 300 : 350, bleedMm: 3, safeZoneMm: 10 });
      sizes.set(square, { doc, spreads: [] });
    }
    const { doc, spreads } = sizes.get(square);
    const kind = e.pageMode === 'double-spread' ? 'innerSpread' : 'frontCover';
    const target = doc.spreads.find((s) => spreadSurfaceKind(s) === kind);
    const done = applyTemplateToSpread(doc, target.id, catalogTemplateToLayout(e), { target: 'surface', mode: 'replace' }).apply(doc);
    spreads.push({ ...done.spreads.find((s) => s.id === target.id), id: e.id });
  }
  const faults = [...sizes.values()].flatMap(({ doc, spreads }) => runPreflight({ ...doc, spreads })
    .filter((i) => i.code === 'outsideSafeZone').map((i) => `${i.spreadId}: ${spreads.find((s) => s.id === i.spreadId).nodes.find((n) => n.id === i.nodeId)?.name}`));
  assert.deepEqual(faults, []);
});

test('template layers move into a larger safe zone; photos, backgrounds and the user\'s own layers stay', () => {
  // A 25 × 35 inner spread with a 20 mm safe zone: 1500 × 1050 units, safe 60 units.
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 20 });
  const spread = doc.spreads.find((s) => spreadSurfaceKind(s) === 'innerSpread');
  const from = { kind: 'vaultTemplate', templateId: 't', templateName: 't', sourceLayerName: 'x' };
  const box = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
  const rows = [
    // [what, layer, wanted box (null: unchanged)]
    ['an ornament near the bottom edge moves up', createElementNode({ assetUrl: ORNAMENT, transform: box(900, 1000, 200, 40), templateSource: from }), box(900, 950, 200, 40)],
    ['a title near the top left moves in', createTextNode({ fontFamily: 'Montserrat', text: 'T', fontSize: 30, transform: box(20, 30, 300, 50), templateSource: from }), box(60, 60, 300, 50)],
    ['a text inside stays', createTextNode({ fontFamily: 'Montserrat', text: 'T', fontSize: 30, transform: box(100, 100, 300, 50), templateSource: from }), null],
    ['a band covering the safe zone stays', createElementNode({ assetUrl: ORNAMENT, transform: box(-9, -9, 1518, 1068), templateSource: from }), null],
    ['a background element stays', createElementNode({ assetUrl: ORNAMENT, transform: box(0, 1000, 300, 50), isBackground: true, templateSource: from }), null],
    ['a photo frame stays', createPhotoNode({ transform: box(0, 1000, 300, 50), templateSource: from }), null],
    ['the user\'s own text stays', createTextNode({ fontFamily: 'Montserrat', text: 'T', fontSize: 30, transform: box(0, 1000, 300, 50) }), null],
  ];
  const before = { ...spread, nodes: rows.map((r) => r[1]) };
  const after = keepLayersInSafeZone(doc, before);
  rows.forEach(([what, layer, wanted], i) => {
    if (wanted === null) assert.equal(after.nodes[i], layer, what);
    else assert.deepEqual(after.nodes[i].transform, wanted, what);
  });
  // Wider than the safe zone: made smaller about its centre (its font too), then moved in.
  const wide = createTextNode({ fontFamily: 'Montserrat', text: 'Nam & Linh', fontSize: 60, transform: box(-30, 500, 1560, 100), templateSource: from });
  const [shrunk] = keepLayersInSafeZone(doc, { ...spread, nodes: [wide] }).nodes;
  assert.ok(shrunk.transform.width <= 1380 && shrunk.transform.x >= 60 && shrunk.transform.x + shrunk.transform.width <= 1440, JSON.stringify(shrunk.transform));
  assert.ok(shrunk.fontSize < 60 && Math.abs(shrunk.fontSize / 60 - shrunk.transform.width / 1560) < 1e-9);
  const designed = { ...doc, spreads: doc.spreads.map((s) => (s.id === spread.id ? after : s)) };
  const warned = new Set(runPreflight(designed).filter((i) => i.code === 'outsideSafeZone').map((i) => i.nodeId));
  rows.forEach(([what, layer], i) => assert.equal(warned.has(layer.id), i >= 5, what));
  // Without a safe zone nothing moves.
  const none = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 0 });
  assert.equal(keepLayersInSafeZone(none, before), before);
});

test('a wedding of 300 photos whose every face is known: hardly a face shown under 85 %, in either design mode', async (t) => {
  const { weddingWithFaces } = await import('./faces-fixture.js');
  const entries = await templateCatalog.get();
  const { assets, faces } = weddingWithFaces({ count: 300 });
  const doc = createDocument({ innerSpreadCount: 0, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10 });
  Object.assign(doc, { groomName: 'Nam', brideName: 'Linh', weddingDate: '20.10.2026' });
  doc.assets = assets.map((a) => ({ ...a, saliency: { ...a.saliency, faces: faces.get(a.id) } }));
  for (const mode of ['layouts', 'templates']) {
    const plan = mode === 'layouts'
      ? planAutoDesignFor(doc, { smartFaceCrop: true })
      : planTemplateAutoDesignFor(doc, { smartFaceCrop: true }, null, { entries, libraries: ['kelo', 'phong-su', 'truyen-thong', 'co-ban'], marks: {} });
    const designed = { ...doc, spreads: plan.spreads };
    const shares = designed.spreads.flatMap((s) => spreadFaces(designed, s).flatMap((u) => u.faces.map((f) => f.shown)));
    const under85 = shares.filter((v) => v < 0.85).length;
    const under60 = shares.filter((v) => v < 0.6).length;
    const own = runPreflight(designed).filter((i) => i.code === 'outsideSafeZone').length;
    // The diagnostic is the figure to watch; the bound catches a design that stops looking at faces.
    t.diagnostic(`${mode}: ${shares.length} faces, ${under85} shown under 85 %, ${under60} under 60 %; ${own} outside the safe zone`);
    assert.ok(under85 <= 0.02 * shares.length, `${mode}: ${under85} of ${shares.length} faces shown under 85 %`);
    assert.equal(own, 0, `${mode}: layers outside the safe zone`);
  }
});
