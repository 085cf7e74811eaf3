// The PSD reader bundled by Vite and run in Chromium: the file is parsed in
// its module Worker under the app's content security policy, answers what
// the reader answers under node, and refusals come back as PsdReadError.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { readPsd } from '../../src/design-import/psd/read.js';
import { ellipse, pixels, psdBytes, solid } from './fixtures.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));

const design = {
  width: 320,
  height: 200,
  imageData: pixels(320, 200, [10, 200, 30, 255]),
  children: [
    solid('Background', 0, 0, 320, 200, [10, 200, 30, 255]),
    { name: 'Photos', children: [ellipse('Ảnh 1', 20, 20, 100, 100)] },
    solid('masked', 150, 20, 100, 80, [0, 0, 255, 255], { mask: { left: 150, top: 20, right: 200, bottom: 100, defaultColor: 0, imageData: pixels(50, 80, [255, 255, 255, 255]) } }),
  ],
};

describe('the PSD reader in Chromium', { skip }, () => {
  test('reads in its Worker what node reads, and refuses with the same codes', async () => {
    const ctx = await harness.browser.newContext();
    const page = await ctx.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('response', (r) => { if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) errors.push(`${r.status()} ${r.url()}`); });
    await page.goto(`${harness.server.origin}/`);
    await page.waitForSelector('[data-ready]');
    const workerUrls = [];
    page.on('worker', (w) => workerUrls.push(w.url()));
    const bytes = psdBytes(design);
    const answer = await page.evaluate((b64) => window.__readDesign(b64), Buffer.from(bytes).toString('base64'));
    assert.equal(answer.ok, true, answer.message);
    assert.equal(answer.worker, true);
    assert.equal(workerUrls.length, 1);
    assert.ok(workerUrls[0].startsWith(harness.server.origin));
    const ours = await readPsd(bytes, { fileName: 'test.psd' });
    const strip = (read) => ({ ...read, pixels: undefined, composite: undefined });
    assert.deepEqual(strip(answer.read), strip(ours));
    assert.deepEqual(answer.read.pixels, Object.fromEntries([...ours.pixels].map(([id, p]) => [id, p.data.length])));
    assert.deepEqual(answer.read.composite, { width: 320, height: 200, first: [10, 200, 30, 255], transferred: true });

    const cmyk = new Uint8Array(bytes);
    cmyk[25] = 4;
    const refused = await page.evaluate((b64) => window.__readDesign(b64), Buffer.from(cmyk).toString('base64'));
    assert.deepEqual(refused, { ok: false, name: 'PsdReadError', code: 'unsupportedColorMode', message: 'Colour mode 4 is not RGB' });
    const cut = await page.evaluate((b64) => window.__readDesign(b64), Buffer.from(bytes.slice(0, bytes.length - 4000)).toString('base64'));
    assert.deepEqual([cut.name, cut.code], ['PsdReadError', 'parseFailed']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
