// Auto design with templates over the generated catalog: a rebuild dresses
// every spread, the library choice and curation marks decide which
// templates may be used, and a plan whose catalog or document changed is
// not committed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createWorkspaceStore } from '../../src/editor-state/store.js';
import { createDialogStore } from '../../src/editor-state/dialogs.js';
import { createCanvasViewState, createEditorActions, LayerClipboard, registerEditorAction } from '../../src/canvas/index.js';
import { createDocument, spreadSurfaceKind } from '../../src/document/model.js';
import { templateCatalog, entryLibrary } from '../../src/templates/catalog/catalog.js';
import { planIsStale, planTemplateAutoDesignFor, registerLayoutEditorActions } from '../../src/layouts/actions.js';
import {
  TEMPLATE_LIBRARIES, TEMPLATE_LIBRARIES_KEY, entryWritesCoupleNames, readTemplateLibraries, templateIndex, writeTemplateLibraries,
} from '../../src/layouts/template-design.js';

registerLayoutEditorActions(registerEditorAction);

const MIN = 60000;
const entries = await templateCatalog.get();
const byId = new Map(entries.map((e) => [e.id, e]));

function setup(assets, { page = [250, 350], inner = 0, locale = 'en', couple = {} } = {}) {
  const doc = createDocument({ innerSpreadCount: inner, dpi: 300, pageWidthMm: page[0], pageHeightMm: page[1], bleedMm: 3, safeZoneMm: 10 });
  doc.assets = assets;
  Object.assign(doc, couple);
  const documentStore = createDocumentStore();
  documentStore.getState().load(doc);
  const workspace = createWorkspaceStore({ getDocument: () => documentStore.getState().document });
  workspace.getState().reconcile(doc, { sessionId: 1 });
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
  return { documentStore, actions, told, doc: () => documentStore.getState().document };
}

/** Photos of a day in scenes of the given sizes, a mix of landscape and portrait. */
function dayOfPhotos(scenes) {
  const out = [];
  let minute = 0;
  scenes.forEach((size, s) => {
    for (let i = 0; i < size; i += 1) {
      const portrait = (i * 7 + s) % 3 === 0;
      out.push({
        id: `s${s}-${String(i).padStart(3, '0')}`, name: `s${s}-${i}.jpg`, originalPath: `/photos/album cuoi/s${s}-${i}.jpg`,
        width: portrait ? 4000 : 6000, height: portrait ? 6000 : 4000, rating: i % 5 === 0 ? 4 : 0,
        capturedAt: new Date(Date.UTC(2024, 4, 1, 7) + minute * MIN).toISOString(),
      });
      minute += 1;
    }
    minute += 180;
  });
  return out;
}

const framesOf = (s) => s.nodes.filter((n) => n.type === 'photo' && n.isBackground !== true && !n.echoOf);
const templateOf = (s) => s.nodes.find((n) => n.templateSource?.kind === 'vaultTemplate')?.templateSource.templateId ?? null;
const catalog = (extra = {}) => ({ entries, libraries: TEMPLATE_LIBRARIES, marks: {}, ...extra });

test('a template rebuild of 60 photos: every spread dressed, every photo once, spreads in capture order', () => {
  const assets = dayOfPhotos([24, 20, 16]).reverse();
  const { doc } = setup(assets);
  const plan = planTemplateAutoDesignFor(doc(), { minPhotosPerSpread: 2, maxPhotosPerSpread: 4 }, null, catalog());
  assert.equal(plan.mode, 'templates');
  assert.equal(plan.templates.keptLayouts, 0);
  const inner = plan.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread');
  assert.ok(inner.length >= 10);
  assert.ok(inner.every((s) => byId.get(templateOf(s))?.pageMode === 'double-spread'), 'every inner spread wears a double-spread template');
  const covers = plan.spreads.filter((s) => spreadSurfaceKind(s) !== 'innerSpread');
  // A new album's bare covers take one photo each under a one-photo cover template.
  assert.equal(covers.length, 2);
  for (const c of covers) {
    assert.equal(byId.get(templateOf(c))?.pageMode, 'single-page');
    assert.equal(framesOf(c).filter((n) => n.assetId).length, 1);
  }
  const placed = plan.spreads.flatMap((s) => framesOf(s).map((n) => n.assetId).filter(Boolean));
  assert.equal(placed.length, 60, 'every photo placed once');
  assert.equal(new Set(placed).size, 60);
  assert.equal(plan.placedCount, 60);
  const innerPhotos = inner.map((s) => framesOf(s).map((n) => n.assetId).filter(Boolean).sort());
  const flat = innerPhotos.flat();
  const coverPhotos = new Set(covers.flatMap((s) => framesOf(s).map((n) => n.assetId)));
  assert.deepEqual(flat, flat.slice().sort(), 'spreads follow the capture order');
  assert.equal(flat.length + coverPhotos.size, 60);
  // No template repeats on neighbouring inner spreads.
  const ids = inner.map(templateOf);
  assert.ok(ids.every((id, i) => i === 0 || id !== ids[i - 1]));
  // Each template frame on a spread holds a photo: frames equal photos.
  for (const s of inner) assert.equal(framesOf(s).filter((n) => !n.assetId).length, 0);
});

