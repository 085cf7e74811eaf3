import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createDocument } from '../../src/document/model.js';
import { photoAsset } from '../document/support/builders.js';
import {
  CURATION_KEY, LAYOUT_NAMES, TemplateCatalogLoader, VaultApplyWarning, VaultCatalogError, catalogTemplateToLayout,
  createCurationStore, curationReport, isVaultAssetPath, listCatalogEntries, overlayPreviewUrl, saveCurationList,
  validateCatalog, vaultTemplateCommand,
} from '../../src/templates/catalog/catalog.js';

const slot = (x, y, w, h, extra = {}) => ({ x, y, w, h, ...extra });
const entry = (fields = {}) => ({
  id: 'builtin-t', name: 'Mẫu 1.1', pageMode: 'double-spread', photoCount: 1, category: 'wedding', albumStyleTab: 'phong-su',
  albumSizeTab: 'album-25x35', canvasRatio: 50 / 35, background: '#f7f3ee', slots: [slot(0.05, 0.1, 0.4, 0.8)], ...fields,
});
const overlay = (fields = {}) => ({
  id: 'ovl-aaaaaaaaaaaa', hash: 'aaaaaaaaaaaa', url: '/vault-assets/overlays/aaaaaaaaaaaa.png', name: 'Forever', kind: 'typo', subCategory: 'title', width: 400, height: 100, ...fields,
});

test('validation: malformed entries are dropped with a warning, grouped frames recount photos, list errors', () => {
  const warnings = [];
  const warn = (m) => warnings.push(m);
  const four = [slot(0, 0, 0.2, 0.2, { g: 'a' }), slot(0.3, 0, 0.2, 0.2, { g: 'a' }), slot(0.6, 0, 0.2, 0.2, { g: 'b' }), slot(0, 0.5, 0.2, 0.2)];
  const list = [
    entry({ id: 'grouped', slots: four, photoCount: 4 }),
    entry({ id: 'echo-too-far', slots: four, echo: 4 }),
    entry({ id: 'echo-last', slots: four, echo: 3 }),
    entry({ id: 'blank-group', slots: [slot(0, 0, 1, 1, { g: '' })] }),
    entry({ id: 'nan', slots: [slot(0, Number.NaN, 1, 1)] }),
    entry({ id: 'mode', pageMode: 'spread' }),
    entry({ id: 'count', photoCount: '1' }),
  ];
  const out = validateCatalog('template', list, warn);
  assert.deepEqual(out.map((e) => [e.id, e.photoCount]), [['grouped', 3], ['echo-last', 3]]);
  assert.deepEqual(warnings, ['Skipped 5 malformed template catalog entries']);

  const overlays = validateCatalog('overlay', [overlay(), overlay({ kind: 'png' }), overlay({ subCategory: 'border' }), overlay({ width: 'x' })], warn);
  assert.equal(overlays.length, 1);
  assert.equal(warnings[1], 'Skipped 3 malformed overlay catalog entries');

  assert.throws(() => validateCatalog('overlay', { default: [] }, warn), { name: 'VaultCatalogError', message: 'The overlay catalog is not a list' });
  assert.throws(() => validateCatalog('template', [{}], warn), { message: 'The template catalog has no usable entries' });
  assert.deepEqual(validateCatalog('template', [], warn), []);
});

test('loader: one shared load, a failed load is forgotten, peek only after loading', async () => {
  let calls = 0;
  let fail = true;
  const loader = new TemplateCatalogLoader('template', async () => {
    calls += 1;
    if (fail) throw new Error('network down');
    return { default: [entry()] };
  }, () => {});
  await assert.rejects(loader.get(), (e) => e instanceof VaultCatalogError && e.message === 'The catalog could not be loaded' && e.cause.message === 'network down');
  assert.equal(loader.peek(), undefined);
  fail = false;
  const [a, b] = await Promise.all([loader.get(), loader.get()]);
  assert.equal(a, b);
  assert.equal(calls, 2);
  assert.equal(loader.peek(), a);
  await loader.get();
  assert.equal(calls, 2);

  const notList = new TemplateCatalogLoader('overlay', async () => ({ default: 'x' }), () => {});
  await assert.rejects(notList.get(), { message: 'The overlay catalog is not a list' });
});

