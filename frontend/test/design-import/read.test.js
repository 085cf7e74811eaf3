// Reading PSD and PSB files: layer records against psd-tools, and the limits
// that refuse a file before its pixels are decoded.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { decode as decodePng } from 'fast-png';
import { join } from 'node:path';
import { readPsd } from '../../src/design-import/psd/read.js';
import { PsdReadError } from '../../src/design-import/errors.js';
import { psdColor } from '../../src/design-import/psd/decode.js';
import { claimedPsd, ellipse, kindsDocument, magick, pixels, psdBytes, psdToolsDump, solid, tempDir } from './fixtures.js';

const KINDS = { group: 'group', type: 'text', pixel: 'pixel', smartobject: 'smartObject', shape: 'shape', solidcolorfill: 'fill', brightnesscontrast: 'adjustment' };

function layeredDocument() {
  return {
    width: 400,
    height: 300,
    children: [
      solid('Background copy', 0, 0, 400, 300, [240, 230, 220, 255]),
      {
        name: 'Photos',
        opacity: 0.8,
        children: [
          solid('Ảnh 1', 20, 20, 160, 120, [10, 20, 30, 255], { blendMode: 'multiply' }),
          solid('Ảnh 1 photo', 20, 20, 160, 120, [200, 20, 30, 255], { clipping: true, opacity: 0.5 }),
          ellipse('round', 220, 20, 120, 120, { hidden: true }),
        ],
      },
      solid('masked', 50, 180, 100, 80, [0, 128, 0, 255], {
        blendMode: 'screen',
        effects: {
          dropShadow: [{ enabled: true, color: { r: 0, g: 0, b: 0 }, opacity: 0.5, angle: 90, distance: { units: 'Pixels', value: 4 }, size: { units: 'Pixels', value: 4 } }],
          solidFill: [{ enabled: true, blendMode: 'normal', color: { r: 255, g: 128, b: 0 }, opacity: 0.25 }],
          stroke: [{ enabled: false, size: { units: 'Pixels', value: 2 }, color: { r: 0, g: 0, b: 0 } }],
        },
        mask: { left: 60, top: 190, right: 140, bottom: 250, defaultColor: 0, imageData: pixels(80, 60, [255, 255, 255, 255]) },
      }),
      {
        name: 'Title',
        left: 200, top: 200, right: 380, bottom: 240,
        imageData: pixels(180, 40, [20, 20, 20, 255]),
        text: {
          text: 'Minh & Lan\rForever',
          transform: [1, 0, 0, 1, 210, 230],
          style: { font: { name: 'ArialMT' }, fontSize: 24, fillColor: { r: 200, g: 100, b: 50 }, tracking: 50 },
          styleRuns: [{ length: 4, style: { fontSize: 24 } }, { length: 14, style: { fontSize: 30, fauxBold: true } }],
          paragraphStyle: { justification: 'center' },
        },
      },
    ],
  };
}

