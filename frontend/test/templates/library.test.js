import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createDocument, createPhotoNode, createElementNode } from '../../src/document/model.js';
import { renumberNodes } from '../../src/document/commands/index.js';
import { photoAsset } from '../document/support/builders.js';
import { archiveBaseName, userTemplateCommands, withArchiveExtension } from '../../src/invoke-core/user-templates.js';
import {
  applyLoadedTemplate, filterTemplates, fullAlbumCommand, groupCounts, groupSuggestions, loadTemplateForUse, planIsStale,
  prepareFullAlbum, proposedTemplateName, saveTemplate,
} from '../../src/templates/library.js';
import { fill, templateErrorText, templateTextsFor } from '../../src/templates/texts.js';
import { TemplateFormatError, albumTemplateFromDocument } from '../../src/templates/document.js';

const item = (extra = {}) => ({
  id: 't1', name: 'Mine', group: null, pageMode: 'single', widthMm: 300, heightMm: 300, createdMs: 1, modifiedMs: 2, previewPath: null, ...extra,
});

/** A fake core: records calls; `failWrite` names the file whose write fails. */
function fakeCore({ failWrite, failDelete = false, load } = {}) {
  const calls = [];
  const invoke = async (command, args) => {
    calls.push([command, args]);
    if (command === 'user_template_save') return item({ name: args.request.name, pageMode: args.request.pageMode });
    if (command === 'user_template_delete') {
      if (failDelete) throw Object.assign(new Error('trash failed'), { code: 'io' });
      return null;
    }
    if (command === 'user_template_load') return load;
    if (command === 'user_template_list') return [item(), item({ id: 't2', pageMode: 'page' })];
    return null;
  };
  const invokeRaw = async (command, bytes, headers) => {
    const meta = JSON.parse(decodeURIComponent(headers['nubo-export']));
    calls.push([command, meta.fileName]);
    if (meta.fileName === failWrite) throw Object.assign(new Error(`disk full writing ${meta.fileName}`), { code: 'io' });
    return { path: `/lib/${meta.templateId}/${meta.fileName}`, sizeBytes: bytes.length };
  };
  return { calls, commands: userTemplateCommands(invoke, invokeRaw) };
}

test('the save sequence writes every file then the preview; a failed write deletes the template and reports that error', async () => {
  const files = ['image-1.png', 'image-2.png', 'image-3.png'].map((fileName) => ({ fileName, bytes: new Uint8Array([1]) }));
  const request = { name: ' Mine ', group: '', pageMode: 'single', widthMm: 300, heightMm: 300, template: {}, files, preview: new Uint8Array([2]) };

  const ok = fakeCore();
  await saveTemplate(ok.commands, request);
  assert.deepEqual(ok.calls.map((c) => (c[0] === 'user_template_write_file' ? c[1] : c[0])),
    ['user_template_save', 'image-1.png', 'image-2.png', 'image-3.png', 'preview.jpg']);
  assert.deepEqual(ok.calls[0][1].request, { id: null, name: 'Mine', group: null, pageMode: 'single', widthMm: 300, heightMm: 300, template: {}, previewFile: 'preview.jpg' });

  for (const failDelete of [false, true]) {
    const bad = fakeCore({ failWrite: 'image-2.png', failDelete });
    const logged = [];
    await assert.rejects(saveTemplate(bad.commands, request, { log: { error: (m) => logged.push(m) } }), { message: 'disk full writing image-2.png' });
    assert.deepEqual(bad.calls.map((c) => c[0]).slice(-2), ['user_template_write_file', 'user_template_delete']);
    assert.ok(!bad.calls.some((c) => c[1] === 'image-3.png'));
    assert.deepEqual(logged, failDelete ? ['A partly saved template could not be moved to the Trash'] : []);
  }
});

test('answers are checked: a list item with page mode "page" is a contract error', async () => {
  await assert.rejects(fakeCore().commands.list(), { code: 'contract_violation', message: /^Unexpected result from user_template_list/ });
  const cases = [['Wedding / day: 1', 'Wedding - day- 1'], ['..hidden', 'hidden'], ['   ', 'Template'], ['a\u0001b', 'a-b']];
  for (const [name, safe] of cases) assert.equal(archiveBaseName(name), safe);
  assert.equal(withArchiveExtension('/x/a'), '/x/a.nubo-tpl');
  assert.equal(withArchiveExtension('/x/a.NUBO-TPL'), '/x/a.NUBO-TPL');
});

