// The start screen in Chromium with a fake bridge: states, search and sort,
// selection by pointer and keyboard, the marquee, menus, dialogs, banners,
// drag to a folder, layout at two window sizes and an accessibility pass.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, openHarnessPage, axeSource } from '../support/browser.js';
import { fakeLibrary } from './support.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const pageDir = fileURLToPath(new URL('./page', import.meta.url));
const harness = useHarness(pageDir);

const DAY = 86_400_000;
const T0 = Date.UTC(2026, 10, 20, 9, 30);

/** Six projects; "Album 2" and "Album 10" for numeric order; one missing file; one in folder f1. */
function sampleLibrary() {
  return fakeLibrary(
    [
      { path: '/home/anh/Albums/Album 10.nubo', name: 'Album 10', modifiedMs: T0 - 1 * DAY, pageWidthMm: 250, pageHeightMm: 350, spreadCount: 12 },
      { path: '/home/anh/Albums/Album 2.nubo', name: 'Album 2', modifiedMs: T0 - 2 * DAY, pageWidthMm: 300, pageHeightMm: 300, spreadCount: 10 },
      { path: '/home/anh/Albums/Cưới Thịnh & Ánh.nubo', name: 'Cưới Thịnh & Ánh', groomName: 'Nguyễn Đức Thịnh', brideName: 'Trần Ngọc Ánh', modifiedMs: T0, pageWidthMm: 250, pageHeightMm: 350, spreadCount: 15, folderId: 'f1' },
      { path: '/home/anh/Albums/Lễ hỏi.nubo', name: '', groomName: 'Lê Văn Dũng', brideName: 'Phạm Thu Hà', modifiedMs: T0 - 3 * DAY, pageWidthMm: 200, pageHeightMm: 200, spreadCount: 8 },
      { path: '/media/usb/Kỷ yếu.nubo', name: 'Kỷ yếu', modifiedMs: T0 - 4 * DAY, exists: false, pageWidthMm: 250, pageHeightMm: 380, spreadCount: 20 },
      { path: '/home/anh/Albums/Pre-wedding Đà Lạt.nubo', name: 'Pre-wedding Đà Lạt', modifiedMs: T0 - 5 * DAY, pageWidthMm: 350, pageHeightMm: 350, spreadCount: 6 },
    ],
    [{ id: 'f1', name: 'Khách 2026', createdMs: T0 }],
  );
}

async function openScreen({ lib = sampleLibrary(), width = 1300, height = 800, locale = 'en', open = null } = {}) {
  const opened = await openHarnessPage(harness, {
    viewport: { width, height }, query: open ? `?open=${encodeURIComponent(open)}` : '', locale, handlers: lib.page, ready: '[data-testid="start"]',
  });
  return { ...opened, lib };
}

const names = (page) => page.locator('[role="option"] .lib-item-name').allTextContents();
const selected = (page) => page.locator('[role="option"][aria-selected="true"] .lib-item-name').allTextContents();
const box = async (page, name) => page.locator('[role="option"]', { hasText: name }).first().boundingBox();
const record = (page) => page.evaluate(() => window.__lib.record);

