// The bridge and the start sequence in Chromium, with a fake shell: the event
// hub injected before the page runs and commands answered by request routing.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { hasChromium, FAKE_HUB_SCRIPT, fakeCommands, useHarness } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const harness = useHarness();

const APP_PATHS = {
  cacheDir: '/c', dataDir: '/d', proxyDir: '/c/proxies', thumbDir: '/c/thumbs', cutoutDir: '/c/cutouts',
  psdExtractDir: '/c/psd-extract', projectThumbnailDir: '/d/project-thumbnails', exportSourceDir: '/c/export-sources',
  customFontDir: '/d/fonts',
};

async function openPage({ handlers = {}, init = [], context } = {}) {
  const ctx = context ?? (await harness.browser.newContext());
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(FAKE_HUB_SCRIPT);
  for (const script of init) await page.addInitScript(script);
  const calls = await fakeCommands(page, {
    take_pending_open_files: () => [],
    set_menu_locale: () => null,
    set_recent_menu: () => null,
    project_library_list: () => ({ projects: [], folders: [] }),
    get_app_paths: () => APP_PATHS,
    ...handlers,
  });
  await page.goto(`${harness.server.origin}/`);
  await page.waitForSelector('[data-testid="start"]');
  return { page, calls, ctx, errors };
}

const waitFor = async (check, what) => {
  for (let i = 0; i < 100; i += 1) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
};

