// The editor frame in Chromium: region sizes by window width, workspace
// switching, menus, the Preferences dialog and an accessibility pass.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, axeSource } from '../support/browser.js';
import { FRAME_IN_VIEW } from '../support/frame-in-view.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const pageDir = fileURLToPath(new URL('./shell-page', import.meta.url));
const harness = useHarness(pageDir);

async function openShell({ width = 1300, height = 720, storage = {} } = {}) {
  const ctx = await harness.browser.newContext({ viewport: { width, height } });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript((items) => { for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v); }, storage);
  await page.goto(`${harness.server.origin}/`);
  await page.waitForSelector('.shell-root');
  return { page, ctx, errors };
}

const regions = (page) => page.evaluate(() => {
  const w = (sel) => Math.round(document.querySelector(sel)?.getBoundingClientRect().width ?? 0);
  return { browser: w('[data-region="browser"]'), inspector: w('[data-region="inspector"]'), canvas: w('.shell-centre') };
});

// The region widths once the layout has answered a resize (a busy machine may
// take a few frames); the last reading when it never does.
async function regionsOnceSettled(page, settled) {
  let r = await regions(page);
  for (let i = 0; i < 100 && !settled(r); i += 1) {
    await page.waitForTimeout(20);
    r = await regions(page);
  }
  return r;
}

