// The grading checks both browsers run: Chromium through playwright and the
// real window through WebKitWebDriver. Each takes `run(name, ...args)`,
// which calls window.__checks[name](...args) in the page and answers its
// result, and asserts on what comes back. `engine` names the browser in logs.
import assert from 'node:assert/strict';
import { converter } from 'culori';

/** A fresh page of a Chromium harness, and a runner of its in-page checks. */
export async function openChecks(harness, setup) {
  const page = await harness.browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  if (setup) await page.addInitScript(setup);
  await page.goto(`${harness.server.origin}/`);
  await page.waitForFunction(() => Boolean(window.__checks));
  const run = (name, ...args) => page.evaluate(([n, a]) => window.__checks[n](...a), [name, args]);
  return { page, run };
}

/** A test body that runs `check` in a fresh Chromium page of the harness. */
export const inChromiumPage = (harness, check) => async () => {
  const { page, run } = await openChecks(harness);
  try {
    await check(run, 'Chromium');
  } finally {
    await page.close();
  }
};

const round = (k, v) => (typeof v === 'number' ? Math.round(v * 1000) / 1000 : v);

export async function checkEngineTable(run, engine) {
  const table = await run('engineTable');
  console.log(`${engine} grading engine: ${JSON.stringify(table)}`);
  assert.equal(table.engine, 'gpu', table.reason);
  assert.equal(table.webgl2, true);
  assert.equal(table.linearHalfFloat3d, true);
  assert.equal(table.floatTarget, true);
  assert.ok(table.readbackMaxDiff <= 3);
  assert.ok(table.maxOutputEdge >= 4096);
  return table;
}

const ELLIPSE = { kind: 'ellipse', cx: 0.5, cy: 0.45, rx: 0.2, ry: 0.3 };
export const PLAIN_CASES = [
  ['tone', { exposure: 0.4, contrast: 30, highlights: -40, shadows: 35, whites: 20, blacks: -25, temperature: 25, tint: -10, dehaze: 30, shoulder: 60 }],
  ['colour', { vibrance: 60, saturation: -30, skinToneWarmth: 40, vignette: 60 }],
  ['hsl', { hslRedHue: 60, hslOrangeSat: -70, hslBlueSat: 100, hslGreenLum: -50, hslMagentaHue: -80 }],
  ['black and white', { saturation: -100, contrast: 20 }],
  ['neighbourhood', { clarity: 70, skinSmoothing: 80, filmBlur: 50 }],
  ['halation', { halation: 90, halationSpread: 70, exposure: 0.8 }],
  ['chromatic', { chromatic: 100 }],
  ['motion', { motionBlur: 60, motionBlurAngle: 30 }],
  ['motion keeping the subject', { motionBlur: 80, motionBlurAngle: 100, motionBlurSubject: 90 }, ELLIPSE],
  ['soft blur', { blur: 70, exposure: -0.8, saturation: -15 }],
  ['built-in leak', { lightLeak: 80, lightLeakAngle: 210 }, null, { frame: { x: 0.1, y: 0.05, width: 0.8, height: 0.9, flipX: true } }],
  ['leak and dust textures', { lightLeak: 70, lightLeakAngle: 40, dustScratches: 60, dustTexture: 'dust-a' }, null, { leak: true, dust: true }],
];
export const TABLE_CASES = [
  ['built-in look', { lutId: 'cinema-teal-amber', lutIntensity: 100, skinProtection: 60, contrast: 10 }],
  ['cube look', { lutId: 'cube:look-test', lutIntensity: 75 }],
  ['colour sync', { syncLutId: 'cube:sync-test', syncStrength: 80, clarity: 30 }],
];

export async function checkEnginesAgree(run, engine) {
  await run('registerTestTables', ['cube:sync-test', 'cube:look-test']);
  const plain = await run('compareEngines', PLAIN_CASES);
  const tables = await run('compareEngines', TABLE_CASES);
  console.log(`${engine}, GPU against software: ${JSON.stringify({ ...plain, ...tables }, round)}`);
  for (const [name] of PLAIN_CASES) assert.ok(plain[name].worst <= 2, `${name}: ${JSON.stringify(plain[name])}`);
  for (const [name] of TABLE_CASES) assert.ok(tables[name].worst <= 3, `${name}: ${JSON.stringify(tables[name])}`);
}

const NOISE_CASES = [
  ['grain', { grain: 80, grainSize: 30 }],
  ['half the grain', { grain: 40, grainSize: 30 }],
  ['colour grain', { grain: 60, grainSize: 10, grainColor: 100 }],
  ['paper', { paperTexture: 100 }],
  ['built-in dust', { dustScratches: 90 }],
];

/** 1000 px wide: two grid cells per pixel, averaged 2 × 2. */
export async function checkNoiseStatistics(run, engine, size = [1000, 640]) {
  const r = await run('noiseStats', NOISE_CASES, size);
  console.log(`${engine} noise statistics: ${JSON.stringify(r, round)}`);
  for (const [name] of NOISE_CASES) {
    const gpu = r[`${name} gpu`];
    const soft = r[`${name} software`];
    assert.ok(Math.abs(gpu.mean - soft.mean) < 1, `${name}: mean ${gpu.mean} vs ${soft.mean}`);
    // Sparse dust specks sit on the hash's far tail, where GPU float precision shows most.
    const tolerance = name === 'built-in dust' ? 0.15 : 0.1;
    assert.ok(gpu.sd > 0.5 && Math.abs(gpu.sd - soft.sd) / soft.sd < tolerance, `${name}: spread ${gpu.sd} vs ${soft.sd}`);
  }
  for (const which of ['gpu', 'software']) {
    const ratio = r[`grain ${which}`].sd / r[`half the grain ${which}`].sd;
    assert.ok(Math.abs(ratio - 2) < 0.15, `${which}: grain spread ratio ${ratio}`);
  }
}

