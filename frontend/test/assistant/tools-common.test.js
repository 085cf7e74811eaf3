// The tools' shared rules: reading and clamping JSON answers, the sizes
// images are sent at, picked-file checks (and HEIC through the import
// decoders), and the clean-up of generated images on small synthetic pixels.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  readJsonAnswer, clampNumber, pickEnum, normaliseColour, sendSize, checkPickedFile, PickedImageError, openPickedPath,
  cleanUpPixels, letteringCropBox, backgroundOf, stageGeneratedImage,
} from '../../src/assistant/tools/common/index.js';

describe('JSON answers', () => {
  const readable = [
    ['plain object', '{"a":1}', { a: 1 }],
    ['spaces around', '  \n {"a":1}\n ', { a: 1 }],
    ['json fence', 'Here you go:\n```json\n{"a":{"b":[1,2]}}\n```\nEnjoy', { a: { b: [1, 2] } }],
    ['bare fence', '```\n{"a":"x"}\n```', { a: 'x' }],
    ['prose around braces', 'Sure! {"a": "}"} hope this helps', { a: '}' }],
    ['unclosed fence', '```json\n{"a":2}', { a: 2 }],
  ];
  for (const [name, text, want] of readable) {
    test(`reads: ${name}`, () => assert.deepEqual(readJsonAnswer(text), want));
  }

  const refused = [
    ['junk', 'I cannot help with that.', /^The answer is not valid JSON: /],
    ['broken object', '{"a": 1,,}', /^The answer is not valid JSON: /],
    ['two objects', '{"a":1} and {"b":2}', /^The answer is not valid JSON: /],
    ['empty', '', /^The answer is not valid JSON: /],
    ['array of objects', '[{"a":1},{"b":2}]', /^The answer is not valid JSON: /],
  ];
  for (const [name, text, detail] of refused) {
    test(`refuses: ${name}`, () => {
      assert.throws(() => readJsonAnswer(text), (e) => e.kind === 'invalid-response' && detail.test(e.detail));
    });
  }

  test('a 50 MB answer of junk is refused without hanging', () => {
    const junk = `{${'x'.repeat(50 * 1024 * 1024)}}`;
    assert.throws(() => readJsonAnswer(junk), (e) => e.kind === 'invalid-response');
  });

  test('numbers clamp to their range and non-numbers take the default', () => {
    const table = [
      [0.5, 0, 1, 0.3, 0.5], [-4, 0, 1, 0.3, 0], [1e9, 0, 1, 0.3, 1], [NaN, 0, 1, 0.3, 0.3], [Infinity, 0, 1, 0.3, 0.3],
      ['0.25', 0, 1, 0.3, 0.25], ['wide', 0, 1, 0.3, 0.3], [null, -45, 45, 0, 0], [undefined, -45, 45, 0, 0], [[1], 0, 1, 0.3, 0.3],
      [true, 0, 1, 0.3, 0.3], ['', 0, 1, 0.3, 0.3],
    ];
    for (const [v, min, max, def, want] of table) assert.equal(clampNumber(v, min, max, def), want, `clamp ${String(v)}`);
  });

  test('enumerations and colours fall back to their defaults', () => {
    assert.equal(pickEnum(' Center ', ['left', 'center', 'right'], 'left'), 'center');
    assert.equal(pickEnum('justify', ['left', 'center', 'right'], 'left'), 'left');
    assert.equal(pickEnum(7, ['left'], 'left'), 'left');
    const colours = [
      ['#A1B2C3', '#a1b2c3'], ['a1b2c3', '#a1b2c3'], ['#abc', '#aabbcc'], ['rgb(255, 0, 16)', '#ff0010'],
      ['rgb(300, 0, 0)', '#1c1917'], ['gold', '#1c1917'], ['#12345', '#1c1917'], ['url(javascript:x)', '#1c1917'],
      [0xffffff, '#1c1917'], [null, '#1c1917'], ['#1234567', '#1c1917'],
    ];
    for (const [v, want] of colours) assert.equal(normaliseColour(v, '#1c1917'), want, `colour ${String(v)}`);
  });
});

test('images are sent with the longer side at most the limit, never enlarged, at least 1 px', () => {
  const table = [
    [4000, 3000, 768, 768, 576], [3000, 4000, 1280, 960, 1280], [500, 300, 1024, 500, 300], [768, 768, 768, 768, 768],
    [10000, 5, 1024, 1024, 1], [1, 1, 768, 1, 1], [0, 0, 768, 1, 1],
  ];
  for (const [w, h, limit, ww, wh] of table) assert.deepEqual(sendSize(w, h, limit), { width: ww, height: wh }, `${w}×${h}@${limit}`);
});

