// The front end's bridge and start sequence in the real nubo-album window
// under Xvfb, driven by WebKitWebDriver: the page's own bridge answers
// get_app_paths and a raw call, files handed to the program reach the page
// (at start and while running) and the project session opens them, and the
// language switch re-sends set_menu_locale so the native menu bar changes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Driver, sleep, until } from '../e2e-shell/webdriver.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const projects = join(work, 'Dự án');
const first = join(projects, 'Cưới Minh & Lan.nubo');
const second = join(projects, 'Kỷ niệm.nubo');

let driver;
let session;

before(async () => {
  mkdirSync(projects, { recursive: true });
  writeFileSync(first, 'PK');
  writeFileSync(second, 'PK');
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation', first]);
  await until(
    () => session.run(`() => location.href.startsWith('nubo://localhost/') && !!document.querySelector('[data-testid="start"]')`),
    'the start screen',
    100,
  );
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

// The project session opens each file it is handed; these two are not real
// project files, so each open ends in its own failure notice.
const toastTitles = () => session.run(`() => [...document.querySelectorAll('.fc-toast-title')].map((el) => el.textContent)`);
const OPEN_FAILED = /^Không mở được dự án: /;

test('the page is the desktop app and get_app_paths answers through its bridge', async () => {
  const paths = await session.run(`() => window.__nuboBridge.getAppPaths()`);
  const cache = realpathSync(join(process.env.XDG_CACHE_HOME, 'com.nubo.album'));
  const data = realpathSync(join(process.env.XDG_DATA_HOME, 'com.nubo.album'));
  assert.equal(paths.cacheDir, cache);
  assert.equal(paths.dataDir, data);
  assert.equal(paths.proxyDir, join(cache, 'proxies'));
  assert.equal(paths.customFontDir, join(data, 'fonts'));
  assert.equal(Object.keys(paths).length, 9);
  assert.equal(await session.run(`() => window.__nuboBridge.isDesktopApp()`), true);
});

test('a file given at start is opened once by the project session', async () => {
  await until(async () => (await toastTitles()).length > 0, 'the open failure notice', 100);
  await sleep(500);
  const titles = await toastTitles();
  assert.equal(titles.length, 1, titles.join(' | '));
  assert.match(titles[0], OPEN_FAILED);
});

test('a file opened while running arrives as "app:open-files" and is opened', async () => {
  execFileSync('gdbus', [
    'call', '--session', '--dest', 'com.nubo.album', '--object-path', '/com/nubo/album',
    '--method', 'org.freedesktop.Application.Open', `['${pathToFileURL(second).href}']`, '{}',
  ]);
  await until(async () => (await toastTitles()).length === 2, 'the second open failure notice', 100);
  assert.match((await toastTitles())[1], OPEN_FAILED);
});

test('a raw call through the bridge: the header decodes to its record on the native side', async () => {
  const record = { jobId: 'export-e2e', fileName: 'Trang 01 – Cưới.jpg', dpi: 300 };
  const r = await session.run(
    `async (rec) => {
      const b = window.__nuboBridge;
      return b.invokeRawCommand('e2e_raw_digest', new Uint8Array([1, 2, 3, 4]), b.exportHeader(rec));
    }`,
    record,
  );
  assert.deepEqual(r.meta, record);
  assert.equal(r.size, 4);
});

function menuDump() {
  return execFileSync(
    'gdbus',
    ['call', '--session', '--dest', 'com.nubo.album', '--object-path', '/com/nubo/album/menus/menubar',
      '--method', 'org.gtk.Menus.Start', `[${[...Array(40).keys()].join(',')}]`],
    { encoding: 'utf8' },
  );
}

test('switching the language re-sends set_menu_locale and the menu bar follows', async () => {
  assert.ok(menuDump().includes("'Tệp'"));
  await session.run(`() => document.querySelector('button[data-locale="en"]').click()`);
  await until(() => menuDump().includes("'File'"), 'the English menu', 100);
  assert.equal(await session.run(`() => document.documentElement.lang`), 'en');
  await session.run(`() => document.querySelector('button[data-locale="vi"]').click()`);
  await until(() => menuDump().includes("'Tệp'"), 'the Vietnamese menu', 100);
  assert.equal(await session.run(`() => localStorage.getItem('fc.locale')`), 'vi');
});
