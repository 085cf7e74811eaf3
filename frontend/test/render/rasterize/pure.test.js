// The rasterizer's pure parts in node: the output frame and pixel
// rectangles, the software blur and dilation against an independent numpy
// port, effect parameters, the prepared-source wrappers against a fake
// bridge, source namespaces, warnings and the thumbnail key.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import {
  outputFrame, pixelRect, boxBlurWidth, blurAlphaPlane, dilateAlphaPlane, effectPixels, blurReach,
  prepareExportImage, prepareSubjectMask, exportSourcesClear, withSourceNamespace, makeSourceNamespaceId,
  createWarningSink, thumbnailKey, cyrb53,
} from '../../../src/render/rasterize/index.js';
import { loadRasterizer } from '../../../src/render/rasterize/loader.js';
import { checkVectorMarkup } from '../../../src/render/rasterize/vector.js';
import { candidateChars, sentinelChars, elementFontRequests, familyList, stripLayout, fontFaceRule } from '../../../src/render/rasterize/fonts.js';
import { createDocument } from '../../../src/document/model.js';
import { decorationPicturePlan, pictureDensity } from '../../../src/render/rasterize/decoration-picture.js';
import { sanitizeSvg } from '../../../src/svg/sanitize.js';
import { BUFFER_PIXEL_BUDGET, bufferPixels } from '../../../src/svg/budget.js';
import { elementFilterPixels } from '../../../src/render/scene.js';
import { FILTER_REGION_LIMIT } from '../../../src/render/geometry.js';
import { lightLeak } from '../../svg/heavy-drawings.js';
import { runPythonJson } from '../../support/python.js';
import { seeded } from '../../color/fixtures.js';

const PORT = fileURLToPath(new URL('./alpha_planes.py', import.meta.url));

const album = (over = {}) => createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 5, ...over });

describe('output frame', () => {
  const doc = album();
  const inner = doc.spreads.find((s) => s.kind !== 'cover' && s.surface !== 'cover' && s !== doc.spreads[0]) ?? doc.spreads[1];

  it('at the export resolution is exactly the geometry’s export size (25 × 35 cm, 300 dpi, 3 mm bleed)', () => {
    const ppu = 300 / 25.4 / 3;
    const bleed = outputFrame(doc, inner, { pixelsPerUnit: ppu, area: 'bleed' });
    const trim = outputFrame(doc, inner, { pixelsPerUnit: ppu, area: 'trim' });
    assert.deepEqual([bleed.widthPx, bleed.heightPx], [5976, 4205]);
    assert.deepEqual([trim.widthPx, trim.heightPx], [5906, 4135], 'the trim is the full size less twice the rounded bleed, not the rounded trim');
    assert.equal(bleed.sx, 5976 / bleed.box.width);
    assert.equal(bleed.sy, 4205 / bleed.box.height);
    assert.notEqual(bleed.sx, bleed.sy, 'the two scales may differ slightly');
  });

  it('elsewhere sides are round(area × pixelsPerUnit), at least 1', () => {
    const cases = [[0.1, 150, 105], [0.0001, 1, 1], [1, 1500, 1050]];
    for (const [ppu, w, h] of cases) {
      const f = outputFrame(doc, inner, { pixelsPerUnit: ppu });
      assert.deepEqual([f.widthPx, f.heightPx], [w, h], `ppu ${ppu}`);
    }
  });

  it('refuses pixelsPerUnit 0, negative, NaN, infinite or missing with a RangeError', () => {
    for (const bad of [0, -1, Number.NaN, Infinity, undefined, '2']) {
      assert.throws(() => outputFrame(doc, inner, { pixelsPerUnit: bad }), (e) => e instanceof RangeError && e.message === `pixelsPerUnit must be a positive number, got ${bad}`);
    }
  });

  it('pixel rectangles floor the left and top, ceil the right and bottom, and are clamped; empty is null', () => {
    const f = outputFrame(doc, inner, { pixelsPerUnit: 2, area: 'trim' });
    assert.deepEqual(pixelRect(f, { x: 10.2, y: 5.7, width: 3, height: 1 }), { left: 20, top: 11, width: 7, height: 3 });
    assert.deepEqual(pixelRect(f, { x: -10, y: -10, width: 15, height: 15 }), { left: 0, top: 0, width: 10, height: 10 });
    assert.equal(pixelRect(f, { x: 5000, y: 0, width: 10, height: 10 }), null);
    assert.equal(pixelRect(f, { x: 10, y: 10, width: 0, height: 10 }), null);
    assert.deepEqual(pixelRect(f, { x: -10, y: 0, width: 15, height: 1 }, { clamp: false }), { left: -20, top: 0, width: 30, height: 2 });
  });
});

