// A slideshow started from nothing in the real nubo-album window under Xvfb,
// driven by WebKitWebDriver, as a new user would: a new slideshow project made
// from the library's start screen, six photos imported from the slide module's
// own "Nhập thư mục" button (the system's folder dialog answered), the photos
// made into a show, each clip on the timeline showing its own photo (read off
// the screen), a built-in song listed under "Nhạc trên dòng thời gian", a drag
// of the Duration slider taken back with one Ctrl+Z, and the MP4 exported and
// checked with ffprobe. The window speaks Vietnamese, the default language.
// NUBO_E2E_SHOTS=<folder> keeps the pictures (slideshow-start-timeline.png,
// slideshow-start-music.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, answerFileDialog, freshWindowPicture, pageOrigin, pressKeys, resizePage, sleep, until, windowGeometry, windowPicture, pointerRelease, xdotool as xdo } from '../e2e-shell/webdriver.mjs';
import { probe } from './show.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const home = process.env.HOME;
// ASCII names: the file dialogs are answered by typing.
const project = join(home, 'Albums', 'Minh Lan show.nubo');
const shoot = join(home, 'Pictures', 'show');
const videos = join(home, 'Videos');
const PHOTOS = 6;
const SONG = 'Lời Hẹn Ban Mai';
// The clip box as it is drawn without a picture.
const GREY_BOX = [0x4b, 0x4f, 0x57];

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

async function find(xpath, what) {
  const found = await until(async () => {
    const list = await session.request('POST', '/elements', { using: 'xpath', value: xpath });
    return list.length > 0 ? list[0] : null;
  }, what ?? xpath, 150).catch(async (e) => {
    mkdirSync(shots, { recursive: true });
    await windowPicture(join(shots, 'slideshow-start-missing.png'));
    throw e;
  });
  return Object.values(found)[0];
}
async function click(xpath, what) {
  const id = await find(xpath, what);
  await session.request('POST', `/element/${id}/click`, {});
}
async function typeInto(xpath, text) {
  const id = await find(xpath);
  await session.request('POST', `/element/${id}/click`, {});
  await session.request('POST', `/element/${id}/clear`, {});
  await session.request('POST', `/element/${id}/value`, { text });
}
const count = (css) => run(`(css) => document.querySelectorAll(css).length`, css);
const clipLabels = () => run(`() => [...document.querySelectorAll('.slide-clip-label')].map((l) => l.textContent)`);
const picture = (name) => freshWindowPicture(session, join(shots, name), { pause: 600, pointerAt: [1590, 990] });

/** The page's box of the element at `css` (scrolled into view). */
const boxOf = (css) => until(() => run(`(css) => { const el = document.querySelector(css); if (!el) return null; el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const b = el.getBoundingClientRect(); return b.width > 0 ? { left: b.left, top: b.top, width: b.width, height: b.height } : null; }`, css), css, 100);

/** Photos of distinct content, each a gradient within one strong hue (far from the grey of an empty clip). */
const HUES = [['#d02020', '#f08020'], ['#20a040', '#60e0a0'], ['#2040d0', '#20a0f0'], ['#e0c020', '#f0f060'], ['#a020c0', '#f040a0'], ['#20c0c0', '#80f0f0']];
function makePhotos(folder, n) {
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < n; i += 1) {
    const [a, b] = HUES[i % HUES.length];
    execFileSync('convert', ['-size', '1500x1000', `gradient:${a}-${b}`, '-quality', '88', join(folder, `DSC_${String(i + 1).padStart(4, '0')}.jpg`)]);
  }
}

/** The mean colour [r, g, b] of a region of a picture, by ImageMagick. */
function meanColour(file, { x, y, width, height }) {
  const out = execFileSync('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-scale', '1x1!', '-depth', '8', 'txt:-'], { encoding: 'utf8' });
  const m = /\((\d+(?:\.\d+)?),(\d+(?:\.\d+)?),(\d+(?:\.\d+)?)/.exec(out.split('\n')[1]);
  return m.slice(1, 4).map(Number);
}
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

