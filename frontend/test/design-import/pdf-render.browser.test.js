// The first page of a PDF drawn by pdf.js in Chromium under the app's content
// security policy (module Worker, no eval, bundled fonts), against poppler's
// `pdftoppm -r 300` of the same file.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { hasChromium, launchChromium, serve } from '../support/browser.js';
import { makePdf } from './pdf-fixtures.js';
import { buildPdfHarness } from './pdf-harness.js';

const skip = !hasChromium() && 'Chromium is not installed';

/**
 * ImageMagick's PSNR of two images of the same size, in dB. A 35-megapixel
 * pair is over ImageMagick's cache limits here, so the images are compared
 * in four tiles and their mean squared errors added up.
 */
function psnr(a, b, dir) {
  let weighted = 0;
  let area = 0;
  for (const [name, file] of [['a', a], ['b', b]]) {
    execFileSync('convert', [file, '-alpha', 'off', '-crop', '2x2@', '+repage', join(dir, `tile-${name}-%d.png`)]);
  }
  for (let i = 0; i < 4; i += 1) {
    const ta = join(dir, `tile-a-${i}.png`);
    const tb = join(dir, `tile-b-${i}.png`);
    const out = spawnSync('compare', ['-metric', 'MSE', ta, tb, 'null:'], { encoding: 'utf8' });
    const normalised = Number.parseFloat(/\(([^)]+)\)/.exec(out.stderr)?.[1]);
    assert.ok(Number.isFinite(normalised), `compare: ${out.stderr}`);
    const [w, h] = execFileSync('identify', ['-format', '%w %h', ta], { encoding: 'utf8' }).split(' ').map(Number);
    weighted += normalised * w * h;
    area += w * h;
  }
  const mse = weighted / area;
  return mse === 0 ? Infinity : 10 * Math.log10(1 / mse);
}

describe('PDF pages in Chromium', { skip }, () => {
  const work = mkdtempSync(join(tmpdir(), 'nubo-pdf-render-'));
  let server;
  let browser;
  let page;
  before(async () => {
    const dir = await buildPdfHarness();
    server = await serve(dir);
    browser = await launchChromium();
    page = await browser.newPage();
    page.on('pageerror', (e) => assert.fail(String(e)));
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    server?.remove();
    rmSync(work, { recursive: true, force: true });
  });

  const read = (bytes, fileName, kind = 'pdf') => page.evaluate(([n, f, k]) => window.readPdfPage(n, f, k), [[...bytes], fileName, kind]);

  test('a 600 × 420 mm page is 7087 px wide at 300 dpi and matches pdftoppm above 30 dB', async (t) => {
    const pdf = join(work, 'album.pdf');
    writeFileSync(pdf, makePdf());
    const got = await read(readFileSync(pdf), 'album.pdf');
    assert.equal(got.error, undefined, JSON.stringify(got.error));
    assert.equal(got.kind, 'pdf');
    assert.equal(got.fileName, 'album.pdf');
    assert.ok(Math.abs(got.widthMm - 600) < 0.01 && Math.abs(got.heightMm - 420) < 0.01, `${got.widthMm} × ${got.heightMm}`);
    assert.deepEqual([got.widthPx, got.heightPx], [7087, 4961]);
    const ours = join(work, 'ours.png');
    writeFileSync(ours, Buffer.from(got.png, 'base64'));
    assert.equal(execFileSync('identify', ['-format', '%w %h %m', ours], { encoding: 'utf8' }), '7087 4961 PNG');
    execFileSync('pdftoppm', ['-r', '300', '-f', '1', '-l', '1', '-png', '-singlefile', pdf, join(work, 'poppler')]);
    assert.equal(execFileSync('identify', ['-format', '%w %h', join(work, 'poppler.png')], { encoding: 'utf8' }), '7087 4961');
    const db = psnr(ours, join(work, 'poppler.png'), work);
    t.diagnostic(`PSNR against pdftoppm: ${db.toFixed(1)} dB`);
    assert.ok(db > 30, `PSNR ${db} dB`);
  });

  test('an Illustrator file is kind "ai"; a turned page is drawn turned; refusals keep their codes', async () => {
    const rotated = await read(makePdf({ rotate: 90 }), 'cover.ai', 'ai');
    assert.equal(rotated.error, undefined, JSON.stringify(rotated.error));
    assert.equal(rotated.kind, 'ai');
    assert.deepEqual([rotated.widthPx, rotated.heightPx], [4961, 7087]);
    const wide = await read(makePdf({ mediaBox: [0, 0, 5669.29, 1417.32] }), 'banner.pdf');
    assert.deepEqual([wide.widthPx, wide.heightPx], [8000, 2000]);
    for (const [bytes, code] of [[makePdf({ mediaBox: null }), 'noPageSize'], [makePdf({ pages: 0 }), 'noPages']]) {
      const refused = await read(bytes, 'bad.pdf');
      assert.equal(refused.error?.name, 'PdfImportError');
      assert.equal(refused.error?.code, code);
    }
  });
});