describe('software blur and dilation', () => {
  it('box widths: σ 0.5 and 1 give 3, 2 gives 5, 10 gives 19; no blur gives 0 (and the port agrees)', () => {
    const sigmas = [0.5, 1, 2, 10, 0, -1, Number.NaN, Infinity, 3.3, 0.01];
    const ours = sigmas.map(boxBlurWidth);
    assert.deepEqual(ours.slice(0, 4), [3, 3, 5, 19]);
    assert.deepEqual(ours.slice(4, 8), [0, 0, 0, 0]);
    const theirs = runPythonJson(PORT, { cases: sigmas.filter(Number.isFinite).map((sigma) => ({ op: 'width', sigma, plane: [], width: 0, height: 0 })) });
    assert.deepEqual(ours.filter((_, i) => Number.isFinite(sigmas[i])), theirs);
    assert.equal(blurReach(10), 27);
  });

  const random = seeded(7);
  const plane = (w, h, kind) => {
    const p = new Uint8Array(w * h);
    for (let y = 0; y < h; y += 1) {
      for (let x = 0; x < w; x += 1) {
        if (kind === 'noise') p[y * w + x] = Math.floor(random() * 256);
        else if (kind === 'dot') p[y * w + x] = x === Math.floor(w / 2) && y === Math.floor(h / 2) ? 255 : 0;
        else p[y * w + x] = x > w / 3 && x < (2 * w) / 3 && y > h / 4 && y < (3 * h) / 4 ? 255 : 0;
      }
    }
    return p;
  };
  const cases = [
    { op: 'blur', width: 37, height: 23, kind: 'block', sigmaX: 1, sigmaY: 1 },
    { op: 'blur', width: 41, height: 29, kind: 'noise', sigmaX: 2.6, sigmaY: 0.7 },
    { op: 'blur', width: 9, height: 40, kind: 'dot', sigmaX: 10, sigmaY: 3 },
    { op: 'blur', width: 30, height: 30, kind: 'block', sigmaX: 0, sigmaY: 4 },
    { op: 'blur', width: 5, height: 5, kind: 'noise', sigmaX: 25, sigmaY: 25 },
    { op: 'dilate', width: 40, height: 25, kind: 'dot', dx: 3, dy: 1.6 },
    { op: 'dilate', width: 33, height: 31, kind: 'noise', dx: 2.4, dy: 5 },
    { op: 'dilate', width: 12, height: 7, kind: 'block', dx: 40, dy: 0 },
    { op: 'dilate', width: 17, height: 13, kind: 'noise', dx: 0.4, dy: 0.6 },
  ].map((c) => ({ ...c, plane: [...plane(c.width, c.height, c.kind)] }));

  it('blur and dilation equal the numpy port exactly, including edges, one-sided blurs and radii beyond the plane', () => {
    const theirs = runPythonJson(PORT, { cases });
    cases.forEach((c, i) => {
      const input = Uint8Array.from(c.plane);
      const ours = c.op === 'blur' ? blurAlphaPlane(input, c.width, c.height, c.sigmaX, c.sigmaY) : dilateAlphaPlane(input, c.width, c.height, c.dx, c.dy);
      assert.deepEqual([...ours], theirs[i], `${c.op} ${c.kind} ${c.width}×${c.height}`);
    });
  });

  it('a blur of 0 leaves the plane unchanged; dilation answers a new plane and keeps its input', () => {
    const p = plane(20, 10, 'noise');
    const copy = Uint8Array.from(p);
    assert.equal(blurAlphaPlane(p, 20, 10, 0, 0), p);
    assert.deepEqual(p, copy);
    const d = dilateAlphaPlane(p, 20, 10, 2, 2);
    assert.notEqual(d, p);
    assert.deepEqual(p, copy);
  });

  it('effect parameters at two scales: σ is half the blur, the margin covers dilation and three passes', () => {
    const px = effectPixels({ blur: 20, spread: 3, offsetX: 0, offsetY: 0 }, 2, 1);
    assert.deepEqual([px.sigmaX, px.sigmaY, px.dx, px.dy], [20, 10, 6, 3]);
    // max(round 6, round 3) + max(r(20), r(10)) + 2, r(σ) = 3 (w − 1) / 2, w(20) = 39, w(10) = 19
    assert.equal(px.margin, 6 + 57 + 2);
    assert.equal(effectPixels({ blur: -4, spread: -2 }, 1, 1).margin, 2);
  });
});

