// The Document tab of Preferences in Chromium on an open album: page setup
// (dpi alone applies at once, a new page size asks first, Revert, bounds)
// and the couple's names edited live as one undo step.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const pageDir = fileURLToPath(new URL('./page', import.meta.url));
const harness = useHarness(pageDir);

async function openTab({ date } = {}) {
  const ctx = await harness.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(() => localStorage.setItem('fc.locale', 'en'));
  await page.goto(`${harness.server.origin}/?view=prefs${date !== undefined ? `&date=${encodeURIComponent(date)}` : ''}`);
  await page.waitForSelector('.doc-tab');
  return { ctx, page, errors };
}

const docState = (page) => page.evaluate(() => {
  const s = window.__np.documentStore.getState();
  const d = s.document;
  return {
    setup: [d.pageWidthMm, d.pageHeightMm, d.dpi, d.bleedMm, d.safeZoneMm], groomName: d.groomName, brideName: d.brideName,
    weddingDate: d.weddingDate, undo: s.historyEntries().filter((e) => e.kind !== 'redo').map((e) => e.label ?? e.command?.label), transaction: s.transactionActive,
  };
});

async function setNumber(page, label, text) {
  const input = page.getByRole('tabpanel').getByLabel(label, { exact: true });
  await input.fill(text);
  await input.press('Enter');
}

const confirm = (page) => page.getByRole('dialog', { name: 'Resize the album?' });

