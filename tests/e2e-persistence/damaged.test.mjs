// Damaged albums and a lost web process in the real nubo-album window under
// Xvfb, driven by WebKitWebDriver. Albums whose couple names, date, place and
// name are objects, numbers, arrays (the text colour too, drawn in the colour
// it names) or null, and one whose text layer holds an object for its text
// and a number for its font, each open with Ctrl+O into an editor that
// edits and saves with Ctrl+S; Preferences changes the language with such an
// album open; Add fonts with a WOFF file names the file as not a font it can
// add (its error stays clear of the panels); an album the loader refuses
// says so and leaves the open one as it is. Then the web process crashes: the window
// starts again on the library, says what happened and names the album that
// was open without opening it again. It then runs past its memory limit (a
// low one set for the test) soon after, growing about 500 MB a second: the
// shell ends it close past the limit, the window is left stopped with a
// notice of its own instead of starting again in a loop, and "Start the
// window again" brings the library back with the reason. The album that was
// open is offered again without its decorations: each is a marked
// placeholder, one is deleted, the album saves, and it opens as usual.
// NUBO_E2E_SHOTS=<folder> also saves pictures of the screens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createDocument, createElementNode, createTextNode } from '../../frontend/src/document/model.js';
import { answerFileDialog, freshWindowPicture, pressKeys, sleep, until, windowPicture } from '../e2e-shell/webdriver.mjs';
import { OutlivingWindow } from './outliving-window.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS;
const log = join(work, 'app.log');
const albums = join(work, 'Damaged');
const fontsource = new URL('../../frontend/node_modules/@fontsource/', import.meta.url).pathname;
// A low limit for this window only, so that a page can pass it quickly.
const MEMORY_LIMIT_MIB = 1500;
// Its own library, storage and caches, apart from the lane's other window
// (saving the crafted albums lists them in the library of these folders).
Object.assign(process.env, {
  XDG_DATA_HOME: join(work, 'damaged-data'), XDG_CACHE_HOME: join(work, 'damaged-cache'), XDG_CONFIG_HOME: join(work, 'damaged-config'),
});

// The program is started here, not by the driver, so it outlives its page's process.
const w = new OutlivingWindow({ bin, log, env: { NUBO_E2E_WEB_MEMORY_LIMIT_MIB: String(MEMORY_LIMIT_MIB) } });
const run = (fn, ...args) => w.run(fn, ...args);
const count = (css) => w.count(css);
const toastTitles = () => w.toastTitles();

/** Each crafted album: its file, what it breaks and the groom name typed into it. */
const DOCUMENT_TEXTS = ['name', 'brideName', 'groomName', 'weddingDate', 'location'];
const CRAFTED = [
  ['objects', 'every document text as an object', (d) => DOCUMENT_TEXTS.forEach((k) => { d[k] = { value: k }; })],
  ['numbers', 'every document text as a number', (d) => DOCUMENT_TEXTS.forEach((k, i) => { d[k] = 40 + i; })],
  // The text colour as a list of channels, as scripts write it: the text keeps its red.
  ['arrays', 'every document text and the text colour as an array', (d) => {
    DOCUMENT_TEXTS.forEach((k) => { d[k] = [k]; });
    d.spreads[1].nodes[0].color = [255, 0, 0];
  }, '#ff0000'],
  ['null', 'every document text as null', (d) => DOCUMENT_TEXTS.forEach((k) => { d[k] = null; })],
  ['layer', 'a text layer with an object for its text and a number for its font', (d) => {
    Object.assign(d, { name: 'Bảo & Vy', groomName: 'Bảo', brideName: 'Vy' });
    Object.assign(d.spreads[1].nodes[0], { text: { value: 'Bảo & Vy' }, fontFamily: 17, color: { r: 1 } });
    // Two decorations, for the album opened again without them.
    d.spreads[1].nodes.push(...[['ornament', 'Hoa văn', 150], ['leaf', 'Lá', 300]].map(([id, name, x], i) => ({
      ...createElementNode({ svgContent: `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="#c5a059"/></svg>`, name, transform: { x, y: 80, width: 80, height: 80 } }),
      id, zIndex: 2 + i,
    })));
  }],
].map(([file, what, damage, ink = null]) => ({ path: join(albums, `${file}.nubo`), what, damage, ink }));
const REFUSED = join(albums, 'refused.nubo');

