// Photo layouts and auto design over real document stores: the catalog's
// data, choosing layouts for a page, applying and cycling layouts as one
// undo step each, scene cuts, genre detection, the planner's spread counts
// and the stale-plan refusal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createWorkspaceStore } from '../../src/editor-state/store.js';
import { createDialogStore } from '../../src/editor-state/dialogs.js';
import { createCanvasViewState, createEditorActions, LayerClipboard, registerEditorAction } from '../../src/canvas/index.js';
import { createDocument, createPhotoNode, createTextNode, spreadSurfaceKind } from '../../src/document/model.js';
import { LAYOUT_PRESETS, layoutForApply, layoutsFor } from '../../src/layouts/presets.js';
import { detectAlbumGenre } from '../../src/layouts/genre.js';
import { parseSceneVector, photoFeatures, sceneBoundaries } from '../../src/layouts/scenes.js';
import { planLayoutAlbum } from '../../src/layouts/planner.js';
import { planAutoDesignFor, registerLayoutEditorActions } from '../../src/layouts/actions.js';

registerLayoutEditorActions(registerEditorAction);

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
const MIN = 60000;

function setup({ nodes = [], assets = [], inner = 2, page = [250, 350], locale = 'en' } = {}) {
  const doc = createDocument({ innerSpreadCount: inner, dpi: 300, pageWidthMm: page[0], pageHeightMm: page[1], bleedMm: 3, safeZoneMm: 10 });
  doc.assets = assets;
  doc.spreads[1].nodes = nodes.map((n, i) => ({ ...n, zIndex: i }));
  const documentStore = createDocumentStore();
  documentStore.getState().load(doc);
  const workspace = createWorkspaceStore({ getDocument: () => documentStore.getState().document });
  workspace.getState().reconcile(doc, { sessionId: 1 });
  workspace.getState().openSpread(doc.spreads[1].id);
  const told = [];
  const notify = {
    success: (title, message) => told.push(['success', title, message ?? null]),
    warning: (title, message) => told.push(['warning', title, message ?? null]),
    error: (title) => told.push(['error', title]),
    failure: (title, error) => told.push(['failure', title, error?.message]),
    reportError: (e) => told.push(['refused', e.code ?? e.message]),
  };
  const actions = createEditorActions({
    documentStore, workspace, dialogs: createDialogStore(), view: createCanvasViewState(), clipboard: new LayerClipboard(), notify, locale: () => locale,
  });
  const doc1 = () => documentStore.getState().document;
  const depth = () => {
    const s = documentStore.getState();
    return s.historyEntries().findIndex((e) => e.stateId === s.stateId) + 1;
  };
  return { documentStore, workspace, actions, told, doc: doc1, depth, spread: () => doc1().spreads[1] };
}

const asset = (id, extra = {}) => ({ id, name: `${id}.jpg`, originalPath: `/photos/${id}.jpg`, width: 6000, height: 4000, rating: 0, ...extra });
const frame = (id, assetId, x, extra = {}) => ({ ...createPhotoNode({ name: id, transform: T(x, 100, 300, 200), assetId }), id, ...extra });

/** A scene fingerprint: version 1, revision, 64 components, L, a, b. */
function print(components, lab = [128, 0, 0], { version = 1, revision = 1, bytes = 69 } = {}) {
  const out = new Uint8Array(bytes);
  out[0] = version;
  out[1] = revision;
  for (let i = 0; i < 64; i += 1) out[2 + i] = (components[i % components.length] + 256) % 256;
  out[66] = lab[0];
  out[67] = (lab[1] + 256) % 256;
  out[68] = (lab[2] + 256) % 256;
  return Buffer.from(out.subarray(0, bytes)).toString('base64');
}