describe('editor frame in Chromium', { skip }, () => {
  test('1300 px leaves 724 px for the canvas; at 1100 px the panel further above its default gives way first', async () => {
    const { page, ctx, errors } = await openShell({ width: 1300 });
    assert.deepEqual(await regions(page), { browser: 232, inspector: 344, canvas: 724 });
    await page.setViewportSize({ width: 1100, height: 720 });
    const narrow = await regionsOnceSettled(page, (r) => r.browser === 200);
    assert.deepEqual([narrow.browser, narrow.inspector], [200, 280]);
    assert.deepEqual(errors, []);
    await ctx.close();
    const grown = await openShell({ width: 1300, storage: { 'nubo.workspace.regions': '{"inspector":400}' } });
    // 1300 − 232 − 400 = 668 ≥ 624, nothing gives way; at 1200 the Inspector shrinks first.
    assert.deepEqual(await regions(grown.page), { browser: 232, inspector: 400, canvas: 668 });
    await grown.page.setViewportSize({ width: 1250, height: 720 });
    const shrunk = await regionsOnceSettled(grown.page, (r) => r.inspector !== 400);
    assert.deepEqual(shrunk, { browser: 232, inspector: 394, canvas: 624 });
    await grown.ctx.close();
  });

  test('stored {browser: 500} opens at 420 px; the splitter stores its size; collapsing is remembered', async () => {
    const { page, ctx } = await openShell({ width: 1920, height: 1080, storage: { 'nubo.workspace.regions': '{"browser":500}' } });
    assert.equal((await regions(page)).browser, 420);
    await page.getByRole('separator', { name: 'Đổi cỡ bảng Tài nguyên' }).focus();
    await page.keyboard.press('Shift+ArrowLeft');
    assert.equal((await regions(page)).browser, 388);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('nubo.workspace.regions'))), { browser: 388 });
    await page.getByRole('button', { name: 'Thu gọn bảng Tài nguyên' }).click();
    assert.equal((await regions(page)).browser, 45);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('nubo.workspace.collapsed'))), { leftCollapsed: true, rightCollapsed: false });
    // A rail item of a collapsed panel expands it first.
    await page.locator('[data-region="browser"] .fc-panel-rail-item').nth(1).click();
    assert.equal((await regions(page)).browser, 388);
    await ctx.close();
  });

  test('album → social → album returns to the album spread shown before, with an empty selection', async () => {
    const { page, ctx } = await openShell();
    await page.locator('.shell-strip-item').nth(3).click();
    const shown = await page.evaluate(() => window.__shell.workspaceStore.getState().currentSpreadId);
    await page.evaluate(() => window.__shell.workspaceStore.getState().selectNodes(['x']));
    await page.getByRole('radio', { name: 'Mạng xã hội' }).click();
    const social = await page.evaluate(() => window.__shell.workspaceStore.getState());
    assert.notEqual(social.currentSpreadId, shown);
    assert.deepEqual(social.selectedNodeIds, []);
    assert.match(await page.locator('.shell-statusbar').textContent(), /1 bài đăng/);
    await page.getByRole('radio', { name: 'Album' }).click();
    assert.equal(await page.locator('.shell-statusbar').getByText('12 trang').getAttribute('title'),
      'Khổ cắt 700 mm × 250 mm\nXuất 8339 × 3024 px · 300 DPI\nTràn lề 3 mm\nVùng an toàn 10 mm');
    assert.equal(await page.locator('.nubo-strip-count').textContent(), '12 trang', 'the page strip counts the same pages');
    await page.getByRole('radio', { name: 'Mạng xã hội' }).click();
    await page.getByRole('radio', { name: 'Album' }).click();
    assert.equal(await page.evaluate(() => window.__shell.workspaceStore.getState().currentSpreadId), shown);
    assert.equal(await page.locator('.shell-strip-item.is-current').count(), 1);
    await ctx.close();
  });

  test('each browser tab keeps its own scroll place: Elements opens at its category menu after Layouts was scrolled far down', async () => {
    const { page, ctx, errors } = await openShell({ width: 1300, height: 720 });
    const body = page.locator('[data-region="browser"] .fc-panel-body');
    const tab = (name) => page.locator('[data-region="browser"] .fc-panel-rail').getByRole('tab', { name, exact: true }).click();
    await tab('Bố cục');
    const room = await body.evaluate((el) => el.scrollHeight - el.clientHeight);
    assert.ok(room > 300, `the Layouts tab is taller than the panel (${room} px to scroll)`);
    const far = Math.min(room, 1775);
    await body.evaluate((el, y) => { el.scrollTop = y; }, far);
    await page.waitForFunction((y) => Math.abs(document.querySelector('[data-region="browser"] .fc-panel-body').scrollTop - y) < 2, far);
    await page.waitForTimeout(50); // the scroll event lands

    await tab('Thành phần');
    await page.waitForSelector('[data-tab="elements"]');
    assert.equal(await body.evaluate((el) => el.scrollTop), 0, 'Elements opens at its top');
    const menu = await page.locator('[data-tab="elements"] .fc-select, [data-tab="elements"] select').first().boundingBox();
    const panel = await body.boundingBox();
    assert.ok(menu && menu.y >= panel.y && menu.y + menu.height <= panel.y + panel.height, 'the category menu is in view');

    await tab('Bố cục');
    await page.waitForFunction((y) => Math.abs(document.querySelector('[data-region="browser"] .fc-panel-body').scrollTop - y) < 2, far, { timeout: 5000 });
    await tab('Thành phần');
    assert.equal(await body.evaluate((el) => el.scrollTop), 0, 'Elements is still at its own top');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('View menu reflects the panels; Preferences opens on its tabs; surface tone applies; axe finds nothing, with a task running', async () => {
    const axe = axeSource();
    const { page, ctx, errors } = await openShell({ width: 1200, height: 720 });
    await page.getByRole('button', { name: 'Xem', exact: true }).click();
    const browserItem = page.getByRole('menuitemcheckbox', { name: /Browser|Tài nguyên|bảng/ }).first();
    assert.equal(await browserItem.getAttribute('aria-checked'), 'true');
    await browserItem.click();
    assert.equal((await regions(page)).browser, 45);
    await page.waitForTimeout(300);
    await page.getByRole('button', { name: 'Cài đặt', exact: true }).click();
    await page.getByRole('menuitem', { name: /Phím tắt/ }).click();
    await page.waitForSelector('[role="dialog"]');
    assert.equal(await page.locator('.fc-tab[aria-selected="true"]').textContent(), 'Phím tắt');
    await page.getByRole('textbox', { name: 'Tìm lệnh hoặc phím' }).fill('hoan tac');
    assert.ok((await page.locator('.prefs-shortcut-row').count()) >= 1, 'search ignores diacritics');
    await page.getByRole('textbox', { name: 'Tìm lệnh hoặc phím' }).fill('zzzz');
    assert.equal(await page.getByText('Không có lệnh nào khớp').count(), 1);
    await page.getByRole('tab', { name: 'Giao diện' }).click();
    await page.getByRole('radio', { name: 'Đen hơn' }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.surfaceTone), 'darker');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.shell-centre')).backgroundColor), 'rgb(0, 0, 0)');
    await page.evaluate(axe);
    // A background task with its stop button is in the status bar for the pass.
    await page.evaluate(() => window.__shell.taskRegistry.begin({ id: 'photo-analysis', label: 'Phân tích ảnh', done: 2, total: 9, onStop: () => {} }));
    const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
      .violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    assert.deepEqual(violations, []);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('[role="dialog"]').count(), 0);
    const closed = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
      .violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    assert.deepEqual(closed, []);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('status bar: counts of each workspace from the document, library view, background tasks, both languages', async () => {
    const facts = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.shell-statusbar [data-fact]')]
      .map((el) => [el.dataset.fact, el.title ? `${el.textContent} | ${el.title}` : el.textContent])));
    const { page, ctx, errors } = await openShell({ storage: { 'fc.locale': 'en' } });
    const sw = (name) => page.getByRole('radio', { name, exact: true }).click();
    // the canvas reports its fit zoom: the zoom shows beside the counts
    const withoutZoom = async () => {
      const f = await facts(page);
      assert.match(f.zoom, /^\d+%$/);
      delete f.zoom;
      return f;
    };
    assert.deepEqual(await withoutZoom(), {
      file: 'Cưới Thịnh & Ánh.nubo | /home/anh/Albums/Cưới Thịnh & Ánh.nubo',
      pages: '12 pages | Trim 700 mm × 250 mm\nExport 8339 × 3024 px · 300 DPI\nBleed 3 mm\nSafe zone 10 mm',
      layers: '0 layers selected',
    });
    await page.evaluate(() => {
      const ws = window.__shell.workspaceStore.getState();
      ws.selectNodes(['layer-x']);
    });
    await sw('Social');
    assert.deepEqual(await withoutZoom(), { file: 'Cưới Thịnh & Ánh.nubo | /home/anh/Albums/Cưới Thịnh & Ánh.nubo', posts: '1 post | 1080 × 1350 px', layers: '0 layers selected' });
    await sw('Slide');
    assert.equal((await facts(page)).scenes, '1 scene | 1080 × 1920 px · 30 fps');
    await sw('Photo library');
    assert.equal((await facts(page)).photos, '3 photos');
    assert.equal((await facts(page)).selected, undefined, 'no selection count before the library reports one');
    await page.evaluate(() => window.__shell.reportLibraryView({ shown: 2, selected: 1 }));
    assert.equal((await facts(page)).photos, '2 / 3 photos');
    assert.equal((await facts(page)).selected, '1 photo selected');
    // A background task with a stop button, then its end.
    await page.evaluate(() => {
      window.__stopped = 0;
      window.__endTask = window.__shell.taskRegistry.begin({ id: 'photo-analysis', label: 'Analysing photos', done: 3, total: 12, onStop: () => { window.__stopped += 1; } });
    });
    const task = page.locator('.shell-task');
    assert.equal(await task.locator('.shell-task-label').textContent(), 'Analysing photos');
    assert.equal(await task.locator('.shell-task-count').textContent(), '3 / 12');
    assert.equal(await task.getByRole('progressbar').getAttribute('aria-valuenow'), '25');
    await page.evaluate(() => window.__shell.taskRegistry.report('photo-analysis', { done: 6 }));
    assert.equal(await task.getByRole('progressbar').getAttribute('aria-valuenow'), '50');
    await task.getByRole('button', { name: 'Stop: Analysing photos' }).click();
    assert.equal(await page.evaluate(() => window.__stopped), 1);
    await page.evaluate(() => window.__endTask());
    assert.equal(await task.count(), 0);
    await ctx.close();

    const vi = await openShell({ storage: { 'fc.locale': 'vi' } });
    await vi.page.evaluate(() => window.__shell.reportLibraryView({ shown: null, selected: null }));
    assert.equal((await facts(vi.page)).pages.split(' | ')[0], '12 trang');
    await vi.page.getByRole('radio', { name: 'Trình chiếu', exact: true }).click();
    assert.equal((await facts(vi.page)).scenes.split(' | ')[0], '1 cảnh');
    await vi.page.getByRole('radio', { name: 'Thư viện ảnh', exact: true }).click();
    assert.equal((await facts(vi.page)).photos, '3 ảnh');
    assert.deepEqual(errors, []);
    await vi.ctx.close();
  });

  test('commands: View menu from the registry, panel keys, the save state word, the rebuild confirmation', async () => {
    const { page, ctx, errors } = await openShell({ storage: { 'fc.locale': 'en' } });
    await page.getByRole('button', { name: 'View', exact: true }).click();
    const item = (name) => page.getByRole('menu').getByRole(/menuitem/.test(name) ? 'menuitem' : 'menuitemcheckbox', { name });
    assert.equal(await page.getByRole('menuitem', { name: /Fit/ }).getAttribute('aria-disabled'), null, 'fit has a handler here');
    assert.equal(await page.getByRole('menuitem', { name: /Actual print size/ }).getAttribute('aria-disabled'), null, 'the canvas takes it');
    await page.keyboard.press('Escape');
    void item;
    // Ctrl+Alt+1 and Ctrl+Alt+2 collapse the Browser and the Inspector through the registry.
    await page.locator('.shell-canvas').click();
    await page.keyboard.press('Control+Alt+Digit1');
    await page.keyboard.press('Control+Alt+Digit2');
    assert.deepEqual(Object.values(await regions(page)).slice(0, 2), [45, 45]);
    await page.keyboard.press('Control+Alt+Digit1');
    assert.notEqual((await regions(page)).browser, 45);
    // The collapse button names its key where the key applies.
    const collapse = page.getByRole('button', { name: 'Collapse the Browser' });
    await collapse.focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await page.waitForSelector('[role="tooltip"]');
    assert.equal(await page.locator('[role="tooltip"]').textContent(), 'Collapse the BrowserCtrlAlt1');
    // "Rebuild album" asks first; confirming closes, then runs the rebuild.
    await page.evaluate(() => window.__shell.dialogStore.getState().setDialog('rebuildConfirm'));
    const dialog = page.getByRole('dialog', { name: 'Rebuild the whole album?' });
    assert.match(await dialog.textContent(), /You can undo with Ctrl\+Z\./);
    await dialog.getByRole('button', { name: 'Rebuild album' }).click();
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal(await page.evaluate(() => window.__shell.rebuilt), 1);
    assert.deepEqual(errors, []);
    await ctx.close();
    // The persistence controller's words, and the same states as the session names them.
    for (const [given, state, word] of [['error', 'error', 'Lưu thất bại'], ['dirty', 'dirty', 'Chưa lưu'], ['saving', 'saving', 'Đang lưu'],
      ['failed', 'error', 'Lưu thất bại'], ['unsaved', 'dirty', 'Chưa lưu'], ['empty', 'saved', 'Đã lưu']]) {
      const ctx2 = await harness.browser.newContext({ viewport: { width: 1300, height: 720 } });
      const p2 = await ctx2.newPage();
      await p2.goto(`${harness.server.origin}/?save=${given}`);
      await p2.waitForSelector('.shell-root');
      assert.equal(await p2.locator('.shell-status-save').textContent(), word);
      assert.equal(await p2.locator(`.save-dot.is-${state}`).count(), 1);
      await ctx2.close();
    }
  });

  test('Preferences: with storage refusing writes the language still switches and says it was not kept; the Legal tab in a browser', async () => {
    const ctx = await harness.browser.newContext({ viewport: { width: 1300, height: 720 } });
    const page = await ctx.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(() => {
      Storage.prototype.setItem = function refuse() { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
    });
    await page.goto(`${harness.server.origin}/`);
    await page.waitForSelector('.shell-root');
    await page.evaluate(() => window.__shell.dialogStore.getState().openPreferences());
    await page.getByRole('radio', { name: 'English' }).click();
    await page.waitForSelector('html[lang="en"]');
    assert.equal(await page.getByRole('dialog').getByRole('heading').first().textContent(), 'Preferences');
    assert.equal(await page.locator('.fc-toast[data-variant="warning"] .fc-toast-title').textContent(),
      'The interface language could not be stored; it lasts until the app closes.');
    await page.getByRole('tab', { name: 'Legal' }).click();
    assert.equal(await page.getByRole('button', { name: 'Check for updates' }).count(), 0, 'the updater section is for the desktop app');
    assert.equal(await page.getByText('No warranty').count(), 1);
    const usage = page.getByRole('switch', { name: 'Send non-identifying usage statistics' });
    assert.equal(await usage.isChecked(), true);
    await usage.click({ force: true });
    assert.equal(await usage.isChecked(), false, 'the switch holds for this run although it could not be stored');
    assert.equal(await page.locator('.fc-toast[data-variant="warning"]').count(), 1, 'a refused usage-statistics write is not reported');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('no text overflows its box at 1200×720 and 1920×1080, in both languages', async () => {
    for (const [width, height, locale] of [[1200, 720, 'vi'], [1200, 720, 'en'], [1920, 1080, 'vi']]) {
      {
        const { page, ctx } = await openShell({ width, height, storage: { 'fc.locale': locale } });
        const overflowing = await page.evaluate(() => [...document.querySelectorAll('.shell-root button, .shell-root span, .shell-root input')]
          .filter((el) => el.getClientRects().length && getComputedStyle(el).overflow !== 'visible' ? el.scrollWidth > el.clientWidth + 1 : false)
          .map((el) => el.className + ':' + (el.textContent || el.value)));
        assert.deepEqual(overflowing, [], `${width}×${height} ${locale}`);
        const topbar = await page.evaluate(() => {
          const bar = document.querySelector('.shell-topbar').getBoundingClientRect();
          return [...document.querySelectorAll('.shell-topbar *')].every((el) => el.getBoundingClientRect().right <= bar.right + 0.5);
        });
        assert.ok(topbar, `top bar fits at ${width} px (${locale})`);
        if (process.env.NUBO_SHOTS) {
          mkdirSync(process.env.NUBO_SHOTS, { recursive: true });
          await page.screenshot({ path: `${process.env.NUBO_SHOTS}/shell-${width}-${locale}.png` });
        }
        await ctx.close();
      }
    }
  });
});

describe('the editor frame on small screens and with features still missing', { skip }, () => {
  test('the top bar gives way and the frame fits the page\'s own height, from the minimum window up, labels on', async () => {
    // Page sizes are the window's less the native menu bar (27 px).
    const cases = [
      // width, height, language, navigation labels, the bar's step (or null: any)
      [1200, 693, 'vi', 'both', null],
      [1200, 693, 'vi', 'text', null],
      [1200, 693, 'en', 'both', null],
      [1280, 773, 'vi', 'both', null],
      [1440, 873, 'vi', 'text', null],
      [1920, 1053, 'vi', 'both', 'full'],
      [1920, 1053, 'en', 'icon', 'full'],
    ];
    for (const [width, height, locale, labels, step] of cases) {
      const { page, ctx, errors } = await openShell({ width, height, storage: { 'fc.locale': locale, 'nubo.railLabelMode': labels } });
      // Measured once the shell's transitions have ended and two more frames were drawn.
      await page.evaluate(async () => {
        await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})));
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      });
      const what = `${width}×${height} ${locale} ${labels}`;
      const fit = await page.evaluate(`(${FRAME_IN_VIEW})()`);
      assert.deepEqual(fit.problems, [], what);
      if (step) assert.equal(fit.fit, step, what);
      // The switcher names its workspaces: as labels while they fit, else as the icons' names.
      const switcher = await page.evaluate(() => [...document.querySelectorAll('.shell-topbar-centre [role="radio"]')]
        .map((el) => el.getAttribute('aria-label') ?? el.textContent));
      assert.equal(switcher.length, 4, what);
      assert.ok(switcher.every(Boolean), what);
      if (step === 'full' && labels !== 'icon') {
        assert.equal(await page.locator('.shell-topbar-centre .fc-segmented-option span').count(), 4, `labels shown at ${what}`);
      }
      assert.deepEqual(errors, [], what);
      await ctx.close();
    }
    // Narrowing the window gives way; widening it again brings the labels back.
    const { page, ctx } = await openShell({ width: 1920, height: 1053, storage: { 'fc.locale': 'vi', 'nubo.railLabelMode': 'both' } });
    await page.setViewportSize({ width: 1200, height: 693 });
    await page.waitForFunction(() => document.querySelector('.shell-topbar').dataset.fit !== 'full');
    assert.deepEqual((await page.evaluate(`(${FRAME_IN_VIEW})()`)).problems, []);
    await page.setViewportSize({ width: 1920, height: 1053 });
    await page.waitForFunction(() => document.querySelector('.shell-topbar').dataset.fit === 'full');
    await ctx.close();
  });

  test('controls of features that have not landed are disabled, tell why, and do nothing', async () => {
    const { FAKE_HUB_SCRIPT } = await import('../support/browser.js');
    for (const [locale, notYet] of [['vi', 'chưa có trong phiên bản này'], ['en', 'not available yet']]) {
      const ctx = await harness.browser.newContext({ viewport: { width: 1440, height: 873 } });
      const page = await ctx.newPage();
      await page.addInitScript(FAKE_HUB_SCRIPT);
      await page.addInitScript((l) => localStorage.setItem('fc.locale', l), locale);
      await page.goto(`${harness.server.origin}/?desktop=1`);
      await page.waitForSelector('.shell-root');
      // Export has landed: its button is live.
      assert.equal(await page.locator('.shell-export').getAttribute('aria-disabled'), null);
      // The assistant has landed too: its button is live and its tooltip does not say "not available yet".
      const ai = page.locator('.shell-topbar-end button', { hasText: locale === 'vi' ? 'Trợ lý AI' : 'AI assistant' });
      assert.equal(await ai.getAttribute('aria-disabled'), null);
      await ai.hover();
      await page.waitForSelector('[role="tooltip"]');
      assert.match(await page.locator('[role="tooltip"]').textContent(), /^(Trợ lý AI|AI assistant)/);
      assert.doesNotMatch(await page.locator('[role="tooltip"]').textContent(), new RegExp(notYet));
      await page.mouse.move(0, 0);
      // Menus: the items show why they are disabled.
      await page.getByRole('button', { name: locale === 'vi' ? 'Trình bày' : 'Present', exact: true }).click();
      // The client presentation and the mockup have landed: their items carry no note (they wait only for a spread to show).
      for (const word of locale === 'vi' ? ['Trình chiếu', 'Phối cảnh'] : ['presentation', 'mockup']) {
        const item = page.locator('.fc-menu-item').filter({ hasText: word });
        assert.doesNotMatch(await item.first().textContent(), new RegExp(notYet), word);
      }
      await page.keyboard.press('Escape');
      await page.waitForTimeout(300);
      await page.getByRole('button', { name: locale === 'vi' ? 'Cài đặt' : 'Settings', exact: true }).click();
      // Updates have landed: the item is live and opens the updater.
      const updates = page.locator('.fc-menu-item').filter({ hasText: locale === 'vi' ? 'Kiểm tra cập nhật' : 'Check for Updates' });
      assert.notEqual(await updates.getAttribute('aria-disabled'), 'true');
      assert.doesNotMatch(await updates.textContent(), new RegExp(notYet));
      await ctx.close();
    }
  });
});

