// The canvas filter check in Chromium: true where filters draw, false where
// `ctx.filter` is only a plain property (as in a WebKit built without canvas
// filters, where the assigned text reads back but nothing is filtered).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchChromium, hasChromium } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
// The module as a plain script: its exports become page globals.
const moduleScript = readFileSync(new URL('../../src/render/canvas-filters.js', import.meta.url), 'utf8')
  .replace(/^export /gm, '');
let browser;

before(async () => {
  if (!skip) browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

async function probeIn(setup) {
  const page = await browser.newPage();
  try {
    await page.setContent('<!doctype html><title>probe</title>');
    if (setup) await page.evaluate(setup);
    await page.addScriptTag({ content: moduleScript });
    return await page.evaluate(() => ({ first: canvasFiltersApply(), again: canvasFiltersApply() }));
  } finally {
    await page.close();
  }
}

test('filters that draw are reported as working', { skip }, async () => {
  assert.deepEqual(await probeIn(), { first: true, again: true });
});

test('a filter property that reads back but draws nothing is reported as missing', { skip }, async () => {
  const r = await probeIn(() => {
    Object.defineProperty(CanvasRenderingContext2D.prototype, 'filter', { value: 'none', writable: true, configurable: true });
    // the plain property keeps what is assigned, as an engine without filters does
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.filter = 'invert(1)';
    if (ctx.filter !== 'invert(1)') throw new Error('the stand-in does not read back');
  });
  assert.deepEqual(r, { first: false, again: false });
});

test('a canvas without a 2D context is reported as missing', { skip }, async () => {
  const r = await probeIn(() => {
    HTMLCanvasElement.prototype.getContext = () => null;
  });
  assert.equal(r.first, false);
});