test('the catalog: 66 layouts in order, every slot inside the surface, grid layouts of 12 to 24 frames', () => {
  assert.equal(LAYOUT_PRESETS.length, 66);
  const ids = LAYOUT_PRESETS.map((p) => p.id);
  assert.deepEqual([ids[0], ids[13], ids[14], ids[27], ids[28], ids[43], ids[44], ids[50], ids[51], ids[58], ids[59], ids[65]],
    ['cov-25x35-01', 'cov-30x30-07', 'lay-25x35-01', 'lay-25x35-14', 'lay-30x30-01', 'lay-30x30-16', 'psc-01', 'psc-07', 'psc-hd-12', 'lay-30x30-hd-24', 'soc-01', 'soc-07']);
  assert.equal(new Set(ids).size, 66);
  for (const p of LAYOUT_PRESETS) {
    assert.equal(p.slotCount, p.slots.length, p.id);
    for (const s of p.slots) {
      assert.ok(s.x >= 0 && s.y >= 0 && s.w > 0 && s.h > 0 && s.x + s.w <= 1.0001 && s.y + s.h <= 1.0001, `${p.id} slot ${JSON.stringify(s)}`);
    }
  }
  assert.deepEqual(LAYOUT_PRESETS.filter((p) => p.id.includes('-hd-')).map((p) => p.slotCount), [12, 12, 14, 16, 16, 18, 20, 24]);
  // Grid cells: 0.008 apart across, 0.012 down, rounded to 4 decimals.
  const g = LAYOUT_PRESETS.find((p) => p.id === 'psc-hd-12').slots;
  assert.deepEqual(g[0], { x: 0.025, y: 0.05, w: 0.1463, h: 0.444 });
  assert.deepEqual(g[4], { x: 0.1793, y: 0.506, w: 0.1463, h: 0.444 });
  assert.equal(LAYOUT_PRESETS.find((p) => p.id === 'cov-25x35-03').slots[0].shape, 'rounded');
  assert.equal(LAYOUT_PRESETS.find((p) => p.id === 'lay-25x35-05').orientationSignature, '1:2:0');
});

test('layouts for a page: its mode, the count filter, nearest aspect first', () => {
  const cases = [
    { mode: 'single', count: 9, exact: false, aspect: 0.714, ids: [] },
    { mode: 'single', count: 2, exact: false, aspect: 0.714, ids: ['cov-25x35-04', 'cov-30x30-04'] },
    { mode: 'spread', count: 1, exact: true, aspect: 2, ids: ['lay-30x30-01', 'lay-30x30-02', 'lay-25x35-01', 'lay-25x35-02'] },
    { mode: 'spread', count: 16, exact: true, aspect: 2.8, ids: ['psc-hd-16', 'lay-30x30-hd-16'] },
    { mode: 'social', count: 3, exact: false, aspect: 0.8, ids: ['soc-04', 'soc-07'] },
    { mode: null, count: null, exact: false, aspect: 1, ids: [] },
  ];
  for (const c of cases) assert.deepEqual(layoutsFor(c.mode, c.count, c.exact, c.aspect).map((p) => p.id), c.ids, JSON.stringify(c));
  const nine = layoutsFor('spread', 9, false, 2);
  assert.ok(nine.length > 5 && nine.every((p) => p.slotCount >= 9));
  assert.equal(layoutsFor('spread', null, false, 1.428).length, 45);
});

test('applying a 3-frame layout to 5 frames rated 5, 3, empty, 4, 3: the empty and the later 3 leave in one step', () => {
  const assets = [asset('a5', { rating: 5 }), asset('a3', { rating: 3 }), asset('a4', { rating: 4 }), asset('b3', { rating: 3 }), asset('free')];
  const nodes = [
    frame('f1', 'a5', 0), frame('f2', 'a3', 320), frame('f3', '', 640), frame('f4', 'a4', 960), frame('f5', 'b3', 1280),
    frame('locked', 'free', 1600, { lockMode: 'position' }),
    { ...createTextNode({ name: 'T', transform: T(10, 900, 300, 60), text: 'Hi', fontFamily: 'X', fontSize: 20 }), id: 't1' },
  ];
  const { actions, told, spread, depth, documentStore } = setup({ nodes, assets });
  const before = structuredClone(documentStore.getState().document);
  const startDepth = depth();
  const layout = layoutForApply(LAYOUT_PRESETS.find((p) => p.id === 'lay-25x35-05'));
  assert.equal(actions.applyLayoutPreset(layout), true);
  const ids = spread().nodes.map((n) => n.id);
  assert.deepEqual(ids.slice(0, 3).sort(), ['f1', 'f2', 'f4']);
  assert.deepEqual(ids.slice(3), ['locked', 't1']);
  assert.deepEqual(told.at(-1), ['warning', 'Applied a 3-photo layout', 'Took 2 extra photos off the page · Ctrl+Z to undo']);
  // The five-star photo takes the largest slot (the left full-height one).
  const hero = spread().nodes.find((n) => n.id === 'f1');
  assert.equal(Math.round(hero.transform.x), Math.round(0.03 * 1500));
  assert.equal(depth(), startDepth + 1);
  documentStore.getState().undo();
  assert.deepEqual(documentStore.getState().document, before);
});

