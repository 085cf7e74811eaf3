import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createDocument, createElementNode, createPhotoNode, createTextNode } from '../../src/document/model.js';
import { renumberNodes } from '../../src/document/commands/index.js';
import {
  albumTemplateFromDocument, referencedTemplateFiles, resolveAlbumTemplate, resolveTemplateFiles, templateFromSpread,
  templateFromSpreadSync, toTemplateLayout, validateAlbumTemplateDocument, validateTemplateDocument,
} from '../../src/templates/document.js';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const t = (x = 0, y = 0, width = 10, height = 10) => ({ x, y, width, height, rotation: 0 });
const base = (nodes = [], extra = {}) => ({
  format: 'nubo-template', version: 1, pageMode: 'spread', widthMm: 600, heightMm: 300, source: { kind: 'spread' }, nodes, ...extra,
});
const element = (assetUrl, extra = {}) => ({ id: 'e', type: 'element', assetUrl, transform: t(), resourceId: 'img:x', ...extra });

test('template documents: each refusal with its code and message, and what passes', () => {
  const refusals = [
    [null, 'invalid', 'Not a Nubo template'],
    [{ ...base(), format: 'other' }, 'invalid', 'Not a Nubo template'],
    [{ ...base(), version: '1' }, 'invalid', 'Template version is missing'],
    [{ ...base(), version: 2 }, 'newerVersion', 'Template version 2 is newer than this app'],
    [{ ...base(), version: 1.5 }, 'newerVersion', 'Template version 1.5 is newer than this app'],
    [{ ...base(), pageMode: 'page' }, 'invalid', 'Template page mode is invalid'],
    [{ ...base(), widthMm: 0 }, 'invalid', 'Template size is invalid'],
    [{ ...base(), source: { kind: 'png' } }, 'invalid', 'Template source is invalid'],
    [{ ...base(), nodes: {} }, 'invalid', 'Template layers are missing'],
    [base([{ id: 'a', type: 'video', transform: t() }]), 'invalid', 'Template layer 0 is invalid'],
    [base([{ id: 'a', type: 'photo', transform: t(0, 0, 0, 5) }]), 'invalid', 'Template layer 0 has an invalid position'],
    [base([element('template-file:.hidden.png')]), 'invalid', 'Template layer 0 has an unsupported image reference'],
    [base([element('template-file:a/b.png')]), 'invalid', 'Template layer 0 has an unsupported image reference'],
    [base([element('/vault-assets/../etc/passwd')]), 'invalid', 'Template layer 0 has an unsupported image reference'],
    [base([element('/vault-assets/%2e%2e/etc/passwd')]), 'invalid', 'Template layer 0 has an unsupported image reference'],
    [base([element('/vault-assets/overlays\\..\\x.png')]), 'invalid', 'Template layer 0 has an unsupported image reference'],
    [base([element('https://example.com/a.png')]), 'invalid', 'Template layer 0 has an unsupported image reference'],
    [base([{ id: 't', type: 'text', transform: t(), rasterFallback: { src: 'file:///x.png' } }]), 'invalid', 'Template layer 0 has an unsupported text bitmap reference'],
    [base([], { background: { type: 'color' } }), 'invalid', 'Template background is invalid'],
    [base([], { background: { type: 'image', value: 'blob:x' } }), 'invalid', 'Template background has an unsupported image reference'],
  ];
  for (const [value, code, message] of refusals) {
    assert.throws(() => validateTemplateDocument(value), { name: 'TemplateFormatError', code, message }, message);
  }
  const ok = validateTemplateDocument(base([element(PNG), element('', { id: 'e2' }), element('template-file:image-1.png', { id: 'e3' })],
    { background: { type: 'image', value: '/vault-assets/overlays/a.png', resourceId: 'img:y' } }));
  assert.ok(ok.nodes.every((n) => !('resourceId' in n)));
  assert.ok(!('resourceId' in ok.background));
});