function album(path, damage) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 250, name: 'Album', groomName: 'Minh', brideName: 'Lan', filePath: path });
  doc.spreads[1].nodes = [{ ...createTextNode({ name: 'Tên', text: 'Minh & Lan', fontFamily: 'Montserrat', fontSize: 60, transform: { x: 900, y: 400, width: 500, height: 120 } }), zIndex: 1 }];
  damage(doc);
  saveProject(bin, path, doc, { carryOver: { kind: 'none' }, revision: 0 });
}

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, name), Buffer.from(await w.session.request('GET', '/screenshot'), 'base64'));
}

// What the program logged since this file's window started (the log is shared with the lane's other file).
let logStart = 0;
const logText = () => { try { return readFileSync(log, 'utf8').slice(logStart); } catch { return ''; } };

before(async () => {
  mkdirSync(albums, { recursive: true });
  for (const { path, damage } of CRAFTED) album(path, damage);
  album(REFUSED, (d) => { d.spreads[1].nodes[0].transform.x = 'left'; });
  try { logStart = readFileSync(log, 'utf8').length; } catch { logStart = 0; }
  await w.start();
  await until(async () => (await count('.lib-root')) === 1, 'the library');
});

after(() => w.quit());

test('each crafted album opens with Ctrl+O into an editor whose names edit and save with Ctrl+S', async () => {
  for (const [i, { path, what, ink }] of CRAFTED.entries()) {
    await w.openWithCtrlO(path);
    assert.equal(await count('[data-region-failed]'), 0, `${what}: no part of the window stopped`);
    assert.ok(await count('.nubo-page svg[role="img"]') >= 1, `${what}: the spread is drawn`);
    if (ink) {
      await until(async () => (await run(`(ink) => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="text"] tspan')]
        .some((t) => t.getAttribute('fill') === ink)`, ink)), `${what}: the text drawn in ${ink}`);
    }
    const groom = `Minh ${i + 1}`;
    const field = await until(async () => {
      const list = await w.session.request('POST', '/elements', { using: 'css selector', value: 'input.shell-name' });
      return list[0] ? Object.values(list[0])[0] : null;
    }, 'the groom name field');
    await w.session.request('POST', `/element/${field}/clear`, {});
    await w.session.request('POST', `/element/${field}/value`, { text: `${groom}\uE007` });
    pressKeys('ctrl+s');
    const saved = await until(() => readSavedDocument(path)?.groomName === groom && readSavedDocument(path), `${what}: the typed name saved`);
    assert.equal(typeof saved.brideName, 'string', `${what}: saved with text for the bride's name`);
    if (i === 0) {
      // Preferences with this album open: the Document page draws, the language changes.
      pressKeys('ctrl+comma');
      await until(async () => (await count('.prefs-dialog')) === 1, 'Preferences');
      await run(`() => { [...document.querySelectorAll('.prefs-dialog [role="tab"]')].find((t) => t.textContent === 'Tài liệu').click(); return true; }`);
      await until(async () => (await count('.prefs-dialog [data-testid="doc-apply"]')) === 1, 'the Document page');
      assert.equal(await count('[data-region-failed]'), 0, 'the Document page did not stop');
      await shot('damaged-preferences.png');
      await run(`() => { [...document.querySelectorAll('.prefs-dialog [role="tab"]')].find((t) => t.textContent === 'Giao diện').click(); return true; }`);
      await run(`() => { [...document.querySelectorAll('.prefs-dialog [role="radio"]')].find((r) => r.textContent === 'English').click(); return true; }`);
      await until(async () => (await run(`() => document.querySelector('.prefs-dialog .fc-dialog-title')?.textContent`)) === 'Preferences', 'the window in English');
      await run(`() => { [...document.querySelectorAll('.prefs-dialog [role="radio"]')].find((r) => r.textContent === 'Tiếng Việt').click(); return true; }`);
      await until(async () => (await run(`() => document.querySelector('.prefs-dialog .fc-dialog-title')?.textContent`)) === 'Tùy chọn', 'the window in Vietnamese again');
      pressKeys('Escape');
      await until(async () => (await count('.prefs-dialog')) === 0, 'Preferences closed');
    }
  }
  await shot('damaged-layer-album.png');
});

