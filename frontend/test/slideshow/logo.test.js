import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocument } from '../../src/document/model.js';
import { importLogoFile, imageLogoCommand, logoImageLoader } from '../../src/slideshow/logo.js';

const item = (path, name = 'Studio Logo') => ({ id: 'asset-1', kind: 'logo', name, path, widthPx: 400, heightPx: 200, format: 'png' });

test('importing a logo file: one library call for PNG, JPEG and WebP, refusals before and after it', async () => {
  const calls = [];
  const invoke = (answer) => async (command, args) => {
    calls.push([command, args]);
    return answer;
  };
  for (const path of ['/home/lan/a.png', '/home/lan/b.JPG', '/home/lan/c.jpeg', '/home/lan/d.WebP']) {
    assert.deepEqual(await importLogoFile(path, { invoke: invoke([item('/data/user-assets/logos/x.png')]) }), item('/data/user-assets/logos/x.png'));
  }
  assert.deepEqual(calls[1], ['user_asset_import', { request: { paths: ['/home/lan/b.JPG'], kind: 'logo' } }]);
  calls.length = 0;
  const refused = [
    ['/home/lan/logo.svg', [item('/x.svg')], 'unsupported_logo'],
    ['/home/lan/logo.gif', [item('/x.gif')], 'unsupported_logo'],
    ['/home/lan/png', [item('/x')], 'unsupported_logo'],
    ['logo.png', [item('/x.png')], 'invalid_argument'],
    // Answers that are not one logo item break the contract.
    ['/home/lan/a.png', [], 'contract_violation'],
    ['/home/lan/a.png', [{ ...item('/x.png'), kind: 'element' }], 'contract_violation'],
    ['/home/lan/a.png', [{ ...item('/x.png'), path: 'x.png' }], 'contract_violation'],
    ['/home/lan/a.png', [{ ...item('/x.png'), widthPx: -1 }], 'contract_violation'],
    ['/home/lan/a.png', { id: 'asset-1' }, 'contract_violation'],
  ];
  for (const [path, answer, code] of refused) {
    await assert.rejects(importLogoFile(path, { invoke: invoke(answer) }), (e) => e.code === code, `${path} ${JSON.stringify(answer)}`);
  }
  assert.equal(calls.length, 5, 'files of other types are refused without a call');
});

test('using a library logo: one resource per file, the logo record kept but for its picture, one undo step', () => {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300 });
  const first = imageLogoCommand(doc, item('/data/user-assets/logos/asset-1.png'));
  assert.equal(first.label, 'historySlideshowEdit');
  const one = first.apply(doc);
  assert.deepEqual(one.resources.map((r) => [r.id, r.sourcePath]), [['img:asset-1.png', '/data/user-assets/logos/asset-1.png']]);
  const { logo } = one.slideshow;
  assert.deepEqual([logo.enabled, logo.kind, logo.imagePath, logo.imageName, logo.resourceId], [true, 'image', '/data/user-assets/logos/asset-1.png', 'Studio Logo', 'img:asset-1.png']);
  // Choosing the same file again adds no resource; place, size and opacity stay as set.
  const placed = { ...one, slideshow: { ...one.slideshow, logo: { ...logo, anchor: 'tl', size: 0.2, opacity: 0.4 } } };
  const again = imageLogoCommand(placed, item('/data/user-assets/logos/asset-1.png', 'Renamed')).apply(placed);
  assert.equal(again.resources.length, 1);
  assert.deepEqual([again.slideshow.logo.anchor, again.slideshow.logo.size, again.slideshow.logo.opacity, again.slideshow.logo.imageName], ['tl', 0.2, 0.4, 'Renamed']);
  // Another file whose safe name is taken gets its own resource.
  const other = imageLogoCommand(one, item('/elsewhere/asset-1.png')).apply(one);
  assert.deepEqual(other.resources.map((r) => r.id), ['img:asset-1.png', 'img:2-asset-1.png']);
  assert.equal(other.slideshow.logo.resourceId, 'img:2-asset-1.png');
  // Undo takes both the resource and the logo back.
  const undone = first.revert(one);
  assert.equal(undone.resources, doc.resources);
  assert.equal(undone.slideshow, doc.slideshow);
});

test('the logo picture loads from the project resource, else from its path', async () => {
  const urls = { 'img:logo.png': 'blob:embedded-logo' };
  const load = logoImageLoader({ resourceUrl: (id) => urls[id] ?? null, load: async (url) => url });
  const cases = [
    [{ resourceId: 'img:logo.png' }, 'blob:embedded-logo'],
    [{ resourceId: 'img:gone.png' }, '/data/logo.png'],
    [{}, '/data/logo.png'],
  ];
  for (const [logo, url] of cases) assert.equal(await load('/data/logo.png', logo), url);
});
