// The new-project dialog in Chromium: errors after the first Create, the
// preset reset on a type change, the labs warning, and Create through a
// fake bridge that answers the save dialog and save_nubo_project.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { hasChromium, useHarness, openHarnessPage, axeSource } from '../support/browser.js';

const skip = hasChromium() ? false : 'chromium is not installed';
const pageDir = fileURLToPath(new URL('./page', import.meta.url));
const harness = useHarness(pageDir);

const openPage = ({ desktop = true, locale = 'en', handlers = {} } = {}) => openHarnessPage(harness, {
  viewport: { width: 1280, height: 900 }, locale, desktop, handlers, ready: '[data-testid="open-album"]',
});

const dialog = (page) => page.getByRole('dialog');
const field = (page, name) => dialog(page).getByLabel(name, { exact: true });
const errorTexts = (page) => dialog(page).locator('.np-error').allTextContents();

async function typeDate(page, [d, m, y]) {
  const group = dialog(page).getByRole('group', { name: 'Wedding date' });
  for (const [part, text] of [['day', d], ['month', m], ['year', y]]) {
    await group.locator(`[data-part="${part}"]`).click();
    await page.keyboard.type(text);
  }
  await field(page, 'Project name').click();
}

describe('new-project dialog in Chromium', { skip }, () => {
  test('errors show only after the first Create and follow the fields from then on; 9 sheets warns', async () => {
    const { ctx, page, errors, calls } = await openPage();
    await page.getByTestId('open-album').click();
    assert.equal(await dialog(page).locator('.fc-dialog-title').textContent(), 'New project');
    assert.equal(await page.getByTestId('np-sheets-summary').textContent(), '10 sheets (20 pages)');
    assert.equal(await page.getByTestId('np-lab-warning').count(), 0);

    await field(page, 'Inner sheets').fill('9');
    assert.equal(await page.getByTestId('np-sheets-summary').textContent(), '9 sheets (18 pages)');
    assert.equal(await page.getByTestId('np-lab-warning').textContent(), 'Under 20 pages: many labs will not print it.');

    await field(page, 'Inner sheets').fill('2.5');
    await field(page, 'Bleed').fill('12');
    await typeDate(page, ['29', '02', '2023']);
    assert.deepEqual(await errorTexts(page), [], 'nothing before the first Create');
    await page.getByTestId('np-create').click();
    assert.deepEqual(await errorTexts(page), ['Not a real date', 'Enter a whole number', 'From 0 to 10']);
    assert.equal(calls.length, 0, 'an invalid form asks for nothing');

    await field(page, 'Inner sheets').fill('0');
    assert.deepEqual(await errorTexts(page), ['Not a real date', 'From 1 to 100', 'From 0 to 10']);
    await field(page, 'Inner sheets').fill('12');
    await field(page, 'Bleed').fill('3');
    await typeDate(page, ['28', '02', '2023']);
    assert.deepEqual(await errorTexts(page), []);
    assert.equal(await dialog(page).locator('[aria-invalid="true"]').count(), 0);
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('changing the project type resets the preset; custom sizes only for a custom album', async () => {
    const { ctx, page } = await openPage();
    await page.getByTestId('open-album').click();
    const preset = dialog(page).locator('select');
    assert.equal(await preset.locator('option:checked').textContent(), '25 × 35 cm');
    assert.equal(await preset.locator('option').count(), 13);
    await preset.selectOption('album-custom');
    await field(page, 'Page width').fill('60.5');
    await field(page, 'Page height').fill('10');
    await page.getByTestId('np-create').click();
    assert.deepEqual(await errorTexts(page), ['From 10 to 60']);

    await dialog(page).getByRole('radio', { name: 'Social' }).click();
    assert.equal(await dialog(page).locator('.fc-dialog-title').textContent(), 'New social post');
    assert.equal(await preset.locator('option:checked').textContent(), '4:5 · 1080 × 1350 px');
    assert.equal(await field(page, 'Page width').count(), 0);
    assert.equal(await field(page, 'Inner sheets').count(), 0, 'sheets belong to albums');
    assert.equal(await page.getByTestId('np-preview-frame').count(), 1);
    assert.match(await page.getByTestId('np-preview').textContent(), /Frame 4:5 · 1080 × 1350 px/);
    assert.deepEqual(await errorTexts(page), []);

    await dialog(page).getByRole('radio', { name: 'Slideshow' }).click();
    assert.equal(await preset.locator('option:checked').textContent(), '16:9 · 1920 × 1080 px');
    await dialog(page).getByRole('radio', { name: 'Album' }).click();
    assert.equal(await preset.locator('option:checked').textContent(), '25 × 35 cm', 'back to the album default, not Custom');
    assert.equal(await field(page, 'Page width').count(), 0);
    assert.match(await page.getByTestId('np-preview-size').textContent(), /^Spread 50 × 35 cm · each page 25 × 35 cm$/);
    assert.match(await page.getByTestId('np-preview-pixels').textContent(), /^Exports 5976 × 4205 px at 300 DPI, bleed included$/);
    await ctx.close();
  });

  test('Create asks where to save, saves through save_nubo_project and opens the album', async () => {
    const { ctx, page, calls, errors } = await openPage({
      handlers: {
        pick_save_path: () => '/home/anh/Albums/Minh & Ngọc',
        save_nubo_project: ({ request }) => ({
          archivePath: request.archivePath, bytesWritten: 100, savedAtIso: '2026-12-13T10:00:00Z', modifiedMs: 1000,
          revision: request.revision, formatVersion: 1, embeddedEntries: [], indexWarning: null,
        }),
        project_library_list: () => ({ projects: [], folders: [] }),
        set_recent_menu: () => null,
      },
    });
    await page.getByTestId('open-quick').click();
    assert.equal(await field(page, 'Project name').getAttribute('placeholder'), null, 'no default shown without names');
    await field(page, 'Groom’s name').fill(' Minh ');
    assert.equal(await field(page, 'Project name').getAttribute('placeholder'), 'Default: Minh');
    await field(page, 'Bride’s name').fill('Ngọc');
    assert.equal(await field(page, 'Project name').getAttribute('placeholder'), 'Default: Minh & Ngọc');
    await typeDate(page, ['28', '11', '2026']);
    await field(page, 'Inner sheets').fill('15');
    assert.equal(await page.getByTestId('np-create').textContent(), 'Create and open', 'quick design needs a folder');
    await page.getByTestId('np-create').click();
    await page.waitForFunction(() => window.__np.newProjectDialogStore.getState().request === null);

    const pick = calls.find((c) => c.command === 'pick_save_path');
    assert.deepEqual(pick.args.request, { kind: 'projectFile', defaultName: 'Minh & Ngọc', title: 'Save Nubo project' });
    const save = calls.find((c) => c.command === 'save_nubo_project');
    assert.equal(save.args.request.archivePath, '/home/anh/Albums/Minh & Ngọc.nubo');
    const doc = JSON.parse(save.args.request.documentJson);
    assert.deepEqual([doc.name, doc.groomName, doc.brideName, doc.weddingDate, doc.spreads.length], ['Minh & Ngọc', 'Minh', 'Ngọc', '28.11.2026', 17]);
    const state = await page.evaluate(() => ({
      file: window.__np.documentStore.getState().document?.filePath,
      module: window.__np.workspaceStore.getState().activeModule,
    }));
    assert.deepEqual(state, { file: '/home/anh/Albums/Minh & Ngọc.nubo', module: 'album' });
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('a photo folder turns on quick design; Create makes the album, imports the folder, then asks auto design with templates to run', async () => {
    const saved = [];
    const { ctx, page, calls, errors } = await openPage({
      handlers: {
        pick_open_paths: () => ['/home/anh/Ảnh cưới'],
        pick_save_path: () => '/home/anh/Albums/Cưới.nubo',
        save_nubo_project: ({ request }) => {
          saved.push(JSON.parse(request.documentJson));
          return { archivePath: request.archivePath, bytesWritten: 1, savedAtIso: '2026-12-13T10:00:00Z', modifiedMs: 1, revision: request.revision, formatVersion: 1, embeddedEntries: [], indexWarning: null };
        },
        project_library_list: () => ({ projects: [], folders: [] }),
        set_recent_menu: () => null,
        expand_photo_paths: () => ({ files: ['/home/anh/Ảnh cưới/a.jpg'], skippedCount: 1 }),
        create_photo_proxies: ({ request }) => ({
          jobId: request.jobId, cancelled: false,
          results: [{
            status: 'ok', requestedPath: request.paths[0],
            photo: {
              assetId: 'asset_a', name: 'a.jpg', originalPath: request.paths[0], proxyPath: '/cache/p/a.jpg', thumbPath: '/cache/t/a.jpg',
              contentHash: 'h1', width: 600, height: 400, proxyWidth: 600, proxyHeight: 400, lastModifiedMs: 1, fileSizeBytes: 10,
              capturedAt: null, isBlackAndWhite: false, fromCache: false, decoder: 'native', rating: 4, colorLabel: 'green',
            },
          }],
        }),
        detect_face_and_saliency: () => ({ faceUnion: null, subjectBox: { x: 0.2, y: 0.2, width: 0.5, height: 0.5 }, saliencyCenter: { x: 0.5, y: 0.5 }, hasTinyFace: false, isOffCenter: false, sceneVector: null, byVision: false }),
      },
    });
    await page.getByTestId('open-album').click();
    const quick = dialog(page).getByRole('radiogroup', { name: 'On open' });
    assert.equal(await quick.getByRole('radio', { name: 'Design with templates' }).isDisabled(), true, 'no choice without a folder');
    await dialog(page).getByRole('button', { name: 'Choose folder…' }).click();
    // The picker answers asynchronously.
    await page.getByTestId('np-photo-folder').filter({ hasText: '/home/anh/Ảnh cưới' }).waitFor();
    assert.equal(await page.getByTestId('np-photo-folder').textContent(), '/home/anh/Ảnh cưới');
    assert.deepEqual(calls.find((c) => c.command === 'pick_open_paths').args.request, { kind: 'photoFolder', title: 'Choose a photo folder for this project' });
    assert.equal(await quick.getByRole('radio', { name: 'Design with templates' }).getAttribute('aria-checked'), 'true');
    assert.equal(await page.getByTestId('np-create').textContent(), 'Create & quick design');
    await quick.getByRole('radio', { name: 'Import only' }).click();
    assert.equal(await page.getByTestId('np-create').textContent(), 'Create and open');
    // Quick design with either kind runs after the import; no note says it is missing.
    await quick.getByRole('radio', { name: 'Design with layouts' }).click();
    assert.equal(await page.getByTestId('np-import-note').count(), 0);
    await quick.getByRole('radio', { name: 'Design with templates' }).click();
    assert.equal(await page.getByTestId('np-import-note').count(), 0);
    await dialog(page).getByRole('button', { name: 'Choose location…' }).click();
    await page.getByTestId('np-destination').filter({ hasText: '/home/anh/Albums/Cưới.nubo' }).waitFor();
    assert.equal(await page.getByTestId('np-destination').textContent(), '/home/anh/Albums/Cưới.nubo');
    await page.getByTestId('np-create').click();
    await page.waitForFunction(() => window.__np.documentStore.getState().document?.assets.length === 1);
    await page.waitForFunction(() => window.__np.autoDesignStore.getState().request !== null);
    const request = await page.evaluate(() => window.__np.autoDesignStore.getState().request);
    assert.deepEqual([request.target, request.runImmediately], ['templates', true]);
    assert.deepEqual(calls.find((c) => c.command === 'expand_photo_paths').args.request, { paths: ['/home/anh/Ảnh cưới'] });
    const assets = await page.evaluate(() => window.__np.documentStore.getState().document.assets.map((a) => [a.name, a.rating, a.colorTag]));
    assert.deepEqual(assets, [['a.jpg', 4, 'green']]);
    assert.equal(await page.evaluate(() => window.__np.documentStore.getState().undoLabel), 'historyImportPhotos');
    assert.equal(calls.filter((c) => c.command === 'pick_save_path').length, 1, 'the chosen location is not asked again');
    assert.deepEqual([saved.length, saved[0].assets.length, saved[0].spreads.length], [1, 0, 12]);
    assert.equal(await page.evaluate(() => window.__np.workspaceStore.getState().activeModule), 'album');
    assert.deepEqual(errors, []);
    await ctx.close();
  });

  test('paths read left to right with the ellipsis at their start; the save dialog proposes a name from the project\'s kind', async () => {
    const folder = '/home/mai/Ảnh/Cưới';
    const long = '/home/mai/Ảnh/Cưới 2026/Lễ thành hôn tại nhà thờ Đức Bà, Sài Gòn/Ảnh đã chọn cho album chính';
    let answer = folder;
    const { ctx, page, calls } = await openPage({ locale: 'vi', handlers: { pick_open_paths: () => [answer], pick_save_path: () => null } });
    await page.getByTestId('open-album').click();
    const shown = page.getByTestId('np-photo-folder');
    await dialog(page).getByRole('button', { name: 'Chọn thư mục…' }).click();
    await shown.filter({ hasText: folder }).waitFor();
    // Where each character is drawn: the leading slash first, the folder's name last.
    const order = (selector) => page.evaluate((sel) => {
      const text = document.querySelector(sel).querySelector('bdi').firstChild;
      const at = (i) => {
        const range = document.createRange();
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        return range.getBoundingClientRect();
      };
      const box = document.querySelector(sel).querySelector('.fc-path').getBoundingClientRect();
      const n = text.length;
      return { first: at(0).left, second: at(1).left, last: at(n - 1).right, left: box.left, right: box.right };
    }, selector);
    const short = await order('[data-testid="np-photo-folder"]');
    assert.ok(short.first < short.second, 'the slash is drawn first');
    assert.ok(short.first >= short.left - 0.5 && short.last <= short.right + 0.5, 'a path that fits is whole');
    answer = long;
    await dialog(page).getByRole('button', { name: 'Đổi…' }).first().click();
    await shown.filter({ hasText: 'album chính' }).waitFor();
    const cut = await order('[data-testid="np-photo-folder"]');
    assert.ok(cut.last <= cut.right + 0.5 && cut.last > cut.right - 12, 'the end of a long path stays in view at the right');
    assert.ok(cut.first < cut.left, 'its start gives way');
    assert.equal(await page.evaluate(() => {
      const el = document.querySelector('[data-testid="np-photo-folder"] .fc-path');
      return getComputedStyle(el).textOverflow;
    }), 'ellipsis');
    await page.keyboard.press('Escape');
    // A slideshow and a social project without names propose their kind's name.
    for (const [button, name] of [['open-slide', 'Trình chiếu'], ['open-social', 'Mạng xã hội']]) {
      await page.getByTestId(button).click();
      const before = calls.filter((c) => c.command === 'pick_save_path').length;
      await dialog(page).getByRole('button', { name: 'Chọn nơi lưu…' }).click();
      for (let i = 0; i < 50 && calls.filter((c) => c.command === 'pick_save_path').length === before; i += 1) await page.waitForTimeout(20);
      const asked = calls.filter((c) => c.command === 'pick_save_path').pop();
      assert.equal(asked.args.request.defaultName, name, button);
      await page.keyboard.press('Escape');
    }
    await ctx.close();
  });

  test('a refused save keeps the dialog open with the reason; outside the desktop app Create is off', async () => {
    const { ctx, page } = await openPage({
      handlers: {
        pick_save_path: () => '/usr/share/x.nubo',
        save_nubo_project: () => ({ error: { code: 'path_rejected', message: 'The folder /usr/share is protected' } }),
      },
    });
    await page.getByTestId('open-album').click();
    await page.getByTestId('np-create').click();
    await page.getByTestId('np-failure').waitFor();
    assert.equal(await page.getByTestId('np-failure').textContent(),
      'Could not create the project: Nubo may not write or embed files at this location (a system folder, a hidden folder or the app’s own folder).');
    assert.equal(await dialog(page).count(), 1);
    assert.equal(await page.getByTestId('np-create').isEnabled(), true, 'Create can be tried again');
    await ctx.close();

    const browserOnly = await openPage({ desktop: false, locale: 'vi' });
    await browserOnly.page.getByTestId('open-album').click();
    assert.equal(await browserOnly.page.getByTestId('np-create').textContent(), 'Tạo và mở');
    assert.equal(await browserOnly.page.getByTestId('np-create').isDisabled(), true);
    assert.equal(await browserOnly.page.getByTestId('np-desktop-only').textContent(), 'Chỉ tạo được dự án trong ứng dụng máy tính');
    assert.equal(await browserOnly.page.getByTestId('np-sheets-summary').textContent(), '10 tờ (20 trang)');
    await browserOnly.ctx.close();
  });

  test('axe finds nothing in the dialog with its errors shown, nor in the Document tab', async () => {
    const axe = axeSource();
    const violations = (page) => page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
      .violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    const { ctx, page } = await openPage();
    await page.getByTestId('open-quick').click();
    await dialog(page).locator('select').selectOption('album-custom');
    await field(page, 'Page width').fill('70');
    await field(page, 'Inner sheets').fill('0.5');
    await page.getByTestId('np-create').click();
    await page.evaluate(axe);
    assert.deepEqual(await violations(page), []);
    await page.goto(`${harness.server.origin}/?view=prefs`);
    await page.waitForSelector('.doc-tab');
    await page.evaluate(axe);
    assert.deepEqual(await violations(page), []);
    await ctx.close();
  });
});