test('a template whose index or document gives a side under 0.1 mm is damaged: not listed, and refused when loaded', async () => {
  const warned = [];
  const answer = (load) => async (command) => (command === 'user_template_list'
    ? [item(), item({ id: 'tiny', widthMm: 0.09, heightMm: 200 }), item({ id: 'edge', widthMm: 0.1, heightMm: 5080 }), item({ id: 'huge', heightMm: 5080.5 })]
    : load);
  const { commands } = { commands: userTemplateCommands(answer(), null, { warn: (m) => warned.push(m) }) };
  assert.deepEqual((await commands.list()).map((i) => i.id), ['t1', 'edge']);
  assert.deepEqual(warned, [
    'Template "tiny" is damaged: its page is 0.09 × 200 mm; each side must be from 0.1 to 5080 mm; it is not listed',
    'Template "huge" is damaged: its page is 300 × 5080.5 mm; each side must be from 0.1 to 5080 mm; it is not listed',
  ]);

  const stored = { format: 'nubo-template', version: 1, pageMode: 'single', widthMm: 300, heightMm: 300, source: { kind: 'spread' }, nodes: [] };
  const loading = (load) => loadTemplateForUse(userTemplateCommands(answer(load), null, { warn() {} }), 't1').catch((e) => e);
  const damaged = { en: 'The template file is damaged.', vi: 'Tệp mẫu bị hỏng.' };
  for (const load of [
    { item: item({ widthMm: 0.09 }), template: stored, files: [] },
    { item: item(), template: { ...stored, widthMm: 0.05 }, files: [] },
  ]) {
    const error = await loading(load);
    assert.match(error.message, /^Template "t1" is damaged: /);
    for (const locale of ['en', 'vi']) assert.equal(templateErrorText(error, locale).title, damaged[locale]);
  }
});