describe('prepared sources and their namespace', () => {
  const fake = (answer) => {
    const calls = [];
    const invoke = async (command, args) => {
      calls.push([command, args]);
      return typeof answer === 'function' ? answer(command, args) : answer;
    };
    return { calls, invoke };
  };
  const good = { path: '/cache/export-sources/j/x.png', widthPx: 2400, heightPx: 1600, sourceWidthPx: 6000, sourceHeightPx: 4000 };

  it('checks arguments before any call, with the texts of the wrappers', async () => {
    const cases = [
      [{ originalPath: 'photos/a.jpg', longEdgePx: 100, jobId: 'j' }, 'Original path must be absolute'],
      [{ originalPath: '/a.jpg', longEdgePx: 100, jobId: 'a/b' }, 'Invalid job id a/b'],
      [{ originalPath: '/a.jpg', longEdgePx: 100, jobId: 'x'.repeat(65) }, `Invalid job id ${'x'.repeat(65)}`],
      [{ originalPath: '/a.jpg', longEdgePx: 15.4, jobId: 'j' }, 'Long edge 15 is outside 16–20000'],
      [{ originalPath: '/a.jpg', longEdgePx: 20000.6, jobId: 'j' }, 'Long edge 20001 is outside 16–20000'],
      [{ originalPath: '/a.jpg', longEdgePx: Number.NaN, jobId: 'j' }, 'Long edge NaN is outside 16–20000'],
      [{ originalPath: '/a.jpg', longEdgePx: 100, jobId: 'j', quality: 0 }, 'JPEG quality 0 is outside 1–100'],
      [{ originalPath: '/a.jpg', longEdgePx: 100, jobId: 'j', quality: 90.5 }, 'JPEG quality 90.5 is outside 1–100'],
    ];
    const { calls, invoke } = fake(good);
    for (const [request, message] of cases) {
      await assert.rejects(prepareExportImage(request, invoke), (e) => e.name === 'NativeError' && e.code === 'invalid_argument' && e.message === message, message);
    }
    await assert.rejects(prepareSubjectMask({ originalPath: '/a.jpg', longEdgePx: 8, jobId: 'j' }, invoke), /Long edge 8 is outside 16–20000/);
    await assert.rejects(exportSourcesClear('../x', invoke), /Invalid job id \.\.\/x/);
    assert.equal(calls.length, 0);
  });

  it('sends the rounded long edge and checks every answer’s shape', async () => {
    const { calls, invoke } = fake(good);
    assert.deepEqual(await prepareExportImage({ originalPath: '/p/a.jpg', longEdgePx: 2399.6, jobId: 'render-1', format: 'png' }, invoke), good);
    assert.deepEqual(calls[0], ['prepare_export_image', { request: { originalPath: '/p/a.jpg', longEdgePx: 2400, jobId: 'render-1', format: 'png' } }]);
    const bad = [
      ['prepare_export_image', { ...good, path: 'relative.png' }, 'prepare_export_image: response is not { path, widthPx, heightPx, sourceWidthPx, sourceHeightPx }'],
      ['prepare_export_image', { ...good, widthPx: 0 }, 'prepare_export_image: response is not { path, widthPx, heightPx, sourceWidthPx, sourceHeightPx }'],
      ['prepare_subject_mask', { path: '/m.png', widthPx: 10 }, 'prepare_subject_mask: response is not { path, widthPx, heightPx }'],
      ['export_sources_clear', { ok: true }, 'export_sources_clear: expected null, got {"ok":true}'],
    ];
    for (const [command, answer, message] of bad) {
      const { invoke: wrong } = fake(answer);
      const run = command === 'prepare_export_image'
        ? prepareExportImage({ originalPath: '/a.jpg', longEdgePx: 100, jobId: 'j' }, wrong)
        : command === 'prepare_subject_mask' ? prepareSubjectMask({ originalPath: '/a.jpg', longEdgePx: 100, jobId: 'j' }, wrong) : exportSourcesClear('j', wrong);
      await assert.rejects(run, (e) => e.code === 'contract_violation' && e.message === message, message);
    }
    assert.equal(await exportSourcesClear('j', fake(null).invoke), null);
  });

  it('new namespace ids follow the job id rule; a caller’s id is used as it is and never cleared', async () => {
    const ids = new Set(Array.from({ length: 50 }, makeSourceNamespaceId));
    assert.equal(ids.size, 50);
    for (const id of ids) assert.match(id, /^render-[A-Za-z0-9_-]{1,57}$/);
    const cleared = [];
    const clear = async (id) => cleared.push(id);
    const seen = await withSourceNamespace({ sourceJobId: 'export-17' }, async (ns) => {
      ns.requested = true;
      return ns.id;
    }, { clear });
    assert.equal(seen, 'export-17');
    await assert.rejects(withSourceNamespace({ sourceJobId: 'bad id' }, async () => 1, { clear }),
      (e) => e instanceof RangeError && e.message === 'sourceJobId must match ^[A-Za-z0-9_-]{1,64}$, got bad id');
    assert.deepEqual(cleared, []);
  });

  it('an own namespace is cleared after work that requested a source, in the desktop app, even when the work fails', async () => {
    globalThis.__nuboShell = {};
    try {
      const cleared = [];
      const warned = [];
      const clear = async (id) => {
        cleared.push(id);
        if (cleared.length === 2) throw new Error('disk');
      };
      const log = { warn: (m) => warned.push(m) };
      let first;
      await withSourceNamespace({}, async (ns) => {
        first = ns.id;
        ns.requested = true;
      }, { clear, log });
      await assert.rejects(withSourceNamespace({}, async (ns) => {
        ns.requested = true;
        throw new Error('drawing failed');
      }, { clear, log }), /drawing failed/);
      await withSourceNamespace({}, async () => {}, { clear, log });
      assert.equal(cleared.length, 2, 'nothing requested, nothing cleared');
      assert.equal(cleared[0], first);
      assert.deepEqual(warned, [`Export sources ${cleared[1]} could not be cleared`]);
    } finally {
      delete globalThis.__nuboShell;
    }
  });
});

