// The Vault panel in Chromium: a failed catalog load told with Retry, the
// photo count filter, rating marks and counts, and a tile applied to the open
// spread as one undo step; a burst of wheel notches scrolls a long grid.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { useHarness, hasChromium } from '../support/browser.js';
import { createDocument } from '../../src/document/model.js';

const skip = hasChromium() ? false : 'chromium is not installed';

const slots = (n) => Array.from({ length: n }, (_, i) => ({ x: (i % 5) * 0.1 + (i % 5 >= 3 ? 0.05 : 0), y: Math.floor(i / 5) * 0.2, w: 0.08, h: 0.15 }));
const entry = (id, n) => ({
  id, name: `Mẫu ${n}`, pageMode: 'double-spread', photoCount: n, category: 'wedding', albumStyleTab: 'phong-su', albumSizeTab: 'album-25x35',
  canvasRatio: 50 / 35, background: '#ffffff', slots: slots(n),
});
const templates = [entry('t2', 2), entry('t3', 3), entry('t10', 10), entry('t12', 12)];
function album() {
  const doc = createDocument({ innerSpreadCount: 1, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, dpi: 300, safeZoneMm: 5 });
  return { ...doc, currentSpreadId: doc.spreads.find((s) => !s.isCover).id };
}

describe('the Vault panel in Chromium', { skip }, () => {
  const harness = useHarness(fileURLToPath(new URL('./vault-page/', import.meta.url)));
  async function open(options) {
    const page = await harness.browser.newPage({ viewport: { width: 360, height: 760 } });
    page.on('pageerror', (e) => { throw e; });
    await page.goto(`${harness.server.origin}/`);
    await page.waitForFunction(() => Boolean(window.__vault));
    await page.evaluate(([d, o]) => window.__vault.mount(d, o), [album(), options]);
    return page;
  }
  const tileIds = (page) => page.$$eval('[data-template-id]', (els) => els.map((e) => e.dataset.templateId).join(' '));

  it('a failed load says so with Retry; the retry lists the tiles; photo count "10" lists 10 and more', async () => {
    const page = await open({ templates, failFirst: true });
    await page.getByText('The list could not be loaded').waitFor();
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.locator('[data-template-id]').first().waitFor();
    assert.equal(await tileIds(page), 't2 t3 t10 t12');
    await page.selectOption('[data-testid="vault-count"]', '10');
    await page.waitForFunction(() => document.querySelectorAll('[data-template-id]').length === 2);
    assert.equal(await tileIds(page), 't10 t12');
    await page.selectOption('[data-testid="vault-count"]', '7');
    await page.getByText('No matching templates').waitFor();
    await page.close();
  });

  it('rating mode: keep twice clears, reject hides from "All", counts follow', async () => {
    const page = await open({ templates, curation: true });
    await page.locator('[data-template-id="t2"]').waitFor();
    const counts = () => page.locator('.vault-counts').textContent();
    assert.equal(await counts(), '★ 0 · ✕ 0 · 4 unrated');
    const keep = page.locator('[data-template-id="t2"] button[aria-label="Keep"]');
    await keep.click();
    assert.equal(await counts(), '★ 1 · ✕ 0 · 3 unrated');
    await keep.click();
    assert.equal(await counts(), '★ 0 · ✕ 0 · 4 unrated');
    await page.locator('[data-template-id="t3"] button[aria-label="Reject"]').click();
    await page.waitForFunction(() => !document.querySelector('[data-template-id="t3"]'));
    assert.equal(await counts(), '★ 0 · ✕ 1 · 3 unrated');
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });

  it('five quick wheel notches scroll a long grid and bring later rows in; the panel stays', async () => {
    const many = Array.from({ length: 240 }, (_, i) => entry(`m${i}`, 2 + (i % 4)));
    const page = await open({ templates: many });
    const errors = [];
    page.removeAllListeners('pageerror');
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.locator('[data-template-id="m0"]').waitFor();
    const grid = page.getByTestId('vault-grid');
    const box = await grid.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 5; i += 1) await page.mouse.wheel(0, 120);
    await page.waitForFunction(() => document.querySelector('[data-testid="vault-grid"]')?.scrollTop >= 400, null, { timeout: 20000 })
      .catch(() => assert.fail(`the grid did not scroll by five notches; page errors: ${errors.join(' | ')}`));
    // the rows scrolled into view are drawn, the first ones are let go
    await page.waitForFunction(() => {
      const grid = document.querySelector('[data-testid="vault-grid"]');
      const r = grid.getBoundingClientRect();
      return [...grid.querySelectorAll('[data-template-id]')].some((t) => {
        const b = t.getBoundingClientRect();
        return b.top >= r.top && b.bottom <= r.bottom && Number(t.dataset.templateId.slice(1)) > 8;
      });
    }, null, { timeout: 20000 }).catch(() => assert.fail(`no later tile came into view; page errors: ${errors.join(' | ')}`));
    assert.deepEqual(errors, []);
    assert.equal(await page.locator('[data-testid="vault-count"]').count(), 1, 'the panel is still shown');
    await page.close();
  });

  it('Enter on a tile applies it to the spread as one undo step', async () => {
    const page = await open({ templates });
    await page.locator('[data-template-id="t3"]').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__vault.toasts().some((t) => t[1] === 'Template applied to the page'));
    const frames = await page.evaluate(() => window.__vault.doc().spreads.find((s) => s.id === window.__vault.doc().currentSpreadId).nodes.filter((n) => n.type === 'photo').length);
    assert.equal(frames, 3);
    assert.equal(await page.evaluate(() => window.__vault.undoLabel()), 'historyApplyTemplate');
    await page.evaluate(() => window.__vault.undo());
    assert.equal(await page.evaluate(() => window.__vault.doc().spreads.find((s) => s.id === window.__vault.doc().currentSpreadId).nodes.length), 0);
    await page.close();
  });
});