test('conversion: frames, radius, shapes, groups, grayscale, echo and names', () => {
  const e = entry({
    canvasRatio: 2,
    slots: [
      slot(0.05, 0.1, 0.2, 0.5, { s: 'rounded' }),
      slot(0.3, 0.1, 0.1, 0.4, { rx: 0.1 }),
      slot(0.55, 0.1, 0.2, 0.3, { s: 'star', g: 'x', grayscale: true, r: 5 }),
      slot(0.8, 0.1, 0.1, 0.3, { s: 'arch', g: 'x', z: -1 }),
    ],
    echo: 1,
  });
  const layout = catalogTemplateToLayout(e, LAYOUT_NAMES.vi);
  assert.equal(layout.width, 2000);
  assert.equal(layout.height, 1000);
  assert.equal(layout.pageMode, 'spread');
  assert.deepEqual(layout.provenance, { kind: 'vaultTemplate', templateId: 'builtin-t', templateName: 'Mẫu 1.1' });
  const [echo, ...rest] = layout.nodes;
  assert.equal(echo.name, 'Nền mờ');
  assert.equal(echo.isBackground, true);
  assert.deepEqual([echo.contentScale, echo.adjustments.blur, echo.adjustments.exposure, echo.adjustments.saturation, echo.lockMode], [1.12, 70, -0.8, -15, 'position']);
  // z -1 first, then creation order
  assert.deepEqual(rest.map((n) => n.name), ['Khung 4', 'Khung 1', 'Khung 2', 'Khung 3']);
  const byName = Object.fromEntries(rest.map((n) => [n.name, n]));
  assert.equal(echo.echoOf, byName['Khung 2'].id);
  // rounded without rx: 6 % of the shorter side (400 × 500 → 24)
  assert.equal(byName['Khung 1'].frameShape, 'rounded');
  assert.ok(Math.abs(byName['Khung 1'].cornerRadius - 24) < 1e-9);
  // rect with rx 0.1 becomes rounded: 0.1 × min(200, 400)
  assert.equal(byName['Khung 2'].frameShape, 'rounded');
  assert.ok(Math.abs(byName['Khung 2'].cornerRadius - 20) < 1e-9);
  // unknown shape reads as rect; group and black and white
  const third = byName['Khung 3'];
  assert.deepEqual([third.frameShape, third.cornerRadius, third.photoGroupId, third.transform.rotation], ['rect', 0, 'vault-group-x', 5]);
  assert.equal(third.adjustments.saturation, -100);
  assert.equal(third.adjustments.lutIntensity, 0);
  assert.ok(third.adjustments.colourBeforeBlackAndWhite);
  assert.equal(byName['Khung 4'].frameShape, 'arch');
  assert.deepEqual(layout.background, { type: 'color', value: '#f7f3ee', split: false, noise: 0 });
});

