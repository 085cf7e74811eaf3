// Building a template from a read design: size and page mode, frame outlines,
// image layers and text bitmaps, and a stored document the template
// validator accepts.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { decode } from 'fast-png';
import { readPsd } from '../../src/design-import/psd/read.js';
import { assignRoles } from '../../src/design-import/psd/roles.js';
import { buildFromDesign, sizeAndPageMode } from '../../src/design-import/build.js';
import { TEMPLATE_FILE_PREFIX, referencedTemplateFiles, validateTemplateDocument } from '../../src/templates/document.js';
import { ellipse, pixels, psdBytes, solid, tempDir } from './fixtures.js';

// A mask image: grey values taken from the alpha of a shape.
const greyFromAlpha = ({ width, height, data }) => {
  const out = new Uint8ClampedArray(data.length);
  for (let i = 0; i < data.length; i += 4) out.set([data[i + 3], data[i + 3], data[i + 3], 255], i);
  return { width, height, data: out };
};

const album30 = { pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3 };

async function prepared(doc, fileName = 'design.psd') {
  const read = await readPsd(psdBytes(doc), { fileName });
  return { kind: 'psd', fileName, read, roles: assignRoles(read) };
}

test('size and page mode', () => {
  const cases = [
    // widthPx, heightPx, dpi, album → mode, width mm, warning codes
    [6000, 4000, null, album30, 'spread', 508, ['aspectMismatch', 'noResolution']],
    [7087, 3543, null, album30, 'spread', 600, []],
    [3543, 3543, 300, album30, 'single', 299.974, []],
    [4000, 2000, null, null, 'spread', 338.667, ['noResolution']],
    [3000, 2000, 254, null, 'single', 300, []],
  ];
  for (const [w, h, dpi, album, mode, mm, codes] of cases) {
    const out = sizeAndPageMode(w, h, dpi, album);
    assert.equal(out.pageMode, mode, `${w}×${h}`);
    assert.ok(Math.abs(out.widthMm - mm) < 0.01, `${w}×${h}: ${out.widthMm}`);
    assert.ok(Math.abs(out.widthMm / out.heightMm - w / h) < 1e-9);
    assert.deepEqual(out.warnings.map((x) => x.code), codes, `${w}×${h}`);
  }
  const mismatch = sizeAndPageMode(6000, 4000, null, album30).warnings[0].detail;
  assert.deepEqual([mismatch.sourceAspect, mismatch.targetWidthMm, mismatch.targetHeightMm, mismatch.targetAspect], [1.5, 600, 300, 2]);
});

test('frame outlines: rectangle, circle, ellipse, and an approximated shape', async () => {
  const triangle = (name, left, top, n) => ({
    name, left, top, right: left + n, bottom: top + n, imageData: pixels(n, n, [0, 0, 0, 255], (x, y) => (x <= y ? 255 : 0)),
  });
  const doc = {
    width: 600,
    height: 400,
    children: [
      solid('paper', 0, 0, 600, 400, [250, 250, 250, 255]),
      { name: 'Photos', children: [
        solid('photo rect', 10, 10, 100, 80),
        solid('photo bleed', -300, 300, 400, 80),
        ellipse('photo round', 150, 10, 120, 120),
        ellipse('photo oval', 300, 10, 160, 120),
        triangle('photo wedge', 10, 200, 100),
        solid('photo masked', 300, 200, 160, 120, [0, 0, 0, 255], {
          mask: { left: 300, top: 200, right: 460, bottom: 320, defaultColor: 0, imageData: greyFromAlpha(ellipse('m', 0, 0, 160, 120).imageData) },
        }),
      ] },
    ],
  };
  const build = await buildFromDesign(await prepared(doc), {}, null);
  const frames = Object.fromEntries(build.stored.nodes.filter((n) => n.type === 'photo').map((n) => [n.name, n]));
  assert.deepEqual(Object.fromEntries(Object.entries(frames).map(([k, n]) => [k, n.frameShape])), {
    'photo rect': 'rect', 'photo bleed': 'rect', 'photo round': 'circle', 'photo oval': 'ellipse', 'photo wedge': 'rect', 'photo masked': 'ellipse',
  });
  assert.deepEqual(build.warnings.filter((w) => w.code === 'frameShapeApproximated').map((w) => w.layer), ['photo wedge']);
  const a = (build.stored.widthMm * 3) / 600;
  const round = frames['photo round'].transform;
  assert.deepEqual([round.x, round.y, round.width, round.height].map((v) => Math.round(v / a)), [150, 10, 120, 120]);
  // A rectangular frame past the page is cut to the page grown by the bleed (10 mm without an album).
  const bleedPx = Math.round(30 / a);
  const bleed = frames['photo bleed'].transform;
  assert.deepEqual([bleed.x, bleed.width].map((v) => Math.round(v / a)), [-bleedPx, 100 + bleedPx]);
  assert.deepEqual(build.counts, { photoFrames: 6, imageLayers: 1, rasterTextLayers: 0, ignored: 0 });
  assert.equal(build.stored.nodes[0].isBackground, true);
});

