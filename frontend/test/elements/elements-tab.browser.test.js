// The Elements tab in Chromium, in the editor frame on the fixture album:
// what it writes on the dark theme must be readable (the wedding calendar's
// note and its button, the selected sub-tab of Mine).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';
import { openInspector } from '../inspector/support.js';
import { fixtureAlbum } from '../canvas/support/fixture.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('../inspector/page', import.meta.url)));

/** WCAG contrast of an element's text against the first opaque background behind it. */
function contrastOf(selector) {
  const el = document.querySelector(selector);
  if (!el) return null;
  const rgba = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
  const lum = ([r, g, b]) => {
    const c = [r, g, b].map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  let back = null;
  for (let e = el; e && !back; e = e.parentElement) {
    const bg = rgba(getComputedStyle(e).backgroundColor);
    if (bg.length >= 3 && (bg.length === 3 || bg[3] > 0.5)) back = bg;
  }
  back ??= [255, 255, 255];
  const fore = lum(rgba(getComputedStyle(el).color));
  const b = lum(back);
  return (Math.max(fore, b) + 0.05) / (Math.min(fore, b) + 0.05);
}

describe('the Elements tab in Chromium', { skip }, () => {
  test('the calendar note without a wedding date and the selected Mine sub-tab read at 4.5:1 or better, nothing overlaps', async () => {
    for (const locale of ['en', 'vi']) {
      const { ctx, page, errors, I } = await openInspector(harness, { doc: { ...fixtureAlbum(), weddingDate: '' }, locale });
      await I(() => window.__inspector.leftTab('elements'));
      const category = page.locator('.el-bar select');
      await category.waitFor();
      await category.selectOption('calendar');
      const note = page.locator('.el-note');
      await note.waitFor();
      const ratio = await page.evaluate(contrastOf, '.el-note > span');
      assert.ok(ratio >= 4.5, `${locale}: the note reads at ${ratio?.toFixed(2)}:1`);
      const text = await note.locator('span').boundingBox();
      const button = await note.locator('button').boundingBox();
      const apart = text.x + text.width <= button.x || button.y >= text.y + text.height;
      assert.ok(apart, `${locale}: the button sits beside or below the note, not over it: ${JSON.stringify({ text, button })}`);
      assert.ok(await page.evaluate(contrastOf, '.el-note button') >= 4.5, `${locale}: the button reads`);

      await category.selectOption('mine');
      await page.locator('.el-subtabs button.is-active').waitFor();
      const tab = await page.evaluate(contrastOf, '.el-subtabs button.is-active');
      assert.ok(tab >= 4.5, `${locale}: the selected sub-tab reads at ${tab?.toFixed(2)}:1`);
      assert.deepEqual(errors, []);
      await ctx.close();
    }
  });
});