test('template geometry: only sizes an album can have, finite and in range; inline SVG read at validation', () => {
  const bomb = (() => {
    let body = '<g id="l0"><rect width="1" height="1"/></g>';
    for (let k = 1; k <= 9; k += 1) body += `<g id="l${k}">${`<use href="#l${k - 1}"/>`.repeat(10)}</g>`;
    return `<svg xmlns="http://www.w3.org/2000/svg"><defs>${body}</defs><use href="#l9"/></svg>`;
  })();
  const svgData = (markup) => `data:image/svg+xml;base64,${Buffer.from(markup).toString('base64')}`;
  const frame = (transform) => base([{ id: 'a', type: 'photo', transform }]);
  const refusals = [
    [{ ...base(), widthMm: 1e308 }, 'Template size is invalid'],
    [{ ...base(), heightMm: 5e-324 }, 'Template size is invalid'],
    [{ ...base(), widthMm: 10_001 }, 'Template size is invalid'],
    [{ ...base(), heightMm: Infinity }, 'Template size is invalid'],
    [frame({ ...t(), x: 1e308 }), 'Template layer 0 has an invalid position'],
    [frame({ ...t(), y: -1e308 }), 'Template layer 0 has an invalid position'],
    [frame({ ...t(), width: 1e308 }), 'Template layer 0 has an invalid position'],
    [frame({ ...t(), height: 5e-324 }), 'Template layer 0 has an invalid position'],
    [frame({ ...t(), rotation: 1e308 }), 'Template layer 0 has an invalid position'],
    [frame({ ...t(), rotation: NaN }), 'Template layer 0 has an invalid position'],
    [base([element('', { svgContent: '<html/>' })]), 'Template layer 0 has an unsafe SVG drawing'],
    [base([element('data:image/svg+xml;base64,@@@')]), 'Template layer 0 has an unsupported image reference'],
    [base([], { background: { type: 'image', value: svgData(bomb) } }), 'Template background has an unsupported image reference'],
  ];
  for (const [value, message] of refusals) {
    assert.throws(() => validateTemplateDocument(value), { name: 'TemplateFormatError', code: 'invalid', message }, message);
  }
  // A drawing over the drawing budget refuses a template being saved or
  // imported; a stored one being used keeps it unread (drawn as a marked placeholder).
  for (const layer of [element('', { svgContent: bomb, name: 'Ornament' }), element(svgData(bomb), { name: 'Ornament' })]) {
    assert.throws(() => validateTemplateDocument(base([layer]), { drawings: 'refuse' }), { name: 'TemplateFormatError', code: 'tooComplex', subject: 'Ornament', bound: 'elements', scope: 'drawing' });
    const kept = validateTemplateDocument(base([layer]));
    assert.equal(kept.nodes[0].svgContent ?? kept.nodes[0].assetUrl, layer.svgContent ?? layer.assetUrl);
  }
  const album = (extra) => ({ format: 'nubo-album-template', version: 1, pageWidthMm: 300, pageHeightMm: 300, innerSpreads: [base()], ...extra });
  for (const size of [1e308, 5e-324, 0.05]) {
    assert.throws(() => validateAlbumTemplateDocument(album({ pageWidthMm: size })), { message: 'Album template page size is invalid' }, String(size));
  }
  // The edges of the ranges pass; inline drawings come back sanitised.
  const ok = validateTemplateDocument({
    ...base([
      { id: 'a', type: 'photo', transform: { x: -1e6, y: 1e6, width: 0.001, height: 1e6, rotation: -36_000 } },
      element('', { svgContent: '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><rect onclick="x()" width="2" height="1"/></svg>' }),
      element(svgData('<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1" onload="x()"/></svg>'), { id: 'e2' }),
    ]),
    widthMm: 10_000,
    heightMm: 0.1,
  });
  assert.equal(ok.nodes[1].svgContent, '<svg xmlns="http://www.w3.org/2000/svg" preserveAspectRatio="xMidYMid meet"><rect width="2" height="1"/></svg>');
  assert.doesNotMatch(Buffer.from(ok.nodes[2].assetUrl.split(',')[1], 'base64').toString(), /onload/);
});