describe('bridge in Chromium', { skip }, () => {
  test('a raw call sends the bytes, and its nubo-export header decodes to its record', async () => {
    const { page, calls, ctx } = await openPage({ handlers: { export_write_image: () => ({ written: 3 }) } });
    const record = { jobId: 'export-1', fileName: 'Trang 01 – Cưới Minh & Lan.jpg', spreadId: 'spread-1', dpi: 300 };
    const answer = await page.evaluate(async (rec) => {
      const b = window.__bridgeTest;
      return b.invokeRawCommand('export_write_image', new Uint8Array([1, 2, 3]), b.exportHeader(rec));
    }, record);
    assert.deepEqual(answer, { written: 3 });
    const sent = calls.find((c) => c.command === 'export_write_image');
    assert.deepEqual(sent.bytes, [1, 2, 3]);
    assert.equal(sent.headers['content-type'], 'application/octet-stream');
    assert.deepEqual(JSON.parse(decodeURIComponent(sent.headers['nubo-export'])), record);
    await ctx.close();
  });

  test('errors and rejections arrive as NativeError with the exact messages', async () => {
    const { page, ctx } = await openPage({
      handlers: {
        read_font_file: () => ({ error: { code: 'not_found', message: 'Cannot read /f.ttf: No such file or directory' } }),
        pick_save_path: () => 7,
      },
    });
    const results = await page.evaluate(async () => {
      const b = window.__bridgeTest;
      const out = [];
      for (const run of [
        () => b.call('read_font_file', { path: '/f.ttf' }),
        () => b.call('no_such_command', {}),
        () => b.pickSavePath({ kind: 'projectFile' }),
      ]) {
        try {
          await run();
          out.push('resolved');
        } catch (e) {
          out.push([e.name, e.command, e.code, e.message]);
        }
      }
      return out;
    });
    assert.deepEqual(results, [
      ['NativeError', 'read_font_file', 'not_found', 'Cannot read /f.ttf: No such file or directory'],
      ['NativeError', 'no_such_command', 'contract_violation', 'Unexpected error shape from no_such_command: Command no_such_command not found'],
      ['NativeError', 'pick_save_path', 'contract_violation', 'pick_save_path response is not a string or null'],
    ]);
    assert.deepEqual(await page.evaluate(() => window.__bridgeTest.getAppPaths()), APP_PATHS);
    await ctx.close();
  });

  test('start: the menu gets the language; switching it re-sends set_menu_locale and the texts change', async () => {
    const { page, calls, ctx, errors } = await openPage();
    await waitFor(() => calls.some((c) => c.command === 'set_menu_locale'), 'the first set_menu_locale');
    assert.equal(await page.locator('h2').first().textContent(), 'Tệp đang chờ mở');
    await page.click('button[data-locale="en"]');
    await waitFor(() => calls.filter((c) => c.command === 'set_menu_locale').length === 2, 'the second set_menu_locale');
    assert.deepEqual(calls.filter((c) => c.command === 'set_menu_locale').map((c) => c.args), [{ locale: 'vi' }, { locale: 'en' }]);
    assert.equal(await page.locator('h2').first().textContent(), 'Files waiting to open');
    assert.equal(await page.evaluate(() => [document.documentElement.lang, localStorage.getItem('fc.locale')].join()), 'en,en');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('when local storage refuses writes, English still applies and the menu still switches', async () => {
    const { page, calls, ctx } = await openPage({
      init: [`Storage.prototype.setItem = function () { throw new DOMException('quota', 'QuotaExceededError'); };`],
    });
    await page.click('button[data-locale="en"]');
    await waitFor(() => calls.filter((c) => c.command === 'set_menu_locale').length === 2, 'set_menu_locale en');
    assert.equal(await page.locator('h2').first().textContent(), 'Files waiting to open');
    assert.equal(await page.evaluate(() => localStorage.getItem('fc.locale')), null);
    await ctx.close();
  });

  test('a language change in another page of the same origin reaches this one', async () => {
    const context = await harness.browser.newContext();
    const first = await openPage({ context });
    const second = await openPage({ context });
    await second.page.click('button[data-locale="en"]');
    await first.page.waitForFunction(() => document.documentElement.lang === 'en');
    assert.equal(await first.page.locator('h2').first().textContent(), 'Files waiting to open');
    await context.close();
  });

  test('files from the start-up queue and from "app:open-files" reach the project session in order', async () => {
    const { page, calls, ctx } = await openPage({
      handlers: {
        take_pending_open_files: () => ['/home/an/Cưới.nubo'],
        project_library_register: ({ path }) => ({ path }),
        load_nubo_project: () => ({ error: { code: 'not_found', message: 'gone' } }),
      },
    });
    await waitFor(() => calls.some((c) => c.command === 'load_nubo_project'), 'the start-up file to open');
    await page.evaluate(() => window.__nuboShell.emit('app:open-files', { paths: ['/home/an/B.nubo', '/home/an/C.nubo'] }));
    await page.evaluate(() => window.__nuboShell.emit('app:open-files', { paths: 'not a list' }));
    await waitFor(() => calls.filter((c) => c.command === 'load_nubo_project').length === 2, 'the second file to open');
    // The first of each delivery opens; the others join the library.
    assert.deepEqual(calls.filter((c) => c.command === 'load_nubo_project').map((c) => c.args.archivePath), ['/home/an/Cưới.nubo', '/home/an/B.nubo']);
    assert.deepEqual(calls.filter((c) => c.command === 'project_library_register').map((c) => c.args.path), ['/home/an/C.nubo']);
    await page.waitForSelector('.fc-toast');
    assert.match(await page.locator('.fc-toast-title').first().textContent(), /^Không mở được dự án: Không tìm thấy tệp/);
    await ctx.close();
  });

  test('a menu "undo" while typing in a field undoes the typing', async () => {
    const { page, ctx } = await openPage();
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'field';
      document.body.append(input);
    });
    await page.click('#field');
    await page.keyboard.type('Minh');
    await page.keyboard.type(' Lan');
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'undo' }));
    const afterUndo = await page.inputValue('#field');
    assert.ok(afterUndo.length < 'Minh Lan'.length, `typing was undone (${afterUndo})`);
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'redo' }));
    assert.equal(await page.inputValue('#field'), 'Minh Lan');
    await page.evaluate(() => window.__nuboShell.emit('menu:command', { id: 'select-all' }));
    assert.deepEqual(await page.evaluate(() => [field.selectionStart, field.selectionEnd]), [0, 8]);
    await ctx.close();
  });

  test('a file URL loads through the asset path of the same origin', async () => {
    const { page, ctx } = await openPage();
    const url = await page.evaluate(() => window.__bridgeTest.fileUrl('/c/thumbs/ảnh 1.jpg'));
    assert.equal(url, `nubo://localhost/asset/${encodeURIComponent('/c/thumbs/ảnh 1.jpg')}`);
    assert.equal(await page.evaluate((u) => window.__bridgeTest.assetUrlToPath(u), url), '/c/thumbs/ảnh 1.jpg');
    await ctx.close();
  });
});
