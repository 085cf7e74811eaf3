// The print rasterizer in Chromium with a fake bridge: batching of vector
// layers by blend mode, missing and never-painting fonts, photo sources from
// originals with every kind of backend failure, pixel facts, bad requests,
// single layers, software effects against the SVG filter, and the thumbnail
// queue, its sharing, dropping and hook.
import { describe, it, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { useHarness, hasChromium, FAKE_HUB_SCRIPT, fakeCommands } from '../../support/browser.js';
import { PYTHON } from '../../support/python.js';
import * as checks from './checks.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page/', import.meta.url)), { webgl: true });

let blankFont;
let slowPng;
before(() => {
  blankFont = execFileSync(PYTHON, [fileURLToPath(new URL('./blank_font.py', import.meta.url))]);
  slowPng = execFileSync('convert', ['-size', '300x200', 'gradient:#c08040-#304070', 'png:-']);
});

/** A fresh page counted as the desktop app, with fake commands and slow photos. */
async function open(handlers = {}, { slowMs = 250 } = {}) {
  const page = await harness.browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.addInitScript(FAKE_HUB_SCRIPT);
  const calls = await fakeCommands(page, { scan_system_and_custom_fonts: () => [], export_sources_clear: () => null, ...handlers });
  await page.route('**/slow/**', async (route) => {
    await new Promise((r) => setTimeout(r, slowMs));
    await route.fulfill({ status: 200, contentType: 'image/png', body: slowPng });
  });
  await page.route('**/blank-face.otf', (route) => route.fulfill({ status: 200, contentType: 'font/otf', body: blankFont }));
  await page.goto(`${harness.server.origin}/`);
  await page.waitForFunction(() => Boolean(window.__checks));
  const run = (name, ...args) => page.evaluate(([n, a]) => window.__checks[n](...a), [name, args]);
  return { page, run, calls };
}

const inPage = (check) => async () => {
  const { page, run } = await open();
  try {
    await check(run, 'Chromium');
  } finally {
    await page.close();
  }
};

