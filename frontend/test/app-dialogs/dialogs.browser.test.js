// The updater dialog, project packaging and the client presentation in
// Chromium over a fake core: what each state shows, the buttons it offers,
// progress from native events, and keys.
import { FAILURE_SENTENCES } from '../../src/ui/failure.js';
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasChromium, FAKE_HUB_SCRIPT, fakeCommands, useHarness, openHarnessPage, axeSource } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./page', import.meta.url)));

const INFO = {
  currentVersion: '0.3.0', available: true, version: '0.4.0', pubDate: '2026-05-01T10:00:00Z',
  notes: 'Faster PDF export.\nVietnamese text on curves.', downloadSize: 123456789, packageKind: 'thin', canInstall: true, installBlockReason: null,
};

const openPage = ({ locale = 'en', handlers = {}, query = '', desktop = true } = {}) => openHarnessPage(harness, {
  viewport: { width: 1280, height: 860 }, query, locale, desktop, handlers, ready: '[data-testid="open-updater"]',
});

const dialog = (page) => page.getByRole('dialog');

/** NUBO_SHOTS=<folder> keeps pictures of the screens. */
async function shot(page, name) {
  if (!process.env.NUBO_SHOTS) return;
  mkdirSync(process.env.NUBO_SHOTS, { recursive: true });
  // Buttons fade between states: take the picture once they have settled.
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))));
  await page.screenshot({ path: join(process.env.NUBO_SHOTS, name) });
}
const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__nuboShell.emit(n, p), [name, payload]);

