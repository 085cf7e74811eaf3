// Planning the switch of a text bitmap to live text: font resolution, the
// live style and its spans, placement on the bitmap and the deviation.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { planLiveTextSwitch } from '../../src/design-import/live-text/plan.js';
import { resolveFontName } from '../../src/design-import/live-text/fonts.js';
import { LiveTextSwitchError } from '../../src/design-import/errors.js';
import { FontLoadError } from '../../src/fonts/loading.js';
import { createDocument } from '../../src/document/model.js';
import { applyTemplateToSpread } from '../../src/templates/apply.js';

const face = (family, weight, italic = false, postScriptName = null) => ({
  family, weight: [weight, weight], style: italic ? 'italic' : 'normal', postScriptName, unicodeRange: null, source: { kind: 'bundled', url: '/x.woff2' },
});
const FACES = [
  face('Playfair Display', 400, false, 'PlayfairDisplay-Regular'),
  face('Playfair Display', 700, true, 'PlayfairDisplay-BoldItalic'),
  face('Great Vibes', 400),
  face('Montserrat', 400),
];

test('font names resolve by PostScript name, else by family with the weight and italic of the style part', () => {
  const cases = [
    ['PlayfairDisplay-BoldItalic', { family: 'Playfair Display', weight: 700, italic: true }],
    ['playfairdisplay-regular', { family: 'Playfair Display', weight: 400, italic: false }],
    ['PlayfairDisplay-Black', { family: 'Playfair Display', weight: 900, italic: false }],
    ['GreatVibes-Regular', { family: 'Great Vibes', weight: 400, italic: false }],
    ['Great_Vibes', { family: 'Great Vibes', weight: 400, italic: false }],
    ['Montserrat-Hairline', { family: 'Montserrat', weight: 100, italic: false }],
    ['Montserrat-Thin', { family: 'Montserrat', weight: 100, italic: false }],
    ['Montserrat-ExtraLightOblique', { family: 'Montserrat', weight: 200, italic: true }],
    ['Montserrat-UltraLight', { family: 'Montserrat', weight: 200, italic: false }],
    ['Montserrat-Light', { family: 'Montserrat', weight: 300, italic: false }],
    ['Montserrat-SemiBoldItalic', { family: 'Montserrat', weight: 600, italic: true }],
    ['Montserrat-DemiBold', { family: 'Montserrat', weight: 600, italic: false }],
    ['Montserrat-ExtraBold', { family: 'Montserrat', weight: 800, italic: false }],
    ['Montserrat-UltraBold', { family: 'Montserrat', weight: 800, italic: false }],
    ['Montserrat-Heavy', { family: 'Montserrat', weight: 800, italic: false }],
    ['Montserrat-Black', { family: 'Montserrat', weight: 900, italic: false }],
    ['Montserrat-Bold', { family: 'Montserrat', weight: 700, italic: false }],
    ['Montserrat-Medium', { family: 'Montserrat', weight: 500, italic: false }],
    ['Montserrat-Regular', { family: 'Montserrat', weight: 400, italic: false }],
    ['Helvetica-Bold', null],
    ['', null],
    ['-Bold', null],
  ];
  for (const [name, expected] of cases) assert.deepEqual(resolveFontName(name, FACES), expected, name);
});

/**
 * A measurer whose glyphs are all 0.5 em wide, 0.8 em above and 0.2 em below
 * the baseline; the ink reaches 0.7 em up and the full advance across.
 */
const measurer = {
  width: (text, style) => [...text].length * (style.fontSize * 0.5 + (style.letterSpacing ?? 0)),
  metrics: (style) => ({ ascent: 0.8 * style.fontSize, descent: 0.2 * style.fontSize }),
};
const ink = (text, style) => ({ left: 0, right: measurer.width(text, style), ascent: 0.7 * style.fontSize, descent: 0 });

function bitmapDoc(sourceText, transform = { x: 300, y: 150, width: 260, height: 42, rotation: 0 }, spread = {}) {
  return {
    spreads: [{
      id: 's1',
      ...spread,
      nodes: [
        { id: 't1', type: 'text', name: 'Tên', text: sourceText?.text ?? '', fontFamily: 'PlayfairDisplay-Regular', fontSize: 40, fontWeight: 400, color: '#000000', align: 'left', transform, useRasterFallback: true, rasterFallback: { src: 'template-file:layer-3.png', widthPx: 520, heightPx: 84 }, sourceText },
        { id: 'p1', type: 'photo', transform: { x: 0, y: 0, width: 10, height: 10, rotation: 0 } },
      ],
    }],
  };
}