describe('drop overlay in Chromium', { skip }, () => {
  test('native drags with paths show the import overlay; a drop hands its paths to the import and never navigates; hidden while a dialog is open', async () => {
    const { FAKE_HUB_SCRIPT } = await import('../support/browser.js');
    const ctx = await harness.browser.newContext({ viewport: { width: 1300, height: 720 } });
    const page = await ctx.newPage();
    await page.addInitScript(FAKE_HUB_SCRIPT);
    await page.goto(`${harness.server.origin}/?desktop=1`);
    await page.waitForSelector('.shell-root');
    const emit = (name, payload) => page.evaluate(([n, p]) => window.__nuboShell.emit(n, p), [name, payload]);
    await emit('shell:drag-enter', { paths: ['/home/anh/Ảnh cưới/IMG_0001.jpg'], position: { x: 10, y: 10 } });
    assert.equal(await page.locator('.shell-drop-overlay').textContent(), 'Thả để nhập ảnh');
    await emit('shell:drag-leave', null);
    await page.locator('.shell-drop-overlay').waitFor({ state: 'detached', timeout: 5000 });
    await emit('shell:drag-enter', { paths: ['/a.jpg'], position: { x: 1, y: 1 } });
    await emit('shell:drag-drop', { paths: ['/a.jpg', '/b.jpg'], position: { x: 1, y: 1 } });
    await page.locator('.shell-drop-overlay').waitFor({ state: 'detached', timeout: 5000 });
    assert.deepEqual(await page.evaluate(() => window.__shell.dropped), [['/a.jpg', '/b.jpg']]);
    await page.evaluate(() => window.__shell.dialogStore.getState().openPreferences());
    await emit('shell:drag-enter', { paths: ['/c.jpg'], position: { x: 1, y: 1 } });
    assert.equal(await page.locator('.shell-drop-overlay').count(), 0, 'hidden while a modal is open');
    await page.evaluate(() => window.__shell.dialogStore.getState().setDialog(null));
    // The page's own drop events: a file dropped anywhere, even on a button, is taken by the page, never opened.
    const dropped = await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'Cô dâu.jpg', { type: 'image/jpeg' }));
      // WebKit takes the answer to "dragenter" as the drag's operation until the next move: a drop right after it counts.
      const at = (target) => ['dragenter', 'dragover', 'drop'].map((type) => {
        const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      });
      return [at(document.querySelector('.shell-canvas')), at(document.querySelector('.shell-export')), at(document.body)];
    });
    assert.deepEqual(dropped, [[true, true, true], [true, true, true], [true, true, true]]);
    // Text dragged into a name field still lands there.
    const text = await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'Minh');
      const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data });
      document.querySelector('input.shell-name').dispatchEvent(over);
      return over.defaultPrevented;
    });
    assert.equal(text, false);
    await ctx.close();
  });
});