describe('warnings, thumbnail keys and the loader', () => {
  it('reports each distinct code, layer and subject once per drawing', () => {
    const got = [];
    const warn = createWarningSink('s1', (w) => got.push(w));
    warn('imageUnavailable', 'a', 'x.jpg');
    warn('imageUnavailable', 'a', 'x.jpg');
    warn('imageUnavailable', 'a', 'y.jpg');
    warn('fontMissingUsedFallback', 'a', 'x.jpg');
    warn('filterRegionTooLarge', 'b', null);
    warn('filterRegionTooLarge', 'b', null);
    assert.deepEqual(got, [
      { code: 'imageUnavailable', spreadId: 's1', nodeId: 'a', subject: 'x.jpg' },
      { code: 'imageUnavailable', spreadId: 's1', nodeId: 'a', subject: 'y.jpg' },
      { code: 'fontMissingUsedFallback', spreadId: 's1', nodeId: 'a', subject: 'x.jpg' },
      { code: 'filterRegionTooLarge', spreadId: 's1', nodeId: 'b', subject: null },
    ]);
  });

  it('cyrb53 answers the published values of the 53-bit hash', () => {
    assert.equal(cyrb53('a'), 7929297801672961);
    assert.equal(cyrb53('revenge'), 4051478007546757);
    assert.equal(cyrb53('revenue'), 8309097637345594);
  });

  it('thumbnail keys change with what the picture shows, hash long texts, and follow the look table only for .cube looks', () => {
    const doc = album();
    const spread = doc.spreads[1];
    const long = `data:image/png;base64,${'A'.repeat(400)}`;
    doc.assets = [{ id: 'p1', previewUrl: long, width: 10, height: 10 }, { id: 'p2', previewUrl: 'x' }];
    const withPhoto = { ...spread, nodes: [{ id: 'l1', type: 'photo', assetId: 'p1', transform: { x: 0, y: 0, width: 10, height: 10, rotation: 0 } }] };
    const key = thumbnailKey(doc, withPhoto, 200, 3);
    assert.ok(key.startsWith('200|'));
    assert.ok(key.includes(`"#${long.length}:${cyrb53(long).toString(36)}"`));
    assert.ok(!key.includes('AAAA'));
    assert.ok(!key.includes('"p2"'), 'photos the spread does not use stay out');
    assert.equal(thumbnailKey(doc, withPhoto, 200, 4), key, 'no .cube look: the table version does not count');
    const cube = { ...withPhoto, nodes: [{ ...withPhoto.nodes[0], adjustments: { lutId: 'cube:vault/x', lutIntensity: 50 } }] };
    assert.notEqual(thumbnailKey(doc, cube, 200, 4), thumbnailKey(doc, cube, 200, 3));
    assert.notEqual(thumbnailKey({ ...doc, assets: [{ ...doc.assets[0], contentHash: 'h2' }] }, withPhoto, 200, 3), key);
    assert.notEqual(thumbnailKey({ ...doc, bleedMm: 5 }, withPhoto, 200, 3), key);
    // Decorations held, then drawn again, change the picture of a spread that has some, and of no other.
    assert.equal(thumbnailKey(doc, withPhoto, 200, 3, 7), thumbnailKey(doc, withPhoto, 200, 3, 8));
    const decorated = { ...spread, nodes: [{ id: 'e1', type: 'element', svgContent: '<svg/>', transform: { x: 0, y: 0, width: 10, height: 10, rotation: 0 } }] };
    assert.notEqual(thumbnailKey(doc, decorated, 200, 3, 7), thumbnailKey(doc, decorated, 200, 3, 8));
  });

  it('loads the module once, and tries again after a failed load', async () => {
    let tries = 0;
    const failing = () => {
      tries += 1;
      throw new Error('chunk missing');
    };
    await assert.rejects(loadRasterizer(failing), (e) => e.name === 'RendererUnavailableError' && e.message === 'The print renderer could not be loaded: chunk missing');
    const module = await loadRasterizer();
    assert.equal(typeof module.rasterizeSpread, 'function');
    assert.equal(await loadRasterizer(failing), module, 'kept once loaded');
    assert.equal(tries, 1);
  });
});