test('a layered design builds a template the validator accepts, with text bitmaps, clipping and PNG files', async (t) => {
  const doc = {
    width: 900,
    height: 600,
    imageResources: { resolutionInfo: { horizontalResolution: 150, horizontalResolutionUnit: 'PPI', widthUnit: 'Inches', verticalResolution: 150, verticalResolutionUnit: 'PPI', heightUnit: 'Inches' } },
    children: [
      solid('Layer 0', 0, 0, 900, 600, [240, 235, 225, 255]),
      solid('card', 100, 100, 300, 200, [255, 255, 255, 255]),
      solid('wedding shot', 80, 80, 340, 240, [30, 60, 90, 255], { clipping: true }),
      solid('flourish', 500, -50, 200, 150, [180, 150, 60, 255], { blendMode: 'difference', effects: { solidFill: [{ enabled: true, blendMode: 'normal', color: { r: 0, g: 0, b: 255 }, opacity: 0.5 }] } }),
      solid('scribble', 550, 90, 50, 50, [0, 0, 0, 255], { clipping: true }),
      {
        name: 'names', left: 500, top: 400, right: 800, bottom: 460, imageData: pixels(300, 60, [20, 20, 20, 255]),
        text: {
          text: 'Minh & Lan', transform: [2, 0, 0, 2, 520, 450],
          style: { font: { name: 'NoSuchFont-Bold' }, fontSize: 20, fillColor: { r: 10, g: 20, b: 30 }, tracking: 100 },
          paragraphStyle: { justification: 'justify-all' },
        },
      },
      solid('text title', 100, 450, 200, 40, [0, 0, 0, 255]),
    ],
  };
  const build = await buildFromDesign(await prepared(doc, 'album.psd'), {}, null, { hasFont: (name) => name !== 'NoSuchFont-Bold' });
  const { stored, files } = build;
  assert.deepEqual(validateTemplateDocument(stored), stored);
  assert.deepEqual(stored.source, { kind: 'psd', fileName: 'album.psd', widthPx: 900, heightPx: 600 });
  assert.ok(Math.abs(stored.widthMm - 152.4) < 1e-9);
  assert.equal(stored.pageMode, 'single');
  assert.deepEqual(build.nodeLayerIds, ['0', '1', '3', '4', '5', '6']);
  assert.deepEqual(stored.nodes.map((n) => [n.name, n.type]), [
    ['Layer 0', 'element'], ['card', 'photo'], ['flourish', 'element'], ['scribble', 'element'], ['names', 'text'], ['text title', 'element'],
  ]);
  const roles = Object.fromEntries(build.roles.map((r) => [r.layerId, r.reason]));
  // The clipped photo covering the card makes the card a frame and is itself left out.
  assert.deepEqual([roles[1], roles[2]], ['clippingBase', 'clippedIntoFrame']);
  // All image files referenced, named in order, real PNGs of their layer's size.
  assert.deepEqual(files.map((f) => f.fileName), referencedTemplateFiles(stored));
  const dir = tempDir(t);
  for (const file of files) writeFileSync(join(dir, file.fileName), file.bytes);
  const checked = execFileSync('pngcheck', files.map((f) => join(dir, f.fileName)), { encoding: 'utf8' });
  assert.equal(checked.match(/^OK: /gm)?.length, files.length, checked);
  const a = (stored.widthMm * 3) / 900;
  for (const node of stored.nodes.filter((n) => n.type !== 'photo')) {
    const ref = node.type === 'text' ? node.rasterFallback.src : node.assetUrl;
    const png = decode(files.find((f) => TEMPLATE_FILE_PREFIX + f.fileName === ref).bytes);
    assert.equal(Math.round(png.width * a * 1000), Math.round(node.transform.width * 1000), node.name);
    assert.equal(Math.round(png.height * a * 1000), Math.round(node.transform.height * 1000), node.name);
  }
  const byName = Object.fromEntries(stored.nodes.map((n) => [n.name, n]));
  // Single page: decorations keep to the page sideways and to the bleed (10 mm) above.
  const bleedPx = Math.round(30 / a);
  assert.deepEqual([byName.flourish.transform.y, byName.flourish.transform.height].map((v) => Math.round(v / a)), [-Math.min(50, bleedPx), 100 + Math.min(50, bleedPx)]);
  assert.equal(byName.flourish.blendMode, 'normal');
  const flourishPng = decode(files[Number(byName.flourish.assetUrl.match(/layer-(\d+)/)[1]) - 1].bytes);
  assert.deepEqual([...flourishPng.data.slice(0, 4)], [90, 75, 158, 255]); // half blue overlay on (180, 150, 60)
  // The clipped scribble keeps to the flourish's box and is clipped to it.
  assert.equal(byName.scribble.clipToBelow, true);
  const text = byName.names;
  assert.equal(text.useRasterFallback, true);
  assert.deepEqual([text.rasterFallback.widthPx, text.rasterFallback.heightPx], [300, 60]);
  assert.equal(text.fontFamily, 'NoSuchFont-Bold');
  assert.equal(text.fontWeight, 400);
  assert.deepEqual(text.templateSource, { kind: 'psdImport', templateName: 'album.psd', sourceLayerName: 'names' });
  const st = text.sourceText;
  assert.ok(Math.abs(st.fontSize - 40 * a) < 1e-9);
  assert.equal(st.align, 'justify');
  assert.equal(st.trackingEm, 0.1);
  assert.deepEqual(st.anchor, { x: 20 / 300, y: 50 / 60 });
  assert.equal(st.paragraphBox, null);
  assert.deepEqual(st.referenceBox, { width: 300 * a, height: 60 * a });
  const codes = build.warnings.map((w) => [w.code, w.layer ?? w.fonts?.join(',') ?? w.detail ?? null]);
  assert.deepEqual(codes, [
    ['blendModeApproximated', 'flourish'], ['rasterisedText', 'text title'], ['missingFonts', 'NoSuchFont-Bold'],
  ]);
  assert.deepEqual(build.counts, { photoFrames: 1, imageLayers: 4, rasterTextLayers: 1, ignored: 1 });
});

