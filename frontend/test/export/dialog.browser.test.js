// The export dialogs in Chromium over a fake bridge: presets and their tips,
// saved lab specs, damaged storage, preflight with jumps and blocking, a whole
// run with raw bodies checked by ImageMagick, cancel, outside the desktop app,
// and the social dialog.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasChromium, FAKE_HUB_SCRIPT, fakeCommands, useHarness } from '../support/browser.js';
import { decodeExportHeader } from '../../src/invoke-core/bridge.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));
const LAB_KEY = 'nubo.export.labPresets';
// Each page's raw rows (megabytes) cross the browser's request interception to the fake core,
// which takes seconds a page on a busy machine: a whole run is waited for this long.
const RUN_WAIT = { timeout: 120000 };

/**
 * The core's export commands: pages encoded from their rows are kept as
 * {request, rows (RGBA bytes in order)} in `pages` for the test to look at.
 */
function backend({ writeDelay = 0 } = {}) {
  let n = 0;
  const pages = new Map();
  return {
    pages,
    export_begin: () => ({ jobId: 'job-1', dir: '/home/user/Exports/Export_2026-05-09' }),
    export_write_image: async (args, entry) => {
      const h = decodeExportHeader(entry.headers['nubo-export']);
      if (writeDelay) await new Promise((r) => setTimeout(r, writeDelay));
      n += 1;
      return { path: `/home/user/Exports/Export_2026-05-09/${h.fileName}`, fileName: h.fileName, bytesWritten: entry.bytes.length, widthPx: 1, heightPx: 1, dpi: h.dpi };
    },
    export_page_begin: ({ request }) => {
      pages.set(request.fileName, { request, rows: [] });
      return { fileName: request.fileName };
    },
    export_page_rows: async (args, entry) => {
      const h = decodeExportHeader(entry.headers['nubo-export']);
      const page = pages.get(h.fileName);
      page.rows.push(entry.bytes);
      if (writeDelay) await new Promise((r) => setTimeout(r, writeDelay));
      return { receivedRows: h.row + h.rows };
    },
    export_page_write: ({ fileName }) => {
      const { request } = pages.get(fileName);
      n += 1;
      return { path: `/home/user/Exports/Export_2026-05-09/${fileName}`, fileName, bytesWritten: 1, widthPx: request.widthPx, heightPx: request.heightPx, dpi: request.dpi };
    },
    export_finish: () => ({ dir: '/home/user/Exports/Export_2026-05-09', files: Array.from({ length: n }, (_, i) => `/home/user/Exports/Export_2026-05-09/f${i}.jpg`) }),
    export_cancel: () => true,
    export_build_pdf: () => '/home/user/Exports/Export_2026-05-09/preview.pdf',
    reveal_in_finder: () => null,
  };
}