describe('updater dialog in Chromium', { skip }, () => {
  test('an offered update: what it brings, its size and kind; installing follows the progress events', async () => {
    let finish;
    const { ctx, page, errors, calls } = await openPage({
      handlers: { updater_check: () => INFO, updater_install: () => new Promise((r) => { finish = r; }) },
    });
    await page.getByTestId('open-updater').click();
    await dialog(page).getByText('Update available: Nubo Album 0.4.0').waitFor();
    const text = await dialog(page).innerText();
    for (const line of ['Current version: 0.3.0', 'Released 1 May 2026', 'Download size: 117.7 MB (fast app-only update — keeps your vault intact)',
      'What’s new', 'Vietnamese text on curves.']) assert.ok(text.includes(line), `${line} in ${text}`);
    assert.equal(await dialog(page).getByTestId('updater-head').innerText(), 'NUBO ALBUM\nv0.4.0');
    assert.deepEqual(await dialog(page).locator('.fc-dialog-footer button').allInnerTexts(), ['Later', 'Update & Restart']);
    await shot(page, 'updater-available.png');

    await dialog(page).getByRole('button', { name: 'Update & Restart' }).click();
    await dialog(page).getByText('Downloading update…').waitFor();
    await emit(page, 'updater:progress', { phase: 'downloading', downloaded: 45678901, total: 123456789 });
    await dialog(page).getByText('43.6 MB / 117.7 MB (37%)').waitFor();
    assert.equal(await dialog(page).locator('.fc-dialog-footer button').count(), 0, 'no way out while installing');
    assert.equal(await dialog(page).locator('.fc-dialog-close').count(), 0);
    await page.keyboard.press('Escape');
    assert.equal(await dialog(page).count(), 1, 'Escape does not close it either');
    await shot(page, 'updater-installing.png');
    await emit(page, 'updater:progress', { phase: 'verifying', downloaded: 123456789, total: 123456789 });
    await dialog(page).getByText('Verifying signature & checksum…').waitFor();
    await emit(page, 'updater:progress', { phase: 'bogus' });
    finish(null);
    assert.deepEqual(calls.map((c) => c.command), ['updater_check', 'updater_install']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('once an update is known, opening the dialog again (the menu command, the settings menu) asks the server anew', async () => {
    let answer = INFO;
    const { ctx, page, calls } = await openPage({ handlers: { updater_check: () => answer } });
    await page.getByTestId('open-updater').click();
    await dialog(page).getByText('Update available: Nubo Album 0.4.0').waitFor();
    await dialog(page).getByRole('button', { name: 'Later' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    // A newer release came out while the news sat in the store: the next request finds it.
    answer = { ...INFO, version: '0.4.1', notes: 'Fixes for 0.4.0.' };
    await page.getByTestId('open-updater').click();
    await dialog(page).getByText('Update available: Nubo Album 0.4.1').waitFor();
    assert.ok((await dialog(page).innerText()).includes('Fixes for 0.4.0.'));
    // A request while the dialog is open asks again too.
    answer = { ...INFO, available: false, version: '0.3.0', packageKind: null, downloadSize: null, canInstall: false };
    await page.evaluate(() => window.__dialogs.dialogStore.getState().openUpdater());
    await dialog(page).getByText('You’re up to date').waitFor();
    assert.deepEqual(calls.map((c) => c.command), ['updater_check', 'updater_check', 'updater_check']);
    await ctx.close();
  });

  test('unsaved changes keep Update & Restart disabled and say so; a blocked install says why', async () => {
    const dirty = await openPage({ query: '?dirty=1', locale: 'vi', handlers: { updater_check: () => INFO } });
    await dirty.page.getByTestId('open-updater').click();
    await dialog(dirty.page).getByText('Có bản cập nhật: Nubo Album 0.4.0').waitFor();
    assert.equal(await dialog(dirty.page).getByRole('button', { name: 'Cập nhật và khởi động lại' }).isDisabled(), true);
    assert.ok((await dialog(dirty.page).innerText()).includes('Hãy lưu (Ctrl+S) trước khi cập nhật'));
    await dirty.ctx.close();

    const blocked = await openPage({ handlers: { updater_check: () => ({ ...INFO, canInstall: false, installBlockReason: 'not_bundled', packageKind: 'full', downloadSize: 2147483648 }) } });
    await blocked.page.getByTestId('open-updater').click();
    await dialog(blocked.page).getByText('Development builds do not update themselves. Install a packaged release of Nubo Album.').waitFor();
    assert.ok((await dialog(blocked.page).innerText()).includes('Download size: 2.00 GB (full package with updated resource vault)'));
    assert.deepEqual(await dialog(blocked.page).locator('.fc-dialog-footer button').allInnerTexts(), ['Later']);
    await blocked.ctx.close();
  });

  test('an answer with an unknown package kind is a failed check, told in the dialog and a toast; Check again asks anew', async () => {
    let answer = { ...INFO, packageKind: 'delta' };
    const { ctx, page, calls } = await openPage({ handlers: { updater_check: () => answer } });
    await page.getByTestId('open-updater').click();
    await dialog(page).getByText('Could not check for updates').first().waitFor();
    // The dialog says it in a sentence; the core's answer waits under Details.
    assert.ok((await dialog(page).innerText()).includes(FAILURE_SENTENCES.en.contract_violation));
    assert.match(await dialog(page).locator('.fc-failure-details code').textContent(), /^contract_violation: Unexpected result from updater_check:/);
    await page.locator('.fc-toast').getByText('Could not check for updates').waitFor();
    answer = { ...INFO, available: false, version: '0.3.0', packageKind: null, downloadSize: null, canInstall: false };
    await dialog(page).getByRole('button', { name: 'Check again' }).click();
    await dialog(page).getByText('You’re up to date').waitFor();
    assert.ok((await dialog(page).innerText()).includes('Nubo Album 0.3.0 is currently the newest version available.'));
    assert.equal(calls.length, 2);
    // The failed check's toast belongs to the earlier answer, not to this picture.
    await page.locator('.fc-toast').getByRole('button', { name: 'Dismiss notification' }).click();
    await page.locator('.fc-toast').waitFor({ state: 'detached' });
    await shot(page, 'updater-up-to-date.png');
    const results = await page.evaluate(async (src) => {
      // eslint-disable-next-line no-new-func
      new Function(src)();
      return (await window.axe.run(document.querySelector('[role="dialog"]'))).violations.map((v) => v.id);
    }, axeSource());
    assert.deepEqual(results, []);
    await ctx.close();
  });

  test('outside the desktop app the dialog says so and checks nothing', async () => {
    const { ctx, page } = await openPage({ desktop: false });
    await page.getByTestId('open-updater').click();
    await dialog(page).getByText('Update checks are available only in the Nubo Album desktop app.').waitFor();
    await ctx.close();
  });
});

const LOADED = (doc) => ({
  archivePath: '/home/anh/Albums/Minh Ngọc.nubo', documentJson: JSON.stringify(doc), manifest: {}, modifiedMs: 1, fileSizeBytes: 1,
  embeddedEntries: [], embeddedEntryInfo: [], indexWarning: null,
});

function packagingCore(page, { holdCopy = false, failCopyOf = null, revealFails = false } = {}) {
  const state = { release: null };
  const handlers = {
    pick_open_paths: () => ['/home/anh/Giao khách'],
    load_nubo_project: async () => LOADED(await page.evaluate(() => {
      const d = structuredClone(window.__dialogs.documentStore.getState().document);
      d.assets = [1, 2, 3, 4].map((i) => ({ id: `a${i}`, name: `IMG_${i}.jpg`, originalPath: `/photos/IMG_${i}.jpg`, width: 6000, height: 4000, rating: 0, rejected: false, isBlackAndWhite: false }));
      d.slideshow = { id: 'slideshow-1', name: 'Main', format: 'landscape', fps: 30, clips: [],
        music: [{ id: 'music-1', path: '/music/Our song.mp3', name: 'Our song', startMs: 0, trimStartMs: 0, durationMs: null, volume: 0.8, fadeInMs: 500, fadeOutMs: 1500 }],
        logo: { enabled: false, kind: 'text', text: '', fontFamily: 'Space Grotesk', color: '#FFFFFF', imagePath: null, imageName: '', anchor: 'br', size: 0.05, opacity: 0.85, margin: 0.04 } };
      return d;
    })),
    project_package_begin: ({ request }) => ({ jobId: 'package-1-0', dir: `${request.baseDir}/${request.folderName}` }),
    project_package_copy_file: async ({ request }) => {
      if (request.sourcePath === '/photos/IMG_4.jpg') return { status: 'missing' };
      if (failCopyOf === request.sourcePath) return { error: { code: 'io', message: `Cannot copy ${request.sourcePath}: No space left on device` } };
      if (holdCopy && request.sourcePath === '/photos/IMG_3.jpg') await new Promise((r) => { state.release = r; });
      return { status: 'copied', path: `/home/anh/Giao khách/Minh Ngọc (đóng gói)/x/${request.fileName}`, sizeBytes: 5, modifiedMs: 1 };
    },
    project_package_write_project: ({ request }) => ({ dir: '/home/anh/Giao khách/Minh Ngọc (đóng gói)', projectPath: `/home/anh/Giao khách/Minh Ngọc (đóng gói)/${request.fileName}` }),
    project_package_cancel: () => true,
    reveal_in_finder: () => (revealFails ? { error: { code: 'external_tool', message: 'Cannot run open: no file manager' } } : null),
  };
  return { handlers, state };
}

describe('packaging dialog in Chromium', { skip }, () => {
  test('a finished package tells what went where; Show in folder reveals it', async () => {
    const ctxPage = await (async () => {
      const ctx = await harness.browser.newContext({ viewport: { width: 1280, height: 860 } });
      const page = await ctx.newPage();
      await page.addInitScript(() => localStorage.setItem('fc.locale', 'en'));
      await page.addInitScript(FAKE_HUB_SCRIPT);
      return { ctx, page };
    })();
    const { ctx, page } = ctxPage;
    const core = packagingCore(page, { revealFails: true });
    const calls = await fakeCommands(page, core.handlers);
    await page.goto(`${harness.server.origin}/`);
    await page.getByTestId('package').click();
    await page.getByTestId('package-done').waitFor();
    const text = await dialog(page).innerText();
    for (const line of ['Project packaged', 'Package folder: /home/anh/Giao khách/Minh Ngọc (đóng gói)', '3 originals in the Ảnh gốc folder, 1 songs in the Nhạc folder.',
      'Fonts not found on this computer, so not packaged: Playfair Display.', '1 original files are not on this computer and were not packaged. They keep their old links.', 'IMG_4.jpg']) {
      assert.ok(text.includes(line), `${line} in ${text}`);
    }
    assert.equal(calls.find((c) => c.command === 'pick_open_paths').args.request.kind, 'packageFolder');
    assert.equal(calls.find((c) => c.command === 'project_package_begin').args.request.folderName, 'Minh Ngọc (đóng gói)');
    await shot(page, 'package-done.png');
    await dialog(page).getByRole('button', { name: 'Show in folder' }).click();
    await dialog(page).getByText('The folder could not be shown in the file manager. Open it from the file manager instead.').waitFor();
    assert.equal(await dialog(page).locator('.pkg-error .fc-failure-details code').textContent(), 'external_tool: Cannot run open: no file manager');
    assert.deepEqual(calls.find((c) => c.command === 'reveal_in_finder').args, { path: '/home/anh/Giao khách/Minh Ngọc (đóng gói)' });
    await ctx.close();
  });

  test('running shows the file being copied; cancelling during the third copy removes the package and closes', async () => {
    const ctx = await harness.browser.newContext({ viewport: { width: 1280, height: 860 } });
    const page = await ctx.newPage();
    await page.addInitScript(() => localStorage.setItem('fc.locale', 'vi'));
    await page.addInitScript(FAKE_HUB_SCRIPT);
    const core = packagingCore(page, { holdCopy: true });
    const calls = await fakeCommands(page, core.handlers);
    await page.goto(`${harness.server.origin}/`);
    await page.getByTestId('package').click();
    await page.getByText('Đang chép 2/6 tệp').waitFor();
    assert.ok((await dialog(page).innerText()).includes('IMG_3.jpg'));
    await shot(page, 'package-running.png');
    await dialog(page).getByRole('button', { name: 'Hủy đóng gói' }).click();
    assert.equal(await dialog(page).getByRole('button', { name: 'Đang hủy…' }).isDisabled(), true);
    core.state.release();
    await dialog(page).waitFor({ state: 'detached' });
    assert.deepEqual(calls.at(-1), { ...calls.at(-1), command: 'project_package_cancel', args: { jobId: 'package-1-0' } });
    assert.equal(calls.filter((c) => c.command === 'project_package_write_project').length, 0);
    await ctx.close();
  });

  test('a failed copy says which file and why, and that the folder was removed', async () => {
    const ctx = await harness.browser.newContext({ viewport: { width: 1280, height: 860 } });
    const page = await ctx.newPage();
    await page.addInitScript(() => localStorage.setItem('fc.locale', 'en'));
    await page.addInitScript(FAKE_HUB_SCRIPT);
    const core = packagingCore(page, { failCopyOf: '/photos/IMG_2.jpg' });
    await fakeCommands(page, core.handlers);
    await page.goto(`${harness.server.origin}/`);
    await page.getByTestId('package').click();
    await page.getByTestId('package-failed').waitFor();
    assert.deepEqual(await page.getByTestId('package-failed').locator('.pkg-line').allInnerTexts(), ['The project could not be packaged',
      '“IMG_2.jpg” could not be copied. The package folder was removed.']);
    // Why, in the core's words, under a closed Details.
    const details = page.getByTestId('package-failed').locator('.fc-failure-details');
    assert.equal(await details.locator('summary').textContent(), 'Details');
    assert.equal(await details.locator('code').textContent(),
      'copyFailed: IMG_2.jpg could not be copied (io): Cannot copy /photos/IMG_2.jpg: No space left on device');
    await shot(page, 'package-failed.png');
    await ctx.close();
  });
});

describe('client presentation in Chromium', { skip }, () => {
  test('five pages wrap from the last to the first; keys turn pages, Space auto-advances, Q leaves', async () => {
    const { ctx, page, errors } = await openPage({ locale: 'en' });
    await page.evaluate(() => window.__dialogs.workspaceStore.getState().openSpread(window.__dialogs.documentStore.getState().document.spreads[4].id));
    await page.getByTestId('present').click();
    const position = page.getByTestId('presentation-position');
    assert.equal(await position.innerText(), 'Back cover · 5/5');
    const header = await page.locator('.pres-header').innerText();
    assert.ok(header.includes('Minh') && header.includes('Ngọc') && header.includes('28.11.2026 · Hội An'), header);
    await shot(page, 'presentation-back-cover.png');
    await page.keyboard.press('ArrowRight');
    assert.equal(await position.innerText(), 'Front cover · 1/5');
    assert.equal(await page.evaluate(() => window.__dialogs.workspaceStore.getState().currentSpreadId),
      await page.evaluate(() => window.__dialogs.documentStore.getState().document.spreads[0].id), 'the page shown is the editor\'s spread');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await position.innerText(), 'Back cover · 5/5');
    await page.getByRole('group', { name: 'Pages' }).getByRole('button', { name: '3–4' }).click();
    assert.equal(await position.innerText(), '3–4 · 3/5');
    await page.getByLabel('Time per page').selectOption('3');
    await page.locator('body').click({ position: { x: 5, y: 5 } }).catch(() => {});
    await page.keyboard.press('Space');
    await page.getByRole('button', { name: 'Pause' }).waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="presentation-position"]').textContent.startsWith('5–6'), null, { timeout: 5000 });
    await shot(page, 'presentation-inner-spread.png');
    await page.keyboard.press('KeyQ');
    await page.getByTestId('presentation').waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a single page disables auto-advance and the arrows', async () => {
    const { ctx, page } = await openPage({ query: '?inner=0' });
    const { page: p } = { page };
    await p.evaluate(() => {
      const { documentStore } = window.__dialogs;
      const d = documentStore.getState().document;
      documentStore.getState().load({ ...d, spreads: d.spreads.slice(0, 1) }, { saved: true });
    });
    await p.getByTestId('present').click();
    assert.equal(await p.getByRole('button', { name: 'Auto-advance' }).isDisabled(), true);
    assert.equal(await p.getByRole('button', { name: 'Next page' }).isDisabled(), true);
    assert.equal(await p.getByTestId('presentation-position').innerText(), 'Front cover · 1/1');
    await ctx.close();
  });
});
