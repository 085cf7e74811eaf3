// The project session in Chromium on the real start sequence with a fake
// shell: the root switches to the editor when a project opens and back when
// it closes; a failing save before quitting or closing shows the leave dialog.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, FAKE_HUB_SCRIPT, fakeCommands, useHarness } from '../support/browser.js';
import { createDocument, createElementNode, createImageResource } from '../../src/document/model.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness();

const PROJECT = '/home/an/Albums/Cưới Minh & Lan.nubo';

function album() {
  return createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, name: 'Cưới Minh & Lan', groomName: 'Minh', brideName: 'Lan' });
}

/** A page whose save fails with `saveCode` while `state.saveFails` holds. */
async function openEditor({ locale = 'en', pending = [PROJECT], waitFor = '.shell-root', doc = album(), handlers = {} } = {}) {
  const ctx = await harness.browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(FAKE_HUB_SCRIPT);
  await page.addInitScript(`localStorage.setItem('fc.locale', ${JSON.stringify(locale)});`);
  const state = { saveFails: true, saveCode: 'not_found' };
  const calls = await fakeCommands(page, {
    take_pending_open_files: () => pending,
    set_menu_locale: () => null,
    set_recent_menu: () => null,
    project_library_list: () => ({ projects: [], folders: [] }),
    confirm_quit: () => null,
    load_nubo_project: ({ archivePath }) => ({
      archivePath, documentJson: JSON.stringify(doc), manifest: {}, modifiedMs: Date.UTC(2026, 11, 13, 9, 5),
      fileSizeBytes: 10, embeddedEntries: [], embeddedEntryInfo: [], indexWarning: null,
    }),
    save_nubo_project: ({ request }) => (state.saveFails
      ? { error: { code: state.saveCode, message: 'Cannot write: No such file or directory' } }
      : { archivePath: request.archivePath, bytesWritten: 1, savedAtIso: '', modifiedMs: Date.now(), revision: request.revision, formatVersion: 1, embeddedEntries: [], indexWarning: null }),
    ...handlers,
  });
  await page.goto(`${harness.server.origin}/`);
  await page.waitForSelector(waitFor);
  return { page, ctx, calls, state, errors };
}

/** Changes the groom's name in the top bar (a user edit). */
async function edit(page, text) {
  const field = page.locator('input.shell-name').first();
  await field.fill(text);
  await field.press('Enter');
}

const count = (calls, command) => calls.filter((c) => c.command === command).length;

