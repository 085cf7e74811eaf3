// Project persistence in the real nubo-album window under Xvfb, driven by
// WebKitWebDriver: an album made in the new-project dialog and saved where
// the system's file dialog says, listed and renamed in the library and opened
// from it, edited and saved (the file checked with unzip and jq), the program
// quit with Ctrl+Q and started again, and a save that fails because the
// project's folder is gone: the notice names the reason and the leave dialog
// keeps the window open on Cancel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { existsSync } from 'node:fs';
import { createDocument } from '../../frontend/src/document/model.js';
import { Driver, answerFileDialog, mainWindowId, pressKeys, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS;
const log = join(work, 'app.log');
process.env.NUBO_E2E_STDERR = log;
const albums = join(work, 'Albums');
let project = join(albums, 'Minh-Lan.nubo');
const renamed = join(albums, 'Minh Lan 2026.nubo');
// The new-project dialog's default: ten inner sheets, so twelve spreads with the covers.
const SHEETS = 10;
const ELEMENT = 'element-6066-11e4-a52f-4a5dbce6aa7e';

let driver;
let session;

const run = (fn, ...args) => session.run(fn, ...args);
const count = (css) => run(`(css) => document.querySelectorAll(css).length`, css);
const text = (css) => run(`(css) => document.querySelector(css)?.textContent ?? null`, css);
const texts = (css) => run(`(css) => [...document.querySelectorAll(css)].map((el) => el.textContent)`, css);

/** The WebDriver id of the first element matching `css`, waiting for it to appear. */
async function element(css) {
  const found = await until(async () => {
    const list = await session.request('POST', '/elements', { using: 'css selector', value: css });
    return list.length > 0 ? list[0] : null;
  }, `an element at ${css}`, 50);
  return found[ELEMENT] ?? Object.values(found)[0];
}

/** Clicks an element through WebDriver; where the driver cannot, through the page. */
async function click(css) {
  try {
    await session.request('POST', `/element/${await element(css)}/click`, {});
  } catch {
    await run(`(css) => document.querySelector(css).click()`, css);
  }
}

/** Replaces a field's text with real key presses; `enter` then commits it with Enter. */
async function typeInto(css, value, { enter = true } = {}) {
  const id = await element(css);
  await session.request('POST', `/element/${id}/clear`, {});
  await session.request('POST', `/element/${id}/value`, { text: enter ? `${value}\uE007` : value });
}

async function start() {
  session = await driver.newSession(bin, ['--automation']);
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await until(() => run(`() => location.href.startsWith('nubo://localhost/') && document.readyState === 'complete' && !!window.__nuboShell`), 'the page');
}

function appPid() {
  return Number(execFileSync('xdotool', ['getwindowpid', mainWindowId()], { encoding: 'utf8' }).trim());
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function screenshot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  const png = await session.request('GET', '/screenshot');
  writeFileSync(join(shots, name), Buffer.from(png, 'base64'));
}



/** Clicks through WebDriver at an element found by XPath, once it is there (menus open after a key). */
async function clickXPath(xpath) {
  const found = await until(async () => {
    const list = await session.request('POST', '/elements', { using: 'xpath', value: xpath });
    return list.length > 0 ? list[0] : null;
  }, `an element at ${xpath}`, 50);
  await session.request('POST', `/element/${Object.values(found)[0]}/click`, {});
}

const optionXPath = (name) => `//*[@role='option'][.//*[contains(@class,'lib-item-name') and normalize-space()='${name}']]`;

/** The library items' names as shown. */
const libraryNames = () => texts('[role="option"] .lib-item-name');

/** Opens a project from the library: its item focused, then Enter. */
async function openFromLibrary(name) {
  await until(async () => (await libraryNames()).includes(name), `the library item ${name}`);
  await clickXPath(optionXPath(name));
  pressKeys('Return');
  await until(async () => (await count('.shell-root')) === 1, 'the editor');
}

/** Another album in the library, written by the backend's own save (nubo-cmd runs commands without a window). */
function otherAlbum(name, groomName, brideName) {
  const path = join(albums, `${name}.nubo`);
  const doc = createDocument({ innerSpreadCount: 3, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, name, groomName, brideName });
  saveProject(bin, path, { ...doc, filePath: path }, { carryOver: { kind: 'none' }, revision: 0 });
}

before(async () => {
  mkdirSync(albums, { recursive: true });
  driver = await Driver.start(join(work, 'driver.log'));
  await start();
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('a new album made in the new-project dialog is saved where the file dialog says and opens in the editor', async () => {
  // The start screen: the library, empty on a first start.
  // The library reads its index again when the window gains focus: wait until it has settled.
  const settled = async () => (await count('.lib-root')) === 1 && (await count('.fc-empty.is-loading')) === 0 && (await count('.fc-empty')) > 0;
  await until(async () => (await settled()) && (await sleep(1000), await settled()), 'the empty library');
  await screenshot('library-start.png');
  pressKeys('ctrl+n');
  await until(async () => (await count('.np-dialog')) === 1, 'the new-project dialog');
  await typeInto('.np-dialog input[id$="-groom"]', 'Minh', { enter: false });
  await typeInto('.np-dialog input[id$="-bride"]', 'Lan', { enter: false });
  await typeInto('.np-dialog input[id$="-name"]', 'Cưới Minh & Lan', { enter: false });
  await until(async () => (await run(`() => document.querySelector('.np-dialog input[id$="-name"]').value`)) === 'Cưới Minh & Lan', 'the typed name');
  await sleep(500);
  await screenshot('new-project-dialog.png');
  await click('[data-testid="np-create"]');
  await answerFileDialog('Lưu dự án Nubo', project);
  await until(async () => (await count('.shell-root')) === 1, 'the editor');
  assert.equal(await count('.shell-strip-item'), SHEETS + 2);
  assert.equal(await run(`() => document.querySelector('input.shell-name').value`), 'Minh');
  assert.equal(readSavedDocument(project, '.spreads | length'), SHEETS + 2, 'the new album is on disk at once');
  assert.equal(readSavedDocument(project, '.name'), 'Cưới Minh & Lan');
});

test('back in the library the album is listed beside the others; renamed there, it reopens with its spreads', async () => {
  otherAlbum('Kỷ niệm Hà & Nam', 'Nam', 'Hà');
  otherAlbum('Tiệc cưới Bảo & Vy', 'Bảo', 'Vy');
  await click('.shell-topbar-start button');
  await until(async () => (await libraryNames()).length === 3, 'the three albums in the library');
  assert.deepEqual([...(await libraryNames())].sort(), ['Cưới Minh & Lan', 'Kỷ niệm Hà & Nam', 'Tiệc cưới Bảo & Vy']);
  await sleep(500);
  await screenshot('library-grid.png');

  // Rename through the item's menu (the keyboard's menu key) and the name dialog.
  await clickXPath(optionXPath('Cưới Minh & Lan'));
  pressKeys('shift+F10');
  await clickXPath("//*[@role='menuitem' and normalize-space()='Đổi tên…']");
  await until(async () => (await count('[role="dialog"] input')) === 1, 'the name dialog');
  await typeInto('[role="dialog"] input', 'Minh Lan 2026', { enter: false });
  await clickXPath("//*[@role='dialog']//button[normalize-space()='Đồng ý']");
  await until(() => existsSync(renamed) && !existsSync(project), 'the file under its new name only');
  project = renamed;
  await openFromLibrary('Minh Lan 2026');
  assert.equal(await count('.shell-strip-item'), SHEETS + 2);
  assert.equal(await text('.save-state'), 'Đã lưu');
});

test('an edit is saved; the file holds schema version 1, its own path and every spread', async () => {
  await typeInto('input.shell-name', 'Minh Quan');
  pressKeys('ctrl+s');
  await until(async () => readSavedDocument(project, '.groomName') === 'Minh Quan', 'the saved name');
  await until(async () => (await text('.save-state')) === 'Đã lưu', 'the saved status');
  assert.equal(readSavedDocument(project, '.schemaVersion'), 1);
  assert.equal(readSavedDocument(project, '.filePath'), project);
  assert.equal(readSavedDocument(project, '.spreads | length'), SHEETS + 2);
  const entries = execFileSync('zipinfo', ['-1', project], { encoding: 'utf8' }).trim().split('\n');
  assert.deepEqual(entries.slice(0, 2), ['manifest.json', 'document.json']);
});

test('Ctrl+Q quits; started again, the project reopens from the library with its spreads and the saved edit', async () => {
  const pid = appPid();
  pressKeys('ctrl+q');
  await until(() => !alive(pid), 'the program to quit');
  await session.close();
  await start();
  const names = await until(async () => {
    const shown = await libraryNames();
    return shown.length === 3 ? shown : null;
  }, 'the library after the restart');
  assert.ok(names.includes('Minh Lan 2026'), names.join(', '));
  await openFromLibrary('Minh Lan 2026');
  assert.equal(await count('.shell-strip-item'), SHEETS + 2);
  assert.equal(await run(`() => document.querySelector('input.shell-name').value`), 'Minh Quan');
});

test('a save that fails names the reason; quitting asks, Cancel keeps the window and the project, then "Quit anyway"', async () => {
  rmSync(albums, { recursive: true, force: true });
  await typeInto('input.shell-name', 'Minh Tuan');
  pressKeys('ctrl+s');
  const failed = await until(async () => (await texts('.fc-toast-title')).find((t) => t.startsWith('Không lưu được dự án: ')), 'the failure notice');
  assert.equal(failed, 'Không lưu được dự án: Không tìm thấy tệp hoặc thư mục (có thể ổ đĩa đã bị rút ra, hoặc tệp dự án gốc không còn đủ các tệp nhúng).');
  await until(async () => (await text('.save-state')) === 'Lưu thất bại', 'the failed status');

  const pid = appPid();
  pressKeys('ctrl+q');
  await until(async () => (await count('.nubo-leave-dialog')) === 1, 'the leave dialog');
  assert.equal(await text('.nubo-leave-dialog .fc-dialog-title'), 'Không lưu được album');
  assert.match(await text('.nubo-leave-body'), /^Nubo tự lưu album “(Cưới Minh & Lan|Minh Lan 2026)” trước khi thoát, nhưng lần lưu này thất bại: Không tìm thấy tệp hoặc thư mục/);
  assert.deepEqual(await texts('.nubo-leave-dialog .fc-dialog-footer button'), ['Vẫn thoát', 'Hủy', 'Thử lưu lại']);
  await screenshot('leave-dialog.png');
  await click('.nubo-leave-dialog [data-choice="cancel"]');
  await until(async () => (await count('.nubo-leave-dialog')) === 0, 'the dialog to close');
  await sleep(500);
  assert.ok(alive(pid), 'the program still runs');
  assert.ok(execFileSync('xdotool', ['search', '--name', 'Nubo Album'], { encoding: 'utf8' }).trim(), 'the window is still there');
  assert.equal(await run(`() => document.querySelector('input.shell-name').value`), 'Minh Tuan');

  pressKeys('ctrl+q');
  await until(async () => (await count('.nubo-leave-dialog')) === 1, 'the leave dialog again');
  // The program ends during this click: the page clicks after the script has answered.
  await run(`(css) => { setTimeout(() => document.querySelector(css).click(), 300); return true; }`, '.nubo-leave-dialog [data-choice="leave"]')
    .catch(() => {});
  await until(() => !alive(pid), 'the program to quit');
  await session.close();
  session = null;
});
