// Regions of the window in Chromium on the application's own page with a fake
// shell: a region that fails while it draws, or while it handles a click,
// shows its notice (a sentence, Details, "Show again") in place of itself;
// the canvas beside it still edits, the history still undoes and the album
// still saves; a failing listener of the window blames no region. The
// picture docs/region-failure.png is taken here.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { hasChromium, FAKE_HUB_SCRIPT, fakeCommands, useHarness } from '../support/browser.js';
import { fixtureAlbum } from '../canvas/support/fixture.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness(fileURLToPath(new URL('./regions-page', import.meta.url)));
const docs = fileURLToPath(new URL('../../../docs/', import.meta.url));
const WAIT = { timeout: 30000 };

async function openEditor({ locale = 'en', width = 1440, height = 900, other = null } = {}) {
  const doc = { ...fixtureAlbum(), groomName: 'Minh', brideName: 'Lan' };
  const path = doc.filePath;
  const ctx = await harness.browser.newContext({ viewport: { width, height } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(FAKE_HUB_SCRIPT);
  await page.addInitScript(`localStorage.setItem('fc.locale', ${JSON.stringify(locale)});`);
  const calls = await fakeCommands(page, {
    take_pending_open_files: () => [path],
    set_menu_locale: () => null,
    set_recent_menu: () => null,
    project_library_list: () => ({ projects: [], folders: [] }),
    project_library_register: () => null,
    project_library_set_thumbnail: () => null,
    set_edit_menu: () => null,
    set_menu_unavailable: () => null,
    get_app_paths: () => ({ error: { code: 'desktop_only', message: 'not in this test' } }),
    project_package_inspect: () => ({ originalsDir: null, originalFiles: [], musicFiles: [], fontFiles: [] }),
    scan_system_and_custom_fonts: () => [],
    check_modified_originals: ({ assets }) => assets.map((a) => ({ assetId: a.assetId, status: 'ok', currentLastModifiedMs: null, fileSizeBytes: null })),
    pick_open_paths: () => (other ? [other.filePath] : []),
    confirm_quit: () => null,
    load_nubo_project: ({ archivePath }) => ({
      archivePath, documentJson: JSON.stringify(other && archivePath === other.filePath ? other : doc), manifest: {}, modifiedMs: Date.UTC(2026, 11, 13, 9, 5),
      fileSizeBytes: 10, embeddedEntries: [], embeddedEntryInfo: [], indexWarning: null,
    }),
    save_nubo_project: ({ request }) => ({
      archivePath: request.archivePath, bytesWritten: 1, savedAtIso: '', modifiedMs: Date.now(), revision: request.revision, formatVersion: 1, embeddedEntries: [], indexWarning: null,
    }),
  });
  await page.goto(`${harness.server.origin}/`);
  await page.locator('.nubo-page svg[role="img"] [data-node-id="s1"]').waitFor(WAIT)
    .catch(() => assert.fail(`the editor with the fixture spread did not show; page errors: ${errors.join(' | ')}`));
  return { page, ctx, calls, errors };
}

/** Waits for the notice of `region`; answers its locator. */
async function noticeOf(page, region, errors = []) {
  const notice = page.locator(`[data-region-failed="${region}"]`);
  await notice.waitFor(WAIT).catch(() => assert.fail(`no notice appeared in place of the region "${region}"; page errors: ${errors.join(' | ')}`));
  return notice;
}

/** The last saved document. */
function lastSaved(calls) {
  const save = calls.filter((c) => c.command === 'save_nubo_project').at(-1);
  return save ? JSON.parse(save.args.request.documentJson) : null;
}

describe('regions of the window in Chromium', { skip }, () => {
  test('the Inspector fails while drawing: its notice shows, the canvas still edits, Ctrl+Z undoes, the album saves; Show again brings it back', async () => {
    const { page, ctx, calls, errors } = await openEditor();
    const inspector = page.locator('.shell-side[data-region="inspector"]');
    await page.evaluate(() => window.__regions.fail('inspector:object'));
    const notice = await noticeOf(page, 'inspector:object');
    assert.equal(await notice.locator('.fc-region-failure-message').textContent(),
      '“Object” stopped because of an unexpected fault. Your album, its undo history and the rest of the window are not affected.');
    assert.equal(await notice.getByRole('button', { name: 'Show “Object” again' }).textContent(), 'Show again');
    await notice.locator('summary').click();
    assert.equal(await notice.locator('.fc-failure-details summary').textContent(), 'Details');
    assert.match(await notice.locator('.fc-failure-details code').textContent(), /^TypeError: null is not an object \(evaluating 'e\.currentTarget\.scrollTop'\)/);
    // the rest of the window is there: the panel's rail, the browser, the page strip, the top bar
    assert.equal(await inspector.locator('.fc-panel-rail [role="tab"]').count(), 6);
    assert.equal(await page.locator('.shell-side[data-region="browser"] .fc-panel').count(), 1);
    assert.ok(await page.locator('.nubo-page-strip, [data-page-strip]').count() >= 1, 'the page strip stays');

    // the canvas edits: the band is selected and nudged 10 units right, as one undo step
    const band = page.locator('.nubo-page svg[role="img"] [data-node-id="s1"]');
    const box = await band.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.press('Shift+ArrowRight');
    const undo = page.locator('.shell-topbar-end button[aria-label^="Undo"]');
    await page.waitForFunction(() => !document.querySelector('.shell-topbar-end button[aria-label^="Undo"]')?.disabled, null, WAIT)
      .catch(() => assert.fail('the nudge on the canvas made no undo step'));
    // The picture for the docs only when asked (NUBO_DOCS_SHOTS): a test run leaves the tree as it was.
    if (process.env.NUBO_DOCS_SHOTS) {
      mkdirSync(docs, { recursive: true });
      await page.screenshot({ path: `${docs}region-failure.png` });
    }

    // and saves
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'save' }));
    await page.waitForFunction(() => document.querySelector('.save-state')?.textContent === 'Saved', null, WAIT)
      .catch(() => assert.fail('the album was not saved'));
    const band1 = (d) => d.spreads.flatMap((s) => s.nodes).find((n) => n.id === 's1');
    assert.equal(band1(lastSaved(calls)).transform.x, 100, 'the nudged band is saved');

    // the history undoes it
    await undo.click();
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'save' }));
    for (let i = 0; i < 600 && band1(lastSaved(calls)).transform.x !== 90; i += 1) await page.waitForTimeout(50);
    assert.equal(band1(lastSaved(calls)).transform.x, 90, 'Ctrl+Z took the nudge back');

    // shown again once the fault is gone
    await page.evaluate(() => window.__regions.heal('inspector:object'));
    await notice.getByRole('button', { name: 'Show “Object” again' }).click();
    await page.locator('[data-region-failed="inspector:object"]').waitFor({ state: 'detached', ...WAIT });
    assert.equal(await inspector.locator('.fc-region-failure').count(), 0);
    assert.deepEqual(errors, [], 'nothing reached the page uncaught');
    await ctx.close();
  });

  test('a click handler that throws in the Layouts tab stops only that tab; another tab opens; in Vietnamese the notice says so', async () => {
    const { page, ctx, errors } = await openEditor({ locale: 'vi' });
    await page.evaluate(() => window.__regions.fail('browser:layouts', 'click'));
    await page.locator('[data-region-fault="browser:layouts"]').click();
    const notice = await noticeOf(page, 'browser:layouts', errors);
    assert.equal(await notice.locator('.fc-region-failure-message').textContent(),
      '“Bố cục” đã dừng vì một lỗi không mong muốn. Album, lịch sử hoàn tác và phần còn lại của cửa sổ không bị ảnh hưởng.');
    assert.equal(await notice.locator('summary').textContent(), 'Chi tiết');
    assert.equal(await notice.locator('.fc-failure-details code').textContent(), 'RangeError: A handler of browser:layouts failed');
    // the canvas and the inspector are untouched
    assert.equal(await page.locator('.nubo-page svg[role="img"] [data-node-id="s1"]').count(), 1);
    assert.equal(await page.locator('[data-region-failed]').count(), 1, 'only the one region shows a notice');
    // the rail still works: the Photos tab opens in its place, and Layouts comes back afresh
    await page.evaluate(() => window.__regions.heal('browser:layouts'));
    await page.locator('.shell-side[data-region="browser"] [role="tab"][aria-label="Ảnh"]').click();
    await page.locator('[data-region-failed="browser:layouts"]').waitFor({ state: 'detached', ...WAIT });
    await page.locator('.shell-side[data-region="browser"] [role="tab"][aria-label="Bố cục"]').click();
    await page.locator('[data-region-boundary="browser:layouts"]').waitFor({ state: 'attached', ...WAIT });
    assert.equal(await page.locator('[data-region-failed]').count(), 0);
    assert.deepEqual(errors, [], 'the handler failure was taken by the region, not left uncaught');
    // a failing listener of the window itself is not the region's fault: it keeps the default report
    await page.evaluate(() => window.addEventListener('keydown', (e) => { if (e.key === 'F9') throw new Error('a window listener failed'); }));
    await page.locator('.shell-side[data-region="browser"] [role="tab"][aria-label="Bố cục"]').focus();
    await page.keyboard.press('F9');
    for (let i = 0; i < 200 && errors.length === 0; i += 1) await page.waitForTimeout(50);
    assert.deepEqual(errors, ['Error: a window listener failed']);
    assert.equal(await page.locator('[data-region-failed]').count(), 0, 'no region is blamed for it');
    await ctx.close();
  });

  test('the couple names fail: one line in the top bar says so; the rest of the bar works and Show again brings them back', async () => {
    const { page, ctx, errors } = await openEditor();
    await page.evaluate(() => window.__regions.fail('header'));
    const notice = await noticeOf(page, 'header', errors);
    assert.equal(await notice.locator('.fc-region-failure-message').textContent(), '“Couple names” stopped because of a fault.');
    const bar = await page.locator('.shell-topbar').boundingBox();
    assert.equal(Math.round(bar.height), 48, 'the bar keeps its height');
    assert.equal(await page.locator('.shell-topbar [data-region-failed="header"]').count(), 1, 'the notice is in the bar');
    // the back button, the workspaces and the export button are there and the canvas draws
    assert.equal(await page.locator('.shell-topbar-start button[aria-label="Back to the start screen"]').count(), 1);
    assert.equal(await page.locator('.shell-topbar-centre [role="radio"]').count(), 4);
    assert.equal(await page.locator('.shell-export').count(), 1);
    assert.equal(await page.locator('.nubo-page svg[role="img"] [data-node-id="s1"]').count(), 1);
    await page.evaluate(() => window.__regions.heal('header'));
    await notice.getByRole('button', { name: 'Show “Couple names” again' }).click();
    await page.locator('input.shell-name').first().waitFor(WAIT);
    assert.deepEqual(await page.locator('input.shell-name').evaluateAll((els) => els.map((e) => e.value)), ['Minh', 'Lan']);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a Preferences page that fails leaves the tabs: another page opens and the language changes there', async () => {
    const { page, ctx, errors } = await openEditor();
    await page.evaluate(() => window.__regions.fail('preferences:document'));
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'preferences' }));
    const dialog = page.locator('.prefs-dialog');
    await dialog.waitFor(WAIT);
    await dialog.getByRole('tab', { name: 'Document' }).click();
    const notice = await noticeOf(page, 'preferences:document', errors);
    assert.match(await notice.locator('.fc-region-failure-message').textContent(), /^“Document” stopped because of an unexpected fault\./);
    assert.equal(await dialog.getByRole('tab').count(), 4, 'the tabs stay');
    await dialog.getByRole('tab', { name: 'Appearance' }).click();
    await page.locator('[data-region-failed="preferences:document"]').waitFor({ state: 'detached', ...WAIT });
    await dialog.getByRole('radio', { name: 'Tiếng Việt' }).click();
    await dialog.getByRole('tab', { name: 'Giao diện' }).waitFor(WAIT);
    assert.equal(await page.locator('[data-region-failed]').count(), 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the whole window stops: its notice says so and offers the ways out; Save, Open and quitting still work', async () => {
    const other = { ...fixtureAlbum(), id: 'doc-other', name: 'Other', groomName: 'Bảo', brideName: 'Vy', filePath: '/albums/Other.nubo' };
    const { page, ctx, calls, errors } = await openEditor({ other });
    // an edit that is not saved yet
    const band = page.locator('.nubo-page svg[role="img"] [data-node-id="s1"]');
    const box = await band.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.press('Shift+ArrowRight');
    await page.evaluate(() => window.__regions.fail('window'));
    const notice = await noticeOf(page, 'window', errors);
    assert.equal(await notice.locator('.fc-region-failure-message').textContent(), 'The Nubo Album window stopped working because of an unexpected fault.');
    assert.deepEqual(await notice.locator('.fc-region-failure-actions button').allTextContents(),
      ['Open album…', 'Back to the library', 'Save and quit', 'Show the window again']);
    assert.equal(await page.locator('.shell-root').count(), 0, 'the view is gone');

    // File › Save (the native menu's command) still writes the album
    const saves = () => calls.filter((c) => c.command === 'save_nubo_project').length;
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'save' }));
    await page.waitForFunction(() => true);
    for (let i = 0; i < 600 && saves() === 0; i += 1) await page.waitForTimeout(50);
    const band1 = (d) => d.spreads.flatMap((s) => s.nodes).find((n) => n.id === 's1');
    assert.equal(band1(lastSaved(calls)).transform.x, 100, 'the edit is saved');

    // File › Open… asks for a file and opens it: the window shows afresh on the other album
    await page.evaluate(() => window.__regions.heal('window'));
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'open-project' }));
    await page.locator('.shell-root').waitFor(WAIT).catch(() => assert.fail('the other album did not open into the editor'));
    assert.deepEqual(await page.locator('input.shell-name').evaluateAll((els) => els.map((e) => e.value)), ['Bảo', 'Vy']);

    // stopped again: back to the library, then Save and quit
    await page.evaluate(() => window.__regions.fail('window'));
    const again = await noticeOf(page, 'window', errors);
    await page.evaluate(() => window.__regions.heal('window'));
    await again.getByRole('button', { name: 'Back to the library' }).click();
    await page.locator('[data-region-failed="window"]').waitFor({ state: 'detached', ...WAIT });
    assert.equal(await page.locator('.shell-root').count(), 0, 'the library shows');
    await page.evaluate(() => window.__regions.fail('window'));
    const third = await noticeOf(page, 'window', errors);
    assert.deepEqual(await third.locator('.fc-region-failure-actions button').allTextContents(), ['Open album…', 'Save and quit', 'Show the window again'],
      'without an album there is no library to go back to');
    await third.getByRole('button', { name: 'Save and quit' }).click();
    for (let i = 0; i < 600 && !calls.some((c) => c.command === 'confirm_quit'); i += 1) await page.waitForTimeout(50);
    assert.ok(calls.some((c) => c.command === 'confirm_quit'), 'the quit was confirmed to the shell');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the assistant failing while its dialog draws shows a notice over the window; closing it closes the dialog', async () => {
    const { page, ctx, errors } = await openEditor();
    await page.evaluate(() => window.__regions.fail('assistant'));
    await page.locator('.shell-topbar-end').getByRole('button', { name: 'AI assistant' }).click();
    const notice = await noticeOf(page, 'assistant');
    assert.match(await notice.locator('.fc-region-failure-message').textContent(), /^“AI assistant” stopped because of an unexpected fault\./);
    await page.evaluate(() => window.__regions.heal('assistant'));
    await notice.getByRole('button', { name: 'Close' }).click();
    await page.locator('[data-region-failed="assistant"]').waitFor({ state: 'detached', ...WAIT });
    assert.equal(await page.locator('.ai-dialog').count(), 0, 'the dialog was closed with the notice');
    assert.equal(await page.locator('.nubo-page svg[role="img"] [data-node-id="s1"]').count(), 1);
    assert.deepEqual(errors, []);
    await ctx.close();
  });
});