describe('picked images', () => {
  const MB = 1024 * 1024;
  test('types and sizes', () => {
    for (const type of ['image/jpeg', 'image/png', 'image/webp', 'image/gif', 'image/bmp', 'image/heic', 'image/heif', 'image/tiff', 'image/jpg']) {
      assert.doesNotThrow(() => checkPickedFile({ type, size: 40 * MB }), type);
    }
    const refused = [
      [{ type: 'image/svg+xml', size: 10 }, 'Unsupported file type image/svg+xml'],
      [{ type: '', size: 10 }, 'Unsupported file type unknown'],
      [{ type: 'application/pdf', size: 10 }, 'Unsupported file type application/pdf'],
      [{ type: 'image/jpeg', size: 41 * MB }, 'The file is larger than 40 MB'],
      [{ type: 'image/png', size: 40 * MB + 1 }, 'The file is larger than 40 MB'],
    ];
    for (const [file, detail] of refused) {
      assert.throws(() => checkPickedFile(file), (e) => e instanceof PickedImageError && e.detail === detail, detail);
    }
  });

  test('a HEIC pick goes through the import decoders; a too large original is refused', async () => {
    const calls = [];
    const proxy = new Blob([new Uint8Array([1, 2, 3])], { type: 'image/jpeg' });
    const deps = (fileSizeBytes) => ({
      newImportJobId: () => 'import-x',
      createPhotoProxies: async (jobId, paths) => {
        calls.push([jobId, paths]);
        return { results: [{ status: 'ok', photo: { proxyPath: '/cache/proxies/h.jpg', fileSizeBytes } }] };
      },
      readLocal: async (path) => { calls.push(['read', path]); return proxy; },
    });
    await assert.rejects(openPickedPath('/photos/IMG_1.HEIC', deps(41 * MB)),
      (e) => e instanceof PickedImageError && e.detail === 'The file is larger than 40 MB');
    assert.deepEqual(calls, [['import-x', ['/photos/IMG_1.HEIC']]]);
    // The proxy bytes here are not an image: the pick is refused after decoding is tried.
    await assert.rejects(openPickedPath('/photos/scan.tif', deps(2 * MB)), (e) => e instanceof PickedImageError);
    assert.deepEqual(calls.at(-1), ['read', '/cache/proxies/h.jpg']);
  });
});

describe('generated-image clean-up', () => {
  const image = (width, height, fill) => {
    const data = new Uint8ClampedArray(width * height * 4);
    for (let i = 0; i < width * height; i += 1) data.set(fill(i % width, Math.floor(i / width)), i * 4);
    return { width, height, data };
  };
  const px = (img, x, y) => [...img.data.slice((y * img.width + x) * 4, (y * img.width + x) * 4 + 4)];

  test('alpha from luminance on light and dark backgrounds, below 18 fully transparent', () => {
    // Row 0 is the background; row 1 holds grey levels around the threshold.
    const greys = [240, 239, 128, 0, 22, 23, 255];
    const make = (bg) => image(greys.length, 2, (x, y) => (y === 0 ? [bg, bg, bg, 255] : [greys[x], greys[x], greys[x], 255]));
    const light = cleanUpPixels(make(255), { kind: 'ornament' });
    assert.deepEqual(greys.map((_, x) => px(light, x, 1)[3]), [0, 18, 201, 255, 255, 255, 0]);
    const dark = cleanUpPixels(make(0), { kind: 'ornament' });
    assert.deepEqual(greys.map((_, x) => px(dark, x, 1)[3]), [255, 255, 191, 0, 0, 18, 255]);
    // A mid-grey background is neither: ornaments keep their pixels.
    const mid = cleanUpPixels(make(120), { kind: 'ornament' });
    assert.deepEqual(px(mid, 2, 1), [128, 128, 128, 255]);
    // Lettering calls any background above 128 light.
    assert.equal(backgroundOf(make(140), 'lettering'), 'light');
    assert.equal(backgroundOf(make(140), 'ornament'), 'other');
  });

  test('a light tint is painted into kept ornament pixels, also when the image was already transparent', () => {
    const onWhite = cleanUpPixels(image(2, 2, (x, y) => (y === 0 ? [255, 255, 255, 255] : [0, 0, 0, 255])), { kind: 'ornament', lightTint: '#ffffff' });
    assert.deepEqual(px(onWhite, 0, 1), [255, 255, 255, 255]);
    assert.deepEqual(px(onWhite, 0, 0), [0, 0, 0, 0]);
    const transparent = cleanUpPixels(image(2, 1, (x) => (x === 0 ? [10, 20, 30, 0] : [10, 20, 30, 200])), { kind: 'ornament', lightTint: '#fafafa' });
    assert.deepEqual(px(transparent, 1, 0), [250, 250, 250, 200]);
    assert.deepEqual(px(transparent, 0, 0), [10, 20, 30, 0]);
  });

  test('lettering is un-blended: laid back over its background it gives the drawn pixel', () => {
    for (const [bg, ink] of [[255, [30, 60, 120]], [255, [200, 40, 40]], [0, [240, 220, 160]], [0, [90, 200, 90]]]) {
      const img = cleanUpPixels(image(2, 2, (x, y) => (y === 0 ? [bg, bg, bg, 255] : [...ink, 255])), { kind: 'lettering' });
      const [r, g, b, a] = px(img, 0, 1);
      assert.ok(a >= 18, `kept ${ink}`);
      const over = [r, g, b].map((c) => Math.round(c * (a / 255) + bg * (1 - a / 255)));
      over.forEach((c, i) => assert.ok(Math.abs(c - ink[i]) <= 1, `${ink} on ${bg}: ${over}`));
    }
  });

  test('the lettering crop keeps the ink plus 4 % of its larger side, inside the image', () => {
    const inked = (x0, y0, x1, y1, a = 255) => image(100, 50, (x, y) => (x >= x0 && x <= x1 && y >= y0 && y <= y1 ? [0, 0, 0, a] : [0, 0, 0, 10]));
    assert.deepEqual(letteringCropBox(inked(25, 20, 74, 29)), { x: 23, y: 18, width: 54, height: 14 });
    assert.deepEqual(letteringCropBox(inked(0, 0, 49, 9)), { x: 0, y: 0, width: 52, height: 12 });
    assert.deepEqual(letteringCropBox(inked(40, 20, 59, 29, 18)), { x: 39, y: 19, width: 22, height: 12 });
    assert.throws(() => letteringCropBox(inked(40, 20, 59, 29, 17)), (e) => e.detail === 'The generated lettering image is empty');
  });
});