test('layer records match psd-tools on a layered file: ids, names, kinds, boxes, opacity, blend, visibility, clipping, masks', async (t) => {
  const dir = tempDir(t);
  const path = join(dir, 'layered.psd');
  const bytes = psdBytes(layeredDocument());
  writeFileSync(path, bytes);
  const truth = psdToolsDump(path);
  const read = await readPsd(bytes, { fileName: 'layered.psd' });
  assert.equal(read.widthPx, truth.width);
  assert.equal(read.heightPx, truth.height);
  const flat = [];
  const visit = (list) => list.forEach((l) => { flat.push(l); if (l.children) visit(l.children); });
  visit(read.layers);
  assert.deepEqual(flat.map((l) => l.id), truth.layers.map((l) => l.id));
  for (const [ours, theirs] of flat.map((l, i) => [l, truth.layers[i]])) {
    assert.equal(ours.name, theirs.name);
    assert.equal(ours.kind, KINDS[theirs.kind] ?? theirs.kind, ours.name);
    if (ours.kind !== 'group') {
      const [l, tp, r, b] = theirs.bbox;
      assert.deepEqual(ours.bounds, { x: l, y: tp, width: r - l, height: b - tp }, ours.name);
    }
    assert.ok(Math.abs(ours.opacity - theirs.opacity / 255) < 1e-9, ours.name);
    assert.equal(ours.blendMode.replace(' ', '_').toUpperCase(), theirs.blend, ours.name);
    assert.equal(ours.visible, theirs.visible, ours.name);
    assert.equal(ours.clipping, theirs.clipping, ours.name);
    if (theirs.mask) {
      const [l, tp, r, b] = theirs.mask;
      assert.deepEqual(ours.mask.bounds, { x: l, y: tp, width: r - l, height: b - tp });
      assert.equal(ours.mask.hasImage, true);
      assert.equal(ours.mask.defaultColor, 0);
    }
    const EFFECTS = { DropShadow: 'drop shadow', ColorOverlay: 'colour overlay', Stroke: 'stroke' };
    const theirEffects = (theirs.effects ?? []).map((e) => EFFECTS[e]);
    // The one normal colour overlay is read as the layer's colour, not as an effect.
    assert.deepEqual([...ours.effects, ...(ours.colorOverlay ? ['colour overlay'] : [])].sort(), theirEffects.sort(), ours.name);
    if (theirs.text !== undefined) {
      assert.equal(ours.text.text, theirs.text.replace(/\r/g, '\n'));
      assert.deepEqual(ours.text.transform, theirs.transform);
      // The engine's last run also holds the closing paragraph mark, which is no text.
      const lengths = theirs.runs.map((r) => r.length);
      lengths[lengths.length - 1] = ours.text.text.length - lengths.slice(0, -1).reduce((x, y) => x + y, 0);
      assert.deepEqual(ours.text.runs.map((r) => [r.end - r.start, r.fontName, r.fontSize]), theirs.runs.map((r, i) => [lengths[i], r.font, r.size]));
    }
  }
  const byName = Object.fromEntries(flat.map((l) => [l.name, l]));
  assert.deepEqual(byName['Ảnh 1'].groupPath, ['Photos']);
  assert.ok(Math.abs(byName['Ảnh 1 photo'].effectiveOpacity - (128 / 255) * (204 / 255)) < 1e-9);
  assert.equal(byName.round.effectiveVisible, false);
  assert.deepEqual(read.leaves.map((l) => l.name), ['Background copy', 'Ảnh 1', 'Ảnh 1 photo', 'round', 'masked', 'Title']);
  const title = byName.Title.text;
  assert.equal(title.justification, 'center');
  assert.equal(title.shapeType, 'point');
  assert.deepEqual(title.runs.map((r) => [r.start, r.end, r.fontName, r.fontSize, r.color, r.tracking, r.fauxBold]), [
    [0, 4, 'ArialMT', 24, '#c86432', 50, false],
    [4, 18, 'ArialMT', 30, '#c86432', 50, true],
  ]);
  assert.deepEqual(byName.masked.colorOverlay, { color: '#ff8000', opacity: 0.25 });
  assert.deepEqual(read.issues, [{ code: 'layerEffects', layerId: '2', layer: 'masked', detail: 'drop shadow' }]);
  assert.deepEqual([read.composite.width, read.composite.height, read.composite.data.length], [read.widthPx, read.heightPx, read.widthPx * read.heightPx * 4]);
});

test('layer kinds as psd-tools tells them: smart object, fill, adjustment, shape', async (t) => {
  const path = join(tempDir(t), 'kinds.psd');
  const bytes = psdBytes(kindsDocument());
  writeFileSync(path, bytes);
  const truth = psdToolsDump(path);
  const read = await readPsd(bytes, { fileName: 'kinds.psd' });
  assert.deepEqual(read.leaves.map((l) => [l.name, l.kind]), truth.layers.map((l) => [l.name, KINDS[l.kind]]));
  assert.deepEqual(read.leaves.map((l) => l.hasVectorMask), [false, false, false, false, true]);
  assert.deepEqual(read.issues, [{ code: 'adjustmentLayer', layerId: '3', layer: 'Brightness/Contrast 1', detail: 'brightness/contrast' }]);
});