test('album templates: refusals, recounted slots with photo groups once, covers single-page', () => {
  const spread = (nodes) => base(nodes);
  const frame = (id, extra = {}) => ({ id, type: 'photo', assetId: '', transform: t(), ...extra });
  const album = (extra) => ({ format: 'nubo-album-template', version: 1, pageWidthMm: 300, pageHeightMm: 300, spreadCount: 99, totalPhotoSlots: 99, innerSpreads: [spread([])], ...extra });
  const refusals = [
    [{ ...album(), format: 'nubo-template' }, 'invalid', 'Not a Nubo full-album template'],
    [album({ version: undefined }), 'invalid', 'Album template version is missing'],
    [album({ version: 2 }), 'newerVersion', 'Album template version 2 is newer than this app'],
    [album({ version: 1.5 }), 'newerVersion', 'Album template version 1.5 is newer than this app'],
    [album({ pageHeightMm: -1 }), 'invalid', 'Album template page size is invalid'],
    [album({ innerSpreads: [] }), 'invalid', 'Album template has no inner spreads'],
    [album({ innerSpreads: [{ ...spread([]), pageMode: 'single' }] }), 'invalid', 'Inner album template entry must be a spread'],
    [album({ frontCover: spread([]) }), 'invalid', 'Front cover template must be single-page'],
    [album({ backCover: spread([]) }), 'invalid', 'Back cover template must be single-page'],
  ];
  for (const [value, code, message] of refusals) assert.throws(() => validateAlbumTemplateDocument(value), { code, message }, message);
  const ok = validateAlbumTemplateDocument(album({
    innerSpreads: [
      spread([frame('a'), frame('b', { photoGroupId: 'g' }), frame('c', { photoGroupId: 'g' }), frame('bg', { isBackground: true }), frame('echo', { echoOf: 'a' })]),
      spread([frame('d')]),
    ],
    frontCover: { ...spread([frame('f')]), pageMode: 'single' },
  }));
  assert.equal(ok.spreadCount, 2);
  assert.equal(ok.totalPhotoSlots, 4);
});

test('resolving files: names looked up, a missing one named, svg data sanitised', () => {
  const svg = `data:image/svg+xml;utf8,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><rect width="1" height="1" onclick="x()"/></svg>')}`;
  const doc = validateTemplateDocument(base([element('template-file:image-1.png'), element(svg, { id: 'e2' })], { background: { type: 'image', value: 'template-file:image-2.jpg' } }));
  assert.deepEqual(referencedTemplateFiles(doc), ['image-1.png', 'image-2.jpg']);
  const files = { 'image-1.png': '/lib/a.png', 'image-2.jpg': '/lib/b.jpg' };
  const resolved = resolveTemplateFiles(doc, (n) => files[n]);
  assert.equal(resolved.nodes[0].assetUrl, '/lib/a.png');
  assert.equal(resolved.background.value, '/lib/b.jpg');
  const markup = atob(resolved.nodes[1].assetUrl.split(',')[1]);
  assert.ok(!/script|onclick/.test(markup), markup);
  const layout = toTemplateLayout(doc, resolved, { kind: 'userTemplate', templateId: 'x', templateName: 'X' });
  assert.deepEqual([layout.width, layout.height, layout.pageMode], [1800, 900, 'spread']);
  assert.throws(() => resolveTemplateFiles(doc, (n) => (n === 'image-1.png' ? 'u' : undefined)),
    { code: 'missingFile', subject: 'image-2.jpg', message: 'Template file image-2.jpg is missing' });
});