describe('project session in Chromium', { skip }, () => {
  test('quit with a failing save: the leave dialog says why; Cancel keeps the project open; Retry then quits', async () => {
    const { page, ctx, calls, state, errors } = await openEditor();
    await edit(page, 'Minh Quân');
    await page.evaluate(() => window.__nuboShell.emit('app:quit-requested', null));
    const dialog = page.locator('[role="dialog"].nubo-leave-dialog');
    await dialog.waitFor();
    assert.equal(await dialog.locator('.fc-dialog-title').textContent(), 'The album could not be saved');
    assert.equal(await dialog.locator('.nubo-leave-body').textContent(),
      'Nubo saves “Cưới Minh & Lan” before quitting, but this save failed: File or folder not found (the drive may have been unplugged, or the original project file no longer holds its embedded files).');
    assert.match(await dialog.locator('.nubo-leave-loss').textContent(), /^If you continue anyway, every change since the last successful save at \d\d:\d\d will be lost\.$/);
    assert.deepEqual(await dialog.locator('.fc-dialog-footer button').allTextContents(), ['Quit anyway', 'Cancel', 'Retry save']);
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.choice), 'retry', 'Retry is the default');

    await dialog.locator('[data-choice="cancel"]').click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(count(calls, 'confirm_quit'), 0);
    assert.equal(await page.locator('.shell-root').count(), 1, 'the editor stays');
    assert.equal(await page.locator('.save-state').textContent(), 'Save failed');

    await page.evaluate(() => window.__nuboShell.emit('app:quit-requested', null));
    await dialog.waitFor();
    state.saveFails = false;
    await dialog.locator('[data-choice="retry"]').click();
    await dialog.waitFor({ state: 'detached' });
    for (let i = 0; i < 50 && count(calls, 'confirm_quit') === 0; i += 1) await page.waitForTimeout(20);
    assert.equal(count(calls, 'confirm_quit'), 1);
    const saved = calls.filter((c) => c.command === 'save_nubo_project').at(-1).args.request;
    assert.equal(JSON.parse(saved.documentJson).groomName, 'Minh Quân');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('closing with a failing save: "Close anyway" drops the changes and shows the library again', async () => {
    const { page, ctx, calls, errors } = await openEditor({ locale: 'vi' });
    await edit(page, 'Quân');
    await page.locator('.shell-topbar-start button').first().click();
    const dialog = page.locator('[role="dialog"].nubo-leave-dialog');
    await dialog.waitFor();
    assert.deepEqual(await dialog.locator('.fc-dialog-footer button').allTextContents(), ['Vẫn đóng', 'Hủy', 'Thử lưu lại']);
    assert.match(await dialog.locator('.nubo-leave-body').textContent(), /^Nubo tự lưu album “Cưới Minh & Lan” trước khi đóng, nhưng lần lưu này thất bại: Không tìm thấy tệp/);
    await dialog.locator('[data-choice="leave"]').click();
    await page.waitForSelector('[data-testid="start"]');
    assert.equal(await page.locator('.shell-root').count(), 0);
    assert.equal(count(calls, 'confirm_quit'), 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('the File menu saves through the session; a clean project closes without a question', async () => {
    const { page, ctx, calls, state } = await openEditor();
    state.saveFails = false;
    await edit(page, 'Minh Tú');
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'save' }));
    await page.waitForFunction(() => document.querySelector('.save-state')?.textContent === 'Saved');
    assert.equal(count(calls, 'save_nubo_project'), 1);
    assert.ok(count(calls, 'project_library_list') >= 2, 'the recent menu is refreshed after the save');
    await page.locator('.shell-topbar-start button').first().click();
    await page.waitForSelector('[data-testid="start"]');
    assert.equal(await page.locator('.nubo-leave-dialog').count(), 0);
    await ctx.close();
  });

  test('a backup file asks first; restoring it opens its content unsaved in place of the project', async () => {
    const backup = '/home/an/Albums/Sao lưu Nubo/Cưới.backup-2.nubo';
    const { page, ctx, calls, errors } = await openEditor({ pending: [backup], waitFor: '.nubo-backup-dialog' });
    const dialog = page.locator('.nubo-backup-dialog');
    assert.equal(await dialog.locator('.fc-dialog-title').textContent(), 'This is a backup');
    assert.equal(await dialog.locator('.fc-dialog-body p').textContent(),
      '“Cưới.backup-2.nubo” is an automatic backup of the project /home/an/Albums/Cưới.nubo; Nubo never edits a backup in place.');
    assert.deepEqual(await dialog.locator('.fc-dialog-footer button').allTextContents(), ['Cancel', 'Restore into the original project', 'Save as a new project…']);
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.choice), 'copy', 'the copy is the default');
    await dialog.locator('[data-choice="restore"]').click();
    await page.waitForSelector('.shell-root');
    assert.equal(await page.locator('.save-state').textContent(), 'Unsaved');
    assert.match(await page.locator('.fc-toast-title').first().textContent(), /^Backup restored into the project\./);
    assert.deepEqual(calls.filter((c) => c.command === 'load_nubo_project').map((c) => c.args.archivePath), [backup]);
    assert.equal(await page.locator('.shell-statusbar').textContent().then((t) => t.includes('Cưới.nubo')), true, 'the project file, not the backup, is the file shown');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a decoration whose picture is neither on disk nor in the project file is marked on the canvas, in both languages', async () => {
    const doc = album();
    const gone = createImageResource({ name: 'hoa-cuoi.png', sourcePath: '/home/an/Đã xoá/hoa-cuoi.png' });
    const here = createImageResource({ name: 'la.png', sourcePath: null });
    doc.resources = [gone, here];
    const spread = doc.spreads[1];
    const element = (name, resource, x) => ({
      ...createElementNode({ name, transform: { x, y: 200, width: 400, height: 300 }, assetUrl: `resources/images/${resource.name}` }),
      resourceId: resource.id,
    });
    spread.nodes = [element('Hoa cưới', gone, 100), element('Lá', here, 1000)];
    doc.currentSpreadId = spread.id;
    for (const [locale, text] of [['en', 'Hoa cưới is not on this computer'], ['vi', 'Hoa cưới không có trên máy tính này']]) {
      const { page, ctx, errors } = await openEditor({
        locale, doc,
        // The second picture is in the project file; the first is nowhere.
        handlers: {
          load_nubo_project: ({ archivePath }) => ({
            archivePath, documentJson: JSON.stringify(doc), manifest: {}, modifiedMs: Date.UTC(2026, 11, 13, 9, 5),
            fileSizeBytes: 10, embeddedEntries: [here.archivePath], embeddedEntryInfo: [], indexWarning: null,
          }),
          project_read_embedded: () => [137, 80, 78, 71],
        },
      });
      const marker = page.locator('.nubo-missing');
      await marker.waitFor();
      assert.deepEqual(await marker.evaluateAll((els) => els.map((el) => [el.dataset.missingId, el.textContent])), [[spread.nodes[0].id, text]]);
      assert.deepEqual(errors, []);
      await ctx.close();
    }
  });
});