test('library chips: only templates of the chosen libraries, without rejected ones, are used', () => {
  const assets = dayOfPhotos([14, 10]);
  const { doc } = setup(assets);
  const cases = [['phong-su'], ['co-ban'], ['kelo', 'truyen-thong']];
  for (const libraries of cases) {
    const plan = planTemplateAutoDesignFor(doc(), { minPhotosPerSpread: 2, maxPhotosPerSpread: 4 }, null, catalog({ libraries }));
    const used = plan.spreads.map(templateOf).filter(Boolean);
    assert.ok(used.length > 0, `${libraries} dressed something`);
    assert.ok(used.every((id) => libraries.includes(entryLibrary(byId.get(id)))), `${libraries}: ${used.map((id) => entryLibrary(byId.get(id)))}`);
  }
  // A template rejected in the curation marks is never chosen.
  const first = planTemplateAutoDesignFor(doc(), { minPhotosPerSpread: 2, maxPhotosPerSpread: 4 }, null, catalog({ libraries: ['co-ban'] }));
  const rejected = Object.fromEntries(first.spreads.map(templateOf).filter(Boolean).map((id) => [id, 'rejected']));
  const again = planTemplateAutoDesignFor(doc(), { minPhotosPerSpread: 2, maxPhotosPerSpread: 4 }, null, catalog({ libraries: ['co-ban'], marks: rejected }));
  assert.ok(again.spreads.map(templateOf).filter(Boolean).every((id) => !rejected[id]));
});

test('the library preference: canonical comma list, all four by default, never empty', () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  assert.deepEqual(readTemplateLibraries(storage), TEMPLATE_LIBRARIES);
  assert.equal(writeTemplateLibraries(['co-ban', 'kelo'], storage), true);
  assert.equal(store.get(TEMPLATE_LIBRARIES_KEY), 'kelo,co-ban');
  assert.deepEqual(readTemplateLibraries(storage), ['kelo', 'co-ban']);
  assert.equal(writeTemplateLibraries([], storage), false);
  assert.equal(store.get(TEMPLATE_LIBRARIES_KEY), 'kelo,co-ban');
  store.set(TEMPLATE_LIBRARIES_KEY, 'nonsense,,');
  assert.deepEqual(readTemplateLibraries(storage), TEMPLATE_LIBRARIES);
  // The index is built once per list, libraries and curation state.
  assert.equal(templateIndex(entries, { libraries: ['kelo'] }), templateIndex(entries, { libraries: ['kelo'] }));
});

test('a stale template plan is refused: another catalog list, other libraries or marks, other couple names, other photos', () => {
  const assets = dayOfPhotos([8, 6]);
  const { documentStore, doc } = setup(assets);
  const plan = planTemplateAutoDesignFor(doc(), {}, null, catalog());
  assert.equal(planIsStale(plan, doc(), catalog()), false);
  const someId = plan.spreads.map(templateOf).find(Boolean);
  const cases = [
    ['no catalog loaded', doc(), null],
    ['another catalog list', doc(), catalog({ entries: entries.slice() })],
    ['fewer libraries', doc(), catalog({ libraries: ['kelo'] })],
    ['a template rejected since', doc(), catalog({ marks: { [someId]: 'rejected' } })],
    ['the couple named', { ...doc(), groomName: 'Minh', brideName: 'Lan' }, catalog()],
    ['a photo rejected', { ...doc(), assets: doc().assets.map((a, i) => (i === 0 ? { ...a, rejected: true } : a)) }, catalog()],
  ];
  for (const [what, d, c] of cases) assert.equal(planIsStale(plan, d, c), true, what);
  // A starred mark does not change which templates may be used.
  assert.equal(planIsStale(plan, doc(), catalog({ marks: { [someId]: 'starred' } })), false);
  assert.ok(documentStore);
});