export async function checkHslOnGpu(run) {
  const rgb = converter('rgb');
  const byte = (c) => [c.r, c.g, c.b].map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255));
  const colours = [
    byte(rgb({ mode: 'oklch', l: 0.6, c: 0.1, h: 20 })),
    byte(rgb({ mode: 'oklch', l: 0.45, c: 0.2, h: 262 })),
    [0, 0, 0], [128, 128, 128], [200, 200, 200], [255, 255, 255],
    byte(rgb({ mode: 'oklch', l: 0.7, c: 0.12, h: 142 })),
    byte(rgb({ mode: 'oklch', l: 0.5, c: 0.15, h: 330 })),
  ];
  const cases = [{ hslRedHue: 100 }, { hslMagentaHue: 100 }, { hslBlueSat: 100 }, { hslRedSat: -100, hslGreenLum: 80, hslMagentaSat: 60 }];
  const r = await run('hslOnGpu', colours, cases);
  r.forEach(({ out, cpu }, n) => out.forEach((c, i) => c.forEach((v, k) => assert.ok(Math.abs(v - cpu[i][k]) <= 2, `case ${n} colour ${i}: ${c} vs ${cpu[i]}`))));
  const [red, magenta, blue] = r;
  // Hue 20°: 45/54 of the red band's shift and 9/54 of the magenta band's.
  assert.ok(Math.abs(red.hues[0] - red.inputHues[0] - 25 * (45 / 54)) < 1, `${red.hues[0]}`);
  assert.ok(Math.abs(magenta.hues[0] - magenta.inputHues[0] - 25 * (9 / 54)) < 1, `${magenta.hues[0]}`);
  for (const { out } of r) for (const i of [2, 3, 4, 5]) assert.deepEqual(out[i], colours[i]);
  assert.ok(Math.abs(blue.hues[1] - blue.inputHues[1]) <= 0.5, `blue hue ${blue.inputHues[1]} → ${blue.hues[1]}`);
}

export async function checkStreakAngles(run) {
  const angles = [0, 30, 75, 135, 170];
  const measured = await run('streakAngles', angles);
  angles.forEach((angle, i) => {
    const d = Math.abs(((measured[i] - angle + 90) % 180 + 180) % 180 - 90);
    assert.ok(d <= 2, `angle ${angle}: measured ${measured[i]}`);
  });
}

export async function checkContextLoss(run) {
  const r = await run('contextLoss');
  assert.ok(r.recovered, 'a render after a lost context works on a new context');
  assert.equal(r.attempts, 2);
  assert.deepEqual(r.second, { name: 'ColorPipelineError', code: 'context_lost', message: 'The GPU context was lost while grading' });
  assert.ok(r.after);
}

export async function checkErrors(run) {
  const r = await run('errorCases');
  assert.ok(r.m >= 4096);
  assert.deepEqual(r.tiny, ['too_large', 'Invalid output size 0.4×10']);
  assert.deepEqual(r.over, ['too_large', `Output ${r.m + 1}×10 exceeds the GPU limit of ${r.m} px`]);
  assert.deepEqual(r.nan, ['too_large', 'Invalid output size NaN×10']);
  assert.deepEqual(r.empty, ['too_large', 'Film texture ovl-607a46c4dbc9 has no pixels']);
  assert.deepEqual(r.look, ['unknown_lut', 'Unknown LUT cube:none']);
  assert.deepEqual(r.sync, ['unknown_lut', 'Unknown colour sync table match:1:zz']);
  assert.equal(r.offLook, null);
}

/** Must run before anything else in the page grades (it counts WebGL contexts from the start). */
export async function checkNeutralWithoutGpu(run) {
  const r = await run('neutralWithoutGpu');
  assert.deepEqual(r, { canvas: [100, 76], url: [384, 288], contexts: 0 });
}

export async function checkLargeToSmall(run) {
  const r = await run('largeToSmall');
  assert.equal(r.engine, 'gpu');
  assert.ok(r.mean <= 3, `mean ${r.mean}`);
}

export async function checkCacheEviction(run) {
  const r = await run('cacheEviction');
  assert.deepEqual([r.before.held, r.before.loose, r.before.stats.entries], [true, false, 64]);
  assert.equal(r.heldAfterRelease, false);
  assert.equal(r.latest, true);
}

export async function checkPreviewsAndViews(run) {
  const r = await run('previewsAndViews');
  assert.equal(r.firstUrls.filter((u) => u?.startsWith('blob:')).length, 3);
  assert.deepEqual(r.first, [true, true, true]);
  assert.deepEqual(r.second, [true, true, true]);
  assert.ok(r.sameAsBefore);
  // Once no view holds them, the evicted bitmaps go.
  assert.deepEqual(r.afterUnmount, [false, false, false]);
}
