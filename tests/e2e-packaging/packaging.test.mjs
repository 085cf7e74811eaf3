// Project packaging in the real nubo-album window, driven by WebKitWebDriver:
// an album with three photos (one of them gone from the disk) opened from
// the library (its text in a font of the user's folder, in one of the
// system's and in the program's own), File › Package project from the native menu, the package
// folder chosen in the system's folder dialog, and the result on disk
// checked with cmp, stat, unzip and jq.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { copyFileSync } from 'node:fs';
import { createDocument, createTextNode } from '../../frontend/src/document/model.js';
import { Driver, menuCommand, settledPagePicture, answerFileDialog, pressKeys, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS;
process.env.NUBO_E2E_STDERR = join(work, 'app.log');
const albums = join(work, 'Albums');
const photos = join(work, 'Ảnh cưới');
const deliveries = join(work, 'Giao khách');
const project = join(albums, 'Minh Lan.nubo');
const ORIGINALS = 'Ảnh gốc';
const FONTS = 'Phông chữ';
const userFonts = join(process.env.XDG_DATA_HOME, 'fonts');

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);
const count = (css) => run(`(css) => document.querySelectorAll(css).length`, css);
const texts = (css) => run(`(css) => [...document.querySelectorAll(css)].map((el) => el.innerText)`, css);

async function screenshot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await settledPagePicture(session, join(shots, name));
}

async function clickXPath(xpath) {
  const found = await session.request('POST', '/element', { using: 'xpath', value: xpath });
  await session.request('POST', `/element/${Object.values(found)[0]}/click`, {});
}

function writePhoto(name, color) {
  const path = join(photos, name);
  execFileSync('convert', ['-size', '600x400', `gradient:${color}-white`, path]);
  return path;
}