describe('vector markup and embedded fonts', () => {
  it('refuses markup holding an image or foreignObject, in any case', () => {
    for (const bad of ['<svg><image href="x.png"/></svg>', '<svg><foreignObject></foreignObject></svg>', '<svg><IMAGE/></svg>']) {
      assert.throws(() => checkVectorMarkup(bad), (e) => e.name === 'ExportSvgError' && e.message === 'A raster image or foreignObject reached a vector layer');
    }
    assert.equal(checkVectorMarkup('<svg><text>image</text><g id="imageless"/></svg>'), '<svg><text>image</text><g id="imageless"/></svg>');
  });

  it('chooses sentinel characters: the text’s letters and digits first, in the face’s range and map, then the preferred list', () => {
    const latin = { unicodeRange: [[0x20, 0x7e]] };
    assert.deepEqual(candidateChars('Hạnh phúc, 2026!', latin.unicodeRange), ['H', 'n', 'h', 'p', 'c', '2', '0', '6', ',', '!']);
    assert.equal(sentinelChars(latin, candidateChars('Hạnh', latin.unicodeRange)), 'Hnh');
    assert.equal(sentinelChars(latin, candidateChars('ạ!', latin.unicodeRange)), 'HOA', 'the preferred letters before the text’s punctuation');
    const vietnamese = { unicodeRange: [[0x1ea0, 0x1ef9]] };
    assert.equal(sentinelChars(vietnamese, candidateChars('Hạnh phúc', vietnamese.unicodeRange)), 'ạẠẢ', 'the text’s own letter, then the first letters of the range');
    const cmap = { inks: (c) => c === 0x41 || c === 0x42, codepoints: () => [0x41, 0x42] };
    assert.equal(sentinelChars({ unicodeRange: null }, ['x', 'y'], cmap), 'AB', 'characters without a glyph are skipped');
    assert.equal(sentinelChars({ unicodeRange: null }, [' '], { inks: () => false, codepoints: () => [] }), '');
  });

  it('reads the fonts of a decoration: inherited families, weights and styles, generic names dropped', () => {
    const t = (tag, attrs, children, style = {}) => ({ tag, attrs, style, children });
    const root = t('svg', {}, [
      t('g', { 'font-family': 'serif, "Great Vibes"', 'font-weight': 'bold' }, [
        t('text', {}, [{ text: 'Hoa' }]),
        t('text', { 'font-weight': 'lighter' }, [t('tspan', { 'font-style': 'italic' }, [{ text: 'lá' }])]),
        t('text', {}, [{ text: '   ' }]),
      ]),
      t('text', {}, [{ text: 'x' }], { 'font-family': 'Nowhere Sans, monospace' }),
    ]);
    const known = (f) => f === 'Great Vibes';
    const { requests, missing } = elementFontRequests(root, known);
    assert.deepEqual(requests, [
      { family: 'Great Vibes', weight: 700, italic: false, text: 'Hoa' },
      { family: 'Great Vibes', weight: 400, italic: true, text: 'lá' },
    ]);
    assert.deepEqual(missing, ['Nowhere Sans']);
    assert.deepEqual(familyList('"A b", \'C\', sans-serif, INHERIT'), ['A b', 'C']);
  });

  it('lays the sentinel strip out in 48 × 24 cells and writes one @font-face rule per face', () => {
    assert.deepEqual(stripLayout(5, 100), { perRow: 2, rows: 3, height: 72 });
    assert.deepEqual(stripLayout(1, 20), { perRow: 1, rows: 1, height: 24 });
    assert.deepEqual(stripLayout(0, 100), { perRow: 0, rows: 0, height: 0 });
    const face = { family: 'My "Font"', style: 'italic', weight: [300, 700], unicodeRange: [[0x41, 0x41], [0x100, 0x17f]] };
    assert.equal(fontFaceRule(face, { mime: 'font/woff2', base64: 'QUJD' }),
      '@font-face{font-family:"My Font";src:url(data:font/woff2;base64,QUJD);font-style:italic;font-weight:300 700;unicode-range:U+41,U+100-17F;}');
  });
});

