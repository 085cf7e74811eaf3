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

async function openEditor({ locale = 'en', width = 1440, height = 900 } = {}) {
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
    load_nubo_project: ({ archivePath }) => ({
      archivePath, documentJson: JSON.stringify(doc), manifest: {}, modifiedMs: Date.UTC(2026, 11, 13, 9, 5),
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