test('a 2-frame layout on a page without photos fills from unplaced photos, then names an empty frame', () => {
  const { actions, spread, told } = setup({ assets: [asset('only'), asset('gone', { rejected: true })] });
  actions.applyLayoutPreset(layoutForApply(LAYOUT_PRESETS.find((p) => p.id === 'lay-25x35-03')));
  const photos = spread().nodes.filter((n) => n.type === 'photo');
  assert.deepEqual(photos.map((n) => [n.assetId, n.name]), [['only', 'only.jpg'], ['', 'Khung ảnh 2']]);
  assert.deepEqual(told.at(-1), ['success', 'Applied a 2-photo layout', null]);
});

test('cycling layouts forward three times over two candidates visits the first, the second, then the first', () => {
  const assets = Array.from({ length: 16 }, (_, i) => asset(`c${i}`));
  const nodes = assets.map((a, i) => frame(`f${i}`, a.id, 10 + i * 60, { transform: T(10 + i * 60, 10, 50, 50) }));
  // A panoramic album: 16 frames fit psc-hd-16 and lay-30x30-hd-16.
  const { actions, told, spread, depth } = setup({ nodes, assets, page: [350, 250] });
  const seen = [];
  const startDepth = depth();
  for (let i = 0; i < 3; i += 1) {
    assert.equal(actions.cycleLayout(1), true);
    seen.push(told.at(-1)[1]);
    seen.push(JSON.stringify(spread().nodes.map((n) => n.transform)));
  }
  assert.deepEqual([seen[0], seen[2], seen[4]], [
    'Layout 1/2 — photos kept, placed by orientation', 'Layout 2/2 — photos kept, placed by orientation', 'Layout 1/2 — photos kept, placed by orientation']);
  assert.notEqual(seen[1], seen[3]);
  assert.equal(seen[1], seen[5]);
  assert.equal(depth(), startDepth + 3);
  // Content framing is left as it was; a count without layouts says so.
  assert.ok(spread().nodes.every((n) => n.contentScale === 1 && n.contentOffsetX === 0));
  const few = setup({ nodes: nodes.slice(0, 11), assets });
  assert.equal(few.actions.cycleLayout(-1), false);
  assert.deepEqual(few.told.at(-1), ['warning', 'No layout has exactly 11 photo frames for this page', null]);
});

test('cycling a page whose frames are all locked says so, in both languages; locked frames beside an odd count are named', () => {
  const assets = Array.from({ length: 12 }, (_, i) => asset(`l${i}`));
  const lockedFrame = (id, a, x) => frame(id, a, x, { lockMode: 'position' });
  const cases = [
    ['en', [lockedFrame('a', 'l0', 0), { ...frame('b', 'l1', 320), locked: true }],
      ['warning', 'Every photo frame on this page is locked in place, so the layout cannot change: unlock a frame first', null]],
    ['vi', [lockedFrame('a', 'l0', 0), { ...frame('b', 'l1', 320), lockMode: 'full' }],
      ['warning', 'Mọi khung ảnh trên trang này đều đang khóa vị trí nên không đổi được bố cục: hãy mở khóa một khung trước', null]],
    // Eleven free frames have no layout; the locked one is not counted but named.
    ['en', [...assets.slice(0, 11).map((a, i) => frame(`f${i}`, a.id, i * 60, { transform: T(i * 60, 10, 50, 50) })), lockedFrame('k', 'l11', 900)],
      ['warning', 'No layout has exactly 11 photo frames for this page', '1 locked frame stays where it is']],
    ['en', [frame('one', 'l0', 0, { isBackground: true })], ['warning', 'The project has no photos to place yet', null]],
  ];
  for (const [locale, nodes, expected] of cases) {
    const { actions, told, doc } = setup({ nodes, assets, locale });
    const before = JSON.stringify(doc());
    assert.equal(actions.cycleLayout(1), false);
    assert.deepEqual(told.at(-1), expected, `${locale} ${expected[1]}`);
    assert.equal(JSON.stringify(doc()), before, 'nothing moves');
  }
});

