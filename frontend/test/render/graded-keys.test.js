// Graded bitmaps without a browser: sizes, cache keys, the neutral rule,
// unknown tables, which URLs are loaded, and the canvas's request list.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  bucketedSize, fnv1a32, gradeKey, maskKey, frameKey, gradedCacheKey,
} from '../../src/render/graded/keys.js';
import {
  loadableImageUrl, assetImageUrl, photoSourceUrl, textureFrameOf, loadImage, loadFilmTextures, loadSubjectMask,
} from '../../src/render/graded/inputs.js';
import { unknownLookIds } from '../../src/render/graded/bitmaps.js';
import { gradedPhotoRequests, gradedLayerIds, previewRequest, PREVIEW_EDGE } from '../../src/render/graded/use-graded-photos.js';
import { photoTextureFrame, spreadPhotoGeometry } from '../../src/render/graded/spread-photos.js';
import { assetPictureUrl } from '../../src/render/scene.js';
import { isNeutralGrade } from '../../src/color/grade-rules.js';
import { createDefaultAdjustments } from '../../src/color/adjustments.js';
import { registerCubeLut } from '../../src/color/lut-registry.js';
import { ColorPipelineError } from '../../src/color/errors.js';
import { gradingErrorText } from '../../src/color/texts.js';

const cube2 = `LUT_3D_SIZE 2\n${Array.from({ length: 8 }, (_, i) => `${i & 1} ${(i >> 1) & 1} ${(i >> 2) & 1}`).join('\n')}`;

describe('sizes and hashes', () => {
  it('buckets a request to the first size at or above it, never above the source', () => {
    const cases = [
      [300, 5000, 4000, { edge: 384, width: 384, height: 307 }],
      [5000, 3000, 2000, { edge: 3000, width: 3000, height: 2000 }],
      [0, 5000, 5000, { edge: 128, width: 128, height: 128 }],
      [128, 5000, 100, { edge: 128, width: 128, height: 3 }],
      [129, 6000, 4000, { edge: 256, width: 256, height: 171 }],
      [9000, 12000, 8000, { edge: 4096, width: 4096, height: 2731 }],
      [700, 600, 9000, { edge: 768, width: 51, height: 768 }],
      [50, 60, 40, { edge: 60, width: 60, height: 40 }],
      [300, 1000, 1, { edge: 384, width: 384, height: 1 }],
    ];
    for (const [request, w, h, want] of cases) assert.deepEqual(bucketedSize(request, w, h), want, `${request} on ${w}×${h}`);
  });

  it('hashes with 32-bit FNV-1a over UTF-16 code units', () => {
    // Published vectors of FNV-1a 32 over bytes; ASCII text has the same code units.
    for (const [text, hash] of [['', 0x811c9dc5], ['a', 0xe40c292c], ['foobar', 0xbf9cf968], ['chongo was here!\n', 0xd49930d5]]) {
      assert.equal(fnv1a32(text), hash, JSON.stringify(text));
    }
    // Beyond ASCII each code unit is one step, a surrogate pair two.
    assert.notEqual(fnv1a32('é'), fnv1a32('e'));
    assert.equal(fnv1a32('😀').toString(16), fnv1a32('\ud83d\ude00').toString(16));
  });
});