before(async () => {
  mkdirSync(albums, { recursive: true });
  mkdirSync(deliveries, { recursive: true });
  mkdirSync(photos, { recursive: true });
  const doc = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 250, pageHeightMm: 250, name: 'Minh & Lan', groomName: 'Minh', brideName: 'Lan' });
  const asset = (id, path) => ({ id, name: id, originalPath: path, width: 600, height: 400, rating: 0, rejected: false, isBlackAndWhite: false });
  doc.assets = [asset('a1', writePhoto('Cô dâu.jpg', 'red')), asset('a2', writePhoto('cô dâu.JPG', 'blue')), asset('a3', join(photos, 'Đã xóa.jpg'))];
  // Text in a font of the user's own font folder (packaged) and in one of the system's (not copied).
  mkdirSync(userFonts, { recursive: true });
  copyFileSync('/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf', join(userFonts, 'LiberationSans-Regular.ttf'));
  const box = { x: 60, y: 60, width: 600, height: 120, rotation: 0 };
  doc.spreads[1].nodes.push(createTextNode({ text: 'Minh & Lan', fontFamily: 'Liberation Sans', fontSize: 60, transform: box }));
  doc.spreads[2].nodes.push(createTextNode({ text: 'Hội An', fontFamily: "'DejaVu Sans', sans-serif", fontSize: 40, transform: box }));
  // and in the program's own fonts (the Heading preset's, the slideshow end card's): neither copied nor reported
  doc.spreads[2].nodes.push(createTextNode({ text: 'Ngày chung đôi', fontFamily: "'Playfair Display', serif", fontSize: 40, transform: { ...box, y: 200 } }));
  doc.spreads[0].nodes.push(createTextNode({ text: '12.12.2026', fontFamily: "'IBM Plex Mono', monospace", fontSize: 30, transform: box }));
  saveProject(bin, project, { ...doc, filePath: project }, { carryOver: { kind: 'none' }, revision: 0 });
  // File dialogs open on the program's working folder, not on "Recent" (where
  // a folder dialog chooses nothing from its location field).
  execFileSync('gsettings', ['set', 'org.gtk.Settings.FileChooser', 'startup-mode', 'cwd']);
  driver = await Driver.start(join(work, 'driver.log'));
  session = await driver.newSession(bin, ['--automation']);
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await until(() => run(`() => document.readyState === 'complete' && !!window.__nuboShell`), 'the page');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('File › Package project copies the photos into "Ảnh gốc" and writes the project beside them', async () => {
  await until(async () => (await texts('[role="option"] .lib-item-name')).includes('Minh & Lan'), 'the album in the library');
  await clickXPath("//*[@role='option'][.//*[contains(@class,'lib-item-name') and normalize-space()='Minh & Lan']]");
  pressKeys('Return');
  await until(async () => (await count('.shell-root')) === 1, 'the editor');

  menuCommand('package-project');
  await answerFileDialog('Chọn nơi tạo gói dự án', deliveries, { folder: true });
  await until(async () => (await count('[data-testid="package-done"]')) === 1, 'the finished package', 300).catch(async (e) => {
    await screenshot('package-failed-debug.png');
    throw new Error(`${e.message}: ${JSON.stringify(await texts('[role="dialog"], .fc-toast'))}`);
  });
  const dir = join(deliveries, 'Minh Lan (đóng gói)');
  const shown = (await texts('[data-testid="package-done"] .pkg-line')).join('\n');
  for (const line of [`Thư mục gói: ${dir}`, '2 ảnh gốc trong thư mục Ảnh gốc.', 'Phông chữ kèm theo: Liberation Sans.',
    'Phông chữ có sẵn trong hệ thống, không chép: DejaVu Sans.', '1 tệp gốc không có trên máy tính này nên không được đóng gói. Chúng giữ liên kết cũ.']) {
    assert.ok(shown.includes(line), `${line} in\n${shown}`);
  }
  assert.doesNotMatch(shown, /Playfair|Plex|không tìm thấy/u, 'the program\'s own fonts are neither listed as missing nor at all');
  assert.deepEqual(readdirSync(join(dir, FONTS)), ['LiberationSans-Regular.ttf'], 'only the user\'s font is copied');
  await sleep(300);
  await screenshot('package-done.png');

  // On disk: the two photos byte for byte with their times, the second under "(2)", and the project.
  assert.deepEqual(readdirSync(join(dir, ORIGINALS)).sort(), ['Cô dâu.jpg', 'cô dâu (2).JPG'].sort());
  execFileSync('cmp', [join(photos, 'Cô dâu.jpg'), join(dir, ORIGINALS, 'Cô dâu.jpg')]);
  execFileSync('cmp', [join(photos, 'cô dâu.JPG'), join(dir, ORIGINALS, 'cô dâu (2).JPG')]);
  assert.equal(statSync(join(dir, ORIGINALS, 'Cô dâu.jpg')).mtimeMs, statSync(join(photos, 'Cô dâu.jpg')).mtimeMs);
  execFileSync('cmp', [join(userFonts, 'LiberationSans-Regular.ttf'), join(dir, FONTS, 'LiberationSans-Regular.ttf')]);
  const packaged = join(dir, 'Minh Lan.nubo');
  execFileSync('unzip', ['-tq', packaged]);
  const paths = readSavedDocument(packaged, '[.filePath, (.assets[] | .originalPath)]');
  assert.deepEqual(paths, [packaged, join(dir, ORIGINALS, 'Cô dâu.jpg'), join(dir, ORIGINALS, 'cô dâu (2).JPG'), join(photos, 'Đã xóa.jpg')]);
  await clickXPath("//*[@role='dialog']//button[normalize-space()='Đóng']");
  await until(async () => (await count('.pkg-dialog')) === 0, 'the dialog to close');
});

test('Q opens the client presentation: the album page by page, each a picture of the print renderer; arrows turn and wrap, Q leaves', async () => {
  pressKeys('q');
  await until(async () => (await count('[data-testid="presentation"]')) === 1, 'the presentation');
  const position = async () => (await texts('[data-testid="presentation-position"]'))[0];
  const shownSpread = () => run(`() => document.querySelector('[data-testid="presentation"] img.pres-image[data-spread-id]')?.getAttribute('data-spread-id') ?? null`);
  const start = await position();
  assert.match(start, /^1–2 · 2\/4$/, 'it starts on the editor\'s spread');
  await until(shownSpread, 'the page drawn as a picture by the print renderer', 600);
  assert.ok((await texts('.pres-header'))[0].includes('Minh') && (await texts('.pres-header'))[0].includes('Lan'));
  await sleep(400);
  await screenshot('presentation-window.png');

  // Four steps to the right visit every page once and come back: the back cover wraps to the front.
  const seen = [];
  for (let i = 0; i < 4; i += 1) {
    const before = await shownSpread();
    pressKeys('Right');
    await until(async () => { const now = await shownSpread(); return now !== null && now !== before; }, 'the next page', 600);
    seen.push(await position());
  }
  assert.deepEqual(seen, ['3–4 · 3/4', 'Bìa sau · 4/4', 'Bìa trước · 1/4', '1–2 · 2/4']);
  pressKeys('Left');
  await until(async () => (await position()) === 'Bìa trước · 1/4', 'the previous page');

  pressKeys('q');
  await until(async () => (await count('[data-testid="presentation"]')) === 0, 'the presentation to close');
  assert.equal(await count('.shell-root'), 1, 'back in the editor');
});