test('staging writes the bytes with their extension and names the resource after the layer; a failure keeps the data address', async () => {
  const png = 'data:image/png;base64,iVBORw0KGgo=';
  const seen = [];
  const staged = await stageGeneratedImage(png, 'Ornament: olive branch', {
    desktop: true, stage: async (bytes, ext) => { seen.push([bytes.length, ext]); return { path: '/cache/generated/a.png' }; },
  });
  assert.deepEqual(seen, [[8, 'png']]);
  assert.equal(staged.resource.id, 'img:Ornament__olive_branch.png');
  assert.equal(staged.resource.sourcePath, '/cache/generated/a.png');
  const kept = await stageGeneratedImage(png, 'x', { desktop: true, stage: async () => { throw new Error('disk full'); }, log: { warn() {} } });
  assert.deepEqual(kept, { url: png, resource: null, path: null });
  const svg = await stageGeneratedImage('data:image/svg+xml;base64,PHN2Zy8+', 'x', { desktop: true, stage: async () => assert.fail('staged an SVG') });
  assert.equal(svg.resource, null);
});

test('the tools\' texts: the same keys in both languages, no macOS words, filled texts keep their values', async () => {
  const { MAC_WORDS } = await import('../../src/i18n/platform-words.js');
  const { copyTexts } = await import('../../src/assistant/tools/copy/texts.js');
  const { sampleTexts } = await import('../../src/assistant/tools/sample-layout/texts.js');
  const { commonToolTexts } = await import('../../src/assistant/tools/common/texts.js');
  const keys = (o) => Object.keys(o).sort();
  const sample = (v) => (typeof v === 'function' ? v('X', 'Y', 7) : v);
  for (const table of [copyTexts, sampleTexts, commonToolTexts]) {
    assert.deepEqual(keys(table.vi), keys(table.en));
    for (const locale of ['vi', 'en']) {
      const walk = (v) => (typeof v === 'object' && v ? Object.values(v).flatMap(walk) : [String(sample(v))]);
      for (const text of walk(table[locale])) assert.doesNotMatch(text, MAC_WORDS, text);
    }
  }
  assert.equal(sampleTexts.en.applied, 'Applied to the open spread. Undo with Ctrl+Z.');
  assert.equal(sampleTexts.vi.applied, 'Đã áp dụng cho trang đôi đang mở. Hoàn tác bằng Ctrl+Z.');
  assert.equal(copyTexts.en.inserted('Thơ'), 'Inserted “Thơ” on the spread, away from faces.');
});