describe('decorations printed as pictures', () => {
  const PRINT = 300 / 25.4 / 3;
  const print = { isPrint: true };
  const leak = sanitizeSvg(lightLeak());
  // One filter whose region is three times the drawing each way: its filter, not its buffers, bounds it.
  const wide = sanitizeSvg('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 70"><defs><filter id="f" x="-100%" y="-100%" width="300%" height="300%"><feGaussianBlur stdDeviation="6"/></filter></defs><circle cx="50" cy="35" r="30" fill="#ffb347" filter="url(#f)"/></svg>');
  const spread = { x: 0, y: 0, width: 1500, height: 1050 };
  // What the picture takes at density d: whole pixels, up to one more on each side.
  const picture = (box, d) => ({ ...box, width: box.width + 2 / d, height: box.height + 2 / d });
  const bounds = (record, box, d) => ({
    buffers: bufferPixels(record.cost, picture(box, d), d),
    own: picture(box, d).width * d * picture(box, d).height * d,
    filter: elementFilterPixels(record, picture(box, d), d),
  });
  const within = (b) => b.buffers <= BUFFER_PIXEL_BUDGET && b.own <= BUFFER_PIXEL_BUDGET && b.filter <= FILTER_REGION_LIMIT;

  it('takes the largest density within every bound: the buffers of a light leak, the region of a wide filter', () => {
    const cases = [
      ['leak over the spread', leak, spread, 'buffers'],
      ['wide filter over the spread', wide, spread, 'filter'],
    ];
    for (const [name, record, box, bound] of cases) {
      const d = pictureDensity(record, box, PRINT);
      assert.ok(d > 0 && d < PRINT, `${name}: ${d}`);
      assert.ok(within(bounds(record, box, d)), `${name}: within every bound at ${d}`);
      const above = bounds(record, box, d * 1.001);
      assert.ok(above[bound] > (bound === 'filter' ? FILTER_REGION_LIMIT : BUFFER_PIXEL_BUDGET), `${name}: the ${bound} bound is the one that holds it`);
    }
  });

  it('prints at full resolution what fits alone, lowers the rest, and leaves out what would fall below 72 dpi', () => {
    const small = { x: 0, y: 0, width: 300, height: 200 };
    const huge = { x: -1250, y: -875, width: 4000, height: 2800 };
    const plan = (record, box, ppu) => decorationPicturePlan(record, box, ppu, print);
    const full = plan(leak, small, PRINT);
    assert.deepEqual([full.density, full.effectiveDpi, full.lowered], [PRINT, 300, false], 'a leak over a small box fits alone at print density');
    const lowered = plan(leak, spread, PRINT);
    assert.equal(lowered.lowered, true);
    assert.equal(lowered.effectiveDpi, 172, '√(160 MP ÷ 20 buffers ÷ 1500 × 1050 units) × 76.2');
    assert.equal(plan(leak, huge, PRINT), null, 'about 64 dpi: left out');
    // A preview below 72 dpi is not asked for more than its own density.
    const preview = plan(leak, spread, 0.5);
    assert.deepEqual([preview.density, preview.lowered], [0.5, false]);
    // Pixel surfaces count 72 dpi per pixel per unit.
    assert.equal(decorationPicturePlan(leak, { x: 0, y: 0, width: 1080, height: 1350 }, 1, { isPrint: false }).effectiveDpi, 72);
    assert.equal(pictureDensity({ ...leak, cost: undefined }, spread, PRINT), 0, 'a drawing without a cost is not drawn as a picture');
  });
});