test('cycling with a position-locked frame leaves it in place and out of the count: every slot gets a moved photo', () => {
  const assets = ['w1', 'w2', 'w3', 'kept'].map((id) => asset(id));
  const locked = frame('locked', 'kept', 1200, { lockMode: 'position' });
  const nodes = [frame('f1', 'w1', 0), frame('f2', 'w2', 320), frame('f3', 'w3', 640), locked];
  const { actions, told, spread, doc } = setup({ nodes, assets });
  const g = { width: 1500, height: 1050 };
  const candidates = layoutsFor('spread', null, false, g.width / g.height).filter((p) => p.slotCount === 3);
  assert.ok(candidates.length > 0);
  assert.equal(actions.cycleLayout(1), true);
  assert.deepEqual(told.at(-1), ['success', `Layout 1/${candidates.length} — photos kept, placed by orientation`, null]);
  const key = (t) => [t.x, t.y, t.width, t.height].map((v) => Math.round(v * 1000) / 1000).join(' ');
  const slots = candidates[0].slots.map((s) => key({ x: s.x * g.width, y: s.y * g.height, width: s.w * g.width, height: s.h * g.height }));
  const moved = spread().nodes.filter((n) => n.id !== 'locked').map((n) => key(n.transform));
  assert.deepEqual(moved.sort(), slots.sort(), 'each slot holds one of the free photos');
  assert.deepEqual(spread().nodes.find((n) => n.id === 'locked').transform, locked.transform);
  assert.ok(doc().spreads[1].nodes.some((n) => n.id === 'locked'));
});

test('scene cuts: time gaps without prints, black and white, and the weighted score with prints', () => {
  const at = (m, extra = {}) => photoFeatures({ capturedAt: new Date(Date.UTC(2024, 4, 1, 8) + m * MIN).toISOString(), ...extra });
  const same = print([10, -20, 30]);
  const other = print([120, 100, -120], [40, 30, -30]);
  const cases = [
    { name: '25 minutes apart, no prints', a: at(0), b: at(25), cut: true, reason: 'time' },
    { name: '15 minutes apart, no prints', a: at(0), b: at(15), cut: false, reason: 'none' },
    { name: 'colour to black and white', a: at(0), b: at(1, { isBlackAndWhite: true }), cut: true, reason: 'blackAndWhite' },
    { name: 'same print, 2 minutes', a: at(0, { saliency: { sceneVector: same } }), b: at(2, { saliency: { sceneVector: same } }), cut: false, reason: 'none' },
    { name: 'different scene, 2 minutes', a: at(0, { saliency: { sceneVector: same } }), b: at(2, { saliency: { sceneVector: other } }), cut: true, reason: 'scene' },
    { name: 'a 68-byte print counts as none', a: at(0, { saliency: { sceneVector: print([1], undefined, { bytes: 68 }) } }), b: at(25), cut: true, reason: 'time' },
    { name: 'a version-2 print counts as none', a: at(0, { saliency: { sceneVector: print([1], undefined, { version: 2 }) } }), b: at(15, { saliency: { sceneVector: print([90]) } }), cut: false, reason: 'none' },
    { name: 'no times at all', a: photoFeatures({}), b: photoFeatures({ capturedAt: 'not a date' }), cut: false, reason: 'none' },
  ];
  for (const c of cases) {
    const b = sceneBoundaries([c.a, c.b], { timeGapMinutes: 20 })[1];
    assert.deepEqual([b.cut, b.reason], [c.cut, c.reason], c.name);
  }
  assert.equal(parseSceneVector('%%%'), null);
  // A black-and-white photo between colour ones: cuts on both sides.
  const seq = [at(0), at(1, { isBlackAndWhite: true }), at(2)];
  assert.deepEqual(sceneBoundaries(seq, { timeGapMinutes: 20 }).map((b) => b.reason), ['none', 'blackAndWhite', 'blackAndWhite']);
});

test('three faceless close-ups between two portraits of one scene stay with it in a reportage, not in fashion', () => {
  const face = { x: 0.4, y: 0.2, width: 0.2, height: 0.3 };
  const portrait = print([20, 40, -10, 5]);
  const detail = print([-120, 110, 90, -100], [200, 60, 60]);
  const at = (m, vector, withFace) => photoFeatures({
    capturedAt: new Date(Date.UTC(2024, 4, 1, 8) + m * MIN).toISOString(),
    saliency: withFace ? { faceUnion: face, sceneVector: vector } : { sceneVector: vector },
  });
  const seq = [at(0, portrait, true), at(1, detail, false), at(2, detail, false), at(3, detail, false), at(4, portrait, true)];
  const reportage = sceneBoundaries(seq, { timeGapMinutes: 12, protectDetailShots: true });
  const fashion = sceneBoundaries(seq, { timeGapMinutes: 30, protectDetailShots: false });
  assert.deepEqual(reportage.map((b) => b.cut), [false, false, false, false, false]);
  assert.ok(reportage.some((b) => b.reason === 'detailKept'));
  assert.deepEqual(fashion.map((b) => b.cut), [false, true, false, false, true]);
});