const record = (over = {}) => ({
  origin: 'psd', text: 'Lan & Minh', fontName: 'PlayfairDisplay-Regular', fontSize: 40, color: '#3a2a20', align: 'left',
  trackingEm: 0, leading: null, vertical: false, allCaps: false, horizontalScale: 1, verticalScale: 1, rotationDeg: 0,
  referenceBox: { width: 260, height: 42 }, anchor: null, paragraphBox: null, runs: [], ...over,
});

const deps = (over = {}) => ({ faces: FACES, loadFonts: async () => ({ missing: [] }), measurer, ink, ...over });

async function refusal(promise) {
  try {
    await promise;
  } catch (error) {
    assert.ok(error instanceof LiveTextSwitchError, String(error));
    return { code: error.code, message: error.message, fonts: error.fonts };
  }
  assert.fail('the plan was not refused');
}

test('refusals: not a text bitmap, no text data, fonts missing or failing to load', async () => {
  const live = bitmapDoc(record());
  live.spreads[0].nodes[0].useRasterFallback = false;
  const cases = [
    [bitmapDoc(record()), 'p1', deps(), { code: 'notRasterText', message: 'Node p1 is not a text layer shown as a bitmap', fonts: [] }],
    [live, 't1', deps(), { code: 'notRasterText', message: 'Node t1 is not a text layer shown as a bitmap', fonts: [] }],
    [bitmapDoc(undefined), 't1', deps(), { code: 'noTextData', message: 'This text bitmap has no text data', fonts: [] }],
    [bitmapDoc(record({ text: '  \n' })), 't1', deps(), { code: 'noTextData', message: 'This text bitmap has no text data', fonts: [] }],
    [bitmapDoc(record({ fontName: 'Didot-Bold', runs: [{ start: 0, end: 3, fontName: 'Didot-Bold' }, { start: 3, end: 6, fontName: 'Bodoni-Italic' }, { start: 6, end: 9, fontName: 'GreatVibes-Regular' }] })),
      't1', deps(), { code: 'fontMissing', message: 'Missing fonts: Didot-Bold, Bodoni-Italic', fonts: ['Didot-Bold', 'Bodoni-Italic'] }],
    [bitmapDoc(record()), 't1', deps({ loadFonts: async () => { throw new FontLoadError('Playfair Display', 'Font Playfair Display did not load'); } }),
      { code: 'fontLoadFailed', message: 'Font Playfair Display did not load', fonts: ['Playfair Display'] }],
    [bitmapDoc(record()), 't1', deps({ loadFonts: async () => ({ missing: ['Playfair Display'] }) }),
      { code: 'fontMissing', message: 'Missing fonts: Playfair Display', fonts: ['Playfair Display'] }],
  ];
  for (const [doc, id, d, expected] of cases) assert.deepEqual(await refusal(planLiveTextSwitch(doc, 's1', id, d)), expected, expected.message);
});

