// Inserting content over a real document store and workspace: sizes and
// places of decorations, shapes, text presets, calendars and user assets,
// one undo step each, and what is refused (unsafe SVG, a calendar without a
// wedding date) leaving the document as it was.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createWorkspaceStore } from '../../src/editor-state/store.js';
import { createDialogStore } from '../../src/editor-state/dialogs.js';
import { createCanvasViewState, createEditorActions, LayerClipboard } from '../../src/canvas/index.js';
import { createDocument, createPhotoNode } from '../../src/document/model.js';
import { PNG_CLASSES, VECTOR_PRESETS } from '../../src/elements/presets.js';
import { pngEntryInsertion, vectorPresetInsertion, sizedBox, calendarInk, boxOffFaces } from '../../src/elements/insert.js';
import { meanLuminanceUnder } from '../../src/canvas/actions.js';
import { GRID_CELLS } from '../../src/render/text-contrast.js';
import { createSocialState } from '../../src/social/state.js';
import { elementItems } from '../../src/elements/listing.js';
import { insertElementItem, itemOfPayload } from '../../src/elements/drop.js';
import { elementTextsFor } from '../../src/elements/texts.js';
import { LAYOUT_NAMES, catalogTemplateToLayout } from '../../src/templates/catalog/catalog.js';
import { HEAVY_DRAWINGS } from '../svg/heavy-drawings.js';

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} ≠ ${b}`);

/** A 25 × 35 cm album (page 750 × 1050 units, two pages per inner spread) or a social post. */
function setup({ details = {}, social = null, slides = 1, nodes = [], locale = 'en', assets = null, cover = false } = {}) {
  const doc = social
    ? createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, firstSurface: { kind: 'social', pixelSize: social }, ...details })
    : createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, ...details });
  doc.assets = assets ?? [{ id: 'a1', name: 'p1.jpg', originalPath: '/p/1.jpg', width: 600, height: 400, rating: 0 }];
  const spread = social || cover ? doc.spreads[0] : doc.spreads[1];
  // A connected carousel: `social` is the whole canvas, `slides` images side by side.
  if (social && slides > 1) spread.social = { ...spread.social, carousel: true, connected: true, slides };
  spread.nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  const documentStore = createDocumentStore();
  documentStore.getState().load(doc);
  const workspace = createWorkspaceStore({ getDocument: () => documentStore.getState().document });
  workspace.getState().reconcile(doc, { sessionId: 1 });
  workspace.getState().openSpread(spread.id);
  const told = [];
  const notify = {
    success: (title) => told.push(['success', title]),
    warning: (title) => told.push(['warning', title]),
    error: (title, details) => told.push(['error', title, details]),
    // As the feedback API: the failure, with the area's own sentence for it when one is given.
    failure: (title, error, { sentences = null } = {}) => told.push(['error', title, error, typeof sentences === 'function' ? sentences(error) : null]),
    reportError: (e) => told.push(['refused', e.code ?? e.message]),
  };
  const dialogs = createDialogStore();
  const socialView = createSocialState();
  const actions = createEditorActions({ documentStore, workspace, dialogs, view: createCanvasViewState(), clipboard: new LayerClipboard(), notify, locale: () => locale, social: socialView });
  const viewSlide = (index) => socialView.getState().setConnectedSlide(spread.social.postId, index);
  const nodesNow = () => documentStore.getState().document.spreads.find((s) => s.id === spread.id).nodes;
  const added = () => nodesNow().find((n) => n.id === workspace.getState().selectedNodeIds[0]);
  const undo = () => documentStore.getState().undo();
  return { documentStore, workspace, actions, told, dialogs, nodesNow, added, undo, viewSlide };
}

describe('decorations: sizes, places and one undo step', () => {
  test('a 3:1 ribbon, a tall lettering PNG and a light leak on the empty right page of a 25 × 35 cm spread', () => {
    const ribbon = VECTOR_PRESETS.find((p) => p.id === 'el-floral-lotus-divider'); // 90 × 28 mm, near 3:1
    const cases = [
      ['vector ribbon', vectorPresetInsertion(ribbon, 'Lotus'), { width: 0.3 * 750, aspect: 90 / 28, blend: 'normal', category: 'floral' }],
      ['tall lettering', pngEntryInsertion({ url: '/vault-assets/typo/a.png', width: 400, height: 1200 }, 'typo', 'Love'), { height: 0.6 * 1050, aspect: 1 / 3, blend: 'normal', category: 'Typo PNG' }],
      ['light leak', pngEntryInsertion({ url: '/vault-assets/leak/a.png', width: 1500, height: 1000 }, 'light', 'Leak'), { width: 750, aspect: 1.5, blend: 'screen', category: 'Light leak PNG' }],
    ];
    for (const [what, item, want] of cases) {
      const { actions, added, told, nodesNow, undo } = setup();
      assert.equal(actions.insertSizedElement(item), true, what);
      const layer = added();
      const t = layer.transform;
      if (want.width) near(t.width, want.width, `${what} width`);
      if (want.height) near(t.height, want.height, `${what} height`);
      near(t.width / t.height, want.aspect, `${what} aspect`);
      near(t.x + t.width / 2, 750 + 375, `${what} centred on the right page`);
      near(t.y + t.height / 2, 525, `${what} centred vertically`);
      assert.equal(layer.blendMode, want.blend, what);
      assert.equal(layer.category, want.category, what);
      assert.deepEqual(told.at(-1), ['success', 'Element inserted']);
      undo();
      assert.equal(nodesNow().length, 0, `${what}: one undo step takes it away`);
    }
  });

  test('a selected layer on the left page aims the insertion at the left page', () => {
    const photo = { ...createPhotoNode({ name: 'A', transform: T(100, 100, 300, 200), assetId: 'a1' }), id: 'p1' };
    const { actions, workspace, added } = setup({ nodes: [photo] });
    workspace.getState().selectNodes(['p1']);
    actions.insertShape('heart');
    const t = added().transform;
    near(t.x + t.width / 2, 375, 'centre of the left page');
    near(t.width, 0.3 * 750, 'side 0.3 × the shorter side');
    assert.equal(added().fill, 'rgba(212, 175, 55, 0.22)');
    assert.equal(added().name, 'Shape Heart');
  });

  test('a shape layer is named by its kind in the window\'s language, lower case after "Hình", never with the word said twice', () => {
    const cases = [
      ['vi', 'rect', 'Hình chữ nhật'], ['vi', 'heart', 'Hình trái tim'], ['vi', 'ellipse', 'Hình elip'], ['vi', 'diamond', 'Hình thoi'],
      ['vi', 'parallelogram', 'Hình bình hành'], ['vi', 'trapezoid', 'Hình thang'],
      ['en', 'rect', 'Shape Rectangle'], ['en', 'diamond', 'Shape Diamond'], ['en', 'trapezoid', 'Shape Trapezoid'],
    ];
    for (const [locale, shape, name] of cases) {
      const { actions, added } = setup({ locale });
      assert.equal(actions.insertShape(shape), true);
      assert.equal(added().name, name, `${locale} ${shape}`);
    }
  });

  test('a line is one tenth as high and has no fill', () => {
    const { actions, added } = setup();
    actions.insertShape('line');
    const t = added().transform;
    near(t.height, t.width / 10, 'line height');
    assert.equal(added().fill, 'transparent');
    assert.equal(added().stroke, '#c5a059');
  });

  test('broken SVG markup inserts nothing and says the SVG is unsafe or damaged, with the reason as details', () => {
    const { actions, nodesNow, told } = setup();
    assert.equal(actions.insertSizedElement({ name: 'X', category: 'floral', svg: '<svg><g></svg>', aspect: 1, widthOfPage: 0.3 }), false);
    assert.equal(nodesNow().length, 0);
    assert.equal(told.at(-1)[0], 'error');
    assert.equal(told.at(-1)[1], 'The SVG file is unsafe or damaged');
    assert.ok(told.at(-1)[2] instanceof Error && told.at(-1)[2].message.length > 0, 'the failure itself, for its details');
    // One a person can mend is told what to remove.
    const entities = '<!DOCTYPE svg [<!ENTITY leaf "x">]><svg xmlns="http://www.w3.org/2000/svg"><text>&leaf;</text></svg>';
    assert.equal(actions.insertSizedElement({ name: 'Y', category: 'floral', svg: entities, aspect: 1, widthOfPage: 0.3 }), false);
    assert.match(told.at(-1)[3], /^Its DOCTYPE line declares entities/);
  });

  test('a drawing too complex to draw inserts nothing and says what is too much, never to try again', () => {
    const { actions, nodesNow, told } = setup();
    for (const [name, svg] of HEAVY_DRAWINGS) {
      assert.equal(actions.insertSizedElement({ name, category: 'floral', svg, aspect: 1, widthOfPage: 0.3 }), false, name);
      const [kind, title, error, sentence] = told.at(-1);
      assert.deepEqual([kind, title, error.code], ['error', 'The drawing is too complex to draw', 'tooComplex'], name);
      assert.match(sentence, /^Nubo Album cannot draw it: .*(more than|longer than) [\d,]+ .*Simplify the drawing/, name);
      assert.doesNotMatch(sentence, /try again/i, name);
    }
    assert.equal(nodesNow().length, 0);
  });

  test('the box follows the width, and the height cap wins for tall items', () => {
    const area = { x: 10, y: 20, width: 1000, height: 500 };
    const rows = [
      // aspect, width of page, max height of page → width, height
      [2, 0.3, 0.6, 300, 150],
      [0.25, 0.3, 0.6, 75, 300],
      [-1, 0.3, 0.6, 300, 300], // not a positive aspect: square
      [1, 1, 1, 500, 500],
    ];
    for (const [aspect, w, maxH, width, height] of rows) {
      const b = sizedBox(area, aspect, w, maxH);
      assert.deepEqual([b.width, b.height, b.x + b.width / 2, b.y + b.height / 2], [width, height, 510, 270], `aspect ${aspect}`);
    }
    assert.equal(PNG_CLASSES.ornament.widthOfPage, 0.3);
  });
});

describe('layer names in the window\'s language', () => {
  const overlay = (hash, name, kind, subCategory) => ({ id: `ovl-${hash}`, hash, url: `/vault-assets/overlays/${hash}.png`, name, kind, subCategory, width: 800, height: 240 });
  const vine = overlay('6be6d6eceaa0', 'Vine', 'element', 'accent');
  const entries = [vine, overlay('bdfbc37ade69', 'Fern line', 'element', 'accent'), overlay('f2b8c3b7c9d4', 'Forever', 'typo', 'cover-title'), overlay('d42b7b8a48f2', 'Aura', 'element', 'light-leak')];

  test('an ornament of the Elements tab, clicked or dropped, is named in Vietnamese in the Vietnamese window; lettering keeps its text', () => {
    const cases = [
      ['vi', ['Dây leo', 'Nhành dương xỉ', 'Forever', 'Hào quang']],
      ['en', ['Vine', 'Fern line', 'Forever', 'Aura']],
    ];
    for (const [locale, names] of cases) {
      const items = elementItems({ words: elementTextsFor(locale), locale, pngEntries: entries }).filter((i) => i.kind === 'png');
      assert.deepEqual(items.map((i) => i.name), names, locale);
      const { actions, added } = setup();
      insertElementItem(actions, items[1]);
      assert.equal(added().name, names[1], `${locale}: the inserted layer`);
      assert.equal(itemOfPayload({ entry: vine }, locale).name, names[0], `${locale}: a dropped tile`);
    }
    // a vector decoration in the Vietnamese window keeps its Vietnamese name
    const svg = elementItems({ words: elementTextsFor('vi'), locale: 'vi' }).find((i) => i.id === VECTOR_PRESETS[0].id);
    assert.equal(svg.name, VECTOR_PRESETS[0].name);
  });

  test('a built-in template\'s ornaments are named in the window\'s language; its lettering keeps its text', () => {
    const entry = {
      id: 'builtin-t', name: 'Mẫu 1.1', pageMode: 'single-page', canvasRatio: 1, photoCount: 0, category: 'wedding', slots: [],
      pngOverlays: [
        { url: vine.url, name: 'Vine', role: 'element', x: 0.1, y: 0.1, w: 0.2, h: 0.1 },
        { url: entries[2].url, name: 'Forever', role: 'typo', x: 0.1, y: 0.5, w: 0.3, h: 0.1, text: { text: 'Forever', fontName: 'Yrsa', fontSize: 40 } },
        { url: '/vault-assets/overlays/aaaaaaaaaaaa.png', name: 'Unknown swirl', role: 'element', x: 0.5, y: 0.5, w: 0.1, h: 0.1 },
      ],
    };
    const names = (locale) => catalogTemplateToLayout(entry, LAYOUT_NAMES[locale]).nodes.map((n) => n.name);
    assert.deepEqual(names('vi'), ['Dây leo', 'Forever', 'Unknown swirl']);
    assert.deepEqual(names('en'), ['Vine', 'Forever', 'Unknown swirl']);
  });
});

describe('text presets', () => {
  test('the couple names and date come from the album, with fallbacks', () => {
    const rows = [
      [{ brideName: 'Lan', groomName: 'Minh', weddingDate: '20.12.2026' }, 'Lan & Minh', '20.12.2026'],
      [{ brideName: '', groomName: ' Minh ', weddingDate: '' }, 'Minh', 'Wedding date'],
      [{}, 'Bride & Groom', 'Wedding date'],
    ];
    for (const [details, names, date] of rows) {
      const { actions, added } = setup({ details });
      actions.insertTextPreset('coupleNames');
      assert.equal(added().text, names);
      actions.insertTextPreset('date');
      assert.equal(added().text, date);
    }
  });

  test('print sizes as given, one undo step, and the inspector turns to its Text tab', () => {
    const { actions, added, workspace, nodesNow, undo } = setup({ details: { brideName: 'Lan', groomName: 'Minh' } });
    const id = actions.insertTextPreset('coupleNames');
    const layer = added();
    assert.equal(layer.id, id);
    assert.deepEqual([layer.fontFamily, layer.fontSize, layer.fontWeight, layer.letterSpacing, layer.color], ['Great Vibes', 48, 400, 0, '#231f1c']);
    // width: the right page less the 30-unit safe margins, times 0.8; centred at 0.5 of the height
    near(layer.transform.width, (750 - 60) * 0.8, 'width');
    near(layer.transform.height, 48 * 1.35, 'one line high');
    near(layer.transform.y + layer.transform.height / 2, 525, 'vertical position 0.5');
    assert.equal(workspace.getState().rightTab, 'text');
    undo();
    assert.equal(nodesNow().length, 0);
  });

  test('the couple\'s names and date land off the faces on the page, light or dark by the photo under them', () => {
    // The right page (750..1500 × 1050) filled by one photo of the page's shape with a face where the names would go.
    const print = (L) => {
      const bytes = new Uint8Array(69);
      bytes[0] = 1;
      bytes[1] = 7;
      bytes[66] = Math.round((L * 255) / 100);
      return Buffer.from(bytes).toString('base64');
    };
    const faceBox = { x: 0.4, y: 0.44, width: 0.2, height: 0.2 };
    const photo = (L) => ({ id: 'p', name: 'p.jpg', originalPath: '/p/p.jpg', width: 1000, height: 1400, rating: 0, thumbUrl: 'nubo://localhost/asset/p.jpg', saliency: { faces: [faceBox], faceUnion: faceBox, sceneVector: print(L) } });
    const frame = createPhotoNode({ assetId: 'p', transform: T(750, 0, 750, 1050) });
    // The face on the page: 1050..1200 × 462..672; the names (centred at 525) and the date (at 651) would cross it.
    const onFace = (t) => t.x < 1200 && t.x + t.width > 1050 && t.y < 672 && t.y + t.height > 462;
    const rows = [
      // [what, preset, photo lightness (null: no photo), ink, moved off the face]
      ['names over a dark photo', 'coupleNames', 15, '#FAF6EE', true],
      ['the date over a bright photo', 'date', 92, '#231f1c', true],
      ['names on light paper', 'coupleNames', null, '#231f1c', false],
    ];
    for (const [what, preset, L, ink, moved] of rows) {
      const { actions, added } = setup({ details: { brideName: 'Lan', groomName: 'Minh', weddingDate: '20.12.2026' }, nodes: L === null ? [] : [frame], assets: L === null ? [] : [photo(L)] });
      actions.insertTextPreset(preset);
      const layer = added();
      assert.equal(layer.color, ink, what);
      if (moved) assert.equal(onFace(layer.transform), false, what);
      const t = layer.transform;
      assert.ok(t.x >= 750 + 30 - 1e-6 && t.x + t.width <= 1500 - 30 + 1e-6 && t.y >= 30 - 1e-6 && t.y + t.height <= 1050 - 30 + 1e-6, `${what}: in the safe zone`);
      assert.equal(Math.abs(t.y + t.height / 2 - 1050 * (preset === 'date' ? 0.62 : 0.5)) > 1, moved, `${what}: moved ${moved}`);
    }
    // A heading stays where its preset puts it, in its own colour.
    const { actions, added } = setup({ nodes: [frame], assets: [photo(15)] });
    actions.insertTextPreset('heading');
    assert.equal(added().color, '#231f1c');
  });

  test('a box off faces and texts: itself when free, the nearest free place, else over the least text, then the least face', () => {
    const area = T(0, 0, 1000, 1000);
    const box = T(300, 450, 400, 100);
    // Faces are grown by 15 % of their size on each side, texts by a sixth of the box's height (100 / 6).
    const gap = 100 / 6;
    const rows = [
      // [what, faces, texts, where the box goes]
      ['nothing', [], [], box],
      ['a face and a text elsewhere', [T(50, 50, 100, 100)], [T(100, 850, 800, 60)], box],
      ['a face under it: snug above it, the nearer side', [T(450, 430, 100, 140)], [], T(300, 430 - 21 - 100, 400, 100)],
      ['faces above and below, no free place: of the places covering one face alone, the nearest (snug under the upper one)',
        [T(0, 0, 1000, 440), T(0, 560, 1000, 440)], [], T(300, 440 + 66, 400, 100)],
      ['a tall face on the left half: across to the right', [T(0, 0, 480, 1000)], [], T(550, 450, 400, 100)],
      ['a text where it would go: snug below it', [], [T(100, 420, 800, 100)], T(300, 520 + gap, 400, 100)],
      ['the names pushed below a face, then the date: below the names, not onto the face above them',
        [T(450, 200, 100, 220)], [T(100, 453, 800, 60)], T(300, 513 + gap, 400, 100)],
      ['no place free of both: off the text, over a face', [T(0, 0, 1000, 1000)], [T(0, 420, 1000, 100)], T(300, 520 + gap, 400, 100)],
    ];
    for (const [what, faces, texts, want] of rows) {
      const got = boxOffFaces(box, area, faces, 50, texts);
      for (const k of ['x', 'y', 'width', 'height']) near(got[k], want[k], `${what}: ${k}`);
    }
  });

  test('on a front cover, the names go below the groom\'s face and the date then keeps off both the face and the names', () => {
    // The cover (750 × 1050) filled by one photo of its shape; the face runs from 40 % to 56 % of the height,
    // so the names (centred at 50 %) go below it, where the date (centred at 62 %) would print over them.
    const faceBox = { x: 0.4, y: 0.4, width: 0.2, height: 0.16 };
    const photo = { id: 'p', name: 'p.jpg', originalPath: '/p/p.jpg', width: 1000, height: 1400, rating: 0, saliency: { faces: [faceBox], faceUnion: faceBox } };
    const frame = createPhotoNode({ assetId: 'p', transform: T(0, 0, 750, 1050) });
    const face = { x: 300, y: 420, width: 150, height: 168 };
    const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    const rows = [
      // [what, layers already on the cover]
      ['a bare cover', []],
      ['a cover whose template wrote a caption under the face', [{ type: 'text', text: 'Mãi mãi bên nhau', transform: T(100, 700, 550, 60) }]],
      ['a cover with lettering where the names fall', [{ type: 'element', category: 'Typo PNG', assetUrl: '/vault-assets/overlays/x.png', transform: T(150, 620, 450, 90) }]],
    ];
    for (const [what, others] of rows) {
      const { actions, added } = setup({ cover: true, details: { brideName: 'Lan', groomName: 'Minh', weddingDate: '20.12.2026' }, nodes: [frame, ...others], assets: [photo] });
      actions.insertTextPreset('coupleNames');
      const names = added().transform;
      actions.insertTextPreset('date');
      const date = added().transform;
      assert.ok(!overlap(names, face) && !overlap(date, face), `${what}: no text over the face`);
      assert.ok(!overlap(names, date), `${what}: the date does not print over the names (${JSON.stringify(names)} / ${JSON.stringify(date)})`);
      for (const o of others) assert.ok(!overlap(names, o.transform) && !overlap(date, o.transform), `${what}: off what the cover already says`);
      for (const t of [names, date]) assert.ok(t.y >= 30 - 1e-6 && t.y + t.height <= 1050 - 30 + 1e-6, `${what}: in the safe zone`);
    }
  });

  test('vertical, bent and italic presets get their boxes and faces', () => {
    const { actions, added } = setup();
    actions.insertTextPreset('vertical');
    const v = added();
    assert.equal(v.isVertical, true);
    near(v.transform.width, 24 * 1.6, 'vertical width');
    near(v.transform.height, 24 * 1.1 * 7, 'seven letters of FOREVER');
    actions.insertTextPreset('curved');
    const c = added();
    assert.equal(c.bend, 48);
    assert.equal(c.allCaps, true);
    near(c.transform.height, c.transform.width / 2, 'bent text is half as high as wide');
    actions.insertTextPreset('quote');
    assert.equal(added().italic, true);
    near(added().transform.width, 690 * 0.7, 'quote width 0.7');
  });

  test('pixel surfaces scale size and spacing by the shorter side over 630', () => {
    const { actions, added } = setup({ social: { width: 1080, height: 1350 } });
    actions.insertTextPreset('subheading');
    const layer = added();
    const scale = 1080 / 630;
    assert.equal(layer.fontSize, Math.round(15 * scale));
    assert.equal(layer.letterSpacing, Math.round(6 * scale * 10) / 10);
  });
});

describe('a connected carousel: content goes into one image', () => {
  // Three 1080 × 1080 images side by side on one 3240-wide canvas.
  const slideOf = (t) => Math.floor((t.x + t.width / 2) / 1080);
  const inside = (t, slide, what) => assert.ok(t.x >= slide * 1080 - 1e-6 && t.x + t.width <= (slide + 1) * 1080 + 1e-6, `${what}: ${t.x}…${t.x + t.width} inside image ${slide + 1}`);
  const insertions = [
    ['a shape', (a) => a.insertShape('star')],
    ['a decoration', (a) => a.insertSizedElement(vectorPresetInsertion(VECTOR_PRESETS[0], 'Olive'))],
    ['a text preset', (a) => a.insertTextPreset('heading')],
    ['a photo frame', (a) => a.addPhotoSlot()],
    ['photos as frames', (a) => a.addAssetsAsFrames(['a1'])],
  ];

  test('nothing selected: the image in view takes each insertion, centred in it; none remembered, the first', () => {
    for (const [what, insert] of insertions) {
      for (const [viewed, slide] of [[1, 1], [2, 2], [null, 0]]) {
        const { actions, added, viewSlide } = setup({ social: { width: 3240, height: 1080 }, slides: 3 });
        if (viewed !== null) viewSlide(viewed);
        assert.ok(insert(actions), what);
        const t = added().transform;
        assert.equal(slideOf(t), slide, `${what} with image ${viewed === null ? '(none)' : viewed + 1} in view`);
        inside(t, slide, what);
        if (what !== 'a photo frame') near(t.x + t.width / 2, slide * 1080 + 540, `${what} centred across its image`);
      }
    }
  });

  test('a selected layer holds the insertion in its own image, whatever image is in view', () => {
    const photo = { ...createPhotoNode({ name: 'A', transform: T(2300, 100, 300, 200), assetId: 'a1' }), id: 'p1' };
    const { actions, added, workspace, viewSlide } = setup({ social: { width: 3240, height: 1080 }, slides: 3, nodes: [photo] });
    viewSlide(0);
    workspace.getState().selectNodes(['p1']);
    actions.insertShape('heart');
    assert.equal(slideOf(added().transform), 2);
  });

  test('photos dropped near a seam stay in the image under the point, sized as on a post of its own', () => {
    const { actions, nodesNow } = setup({ social: { width: 3240, height: 1080 }, slides: 3 });
    assert.equal(actions.dropAssets(['a1'], 2170, 540), true);
    const t = nodesNow().at(-1).transform;
    inside(t, 2, 'the dropped photo');
    near(t.width, 0.2 * 1080, 'a fifth of the image wide');
    near(t.height, (0.2 * 1080 * 400) / 600, 'at the photo\'s aspect');
    near(t.x, 2160, 'pushed back inside the image');
    // A single post keeps the whole canvas as its surface.
    const single = setup({ social: { width: 1080, height: 1350 } });
    single.actions.dropAssets(['a1'], 540, 675);
    near(single.nodesNow().at(-1).transform.width, 216, 'a fifth of a single post');
  });
});

describe('wedding calendars', () => {
  test('without a wedding date nothing is inserted and the document preferences open', async () => {
    const { actions, nodesNow, told, dialogs } = setup();
    assert.equal(await actions.insertCalendar('month'), false);
    assert.equal(nodesNow().length, 0);
    assert.deepEqual(told.at(-1), ['warning', 'The album has no wedding date yet. Enter it, then insert the calendar again.']);
    assert.equal(dialogs.getState().openDialog, 'preferences');
    assert.equal(dialogs.getState().preferencesTab, 'document');
  });

  test('the month of the wedding with its day marked, and the week holding it', async () => {
    const { actions, added, undo, nodesNow } = setup({ details: { weddingDate: '20.12.2026' } });
    await actions.insertCalendar('month');
    const month = added();
    assert.equal(month.category, 'calendar');
    assert.deepEqual(month.weddingCalendar, { kind: 'month', ink: 'dark', weekdays: ['MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT', 'SUN'], monthTitle: '{MMMM} {YYYY}' });
    assert.match(month.svgContent, />DECEMBER 2026</);
    assert.match(month.svgContent, /id="wedding-day"[^]*?>20</);
    assert.ok(month.svgContent.includes('>31<') && !month.svgContent.includes('>32<'));
    // 1 Dec 2026 is a Tuesday: 5 rows → height 160 + 84 × 5 + 16
    near(month.transform.width / month.transform.height, 700 / 596, 'month aspect');
    near(month.transform.width, 0.5 * 750, 'month width');
    await actions.insertCalendar('week');
    const week = added();
    // the week of Sunday 20 December: Monday 14 to Sunday 20
    for (const d of [14, 15, 16, 17, 18, 19]) assert.ok(week.svgContent.includes(`>${d}<`), `day ${d}`);
    near(week.transform.width, 0.7 * 750, 'week width');
    undo();
    undo();
    assert.equal(nodesNow().length, 0);
  });

  test('the ink reads on the paper: light on a dark page, dark on a light one or an unknown one', () => {
    assert.equal(calendarInk(0.01), 'light');
    assert.equal(calendarInk(0.9), 'dark');
    assert.equal(calendarInk(null), 'dark');
  });

  test('the ink reads on what lies under the calendar: a dark photo, the bare paper, a preview that cannot be read', async () => {
    // A photo fills the left 60 % of a white spread; its preview is black.
    const URL_DARK = 'data:image/png;base64,QQ==';
    const dark = new Float32Array(GRID_CELLS * GRID_CELLS);
    const grids = (ok = true) => ({ load: async () => (ok ? [] : [URL_DARK]), get: (url) => (ok && url === URL_DARK ? dark : null) });
    const document = { assets: [{ id: 'a', width: 900, height: 700, previewUrl: URL_DARK }] };
    const photo = { ...createPhotoNode({ name: 'p', transform: T(0, 0, 900, 700), assetId: 'a' }), id: 'p', zIndex: 3 };
    const spread = { id: 's', background: { type: 'color', value: '#ffffff' }, nodes: [photo] };
    const geometry = { size: { width: 1500, height: 700 } };
    for (const [what, box, cache, ink] of [
      ['over the photo', T(100, 100, 300, 250), grids(), 'light'],
      ['on the paper beside it', T(1000, 100, 300, 250), grids(), 'dark'],
      ['over a preview not read', T(100, 100, 300, 250), grids(false), 'dark'],
      ['over the photo but mostly on paper', T(800, 100, 600, 250), grids(), 'dark'],
    ]) assert.equal(calendarInk(await meanLuminanceUnder(spread, box, document, geometry, cache)), ink, what);
    const darkPaper = { ...spread, background: { type: 'color', value: '#1d1b1a' }, nodes: [] };
    assert.equal(calendarInk(await meanLuminanceUnder(darkPaper, T(100, 100, 300, 250), document, geometry, grids())), 'light', 'dark paper');
  });
});

describe('user assets', () => {
  const logo = { id: 'u1', kind: 'logo', name: 'Studio', path: '/data/user-assets/logos/studio.png', widthPx: 600, heightPx: 200, format: 'png' };

  test('a raster logo becomes a project image resource and an element in one step', () => {
    const { actions, added, documentStore, nodesNow, undo } = setup();
    return actions.insertUserAsset(logo).then((ok) => {
      assert.equal(ok, true);
      const layer = added();
      assert.equal(layer.category, 'Logo');
      near(layer.transform.width, 0.22 * 750, 'logo width');
      near(layer.transform.height, (0.22 * 750) / 3, 'logo height');
      assert.equal(layer.resourceId, 'img:studio.png');
      const res = documentStore.getState().document.resources.find((r) => r.id === 'img:studio.png');
      assert.deepEqual([res.archivePath, res.sourcePath], ['resources/images/studio.png', logo.path]);
      assert.equal(layer.assetUrl, logo.path);
      undo();
      assert.equal(nodesNow().length, 0);
      assert.equal((documentStore.getState().document.resources ?? []).some((r) => r.id === 'img:studio.png'), false, 'the resource goes with the same undo');
    });
  });

  test('lettering and ornaments take their share of the page; a zero height counts as square', async () => {
    const rows = [
      [{ ...logo, kind: 'lettering', widthPx: 1000, heightPx: 500 }, 'Typo', 0.52 * 750, 0.26 * 750],
      [{ ...logo, kind: 'element', widthPx: 10, heightPx: 0 }, 'Decor', 0.3 * 750, 0.3 * 750],
    ];
    for (const [asset, category, width, height] of rows) {
      const { actions, added } = setup();
      await actions.insertUserAsset(asset);
      assert.equal(added().category, category);
      near(added().transform.width, width, `${category} width`);
      near(added().transform.height, height, `${category} height`);
    }
  });
});

describe('drops and menus', () => {
  test('tiles dropped on the canvas insert their items; an unknown item is taken and ignored', async () => {
    const { registerElementDrops } = await import('../../src/elements/drop.js');
    const off = registerElementDrops();
    try {
      const { actions, nodesNow } = setup({ details: { weddingDate: '1 June 2026' } });
      const place = { x: 100, y: 100, targetId: null, side: 'left' };
      const payloads = [{ itemId: 'shape-star' }, { itemId: 'el-seal-gold' }, { itemId: 'calendar-week' }, { textPreset: 'quote' }, { itemId: 'nothing-like-it' }];
      for (const data of payloads) {
        assert.equal(actions.drop({ kind: 'element-item', data }, place), true);
        // A calendar reads what lies under it before it is added.
        await new Promise((resolve) => { setImmediate(resolve); });
      }
      assert.deepEqual(nodesNow().map((n) => [n.type, n.shape ?? n.category ?? n.fontFamily]), [
        ['shape', 'star'], ['element', 'seal'], ['element', 'calendar'], ['text', 'Cormorant Garamond'],
      ]);
    } finally {
      off();
    }
  });

  test('the page menu offers "Add text" once text presets can be inserted', async () => {
    const { pageMenuRows } = await import('../../src/canvas/index.js');
    const { documentStore } = setup();
    const spread = documentStore.getState().document.spreads[1];
    const row = (available) => pageMenuRows({ spread, clipboardEmpty: true, available, backdrop: 'default' }).find((r) => r.id === 'addText');
    assert.equal(row(() => true).enabled, true);
    assert.equal(row(() => false).enabled, false);
  });
});
