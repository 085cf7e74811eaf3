// Switching a text bitmap to live text in Chromium with a real font: the
// bitmap drawn by ImageMagick (FreeType) from the same font file, its ink box
// and text origin taken as the import takes them; the live text must land
// within 0.5 mm of it. A missing font is listed.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildHarness, hasChromium, launchChromium, serve } from '../support/browser.js';

const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const skip = !hasChromium() && 'Chromium is not installed';

/** ImageMagick draws the text with its origin at (x, y): the ink box it covers. */
function inkBox(text, size, x, y) {
  const out = execFileSync('convert', ['-size', '2400x600', 'xc:white', '-font', FONT, '-pointsize', String(size), '-fill', 'black',
    '-annotate', `+${x}+${y}`, text, '-trim', '-format', '%w %h %X %Y', 'info:'], { encoding: 'utf8' });
  const [w, h, bx, by] = out.split(' ').map((v) => Number.parseInt(v, 10));
  return { x: bx, y: by, width: w, height: h };
}

/** The pen's advance over the text, from ImageMagick's type metrics. */
function advance(text, size) {
  const out = spawnSync('convert', ['-debug', 'annotate', '-font', FONT, '-pointsize', String(size), `label:${text}`, 'null:'], { encoding: 'utf8' });
  return Number.parseFloat(/origin: ([\d.]+),/.exec(out.stderr)[1]);
}

// The Photoshop file is at 300 dpi; the album counts 3 units per mm.
const UNITS_PER_PX = (25.4 / 300) * 3;
const scaled = (b) => ({ x: b.x * UNITS_PER_PX, y: b.y * UNITS_PER_PX, width: b.width * UNITS_PER_PX, height: b.height * UNITS_PER_PX });

/** An album spread with one text bitmap as a Photoshop import makes it. */
function albumWith(box, record) {
  return {
    spreads: [{
      id: 's1',
      nodes: [{
        id: 't1', type: 'text', name: record.text, text: record.text, fontFamily: record.fontName, fontSize: record.fontSize, fontWeight: 400,
        color: '#000000', align: record.align, transform: { ...box, rotation: 0 }, useRasterFallback: true,
        rasterFallback: { src: 'template-file:layer-1.png', widthPx: box.width, heightPx: box.height }, sourceText: record,
      }],
    }],
  };
}

describe('live text from a text bitmap in Chromium', { skip }, () => {
  let server;
  let browser;
  let page;
  before(async () => {
    const dir = await buildHarness(fileURLToPath(new URL('./live-text-page/', import.meta.url)));
    copyFileSync(FONT, join(dir, 'DejaVuSans.ttf'));
    server = await serve(dir);
    browser = await launchChromium();
    page = await browser.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    server?.remove();
  });

  test('point text in an installed font lands within 0.5 mm of its bitmap', async (t) => {
    const cases = [
      { text: 'Lan & Minh', size: 90, align: 'left' },
      { text: 'Save the date', size: 60, align: 'center' },
      { text: '12.06.2026', size: 120, align: 'right' },
    ];
    for (const c of cases) {
      const origin = { x: 300, y: 400 };
      const box = inkBox(c.text, c.size, origin.x, origin.y);
      // The anchor is where the line starts, its middle or its end, by alignment.
      const lineWidth = advance(c.text, c.size);
      const ax = c.align === 'left' ? origin.x : c.align === 'center' ? origin.x + lineWidth / 2 : origin.x + lineWidth;
      const layer = scaled(box);
      const record = {
        origin: 'psd', text: c.text, fontName: 'DejaVuSans', fontSize: c.size * UNITS_PER_PX, color: '#000000', align: c.align, trackingEm: 0, leading: null,
        vertical: false, allCaps: false, horizontalScale: 1, verticalScale: 1, rotationDeg: 0,
        referenceBox: { width: layer.width, height: layer.height }, anchor: { x: (ax - box.x) / box.width, y: (origin.y - box.y) / box.height },
        paragraphBox: null, runs: [{ start: 0, end: c.text.length, fontName: 'DejaVuSans', fontSize: c.size * UNITS_PER_PX, color: '#000000', fauxBold: false, fauxItalic: false }],
      };
      const plan = await page.evaluate(([doc]) => window.planSwitch(doc, 's1', 't1'), [albumWith(layer, record)]);
      assert.equal(plan.error, undefined, JSON.stringify(plan.error));
      t.diagnostic(`${c.text}: ${plan.deviation.value} ${plan.deviation.unit} (${plan.deviation.units.toFixed(2)} units)`);
      assert.equal(plan.deviation.unit, 'mm');
      assert.ok(plan.deviation.units / 3 < 0.5, `${c.text}: ${plan.deviation.units / 3} mm`);
      assert.equal(plan.deviation.exceedsLimit, false);
      assert.equal(plan.node.fontFamily, 'DejaVu Sans');
      assert.equal(plan.node.useRasterFallback, false);
    }
  });

  test('a font that is not installed is listed and nothing is planned', async () => {
    const box = { x: 100, y: 100, width: 400, height: 80 };
    const record = { origin: 'psd', text: 'Hoa', fontName: 'Didot-Bold', fontSize: 60, color: '#000000', align: 'left', referenceBox: { width: 400, height: 80 }, anchor: null, paragraphBox: null, runs: [] };
    const plan = await page.evaluate(([doc]) => window.planSwitch(doc, 's1', 't1'), [albumWith(box, record)]);
    assert.deepEqual(plan.error, { name: 'LiveTextSwitchError', code: 'fontMissing', message: 'Missing fonts: Didot-Bold', fonts: ['Didot-Bold'] });
  });
});
