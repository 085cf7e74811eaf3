// The scene as static markup: drawing order, clip wrappers, outline copies,
// effects, decorations (ids, references, colour overrides, filter limit),
// pictures left out of vector-only drawings, remote addresses refused;
// every piece of markup must be well formed for xmllint.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { album, withNodes, markup, shape, photo, text, element, hasTool } from './support/scene.js';

const xmllint = hasTool('xmllint');
function wellFormed(svg) {
  if (!xmllint) return;
  const r = spawnSync('xmllint', ['--noout', '-'], { input: svg });
  assert.equal(r.status, 0, r.stderr.toString());
}
const indexOf = (svg, needle) => {
  const i = svg.indexOf(needle);
  assert.ok(i >= 0, `missing ${needle}`);
  return i;
};

test('text outlines: the outer copy first at twice the summed widths, then the fill copy with the first stroke', () => {
  const { doc, spread } = withNodes(album(), [text('Hạnh phúc', [0, 0, 400, 100], { id: 'T', strokes: [{ color: '#ff0000', width: 2 }, { color: '#ffffff', width: 3 }] })]);
  const svg = markup({ doc, spread });
  wellFormed(svg);
  const outer = indexOf(svg, 'stroke="#ffffff" stroke-width="10"');
  const fill = indexOf(svg, 'stroke="#ff0000" stroke-width="4"');
  assert.ok(outer < fill);
  assert.match(svg, /paint-order:stroke fill markers/);
  assert.match(svg, /font-family="&quot;DejaVu Sans&quot;"/);
});

test('layers in stacking order, clipped to the visible layer below, hidden ones left out', () => {
  const { doc, spread } = withNodes(album(), [
    shape('ellipse', [0, 0, 100, 100], { id: 'A', fill: '#111111', transform: { x: 0, y: 0, width: 100, height: 100, rotation: 30 } }),
    shape('rect', [0, 0, 50, 50], { id: 'B', visible: false }),
    shape('rect', [20, 20, 200, 200], { id: 'C', clipToBelow: true, fill: '#222222' }),
  ]);
  const svg = markup({ doc, spread });
  wellFormed(svg);
  assert.ok(!svg.includes('data-node-id="B"'));
  const wrapper = /<g data-clip-wrapper-for="C" clip-path="url\(#xclip-C\)"><defs><clipPath id="xclip-C"><path d="M50 0 C[^"]*" transform="rotate\(30 50 50\)"/;
  assert.match(svg, wrapper, 'C is clipped by the ellipse of A, turned with A');
  assert.ok(indexOf(svg, 'data-node-id="A"') < indexOf(svg, 'data-node-id="C"'));
});

test('effects: glow under shadow, disabled or transparent effects absent, oversized regions reported once', () => {
  const fx = (glow, shadow) => ({ outerGlow: glow, dropShadow: shadow, colorOverlay: { enabled: false }, gradientOverlay: { enabled: false } });
  const both = shape('rect', [0, 0, 100, 100], { id: 'S', fill: '#333333', layerEffects: fx({ enabled: true, opacity: 0.6, blur: 20, spread: 2 }, { enabled: true, opacity: 0.4, blur: 8, offsetY: 8 }) });
  const none = shape('rect', [0, 0, 100, 100], { id: 'N', layerEffects: fx({ enabled: false }, { enabled: true, opacity: 0 }) });
  const huge = text('big', [0, 0, 3000, 3000], { id: 'H', layerEffects: fx({ enabled: true, opacity: 1, blur: 10, spread: 0 }, { enabled: false }) });
  const { doc, spread } = withNodes(album({ pageWidthMm: 600, pageHeightMm: 600 }), [both, none, huge]);
  const reports = [];
  const svg = markup({ doc, spread, options: { pixelsPerUnit: 4, onFilterRegionTooLarge: (id) => reports.push(id) } });
  wellFormed(svg);
  assert.ok(indexOf(svg, 'data-effect="outerGlow"') < indexOf(svg, 'data-effect="dropShadow"'));
  assert.ok(!/data-node-id="N"[^]*data-effect/.test(svg.slice(indexOf(svg, 'data-node-id="N"'), indexOf(svg, 'data-node-id="H"'))));
  assert.deepEqual(reports, ['H'], 'a 3000-unit text at 4 px per unit has a filter over 16.8 MP');
  assert.ok(!svg.includes('xafx-H'), 'the oversized filter is left out, the text drawn');
  assert.match(svg, /data-node-id="H"[^]*<text/);
});