describe('user texts of errors and warnings', () => {
  it('both languages have every text, and each error class and warning code gets its own', async () => {
    const { rasterTexts, rasterErrorText, rasterWarningText, RenderError, OriginalSourceError, FontReadyError, FontSentinelError, ExportSvgError, RendererUnavailableError } = await import('../../../src/render/rasterize/index.js');
    const keys = (o) => Object.keys(o).sort();
    assert.deepEqual(keys(rasterTexts.vi.errors), keys(rasterTexts.en.errors));
    assert.deepEqual(keys(rasterTexts.vi.warnings), keys(rasterTexts.en.warnings));
    const errors = [
      new RenderError('canvasTooLarge', 'x'), new RenderError('canvasUnavailable', 'x'), new RenderError('nodeNotFound', 'x'),
      new RenderError('effectTooLarge', 'The SVG filter of decoration "Hoa" covers 40 MP at this resolution; the rendering engine draws at most 16.8 MP per filter'),
      new OriginalSourceError('io', '/p/a.jpg'), new FontReadyError([{ family: 'Yrsa', weight: 400, style: 'normal', inked: 0 }]),
      new FontSentinelError('Yrsa', 400, 'normal'), new ExportSvgError('x'), new RendererUnavailableError('x'),
      Object.assign(new Error('Rendering was aborted'), { name: 'AbortError' }), new Error('other'),
    ];
    for (const locale of ['vi', 'en']) {
      const texts = errors.map((e) => rasterErrorText(e, locale));
      assert.equal(new Set(texts).size, texts.length, locale);
      assert.ok(texts.every((t) => typeof t === 'string' && t.length > 10));
    }
    assert.match(rasterErrorText(errors[3], 'en'), /“Hoa”/);
    assert.match(rasterErrorText(errors[4], 'vi'), /\/p\/a\.jpg/);
    assert.match(rasterErrorText(errors[5], 'vi'), /Yrsa/);
    assert.equal(rasterWarningText({ code: 'fontMissingUsedFallback', subject: 'Roboto' }, 'en'), 'The font Roboto is not installed; a substitute font was used.');
    assert.equal(rasterWarningText({ code: 'fontMissingUsedFallback', subject: 'Roboto' }, 'vi'), 'Chưa cài phông Roboto; đã dùng phông thay thế.');
    for (const locale of ['vi', 'en']) {
      assert.match(rasterWarningText({ code: 'layerDrawnAtLowerResolution', subject: 'Vệt sáng', effectiveDpi: 172 }, locale), /“Vệt sáng”.* 172 DPI/, locale);
    }
  });
});
