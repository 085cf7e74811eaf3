// Photo grading in the real nubo-album window (WebKitGTK on Mesa under Xvfb),
// driven by WebKitWebDriver: the same in-page checks as the Chromium tests
// (the engine table, GPU against software, HSL, streaks, context loss,
// errors, neutral grades, sizes, the cache and views), run from a bundle of
// the grading test page injected into the app's page; and the film overlays
// the build drew, checked with ImageMagick and served by the program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, until } from '../e2e-shell/webdriver.mjs';
import { filmOverlays } from '../../frontend/src/render/film-overlays.js';
import * as checks from '../../frontend/test/color/grade-checks.js';
import { buildChecksBundle } from './bundle.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const resources = join(bin, '..', '..', 'share', 'nubo-album');

let driver;
let session;
let bundle;

/** Runs window.__checks[name](...args) in the app's page. */
const run = (name, ...args) => session.run('(n, a) => window.__checks[n](...a)', name, args);

/** A fresh copy of the checks (new module instances: a renderer that has not graded yet). */
const inject = () => session.run(`() => { ${bundle}; return Boolean(window.__checks); }`);

before(async () => {
  bundle = await buildChecksBundle();
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation']);
  await until(() => session.run(`() => location.href.startsWith('nubo://localhost/') && document.readyState === 'complete'`), 'the page');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

const inWindow = (check) => async () => {
  assert.equal(await inject(), true);
  await check(run, 'WebKitGTK');
};

test('a neutral grade asks for no WebGL context, through both roads', inWindow(checks.checkNeutralWithoutGpu));
test('the GPU is checked at first use and picked; the table says why', inWindow(checks.checkEngineTable));
test('GPU and software agree within 2/255 on the same fixtures, 3/255 with a table', inWindow(checks.checkEnginesAgree));
test('noise effects agree by their statistics', inWindow(checks.checkNoiseStatistics));
test('HSL on the GPU: 20° mixed, greys kept, a boosted blue keeps its hue', inWindow(checks.checkHslOnGpu));
test('motion blur streaks run along the set angle within 2°', inWindow(checks.checkStreakAngles));
test('a lost context is recovered once; a second loss is reported', inWindow(checks.checkContextLoss));
test('bad sizes, a texture without pixels and unknown tables fail with their codes', inWindow(checks.checkErrors));
test('a 4000 px photo graded to 1000 px matches the 1000 px photo (mean within 3/255)', inWindow(checks.checkLargeToSmall));
test('64 bitmaps kept; what falls out is revoked unless held', inWindow(checks.checkCacheEviction));
test('after 65 and more previews a second view keeps its photos', inWindow(checks.checkPreviewsAndViews));

test('the film overlays the build drew match the table, and the program serves them', async () => {
  const dir = join(resources, 'vault-assets', 'overlays');
  const previews = join(resources, 'vault-assets', 'overlays-preview');
  // The folder also holds the lettering and ornaments of the template catalog.
  const drawn = new Set(readdirSync(dir).filter((f) => f.endsWith('.png')));
  assert.deepEqual(filmOverlays.filter((o) => !drawn.has(`${o.id.slice(4)}.png`)).map((o) => o.id), []);
  for (const overlay of filmOverlays) {
    const hex = overlay.id.slice(4);
    const [w, h, format, opaque] = execFileSync('identify', ['-format', '%w %h %m %[opaque]', join(dir, `${hex}.png`)], { encoding: 'utf8' }).trim().split(' ');
    assert.deepEqual([Number(w), Number(h), format], [overlay.width, overlay.height, 'PNG'], overlay.id);
    // Leaks and dust are screened over the photo (opaque); borders leave their window open.
    assert.equal(opaque.toLowerCase(), overlay.kind === 'border' ? 'false' : 'true', `${overlay.id} opacity`);
    const preview = execFileSync('identify', ['-format', '%w %h %m', join(previews, `${hex}.webp`)], { encoding: 'utf8' }).trim().split(' ');
    assert.equal(preview[2], 'WEBP');
    assert.equal(Math.max(Number(preview[0]), Number(preview[1])), 240);
  }
  const served = await session.run(`async (rows) => {
    const out = [];
    for (const [id, hex] of rows) {
      const img = new Image();
      img.src = '/vault-assets/overlays/' + hex + '.png';
      await img.decode();
      const preview = await fetch('/vault-assets/overlays-preview/' + hex + '.webp');
      out.push([id, img.naturalWidth, img.naturalHeight, preview.status, preview.headers.get('Content-Type')]);
    }
    return out;
  }`, filmOverlays.map((o) => [o.id, o.id.slice(4)]));
  for (const [id, w, h, status, type] of served) {
    const overlay = filmOverlays.find((o) => o.id === id);
    assert.deepEqual([w, h, status], [overlay.width, overlay.height, 200], id);
    assert.match(type ?? '', /^image\/webp/, id);
  }
});