test('conversion: text sizes, fonts, overlays as bitmap text or decorations, editorial design and background fallbacks', () => {
  const e = entry({
    pageMode: 'single-page', canvasRatio: 1, background: undefined, bg: '#eeeeee',
    slots: [],
    texts: [
      { x: 0.1, y: 0.1, w: 0.5, h: 0.02, t: 'Một\nHai', fontFamily: '"Great Vibes", cursive', ls: 0.1, z: 2 },
      { x: 0.1, y: 0.5, w: 0.5, h: 0.1, t: 'Big', size: 0.05, color: '#ff0000', align: 'left', weight: 700, italic: true },
      { x: 0, y: 0, w: 1, h: 1, t: '   ' },
    ],
    pngOverlays: [
      { url: '/vault-assets/overlays/aaaaaaaaaaaa.png', name: 'Forever', role: 'typo', x: 0.1, y: 0.2, w: 0.3, h: 0, opacity: 0.5, blend: 'multiply', text: { text: 'Forever', fontName: 'Yrsa', fontSize: 40 } },
      { url: '/vault-assets/overlays/bbbbbbbbbbbb.png', role: 'element', x: 0.5, y: 0.5, w: 0.1, h: 0.1, angle: 12, blend: 'weird' },
      { url: '/vault-assets/../etc/passwd', role: 'element', x: 0, y: 0, w: 1, h: 1 },
    ],
    editorialDesign: { titleText: 'ignored when texts exist', cardInset: { x: 0.1, y: 0.1, w: 0.8, h: 0.8, bg: '#fafafa' } },
  });
  const layout = catalogTemplateToLayout(e, LAYOUT_NAMES.en);
  assert.equal(layout.pageMode, 'single');
  assert.equal(layout.background.value, '#eeeeee');
  assert.deepEqual(layout.nodes.map((n) => [n.type, n.name]), [
    ['shape', ''], ['text', 'Forever'], ['element', 'Ornament 2'], ['text', 'Template text 2'], ['text', 'Template text 1'],
  ]);
  const [card, typo, ornament, big, small] = layout.nodes;
  assert.deepEqual([card.fill, card.strokeWidth], ['#fafafa', 0]);
  // 20 units high, 2 lines: max(8, 7.2) = 8
  assert.equal(small.fontSize, 8);
  assert.deepEqual([small.fontFamily, small.letterSpacing, small.align, small.color, small.lineHeight, small.fontWeight], ['Great Vibes', 0.8, 'center', '#231f1c', 1.15, 400]);
  assert.deepEqual([big.fontSize, big.color, big.align, big.fontWeight, big.italic], [50, '#ff0000', 'left', 700, true]);
  assert.deepEqual([typo.useRasterFallback, typo.rasterFallback.src, typo.sourceText.origin, typo.opacity, typo.blendMode, typo.transform.height],
    [true, '/vault-assets/overlays/aaaaaaaaaaaa.png', 'template', 0.5, 'multiply', 1]);
  assert.deepEqual([ornament.assetUrl, ornament.category, ornament.transform.rotation, ornament.blendMode, ornament.opacity],
    ['/vault-assets/overlays/bbbbbbbbbbbb.png', 'Decor PNG', 12, 'normal', 1]);

  // Without texts the editorial design is drawn: banner, caption, title, subtitle, footer.
  const design = catalogTemplateToLayout(entry({
    pageMode: 'single-page', canvasRatio: 1, background: undefined, slots: [],
    editorialDesign: { titleText: 'Our Story', titleFont: "'Playfair Display', serif", titleY: 0.98, titleSize: 0.1, bannerText: 'SAVE', bannerBg: '#000000', topCaption: 'CAP', subtitleText: 'sub', footerText: 'end', bottomBarBg: '#123456' },
  }));
  assert.equal(design.background.value, '#123456');
  const title = design.nodes.find((n) => n.text === 'Our Story');
  assert.equal(title.fontFamily, 'Playfair Display');
  assert.equal(title.fontSize, 100);
  assert.equal(title.transform.y, 1000 - 125); // moved up to stay on the page
  assert.ok(design.nodes.some((n) => n.type === 'shape' && n.fill === '#000000'));
  assert.equal(design.nodes.find((n) => n.text === 'CAP').fontFamily, 'Montserrat');
});