test('decorations: ids prefixed, references rewritten, colours replaced, filters stripped beyond the limit', () => {
  const svgContent = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" id="root" class="deco"><defs><linearGradient id="g"><stop offset="0" stop-color="#FF0000"/></linearGradient><filter id="f" width="400%" height="400%"><feGaussianBlur stdDeviation="1"/></filter></defs><path d="M0 0H10V10Z" fill="url(#g)" stroke="#00f" filter="url(#f)" onclick="alert(1)"/><use href="#g"/><script>alert(1)</script></svg>';
  const deco = element({ svgContent }, [0, 0, 2000, 2000], { id: 'D', colorOverrides: { '#0000FF': '#123456', '#bad': 'not a colour' } });
  const { doc, spread } = withNodes(album({ pageWidthMm: 600, pageHeightMm: 600 }), [deco]);
  const small = markup({ doc, spread, options: { pixelsPerUnit: 0.5 } });
  wellFormed(small);
  assert.match(small, /<svg id="xcontent-D" x="0" y="0" width="2000" height="2000" viewBox="0 0 10 10" preserveAspectRatio="xMidYMid meet" overflow="visible">/);
  assert.match(small, /id="xdec-D-g"/);
  assert.match(small, /fill="url\(#xdec-D-g\)"/);
  assert.match(small, /href="#xdec-D-g"/);
  assert.match(small, /stop-color="#FF0000"/);
  assert.match(small, /stroke="#123456"/, 'a #rgb colour is matched in its long form');
  assert.match(small, /filter="url\(#xdec-D-f\)"/);
  assert.ok(!/onclick|script/.test(small));
  const reports = [];
  const big = markup({ doc, spread, options: { pixelsPerUnit: 2, onFilterRegionTooLarge: (id) => reports.push(id) } });
  assert.deepEqual(reports, ['D']);
  assert.ok(!/<filter|filter=/.test(big.slice(indexOf(big, 'xcontent-D'))), 'every filter of the decoration is stripped');
});

test('pictures: empty frames grey on screen only; vector-only drawings leave out photos, raster decorations and fallbacks', () => {
  const doc0 = album();
  const asset = { id: 'a1', name: 'a.jpg', originalPath: '/p/a.jpg', width: 300, height: 200, previewUrl: 'data:image/png;base64,AAAA', thumbUrl: '' };
  const { doc, spread } = withNodes({ ...doc0, assets: [asset] }, [
    photo([0, 0, 100, 100], { id: 'P', assetId: 'a1' }),
    photo([200, 0, 100, 100], { id: 'E' }),
    element({ assetUrl: '/vault-assets/decor/flower.png' }, [0, 200, 50, 50], { id: 'R' }),
    element({ assetUrl: 'https://tracker.invalid/pixel.png' }, [0, 300, 50, 50], { id: 'W' }),
  ]);
  const screen = markup({ doc, spread, options: { purpose: 'screen' } });
  wellFormed(screen);
  assert.match(screen, /<image href="data:image\/png;base64,AAAA" x="-25" y="0" width="150" height="100"/);
  assert.match(screen, /data-node-id="E"[^]*fill="#333333"/);
  assert.ok(screen.includes('/vault-assets/decor/flower.png'));
  assert.ok(!screen.includes('tracker.invalid'), 'a remote decoration is not loaded');
  const exported = markup({ doc, spread, options: { purpose: 'export' } });
  assert.ok(!exported.includes('#333333'));
  const vector = markup({ doc, spread, options: { vectorOnly: true } });
  assert.ok(!/<image/.test(vector));
});