test('refusals before decoding: colour mode, bit depth, sizes, layer count, the decoded-pixel budget, truncation', async (t) => {
  const dir = tempDir(t);
  const many = { width: 50, height: 50, children: Array.from({ length: 1001 }, (_, i) => solid(`l${i}`, i % 50, 0, 1, 1)) };
  const big = { width: 10000, height: 5000 };
  const cases = [
    ['ImageMagick CMYK', magick(dir, 'cmyk.psd', ['-size', '64x48', 'xc:red', '-colorspace', 'CMYK']), 'unsupportedColorMode', 'Colour mode 4 is not RGB'],
    ['ImageMagick 16-bit', magick(dir, 'deep.psd', ['-size', '64x48', 'xc:red', '-depth', '16']), 'unsupportedBitDepth', '16 bits per channel; 8 is required'],
    ['not a PSD', new TextEncoder().encode('%PDF-1.7 and some more bytes to pass 26'), 'notPsd', 'The file is not a Photoshop document (missing 8BPS header)'],
    ['too short', new Uint8Array([56, 66, 80, 83, 0, 1]), 'notPsd', null],
    ['30001 px wide', claimedPsd({ width: 30001, height: 100 }), 'tooLarge', '30001 × 100 px is larger than 30000 px per side or 120 megapixels'],
    ['12000 × 10001', claimedPsd({ width: 12000, height: 10001, version: 2 }), 'tooLarge', '12000 × 10001 px is larger than 30000 px per side or 120 megapixels'],
    // Headers over layer records with no pixel data behind them: refused before any decoding is tried.
    ['CMYK header', claimedPsd({ width: 100, height: 100, colorMode: 4, layers: [{ width: 10, height: 10 }] }), 'unsupportedColorMode', null],
    ['16-bit header', claimedPsd({ width: 100, height: 100, depth: 16, layers: [{ width: 10, height: 10 }] }), 'unsupportedBitDepth', null],
    ['layer past the limit', claimedPsd({ width: 100, height: 100, layers: [{ name: 'wide', width: 30001, height: 10 }] }), 'tooLarge', 'Layer "wide" is 30001 × 10 px, larger than 30000 px per side or 120 megapixels'],
    ['mask past the limit', claimedPsd({ width: 100, height: 100, layers: [{ name: 'm', width: 10, height: 10, mask: { width: 12000, height: 10001 } }] }), 'tooLarge', 'The mask of layer "m" is 12000 × 10001 px, larger than 30000 px per side or 120 megapixels'],
    ['ten 50-megapixel layers', claimedPsd({ ...big, version: 2, layers: Array.from({ length: 10 }, () => ({ width: 10000, height: 5000 })) }), 'tooLarge', '500 megapixels of layers and masks in total; at most 400 are decoded'],
    ['1001 layers', psdBytes(many), 'tooManyLayers', '1001 layers; at most 1000 are imported'],
  ];
  const layered = psdBytes(layeredDocument());
  cases.push(['truncated', layered.slice(0, Math.floor(layered.length * 0.6)), 'parseFailed', null]);
  cases.push(['nothing visible', psdBytes({ width: 40, height: 40, children: [solid('gone', 0, 0, 10, 10, undefined, { hidden: true })] }), 'noVisibleLayers', 'The document has no visible layer with pixels']);
  for (const [label, bytes, code, message] of cases) {
    await assert.rejects(readPsd(bytes, { fileName: 'x.psd' }), (error) => {
      assert.ok(error instanceof PsdReadError, `${label}: ${error}`);
      assert.equal(error.code, code, `${label}: ${error.message}`);
      if (message) assert.equal(error.message, message, label);
      if (code === 'parseFailed') assert.match(error.message, /^The Photoshop file could not be read: /);
      return true;
    }, label);
  }
});