test('conversion in the window\'s language: the Vietnamese texts, or their English forms and English lettering in the English window', () => {
  const e = entry({
    pageMode: 'single-page', canvasRatio: 1, slots: [],
    texts: [{ x: 0.1, y: 0.1, w: 0.8, h: 0.1, t: 'Mãi mãi bên nhau\nNgày 12 tháng 10 năm 2026', tEn: 'Forever & Always\nOctober 12, 2026' }, { x: 0, y: 0.9, w: 1, h: 0.05, t: 'Hạnh phúc' }],
    pngOverlays: [
      { url: '/vault-assets/overlays/aaaaaaaaaaaa.png', name: 'ngày đẹp nhất', role: 'typo', x: 0.3, y: 0.5, w: 0.4, h: 0.1, text: { text: 'ngày đẹp nhất' },
        en: { url: '/vault-assets/overlays/bbbbbbbbbbbb.png', name: 'the best day ever', x: 0.2, w: 0.6, text: { text: 'the best day ever' } } },
      // An English form pointing outside the app's pictures is not taken.
      { url: '/vault-assets/overlays/cccccccccccc.png', name: 'Yêu thương', role: 'typo', x: 0, y: 0, w: 0.2, h: 0.1, en: { url: 'https://x.example/l.png', name: 'Love' } },
    ],
  });
  const shown = (names) => catalogTemplateToLayout(e, names).nodes.map((n) => [n.name, n.text, n.rasterFallback?.src ?? null, Math.round(n.transform.width)]);
  assert.deepEqual(shown(LAYOUT_NAMES.vi), [
    ['ngày đẹp nhất', 'ngày đẹp nhất', '/vault-assets/overlays/aaaaaaaaaaaa.png', 400],
    ['Yêu thương', 'Yêu thương', '/vault-assets/overlays/cccccccccccc.png', 200],
    ['Chữ mẫu 1', 'Mãi mãi bên nhau\nNgày 12 tháng 10 năm 2026', null, 800],
    ['Chữ mẫu 2', 'Hạnh phúc', null, 1000],
  ]);
  assert.deepEqual(shown(LAYOUT_NAMES.en), [
    ['the best day ever', 'the best day ever', '/vault-assets/overlays/bbbbbbbbbbbb.png', 600],
    ['Yêu thương', 'Yêu thương', '/vault-assets/overlays/cccccccccccc.png', 200],
    ['Template text 1', 'Forever & Always\nOctober 12, 2026', null, 800],
    ['Template text 2', 'Hạnh phúc', null, 1000],
  ]);
  // The cover design's texts by the same keys.
  const cover = entry({ pageMode: 'single-page', canvasRatio: 1, slots: [], editorialDesign: { titleText: 'Đức Huy ♥ Mai Chi', footerText: '12.10.2026', subtitleText: 'Thư tình', en: { subtitleText: 'Love Notes', footerText: 'Oct 12, 2026' } } });
  const lines = (names) => catalogTemplateToLayout(cover, names).nodes.map((n) => n.text);
  assert.deepEqual(lines(LAYOUT_NAMES.vi), ['Đức Huy ♥ Mai Chi', 'Thư tình', '12.10.2026']);
  assert.deepEqual(lines(LAYOUT_NAMES.en), ['Đức Huy ♥ Mai Chi', 'Love Notes', 'Oct 12, 2026']);
});

test('built-in image paths: "%", "\\" and ".." are refused', () => {
  const cases = [
    ['/vault-assets/overlays/abc.png', true],
    ['/vault-assets/../x', false],
    ['/vault-assets/overlays/%2e%2e/x.png', false],
    ['/vault-assets/overlays\\x.png', false],
    ['/other/x.png', false],
    [42, false],
  ];
  for (const [url, ok] of cases) assert.equal(isVaultAssetPath(url), ok, String(url));
  assert.equal(overlayPreviewUrl('/vault-assets/overlays/abc.png'), '/vault-assets/overlays-preview/abc.webp');
  assert.equal(overlayPreviewUrl('/vault-assets/../overlays/abc.png'), null);
});

