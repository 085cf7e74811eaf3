// The ornament tool's requests and checks: the subject line with its
// language and aspect lines, the prompts and sizes, SVG answers through the
// sanitiser (rsvg-convert draws what is kept), the clean-up of a generated
// PNG judged by ImageMagick, and the layer an ornament becomes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  ornamentBox, ornamentInsertion, ornamentName, pngPrompt, pngSize, readSvgAnswer, subjectLines, svgDecorInput, svgPrompt,
} from '../../src/assistant/tools/ornament/ornament.js';
import { cleanUpPixels, stageGeneratedImage } from '../../src/assistant/tools/common/index.js';

const cleanUpOrnament = (image, lightTint = null) => cleanUpPixels(image, { kind: 'ornament', lightTint });
import { createDocument, spreadGeometry } from '../../src/document/model.js';

const WIDE = 'The ornament is wide and horizontal and fills a wide frame edge to edge.';
const TALL = 'The ornament is tall and vertical and fills a tall frame edge to edge.';
const SQUARE = 'The ornament fills a roughly square frame.';
const TRANSLATE = 'The subject description is not in English; translate it to English first and draw what it describes.';

test('the subject line carries the style, and language and aspect lines follow it', () => {
  const cases = [
    ['a fine olive branch', 'floral-line', null, 'fine botanical line art: a fine olive branch', []],
    ['  cành ô liu mảnh  ', 'calligraphy', 2, 'calligraphic flourish: cành ô liu mảnh', [TRANSLATE, WIDE]],
    ['hoa sen', 'wax-seal', 1.3, 'wax seal emblem: hoa sen', [SQUARE]],
    ['hoa sen trắng', 'wax-seal', 1, 'wax seal emblem: hoa sen trắng', [TRANSLATE, SQUARE]],
    ['arch', 'minimal-arch', 0.5, 'minimal arch frame: arch', [TALL]],
    ['arch', 'minimal-arch', 0.77, 'minimal arch frame: arch', [SQUARE]],
    ['arch', 'gothic', 1.31, 'fine botanical line art: arch', [WIDE]],
    ['rose ❀', 'floral-line', Number.NaN, 'fine botanical line art: rose ❀', [TRANSLATE]],
  ];
  for (const [description, style, aspect, subject, lines] of cases) {
    assert.deepEqual(subjectLines(description, style, aspect), { subject, lines }, `${description} ${aspect}`);
  }
});