async function openPage(query = '', { storage = {}, handlers = backend(), desktop = true, locale = 'en' } = {}) {
  const ctx = await harness.browser.newContext({ viewport: { width: 1280, height: 1000 } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(([l, s]) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('fc.locale', l);
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, [locale, storage]);
  if (desktop) await page.addInitScript(FAKE_HUB_SCRIPT);
  const calls = await fakeCommands(page, handlers);
  await page.goto(`${harness.server.origin}/${query}`);
  await page.waitForSelector('[data-testid="export-options"]');
  return { ctx, page, errors, calls };
}

const dialog = (page) => page.getByRole('dialog');
const purpose = (page) => dialog(page).locator('select').first();
const tip = (page) => page.getByTestId('export-settings-tip').textContent();

describe('album export dialog in Chromium', { skip }, () => {
  test('a purpose sets its values and tip; an edit that breaks it shows Custom', async () => {
    const { ctx, page, errors } = await openPage();
    assert.equal(await purpose(page).locator('option:checked').textContent(), 'Send to the print lab');
    await purpose(page).selectOption('client_proof');
    assert.equal(await tip(page), 'JPG · 200 DPI · no bleed · high quality');
    await dialog(page).locator('summary').click();
    const dpi = dialog(page).getByLabel('DPI', { exact: true });
    await dpi.fill('250');
    await dpi.press('Enter');
    assert.equal(await purpose(page).locator('option:checked').textContent(), 'Custom');
    assert.equal(await tip(page), 'JPG · 250 DPI · no bleed · high quality');
    // Remembered for the next opening.
    const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('nubo-album:export-prefs:album:v1')));
    assert.deepEqual([saved.dpi, saved.bleedChoice, saved.jpegQuality, saved.presetKey], [250, 'none', 8, null]);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a spec saved as "print lab" over "Print Lab" keeps its id; damaged storage is reported', async () => {
    const stored = JSON.stringify([{ id: 'lab-1', name: 'Print Lab', format: 'png', dpi: 400, bleedMm: 5, jpegQuality: 10, cropMarks: true, unit: 'page' }]);
    const { ctx, page } = await openPage('', { storage: { [LAB_KEY]: stored } });
    assert.equal(await purpose(page).locator('option[value="user:lab-1"]').textContent(), 'Print Lab');
    await purpose(page).selectOption('__save');
    const name = dialog(page).getByLabel('Lab name');
    assert.equal(await dialog(page).getByRole('button', { name: 'Save', exact: true }).isDisabled(), true);
    await name.fill('print lab');
    await name.press('Enter');
    const list = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), LAB_KEY));
    assert.deepEqual(list, [{ id: 'lab-1', name: 'print lab', format: 'jpeg', dpi: 300, bleedMm: 3, jpegQuality: 12, cropMarks: false, unit: 'spread' }]);
    assert.equal(await purpose(page).locator('option:checked').textContent(), 'print lab');
    await dialog(page).getByRole('button', { name: 'Remove "print lab"' }).click();
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), LAB_KEY), '[]');
    await ctx.close();

    const broken = await openPage('', { storage: { [LAB_KEY]: '[{"id":"x"}, 3' } });
    assert.equal(await dialog(broken.page).getByRole('alert').first().textContent(), 'Some saved settings were damaged and were skipped');
    await broken.ctx.close();
  });

  test('preflight warns at 150 dpi, blocks on a missing photo and jumps to the layer', async () => {
    const { ctx, page } = await openPage('?missing=1&folder=/home/user/Exports');
    await dialog(page).getByRole('button', { name: 'Choose…' }).click();
    const issues = page.getByTestId('export-issues');
    const texts = await issues.locator('.export-issue-message').allTextContents();
    assert.ok(texts.includes('Photo frame points to a photo no longer in the project'), texts.join('\n'));
    assert.ok(texts.includes('Photo reaches only 150 DPI at its placed size (200 recommended)'), texts.join('\n'));
    assert.deepEqual(await issues.locator('.fc-badge').first().textContent(), 'Error');
    assert.equal(await page.getByTestId('export-footer-note').textContent(), '1 preflight error left: fix them to export');
    assert.equal(await page.getByTestId('export-start').isDisabled(), true);
    await issues.locator('li', { hasText: 'no longer in the project' }).getByRole('button', { name: 'Show' }).click();
    const jumps = await page.evaluate(() => window.__exp.jumps);
    assert.equal(jumps.length, 1);
    assert.equal(jumps[0][1], 'node-lost');
    assert.equal(await page.getByTestId('export-issues').count(), 1, 'the jump closes nothing');
    await ctx.close();
  });

  test('a failed originals check is said in the window language, the core text under Details, and the other checks still run', async () => {
    for (const [locale, sentence] of [
      ['en', 'Could not check the originals: missing or changed photo files are not flagged below.'],
      ['vi', 'Không kiểm tra được ảnh gốc: ảnh gốc bị thiếu hoặc đã thay đổi sẽ không được đánh dấu bên dưới.'],
    ]) {
      const { ctx, page } = await openPage('?originals=fail', { locale });
      const alert = page.getByTestId('export-originals-failed');
      assert.ok((await alert.locator('p').textContent()).startsWith(sentence), await alert.textContent());
      const details = alert.locator('details');
      assert.equal(await details.evaluate((d) => d.open), false, 'the core text stays folded');
      assert.equal(await details.locator('code').textContent(), 'contract_violation: invalid args `assets` for command `check_modified_originals`');
      const texts = await page.getByTestId('export-issues').locator('.export-issue-message').allTextContents();
      assert.equal(texts.length > 0, true, 'the resolution check still ran');
      await ctx.close();
    }
  });

  test('exports every page through raw bodies at the chosen quality, then shows the result', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'nubo-export-dialog-'));
    try {
      const handlers = backend();
      const { ctx, page, calls, errors } = await openPage('', { handlers });
      await purpose(page).selectOption('client_proof');
      await dialog(page).locator('summary').click();
      const dpi = dialog(page).getByLabel('DPI', { exact: true });
      await dpi.fill('72');
      await dpi.press('Enter');
      await dialog(page).getByRole('radio', { name: 'Single pages' }).click();
      await dialog(page).getByRole('button', { name: 'Choose…' }).click();
      assert.equal(await dialog(page).locator('.fc-dialog-title').textContent(), 'Export album · 6 files');
      await page.getByTestId('export-start').click();
      await page.waitForSelector('[data-testid="export-result"]', RUN_WAIT);
      assert.equal(await page.getByTestId('export-result').getAttribute('data-status'), 'done');
      assert.equal(await dialog(page).locator('.export-result-title').textContent(), 'Export finished');
      const warnings = await dialog(page).locator('.export-warnings').textContent();
      assert.match(warnings, /Look "warm-film" is not available/);
      assert.match(warnings, /Decoration “Vệt sáng” is too complex to draw at full resolution and was printed as a picture at 172 DPI/, 'the resolution a decoration was printed at is named');

      // Every page goes to the core as raw rows, to be encoded there and written in plan order.
      const writes = calls.filter((c) => c.command === 'export_page_write');
      assert.deepEqual(writes.map((w) => [w.args.jobId, w.args.fileName]), [
        'Lan & Minh_01_Front cover.jpg', 'Lan & Minh_02_Page 1.jpg', 'Lan & Minh_03_Page 2.jpg', 'Lan & Minh_04_Page 3.jpg', 'Lan & Minh_05_Page 4.jpg', 'Lan & Minh_06_Back cover.jpg',
      ].map((name) => ['job-1', name]));
      // The 250 × 350 mm page (no bleed) at 72 dpi, quality 80 (level 8), its rows read back as drawn.
      const [w, h] = [Math.round((250 / 25.4) * 72), Math.round((350 / 25.4) * 72)];
      const { request, rows } = handlers.pages.get('Lan & Minh_02_Page 1.jpg');
      assert.deepEqual([request.format, request.quality, request.dpi, request.widthPx, request.heightPx, request.marks], ['jpeg', 80, 72, w, h, null]);
      const file = join(scratch, 'page.rgba');
      writeFileSync(file, Buffer.concat(rows.map((r) => Buffer.from(r))));
      const at = (y) => execFileSync('convert', ['-size', `${w}x${h}`, '-depth', '8', `rgba:${file}`, '-format', `%[pixel:p{10,${y}}]`, 'info:'], { encoding: 'utf8' });
      // The page of the drawing: its warm field, and its dark band across the middle third.
      assert.equal(at(5), 'srgba(217,160,122,1)');
      assert.equal(at(Math.round(h / 2)), 'srgba(32,48,64,1)');
      assert.deepEqual(calls.map((c) => c.command).filter((c) => !c.startsWith('export_page_')), ['export_begin', 'export_finish', 'export_sources_clear']);
      assert.deepEqual(await page.evaluate(() => window.__exp.usage), { albumsExported: 1, spreadsExported: 4, photosExported: 1 });
      await dialog(page).getByRole('button', { name: 'Show in folder' }).click();
      // The click returns before the command reaches the fake backend.
      for (let i = 0; i < 100 && calls.at(-1).command !== 'reveal_in_finder'; i += 1) await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual([calls.at(-1).command, calls.at(-1).args], ['reveal_in_finder', { path: '/home/user/Exports/Export_2026-05-09' }]);
      assert.deepEqual(errors, []);
      await ctx.close();
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  test('PSD: one open spread written as a layered file and opened in the PSD editor', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'nubo-export-psd-'));
    try {
      const handlers = {
        ...backend(),
        export_write_file: (args, entry) => {
          const h = decodeExportHeader(entry.headers['nubo-export']);
          return { path: `/home/user/Exports/Export_2026-05-09/${h.fileName}`, sizeBytes: entry.bytes.length };
        },
        export_finish: () => ({ dir: '/home/user/Exports/Export_2026-05-09', files: ['/home/user/Exports/Export_2026-05-09/Lan & Minh_01_Pages 1-2.psd'] }),
        open_in_photoshop: () => 'GIMP',
      };
      const { ctx, page, calls, errors } = await openPage('', { handlers });
      await dialog(page).getByRole('radio', { name: 'PSD' }).click();
      await dialog(page).locator('summary').click();
      const dpi = dialog(page).getByLabel('DPI', { exact: true });
      await dpi.fill('72');
      await dpi.press('Enter');
      await dialog(page).getByRole('button', { name: 'Choose…' }).click();
      const openBox = dialog(page).getByLabel('Open in Photoshop or another PSD editor after export');
      // Several files: nothing would be opened, so the choice is off and disabled.
      assert.equal(await page.getByTestId('export-start').textContent(), 'Export 4 PSD files');
      assert.deepEqual([await openBox.isChecked(), await openBox.isDisabled()], [false, true]);
      await dialog(page).getByRole('radio', { name: 'Open spread' }).click();
      assert.equal(await page.getByTestId('export-start').textContent(), 'Export PSD');
      assert.deepEqual([await openBox.isChecked(), await openBox.isDisabled()], [true, false]);
      await page.getByTestId('export-start').click();
      await page.waitForSelector('[data-testid="export-result"]', RUN_WAIT);
      assert.equal(await page.getByTestId('export-psd-note').textContent(), 'Exported a PSD with 2 layers · Opened in GIMP');
      const write = calls.find((c) => c.command === 'export_write_file');
      const header = decodeExportHeader(write.headers['nubo-export']);
      assert.equal(header.fileName, 'Lan & Minh_01_Pages 1-2.psd');
      assert.deepEqual(calls.find((c) => c.command === 'open_in_photoshop').args, { psdPath: `/home/user/Exports/Export_2026-05-09/${header.fileName}` });
      const file = join(scratch, 'spread.psd');
      writeFileSync(file, Buffer.from(write.bytes));
      const read = JSON.parse(execFileSync('/usr/bin/python3', [fileURLToPath(new URL('./psd/read_psd.py', import.meta.url)), file], { encoding: 'utf8' }));
      assert.deepEqual([read.width, read.height, read.dpi], [Math.round((506 / 25.4) * 72), Math.round((356 / 25.4) * 72), 72]);
      assert.deepEqual(read.layers.map((l) => [l.name, l.kind]), [['Background', 'pixel'], ['Portrait', 'pixel']]);
      assert.deepEqual(errors, []);
      await ctx.close();
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  test('a run put away goes on in a panel at the foot of the window, which cancels it and brings the dialog back', async () => {
    // Slow enough spreads that the run is still going when the panel cancels it.
    const { ctx, page, calls, errors } = await openPage('?renderDelay=4000', { handlers: backend() });
    await dialog(page).locator('summary').click();
    const dpi = dialog(page).getByLabel('DPI', { exact: true });
    await dpi.fill('72');
    await dpi.press('Enter');
    await dialog(page).getByRole('button', { name: 'Choose…' }).click();
    await page.getByTestId('export-start').click();
    await page.getByTestId('export-keep-editing').click();
    // Nothing modal is left over the editor: the panel alone says the export goes on.
    await page.waitForSelector('[data-testid="export-panel"][data-status="running"]');
    assert.equal(await page.locator('.fc-dialog-backdrop').count(), 0);
    assert.equal(await page.getByRole('region', { name: 'Album export' }).getByRole('progressbar').count(), 1);
    await page.getByTestId('export-panel-show').click();
    await page.waitForSelector('[data-testid="export-progress"]');
    await page.getByTestId('export-keep-editing').click();
    await page.getByTestId('export-panel-cancel').click();
    await page.waitForSelector('[data-testid="export-panel"][data-status="cancelled"]');
    assert.equal(await page.getByTestId('export-panel').locator('.export-panel-outcome').textContent(), 'Export cancelled');
    assert.deepEqual(calls.filter((c) => c.command === 'export_cancel').map((c) => c.args), [{ jobId: 'job-1' }]);
    // Shown again, the dialog holds the outcome; closed, nothing is left.
    await page.getByTestId('export-panel-show').click();
    await page.waitForSelector('[data-testid="export-result"][data-status="cancelled"]');
    await dialog(page).getByRole('button', { name: 'Close' }).first().click();
    assert.equal(await page.getByTestId('export-panel').count(), 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('cancelling mid-run asks the backend once to remove what was written', async () => {
    const { ctx, page, calls } = await openPage('?renderDelay=150', { handlers: backend({ writeDelay: 100 }) });
    await dialog(page).locator('summary').click();
    const dpi = dialog(page).getByLabel('DPI', { exact: true });
    await dpi.fill('72');
    await dpi.press('Enter');
    await dialog(page).getByRole('button', { name: 'Choose…' }).click();
    await page.getByTestId('export-start').click();
    await page.waitForSelector('[data-testid="export-progress"]');
    await dialog(page).getByRole('button', { name: 'Cancel export' }).click();
    await page.waitForSelector('[data-testid="export-result"][data-status="cancelled"]');
    assert.equal(await dialog(page).locator('.export-result-title').textContent(), 'Export cancelled');
    assert.deepEqual(calls.filter((c) => c.command === 'export_cancel').map((c) => c.args), [{ jobId: 'job-1' }]);
    assert.equal(calls.filter((c) => c.command === 'export_finish').length, 0);
    await dialog(page).getByRole('button', { name: 'Back to options' }).click();
    await page.waitForSelector('[data-testid="export-options"]');
    await ctx.close();
  });

  test('outside the desktop app the dialog says so and cannot start; Vietnamese texts', async () => {
    const { ctx, page, calls } = await openPage('', { desktop: false, locale: 'vi' });
    assert.equal(await page.getByTestId('export-footer-note').textContent(), 'Chỉ xuất được trong ứng dụng máy tính');
    assert.equal(await page.getByTestId('export-start').isDisabled(), true);
    assert.equal(await dialog(page).getByRole('button', { name: 'Chọn…' }).isDisabled(), true);
    assert.equal(calls.length, 0);
    await ctx.close();
  });
});

describe('social export dialog in Chromium', { skip }, () => {
  test('lists the files with their sizes, the carousel note, and exports them at 72 dpi', async () => {
    const { ctx, page, calls } = await openPage('?view=social');
    assert.equal(await dialog(page).locator('.fc-dialog-title').textContent(), 'Export posts · 3 files');
    await dialog(page).getByRole('radio', { name: 'Open post' }).click();
    assert.equal(await dialog(page).locator('.fc-dialog-title').textContent(), 'Export posts · 2 files');
    assert.deepEqual(await page.getByTestId('export-social-files').locator('li').allTextContents(), ['bai-02_1.jpg · 1080 × 1080 px', 'bai-02_2.jpg · 1080 × 1080 px']);
    assert.match(await dialog(page).locator('.export-notes').textContent(), /^Carousel: pick the files in number order/);
    await dialog(page).getByRole('radio', { name: 'All (2)' }).click();
    assert.equal(await dialog(page).locator('.fc-dialog-title').textContent(), 'Export posts · 3 files');
    await dialog(page).getByRole('radio', { name: 'PNG' }).click();
    await dialog(page).getByRole('button', { name: 'Choose folder…' }).click();
    await page.getByTestId('export-start').click();
    await page.waitForSelector('[data-testid="export-result"][data-status="done"]', RUN_WAIT);
    const pages = calls.filter((c) => c.command === 'export_page_begin').map((c) => c.args.request);
    assert.deepEqual(pages.map((p) => [p.fileName, p.format, p.dpi, p.widthPx, p.heightPx]),
      [['Tiệc_bai-01.png', 'png', 72, 1080, 1350], ['Tiệc_bai-02_1.png', 'png', 72, 1080, 1080], ['Tiệc_bai-02_2.png', 'png', 72, 1080, 1080]]);
    const prefs = JSON.parse(await page.evaluate(() => localStorage.getItem('nubo-album:export-prefs:social:v1')));
    assert.deepEqual([prefs.scope, prefs.format], ['all', 'png']);
    await ctx.close();
  });
});