test('a 15,000 × 8,000 PSB of 300 layers is accepted', async () => {
  const children = Array.from({ length: 300 }, (_, i) => solid(`layer ${i}`, (i * 49) % 14900, (i * 26) % 7900, 100, 100, [i % 256, 40, 90, 255]));
  const bytes = psdBytes({ width: 15000, height: 8000, imageData: undefined, children }, { psb: true });
  const read = await readPsd(bytes, { fileName: 'big.psb' });
  assert.equal(read.widthPx, 15000);
  assert.equal(read.heightPx, 8000);
  assert.equal(read.leaves.length, 300);
  assert.equal(read.pixels.size, 300);
});

test('colours read from the file', () => {
  const cases = [
    [{ r: 255, g: 128, b: 0 }, '#ff8000'],
    [{ r: 12.6, g: 300, b: -4 }, '#0dff00'],
    [{ fr: 1, fg: 0.5, fb: 0 }, '#ff8000'],
    [{ c: 255, m: 0, y: 0, k: 0 }, '#00ffff'],
    [{ c: 0, m: 127.5, y: 0, k: 127.5 }, '#804080'],
    [{ k: 64 }, '#bfbfbf'],
    [{ l: 50, a: 0, b: 0 }, '#000000'],
    [{ h: 0, s: 1, b: 1 }, '#000000'],
    [undefined, '#000000'],
  ];
  for (const [color, hex] of cases) assert.equal(psdColor(color), hex, JSON.stringify(color));
});

test('the flattened image: as psd-tools reads it, and averaged down past 4096 px', async (t) => {
  const dir = tempDir(t);
  const gradient = (w, h, alpha) => {
    const data = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y += 1) {
      for (let x = 0; x < w; x += 1) data.set([x & 255, y & 255, (x * y) & 255, alpha ? (x + y) & 255 : 255], (y * w + x) * 4);
    }
    return { width: w, height: h, data };
  };
  for (const alpha of [false, true]) {
    const bytes = psdBytes({ width: 300, height: 200, imageData: gradient(300, 200, alpha), children: [solid('a', 0, 0, 10, 10)] });
    const path = join(dir, `flat-${alpha}.psd`);
    writeFileSync(path, bytes);
    const png = join(dir, `flat-${alpha}.png`);
    execFileSync('/usr/bin/python3', ['-c', 'import sys; from psd_tools import PSDImage; PSDImage.open(sys.argv[1]).topil().convert("RGBA").save(sys.argv[2])', path, png]);
    const theirs = decodePng(readFileSync(png));
    const read = await readPsd(bytes, { fileName: 'flat.psd' });
    const ours = read.composite;
    assert.deepEqual([ours.width, ours.height], [300, 200]);
    // Alpha exactly; colours where alpha is above 0 (a transparent image is
    // stored matted over white, and taking the matte off rounds) within 1.
    let differing = 0;
    for (let i = 0; i < ours.data.length; i += 4) {
      if (theirs.data[i + 3] !== ours.data[i + 3]) differing += 1;
      else if (ours.data[i + 3] > 0 && [0, 1, 2].some((c) => Math.abs(theirs.data[i + c] - ours.data[i + c]) > (alpha ? 1 : 0))) differing += 1;
    }
    assert.equal(differing, 0, `alpha ${alpha}`);
  }
  // Left half red, right half blue: each preview pixel averages whole source pixels of one colour.
  const wide = { width: 8200, height: 100, data: new Uint8ClampedArray(8200 * 100 * 4) };
  for (let y = 0; y < 100; y += 1) for (let x = 0; x < 8200; x += 1) wide.data.set(x < 4100 ? [255, 0, 0, 255] : [0, 0, 255, 255], (y * 8200 + x) * 4);
  const read = await readPsd(psdBytes({ width: 8200, height: 100, imageData: wide, children: [solid('a', 0, 0, 10, 10)] }), { fileName: 'wide.psd' });
  const small = read.composite;
  assert.deepEqual([small.width, small.height], [4096, 50]);
  assert.deepEqual([...small.data.slice(0, 4)], [255, 0, 0, 255]);
  assert.deepEqual([...small.data.slice((4096 - 1) * 4, 4096 * 4)], [0, 0, 255, 255]);
  const mid = 2048 * 4;
  assert.deepEqual([...small.data.slice(mid - 4, mid + 4)], [255, 0, 0, 255, 0, 0, 255, 255]);
});