before(async () => {
  makePhotos(shoot, PHOTOS);
  mkdirSync(join(home, 'Albums'), { recursive: true });
  mkdirSync(videos, { recursive: true });
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation']);
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await until(() => run(`() => location.href.startsWith('nubo://localhost/') && document.readyState === 'complete' && !!window.__nuboShell`), 'the page');
  await resizePage(session, 1600, 1000);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('a new slideshow project imports its photos from the slide module\'s own button', async () => {
  // The start screen: the library, empty on a first start; it reads its index again when the window gains focus.
  const settled = async () => (await count('.lib-root')) === 1 && (await count('.fc-empty.is-loading')) === 0;
  await until(async () => (await settled()) && (await sleep(1000), await settled()), 'the library');
  await click(`//*[contains(@class,'lib-root')]//button[normalize-space(.)='Trình chiếu']`, 'the new slideshow button');
  await until(async () => (await count('.np-dialog')) === 1, 'the new-project dialog');
  await typeInto(`//*[contains(@class,'np-dialog')]//input[substring(@id, string-length(@id) - 5)='-groom']`, 'Minh');
  await typeInto(`//*[contains(@class,'np-dialog')]//input[substring(@id, string-length(@id) - 5)='-bride']`, 'Lan');
  await click(`//*[@data-testid='np-create']`, 'Create and open');
  await answerFileDialog('Lưu dự án Nubo', project);
  await until(async () => (await count('[data-slide-stage]')) === 1, 'the slide module', 300);
  assert.ok(existsSync(project), 'the project is on disk');

  // No photos yet: the stage offers the import itself, and "Thêm ảnh" waits for photos.
  assert.equal(await run(`() => document.querySelector('.slide-empty .fc-empty-title')?.textContent`), 'Chưa có cảnh nào');
  assert.equal(await run(`() => [...document.querySelectorAll('.slide-browser-actions button')].find((b) => b.textContent === 'Thêm ảnh')?.disabled`), true);
  await click(`//*[@data-slide-stage]//*[@data-slide-import]//button[normalize-space(.)='Nhập thư mục']`, 'the stage\'s Import folder button');
  await answerFileDialog('Chọn thư mục ảnh để nhập', shoot, { folder: true, fromHome: true });
  await click(`//*[@data-slide-stage]//button[normalize-space(.)='Thêm ${PHOTOS} ảnh']`, `Thêm ${PHOTOS} ảnh`);
  await until(async () => (await count('.slide-clip')) === PHOTOS, `${PHOTOS} clips on the timeline`, 300);
  assert.equal(await count('.slide-browser .slide-card'), PHOTOS, 'the photos listed in the browser');
});

test('each clip on the timeline shows its own photo, not the grey box', async () => {
  await until(() => run(`(n) => [...document.querySelectorAll('.slide-clip img[data-clip-thumb="photo"]')].filter((i) => i.complete && i.naturalWidth > 0).length === n`, PHOTOS),
    'the clip pictures loaded', 300);
  const file = await picture('slideshow-start-timeline.png');
  const { width, height } = windowGeometry();
  const [iw, ih] = await run(`() => [window.innerWidth, window.innerHeight]`);
  // The lower half of each clip (its label sits at the top left), in the picture's pixels.
  const boxes = await run(`() => [...document.querySelectorAll('.slide-clip')].map((c) => { const b = c.getBoundingClientRect();
    return { x: Math.round(b.left + 8), y: Math.round(b.top + b.height / 2), width: Math.round(b.width - 16), height: Math.round(b.height / 2 - 4) }; })`);
  const colours = boxes.map((b) => meanColour(file, { ...b, x: b.x + (width - iw), y: b.y + (height - ih) }));
  for (const [i, c] of colours.entries()) assert.ok(distance(c, GREY_BOX) > 40, `clip ${i + 1} shows ${c}, near the grey box`);
  // Neighbouring clips show different photos.
  for (let i = 1; i < colours.length; i += 1) assert.ok(distance(colours[i], colours[i - 1]) > 20, `clips ${i} and ${i + 1}: ${colours[i - 1]} / ${colours[i]}`);
});

test('a drag of the Duration slider is taken back with one Ctrl+Z', async () => {
  await click(`(//*[@data-clip-id])[2]`, 'the second clip');
  await click(`//button[@role='tab'][@aria-label='Cảnh' or normalize-space(.)='Cảnh']`, 'the Clip tab');
  const before = (await clipLabels())[1];
  const track = await boxOf('[data-slide-inspector="clip"] input[type="range"]');
  const origin = await pageOrigin(session);
  const y = Math.round(origin.y + track.top + track.height / 2);
  const at = (f) => Math.round(origin.x + track.left + track.width * f);
  // A press near the start, several moves to the right, the release: the clip grows step by step while dragged.
  xdo('mousemove', '--sync', at(0.02), y);
  xdo('mousedown', 1);
  const seen = new Set();
  for (let i = 1; i <= 6; i += 1) {
    xdo('mousemove', '--sync', at(0.05 + 0.05 * i), y);
    await sleep(150);
    seen.add((await clipLabels())[1]);
  }
  await pointerRelease(session, 'the release of the clip\'s edge');
  const dragged = (await clipLabels())[1];
  assert.notEqual(dragged, before, 'the drag changed the clip');
  assert.ok(seen.size >= 3, `the clip changed while dragged: ${[...seen]}`);
  pressKeys('ctrl+z');
  await until(async () => (await clipLabels())[1] === before, `one Ctrl+Z back to ${before} (after the drag ${dragged})`, 50);
});

test('the song put on the timeline is listed under "Nhạc trên dòng thời gian"', async () => {
  await click(`//button[@role='tab'][@aria-label='Nhạc' or normalize-space(.)='Nhạc']`, 'the Music tab');
  assert.equal(await run(`() => document.querySelector('.slide-browser')?.textContent.includes('Chưa có nhạc trên dòng thời gian')`), true);
  await click(`//button[@aria-label='Thêm “${SONG}” vào dòng thời gian']`, 'the add button of the song');
  await until(async () => (await count('[data-slide-music-list] li')) === 1, 'the song in the music list');
  const row = await run(`() => document.querySelector('[data-slide-music-list] li .slide-row').textContent`);
  assert.equal(row, `${SONG}Từ 0:00.0 · đến hết tệp`);
  assert.equal(await count('[data-music-id]'), 1, 'and on the timeline');
  // Choosing it in the list selects it for the inspector.
  await click(`//*[@data-slide-music-list]//button[contains(@class,'slide-row')]`, 'the song in the list');
  await until(async () => (await count('[data-slide-inspector="music"]')) === 1, 'the music inspector');
  await picture('slideshow-start-music.png');
});

test('the MP4 of the new show: H.264 1080p with the song, as long as the show', async () => {
  // Every clip 1 s long keeps the export short.
  await click(`(//*[@data-clip-id])[1]`, 'the first clip');
  await run(`() => { for (const c of [...document.querySelectorAll('[data-clip-id]')].slice(1)) c.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true })); return true; }`);
  await click(`//button[@role='tab'][@aria-label='Cảnh' or normalize-space(.)='Cảnh']`, 'the Clip tab');
  await typeInto(`//*[@data-slide-inspector='clip']//input[@aria-label='Thời lượng']`, '1\uE007');
  await until(async () => (await clipLabels()).every((l) => l.endsWith('1.0 s')), 'every clip 1 s long', 100);
  const path = join(videos, 'Minh Lan.mp4');
  await click(`//div[contains(@class,'slide-transport')]//button[normalize-space(.)='Xuất video MP4']`, 'the export button');
  const summary = await until(() => run(`() => document.querySelector('[data-testid="video-summary"]')?.textContent ?? null`), 'the export summary');
  const [, m, s] = /· (\d+):(\d+\.\d) ·/.exec(summary);
  const showS = Number(m) * 60 + Number(s);
  await click(`//*[@data-testid='video-start']`, 'Choose location and export');
  await answerFileDialog('Xuất video MP4', path);
  await until(() => run(`() => document.querySelector('[data-testid="video-done"]')?.textContent ?? null`), 'the export done', 3000);
  const info = probe(path);
  assert.deepEqual([info.video.codec_name, info.video.width, info.video.height, info.video.r_frame_rate], ['h264', 1920, 1080, '30/1']);
  assert.ok(Math.abs(Number(info.format.duration) - showS) < 0.2, `the MP4 lasts ${info.format.duration} s, the show ${showS} s`);
  assert.equal(info.audio?.codec_name, 'aac', 'the song is in the file');
  await click(`//*[contains(@class,'slide-export-dialog')]//button[@aria-label='Đóng' or normalize-space(.)='Đóng']`, 'Close');
});