test('the live style: scaled size, faux bold and italic, and spans only where a run differs', async () => {
  const loads = [];
  const rec = record({
    fontSize: 20, referenceBox: { width: 130, height: 21 }, trackingEm: 0.05, leading: 30, color: '#AA0000', text: 'Lan và Minh!',
    runs: [
      { start: 0, end: 3, fontName: 'PlayfairDisplay-Regular', fontSize: 20, color: '#aa0000' },
      { start: 3, end: 4, fontName: 'PlayfairDisplay-Regular', fontSize: 20.0000001, color: '#AA0000' },
      { start: 4, end: 7, fontName: 'PlayfairDisplay-Regular', fontSize: 20, color: '#aa0000', fauxBold: true },
      { start: 7, end: 8, fontName: 'PlayfairDisplay-Regular', fontSize: 20, color: '#aa0000', fauxItalic: true },
      { start: 8, end: 12, fontName: 'GreatVibes-Regular', fontSize: 30, color: '#112233' },
    ],
  });
  const plan = await planLiveTextSwitch(bitmapDoc(rec), 's1', 't1', deps({ loadFonts: async (r) => { loads.push(...r); return { missing: [] }; } }));
  const n = plan.node;
  // The bitmap is twice the reference box: everything scales by 2.
  assert.equal(n.fontSize, 40);
  assert.equal(n.fontFamily, 'Playfair Display');
  assert.equal(n.fontWeight, 400);
  assert.equal(n.letterSpacing, 2);
  assert.equal(n.lineHeight, 60 / 40);
  assert.equal(n.useRasterFallback, false);
  assert.equal(n.id, 't1');
  assert.deepEqual(n.spans, [
    { start: 4, end: 7, fontFamily: 'Playfair Display', fontWeight: 700, italic: false, fontSize: 40, color: '#aa0000' },
    { start: 7, end: 8, fontFamily: 'Playfair Display', fontWeight: 400, italic: true, fontSize: 40, color: '#aa0000' },
    { start: 8, end: 12, fontFamily: 'Great Vibes', fontWeight: 400, italic: false, fontSize: 60, color: '#112233' },
  ]);
  assert.deepEqual(loads.map((r) => `${r.family} ${r.weight}${r.italic ? ' italic' : ''}`),
    ['Playfair Display 400', 'Playfair Display 700', 'Playfair Display 400 italic', 'Great Vibes 400']);
  // A bold italic face stays bold italic; faux bold never lowers a heavier weight.
  const heavy = await planLiveTextSwitch(bitmapDoc(record({ fontName: 'PlayfairDisplay-BoldItalic', fauxBold: true })), 's1', 't1', deps());
  assert.deepEqual([heavy.node.fontWeight, heavy.node.italic], [700, true]);
  const black = await planLiveTextSwitch(bitmapDoc(record({ fontName: 'PlayfairDisplay-Black', fauxBold: true })), 's1', 't1', deps());
  assert.equal(black.node.fontWeight, 900);
});

test('placement: the anchor holds the first baseline, else the bitmap box by alignment, rotated text centred', async () => {
  const bitmap = { x: 300, y: 150, width: 260, height: 42, rotation: 0 };
  // "Lan & Minh": 10 glyphs of 20 units at size 40 → 200 wide; the margin adds 0.8.
  const width = 200.8;
  const height = 40 * 1.2;
  const cases = [
    { name: 'anchor, left', rec: { anchor: { x: 0.1, y: 0.8 }, align: 'left' }, x: 326, baselineY: 150 + 0.8 * 42 },
    { name: 'anchor, centre', rec: { anchor: { x: 0.5, y: 0.8 }, align: 'center' }, x: 430 - width / 2, baselineY: 150 + 0.8 * 42 },
    { name: 'anchor, right', rec: { anchor: { x: 0.9, y: 0.8 }, align: 'right' }, x: 534 - width, baselineY: 150 + 0.8 * 42 },
    { name: 'no anchor, right', rec: { align: 'right' }, x: 560 - width, y: 150 + (42 - height) / 2 },
    { name: 'no anchor, centre', rec: { align: 'center' }, x: 300 + (260 - width) / 2, y: 150 + (42 - height) / 2 },
    { name: 'rotated in the file', rec: { anchor: { x: 0.1, y: 0.8 }, align: 'left', rotationDeg: 12 }, x: 300 + (260 - width) / 2, y: 150 + (42 - height) / 2, rotation: 12 },
  ];
  for (const c of cases) {
    const plan = await planLiveTextSwitch(bitmapDoc(record(c.rec), bitmap), 's1', 't1', deps());
    const box = plan.liveBox;
    const near = (a, b) => Math.abs(a - b) < 1e-6;
    assert.ok(near(box.width, width) && near(box.height, height), `${c.name}: ${box.width} × ${box.height}`);
    assert.ok(near(box.x, c.x), `${c.name}: x ${box.x}, expected ${c.x}`);
    // The first baseline: the line box's centred ascent (0.8 em) plus half the leading.
    if (c.baselineY !== undefined) assert.ok(near(box.y + (height - 40) / 2 + 32, c.baselineY), `${c.name}: baseline ${box.y}`);
    else assert.ok(near(box.y, c.y), `${c.name}: y ${box.y}`);
    assert.equal(box.rotation, c.rotation ?? 0, c.name);
    assert.deepEqual(plan.node.transform, { ...box }, c.name);
  }
  // Box text keeps its paragraph width (× the scale) and sits in the bitmap by alignment.
  const para = await planLiveTextSwitch(bitmapDoc(record({ paragraphBox: { width: 240, height: 40 }, align: 'center', anchor: { x: 0, y: 0 } }), bitmap), 's1', 't1', deps());
  assert.equal(para.liveBox.width, 240);
  assert.equal(para.liveBox.x, 310);
});