test('Add fonts with a WOFF file says the file is not a font Nubo Album can add, naming it, without asking to try again', async () => {
  const woff = join(work, 'Swash Test.woff');
  copyFileSync(join(fontsource, 'montserrat/files/montserrat-latin-400-normal.woff'), woff);
  pressKeys('ctrl+a');
  await w.clickIn('.fc-panel.is-right .fc-panel-rail', 'Chữ');
  await w.clickAt('[data-testid="inspector-font"]');
  await until(async () => (await count('.nubo-font-panel')) === 1, 'the font picker');
  await w.clickIn('.nubo-font-footer', 'Thêm phông…');
  await answerFileDialog('Chọn tệp phông chữ', woff);
  const toast = await until(() => run(`() => {
    const t = [...document.querySelectorAll('.fc-toast')].find((x) => x.querySelector('.fc-toast-title')?.textContent === 'Không thêm được phông chữ');
    return t && [t.querySelector('.fc-toast-message')?.textContent, t.querySelector('.fc-failure-details code')?.textContent];
  }`), 'the refusal of the font');
  assert.deepEqual(toast, [
    '“Swash Test.woff” không phải phông chữ mà Nubo Album thêm được. Hãy chọn tệp phông TrueType hoặc OpenType (.ttf, .otf, .ttc hoặc .otc).',
    `invalid_argument: Not a font file: ${woff}`,
  ]);
  // The error stays until dismissed, in a column clear of the panels' controls (the inspector's among them).
  const overlaps = await run(`() => {
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const panels = [...document.querySelectorAll('.fc-panel, .shell-topbar, .nubo-page-strip')].map((p) => p.getBoundingClientRect()).filter((r) => r.width > 0);
    return [...document.querySelectorAll('.fc-toast')].map((t) => t.getBoundingClientRect()).filter((t) => panels.some((p) => meet(t, p))).length;
  }`);
  assert.equal(overlaps, 0, 'no toast lies over a panel, the top bar or the page strip');
  await shot('font-refused.png');
  pressKeys('Escape');
  await run(`() => { document.querySelectorAll('.fc-toast button[aria-label="Đóng thông báo"]').forEach((b) => b.click()); return true; }`);
});

test('an album the loader refuses says so with the damaged field under Details; the open album stays', async () => {
  pressKeys('ctrl+o');
  await answerFileDialog('Mở dự án Nubo', REFUSED);
  const title = await until(async () => (await toastTitles()).find((t) => t.startsWith('Không mở được dự án')), 'the refusal');
  assert.equal(title, 'Không mở được dự án: Nội dung dự án không hợp lệ.');
  const details = await run(`() => [...document.querySelectorAll('.fc-toast')].find((t) => t.textContent.includes('Không mở được dự án'))?.querySelector('.fc-failure-details code')?.textContent`);
  assert.equal(details, 'invalidDocument: spreads[1].nodes[0].transform.x must be a finite number');
  assert.equal(await run(`() => document.querySelector('input.shell-name').value`), 'Minh 5', 'the album that was open is still open');
  await run(`() => { document.querySelectorAll('.fc-toast button[aria-label="Đóng thông báo"]').forEach((b) => b.click()); return true; }`);
});

test('the web process crashes: the window starts again on the library, says so and names the album it did not reopen', async () => {
  process.kill(w.webProcess(), 'SIGKILL');
  await until(() => /web content process ended: crashed/.test(logText()), 'the crash in the log');
  w.session = null;
  await w.pageBack('the page started again');
  assert.ok(w.alive(), 'the program goes on');
  const notice = await until(async () => (await toastTitles()).find((t) => t.startsWith('Cửa sổ đã dừng')), 'the notice of the crash');
  await until(async () => (await run(`() => location.href`)) === 'nubo://localhost/index.html', 'the reason taken out of the address');
  assert.equal(notice, 'Cửa sổ đã dừng vì tiến trình hiển thị bị lỗi, và đã được khởi động lại.');
  const message = await run(`() => document.querySelector('.fc-toast .fc-toast-message')?.textContent`);
  assert.match(message, /^“Bảo & Vy” đang mở: album không được tự mở lại/);
  await until(async () => (await count('.lib-root')) === 1, 'the library');
  assert.equal(await count('.shell-root'), 0, 'the album was not opened again');
  assert.match(logText(), /web content process ended: crashed/);
  await shot('page-crashed.png');
});

const decoration = (id) => `.nubo-page svg[role="img"] [data-node-id="${id}"]`;
const drawingShown = (id) => run(`(c) => /c5a059/i.test(document.querySelector(c)?.innerHTML ?? '')`, decoration(id));
const undrawnAs = (id) => run(`(c) => { const g = document.querySelector(c); return g ? g.getAttribute('data-undrawn') ?? 'drawn' : null; }`, decoration(id));