test('the actions: template plan, review, commit as one undo step; a catalog-changed plan changes nothing', async () => {
  const assets = dayOfPhotos([10, 8]);
  const { actions, told, documentStore, doc } = setup(assets);
  const before = structuredClone(doc());
  const plan = await actions.planAutoDesign({ designWith: 'templates', templateLibraries: ['phong-su'] });
  assert.ok(plan, JSON.stringify(told));
  assert.equal(plan.mode, 'templates');
  // Other libraries since planning: refused.
  const stale = { ...plan, options: { ...plan.options, templateLibraries: ['kelo'] } };
  assert.deepEqual(actions.commitAutoDesign(stale), { ok: false, stale: true });
  assert.deepEqual(doc(), before);
  assert.equal(actions.commitAutoDesign(plan).ok, true);
  assert.ok(doc().spreads.some((s) => templateOf(s)));
  assert.match(told.at(-1)[1], /^Laid out 18 photos across \d+ spreads$/);
  documentStore.getState().undo();
  assert.deepEqual(doc(), before);
  assert.equal(await actions.runAutoDesign({ designWith: 'templates', templateLibraries: ['co-ban'] }), true);
  assert.ok(doc().spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread').every((s) => templateOf(s)));
});

test('a quick-designed cover names the couple and the date from the new-album dialog; layer names follow the window', async () => {
  const couple = { groomName: 'Nam', brideName: 'Linh', weddingDate: '20.10.2026' };
  for (const [page, locale] of [[[250, 350], 'vi'], [[300, 300], 'en']]) {
    const { actions, told, doc } = setup(dayOfPhotos([12, 10]), { page, locale, couple });
    assert.equal(await actions.runAutoDesign({ designWith: 'templates' }), true, JSON.stringify(told));
    const front = doc().spreads.find((s) => spreadSurfaceKind(s) === 'frontCover');
    const texts = front.nodes.filter((n) => n.type === 'text').map((n) => n.text);
    assert.ok(texts.some((t) => /Nam .{1,3} Linh/u.test(t)), `${page}: the names on the cover: ${JSON.stringify(texts)}`);
    const date = locale === 'vi' ? /20\D+10\D+2026/u : /20\D+10\D+2026|October 20, 2026|20 October 2026|Oct 20, 2026/u;
    assert.ok(texts.some((t) => date.test(t)), `${page}: the date on the cover: ${JSON.stringify(texts)}`);
    assert.ok(!texts.some((t) => /EST\. 2026|Minh Anh|Quốc Bảo|Đức Huy|Hoàng Nam|Tuấn Kiệt/u.test(t)), JSON.stringify(texts));
    // The names of the layers templates and auto design made, in the window's language.
    const names = doc().spreads.flatMap((s) => s.nodes.filter((n) => n.templateSource).map((n) => n.name));
    const frame = locale === 'vi' ? /^Khung \d+$/u : /^Frame \d+$/u;
    const text = locale === 'vi' ? /^Chữ mẫu \d+$/u : /^Template text \d+$/u;
    const echo = locale === 'vi' ? 'Nền mờ' : 'Blurred background';
    assert.ok(names.some((n) => frame.test(n)), `${locale}: ${names.join(', ')}`);
    assert.ok(names.some((n) => text.test(n)), `${locale}: ${names.join(', ')}`);
    const other = locale === 'vi' ? /^(Frame|Template text|Ornament) \d+$|^Blurred background$/u : /^(Khung|Chữ mẫu|Họa tiết) \d+$|^Nền mờ$/u;
    assert.deepEqual(names.filter((n) => other.test(n)), [], `${locale}: no layer named in the other language`);
    const echoes = doc().spreads.flatMap((s) => s.nodes.filter((n) => n.echoOf && n.templateSource));
    assert.ok(echoes.every((n) => n.name === echo), echoes.map((n) => n.name).join(', '));
  }
});

test('quick design without the couple\'s names or date: placeholder words in the window\'s language, never a sample couple or date, and a message saying what is missing', async () => {
  const SAMPLES = /Minh Anh|Thu Hà|Quốc Bảo|Ngọc Lan|Đức Huy|Mai Chi|Hoàng Nam|Bảo Ngọc|Tuấn Kiệt|Phương Thảo|2026|\b12\b/u;
  const cases = [
    // [details, window, message, placeholder words expected on the pages]
    [{}, 'en', /no couple names or wedding date yet, so (\d+) text layers? shows? placeholder words where they go/u, /Groom|Bride|Wedding date/u],
    [{ groomName: 'Nam', brideName: 'Linh' }, 'en', /no wedding date yet, so (\d+) text layers? shows? placeholder words where the date goes/u, /Wedding date/u],
    [{ weddingDate: '20.10.2025' }, 'vi', /chưa có tên chú rể và cô dâu nên (\d+) lớp chữ đang hiện chữ tạm ở chỗ của tên/u, /Chú rể|Cô dâu/u],
    [{}, 'vi', /chưa có tên cô dâu chú rể và ngày cưới nên (\d+) lớp chữ đang hiện chữ tạm/u, /Chú rể|Cô dâu|Ngày cưới/u],
    [{ groomName: 'Nam', brideName: 'Linh', weddingDate: '20.10.2025' }, 'en', null, null],
  ];
  for (const [couple, locale, expected, words] of cases) {
    const { actions, told, doc } = setup(dayOfPhotos([12, 10]), { locale, couple });
    assert.equal(await actions.runAutoDesign({ designWith: 'templates', quick: true }), true, JSON.stringify(told));
    const [kind, , message] = told.at(-1);
    const shown = doc().spreads.flatMap((s) => s.nodes).filter((n) => n.type === 'text' && n.useRasterFallback !== true).map((n) => n.text);
    assert.ok(!shown.some((t) => /\{(GROOM|BRIDE|D|DD|M|MM|MMM|MMMM|YYYY|YY)\}/u.test(t)), `no raw token drawn: ${JSON.stringify(shown)}`);
    assert.deepEqual(shown.filter((t) => SAMPLES.test(t)), [], `${JSON.stringify(couple)}: no other couple and no made-up date`);
    if (!expected) {
      assert.ok(!/placeholder|chữ tạm/u.test(message ?? ''), `${JSON.stringify(couple)}: ${message}`);
      continue;
    }
    assert.ok(shown.some((t) => words.test(t)), `${JSON.stringify(couple)} ${locale}: placeholder words shown: ${JSON.stringify(shown)}`);
    assert.equal(kind, 'warning', JSON.stringify(told.at(-1)));
    const count = Number(expected.exec(message ?? '')?.[1]);
    assert.ok(count > 0, `${JSON.stringify(couple)}: ${message}`);
  }
});

test('a Vietnamese album reads Vietnamese: quick design writes no English lines, no month names and no ISO dates; the English window gets English', async () => {
  const couple = { groomName: 'Nam', brideName: 'Linh', weddingDate: '12.12.2026' };
  // Words of the English forms the catalog keeps beside its Vietnamese texts.
  const ENGLISH = /\b(Our|Story|Wedding|Day|Forever|Always|Love|Notes|Happiness|Lifetime|December|Dec)\b|\d{4}-\d{2}-\d{2}/u;
  for (const locale of ['vi', 'en']) {
    const { actions, told, doc } = setup(dayOfPhotos([14, 12, 10]), { locale, couple });
    assert.equal(await actions.runAutoDesign({ designWith: 'templates', quick: true }), true, JSON.stringify(told));
    const layers = doc().spreads.flatMap((s) => s.nodes.filter((n) => n.templateSource && n.type === 'text'));
    const lines = layers.map((n) => n.text);
    // Lettering drawn as a picture is named by its words.
    const lettering = layers.filter((n) => n.useRasterFallback === true).map((n) => n.name);
    if (locale === 'vi') {
      assert.deepEqual([...lines, ...lettering].filter((t) => ENGLISH.test(t)), [], 'no English in the Vietnamese album');
      assert.ok(lines.some((t) => /12\D+12\D+2026/u.test(t)), `the date in a Vietnamese form: ${JSON.stringify(lines)}`);
    } else {
      assert.ok(lines.some((t) => ENGLISH.test(t)), `English lines in the English window: ${JSON.stringify(lines)}`);
    }
  }
});

test('a cover template writes names only when its bound texts name both partners', () => {
  const cover = (design, texts) => ({
    id: 'c', name: 'c', pageMode: 'single-page', canvasRatio: 0.7143, photoCount: 1, slots: [{ x: 0.1, y: 0.2, w: 0.8, h: 0.6 }],
    ...(design ? { editorialDesign: design } : {}), ...(texts ? { texts } : {}),
  });
  const cases = [
    ['a title and a year', cover({ titleText: 'Hạnh phúc', footerText: 'EST. 2026' }), false],
    ['sample names', cover({ titleText: 'Minh Anh & Thu Hà', footerText: '12.10.2026' }), true],
    ['name placeholders', cover(null, [{ x: 0, y: 0, w: 1, h: 0.1, t: 'Tên chú rể & Tên cô dâu' }]), true],
    ['two names in two texts', cover(null, [{ x: 0, y: 0, w: 1, h: 0.1, t: 'Quốc Bảo' }, { x: 0, y: 0.9, w: 1, h: 0.1, t: 'Ngọc Lan' }]), true],
    ['only a date', cover({ titleText: 'Our Wedding', footerText: 'October 12, 2026' }), false],
    ['no text', cover(null, null), false],
  ];
  for (const [what, entry, writes] of cases) assert.equal(entryWritesCoupleNames(entry), writes, what);
  // Every one-photo cover size of every library has a cover that writes the names.
  const index = templateIndex(entries);
  for (const aspect of [25 / 35, 1]) {
    for (const lib of TEMPLATE_LIBRARIES) {
      assert.ok(index.items.some((t) => t.writesNames && t.frames === 1 && entryLibrary(t.entry) === lib && Math.abs(t.aspect - aspect) < 0.01), `${lib} ${aspect}`);
    }
  }
});