function project() {
  const doc = createDocument({ innerSpreadCount: 2, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
  doc.assets = ['a', 'b', 'c'].map((id) => photoAsset(id));
  const spread = doc.spreads[1];
  spread.nodes = renumberNodes([
    createPhotoNode({ id: 'f1', name: 'f1', assetId: 'a', transform: { x: 0, y: 0, width: 900, height: 900, rotation: 0 } }),
    createElementNode({ id: 'orn', name: 'orn', assetUrl: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', transform: { x: 950, y: 10, width: 50, height: 50, rotation: 0 } }),
  ]);
  return doc;
}

test('a loaded "Mine" template applies with its resources in one step that one undo takes back', async () => {
  const doc = project();
  const made = await albumTemplateFromDocument(doc, null);
  const stored = made.stored.innerSpreads[0];
  const load = { item: item({ pageMode: 'spread', widthMm: 600 }), template: stored, files: [{ fileName: 'image-1.png', path: '/data/user-templates/t1/image-1.png' }] };
  const loaded = await loadTemplateForUse(fakeCore({ load }).commands, 't1', { toUrl: (p) => `asset:${p}` });
  assert.deepEqual(loaded.resources.map((r) => [r.id, r.archivePath, r.sourcePath]),
    [['img:t1-2-image-1.png', 'resources/images/t1-2-image-1.png', '/data/user-templates/t1/image-1.png']]);
  const target = doc.spreads[2];
  const command = applyLoadedTemplate(doc, target.id, loaded, { mode: 'keep', target: 'rightPage' });
  assert.equal(command.label, 'historyApplyTemplate');
  const after = command.apply(doc);
  const placed = after.spreads[2].nodes;
  const orn = placed.find((n) => n.type === 'element');
  assert.deepEqual([orn.assetUrl, orn.resourceId], ['asset:/data/user-templates/t1/image-1.png', 'img:t1-2-image-1.png']);
  // the frame is filled from the unplaced photos
  assert.equal(placed.find((n) => n.type === 'photo').assetId, 'b');
  assert.equal(after.resources.length, 1);
  assert.deepEqual(command.revert(after), doc);

  // A damaged stored template changes nothing and reads as a sentence.
  const broken = fakeCore({ load: { ...load, template: { ...stored, version: 2 } } });
  const error = await loadTemplateForUse(broken.commands, 't1').catch((e) => e);
  assert.equal(templateErrorText(error, 'en').title, 'The template was made by a newer version. Update Nubo Album.');
  assert.equal(templateErrorText(new TemplateFormatError('missingFile', 'x', 'image-2.png'), 'en').title, 'The template is missing the file "image-2.png".');
  assert.equal(templateErrorText({ code: 'desktop_only', message: 'x' }, 'vi').title, 'Nhập PSD và Mẫu của tôi cần ứng dụng Nubo Album trên máy tính.');
});

test('a full-album plan goes stale when the page size or session changed; otherwise one step replaces the album', async () => {
  const doc = project();
  const made = await albumTemplateFromDocument(doc, null);
  const load = { item: item({ pageMode: 'album' }), template: made.stored, files: [{ fileName: 'image-1.png', path: '/u/image-1.png' }] };
  const loaded = await loadTemplateForUse(fakeCore({ load }).commands, 't1', { toUrl: (p) => p });
  const plan = prepareFullAlbum(doc, 7, loaded, { fillPhotos: true });
  assert.equal(plan.placedPhotoCount, 1);
  assert.equal(planIsStale(plan, doc, 7), false);
  assert.equal(planIsStale(plan, doc, 8), true);
  assert.equal(planIsStale(plan, { ...doc, pageWidthMm: 250 }, 7), true);
  const command = fullAlbumCommand(doc, plan);
  const after = command.apply(doc);
  assert.equal(after.spreads.length, 4);
  assert.equal(command.label, 'historyApplyTemplate');
  assert.deepEqual(command.revert(after), doc);
});

test('lists: search folds marks and separators, groups sorted with no group last, size suggestions', () => {
  const items = [item({ id: '1', name: 'Đám_cưới-Hà.Nội', group: 'Album 30×30' }), item({ id: '2', name: 'Cover', group: null }), item({ id: '3', name: 'x', group: 'Album 25×35' })];
  assert.deepEqual(filterTemplates(items, { search: 'dam cuoi ha noi' }).map((i) => i.id), ['1']);
  assert.deepEqual(filterTemplates(items, { group: null }).map((i) => i.id), ['2']);
  assert.deepEqual(groupCounts(items).map((g) => g.group), ['Album 25×35', 'Album 30×30', null]);
  const doc = createDocument({ innerSpreadCount: 1, pageWidthMm: 253, pageHeightMm: 348, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
  assert.deepEqual(groupSuggestions(doc, doc.spreads[1], items).slice(0, 2), ['Album 25.5×35', 'Album 25×35']);
  assert.equal(groupSuggestions(doc, doc.spreads[0], items)[0], 'Cover 25.5×35');
});

test('Save layout proposes a name the window\'s language reads: the planner\'s page labels follow the window, names given stay', () => {
  const doc = createDocument({ name: 'Cưới Thịnh & Ánh', innerSpreadCount: 3, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
  const [front, first, second, third] = doc.spreads;
  // The planner labelled the second inner spread when it stood first; it has moved since.
  second.label = 'Trang 1–2';
  third.label = 'Chân dung cô dâu';
  front.label = 'Trang 1–2';
  // spread, locale → proposed name
  const cases = [
    [second, 'en', 'Pages 3–4'],
    [second, 'vi', 'Trang 3–4'],
    [third, 'en', 'Chân dung cô dâu'],
    [first, 'en', 'Cưới Thịnh & Ánh'],
    [front, 'en', 'Trang 1–2'],  // not an inner spread: a label someone wrote
  ];
  for (const [spread, locale, name] of cases) {
    const t = templateTextsFor(locale);
    assert.equal(proposedTemplateName(doc, spread, (pages) => fill(t.pagePair, pages)), name, `${spread.id} ${locale}`);
  }
});

test('the save reads images only from the app user folders; the preview album fits the template', async () => {
  const { templateImageReader, previewAlbum } = await import('../../src/templates/preview.js');
  const paths = { dataDir: '/home/u/.local/share/nubo', cacheDir: '/home/u/.cache/nubo' };
  const fetched = [];
  const fetchImpl = async (url) => {
    fetched.push(url);
    if (url.includes('gone')) return { ok: false, status: 404 };
    return { ok: true, headers: { get: () => 'image/png' }, arrayBuffer: async () => new Uint8Array([137, 80, 78, 71]).buffer };
  };
  const read = templateImageReader(paths, fetchImpl);
  const asset = (p) => `asset://localhost/${encodeURIComponent(p)}`;
  const cases = [
    [asset('/home/u/.local/share/nubo/user-assets/a.png'), 'ok'],
    [asset('/home/u/.cache/nubo/generated/b.png'), 'ok'],
    ['blob:app/123', 'ok'],
    [asset('/home/u/.local/share/nubo/user-assets/gone.png'), 'Cannot read template asset (404)'],
    [asset('/home/u/Pictures/private.png'), 'assetRejected'],
    [asset('/home/u/.local/share/nubo/user-assets/../secret.png'), 'assetRejected'],
    ['https://example.com/x.png', 'assetRejected'],
  ];
  for (const [url, want] of cases) {
    const got = await read(url).then((r) => (r.bytes.length === 4 ? 'ok' : 'short'), (e) => e.code ?? e.message);
    assert.equal(got, want, url);
  }
  assert.ok(!fetched.some((u) => u.includes('private') || u.includes('example')));

  const { document, spread } = previewAlbum({ pageMode: 'spread', width: 1800, height: 900, nodes: [], provenance: { kind: 'userTemplate' } }, { name: 'x' });
  assert.deepEqual([document.pageWidthMm, document.pageHeightMm, document.bleedMm, spread.widthPx], [300, 300, 0, 1800]);
});

test('the preview shows the photo slots: empty frames and the blurred background that follows one take the grey slot picture', async () => {
  const { previewAlbum, SLOT_ASSET_ID } = await import('../../src/templates/preview.js');
  const { createTextNode } = await import('../../src/document/model.js');
  const T = (x, y, width, height) => ({ x, y, width, height, rotation: 0 });
  const frame = { ...createPhotoNode({ name: 'Ảnh', assetId: '', transform: T(900, 60, 800, 780) }), id: 'main' };
  const echo = { ...createPhotoNode({ name: 'Nền mờ', assetId: '', transform: T(0, 0, 1800, 900), isBackground: true, echoOf: 'main' }), id: 'echo' };
  const title = { ...createTextNode({ name: 'Tiêu đề', text: '{BRIDE} & {GROOM}\n{DD}.{MM}.{YYYY}', fontFamily: 'Playfair Display', fontSize: 60, transform: T(60, 600, 700, 200) }), id: 'title', color: '#ffffff' };
  const layout = { pageMode: 'spread', width: 1800, height: 900, nodes: renumberNodes([echo, frame, title]), provenance: { kind: 'userTemplate' } };
  const { document, spread } = previewAlbum(layout, { name: 'Nền mờ' }, { slotUrl: 'data:image/png;base64,AAAA' });
  const photos = spread.nodes.filter((n) => n.type === 'photo');
  assert.equal(photos.length, 2);
  assert.ok(photos.every((n) => n.assetId === SLOT_ASSET_ID), JSON.stringify(photos.map((n) => n.assetId)));
  assert.deepEqual(document.assets.filter((a) => a.id === SLOT_ASSET_ID).map((a) => a.previewUrl), ['data:image/png;base64,AAAA']);
  assert.equal(spread.nodes.find((n) => n.type === 'text').color, '#ffffff');
  // Without a slot picture (the saved template itself) the frames stay empty.
  assert.ok(previewAlbum(layout, { name: 'x' }).spread.nodes.filter((n) => n.type === 'photo').every((n) => n.assetId === ''));
});

test('a filled full-album plan recolours template text that reads weakly on its photo', async () => {
  const { recolourPlanTexts } = await import('../../src/templates/library.js');
  const { createTextNode } = await import('../../src/document/model.js');
  const { assetImageUrl } = await import('../../src/render/graded/inputs.js');
  const doc = project();
  doc.assets[1] = { ...doc.assets[1], thumbUrl: 'data:image/jpeg;base64,AAAA' };
  const text = { ...createTextNode({ id: 'tt', name: 'tt', text: 'Lan', fontFamily: 'Inter', fontSize: 30, color: '#231f1c', transform: { x: 100, y: 100, width: 200, height: 40, rotation: 0 } }), templateSource: { kind: 'userTemplate', sourceLayerName: 'tt' } };
  const photo = createPhotoNode({ id: 'ph', name: 'ph', assetId: 'b', transform: { x: 0, y: 0, width: 900, height: 900, rotation: 0 } });
  const spread = { ...doc.spreads[1], nodes: renumberNodes([photo, text]) };
  const dark = new Float32Array(24 * 24).fill(0.02);
  const grids = new Map([[assetImageUrl(doc.assets[1], 'thumb'), dark]]);
  const out = recolourPlanTexts({ albumSpreads: [spread] }, doc, grids);
  assert.equal(out.albumSpreads[0].nodes.find((n) => n.id === 'tt').color, '#FAF6EE');
  assert.equal(recolourPlanTexts({ albumSpreads: [spread] }, doc, new Map()).unreadTexts, 1);
});

test('page targets are honoured only where the default is a page', async () => {
  const { chosenTarget } = await import('../../src/templates/library.js');
  const doc = createDocument({ innerSpreadCount: 1, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
  const [front, inner] = doc.spreads;
  const cases = [
    [front, 'single', 'rightPage', 'surface'],
    [inner, 'single', 'rightPage', 'rightPage'],
    [inner, 'single', undefined, 'leftPage'],
    [inner, 'spread', 'leftPage', 'surface'],
  ];
  for (const [spread, mode, wanted, expected] of cases) assert.equal(chosenTarget(doc, spread, mode, wanted), expected, `${mode} ${wanted}`);
});

test('an imported template over the drawing budget goes back out to the Trash and is refused with a sentence; one within it stays', async () => {
  const { HEAVY_DRAWINGS, justUnder } = await import('../svg/heavy-drawings.js');
  const { checkImportedTemplate } = await import('../../src/templates/library.js');
  const T = { x: 0, y: 0, width: 100, height: 100, rotation: 0 };
  const page = (nodes) => ({ format: 'nubo-template', version: 1, pageMode: 'single', widthMm: 300, heightMm: 300, source: { kind: 'spread' }, nodes });
  const layer = (id, name, fields) => ({ id, type: 'element', name, assetUrl: '', transform: T, ...fields });
  const files = { '/lib/t1/image-1.svg': HEAVY_DRAWINGS[1][1], '/lib/t1/image-2.svg': justUnder(), '/lib/t1/leaf.svg': '<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0L1 1"/></svg>' };
  const readText = async (path) => files[path];
  const cases = [
    ['an inline drawing', page([layer('a', 'Lace', { svgContent: HEAVY_DRAWINGS[0][1] })]), [], 'The drawing “Lace” of this template is too complex to draw: its masks, clips, blurs, patterns, see-through groups and blend modes need more than 32 picture layers of their own. Simplify it in a vector editor, or use a PNG of it.'],
    ['an SVG file', page([layer('a', 'Clip', { assetUrl: 'template-file:image-1.svg' })]), ['image-1.svg'], 'The drawing “Clip” of this template is too complex to draw: its masks, clips, blurs, patterns, see-through groups and blend modes need more than 32 picture layers of their own. Simplify it in a vector editor, or use a PNG of it.'],
    ['two drawings that do not fit together', page([layer('a', 'Left', { svgContent: justUnder() }), layer('b', 'Right', { assetUrl: 'template-file:image-2.svg' })]), ['image-2.svg'],
      'This template holds more complex drawings than Nubo Album draws on one page, from “Right” on. Simplify its drawings, or use PNG versions of them.'],
    ['a light one', page([layer('a', 'Leaf', { assetUrl: 'template-file:leaf.svg' }), layer('b', 'Seal', { svgContent: justUnder() })]), ['leaf.svg'], null],
  ];
  for (const [name, template, names, sentence] of cases) {
    const load = { item: item(), template, files: names.map((fileName) => ({ fileName, path: `/lib/t1/${fileName}` })) };
    const core = fakeCore({ load });
    const answer = await checkImportedTemplate(core.commands, item(), { readText }).catch((e) => e);
    const trashed = core.calls.some((c) => c[0] === 'user_template_delete');
    if (sentence === null) {
      assert.deepEqual([answer.id, trashed], ['t1', false], name);
    } else {
      assert.equal(templateErrorText(answer, 'en').title, sentence, name);
      assert.doesNotMatch(templateErrorText(answer, 'vi').title, /thử lại/i, name);
      assert.equal(trashed, true, name);
    }
  }
});

test('a template past the library bounds is refused before the first call, with a sentence naming the bound it passed', async () => {
  const core = fakeCore();
  const nodes = Array.from({ length: 2001 }, (_, i) => ({ id: `n${i}`, type: 'shape', transform: { x: 0, y: 0, width: 1, height: 1, rotation: 0 } }));
  const template = { format: 'nubo-template', version: 1, pageMode: 'single', widthMm: 300, heightMm: 300, source: { kind: 'spread' }, nodes };
  const base = { name: 'Busy', group: null, pageMode: 'single', widthMm: 300, heightMm: 300, template, files: [], preview: null };
  await assert.rejects(saveTemplate(core.commands, base), { name: 'TemplateFormatError', code: 'tooLarge' });
  await assert.rejects(saveTemplate(core.commands, { ...base, template: {}, widthMm: 5e-324 }), { name: 'TemplateFormatError', bound: 'size' });
  assert.deepEqual(core.calls, []);

  // The same sentences for the library's own refusals, by their text under a shared code.
  const native = (code, message) => Object.assign(new Error(message), { name: 'NativeError', code });
  const tooLarge = {
    en: 'This template holds more layers than a page can use: at most 2,000 on one page or spread and 20,000 in a full album.',
    vi: 'Mẫu này chứa nhiều lớp hơn mức một trang dùng được: tối đa 2.000 lớp trên một trang hoặc trang đôi và 20.000 lớp cho cả album.',
  };
  const tooMuchData = {
    en: 'This template’s layout data is larger than Nubo Album reads: at most 64 MB.',
    vi: 'Dữ liệu bố cục của mẫu này lớn hơn mức Nubo Album đọc được: tối đa 64 MB.',
  };
  const tooManyValues = {
    en: 'This template’s layout data holds more values than Nubo Album reads: at most 2,000,000 numbers, texts and settings in all.',
    vi: 'Dữ liệu bố cục của mẫu này chứa nhiều giá trị hơn mức Nubo Album đọc được: tối đa 2.000.000 số, chữ và thiết lập cộng lại.',
  };
  const badSize = {
    en: 'This template’s page size cannot be used: each side must be from 0.1 mm to 5,080 mm.',
    vi: 'Kích thước trang của mẫu này không dùng được: mỗi cạnh phải từ 0,1 mm đến 5.080 mm.',
  };
  const cases = [
    [new TemplateFormatError('tooLarge', 'Template holds 2001 layers in one page or spread; at most 2000 are allowed'), tooLarge],
    [native('file_too_large', 'Template holds more than 2000 layers in one page or spread'), tooLarge],
    [native('file_too_large', 'Template holds more than 20000 layers in all'), tooLarge],
    [native('file_too_large', 'Archive entry template.json exceeds size limit'), tooMuchData],
    [native('file_too_large', 'The template JSON is larger than 64 MB'), tooMuchData],
    // Each bound is told as what it counts: values are not layers.
    [native('file_too_large', 'Template holds more than 2000000 JSON values'), tooManyValues],
    [native('invalid_argument', 'heightMm must be between 0.1 and 5080 mm'), badSize],
    [Object.assign(new TemplateFormatError('invalid', 'Template size is invalid'), { bound: 'size' }), badSize],
    // An image over its own limit is not a template past a page's bounds.
    [native('file_too_large', 'Archive entry big.png exceeds size limit'), { en: 'The file is too large (2 GB limit).', vi: 'Tệp quá lớn (giới hạn 2 GB).' }],
  ];
  for (const [error, texts] of cases) {
    for (const locale of ['en', 'vi']) {
      const { title, details } = templateErrorText(error, locale);
      assert.equal(title, texts[locale], `${error.message} (${locale})`);
      assert.equal(details, error.message);
    }
  }
});