test('listing: page mode, curation, theme, size, style, photo count, page aspect and folded search', () => {
  const list = [
    entry({ id: 'a', photoCount: 3, name: 'Mẫu đẹp' }),
    entry({ id: 'b', photoCount: 10 }),
    entry({ id: 'c', photoCount: 20, category: 'kelo' }),
    entry({ id: 'd', photoCount: 9, albumSizeTab: 'album-30x30', canvasRatio: 2, albumStyleTab: 'co-ban' }),
    entry({ id: 'e', photoCount: 1, pageMode: 'single-page', canvasRatio: 25 / 35, albumSizeTab: 'cover-25x35' }),
    entry({ id: 'f', photoCount: 3 }),
  ];
  const marks = { a: 'starred', f: 'rejected', b: 'starred' };
  const ctx = { pageMode: 'double-spread', pageAspect: 50 / 35, filledFrames: 3, marks };
  const ids = (filters, context = ctx) => listCatalogEntries(list, { albumSize: 'all', ...filters }, context).map((e) => e.id).join('');
  const cases = [
    [{}, 'abcd'],
    [{ photoCount: '10' }, 'bc'],
    [{ photoCount: '9' }, 'd'],
    [{ photoCount: 'match' }, 'a'],
    [{ theme: 'kelo' }, 'c'],
    [{ albumSize: '30x30' }, 'd'],
    [{ albumSize: 'page' }, 'abc'],
    [{ style: 'co-ban' }, 'd'],
    [{ search: 'mau dep' }, 'a'],
    [{ search: ' KELO ' }, 'c'],
    [{ curationMode: true, curationFilter: 'all' }, 'abcd'],
    [{ curationMode: true, curationFilter: 'kept' }, 'ab'],
    [{ curationMode: true, curationFilter: 'unrated' }, 'cd'],
    [{ curationMode: true, curationFilter: 'rejected' }, 'f'],
  ];
  for (const [filters, want] of cases) assert.equal(ids(filters), want, JSON.stringify(filters));
  assert.equal(ids({}, { ...ctx, pageMode: 'single-page' }), 'e');
  assert.equal(ids({ photoCount: 'match' }, { ...ctx, filledFrames: 0, pageMode: 'single-page' }), 'e');
  assert.equal(ids({}, { ...ctx, pageMode: null }), '');
});

function memoryStorage(initial) {
  const data = new Map(initial === undefined ? [] : [[CURATION_KEY, initial]]);
  return { getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => data.set(k, v), data };
}

test('curation marks: toggling, unknown values dropped, damaged and unreadable storage, other windows', () => {
  const warnings = [];
  const events = new EventTarget();
  const storage = memoryStorage(JSON.stringify({ a: 'starred', b: 'rejected', c: 'maybe' }));
  const store = createCurationStore(storage, { warn: (m) => warnings.push(m), target: events });
  assert.deepEqual(store.marks(), { a: 'starred', b: 'rejected' });
  const seen = [];
  const stop = store.subscribe((m) => seen.push({ ...m }));
  store.set('t', 'starred');
  store.set('t', 'starred');
  assert.deepEqual(store.marks(), { a: 'starred', b: 'rejected' });
  store.set('a', 'rejected');
  assert.equal(JSON.parse(storage.data.get(CURATION_KEY)).a, 'rejected');
  storage.data.set(CURATION_KEY, JSON.stringify({ z: 'starred' }));
  events.dispatchEvent(Object.assign(new Event('storage'), { key: CURATION_KEY }));
  assert.deepEqual(store.marks(), { z: 'starred' });
  assert.equal(seen.length, 4);
  stop();

  createCurationStore(memoryStorage('{oops'), { warn: (m) => warnings.push(m), target: null });
  createCurationStore({ getItem: () => { throw new Error('denied'); } }, { warn: (m) => warnings.push(m), target: null });
  assert.deepEqual(warnings, ['Template curation decisions are damaged; starting from none', 'Template curation decisions are unreadable']);
  const full = createCurationStore({ getItem: () => null, setItem: () => { throw new Error('quota'); } }, { target: null });
  assert.throws(() => full.set('a', 'starred'), { message: 'The rating could not be stored' });
  assert.deepEqual(full.marks(), {});
});