describe('grade keys', () => {
  const base = createDefaultAdjustments();

  it('has 29 fields with the compound forms of the active effects', () => {
    const off = gradeKey(base).split(',');
    assert.equal(off.length, 29);
    assert.deepEqual(off.slice(13, 21), ['0', '0', '0', '0', '50', '-', '-', '-']);
    assert.equal(off[27], Array(24).fill(0).join('/'));
    const on = gradeKey({
      ...base, grain: 30, grainSize: 20, grainColor: 5, halation: 40, halationSpread: 60, lutId: 'fuji-pro-400h', lutIntensity: 70,
      motionBlur: 50, motionBlurAngle: 90, motionBlurSubject: 80, syncLutId: 'match:1:x', syncStrength: 40,
      dustScratches: 30, dustTexture: 'ovl-acfce6b6d416', lightLeak: 60, lightLeakAngle: 45, lightLeakTexture: 'ovl-cafe00000000',
      hslBlueSat: 25, blur: 12,
    }).split(',');
    assert.equal(on.length, 29);
    assert.deepEqual([on[13], on[14], on[18], on[19], on[20], on[25], on[26], on[28]],
      ['30@20/5', '40@60', 'fuji-pro-400h@70', '50@90/80', 'match:1:x@40', '30#ovl-acfce6b6d416', '60@45#', '12']);
    assert.equal(on[27].split('/')[16], '25');
  });

  it('carries the registry version for cube looks, so a re-registered table is not reused', () => {
    registerCubeLut('cube:Versioned', cube2);
    const a = { lutId: 'cube:Versioned', lutIntensity: 100 };
    const before = gradeKey(a);
    assert.match(before.split(',')[18], /^cube:Versioned#v\d+@100$/);
    registerCubeLut('cube:Versioned', cube2);
    assert.notEqual(gradeKey(a), before);
    // A built-in look does not change with the version.
    const builtIn = gradeKey({ lutId: 'kodak-gold-200', lutIntensity: 100 });
    registerCubeLut('cube:Other', cube2);
    assert.equal(gradeKey({ lutId: 'kodak-gold-200', lutIntensity: 100 }), builtIn);
  });

  it('keys the subject mask and the texture frame only when they matter', () => {
    const protect = { motionBlur: 40, motionBlurSubject: 50 };
    const url = 'nubo://localhost/asset/%2Fp%2Fcut.png';
    assert.equal(maskKey({ subjectCutoutUrl: url }, protect), `cut:${url.length}:${fnv1a32(url).toString(36)}`);
    assert.equal(maskKey({ saliency: { subjectBox: { x: 0.2, y: 0.1, width: 0.4, height: 0.6 } } }, protect), 'ell:0.4,0.4,0.2,0.3');
    assert.equal(maskKey({ saliency: { subjectBox: { x: 0.2, y: 0.1, width: 0, height: 0.6 } } }, protect), '');
    assert.equal(maskKey({ subjectCutoutUrl: url }, { motionBlur: 40 }), '');
    assert.equal(maskKey({ subjectCutoutUrl: url }, { motionBlur: 0.004, motionBlurSubject: 50 }), '');
    const frame = { x: 0.12345, y: 0, width: 0.5, height: 0.66666, flipX: true };
    assert.equal(frameKey({ lightLeak: 10 }, frame), 'tf:0.123,0,0.5,0.667m');
    assert.equal(frameKey({ lightLeak: 10 }, undefined), 'tf:0,0,1,1');
    assert.equal(frameKey({ dustScratches: 10 }, frame), '');
    assert.equal(frameKey({ dustScratches: 10, dustTexture: 'ovl-acfce6b6d416' }, frame), 'tf:0.123,0,0.5,0.667m');
    // A leak id of the dust kind is no leak texture: the key names none.
    assert.equal(gradeKey({ lightLeak: 20, lightLeakTexture: 'ovl-acfce6b6d416' }).split(',')[26], '20@0#');
    assert.equal(gradedCacheKey('/p.jpg', {}, 384, 256), `/p.jpg|${gradeKey({})}|384x256`);
    assert.equal(gradedCacheKey('/p.jpg', {}, 384, 256, '', 'tf:0,0,1,1'), `/p.jpg|${gradeKey({})}|384x256|tf:0,0,1,1`);
    assert.equal(gradedCacheKey('/p.jpg', {}, 1, 1, 'ell:1', 'tf:x'), `/p.jpg|${gradeKey({})}|1x1|ell:1|tf:x`);
  });
});

describe('neutral grades and unknown tables', () => {
  it('tells neutral grades apart', () => {
    const cases = [
      [createDefaultAdjustments(), true],
      [{}, true],
      [{ ...createDefaultAdjustments(), skinProtection: 0, grainSize: 80, motionBlurAngle: 30, lightLeakAngle: 90 }, true],
      [{ lutId: 'kodak-gold-200', lutIntensity: 0 }, true],
      [{ syncLutId: 'match:1:x', syncStrength: 0 }, true],
      [{ lutId: 'kodak-gold-200', lutIntensity: 1 }, false],
      [{ motionBlur: 0.004 }, false],
      [{ hslPurpleLum: -1 }, false],
      [{ blur: 5 }, false],
      [{ filmBorder: 'ovl-8c35eaef10aa' }, true],
    ];
    for (const [a, neutral] of cases) assert.equal(isNeutralGrade(a), neutral, JSON.stringify(a));
  });

  it('names an active look or sync that no table resolves, look first', () => {
    assert.deepEqual(unknownLookIds({ lutId: 'cube:gone', lutIntensity: 50, syncLutId: 'match:2:?', syncStrength: 10 }), ['look', 'sync']);
    assert.deepEqual(unknownLookIds({ lutId: 'cube:gone', lutIntensity: 0, syncLutId: 'match:2:?', syncStrength: 10 }), ['sync']);
    assert.deepEqual(unknownLookIds({ lutId: 'kodak-gold-200', lutIntensity: 50 }), []);
  });
});

describe('picture sources', () => {
  it('loads only the application’s own pictures', async () => {
    const cases = [
      ['/vault-assets/overlays/607a46c4dbc9.png', '/vault-assets/overlays/607a46c4dbc9.png'],
      ['nubo://localhost/asset/%2Fhome%2Fan%2Fa.jpg', 'nubo://localhost/asset/%2Fhome%2Fan%2Fa.jpg'],
      ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
      ['blob:nubo://localhost/1234', 'blob:nubo://localhost/1234'],
      ['https://example.com/a.jpg', null],
      ['http://127.0.0.1:8080/a.jpg', null],
      ['//example.com/a.jpg', null],
      ['file:///etc/passwd', null],
      ['data:text/html,<b>x</b>', null],
      ['nubo://elsewhere/a.jpg', null],
      ['', null],
      [null, null],
    ];
    for (const [url, want] of cases) assert.equal(loadableImageUrl(url), want, String(url));
    await assert.rejects(loadImage('https://example.com/a.jpg'), { name: 'ImageLoadError', code: 'remote_refused' });
  });

  it('picks the thumbnail for small pictures and the proxy for larger ones, never a stored blob URL', () => {
    const asset = { thumbUrl: 'blob:nubo://localhost/old', previewUrl: '/p/preview.jpg' };
    assert.equal(assetImageUrl(asset, 'thumb'), '/p/preview.jpg');
    assert.equal(assetImageUrl({ thumbUrl: '/t.jpg', previewUrl: '/p.jpg' }, 'thumb'), '/t.jpg');
    assert.equal(assetImageUrl({ thumbUrl: '/t.jpg', previewUrl: '/p.jpg' }, 'proxy'), '/p.jpg');
    assert.equal(photoSourceUrl({ thumbUrl: '/t.jpg', previewUrl: '/p.jpg' }, 320), '/t.jpg');
    assert.equal(photoSourceUrl({ thumbUrl: '/t.jpg', previewUrl: '/p.jpg' }, 321), '/p.jpg');
    assert.equal(assetImageUrl({ thumbPath: '/home/an/t.jpg' }, 'thumb'), null);
    assert.equal(assetImageUrl(null, 'thumb'), null);
  });

  it('treats an overlay id of another kind as no texture, and masks only what motion blur keeps', async () => {
    const frame = { x: 0, y: 0, width: 1, height: 1, flipX: false };
    const failures = [];
    const film = await loadFilmTextures({ lightLeak: 50, lightLeakTexture: 'ovl-acfce6b6d416', dustScratches: 0, dustTexture: 'ovl-acfce6b6d416' },
      (url) => failures.push(url), frame);
    assert.deepEqual(film, { textures: { leak: null, dust: null, frame }, failed: false });
    assert.deepEqual(failures, []);
    const asset = { saliency: { subjectBox: { x: 0.1, y: 0.2, width: 0.4, height: 0.5 } } };
    assert.equal(await loadSubjectMask(asset, { motionBlur: 50 }), null);
    assert.deepEqual(await loadSubjectMask(asset, { motionBlur: 50, motionBlurSubject: 60 }), { kind: 'ellipse', cx: 0.30000000000000004, cy: 0.45, rx: 0.2, ry: 0.25 });
    // A cut-out that is not loaded (outside the application) falls back to the ellipse and is reported.
    const reported = [];
    const mask = await loadSubjectMask({ ...asset, subjectCutoutUrl: 'https://example.com/cut.png' }, { motionBlur: 50, motionBlurSubject: 60 }, (url) => reported.push(url));
    assert.equal(mask.kind, 'ellipse');
    assert.deepEqual(reported, ['https://example.com/cut.png']);
  });

  it('works out the frame window from the picture box and the window it is seen through', () => {
    assert.deepEqual(textureFrameOf({ x: 0, y: 0, width: 200, height: 100 }, { x: 50, y: 25, width: 100, height: 50 }, true),
      { x: 0.25, y: 0.25, width: 0.5, height: 0.5, flipX: true });
    assert.deepEqual(textureFrameOf({ x: 0, y: 0, width: 0, height: 100 }, { x: 0, y: 0, width: 1, height: 1 }, false),
      { x: 0, y: 0, width: 1, height: 1, flipX: false });
  });
});

describe('the canvas request list', () => {
  const geometry = {
    layers: (spread) => spread.nodes,
    imageBox: (layer) => ({ x: layer.transform.x, y: layer.transform.y, width: layer.transform.width, height: layer.transform.height }),
    textureFrame: (layer) => ({ x: layer.transform.x / 1000, y: 0, width: 1, height: 1, flipX: false }),
  };
  const photo = (id, fields) => ({
    id, type: 'photo', visible: true, assetId: 'a1', transform: { x: 0, y: 0, width: 300, height: 200 }, adjustments: { exposure: 0.5 }, ...fields,
  });
  const document = { assets: [{ id: 'a1', thumbUrl: '/t.jpg', previewUrl: '/p.jpg' }] };

  it('lists visible photos with a grade and sizes them by the density; keeps windows while a gesture is open', () => {
    const spread = {
      nodes: [
        photo('graded'), photo('hidden', { visible: false }), photo('neutral', { adjustments: createDefaultAdjustments() }),
        photo('no-asset', { assetId: 'missing' }), { id: 'text', type: 'text' }, photo('small', { transform: { x: 10, y: 0, width: 100, height: 60 } }),
      ],
    };
    const windows = new Map();
    const list = gradedPhotoRequests(document, spread, 2, { geometry, windows });
    assert.deepEqual(list.map((r) => r.layerId), ['graded', 'small']);
    assert.deepEqual(list.map((r) => [r.request.longEdgePx, r.request.sourceUrl]), [[600, '/p.jpg'], [200, '/t.jpg']]);
    // A layer moved during a gesture keeps the window it had; afterwards it gets its new one.
    const moved = { nodes: [photo('graded', { transform: { x: 500, y: 0, width: 300, height: 200 } })] };
    assert.equal(gradedPhotoRequests(document, moved, 2, { geometry, windows, transactionOpen: true })[0].request.textureFrame.x, 0);
    assert.equal(gradedPhotoRequests(document, moved, 2, { geometry, windows, transactionOpen: false })[0].request.textureFrame.x, 0.5);
    assert.deepEqual(gradedPhotoRequests(document, null, 2, { geometry }), []);
    // The frames held back until their graded picture is ready are the listed ones, whatever the density.
    assert.deepEqual(gradedLayerIds(document, spread, geometry), ['graded', 'small']);
  });

  it('a small graded picture from the thumbnail stands in until the full one is ready, unless the full one is hardly larger', () => {
    const asset = { id: 'a1', thumbUrl: '/t.jpg', previewUrl: '/p.jpg' };
    const base = { sourceUrl: '/p.jpg', adjustments: { exposure: 0.4 }, asset, textureFrame: { x: 0, y: 0, width: 1, height: 1, flipX: false } };
    const cases = [
      [2000, { sourceUrl: '/t.jpg', longEdgePx: PREVIEW_EDGE }],
      [PREVIEW_EDGE * 1.5 + 1, { sourceUrl: '/t.jpg', longEdgePx: PREVIEW_EDGE }],
      [PREVIEW_EDGE * 1.5, null],
      [100, null],
    ];
    for (const [longEdgePx, want] of cases) {
      const got = previewRequest({ ...base, longEdgePx });
      assert.deepEqual(got && { sourceUrl: got.sourceUrl, longEdgePx: got.longEdgePx }, want, `at ${longEdgePx} px`);
      // The same grade, photo and texture window: only the size and the file differ.
      if (got) assert.deepEqual([got.adjustments, got.asset, got.textureFrame], [base.adjustments, asset, base.textureFrame]);
    }
    // A photo without a thumbnail grades its small picture from the proxy.
    assert.equal(previewRequest({ ...base, asset: { id: 'a2', previewUrl: '/p.jpg' }, longEdgePx: 2000 }).sourceUrl, '/p.jpg');
  });
});

describe('error texts', () => {
  it('turns codes into texts in both languages, with the reason where it helps', () => {
    const tooLarge = new ColorPipelineError('too_large', 'Output 9000×10 exceeds the GPU limit of 8192 px');
    assert.equal(gradingErrorText(tooLarge, 'en'), 'The photo is too large to grade at this size: Output 9000×10 exceeds the GPU limit of 8192 px');
    assert.match(gradingErrorText(tooLarge), /^Ảnh quá lớn/);
    assert.equal(gradingErrorText({ code: 'remote_refused', message: 'x' }, 'en'), 'Pictures from outside the application are not loaded.');
    assert.equal(gradingErrorText(new Error('boom'), 'en'), 'The photo could not be graded: boom');
  });
});

describe('the spread renderer\'s photo geometry', () => {
  const close = (actual, expected, label) => {
    for (const key of ['x', 'y', 'width', 'height']) assert.ok(Math.abs(actual[key] - expected[key]) < 1e-9, `${label}: ${key} ${actual[key]} ≠ ${expected[key]}`);
    assert.equal(actual.flipX, expected.flipX, `${label}: flipX`);
  };
  const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
  const photo = (id, fields) => ({
    id, type: 'photo', visible: true, assetId: 'sq', transform: T(100, 100, 400, 200), adjustments: { lightLeak: 40 }, ...fields,
  });
  const assets = [
    { id: 'sq', width: 600, height: 600, previewUrl: '/sq.jpg', thumbUrl: '/sq-t.jpg' },
    { id: 'wide', width: 800, height: 400, previewUrl: '/wide.jpg', thumbUrl: '/wide-t.jpg' },
  ];

  it('gives the part of the picture the frame shows, after the mat and the crop, mirrored with the layer', () => {
    const cases = [
      // A square picture covering a 400 × 200 frame: the middle half of its height.
      ['cover', photo('a'), { x: 0, y: 0.25, width: 1, height: 0.5, flipX: false }],
      ['mirrored', photo('a', { flipX: true }), { x: 0, y: 0.25, width: 1, height: 0.5, flipX: true }],
      // A 20-unit mat: the inner 360 × 160 box under a 360 × 360 picture.
      ['mat', photo('a', { strokeGap: 20 }), { x: 0, y: 100 / 360, width: 1, height: 160 / 360, flipX: false }],
      // Zoomed in twice: an 800 × 800 picture centred on the frame.
      ['zoomed', photo('a', { contentScale: 2 }), { x: 0.25, y: 0.375, width: 0.5, height: 0.25, flipX: false }],
      ['no size', photo('a', { transform: T(0, 0, 0, 0) }), { x: 0, y: 0, width: 1, height: 1, flipX: false }],
    ];
    for (const [label, layer, want] of cases) close(photoTextureFrame(layer, assets[0]), want, label);
  });

  it('lets every member of a photo group see one window of the one picture, also when the group is turned', () => {
    // Two 200-unit squares side by side along the group's own axis, under a 2:1 picture that covers them exactly.
    for (const rotation of [0, 30, -115]) {
      const r = (rotation * Math.PI) / 180;
      const second = { x: 200 * Math.cos(r), y: 200 * Math.sin(r) };
      const spread = {
        nodes: [
          photo('left', { assetId: 'wide', photoGroupId: 'g', transform: T(0, 0, 200, 200, rotation) }),
          photo('right', { assetId: 'wide', photoGroupId: 'g', transform: T(second.x, second.y, 200, 200, rotation) }),
        ],
      };
      const list = gradedPhotoRequests({ assets }, spread, 1);
      assert.deepEqual(list.map((e) => e.layerId), ['left', 'right']);
      for (const entry of list) close(entry.request.textureFrame, { x: 0, y: 0, width: 1, height: 1, flipX: false }, `${entry.layerId} at ${rotation}°`);
      // Each member's picture is the whole group's: 400 units long at this density.
      assert.deepEqual(list.map((e) => Math.round(e.request.longEdgePx)), [400, 400]);
    }
  });

  it('is the default geometry: echoes take their source\'s photo, sizes come from the picture box', () => {
    const spread = {
      nodes: [
        photo('source', { assetId: 'wide', flipX: true }),
        { ...photo('echo', { assetId: '' }), echoOf: 'source' },
        photo('zoomed', { contentScale: 2 }),
      ],
    };
    const list = gradedPhotoRequests({ assets }, spread, 0.5);
    assert.deepEqual(list.map((e) => [e.layerId, e.request.sourceUrl, e.request.asset.id, e.request.longEdgePx, e.request.textureFrame.flipX]), [
      ['source', '/wide-t.jpg', 'wide', 200, true],
      ['echo', '/wide-t.jpg', 'wide', 200, true],
      ['zoomed', '/sq.jpg', 'sq', 400, false],
    ]);
    assert.equal(spreadPhotoGeometry.layers(spread, assets), spreadPhotoGeometry.layers(spread, assets), 'resolved once per spread and asset list');
  });

  it('shows an ungraded photo\'s proxy through the same choice of file as the grading', () => {
    const cases = [
      [{ previewUrl: '/p.jpg', thumbUrl: '/t.jpg' }, '/p.jpg'],
      [{ previewUrl: 'blob:nubo://localhost/1', thumbUrl: '/t.jpg' }, '/t.jpg'],
      // A remote proxy address is passed over for a local thumbnail.
      [{ previewUrl: 'https://example.com/p.jpg', thumbUrl: '/t.jpg' }, '/t.jpg'],
      [{ previewUrl: 'https://example.com/p.jpg' }, null],
      // The older asset form is loaded as the program's own.
      [{ previewUrl: 'asset://localhost/%2Fhome%2Fan%2Fp.jpg' }, '/home/an/p.jpg'],
    ];
    for (const [asset, want] of cases) {
      assert.equal(assetPictureUrl(asset), want, JSON.stringify(asset));
      assert.equal(assetImageUrl(asset, 'proxy'), want, JSON.stringify(asset));
    }
  });
});