function sampleDocument() {
  const doc = createDocument({ innerSpreadCount: 2, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
  Object.assign(doc, { groomName: 'Minh', brideName: 'Lan', weddingDate: '2026-05-20' });
  const [, s1, s2] = doc.spreads;
  s1.nodes = renumberNodes([
    createPhotoNode({ id: 'p1', name: 'p1', assetId: 'a1', contentScale: 1.4, locked: true, transform: { x: -30, y: 0, width: 400, height: 300, rotation: 0 } }),
    createPhotoNode({ id: 'p2', name: 'p2', assetId: 'a2', photoGroupId: 'pg', transform: t(500, 0, 100, 100) }),
    createPhotoNode({ id: 'p3', name: 'p3', assetId: 'a2', photoGroupId: 'pg', transform: t(620, 0, 100, 100) }),
    createTextNode({ id: 'names', name: 'names', text: 'LAN & minh\nsave the day', fontFamily: 'Inter', fontSize: 30, transform: t(100, 500, 300, 80) }),
    createElementNode({ id: 'orn', name: 'orn', assetUrl: PNG, resourceId: 'img:orn', transform: t(10, 10, 50, 50) }),
  ]);
  s2.nodes = renumberNodes([createElementNode({ id: 'orn2', name: 'orn2', assetUrl: PNG, transform: t(10, 10, 50, 50) })]);
  return doc;
}

test('a spread as a template: photos out, frames clipped, names as placeholders, images as files', async () => {
  const doc = sampleDocument();
  const made = await templateFromSpread(doc, doc.spreads[1], null);
  assert.equal(made.surface, 'album');
  assert.equal(made.frameCount, 3);
  assert.equal(made.stored.pageMode, 'spread');
  const p1 = made.stored.nodes.find((n) => n.id === 'p1');
  assert.deepEqual([p1.assetId, p1.locked, p1.contentScale, p1.transform.x, p1.transform.width], ['', false, 1, 0, 370]);
  const names = made.stored.nodes.find((n) => n.id === 'names');
  assert.equal(names.text, '{BRIDE} & {GROOM}\nsave the day');
  assert.deepEqual(names.textBind, [{ line: 0, format: '{BRIDE} & {GROOM}', value: '{BRIDE} & {GROOM}' }]);
  const orn = made.stored.nodes.find((n) => n.id === 'orn');
  assert.equal(orn.assetUrl, 'template-file:image-1.png');
  assert.ok(!('resourceId' in orn));
  assert.deepEqual(made.files.map((f) => f.fileName), ['image-1.png']);
  assert.deepEqual([...made.files[0].bytes.slice(0, 4)], [137, 80, 78, 71]);
  assert.equal(templateFromSpreadSync(doc, doc.spreads[1]).files.length, 1);

  // A web address or a file outside the app's user folders stops the save.
  doc.spreads[2].nodes[0].assetUrl = 'https://example.com/x.png';
  await assert.rejects(templateFromSpread(doc, doc.spreads[2], async () => null), { code: 'assetRejected' });
});

test('a whole album as a template: one file for the same ornament, slots with groups once, covers left out when blank', async () => {
  const doc = sampleDocument();
  const made = await albumTemplateFromDocument(doc, null);
  assert.deepEqual(made.files.map((f) => f.fileName), ['image-1.png']);
  assert.equal(made.stored.innerSpreads[1].nodes[0].assetUrl, 'template-file:image-1.png');
  assert.deepEqual([made.spreadCount, made.totalPhotoSlots, made.hasFrontCover, made.hasBackCover], [2, 2, false, false]);
  const resolved = resolveAlbumTemplate(made.stored, 'Album', () => '/x.png', { kind: 'userTemplate', templateId: 'a', templateName: 'Album' });
  assert.equal(resolved.innerSpreads.length, 2);
  assert.equal(resolved.frontCover, undefined);
  const bare = { ...doc, spreads: doc.spreads.filter((s) => s.isCover) };
  await assert.rejects(albumTemplateFromDocument(bare, null), { message: 'Album has no inner spreads to save as a full-album template' });
});

test('extracted files are what they claim: an inline SVG stored sanitised and well formed, a JPEG by its bytes', async () => {
  const { execFileSync } = await import('node:child_process');
  const { mkdtempSync, writeFileSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const doc = sampleDocument();
  const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><script>alert(1)</script><circle cx="5" cy="5" r="4" fill="#c5a059" onload="x()"/></svg>';
  const jpeg = execFileSync('convert', ['-size', '8x8', 'xc:#336699', 'jpg:-']);
  const spread = doc.spreads[2];
  spread.nodes = renumberNodes([
    createElementNode({ id: 's', name: 's', assetUrl: `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`, transform: t(0, 0, 40, 40) }),
    createElementNode({ id: 'j', name: 'j', assetUrl: 'blob:app/photo', transform: t(50, 0, 40, 40) }),
  ]);
  // The blob has no extension or type: the bytes tell it is a JPEG.
  const made = await templateFromSpread(doc, spread, async () => ({ bytes: new Uint8Array(jpeg), contentType: null }));
  assert.deepEqual(made.files.map((f) => f.fileName), ['image-1.svg', 'image-2.jpg']);
  const dir = mkdtempSync(join(tmpdir(), 'tpl-files-'));
  for (const f of made.files) writeFileSync(join(dir, f.fileName), f.bytes);
  execFileSync('xmllint', ['--noout', join(dir, 'image-1.svg')]);
  const text = Buffer.from(made.files[0].bytes).toString('utf8');
  assert.ok(!/script|onload/.test(text), text);
  const mime = (name) => execFileSync('file', ['--brief', '--mime-type', join(dir, name)], { encoding: 'utf8' }).trim();
  assert.deepEqual([mime('image-1.svg'), mime('image-2.jpg')], ['image/svg+xml', 'image/jpeg']);
});

test('a template of twenty heavy drawings: read no further than the budget, kept for use, refused for saving; the sentence says why', async () => {
  const { HEAVY_DRAWINGS, elementsJustUnder } = await import('../svg/heavy-drawings.js');
  const { templateErrorText } = await import('../../src/templates/texts.js');
  // Heavy in what is counted as it is read: one more past what is left of the total is refused before its end.
  const heavy = elementsJustUnder(7_990);
  // Damage at the end of each drawing shows how far it is read: a layer read to its end would refuse the template as unsafe.
  const damaged = (svg) => svg.replace(/<\/svg>$/, '<broken</svg>');
  const layers = Array.from({ length: 20 }, (_, i) => {
    const markup = i === 0 ? heavy : damaged(i % 2 ? HEAVY_DRAWINGS[i % HEAVY_DRAWINGS.length][1] : heavy);
    return element('', { id: `e${i}`, name: `Ornament ${i + 1}`, svgContent: markup });
  });
  const kept = validateTemplateDocument(base(layers));
  assert.match(kept.nodes[0].svgContent, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/, 'the first drawing read and sanitised');
  assert.notEqual(kept.nodes[0].svgContent, heavy);
  kept.nodes.slice(1).forEach((node, i) => assert.equal(node.svgContent, layers[i + 1].svgContent, `layer ${i + 1} kept unread`));

  let refused;
  try {
    validateTemplateDocument(base(layers), { drawings: 'refuse' });
  } catch (error) {
    refused = error;
  }
  assert.deepEqual([refused.code, refused.subject, refused.scope], ['tooComplex', 'Ornament 2', 'drawing']);
  assert.equal(templateErrorText(refused, 'en').title,
    'The drawing “Ornament 2” of this template is too complex to draw: its masks, clips, blurs and patterns make pictures of their own covering more than 12 times its area. Simplify it in a vector editor, or use a PNG of it.');
  assert.match(templateErrorText(refused, 'vi').title, /^Hình vẽ “Ornament 2” của mẫu này quá phức tạp để hiển thị: mặt nạ, vùng cắt, hiệu ứng làm mờ và họa tiết lặp của hình vẽ tạo các lớp ảnh riêng rộng hơn 12 lần diện tích của nó/);

  // Two drawings that fit one by one but not together: the second refuses the template as over its total.
  const pair = base([element('', { id: 'a', name: 'Left', svgContent: heavy }), element('', { id: 'b', name: 'Right', svgContent: heavy })]);
  assert.throws(() => validateTemplateDocument(pair, { drawings: 'refuse' }), (e) => e.code === 'tooComplex' && e.scope === 'total' && e.subject === 'Right'
    && templateErrorText(e, 'en').title === 'This template holds more complex drawings than Nubo Album draws on one page, from “Right” on. Simplify its drawings, or use PNG versions of them.');
  // An album template is held to it part by part, as it is saved.
  const album = { format: 'nubo-album-template', version: 1, pageWidthMm: 300, pageHeightMm: 300, innerSpreads: [base(layers.slice(0, 1)), pair] };
  assert.throws(() => validateAlbumTemplateDocument(album, { drawings: 'refuse' }), { code: 'tooComplex', subject: 'Right' });
  assert.equal(validateAlbumTemplateDocument(album).innerSpreads.length, 2);
});

test('templates past what a page can use are refused before they are copied, by layers and by size', async () => {
  const { checkTemplateForSave, TEMPLATE_LAYERS_MAX, TEMPLATE_LAYERS_IN_ALL_MAX } = await import('../../src/templates/document.js');
  const shapes = (n) => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, type: 'shape', transform: t() }));
  const album = (spreads, cover = 0) => ({
    format: 'nubo-album-template', version: 1, pageWidthMm: 300, pageHeightMm: 300,
    innerSpreads: spreads.map((n) => base(shapes(n))),
    ...(cover ? { frontCover: { ...base(shapes(cover)), pageMode: 'single' } } : {}),
  });
  assert.equal(TEMPLATE_LAYERS_MAX, 2000);
  assert.equal(TEMPLATE_LAYERS_IN_ALL_MAX, 20_000);
  // A layer list that a copy would choke on is refused on its length alone.
  const runaway = base(new Array(400_000));
  const cases = [
    ['2000 layers', () => validateTemplateDocument(base(shapes(2000))), null],
    ['2001 layers', () => validateTemplateDocument(base(shapes(2001))), 'layers'],
    ['400,000 empty slots', () => validateTemplateDocument(runaway), 'layers'],
    ['an album spread over', () => validateAlbumTemplateDocument(album([3, 2001])), 'layers'],
    ['an album cover over', () => validateAlbumTemplateDocument(album([3], 2001)), 'layers'],
    ['an album at the bounds', () => validateAlbumTemplateDocument(album(Array(10).fill(2000).fill(1999, 9), 1)), null],
    ['an album over in all', () => validateAlbumTemplateDocument(album(Array(10).fill(2000), 1)), 'layersInAll'],
    ['saving 2001 layers', () => checkTemplateForSave({ pageMode: 'spread', widthMm: 300, heightMm: 300, template: base(shapes(2001)) }), 'layers'],
  ];
  for (const [what, run, bound] of cases) {
    if (bound === null) assert.doesNotThrow(run, what);
    else assert.throws(run, { name: 'TemplateFormatError', code: 'tooLarge', bound }, what);
  }
  // Sizes below the smallest page are refused like zero, wherever a template is stored.
  for (const [pageMode, widthMm, heightMm, refused] of [
    ['spread', 5e-324, 300, true], ['single', 300, 0.05, true], ['album', 0, 300, true], ['album', 1e308, 300, true],
    ['single', 0.1, 0.1, false], ['spread', 10_000, 300, false],
  ]) {
    const run = () => checkTemplateForSave({ pageMode, widthMm, heightMm, template: base() });
    if (refused) assert.throws(run, { name: 'TemplateFormatError', code: 'invalid', bound: 'size' }, `${pageMode} ${widthMm}×${heightMm}`);
    else assert.doesNotThrow(run);
  }
});