describe('start screen in Chromium', { skip }, () => {
  test('loads the library; search folds diacritics; sorts by number; folders count; list view', async () => {
    const { page, ctx, errors } = await openScreen();
    await page.waitForSelector('[role="option"]');
    assert.deepEqual(await names(page), ['Cưới Thịnh & Ánh', 'Album 10', 'Album 2', 'Lê Văn Dũng & Phạm Thu Hà', 'Kỷ yếu', 'Pre-wedding Đà Lạt']);
    const search = page.getByRole('searchbox', { name: 'Search projects' });
    for (const [text, want] of [['ngoc', ['Cưới Thịnh & Ánh']], ['dung', ['Lê Văn Dũng & Phạm Thu Hà']], ['duc', ['Cưới Thịnh & Ánh']], ['da lat', ['Pre-wedding Đà Lạt']]]) {
      await search.fill(text);
      assert.deepEqual(await names(page), want, text);
    }
    await search.fill('zzz');
    await page.getByText('No matching projects').waitFor();
    await search.fill('');
    await page.getByRole('combobox', { name: 'Sort' }).selectOption('nameAsc');
    const sorted = await names(page);
    assert.ok(sorted.indexOf('Album 2') < sorted.indexOf('Album 10'), sorted.join(' | '));
    assert.equal(await page.locator('.lib-folder', { hasText: 'All projects' }).locator('.lib-count').textContent(), '6');
    assert.equal(await page.locator('.lib-folder', { hasText: 'Khách 2026' }).locator('.lib-count').textContent(), '1');
    await page.locator('.lib-folder', { hasText: 'Khách 2026' }).click();
    assert.deepEqual(await names(page), ['Cưới Thịnh & Ánh']);
    assert.equal(await page.locator('.lib-title').textContent(), 'Khách 2026');
    // The missing file shows its badge and hint; sizes and spreads show on the tile.
    await page.locator('.lib-folder', { hasText: 'All projects' }).click();
    const missing = page.locator('[role="option"]', { hasText: 'Kỷ yếu' });
    assert.equal(await missing.locator('.lib-missing').textContent(), 'Missing file');
    assert.match(await missing.getAttribute('title'), /File not found\. It may have been moved or deleted/);
    assert.match(await page.locator('[role="option"]', { hasText: 'Album 2' }).textContent(), /30 × 30 cm · 10 spreads/);
    await page.getByRole('radio', { name: 'List' }).click();
    assert.equal(await page.locator('.lib-list-head').isVisible(), true);
    assert.match(await page.locator('[role="option"]', { hasText: 'Album 2' }).textContent(), /30 × 30 cm/);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('an album, a social project and a slideshow each show their kind, size and counts, in grid and list, both languages', async () => {
    const lib = fakeLibrary([
      { path: '/home/mai/Albums/Cưới.nubo', name: 'Cưới Thịnh & Ánh', modifiedMs: T0, pageWidthMm: 250, pageHeightMm: 350, spreadCount: 12, kind: 'album', innerSpreadCount: 10, postCount: 0, sceneCount: 0 },
      { path: '/home/mai/Albums/Bài đăng.nubo', name: 'Bài đăng', modifiedMs: T0 - DAY, pageWidthMm: 250, pageHeightMm: 350, spreadCount: 2, kind: 'social', innerSpreadCount: 0, postCount: 1, sceneCount: 0, frameWidthPx: 1080, frameHeightPx: 1350 },
      { path: '/home/mai/Albums/Phóng sự.nubo', name: 'Phóng sự', modifiedMs: T0 - 2 * DAY, pageWidthMm: 250, pageHeightMm: 350, spreadCount: 0, kind: 'slideshow', innerSpreadCount: 0, postCount: 0, sceneCount: 12, frameWidthPx: 1920, frameHeightPx: 1080 },
    ], []);
    const cases = {
      en: { 'Cưới Thịnh & Ánh': 'Album · 25 × 35 cm · 20 pages', 'Bài đăng': 'Social · 1080 × 1350 px · 1 post', 'Phóng sự': 'Slideshow · 1920 × 1080 px · 12 scenes' },
      vi: { 'Cưới Thịnh & Ánh': 'Album · 25 × 35 cm · 20 trang', 'Bài đăng': 'Mạng xã hội · 1080 × 1350 px · 1 bài đăng', 'Phóng sự': 'Trình chiếu · 1920 × 1080 px · 12 cảnh' },
    };
    for (const [locale, want] of Object.entries(cases)) {
      const { page, ctx, errors } = await openScreen({ lib, locale });
      await page.waitForSelector('[role="option"]');
      const cards = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[role="option"]')]
        .map((el) => [el.querySelector('.lib-item-name').textContent,
          [el.querySelector('.lib-kind').textContent, el.querySelector('.lib-item-meta').textContent].join(' · ')])));
      assert.deepEqual(cards, want, locale);
      // The whole line as the card's tooltip, and nothing of it cut at this width.
      assert.equal(await page.locator('[role="option"]', { hasText: 'Bài đăng' }).locator('.lib-item-meta[title]').getAttribute('title'), want['Bài đăng']);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.lib-item-meta, .lib-kind')]
        .filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => el.textContent)), [], locale);
      await page.getByRole('radio', { name: locale === 'en' ? 'List' : 'Danh sách' }).click();
      const head = await page.locator('.lib-list-head span').allTextContents();
      assert.deepEqual(head.slice(2, 5), locale === 'en' ? ['Kind', 'Size', 'Contents'] : ['Loại', 'Khổ', 'Nội dung']);
      const row = await page.locator('[role="option"]', { hasText: 'Phóng sự' }).locator('.lib-cell').allTextContents();
      assert.deepEqual(row.slice(2, 5), locale === 'en' ? ['Slideshow', '1920 × 1080 px', '12 scenes'] : ['Trình chiếu', '1920 × 1080 px', '12 cảnh']);
      assert.deepEqual(errors, []);
      await ctx.close();
    }
  });

  test('click, Ctrl click, Shift click, arrows by row, Ctrl+A, Escape, Enter opens the focused project', async () => {
    const { page, ctx } = await openScreen({ width: 1300 });
    await page.waitForSelector('[role="option"]');
    const option = (name) => page.locator('[role="option"]', { hasText: name }).first();
    await option('Album 10').click();
    assert.deepEqual(await selected(page), ['Album 10']);
    await option('Lê Văn Dũng').click({ modifiers: ['Control'] });
    assert.deepEqual(await selected(page), ['Album 10', 'Lê Văn Dũng & Phạm Thu Hà']);
    await page.getByText('2 selected').waitFor();
    await option('Album 10').click({ modifiers: ['Control'] });
    assert.deepEqual(await selected(page), ['Lê Văn Dũng & Phạm Thu Hà']);
    await option('Cưới Thịnh').click();
    await option('Album 2').click({ modifiers: ['Shift'] });
    assert.deepEqual(await selected(page), ['Cưới Thịnh & Ánh', 'Album 10', 'Album 2']);

    // Arrows: right by one, down by the number of items in the first row.
    const perRow = await page.evaluate(() => {
      const all = [...document.querySelectorAll('[role="option"]')];
      return all.filter((o) => o.offsetTop === all[0].offsetTop).length;
    });
    assert.ok(perRow >= 2 && perRow < 6, `first row holds ${perRow}`);
    await option('Cưới Thịnh').click();
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await selected(page), ['Album 10']);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowDown');
    const order = await names(page);
    assert.deepEqual(await selected(page), [order[perRow]]);
    await page.keyboard.press('Shift+ArrowUp');
    assert.equal((await selected(page)).length, perRow + 1);
    await page.keyboard.press('Control+a');
    assert.equal((await selected(page)).length, 6);
    await page.keyboard.press('Escape');
    assert.deepEqual(await selected(page), []);
    await option('Album 2').click();
    await page.keyboard.press('Enter');
    await option('Album 10').dblclick();
    await option('Kỷ yếu').dblclick();
    assert.deepEqual((await record(page)).opened, ['/home/anh/Albums/Album 2.nubo', '/home/anh/Albums/Album 10.nubo']);
    assert.match(await page.getByRole('alert').textContent(), /Could not complete the action: File or folder not found/);
    await page.getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await page.locator('.lib-banner').count(), 0);

    // In the list, down moves by one.
    await page.getByRole('radio', { name: 'List' }).click();
    await option('Album 10').click();
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await selected(page), ['Album 2']);
    await ctx.close();
  });

  test('marquee: starts after 4 px, adds with a modifier, Escape restores, a plain click on empty space clears', async () => {
    const { page, ctx } = await openScreen({ width: 1300, height: 900 });
    await page.waitForSelector('[role="option"]');
    const content = await page.locator('.lib-content').boundingBox();
    const first = await box(page, 'Cưới Thịnh');
    const second = await box(page, 'Album 10');
    // Start in the gap above the first row and sweep over the first two tiles.
    const start = { x: first.x + 4, y: content.y + 4 };
    await page.locator('[role="option"]', { hasText: 'Pre-wedding' }).click();
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 3, start.y);
    assert.equal(await page.locator('.lib-marquee').count(), 0, 'no marquee before 4 px');
    assert.deepEqual(await selected(page), ['Pre-wedding Đà Lạt']);
    await page.mouse.move(second.x + 20, second.y + 20, { steps: 4 });
    assert.equal(await page.locator('.lib-marquee').count(), 1);
    assert.deepEqual(await selected(page), ['Cưới Thịnh & Ánh', 'Album 10']);
    await page.keyboard.press('Escape');
    await page.mouse.up();
    assert.deepEqual(await selected(page), ['Pre-wedding Đà Lạt'], 'cancel restores the selection before');

    await page.keyboard.down('Shift');
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(first.x + 20, first.y + 20, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    assert.deepEqual(await selected(page), ['Cưới Thịnh & Ánh', 'Pre-wedding Đà Lạt']);

    await page.mouse.click(start.x, start.y);
    assert.deepEqual(await selected(page), []);
    await ctx.close();
  });

  test('the open project: its menu disables rename, remove and trash; Delete trashes only the others after confirming', async () => {
    const open = '/home/anh/Albums/Album 10.nubo';
    const { page, ctx, lib } = await openScreen({ open });
    await page.waitForSelector('[role="option"]');
    await page.locator('[role="option"]', { hasText: 'Album 10' }).click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Project actions' });
    const disabled = async (label) => (await menu.getByRole('menuitem', { name: label, exact: true }).getAttribute('aria-disabled')) === 'true';
    assert.deepEqual(
      await Promise.all(['Open', 'Rename…', 'Duplicate', 'Move to folder…', 'Show in folder', 'Open a backup…', 'Remove from list', 'Move to Trash…'].map(disabled)),
      [false, true, false, false, false, false, true, true],
    );
    await page.keyboard.press('Escape');

    // Keyboard menu on the focused item: a missing file can only be moved, removed or have backups listed.
    await page.locator('[role="option"]', { hasText: 'Kỷ yếu' }).click();
    await page.keyboard.press('Shift+F10');
    const enabled = await page.getByRole('menu').locator('[role="menuitem"]:not([aria-disabled="true"])').allTextContents();
    assert.deepEqual(enabled, ['Move to folder…', 'Open a backup…', 'Remove from list']);
    await page.keyboard.press('Escape');

    await page.keyboard.press('Control+a');
    await page.keyboard.press('Delete');
    const dialog = page.getByRole('dialog');
    assert.equal(await dialog.getByRole('heading').textContent(), 'Move 4 project(s) to the Trash?');
    assert.match(await dialog.textContent(), /The \.nubo files go to the Trash and can be restored with “Restore”\./);
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[role="option"]').length === 2);
    const trashed = lib.of('project_move_to_trash').map((a) => a.path);
    assert.equal(trashed.includes(open), false);
    assert.equal(trashed.includes('/media/usb/Kỷ yếu.nubo'), false);
    assert.equal(trashed.length, 4);
    await ctx.close();
  });

  test('rename checks the name after the first submit; new folder; drag onto a folder; deleting the shown folder shows all', async () => {
    const { page, ctx, lib } = await openScreen({ locale: 'vi' });
    await page.waitForSelector('[role="option"]');
    await page.locator('[role="option"]', { hasText: 'Album 2' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Đổi tên…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Đổi tên dự án' });
    const field = dialog.getByRole('textbox', { name: 'Tên' });
    await field.fill('   ');
    assert.equal(await dialog.getByRole('alert').count(), 0, 'no error before the first submit');
    await dialog.getByRole('button', { name: 'Đồng ý' }).click();
    assert.equal(await dialog.getByRole('alert').textContent(), 'Hãy nhập tên');
    await field.fill('ắ'.repeat(121));
    assert.equal(await dialog.getByRole('alert').textContent(), 'Tối đa 120 ký tự');
    await field.fill('  Album Hội An  ');
    await field.press('Enter');
    await page.waitForSelector('[role="option"]:has-text("Album Hội An")');
    assert.deepEqual(lib.of('project_rename'), [{ path: '/home/anh/Albums/Album 2.nubo', newName: 'Album Hội An' }]);
    assert.deepEqual(await selected(page), ['Album Hội An'], 'the renamed project stays selected');

    await page.getByRole('button', { name: 'Thư mục mới' }).click();
    await page.getByRole('dialog').getByRole('textbox').fill('Studio Huế');
    await page.getByRole('dialog').getByRole('button', { name: 'Đồng ý' }).click();
    const studio = page.locator('.lib-folder', { hasText: 'Studio Huế' });
    await studio.waitFor();

    // Drag two selected projects onto the new folder.
    await page.locator('[role="option"]', { hasText: 'Album 10' }).click();
    await page.locator('[role="option"]', { hasText: 'Album Hội An' }).click({ modifiers: ['Control'] });
    const from = await box(page, 'Album 10');
    const to = await studio.boundingBox();
    await page.mouse.move(from.x + 30, from.y + 30);
    await page.mouse.down();
    await page.mouse.move(from.x + 80, from.y + 60, { steps: 3 });
    assert.equal(await page.locator('.lib-drag-ghost').textContent(), '2 dự án');
    await page.mouse.move(to.x + 20, to.y + to.height / 2, { steps: 6 });
    assert.equal(await studio.evaluate((el) => el.classList.contains('is-drop')), true);
    await page.mouse.up();
    await page.waitForFunction(() => [...document.querySelectorAll('.lib-folder')].some((b) => b.textContent.includes('Studio Huế') && b.textContent.endsWith('2')));
    assert.deepEqual(lib.of('project_library_move_to_folder').at(-1), { paths: ['/home/anh/Albums/Album 10.nubo', '/home/anh/Albums/Album Hội An.nubo'], folderId: 'new-1' });
    assert.equal((await record(page)).opened.length, 0, 'the click ending the drag opened nothing');

    await studio.click();
    assert.equal(await page.locator('[role="option"]').count(), 2);
    await studio.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Xóa thư mục…' }).click();
    const confirm = page.getByRole('dialog', { name: 'Xóa thư mục “Studio Huế”?' });
    assert.match(await confirm.textContent(), /Các dự án trong thư mục sẽ trở về Tất cả dự án/);
    await confirm.getByRole('button', { name: 'Xóa thư mục' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[role="option"]').length === 6);
    assert.equal(await page.locator('.lib-title').textContent(), 'Tất cả dự án');
    await ctx.close();
  });

  test('Ctrl+C then Ctrl+V duplicates "(copy)"; a vanished file is not duplicated', async () => {
    const { page, ctx, lib } = await openScreen();
    await page.waitForSelector('[role="option"]');
    await page.locator('[role="option"]', { hasText: 'Album 2' }).click();
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+v');
    await page.waitForSelector('[role="option"]:has-text("Album 2 (copy)")');
    lib.state.projects.find((p) => p.name === 'Album 2').exists = false;
    await page.keyboard.press('Control+v');
    await page.waitForFunction(() => [...document.querySelectorAll('.lib-missing')].length === 2);
    assert.deepEqual(lib.of('project_duplicate'), [{ path: '/home/anh/Albums/Album 2.nubo', newName: 'Album 2 (copy)' }]);

    // Move to folder: preset to the first item's folder ("No folder" here).
    await page.locator('[role="option"]', { hasText: 'Pre-wedding' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Move to folder…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Move to folder' });
    const target = dialog.getByRole('combobox', { name: 'Destination folder' });
    assert.equal(await target.inputValue(), '');
    await target.selectOption({ label: 'Khách 2026' });
    await dialog.getByRole('button', { name: 'Move', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('.lib-folder-row .lib-count')?.textContent === '2');
    assert.deepEqual(lib.of('project_library_move_to_folder'), [{ paths: ['/home/anh/Albums/Pre-wedding Đà Lạt.nubo'], folderId: 'f1' }]);
    await ctx.close();
  });

  test('damaged index: Retry, then Reset after confirming shows where the old index is kept', async () => {
    const lib = sampleLibrary();
    const list = lib.handlers.project_library_list;
    lib.handlers.project_library_list = () => {
      throw Object.assign(new Error('The project library file cannot be read'), { code: 'index_corrupt' });
    };
    lib.handlers.project_library_reset_corrupt_index = () => {
      lib.handlers.project_library_list = () => ({ projects: [], folders: [] });
      return '/home/anh/.local/share/com.nubo.album/project-index.corrupt-1.json';
    };
    const { page, ctx } = await openScreen({ lib });
    await page.getByText('The project library index is damaged').waitFor();
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.getByText('The project library index is damaged').waitFor();
    await page.getByRole('button', { name: 'Reset index…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Reset the project library?' });
    assert.match(await dialog.textContent(), /The damaged index file is renamed and kept; no \.nubo file is touched\./);
    await dialog.getByRole('button', { name: 'Reset' }).click();
    await page.getByRole('status').filter({ hasText: 'Reset done.' }).waitFor();
    assert.equal(
      await page.locator('.lib-banner.is-info span').textContent(),
      'Reset done. The old index is kept at /home/anh/.local/share/com.nubo.album/project-index.corrupt-1.json',
    );
    await page.getByText('No projects yet').waitFor();
    // Any other failure is the error state with the code's text; focus reloads.
    lib.handlers.project_library_list = () => {
      throw Object.assign(new Error('EIO'), { code: 'io' });
    };
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.getByText('Could not read the project library').waitFor();
    assert.match(await page.locator('.fc-empty').textContent(), /Disk read\/write error\./);
    lib.handlers.project_library_list = list;
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.waitForSelector('[role="option"]');
    await ctx.close();
  });

  test('backups dialog: newest first, sizes, restore and save as a copy', async () => {
    const lib = sampleLibrary();
    const folder = '/home/anh/Albums/Sao lưu Nubo';
    lib.handlers.project_list_backups = ({ projectPath }) => {
      assert.equal(projectPath, '/home/anh/Albums/Album 2.nubo');
      return [
        { path: `${folder}/Album 2.backup-1.nubo`, slot: 1, modifiedMs: T0 - 600_000, sizeBytes: 300 },
        { path: `${folder}/Album 2.backup-2.nubo`, slot: 2, modifiedMs: T0, sizeBytes: 2.5 * 1024 * 1024 },
      ];
    };
    const { page, ctx } = await openScreen({ lib });
    await page.waitForSelector('[role="option"]');
    await page.locator('[role="option"]', { hasText: 'Album 2' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Open a backup…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Backups of “Album 2”' });
    await dialog.getByRole('option').first().waitFor();
    assert.match(await dialog.textContent(), /Nubo keeps the 5 latest backups, written every 5 minutes while there are changes\./);
    const rows = await dialog.getByRole('option').allTextContents();
    assert.match(rows[0], /^Backup 2.*2\.5 MB$/);
    assert.match(rows[1], /^Backup 1.*1 KB$/);
    assert.equal(await dialog.getByRole('option').first().getAttribute('aria-selected'), 'true');
    await dialog.getByRole('option').nth(1).click();
    await dialog.getByRole('button', { name: 'Save as a new project…' }).click();
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    await page.locator('[role="option"]', { hasText: 'Album 2' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Open a backup…' }).click();
    await page.getByRole('dialog').getByRole('option').first().dblclick();
    assert.deepEqual((await record(page)).backups, [
      ['copy', `${folder}/Album 2.backup-1.nubo`, '/home/anh/Albums/Album 2.nubo'],
      ['restore', `${folder}/Album 2.backup-2.nubo`, '/home/anh/Albums/Album 2.nubo'],
    ]);

    lib.handlers.project_list_backups = () => [];
    await page.locator('[role="option"]', { hasText: 'Album 10' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Open a backup…' }).click();
    await page.getByText('No backups yet for this project.').waitFor();
    await ctx.close();
  });

  test('a long library draws its first items, then more while scrolling; Ctrl+A still selects every shown project', async () => {
    const many = Array.from({ length: 400 }, (_, i) => ({ path: `/a/Album ${i}.nubo`, name: `Album ${i}`, modifiedMs: T0 - i * 1000 }));
    const { page, ctx } = await openScreen({ lib: fakeLibrary(many), height: 900 });
    await page.waitForSelector('[role="option"]');
    const drawn = () => page.locator('[role="option"]').count();
    assert.ok((await drawn()) < 400, 'not every item is drawn at first');
    await page.locator('[role="option"]').first().click();
    await page.keyboard.press('Control+a');
    await page.getByText('400 selected').waitFor();
    await page.evaluate(async () => {
      const el = document.querySelector('.lib-content');
      for (let i = 0; i < 30 && document.querySelectorAll('[role="option"]').length < 400; i += 1) {
        el.scrollTop = el.scrollHeight;
        await new Promise((r) => setTimeout(r, 50));
      }
    });
    assert.equal(await drawn(), 400);
    assert.equal(await page.locator('[role="option"]').last().textContent().then((t) => t.startsWith('Album 399')), true);
    await ctx.close();
  });

  test('top bar and legal button; no overflow at 1200×720 and 1920×1080 in both languages; axe finds nothing', async () => {
    for (const [width, height, locale] of [[1200, 720, 'vi'], [1920, 1080, 'en'], [1200, 720, 'en']]) {
      const { page, ctx, errors } = await openScreen({ width, height, locale });
      await page.waitForSelector('[role="option"]');
      const overflow = await page.evaluate(() => {
        const out = [];
        if (document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight) out.push('page');
        for (const el of document.querySelectorAll('.lib-topbar .fc-button, .lib-toolbar > *, .lib-side-foot .fc-button')) {
          const r = el.getBoundingClientRect();
          if (r.right > innerWidth || r.left < 0 || el.scrollWidth > el.clientWidth + 1) out.push(el.textContent || el.className);
        }
        return out;
      });
      assert.deepEqual(overflow, [], `${width}×${height} ${locale}`);
      await page.screenshot({ path: `/tmp/nubo-library-${width}x${height}-${locale}.png` });
      if (locale === 'vi') {
        const labels = await page.locator('.lib-topbar .fc-button').allTextContents();
        assert.deepEqual(labels, ['Mở…', 'Trình chiếu', 'Mạng xã hội', 'Dàn nhanh', 'Album mới']);
        await page.getByRole('button', { name: 'Dàn nhanh' }).click();
        await page.getByRole('button', { name: 'Album mới' }).click();
        await page.getByRole('button', { name: 'Mạng xã hội' }).click();
        await page.getByRole('button', { name: 'Trình chiếu' }).click();
        await page.getByRole('button', { name: 'Mở…' }).click();
        // Select all from the application menu.
        await page.evaluate(() => window.__lib.runCommand('select-all'));
        assert.equal((await selected(page)).length, 6);
        const r = await record(page);
        assert.deepEqual(r.newProject, [
          { surface: 'album', quickDesign: true },
          { surface: 'album', quickDesign: false },
          { surface: 'social', quickDesign: false },
          { surface: 'slide', quickDesign: false },
        ]);
        assert.deepEqual(r.opened, ['dialog']);
        await page.getByRole('button', { name: 'Bản quyền' }).click();
        await page.getByRole('dialog').waitFor();
        assert.equal(await page.locator('.fc-tab[aria-selected="true"]').textContent(), 'Bản quyền');
        await page.keyboard.press('Escape');
        // The language switch of the side bar.
        await page.getByRole('button', { name: 'English' }).click();
        await page.getByRole('button', { name: 'New album' }).waitFor();
        assert.equal(await page.evaluate(() => localStorage.getItem('fc.locale')), 'en');
        await page.getByRole('button', { name: 'Tiếng Việt' }).click();
        await page.getByRole('button', { name: 'Album mới' }).waitFor();
      }
      await page.evaluate(axeSource());
      for (const view of ['Grid', 'List']) {
        if (view === 'List') await page.getByRole('radio', { name: locale === 'vi' ? 'Danh sách' : 'List' }).click();
        await page.locator('[role="option"]').first().click();
        const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
        assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), [], `${view} ${width} ${locale}`);
      }
      await page.locator('[role="option"]').first().click({ button: 'right' });
      const menuAxe = await page.evaluate(() => window.axe.run(document.querySelector('.fc-menu'), { resultTypes: ['violations'] }));
      assert.deepEqual(menuAxe.violations.map((v) => v.id), []);
      assert.deepEqual(errors, []);
      await ctx.close();
    }
  });
});
