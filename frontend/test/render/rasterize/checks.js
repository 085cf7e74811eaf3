// The rasterizer checks both browsers run: Chromium through playwright with a
// fake bridge, and the real window through WebKitWebDriver. Each takes
// `run(name, ...args)`, which calls window.__checks[name](...args) in the page,
// and asserts on what comes back. `engine` names the browser in logs.
import assert from 'node:assert/strict';

export async function checkBlendSplitsBatch(run) {
  const r = await run('blendSplitsBatch');
  assert.equal(r.error, null);
  // background has no grain: only the layers' drawings count
  assert.deepEqual(r.split, [['A'], ['B'], ['C', 'D']], 'normal, multiply, normal: three drawings in stacking order');
  assert.equal(r.together.length, 1, 'all normal: one drawing');
}

export async function checkUnknownFamily(run) {
  const r = await run('unknownFamily');
  assert.equal(r.error, null);
  const missing = r.warnings.filter((w) => w.code === 'fontMissingUsedFallback');
  assert.equal(missing.length, 1, JSON.stringify(r.warnings));
  assert.equal(missing[0].subject, 'Không Có Phông');
}

export async function checkPixelFacts(run) {
  const r = await run('pixelFacts');
  assert.deepEqual(r.errors, [null, null]);
  assert.deepEqual(r.rect.inside, [255, 0, 0, 255], `inside at ${r.rect.at}`);
  assert.deepEqual(r.rect.outside, [255, 255, 255, 255]);
  const [shadowOverGlow, glowOnly, zeroShadow] = r.effects;
  assert.deepEqual(shadowOverGlow.slice(0, 3), [0, 0, 255], 'below the shape the shadow covers the glow');
  assert.deepEqual(glowOnly.slice(0, 3), [0, 255, 0], 'above the shape only the glow shows');
  assert.deepEqual(zeroShadow, [255, 255, 255, 255], 'an enabled shadow at opacity 0 draws nothing');
}

export async function checkBadRequests(run) {
  const r = await run('badRequests');
  assert.equal(r.tooLarge.name, 'RenderError');
  assert.equal(r.tooLarge.code, 'canvasTooLarge');
  assert.match(r.tooLarge.message, /^A \d+×\d+ px canvas exceeds the 268,435,456 px limit of the rendering engine$/);
  assert.deepEqual([r.ppuZero.name, r.ppuZero.message], ['RangeError', 'pixelsPerUnit must be a positive number, got 0']);
  assert.deepEqual([r.ppuNaN.name, r.ppuNaN.message], ['RangeError', 'pixelsPerUnit must be a positive number, got NaN']);
  assert.deepEqual([r.badJobId.name, r.badJobId.message], ['RangeError', 'sourceJobId must match ^[A-Za-z0-9_-]{1,64}$, got ../x']);
  // Its filter past the limit at print resolution: printed as a picture at a density the filter fits (√(16.8 MP ÷ 3000 × 2100 units) × 76.2 dpi).
  assert.deepEqual(r.filterPicture.warnings, [['layerDrawnAtLowerResolution', 'e1', 124]], JSON.stringify(r.filterPicture));
  assert.ok(r.filterPicture.ok, 'the spread is printed');
  // Past it even at 72 dpi: refused.
  assert.equal(r.filter.code, 'effectTooLarge');
  assert.equal(r.filter.nodeId, 'e1');
  assert.match(r.filter.message, /^The SVG filter of decoration "Hoa văn lớn" covers \d+ MP at this resolution; the rendering engine draws at most 16\.8 MP per filter$/);
  assert.ok(r.filterSmall.ok, 'the same decoration at a small size is drawn');
  for (const key of ['abortedBefore', 'abortedDuring']) assert.deepEqual([r[key].name, r[key].message], ['AbortError', 'Rendering was aborted'], key);
  assert.deepEqual([r.missingLayer.name, r.missingLayer.code, r.missingLayer.message], ['RenderError', 'nodeNotFound', `Layer nope is not on spread ${r.missingLayer.message.split(' ').pop()}`]);
  assert.deepEqual([r.abortedMidway.error?.name, r.abortedMidway.error?.message], ['AbortError', 'Rendering was aborted']);
  assert.deepEqual(r.abortedMidway.drawings, [['r1'], ['r2']], 'stopped after the layers before the warning');
  assert.deepEqual(r.abortedMidway.kept, [], 'every canvas of the stopped drawing is released');
  assert.deepEqual(r.filterKept, [], 'nothing is left allocated by a refused filter');
}