test('album genre from the folder names nearest the photos', () => {
  const cases = [
    [['/home/a/Ky Yeu 2024/IMG_1.jpg'], 'yearbook'],
    [['/home/a/Phóng sự cưới/IMG_1.jpg'], 'wedding-reportage'],
    [['/home/a/Đám hỏi/raw/IMG_1.jpg'], 'engagement'],
    [['/home/a/Baby/2024/IMG_1.jpg', '/x/Fashion/y/1.jpg', '/x/Fashion/y/2.jpg'], 'fashion'],
    [['/home/a/Family/1.jpg', '/x/Baby/2.jpg'], 'baby'],
    [['/home/a/psc2024/1.jpg', '/x/1.jpg', 'relative.jpg'], 'pre-wedding'],
  ];
  for (const [paths, genre] of cases) assert.equal(detectAlbumGenre(paths), genre, paths.join(' '));
});

function dayOfPhotos(scenes, { gapBetween = 180 } = {}) {
  const out = [];
  let minute = 0;
  scenes.forEach((size, s) => {
    for (let i = 0; i < size; i += 1) {
      out.push(asset(`s${s}-${String(i).padStart(3, '0')}`, { capturedAt: new Date(Date.UTC(2024, 4, 1, 7) + minute * MIN).toISOString() }));
      minute += 1;
    }
    minute += gapBetween;
  });
  return out;
}

test('100 photos in scenes of 60 and 40 make 34 spreads with every photo once, in capture order', () => {
  const assets = dayOfPhotos([60, 40]).reverse();
  const { doc } = setup({ assets });
  const plan = planLayoutAlbum(doc(), assets, { minPhotosPerSpread: 2, maxPhotosPerSpread: 4, timeGapMinutes: 20, edgePhotosPerSpread: 1 });
  const inner = plan.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread');
  assert.equal(inner.length, 34);
  assert.equal(plan.placedCount, 100);
  assert.equal(plan.leftoverCount, 0);
  assert.equal(plan.clusters, 2);
  const counts = inner.map((s) => s.nodes.length);
  assert.equal(counts[0], 2);
  assert.equal(counts.at(-1), 2);
  assert.ok(counts.every((n) => n >= 2 && n <= 4));
  const perSpread = inner.map((s) => s.nodes.map((n) => n.assetId).sort());
  const flat = perSpread.flat();
  assert.equal(new Set(flat).size, 100);
  assert.deepEqual(flat, [...flat].sort(), 'spreads follow the capture order');
  assert.deepEqual(inner.slice(0, 2).map((s) => s.label), ['Trang 1–2', 'Trang 3–4']);
  assert.equal(inner[0].background.value, '#F7F4EE');
  // Each slot keeps the gap and the 40-unit minimum.
  assert.ok(inner.every((s) => s.nodes.every((n) => n.transform.width >= 40 && n.transform.height >= 40)));
});

test('small and bad inputs: 3 photos make one spread, undated photos follow dated ones, no photos is said', () => {
  const three = [asset('x1', { capturedAt: '2024-05-01T08:00:00Z' }), asset('x2'), asset('x3', { capturedAt: '2024-05-01T07:00:00Z' })];
  const { doc } = setup({ assets: three });
  const plan = planLayoutAlbum(doc(), three, { minPhotosPerSpread: 2 });
  const inner = plan.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread');
  assert.equal(inner.length, 1);
  assert.equal(inner[0].nodes.length, 3);
  const empty = setup({ assets: [] });
  assert.throws(() => planAutoDesignFor(empty.doc(), {}), { code: 'noPhotos' });
  assert.equal(empty.actions.planAutoDesign({}), null);
  assert.deepEqual(empty.told.at(-1), ['warning', 'The project has no photos to place yet', null]);
});