test('past its memory limit soon after, the page is ended close past it and the window left stopped with its own notice; starting it again shows the library and why', async () => {
  await w.openWithCtrlO(CRAFTED[4].path);
  await until(async () => (await undrawnAs('ornament')) === 'drawn' && (await undrawnAs('leaf')) === 'drawn', 'the decorations drawn');
  // A page that keeps taking memory, about 500 MB a second, as a runaway drawing does.
  await run(`() => { window.__hog = []; setInterval(() => window.__hog.push(new Uint8Array(48 << 20).fill(7)), 100); return true; }`).catch(() => {});
  await until(() => /web content process ended: exceeded the memory limit/.test(logText()), 'the page ended at its memory limit', 600);
  const ended = /web process \d+ took (\d+) MiB, past its memory limit of (\d+) MiB/.exec(logText());
  assert.ok(ended, 'ended by the shell\'s own watch');
  assert.equal(Number(ended[2]), MEMORY_LIMIT_MIB);
  const mb = (Number(ended[1]) * 1048576) / 1e6;
  assert.ok(Number(ended[1]) >= MEMORY_LIMIT_MIB && mb < 1800, `ended at ${Math.round(mb)} MB, within 300 MB of the limit`);
  await until(() => /it is left stopped/.test(logText()), 'the page left stopped');
  w.session = null;
  assert.ok(w.alive(), 'the program goes on with its own notice');
  if (shots) windowPicture(join(shots, 'page-stopped.png'));
  // The window's notice has "Start the window again" focused.
  await sleep(300);
  pressKeys('Return');
  await w.pageBack('the page started by the user');
  const notice = await until(async () => (await toastTitles()).find((t) => t.startsWith('Cửa sổ đã dừng')), 'the notice of the memory limit');
  assert.equal(notice, 'Cửa sổ đã dừng vì cần nhiều bộ nhớ hơn mức Nubo Album cho phép, và đã được khởi động lại.');
  assert.match(await run(`() => document.querySelector('.fc-toast .fc-toast-message')?.textContent`), /^“Bảo & Vy” đang mở/);
  assert.equal(await count('.shell-root'), 0, 'the album was not opened again');
  // The album's last autosave is what is on disk: the typed name is there.
  assert.equal(readSavedDocument(CRAFTED[4].path).groomName, 'Minh 5');
});

test('the album that was open opens again without its decorations: one is deleted, the album saves and opens as usual', async () => {
  const { path } = CRAFTED[4];
  await w.clickIn('.fc-toast', 'Mở không kèm trang trí');
  await until(async () => (await count('.shell-root')) === 1 && (await undrawnAs('ornament')) === 'held' && (await undrawnAs('leaf')) === 'held',
    'the album open with its decorations as marked placeholders');
  assert.equal(await run(`() => document.querySelector('[data-undrawn-id="ornament"]')?.textContent`), 'Hoa văn · không vẽ được');
  assert.match(await run(`() => document.querySelector('.nubo-held-bar')?.textContent ?? ''`), /^Album đang mở không kèm trang trí/);
  assert.equal(await drawingShown('ornament'), false, 'nothing of the drawing itself');
  if (shots) await freshWindowPicture(w.session, join(shots, 'opened-without-decorations.png'));
  // A placeholder is a layer like any other: selected in the Layers tab, deleted with one key.
  await w.clickIn('.fc-panel.is-right .fc-panel-rail', 'Lớp');
  await w.clickAt('[data-layer-id="ornament"]');
  pressKeys('Delete');
  await until(async () => (await count(decoration('ornament'))) === 0, 'the decoration deleted');
  pressKeys('ctrl+s');
  await until(() => {
    const doc = readSavedDocument(path);
    return doc && !doc.spreads[1].nodes.some((n) => n.id === 'ornament') && doc.spreads[1].nodes.some((n) => n.id === 'leaf');
  }, 'the album saved without it');
  // Back on the start screen and opened as usual: the decoration left is drawn.
  await w.clickIn('.shell-topbar', 'Về màn hình bắt đầu');
  await until(async () => (await count('.lib-root')) === 1, 'the library');
  await w.openWithCtrlO(path);
  await until(async () => (await undrawnAs('leaf')) === 'drawn' && (await drawingShown('leaf')), 'the decoration left drawn');
  assert.equal(await count('.nubo-held-bar'), 0, 'opened as usual');
  if (shots) await freshWindowPicture(w.session, join(shots, 'opened-as-usual.png'));
  assert.equal(await count(decoration('ornament')), 0);
  assert.equal(await count('[data-region-failed]'), 0, 'no part of the window stopped');
});
