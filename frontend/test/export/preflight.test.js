import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createDocument, createElementNode, createPhotoNode, createTextNode } from '../../src/document/model.js';
import { blockingErrorCount, effectiveDpi, preflightCounts, runPreflight } from '../../src/export/preflight.js';
import { exportTexts } from '../../src/export/texts.js';
import { bindTemplateLayers } from '../../src/document/commands/names.js';

// 200 × 200 mm pages, 10 mm safe zone; units are 1/3 mm.
function doc() {
  const d = createDocument({ dpi: 300, bleedMm: 3, pageWidthMm: 200, pageHeightMm: 200, innerSpreadCount: 1 });
  d.assets = [
    { id: 'a150', name: 'soft.jpg', originalPath: '/p/soft.jpg', width: 591, height: 591, rating: 0, rejected: false },
    { id: 'a100', name: 'tiny.jpg', originalPath: '/p/tiny.jpg', width: 394, height: 394, rating: 0, rejected: false },
    { id: 'a300', name: 'sharp.jpg', originalPath: '', width: 6000, height: 6000, rating: 0, rejected: true },
  ];
  return d;
}

// A 100 mm square frame inside the safe zone of the left page: 300 units, at (60, 60).
const frame = (id, assetId, extra = {}) => ({ ...createPhotoNode({ name: id, assetId, transform: { x: 60, y: 60, width: 300, height: 300, rotation: 0 } }), ...extra, id });

function withNodes(d, nodes) {
  const spreads = d.spreads.map((s, i) => (i === 1 ? { ...s, nodes: nodes.map((n, z) => ({ ...n, zIndex: z })) } : s));
  return { ...d, spreads };
}

const codes = (issues) => issues.map((i) => [i.severity, i.code, i.nodeId, i.effectiveDpi ?? i.subject ?? null]);