test('auto design commits in one step that undo reverses exactly; a stale plan is refused and changes nothing', () => {
  const assets = dayOfPhotos([12, 8]);
  const { actions, told, documentStore, doc, depth, workspace } = setup({ assets, inner: 1 });
  const before = structuredClone(doc());
  const plan = actions.planAutoDesign({});
  assert.ok(plan);
  // The album changes while the plan is reviewed: refused, the document as it was.
  documentStore.getState().execute((d) => ({
    label: 'historyEditPhotos',
    apply: (x) => ({ ...x, assets: x.assets.map((a, i) => (i === 0 ? { ...a, rejected: true } : a)) }),
    revert: (x) => ({ ...x, assets: d.assets }),
  }));
  const changed = structuredClone(doc());
  assert.deepEqual(actions.commitAutoDesign(plan), { ok: false, stale: true });
  assert.deepEqual(told.at(-1), ['warning', 'The album changed while you were reviewing. Review again.', null]);
  assert.deepEqual(doc(), changed);
  documentStore.getState().undo();
  const fresh = actions.planAutoDesign({});
  const steps = depth();
  assert.equal(actions.commitAutoDesign(fresh).ok, true);
  assert.equal(depth(), steps + 1);
  const inner = doc().spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread');
  assert.equal(workspace.getState().currentSpreadId, inner[0].id);
  assert.equal(new Set(inner.flatMap((s) => s.nodes.map((n) => n.assetId))).size, 20);
  assert.match(told.at(-1)[1], /^Laid out 20 photos across \d+ spreads$/);
  documentStore.getState().undo();
  assert.deepEqual(doc(), before);
});

test('redesigning a spread twice visits two other arrangements; a lone symmetric arrangement stays as it is', async () => {
  const { slotBoxes } = await import('../../src/layouts/planner.js');
  const assets = Array.from({ length: 18 }, (_, i) => asset(`r${i}`, { rating: i === 0 ? 5 : 0 }));
  const three = assets.slice(0, 3).map((a, i) => frame(`f${i}`, a.id, 50 + i * 400));
  const { actions, told, spread } = setup({ nodes: three, assets });
  const arrangement = () => JSON.stringify(spread().nodes.map((n) => n.transform).sort((a, b) => a.x - b.x || a.y - b.y));
  const seen = [arrangement()];
  for (let i = 0; i < 2; i += 1) {
    assert.equal(actions.refillSpread(), true);
    assert.deepEqual(told.at(-1), ['success', 'Spread laid out again', null]);
    seen.push(arrangement());
  }
  assert.equal(new Set(seen).size, 3, 'three different arrangements');
  assert.deepEqual(spread().nodes.map((n) => n.assetId).sort(), ['r0', 'r1', 'r2'], 'the photos stay on the spread');
  // 18 frames have one arrangement only, a grid the same both ways round.
  const grid = LAYOUT_PRESETS.find((p) => p.id === 'lay-25x35-hd-18');
  const boxes = slotBoxes(grid, 1500, 1050, 16);
  const full = setup({ nodes: assets.map((a, i) => ({ ...frame(`g${i}`, a.id, 0), transform: { ...boxes[i] } })), assets });
  const before = structuredClone(full.doc());
  assert.equal(full.actions.refillSpread(), false);
  assert.deepEqual(full.told.at(-1), ['warning', 'There is no other way to lay out this spread', null]);
  assert.deepEqual(full.doc(), before);
  const empty = setup({ assets });
  assert.equal(empty.actions.refillSpread(), false);
  assert.deepEqual(empty.told.at(-1), ['warning', 'This spread has no photos to lay out again', null]);
});

test('refilling existing spreads keeps their frames and moves the photos in capture order; locked photos stay', () => {
  const assets = dayOfPhotos([4, 4]);
  const nodes = [frame('a', '', 50), frame('b', '', 400), frame('c', assets[7].id, 750, { lockMode: 'content' })];
  const { doc } = setup({ nodes, assets, inner: 2 });
  const plan = planLayoutAlbum(doc(), assets, { mode: 'fillExistingSpreads', minPhotosPerSpread: 2 });
  const inner = plan.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread');
  assert.deepEqual(inner[0].nodes.map((n) => n.id), ['a', 'b', 'c'], 'the frames of the first spread stay');
  assert.equal(inner[0].nodes.find((n) => n.id === 'c').assetId, assets[7].id, 'the locked photo stays');
  // The first spread offers 2 open frames; the second, without frames, gets a layout of its own.
  // Four of the seven photos fit: two from each scene, spread evenly through it.
  assert.deepEqual(inner[0].nodes.slice(0, 2).map((n) => n.assetId).sort(), [assets[1].id, assets[3].id]);
  assert.equal(inner[1].nodes.length, 2);
  assert.equal(plan.placedCount, 4);
  assert.equal(plan.leftoverCount, 3);
});