export async function checkLayerResults(run) {
  const r = await run('layerResults');
  assert.equal(r.hidden, null);
  assert.equal(r.outside, null);
  assert.ok(Math.abs(r.faint.mid[3] - 102) <= 1, `opacity 0.4 kept: ${r.faint.mid}`);
  assert.deepEqual(r.opaque.mid, [255, 0, 0, 255], 'layerOpacity "omit" draws it opaque');
  assert.deepEqual(r.multiply.mid, [0, 0, 255, 255], 'the blend mode is left out of a layer drawn alone');
  // 300 units at 0.5 px, less the 1-unit content margin of a shape, floored
  assert.deepEqual([r.faint.left, r.faint.top], [149, 149]);
  assert.deepEqual(r.background, [[0x33, 0x66, 0x99, 255], [0xff, 0xcc, 0x00, 255]]);
}

export async function checkSoftwareAgainstSvg(run, engine) {
  const r = await run('softwareAgainstSvg');
  console.log(`${engine}: software effects against the SVG filter ${JSON.stringify(r)}`);
  assert.ok(r.bigWarnings.includes('filterRegionTooLarge'), 'the large drawing takes the software path');
  assert.ok(!r.smallWarnings.includes('filterRegionTooLarge'), 'the small one the SVG filter');
  assert.ok(r.glowPixels > 1000, 'the glow is drawn');
  assert.ok(r.mean <= 6, `mean difference ${r.mean}`);
}

export async function checkThumbnailHook(run) {
  const r = await run('hookThumbnail');
  assert.deepEqual(r.size, [150, 105]);
  assert.ok(r.seen.includes(150));
}

export async function checkRasterAndPhotoLayers(run) {
  const r = await run('rasterAndPhotoLayers');
  assert.equal(r.error, null, JSON.stringify(r.error));
  const [aboveSticker, sticker, shadow, fallback, subject, cover] = r.pixels;
  assert.deepEqual(aboveSticker, [255, 255, 255, 255], 'a contained picture leaves the box’s top free');
  assert.deepEqual(sticker, [255, 0, 255, 255], 'its colour overlay covers the picture');
  assert.deepEqual(shadow, [0, 0, 0, 255], 'its shadow made from its alpha, 40 units lower, under the overlay’s reach');
  assert.deepEqual(fallback, [0, 0, 255, 255], 'raster-fallback text is stretched over its box');
  assert.notDeepEqual(subject.slice(0, 3), [255, 0, 0], 'the subject is drawn above the later layer');
  assert.deepEqual(cover, [255, 0, 0, 255], 'outside the subject the later layer stays on top');
  assert.deepEqual(r.warnings.map((w) => [w.code, w.nodeId]), [['imageUnavailable', 'broken']]);
  assert.equal(r.subject.centre[3], 255);
  assert.equal(r.subject.corner[3], 0);
  assert.equal(r.noSubject, null);
}

export async function checkUndrawnDecorations(run) {
  const r = await run('undrawnDecorations');
  assert.equal(r.error, null, JSON.stringify(r.error));
  const notDrawn = r.warnings.filter((w) => w.code === 'layerNotDrawn').map((w) => [w.nodeId, w.subject]);
  assert.deepEqual(notDrawn, [['refused', 'Ren'], ['broken', 'Hỏng'], ['second', 'Phải']], 'each named once, in stacking order');
  const drawn = r.drawings.flat();
  assert.ok(drawn.includes('first') && drawn.includes('red'), JSON.stringify(r.drawings));
  assert.ok(!drawn.some((id) => ['refused', 'broken', 'second'].includes(id)), 'never in the markup');
  assert.deepEqual(r.pixels[0], [255, 255, 255, 255], 'nothing of the refused decoration');
  assert.deepEqual(r.pixels[1], [255, 255, 255, 255], 'nothing of the second heavy one');
  assert.deepEqual(r.pixels[2], [255, 0, 0, 255], 'the rest is drawn');
  assert.equal(r.single.refused, null);
  assert.equal(r.single.second, null, 'a layer drawn alone is left out as in the whole spread');
  assert.ok(r.single.first !== null);
}