describe('preflight', () => {
  it('rates photos by their effective resolution: 150 dpi warns, 100 dpi is an error that does not block', () => {
    // 100 mm frames: 591 px reach 150 dpi, 394 px reach 100.
    const d = withNodes(doc(), [frame('soft', 'a150'), frame('tiny', 'a100', { transform: { x: 700, y: 60, width: 300, height: 300, rotation: 0 } })]);
    const issues = runPreflight(d, {});
    assert.deepEqual(codes(issues), [
      ['error', 'photoVeryLowResolution', 'tiny', 100],
      ['warning', 'photoLowResolution', 'soft', 150],
    ]);
    assert.equal(blockingErrorCount(issues), 0);
    // Zooming in lowers it; the export dpi does not change what a photo reaches.
    assert.equal(Math.round(effectiveDpi(d.assets[0], { width: 300, height: 300 }, 2)), 75);
    assert.deepEqual(codes(runPreflight(d, { exportDpi: 150 })).map((c) => c[3]), [100, 150]);
  });

  it('blocks on a photo no longer in the project and lists empty, rejected and originals-less photos', () => {
    const d = withNodes(doc(), [
      frame('gone', 'a-missing'),
      frame('empty', ''),
      frame('rejected', 'a300', { transform: { x: 700, y: 60, width: 300, height: 300, rotation: 0 } }),
    ]);
    const issues = runPreflight(d, {});
    assert.deepEqual(codes(issues), [
      ['error', 'photoAssetMissing', 'gone', null],
      ['warning', 'emptyPhotoFrame', 'empty', null],
      ['warning', 'originalMissing', 'rejected', null],
      ['warning', 'photoRejected', 'rejected', null],
    ]);
    assert.equal(blockingErrorCount(issues), 1);
    assert.equal(blockingErrorCount(issues, ['other-spread']), 0);
    const counts = preflightCounts(issues).get(d.spreads[1].id);
    assert.deepEqual(counts, { errors: 1, warnings: 3, infos: 0, worst: 'error' });
    // The originals check reports a missing original by asset id.
    const withStatus = runPreflight(withNodes(doc(), [frame('soft', 'a150', { transform: { x: 60, y: 60, width: 100, height: 100, rotation: 0 } })]), { originalStatus: (id) => (id === 'a150' ? 'missing' : 'ok') });
    assert.deepEqual(codes(withStatus), [['warning', 'originalMissing', 'soft', null]]);
  });

  it('checks only the first member of a photo group and only the resolution of an unblurred echo', () => {
    const spreadWide = { x: -9, y: -9, width: 1218, height: 618, rotation: 0 };
    const d = withNodes(doc(), [
      frame('g1', 'a300', { photoGroupId: 'grp' }),
      frame('g2', 'a300', { photoGroupId: 'grp', transform: { x: 400, y: 60, width: 300, height: 300, rotation: 0 } }),
      frame('tiny', 'a100', { transform: { x: 800, y: 60, width: 300, height: 300, rotation: 0 } }),
      frame('echo', 'a100', { echoOf: 'tiny', transform: spreadWide }),
      frame('blurred', 'a100', { echoOf: 'tiny', transform: spreadWide, adjustments: { blur: 20 } }),
    ]);
    assert.deepEqual(codes(runPreflight(d, {})).map((c) => c.slice(0, 3)), [
      ['error', 'photoVeryLowResolution', 'tiny'],
      ['error', 'photoVeryLowResolution', 'echo'],
      ['warning', 'originalMissing', 'g1'],
      ['warning', 'photoRejected', 'g1'],
    ]);
  });

  it('warns about missing fonts once per family, raster text, missing decorations and the safe zone', () => {
    const text = createTextNode({ name: 'T', text: 'Hạnh phúc', fontFamily: '"Lost Serif", serif', fontSize: 30, transform: { x: 60, y: 60, width: 300, height: 60, rotation: 0 } });
    text.spans = [{ start: 0, end: 2, fontFamily: "'Lost Serif'" }, { start: 2, end: 4, fontFamily: 'Other Gone' }];
    text.id = 'text';
    const raster = { ...createTextNode({ name: 'R', text: 'x', fontFamily: 'Known', fontSize: 30, transform: { x: 60, y: 200, width: 100, height: 60, rotation: 0 } }), id: 'raster', useRasterFallback: true, rasterFallback: { src: 'data:,' } };
    const deco = { ...createElementNode({ name: 'Leaf', assetUrl: '/asset/x.svg', transform: { x: 0, y: 0, width: 100, height: 100, rotation: 0 } }), id: 'deco', resourceId: 'res-1' };
    const bg = { ...createElementNode({ name: 'Paper', assetUrl: '/asset/p.png', transform: { x: -9, y: -9, width: 1218, height: 618, rotation: 0 } }), id: 'bg', isBackground: true };
    const d = { ...withNodes(doc(), [bg, text, raster, deco]), resources: [{ id: 'res-1', kind: 'image', name: 'leaf.svg' }] };
    const issues = runPreflight(d, { isFontAvailable: (f) => f === 'Known', resourceStatus: (id) => (id === 'res-1' ? 'missing' : 'ok') });
    assert.deepEqual(codes(issues), [
      ['error', 'resourceMissing', 'deco', 'leaf.svg'],
      ['warning', 'fontMissing', 'text', 'Lost Serif'],
      ['warning', 'fontMissing', 'text', 'Other Gone'],
      ['warning', 'outsideSafeZone', 'deco', null],
      ['info', 'textIsRaster', 'raster', null],
    ]);
    // Without a font test nothing is said about fonts.
    assert.equal(runPreflight(d, {}).filter((i) => i.code === 'fontMissing').length, 0);
  });

  it('warns of a template\'s sample couple or date left on a page, naming its lines and what the album lacks', () => {
    const at = (y) => ({ x: 60, y, width: 300, height: 60, rotation: 0 });
    const couple = { ...createTextNode({ name: 'Tên', text: 'Đức Huy ♥ Mai Chi', fontFamily: 'Known', fontSize: 30, transform: at(60) }), id: 'couple', textBind: [{ line: 0, format: '{GROOM} ♥ {BRIDE}', value: 'Đức Huy ♥ Mai Chi' }] };
    const date = { ...createTextNode({ name: 'Ngày', text: 'Save the date\nNgày 12 tháng 10 năm 2026', fontFamily: 'Known', fontSize: 30, transform: at(140) }), id: 'date', textBind: [{ line: 1, format: 'Ngày {D} tháng {M} năm {YYYY}', value: 'Ngày 12 tháng 10 năm 2026' }] };
    const tokens = { ...createTextNode({ name: 'Mẫu', text: '{DD}.{MM}.{YYYY}', fontFamily: 'Known', fontSize: 30, transform: at(220) }), id: 'tokens' };
    const own = { ...createTextNode({ name: 'Lời', text: 'Mãi bên nhau', fontFamily: 'Known', fontSize: 30, transform: at(300) }), id: 'own' };
    const layers = [couple, date, tokens, own];
    const samples = (details) => runPreflight({ ...withNodes(doc(), layers), ...details }, {}).filter((i) => i.code === 'sampleText').map((i) => [i.nodeId, i.subject, i.missing]);
    assert.deepEqual(samples({ groomName: '', brideName: '', weddingDate: '' }), [
      ['couple', 'Đức Huy ♥ Mai Chi', 'names'],
      ['date', 'Ngày 12 tháng 10 năm 2026', 'date'],
      ['tokens', '{DD}.{MM}.{YYYY}', 'date'],
    ]);
    // Names entered: only the date lines are left; a date entered as well leaves the raw tokens, which are no one's text.
    assert.deepEqual(samples({ groomName: 'Minh', brideName: 'Lan', weddingDate: '' }).map((i) => i[0]), ['date', 'tokens']);
    assert.deepEqual(samples({ groomName: 'Minh', brideName: 'Lan', weddingDate: '02.06.2026' }), [['tokens', '{DD}.{MM}.{YYYY}', 'none']]);

    // A template put on a blank album shows placeholder words, and the warning stays until the details come.
    const blank = { groomName: '', brideName: '', weddingDate: '' };
    const [placed] = bindTemplateLayers([{ ...couple, id: 'placed', textBind: undefined, text: 'Đức Huy ♥ Mai Chi\nNgày 12 tháng 10 năm 2026' }], blank, { mode: 'catalogue', locale: 'vi' });
    assert.equal(placed.text, 'Chú rể ♥ Cô dâu\nNgày cưới');
    const warned = (details) => runPreflight({ ...withNodes(doc(), [placed]), ...details }, {}).filter((i) => i.code === 'sampleText').map((i) => [i.subject, i.missing]);
    assert.deepEqual(warned(blank), [['Chú rể ♥ Cô dâu / Ngày cưới', 'both']]);
    assert.equal(exportTexts('vi').issues.sampleText({ subject: 'Chú rể ♥ Cô dâu / Ngày cưới', missing: 'both' }),
      '"Chú rể ♥ Cô dâu / Ngày cưới" chỉ là chữ tạm: album chưa có tên cô dâu chú rể và ngày cưới. Hãy nhập tên ở thanh trên cùng và ngày ở Tùy chọn › Tài liệu');
    assert.deepEqual(warned({ groomName: 'Minh', brideName: 'Lan', weddingDate: '' }), [['Ngày cưới', 'date']]);
  });

  it('refuses effects too large to draw at print resolution', () => {
    const shadowed = frame('big', 'a300', { isBackground: true, transform: { x: -9, y: -9, width: 1218, height: 618, rotation: 0 } });
    shadowed.layerEffects = { ...shadowed.layerEffects, dropShadow: { ...shadowed.layerEffects.dropShadow, enabled: true, blur: 120, spread: 40 } };
    const d = withNodes({ ...doc(), assets: doc().assets.map((a) => ({ ...a, rejected: false, originalPath: '/p/x.jpg' })) }, [shadowed]);
    assert.deepEqual(codes(runPreflight(d, { exportDpi: 300 })), []);
    // At 1200 dpi the shadow's region passes 268 MP.
    assert.deepEqual(codes(runPreflight(d, { exportDpi: 1200 })).map((c) => c[1]), ['effectNotReproducible']);
    // A decoration whose SVG filter region passes 16.8 MP at 1200 dpi (5670 px square), not at 300.
    const deco = { ...createElementNode({ name: 'Glow', svgContent: '<svg/>', transform: { x: 60, y: 60, width: 300, height: 300, rotation: 0 } }), id: 'glow' };
    const record = { viewBox: { width: 100, height: 100 }, filterRegions: [{ width: { relative: true, value: 1.2 }, height: { relative: true, value: 1.2 } }] };
    assert.deepEqual(codes(runPreflight(withNodes(doc(), [deco]), { exportDpi: 300, decorationOf: () => record })), []);
    const issues = runPreflight(withNodes(doc(), [deco]), { exportDpi: 1200, decorationOf: () => record });
    assert.deepEqual(codes(issues), [['error', 'effectNotReproducible', 'glow', null]]);
    assert.equal(blockingErrorCount(issues), 1);
  });
});
