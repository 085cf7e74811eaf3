// Addresses from documents: only the program's own origin and paths, local
// files through the asset protocol, data: and blob: are loaded; the load of a
// project drops the others with a warning.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isLoadableDocumentUrl, loadableDocumentUrl, withoutRemoteUrls } from '../../src/document/urls.js';
import { loadDocumentJson } from '../../src/document/migration.js';
import { album, withNodes, element, text } from './support/scene.js';

test('which addresses a document may load', () => {
  const cases = [
    ['/vault-assets/overlays/607a46c4dbc9.png', true],
    ['nubo://localhost/asset/%2Fhome%2Fanh%2Fa.jpg', true],
    ['/asset/%2Fhome%2Fa.jpg', true],
    ['asset://localhost/%2Fhome%2Fa.jpg', true],
    ['http://asset.localhost/%2Fhome%2Fa.jpg', true],
    ['data:image/png;base64,AAAA', true],
    ['blob:nubo://localhost/6f1c', true],
    ['https://tracker.example/pixel.png', false],
    ['http://192.168.1.2/a.jpg', false],
    ['//cdn.example/a.png', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['/asset/\nx', false],
    ['', false],
  ];
  for (const [url, ok] of cases) assert.equal(isLoadableDocumentUrl(url), ok, url);
  const warnings = [];
  const log = { warn: (m) => warnings.push(m) };
  assert.equal(loadableDocumentUrl('https://a.example/x.png', log), null);
  assert.equal(loadableDocumentUrl('https://a.example/x.png', log), null);
  assert.deepEqual(warnings, ['A remote or unknown address in the document was not loaded: https://a.example/x.png'], 'one warning per address');
});

test('loading a project drops remote addresses from pictures, backgrounds and text fallbacks', () => {
  const remote = 'https://tracker.example/t.png';
  const base = album();
  const asset = { id: 'a1', name: 'a.jpg', originalPath: '/p/a.jpg', width: 3, height: 2, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: remote, thumbUrl: '/asset/%2Fp%2Ft.jpg', subjectCutoutUrl: 'https://tracker.example/cut.png' };
  const { doc } = withNodes({ ...base, assets: [asset] }, [
    element({ assetUrl: 'https://tracker.example/deco.svg' }, [0, 0, 10, 10], { id: 'node-e' }),
    text('Hà Nội', [0, 0, 100, 40], { id: 'node-t', useRasterFallback: true, rasterFallback: { src: remote } }),
  ], { background: { type: 'image', value: remote, isSplit: false, noise: 0, imageAssetId: 'a1' } });
  const { doc: loaded } = loadDocumentJson(JSON.stringify(doc));
  assert.equal(loaded.assets[0].previewUrl, '');
  assert.equal(loaded.assets[0].thumbUrl, '/asset/%2Fp%2Ft.jpg');
  assert.equal('subjectCutoutUrl' in loaded.assets[0], false);
  assert.equal(loaded.spreads[1].background.value, '');
  const t = loaded.spreads[1].nodes.find((n) => n.id === 'node-t');
  assert.equal('rasterFallback' in t, false, 'the live text shows instead');
  assert.equal(loaded.spreads[1].nodes.find((n) => n.id === 'node-e').assetUrl, 'https://tracker.example/deco.svg', 'the element keeps its only source; the renderer refuses it');
  const clean = withoutRemoteUrls(loaded);
  assert.equal(clean, loaded, 'a clean document is returned as it is');
});