test('deviation: millimetres on print surfaces with the 0.5 mm warning, pixels elsewhere', async () => {
  // The ink (0.7 em up from the baseline, the full advance across) matches a bitmap placed on it exactly.
  const exact = { x: 326, y: 150 + 0.8 * 42 - 28, width: 200, height: 28, rotation: 0 };
  const anchor = { x: 0, y: 28 / 28 };
  const cases = [
    { name: 'print, on the ink', transform: exact, spread: {}, unit: 'mm', value: 0, exceeds: false },
    { name: 'print, 3 units too wide', transform: { ...exact, width: 203 }, spread: {}, unit: 'mm', value: 1, exceeds: true },
    { name: 'print, 1.2 units too wide', transform: { ...exact, width: 201.2 }, spread: {}, unit: 'mm', value: 0.4, exceeds: false },
    { name: 'social, 3 units too wide', transform: { ...exact, width: 203 }, spread: { surface: 'social' }, unit: 'px', value: 3, exceeds: false },
  ];
  for (const c of cases) {
    const rec = record({ anchor, referenceBox: { width: c.transform.width, height: c.transform.height }, fontSize: 40 });
    const plan = await planLiveTextSwitch(bitmapDoc(rec, c.transform, c.spread), 's1', 't1', deps());
    assert.equal(plan.deviation.unit, c.unit, c.name);
    assert.equal(plan.deviation.value, c.value, `${c.name}: ${plan.deviation.units}`);
    assert.equal(plan.deviation.exceedsLimit, c.exceeds, c.name);
  }
});

test('a text bitmap placed by a fitted template keeps its size against the bitmap: 600 mm into 500 mm', async () => {
  // A 600 × 300 mm template whose bitmap sits exactly on the ink of its text (see the deviation test).
  const ink = { x: 326, y: 150 + 0.8 * 42 - 28, width: 200, height: 28, rotation: 0 };
  const rec = record({
    anchor: { x: 0, y: 1 }, referenceBox: { width: ink.width, height: ink.height }, fontSize: 40, leading: 48,
    runs: [{ start: 0, end: 10, fontName: 'PlayfairDisplay-Regular', fontSize: 40, color: '#3a2a20' }],
  });
  const text = bitmapDoc(rec, ink).spreads[0].nodes[0];
  const layout = { pageMode: 'spread', width: 1800, height: 900, nodes: [text], provenance: { kind: 'psdImport', templateName: 'Thiệp.psd' } };
  const planOn = async (pageMm) => {
    const doc = createDocument({ innerSpreadCount: 1, pageWidthMm: pageMm, pageHeightMm: pageMm, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
    const spread = doc.spreads.find((s) => !s.isCover && s.surface === 'album');
    const cmd = applyTemplateToSpread(doc, spread.id, layout, { target: 'surface', mode: 'replace' });
    const placed = cmd.apply(doc);
    const node = placed.spreads.find((s) => s.id === spread.id).nodes.find((n) => n.type === 'text');
    return { scale: cmd.fit.scale, plan: await planLiveTextSwitch(placed, spread.id, node.id, deps()) };
  };
  const unfitted = await planOn(300);
  const fitted = await planOn(250);
  assert.equal(unfitted.scale, 1);
  assert.ok(Math.abs(fitted.scale - 5 / 6) < 1e-9);
  const mm = (units) => units / 3;
  assert.ok(Math.abs(mm(fitted.plan.node.fontSize - unfitted.plan.node.fontSize * fitted.scale)) <= 0.5,
    `live size ${fitted.plan.node.fontSize} units after the fit, ${unfitted.plan.node.fontSize * fitted.scale} expected`);
  assert.ok(Math.abs(fitted.plan.node.lineHeight - unfitted.plan.node.lineHeight) < 1e-9, 'the leading follows the size');
  for (const [name, { plan }] of [['unfitted', unfitted], ['fitted', fitted]]) {
    assert.deepEqual(plan.node.spans, [], `${name}: a run in the main style is no span`);
    assert.ok(plan.deviation.value <= 0.5 && !plan.deviation.exceedsLimit, `${name}: ${plan.deviation.value} mm from the bitmap`);
  }
});