test('the SVG and PNG prompts, the hosted input and the image sizes', () => {
  const request = { description: 'cành ô liu', style: 'floral-line', tint: 'sage', aspect: 2.4 };
  assert.deepEqual(svgPrompt(request).split('\n'), [
    'Draw a wedding album ornament as a standalone SVG: fine botanical line art: cành ô liu.',
    TRANSLATE, WIDE,
    'Use only the colour #7d8f69 (fill or stroke), no background rectangle, no text, no raster images, no scripts, no external links.',
    'Include a viewBox. Return ONLY the SVG markup, starting with <svg and ending with </svg>.',
  ]);
  assert.deepEqual(pngPrompt({ description: 'olive branch', style: 'floral-line', tint: 'gold' }).split('\n'), [
    'Create an isolated wedding album ornament: fine botanical line art: olive branch.',
    'Single colour #b8912f, on a plain pure white background, crisp edges, no shadow, no photo background, no text.',
  ]);
  // A light tint is drawn dark on white and painted in afterwards.
  assert.match(pngPrompt({ description: 'x', style: 'wax-seal', tint: 'white' }), /Single colour #1c1917, on a plain/);
  assert.deepEqual(svgDecorInput({ description: '  olive ', style: 'nope', tint: 'blush', aspect: 40 }), { brief: 'olive', style: 'floral-line', tint: 'blush', aspect: 10 });
  assert.deepEqual(svgDecorInput({ description: 'olive', style: 'wax-seal', tint: 'gold' }), { brief: 'olive', style: 'wax-seal', tint: 'gold' });
  const sizes = [[null, 1024, 1024], [1.31, 1536, 1024], [1.3, 1024, 1024], [0.77, 1024, 1024], [0.76, 1024, 1536], [3, 1536, 1024]];
  for (const [aspect, width, height] of sizes) assert.deepEqual(pngSize(aspect), { width, height }, String(aspect));
});

test('SVG answers: scripts and outside links are dropped, and what is left must have a size and draw', () => {
  const dir = mkdtempSync(join(tmpdir(), 'ornament-svg-'));
  try {
    const hostile = 'Sure! Here it is:\n```svg\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100" onload="alert(1)">'
      + '<script>alert(2)</script><image href="https://example.com/x.png" width="10" height="10"/>'
      + '<a href="javascript:alert(3)"><path d="M10 50 C 60 0, 140 100, 190 50" stroke="#b8912f" fill="none" stroke-width="4"/></a>'
      + '<foreignObject><div xmlns="http://www.w3.org/1999/xhtml">x</div></foreignObject></svg>\n```';
    const { svg, aspect } = readSvgAnswer(hostile);
    assert.equal(aspect, 2);
    assert.doesNotMatch(svg, /script|onload|javascript|https:|foreignObject|<image/i);
    assert.match(svg, /<path /);
    const file = join(dir, 'o.svg');
    writeFileSync(file, svg);
    execFileSync('xmllint', ['--noout', file]);
    const size = execFileSync('sh', ['-c', `rsvg-convert -w 400 "${file}" | identify -format '%w %h' -`]).toString();
    assert.equal(size, '400 200');

    const refused = [
      ['I cannot draw that.', 'The answer contains no SVG markup'],
      ['<svg viewBox="0 0 10 10"><path d="M0 0L10 10"/>', 'The answer contains no SVG markup'],
      ['<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0L10 10"/></svg>', 'The SVG has no size (viewBox)'],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 10"><path d="M0 0L10 10"/></svg>', 'The SVG has no size (viewBox)'],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><script>alert(1)</script></svg>', 'The SVG draws nothing after sanitising'],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><image href="x.png"/><g/></svg>', 'The SVG draws nothing after sanitising'],
      ['<svg><!DOCTYPE x [<!ENTITY a "b">]><path/></svg>', /^The SVG is not usable: /],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><path d="M0 0"></svg>', /^The SVG is not usable: /],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1e308 1e-308"><path d="M0 0L10 10"/></svg>', 'The SVG has no size (viewBox)'],
      ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1"><path d="M0 0L10 10"/></svg>', 'The SVG has no size (viewBox)'],
      [(() => { let b = '<g id="l0"><rect width="1" height="1"/></g>'; for (let k = 1; k <= 9; k += 1) b += `<g id="l${k}">${`<use href="#l${k - 1}"/>`.repeat(10)}</g>`; return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><defs>${b}</defs><use href="#l9"/></svg>`; })(), 'The SVG is not usable: The drawing is too complex to draw: Drawn elements, copies included: more than 8000'],
    ];
    for (const [text, detail] of refused) {
      assert.throws(() => readSvgAnswer(text, 'nubo'), (error) => {
        assert.equal(error.kind, 'invalid-response', text);
        assert.equal(error.provider, 'nubo');
        if (typeof detail === 'string') assert.equal(error.detail, detail, text);
        else assert.match(error.detail, detail, text);
        return true;
      });
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

/** Raw RGBA of an image file through ImageMagick. */
const rgbaOf = (file, w, h) => ({ data: new Uint8ClampedArray(execFileSync('convert', [file, '-depth', '8', 'rgba:-'])), width: w, height: h });
const writeRgba = (dir, name, { data, width, height }) => {
  const out = join(dir, name);
  execFileSync('convert', ['-size', `${width}x${height}`, '-depth', '8', 'rgba:-', `PNG32:${out}`], { input: Buffer.from(data) });
  return out;
};

test('clean-up of a generated PNG: white and black backgrounds become transparent, a light tint is painted in', () => {
  const dir = mkdtempSync(join(tmpdir(), 'ornament-png-'));
  try {
    const cases = [
      // background, ink, light tint, what a kept ink pixel becomes
      { bg: 'white', ink: '#1c1917', tint: null, kept: [28, 25, 23] },
      { bg: 'white', ink: '#1c1917', tint: '#ffffff', kept: [255, 255, 255] },
      { bg: 'black', ink: '#f0e0c0', tint: null, kept: [240, 224, 192] },
    ];
    for (const c of cases) {
      const src = join(dir, `src-${c.bg}.png`);
      execFileSync('convert', ['-size', '64x32', `xc:${c.bg}`, '-fill', c.ink, '-draw', 'rectangle 20,8 43,23', src]);
      const pixels = rgbaOf(src, 64, 32);
      cleanUpOrnament(pixels, c.tint);
      const out = writeRgba(dir, `out-${c.bg}-${c.tint}.png`, pixels);
      assert.equal(execFileSync('identify', ['-format', '%[opaque] %[channels]', out]).toString().toLowerCase(), 'false srgba', c.bg);
      const at = (x, y) => [...pixels.data.slice(4 * (y * 64 + x), 4 * (y * 64 + x) + 4)];
      assert.equal(at(0, 0)[3], 0, `${c.bg} background`);
      assert.deepEqual(at(30, 15), [...c.kept, 255], `${c.bg} ink`);
    }
    // A mid-grey ink on white keeps a partial alpha from its luminance: 1.65 × (250 − 128).
    const grey = join(dir, 'grey.png');
    execFileSync('convert', ['-size', '8x8', 'xc:white', '-fill', 'rgb(128,128,128)', '-draw', 'point 4,4', grey]);
    const pixels = cleanUpOrnament(rgbaOf(grey, 8, 8));
    assert.equal(pixels.data[4 * (4 * 8 + 4) + 3], Math.round(1.65 * 122));
    // Near-white noise (alpha below 18) is dropped entirely.
    const faint = join(dir, 'faint.png');
    execFileSync('convert', ['-size', '8x8', 'xc:white', '-fill', 'rgb(241,241,241)', '-draw', 'point 4,4', faint]);
    assert.equal(cleanUpOrnament(rgbaOf(faint, 8, 8)).data[4 * (4 * 8 + 4) + 3], 0);
    // An image that is already transparent keeps its alpha; only a light tint recolours it.
    const clear = { data: new Uint8ClampedArray([0, 0, 0, 0, 10, 20, 30, 200, 0, 0, 0, 0]), width: 3, height: 1 };
    assert.deepEqual([...cleanUpOrnament({ ...clear, data: clear.data.slice() }).data], [...clear.data]);
    assert.deepEqual([...cleanUpOrnament({ ...clear, data: clear.data.slice() }, '#ffffff').data], [0, 0, 0, 0, 255, 255, 255, 200, 0, 0, 0, 0]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('an ornament becomes one element layer, 0.24 of the spread wide and centred; a PNG is staged as a resource', async () => {
  const document = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 200 });
  const spread = document.spreads[1];
  const { width: W, height: H } = spreadGeometry(document, spread).size;
  const description = 'Một cành ô liu mảnh, đối xứng, có lá nhỏ hai bên';
  const svg = ornamentInsertion(document, spread, { format: 'svg', svg: '<svg viewBox="0 0 3 1"/>', aspect: 3, description, style: 'calligraphy' });
  const width = Math.round(0.24 * W);
  assert.deepEqual(svg.layer.transform, { x: (W - width) / 2, y: (H - Math.round(width / 3)) / 2, width, height: Math.round(width / 3), rotation: 0 });
  assert.equal(svg.layer.type, 'element');
  assert.equal(svg.layer.name, 'Ornament: Một cành ô liu mảnh, đối xứng, c');
  assert.equal(svg.layer.category, 'calligraphy');
  assert.equal(svg.layer.svgContent, '<svg viewBox="0 0 3 1"/>');
  assert.deepEqual(svg.resources, []);
  // An extreme aspect is held at 0.05.
  assert.equal(ornamentBox(document, spread, 0.001).height, Math.round(width / 0.05));
  assert.equal(ornamentName('x'.repeat(40)), `Ornament: ${'x'.repeat(32)}`);
  // In the Vietnamese window the layer is named in Vietnamese.
  assert.equal(ornamentInsertion(document, spread, { format: 'svg', svg: '<svg viewBox="0 0 3 1"/>', aspect: 3, description, style: 'calligraphy' }, null, 'vi').layer.name,
    'Họa tiết: Một cành ô liu mảnh, đối xứng, c');

  const png = 'data:image/png;base64,iVBORw0KGgo=';
  const calls = [];
  const result = { format: 'png', dataUrl: png, aspect: 1.5, description: 'olive branch', style: 'floral-line' };
  const staged = await stageGeneratedImage(png, ornamentName(result.description), {
    desktop: true, stage: async (bytes, ext) => { calls.push([bytes.length, ext]); return { path: '/tmp/project/staged/abc.png' }; },
  });
  assert.deepEqual(calls, [[8, 'png']]);
  const placed = ornamentInsertion(document, spread, result, staged);
  assert.equal(placed.layer.assetUrl, staged.url);
  assert.equal(placed.resources.length, 1);
  assert.equal(placed.layer.resourceId, placed.resources[0].id);
  assert.equal(placed.resources[0].name, 'Ornament: olive branch.png');
  assert.equal(placed.resources[0].sourcePath, '/tmp/project/staged/abc.png');
  // Staging that fails keeps the image inline.
  const kept = await stageGeneratedImage(png, 'x', { desktop: true, stage: async () => { throw new Error('disk full'); }, log: { warn() {} } });
  const inline = ornamentInsertion(document, spread, { ...result, aspect: 1 }, kept);
  assert.equal(inline.layer.assetUrl, png);
  assert.deepEqual(inline.resources, []);
});
