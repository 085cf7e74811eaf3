// The design import dialog in Chromium: its phases, a second file replacing
// the first, a role change rebuilding the layout while the
// user's keep and text choices stay, a reader failure told as a sentence
// with the technical text under Details, applying as one undo step, saving
// through My templates, and axe on the open dialog.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { axeSource, hasChromium, useHarness } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';

describe('the design import dialog in Chromium', { skip }, () => {
  const harness = useHarness(fileURLToPath(new URL('./dialog-page/', import.meta.url)));
  async function open(locale = 'en') {
    const page = await harness.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${harness.server.origin}/`);
    await page.waitForFunction(() => Boolean(window.__dir));
    await page.evaluate((l) => window.__dir.mount({ locale: l }), locale);
    await page.getByRole('dialog', { name: locale === 'en' ? 'Import template from Photoshop' : 'Nhập mẫu từ Photoshop' }).waitFor();
    return { page, errors };
  }
  const dir = (page, fn, ...args) => page.evaluate(([f, a]) => window.__dir[f](...a), [fn, args]);
  const phase = (page) => page.getAttribute('[data-testid="design-import"]', 'data-phase');
  const choose = (page) => page.click('[data-action="choose-design"]');
  async function readFile(page, name) {
    await dir(page, 'pick', `/home/u/${name}`);
    await choose(page);
    await page.waitForFunction(() => window.__dir.waiting('read') === 1);
    await dir(page, 'answerRead', 0, name);
    await page.getByTestId('template-review').waitFor();
  }

  it('reads with "Reading file…", a second file replaces the first, and a role change rebuilds keeping keep and text edits', async () => {
    const { page, errors } = await open();
    await dir(page, 'pick', '/home/u/old.psd', '/home/u/new.psd');
    await choose(page);
    await page.getByText('Reading file…').waitFor();
    assert.equal(await phase(page), 'reading');
    assert.deepEqual((await dir(page, 'calls'))[0], ['pick', 'Choose a PSD, PSB, AI or PDF file', 'Design files (PSD, PSB, AI, PDF)']);
    // the choose button is busy while reading; the second file is chosen once the first is shown
    await dir(page, 'answerRead', 0, 'old.psd');
    await page.getByTestId('template-review').waitFor();
    await choose(page);
    await page.waitForFunction(() => window.__dir.waiting('read') === 1);
    await dir(page, 'answerRead', 0, 'new.psd');
    await page.waitForFunction(() => document.querySelector('[data-testid="design-import"]').dataset.phase === 'ready');
    assert.equal(await page.textContent('[data-testid="import-size"]'), 'Single-page template · 300.0 × 200.0 mm · 300 × 200 px');
    assert.equal(await page.textContent('[data-testid="import-counts"]'), '2 photo frames · 1 image layers · 1 text bitmaps · 1 ignored');
    assert.match(await page.textContent('[data-testid="import-warnings"]'), /"Ảnh 1": layer effects \(drop shadow\) are not kept\./u);
    assert.match(await page.textContent('.dir-layers'), /Photo frames \(2\).*Text \(1\).*Background \(2\).*Unused layers \(1\)/u);
    // the role rows: allowed roles and the detail line
    const detail = await page.textContent('[data-layer-role="4"] .dir-item-detail');
    assert.equal(detail, 'Pixels · named as a guide or note');

    // drop "Ảnh 2", edit the title's text
    await page.locator('[data-review-item="2"] input[type="checkbox"]').uncheck();
    await page.click('[data-review-item="3"] button[aria-label="Edit \\"Tiêu đề\\""]');
    await page.fill('[data-review-item="3"] input[aria-label="Text"]', 'Lan ♥ Minh');

    // the guide becomes an image layer: rebuilt while "Building layout…" shows
    await dir(page, 'holdBuilds', true);
    await page.selectOption('[data-layer-role="4"] select', 'decoration');
    await page.getByText('Building layout…').waitFor();
    assert.equal(await phase(page), 'rebuilding');
    await dir(page, 'releaseBuild');
    await page.waitForFunction(() => document.querySelector('[data-testid="design-import"]').dataset.phase === 'ready');
    await dir(page, 'holdBuilds', false);
    assert.equal(await page.textContent('[data-layer-role="4"] .dir-item-detail'), 'Pixels · changed by you');
    assert.equal(await page.locator('[data-review-item="2"] input[type="checkbox"]').isChecked(), false, 'the dropped frame stays dropped');
    assert.equal(await page.inputValue('[data-review-item="3"] input[aria-label="Text"]'), 'Lan ♥ Minh', 'the text edit stays');
    assert.match(await page.textContent('.dir-layers'), /Ornaments \(1\)/u);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('a read still running when the dialog closes is dropped: reopened, the dialog is empty', async () => {
    const { page } = await open();
    await dir(page, 'pick', '/home/u/slow.psd');
    await choose(page);
    await page.waitForFunction(() => window.__dir.waiting('read') === 1);
    await page.evaluate(() => window.__dir.show(false));
    // the dialog is gone before it is opened again, as a user sees it: two
    // renders close together may otherwise be taken as one that never closed
    await page.getByTestId('design-import').waitFor({ state: 'detached' });
    await page.evaluate(() => window.__dir.show(true));
    await dir(page, 'answerRead', 0, 'slow.psd');
    await page.waitForTimeout(300);
    assert.equal(await phase(page), 'idle');
    assert.equal(await page.getByTestId('template-review').count(), 0);
    await page.close();
  });

  it('reader failures are sentences with the technical text under Details; Close dismisses them', async () => {
    const cases = [
      ['en', 'unsupportedColorMode', 'Colour mode 4 is not RGB', 'The PSD must be RGB. In Photoshop: Image → Mode → RGB Color.'],
      ['en', 'parseFailed', 'The Photoshop file could not be read: Invalid signature', 'The Photoshop file could not be read: Invalid signature'],
      ['vi', 'tooManyLayers', '1200 layers; at most 1000 are imported', 'Tài liệu Photoshop có quá nhiều lớp để nhập (tối đa 1.000). Hãy gộp bớt lớp trong Photoshop.'],
    ];
    for (const [locale, code, message, sentence] of cases) {
      const { page } = await open(locale);
      await dir(page, 'pick', '/home/u/bad.psd');
      await choose(page);
      await page.waitForFunction(() => window.__dir.waiting('read') === 1);
      await dir(page, 'failRead', 0, code, message);
      const alert = page.locator('.dir-error[role="alert"]');
      await alert.waitFor();
      assert.equal(await alert.locator('p').textContent(), sentence, code);
      const details = alert.locator('[data-testid="failure-details"]');
      assert.equal(await details.locator('summary').textContent(), locale === 'en' ? 'Details' : 'Chi tiết');
      assert.equal(await details.locator('code').textContent(), message);
      await alert.getByRole('button', { name: locale === 'en' ? 'Close' : 'Đóng' }).click();
      assert.equal(await phase(page), 'idle');
      assert.equal(await page.locator('.dir-error').count(), 0);
      await page.close();
    }
  });

  it('a file the core refuses for its extension is told by its kind, the core text under Details', async () => {
    const cases = [
      ['en', 'Logo.ai', '/home/u/Logo.ai was saved without PDF compatibility; re-save it in Illustrator with "Create PDF Compatible File"',
        'The AI file was saved without PDF content. In Illustrator: Save As → turn on "Create PDF Compatible File".'],
      ['vi', 'Lớn.psd', '/home/u/Lớn.psd is not a valid .psd file',
        'Tệp không phải tài liệu Photoshop (.psd). Tài liệu Photoshop lớn (PSB) phải có đuôi .psb, tệp PDF phải có đuôi .pdf.'],
    ];
    for (const [locale, name, message, sentence] of cases) {
      const { page } = await open(locale);
      await dir(page, 'pick', `/home/u/${name}`);
      await choose(page);
      await page.waitForFunction(() => window.__dir.waiting('read') === 1);
      await dir(page, 'failNativeRead', 0, 'decode_failed', message);
      const alert = page.locator('.dir-error[role="alert"]');
      await alert.waitFor();
      assert.equal(await alert.locator('p').textContent(), sentence, name);
      assert.equal(await alert.locator('[data-testid="failure-details"] code').textContent(), message);
      await page.close();
    }
  });

  it('applies to the open spread as one undo step and saves to My templates with a group and a picture', async () => {
    const { page } = await open();
    await readFile(page, 'Lan Minh.psd');
    await page.selectOption('select[aria-label="Page"]', 'rightPage');
    await page.click('[data-action="apply-design"]');
    await page.getByText('Template applied to the spread').waitFor();
    const nodes = await dir(page, 'spreadNodes');
    assert.deepEqual(nodes.filter((n) => n.startsWith('photo:')).sort(), ['photo:Ảnh 1', 'photo:Ảnh 2']);
    assert.equal(await dir(page, 'undoLabel'), 'historyApplyTemplate');
    await dir(page, 'undo');
    assert.deepEqual(await dir(page, 'spreadNodes'), []);

    await page.click('[data-action="save-design"]');
    const naming = page.getByRole('dialog', { name: 'Save to My templates' });
    assert.equal(await naming.getByRole('textbox', { name: 'Name' }).inputValue(), 'Lan Minh');
    assert.equal(await naming.getByRole('combobox', { name: 'Group' }).inputValue(), 'Album 30×20');
    await naming.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Added "Lan Minh" to My templates').waitFor();
    const calls = (await dir(page, 'calls')).filter((c) => c[0] === 'save' || c[0] === 'write');
    assert.deepEqual(calls, [
      ['save', 'Lan Minh', 'Album 30×20', 'preview.jpg'],
      ['write', 'tpl-1', 'layer-1.png', true],
      ['write', 'tpl-1', 'preview.jpg', true],
    ]);
    await page.close();
  });

  it('axe finds no faults on the dialog with a review shown', async () => {
    const { page } = await open();
    await readFile(page, 'Lan Minh.psd');
    await page.evaluate(axeSource());
    const violations = await page.evaluate(async () => {
      const result = await window.axe.run(document.querySelector('[role="dialog"]'), { resultTypes: ['violations'] });
      return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(violations, []);
    await page.close();
  });
});