describe('print rasterizer in Chromium', { skip }, () => {
  it('a multiply layer between two normal texts splits the batch: three drawings in order', inPage(checks.checkBlendSplitsBatch));
  it('an unknown family is drawn with the fallback and reported once', inPage(checks.checkUnknownFamily));
  it('maps layout to pixels exactly; the shadow lies over the glow; opacity 0 draws nothing', inPage(checks.checkPixelFacts));
  it('refuses oversized canvases and filters, bad scales and job ids, aborts and missing layers with their errors', inPage(checks.checkBadRequests));
  it('draws single layers without their blend mode; hidden and outside layers give null; the background alone', inPage(checks.checkLayerResults));
  it('glow and shadow made in software match the SVG filter', inPage(checks.checkSoftwareAgainstSvg));
  it('the screen hook shows a thumbnail once drawn', inPage(checks.checkThumbnailHook));
  it('raster layers contained or stretched with software shadows; a graded photo’s subject above later layers', inPage(checks.checkRasterAndPhotoLayers));
  it('decorations refused or over the spread’s budget are left out, each named once in a warning', inPage(checks.checkUndrawnDecorations));
  it('a spread drawn in bands, in the graphics renderer or in memory, has the pixels of the whole drawing', inPage(checks.checkBandsMatchWhole));
  it('a decoration over the pixel budget at print resolution only is printed as a picture at the density it fits, and said so', inPage(checks.checkDecorationAsPicture));

  it('a face that never inks stops the drawing with FontReadyError after 5 s', async () => {
    const { page, run } = await open();
    try {
      const r = await run('neverInking', '/blank-face.otf');
      assert.equal(r.error?.name, 'FontReadyError', JSON.stringify(r.error));
      assert.equal(r.error.code, 'fontNotReady');
      assert.match(r.error.message, /^Embedded font "Blank Test Face" 400 normal \(0 inked px\) did not paint within 5 s; the export stopped instead of printing a substitute font$/);
      assert.ok(r.ms >= 5000, `stopped after ${r.ms} ms`);
      assert.ok(r.ms < 9000, `stopped after ${r.ms} ms`);
      assert.deepEqual(r.kept, [], 'the output canvas, the drawing and the sentinel strip are released');
    } finally {
      await page.close();
    }
  });

  it('classes failures of prepared originals: the proxy with a warning, or a stop with OriginalSourceError', async () => {
    const codes = { '/p/missing.jpg': 'not_found', '/p/broken.jpg': 'decode_failed', '/p/elsewhere.jpg': 'desktop_only' };
    const prepare = ({ request }) => (codes[request.originalPath]
      ? { error: { code: codes[request.originalPath], message: 'no' } }
      : request.originalPath === '/p/disk.jpg' ? { error: { code: 'io', message: 'disk' } }
        : { path: `/cache/export-sources/${request.jobId}/x.png`, widthPx: 100, heightPx: 66, sourceWidthPx: 600, sourceHeightPx: 400 });
    const { page, run, calls } = await open({ prepare_export_image: prepare });
    try {
      const soft = await run('sourceErrors', ['/p/missing.jpg', '/p/broken.jpg', '/p/elsewhere.jpg', 'relative.jpg']);
      assert.equal(soft.error, null, JSON.stringify(soft.error));
      const byCode = (code) => soft.warnings.filter((w) => w.code === code).map((w) => [w.nodeId, w.subject]);
      const ids = soft.warnings.map((w) => w.nodeId);
      assert.deepEqual(byCode('originalMissingUsedProxy').map(([, s]) => s), ['photo0.jpg', 'photo2.jpg', 'photo3.jpg']);
      assert.deepEqual(byCode('imageUnavailable').map(([, s]) => s), ['/p/broken.jpg', 'gone']);
      assert.equal(new Set(ids).size, 5);
      assert.notDeepEqual(soft.pixels[0].slice(0, 3), [255, 255, 255], 'the proxy is drawn');
      const prepared = calls.filter((c) => c.command === 'prepare_export_image').map((c) => c.args.request);
      assert.equal(prepared.length, 3, 'a photo without an absolute original path is not asked for');
      // a 200 × 140 frame at 0.4 px per unit shows the 3:2 picture 210 units wide: 84 px
      assert.deepEqual(prepared.map((r) => [r.format, r.longEdgePx]), [['png', 84], ['png', 84], ['png', 84]]);
      const jobIds = new Set(prepared.map((r) => r.jobId));
      assert.equal(jobIds.size, 1);
      const cleared = calls.filter((c) => c.command === 'export_sources_clear').map((c) => c.args.jobId);
      assert.deepEqual(cleared, [...jobIds], 'the namespace made for the drawing is cleared after it');

      const hard = await run('sourceErrors', ['/p/disk.jpg']);
      assert.deepEqual([hard.error.name, hard.error.code, hard.error.originalPath, hard.error.message], ['OriginalSourceError', 'io', '/p/disk.jpg', 'Original /p/disk.jpg could not be prepared (io)']);
      const unreadable = await run('sourceErrors', ['/p/fine.jpg']);
      assert.equal(unreadable.error.code, 'load_failed', 'a prepared file the page cannot read stops the drawing');
      assert.deepEqual([hard.kept, unreadable.kept], [[], []], 'stopped drawings release their canvases');
      assert.match(unreadable.error.message, /^Prepared original \/cache\/export-sources\/render-[A-Za-z0-9_-]+\/x\.png could not be loaded$/);
      assert.equal(calls.filter((c) => c.command === 'export_sources_clear').length, 3, 'cleared after failures too');
    } finally {
      await page.close();
    }
  });

  it('asks for the originals of all photos of a spread at once, each once, and clears their namespace only after every answer', async () => {
    const events = [];
    let inFlight = 0;
    let most = 0;
    // Each answer waits until all three are asked for (or 5 s, for a drawing
    // that asks one at a time), so a busy machine cannot make them look serial.
    let allAsked;
    const asked = new Promise((r) => { allAsked = r; });
    const prepare = async ({ request }) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      if (inFlight === 3) allAsked();
      await Promise.race([asked, new Promise((r) => setTimeout(r, 5000))]);
      inFlight -= 1;
      events.push('answer');
      return { path: `/cache/export-sources/${request.jobId}/x.png`, widthPx: 100, heightPx: 66, sourceWidthPx: 600, sourceHeightPx: 400 };
    };
    const clear = () => {
      events.push('clear');
      return null;
    };
    const { page, run, calls } = await open({ prepare_export_image: prepare, export_sources_clear: clear });
    try {
      // The first prepared file cannot be read in the page, so the drawing stops at its first photo.
      const r = await run('sourceErrors', ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg']);
      assert.equal(r.error?.code, 'load_failed', JSON.stringify(r.error));
      const prepared = calls.filter((c) => c.command === 'prepare_export_image').map((c) => c.args.request.originalPath);
      assert.deepEqual(prepared.sort(), ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg'], 'one request per photo');
      assert.equal(most, 3, 'the three were prepared side by side');
      assert.deepEqual(events, ['answer', 'answer', 'answer', 'clear'], 'nothing is left writing into a cleared namespace');
    } finally {
      await page.close();
    }
  });

  it('a drawing in an export\'s namespace, stopped while the core prepares its originals, ends without waiting for the answers', async () => {
    const events = [];
    let release;
    // Held until the test ends (or 10 s, so that a drawing that waits shows it by the order of events).
    const held = new Promise((r) => {
      release = r;
      setTimeout(r, 10000);
    });
    let page;
    const prepare = async ({ request }) => {
      events.push('asked');
      if (events.length === 2) page.evaluate(() => window.__stopDrawing()).catch(() => {});
      await held;
      events.push('answered');
      return { path: `/cache/export-sources/${request.jobId}/x.png`, widthPx: 100, heightPx: 66, sourceWidthPx: 600, sourceHeightPx: 400 };
    };
    const opened = await open({ prepare_export_image: prepare });
    page = opened.page;
    try {
      const r = await opened.run('stoppedWhilePreparing', ['/p/a.jpg', '/p/b.jpg'], 'export-7');
      events.push('ended');
      assert.equal(r.error?.name, 'AbortError', JSON.stringify(r.error));
      assert.deepEqual(events, ['asked', 'asked', 'ended'], 'the stopped drawing did not wait for the core');
      assert.deepEqual(r.kept, [], 'the stopped drawing releases its canvases');
      assert.deepEqual(opened.calls.filter((c) => c.command === 'prepare_export_image').map((c) => c.args.request.jobId), ['export-7', 'export-7']);
      assert.equal(opened.calls.some((c) => c.command === 'export_sources_clear'), false, 'the export clears its own namespace');
    } finally {
      release();
      await page.close();
    }
  });

  it('draws at most two thumbnails at once, all of them in the end', async () => {
    const { page, run } = await open();
    try {
      const r = await run('thumbnailQueue', 6);
      assert.equal(r.most, 2);
      assert.equal(r.urls, 6);
      for (const size of r.sizes) assert.deepEqual(size, [200, 140]);
    } finally {
      await page.close();
    }
  });

  it('requests of one thumbnail share it; one whose holders all let go before it starts is dropped', async () => {
    const { page, run } = await open({}, { slowMs: 400 });
    try {
      const r = await run('thumbnailSharing');
      assert.ok(r.shared, 'the same picture for both requests');
      assert.deepEqual(r.dropped, [{ error: ['AbortError', 'Thumbnail no longer requested'] }, { error: ['AbortError', 'Thumbnail no longer requested'] }]);
      assert.equal(r.queuedBefore - r.queuedAfter, 1, 'the dropped task left the queue before it started');
      assert.deepEqual(r.late, { error: ['AbortError', 'Thumbnail no longer requested'] }, 'an already aborted request is refused at once');
    } finally {
      await page.close();
    }
  });
});