test('curation list: report counts and the export job, cancel and failure', async () => {
  const report = curationReport({ a: 'starred', b: 'rejected', c: 'starred' }, 2, 0, new Date('2026-01-02T03:04:05Z'));
  assert.deepEqual(report, {
    updatedAt: '2026-01-02T03:04:05.000Z', totalCatalogCount: 2, starredCount: 2, rejectedCount: 1, unreviewedCount: 0, starredIds: ['a', 'c'], rejectedIds: ['b'],
  });
  const calls = [];
  const io = (extra = {}) => ({
    desktop: true,
    pickFolder: async () => '/home/u/Desktop',
    exportBegin: async (base, name) => { calls.push(['begin', base, name]); return 'job1'; },
    exportWriteFile: async (job, name, text) => { calls.push(['write', job, name, text.slice(0, 2)]); },
    exportFinish: async (job) => { calls.push(['finish', job]); return { path: '/home/u/Desktop/Nubo-Curated-Templates' }; },
    exportCancel: async (job) => { calls.push(['cancel', job]); },
    reveal: async (p) => { calls.push(['reveal', p]); },
    copy: async () => { calls.push(['copy']); },
    ...extra,
  });
  assert.deepEqual(await saveCurationList(report, io()), { how: ['downloaded', 'copied'], cancelled: false });
  assert.deepEqual(calls.map((c) => c[0]), ['begin', 'write', 'finish', 'reveal', 'copy']);
  assert.deepEqual(calls[0], ['begin', '/home/u/Desktop', 'Nubo-Curated-Templates']);
  assert.deepEqual(calls[1], ['write', 'job1', 'nubo-curated-template-picks.json', '{\n']);
  calls.length = 0;
  assert.deepEqual(await saveCurationList(report, io({ pickFolder: async () => null })), { how: [], cancelled: true });
  assert.deepEqual(calls, []);
  const failed = await saveCurationList(report, io({ exportWriteFile: async () => { throw new Error('disk full'); }, copy: async () => { throw new Error('no clipboard'); } }));
  assert.deepEqual(failed.how, []);
  assert.deepEqual(calls.map((c) => c[0]), ['begin', 'cancel']);
});

// A 300 × 300 mm album: inner spreads 1800 × 900 units.
function album(assets) {
  const doc = createDocument({ innerSpreadCount: 1, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
  return { ...doc, assets };
}

test('applying: a spread entry fills its frames from unplaced photos as one step; on a cover it warns and changes nothing', () => {
  const doc = album([photoAsset('p1'), photoAsset('p2'), photoAsset('p3', { rejected: true })]);
  const spread = doc.spreads.find((s) => !s.isCover && s.surface === 'album');
  const front = doc.spreads.find((s) => s.isCover);
  const e = entry({
    canvasRatio: 2, photoCount: 2, slots: [slot(0.05, 0.1, 0.4, 0.8), slot(0.55, 0.1, 0.4, 0.8)],
    texts: [{ x: 0.55, y: 0.02, w: 0.4, h: 0.06, t: 'Hello', color: '#ffffff' }],
  });
  const { command } = vaultTemplateCommand(doc, spread.id, e, 'replace', { names: LAYOUT_NAMES.en });
  assert.equal(command.label, 'historyApplyTemplate');
  const after = command.apply(doc);
  const placed = after.spreads.find((s) => s.id === spread.id).nodes;
  assert.deepEqual(placed.filter((n) => n.type === 'photo').map((n) => n.assetId).sort(), ['p1', 'p2']);
  assert.ok(placed.every((n) => n.templateSource?.kind === 'vaultTemplate' && n.templateSource.templateId === 'builtin-t'));
  assert.deepEqual(command.revert(after).spreads, doc.spreads);

  assert.throws(() => vaultTemplateCommand(doc, front.id, e, 'keep'), (err) => err instanceof VaultApplyWarning && err.message === 'This template is for a different kind of page');
});