/**
 * `variants`: "plain" (the leak over the whole spread) and "composited"
 * (tilted, translucent, multiplied, with a shadow and an overlay, against
 * the engine's own SVG filters and masks).
 */
export async function checkDecorationAsPicture(run, engine, variants = ['plain', 'composited']) {
  // Drawn alone, the leak's blurs are what bound it: each filter region (120 %
  // of the leak's box) may take 16.8 MP, over the whole spread (1500 × 1050
  // units) √(16.8e6 ÷ (1.2 × 1500 × 1.2 × 1050)) px per unit, 207 dpi; over
  // the tilted leak's box grown for its shadow (1472 × 1062 units), 208 dpi.
  const dpis = { plain: 207, composited: 208 };
  for (const variant of variants) {
    const dpi = dpis[variant];
    const r = await run('decorationAsPicture', variant);
    const { warnings, ...facts } = r;
    console.log(`${engine}: a light leak over the pixel budget at print resolution (${variant}) ${JSON.stringify(facts)}`);
    assert.equal(r.error, null, JSON.stringify(r.error));
    assert.deepEqual(r.warnings.map((w) => [w.code, w.nodeId, w.subject, w.effectiveDpi]), [['layerDrawnAtLowerResolution', 'leak', 'Vệt sáng', dpi]], `${variant}: named once, with the resolution it was printed at`);
    assert.deepEqual(r.smallWarnings, [], `${variant}: where it fits it is drawn as it is`);
    // Memory: the leak is drawn once, at a size whose buffers fit the budget, never at print size.
    assert.equal(r.printLeakDrawings.length, 1, JSON.stringify(r.printLeakDrawings));
    const [w, h] = r.printLeakDrawings[0];
    assert.ok(w * h * r.buffers <= r.budget, `${w}×${h} px × ${r.buffers} buffers is within ${r.budget}`);
    assert.ok(w < r.printSize[0] && h < r.printSize[1], 'drawn smaller than the print');
    // The print shows what the small drawing shows.
    assert.ok(r.printPainted >= 0.97 * r.smallPainted && r.printPainted <= 1.03 * r.smallPainted, `${variant}: painted ${r.printPainted} px against ${r.smallPainted}`);
    assert.ok(r.mean <= 6, `${variant}: mean difference ${r.mean}`);
    assert.ok(r.alone && r.alone.inkedInMiddleRow > 0.5 * r.alone.size[0], `${variant}: drawn alone too: ${JSON.stringify(r.alone)}`);
  }
}

/** The spread drawn in bands, in the graphics renderer or in memory, has the pixels of the whole drawing. */
export async function checkBandsMatchWhole(run, engine) {
  const r = await run('bandsMatchWhole');
  console.log(`${engine}: bands against the whole spread ${JSON.stringify(r)}`);
  const [W, H] = r.size;
  for (const b of r.results) {
    assert.equal(b.covered, H, `${b.rows} rows: every row handed over`);
    assert.equal(b.bands, Math.ceil(H / Math.min(b.rows, H)));
    // Only the antialiased edges of tilted frames may be covered a little
    // differently on another surface: a few pixels along them, never an area.
    const what = `${b.rows} rows${b.cpuBands ? ' in memory' : ''}`;
    assert.ok(b.differing <= W * H * 4 * 0.0005, `${what}: ${b.differing} channel values differ by more than 3`);
    assert.ok(b.largest <= 64, `${what}: a channel differs by ${b.largest}`);
  }
}