test('pictures given by the caller: a URL replaces the proxy; a frame whose graded picture is not ready shows no photo', () => {
  const asset = { id: 'a1', name: 'a.jpg', originalPath: '/p/a.jpg', width: 300, height: 200, previewUrl: 'data:image/png;base64,AAAA', thumbUrl: '' };
  const { doc, spread } = withNodes({ ...album(), assets: [asset] }, [
    photo([0, 0, 100, 100], { id: 'G', assetId: 'a1' }),
    photo([200, 0, 100, 100], { id: 'W', assetId: 'a1' }),
    photo([400, 0, 100, 100], { id: 'P', assetId: 'a1' }),
  ]);
  const svg = markup({ doc, spread, options: { purpose: 'screen', photoHrefs: { G: 'blob:nubo://localhost/graded', W: false } } });
  wellFormed(svg);
  const layer = (id) => svg.slice(svg.indexOf(`data-node-id="${id}"`)).split('data-node-id=')[1];
  assert.match(layer('G'), /<image href="blob:nubo:\/\/localhost\/graded"/);
  assert.ok(!/<image/.test(layer('W')), 'no picture, not the ungraded proxy');
  assert.match(layer('W'), /fill="#333333"/);
  assert.match(layer('P'), /<image href="data:image\/png;base64,AAAA"/, 'a layer the caller leaves out shows its proxy');
});

test('paper grain: the same spread gives byte-identical dots', () => {
  const { doc, spread } = withNodes(album(), [], { background: { type: 'color', value: '#ffffff', isSplit: true, noise: 0.5 } });
  const a = markup({ doc, spread, layers: { background: 'vector' } });
  const b = markup({ doc, spread, layers: { background: 'vector' } });
  assert.equal(a, b);
  assert.match(a, /fill="#000000" fill-opacity="0.08"/);
  assert.ok(!a.includes('#f3efe6'), 'vector mode draws the dots only');
  assert.match(markup({ doc, spread }), /<rect x="600" y="0" width="600" height="600" fill="#f3efe6">/, 'the split colour fills the right half');
});

test('decoration sources: a URL is fetched once and shows nothing until ready; data URLs and refusals at once', async () => {
  const { elementSvgRecord, elementSvgVersion, subscribeElementSvgs, clearElementSvgs } = await import('../../src/render/element-svg.js');
  clearElementSvgs();
  let fetches = 0;
  const fetchText = async () => {
    fetches += 1;
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" fill="#123456"/></svg>';
  };
  const layer = { assetUrl: '/vault-assets/decor/leaf.svg' };
  const seen = [];
  const off = subscribeElementSvgs((v) => seen.push(v));
  const first = elementSvgRecord(layer, fetchText);
  assert.equal(first.status, 'loading');
  assert.equal(elementSvgRecord(layer, fetchText), first, 'a load in flight is shared');
  const before = elementSvgVersion();
  await first.promise;
  off();
  assert.equal(fetches, 1);
  assert.equal(elementSvgVersion(), before + 1);
  assert.deepEqual(seen, [before + 1]);
  assert.equal(elementSvgRecord(layer, fetchText).status, 'ready');
  const inline = elementSvgRecord({ assetUrl: `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><circle r="1"/></svg>').toString('base64')}` });
  assert.equal(inline.status, 'ready');
  assert.equal(elementSvgRecord({ assetUrl: 'https://cdn.invalid/x.svg' }).status, 'error');
  assert.equal(elementSvgRecord({ svgContent: '<!DOCTYPE svg [<!ENTITY a "b">]><svg/>' }).message, 'Not a well-formed SVG document');
  assert.equal(elementSvgRecord({ svgContent: '<svg><g></svg>' }).status, 'error');
  assert.equal(elementSvgRecord({ assetUrl: '/vault-assets/decor/leaf.png' }), null, 'a raster decoration has no SVG record');
});