test('a PDF or AI page is one element layer named after the file', async () => {
  const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
  for (const kind of ['pdf', 'ai']) {
    const build = await buildFromDesign({ kind, fileName: `page.${kind}`, widthMm: 600, heightMm: 420, widthPx: 7087, heightPx: 4961, png }, {}, album30);
    assert.deepEqual(validateTemplateDocument(build.stored), build.stored);
    assert.equal(build.stored.source.kind, kind);
    assert.equal(build.stored.pageMode, 'spread');
    assert.ok(Math.abs(build.stored.widthMm - 600) < 0.01);
    assert.deepEqual(build.stored.nodes.map((n) => [n.type, n.name, n.assetUrl, n.category, n.transform.x, n.transform.y]), [['element', `page.${kind}`, 'template-file:layer-1.png', 'decoration', 0, 0]]);
    assert.deepEqual(build.files.map((f) => f.fileName), ['layer-1.png']);
    assert.deepEqual(build.nodeLayerIds, ['page']);
    assert.deepEqual(build.warnings.map((w) => w.code), ['aspectMismatch', 'noPhotoFrames']);
  }
});

test('warnings: an ignored clipping base, the reader\'s issues, no photo frame', async () => {
  const doc = {
    width: 400,
    height: 300,
    children: [
      solid('paper', 0, 0, 400, 300, [250, 250, 250, 255]),
      solid('#guide box', 50, 50, 100, 100),
      solid('tint', 60, 60, 20, 20, [255, 0, 0, 255], { clipping: true }),
      { name: 'ornaments', blendMode: 'multiply', mask: { left: 0, top: 0, right: 10, bottom: 10, defaultColor: 255, imageData: pixels(10, 10, [0, 0, 0, 255]) }, children: [solid('leaf', 200, 50, 50, 50)] },
    ],
  };
  const build = await buildFromDesign(await prepared(doc), {}, album30);
  assert.deepEqual(build.warnings.map((w) => [w.code, w.layer ?? null, w.detail ?? null]), [
    ['groupBlendMode', 'ornaments', 'multiply'],
    ['groupMask', 'ornaments', null],
    ['aspectMismatch', null, build.warnings[2].detail],
    ['noResolution', null, 300],
    ['clipBaseMissing', 'tint', null],
    ['noPhotoFrames', null, null],
  ]);
  const tint = build.stored.nodes.find((n) => n.name === 'tint');
  assert.equal(tint.clipToBelow, false);
  assert.deepEqual(build.counts, { photoFrames: 0, imageLayers: 3, rasterTextLayers: 0, ignored: 1 });
});