describe('Document tab in Chromium', { skip }, () => {
  test('a dpi-only change applies without the resize question; a new width asks, Cancel keeps the page', async () => {
    const { ctx, page, errors } = await openTab();
    const apply = page.getByTestId('doc-apply');
    assert.equal(await apply.isDisabled(), true, 'nothing changed yet');
    await setNumber(page, 'Export DPI', '350');
    await apply.click();
    assert.equal(await confirm(page).count(), 0);
    assert.deepEqual((await docState(page)).setup, [250, 350, 350, 3, 10]);
    await page.locator('.fc-toast', { hasText: 'Page setup updated' }).waitFor();
    assert.equal(await apply.isDisabled(), true);

    await setNumber(page, 'Width', '300');
    assert.equal(await page.getByTestId('doc-preset').locator('option:checked').textContent(), '30 × 35 cm');
    await apply.click();
    await confirm(page).waitFor();
    assert.match(await confirm(page).textContent(), /The page size changes from 250 × 350 mm to 300 × 350 mm; every layer keeps its position and proportions on the page\./);
    await confirm(page).getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual((await docState(page)).setup, [250, 350, 350, 3, 10], 'Cancel changes nothing');
    await apply.click();
    await confirm(page).getByRole('button', { name: 'Resize' }).click();
    assert.deepEqual((await docState(page)).setup, [300, 350, 350, 3, 10]);
    assert.equal(await page.getByRole('dialog', { name: 'Preferences' }).count(), 1, 'Preferences stay open');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('Revert restores the document’s values; out-of-bounds values are told and cannot be applied', async () => {
    const { ctx, page } = await openTab();
    await page.getByTestId('doc-preset').selectOption('album-40x40');
    await setNumber(page, 'Bleed', '5');
    await setNumber(page, 'Safe zone', '31');
    assert.deepEqual(await page.locator('.doc-error').allTextContents(), ['Between 0 and 30 mm']);
    assert.equal(await page.getByTestId('doc-apply').isDisabled(), true);
    await setNumber(page, 'Export DPI', '140');
    assert.deepEqual(await page.locator('.doc-error').allTextContents(), ['Between 150 and 600 DPI', 'Between 0 and 30 mm']);
    await page.getByRole('button', { name: 'Revert' }).click();
    const field = (label) => page.getByRole('tabpanel').getByLabel(label, { exact: true }).inputValue();
    const fields = async () => [await field('Width'), await field('Height'), await field('Export DPI'), await field('Bleed'), await field('Safe zone')];
    // A number field shows its new value once React has run its effects: a busy machine may need a moment.
    let shown = await fields();
    for (let i = 0; i < 50 && JSON.stringify(shown) !== JSON.stringify(['250', '350', '300', '3.0', '10.0']); i += 1) {
      await page.waitForTimeout(100);
      shown = await fields();
    }
    assert.deepEqual(shown, ['250', '350', '300', '3.0', '10.0']);
    assert.equal(await page.getByTestId('doc-preset').locator('option:checked').textContent(), '25 × 35 cm');
    assert.equal(await page.locator('.doc-error').count(), 0);
    assert.deepEqual((await docState(page)).undo, [], 'nothing was applied');
    await ctx.close();
  });

  test('a name edit is live, one undo step, committed by Enter; Escape cancels it without closing Preferences', async () => {
    const { ctx, page } = await openTab();
    const groom = page.getByRole('tabpanel').getByLabel('Groom name', { exact: true });
    await groom.click();
    await groom.press('End');
    await page.keyboard.type(' Anh');
    let state = await docState(page);
    assert.deepEqual([state.groomName, state.transaction], ['Minh Anh', true], 'each keystroke shows in the album');
    await groom.press('Enter');
    state = await docState(page);
    assert.deepEqual([state.groomName, state.transaction, state.undo], ['Minh Anh', false, ['historyEditProjectInfo']]);
    await page.evaluate(() => window.__np.documentStore.getState().undo());
    assert.equal((await docState(page)).groomName, 'Minh', 'one undo takes back the whole edit');
    assert.equal(await groom.inputValue(), 'Minh');

    const bride = page.getByRole('tabpanel').getByLabel('Bride name', { exact: true });
    await bride.click();
    await page.keyboard.type('XYZ');
    assert.equal((await docState(page)).brideName, 'NgọcXYZ');
    await page.keyboard.press('Escape');
    state = await docState(page);
    assert.deepEqual([state.brideName, state.transaction], ['Ngọc', false]);
    assert.equal(await bride.inputValue(), 'Ngọc');
    assert.equal(await page.getByRole('dialog', { name: 'Preferences' }).count(), 1);

    // Leaving the field commits what was typed.
    await bride.click();
    await page.keyboard.type('!');
    await groom.click();
    assert.deepEqual([(await docState(page)).brideName, (await docState(page)).transaction], ['Ngọc!', false]);
    await ctx.close();
  });

  test('the wedding date is written DD.MM.YYYY at once; impossible or unreadable dates are told', async () => {
    const { ctx, page } = await openTab();
    const group = page.getByRole('tabpanel').getByRole('group', { name: 'Wedding date' });
    assert.equal(await group.locator('[data-part="day"]').inputValue(), '28');
    await group.locator('[data-part="day"]').click();
    await page.keyboard.type('05');
    await group.locator('[data-part="month"]').click();
    await page.keyboard.type('03');
    await group.locator('[data-part="year"]').click();
    await page.keyboard.type('2027');
    await page.keyboard.press('Enter');
    assert.equal((await docState(page)).weddingDate, '05.03.2027');
    await group.locator('[data-part="month"]').click();
    await page.keyboard.type('02');
    await group.locator('[data-part="day"]').click();
    await page.keyboard.type('30');
    await page.keyboard.press('Enter');
    assert.equal(await page.getByTestId('doc-date-error').textContent(), 'Not a real date: enter a day, month and year');
    assert.equal((await docState(page)).weddingDate, '05.03.2027', 'an impossible date is not written');
    await ctx.close();

    // A date typed to its last digit is the album's at once: Escape then closes Preferences and keeps it.
    const closing = await openTab();
    const field = closing.page.getByRole('tabpanel').getByRole('group', { name: 'Wedding date' });
    await field.locator('[data-part="day"]').click();
    await closing.page.keyboard.type('1708');
    await closing.page.keyboard.type('2026');
    assert.equal((await docState(closing.page)).weddingDate, '17.08.2026', 'the complete date is written without Enter');
    await closing.page.keyboard.press('Escape');
    await closing.page.getByRole('dialog', { name: 'Preferences' }).waitFor({ state: 'detached' });
    assert.equal((await docState(closing.page)).weddingDate, '17.08.2026');
    await closing.ctx.close();

    const unreadable = await openTab({ date: 'some day in spring' });
    assert.equal(await unreadable.page.getByTestId('doc-date-error').textContent(), 'Not a real date: enter a day, month and year');
    await unreadable.ctx.close();
  });
});
