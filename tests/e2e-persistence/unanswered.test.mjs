// A page that stops answering while it draws, and a program killed while it
// draws, in the real nubo-album window under Xvfb, driven by WebKitWebDriver.
// The program's test mode makes the page spin (it never answers again) as
// soon as it paints a drawing of the layer name NUBO_E2E_SPIN_DRAWING, as a
// drawing the engine cannot finish would hold it. An album with such a
// drawing opens: the page is ended within 15 s of the drawing being marked
// in the drawing journal, started again on the library, which says why and
// offers the album without its decorations; the drawing that was painting
// is held, as a marked placeholder, when the album opens again as usual.
// Then the program itself is killed (SIGKILL) while another such album
// opens: the next start offers that album without its decorations, and its
// drawing is held. NUBO_E2E_SHOTS=<folder> also saves pictures of the screens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createDocument, createElementNode } from '../../frontend/src/document/model.js';
import { freshWindowPicture, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { OutlivingWindow } from './outliving-window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS;
const log = join(work, 'app.log');
const albums = join(work, 'Unanswered');
const SPIN = 'Xoắn';
// Its own library, storage and caches (saving the albums lists them in the library of these folders).
Object.assign(process.env, {
  XDG_DATA_HOME: join(work, 'unanswered-data'), XDG_CACHE_HOME: join(work, 'unanswered-cache'), XDG_CONFIG_HOME: join(work, 'unanswered-config'),
});
const journalFile = join(process.env.XDG_DATA_HOME, 'com.nubo.album', 'drawing-journal.json');

let w = new OutlivingWindow({ bin, log, env: { NUBO_E2E_SPIN_DRAWING: SPIN } });

const circle = (fill) => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="${fill}"/></svg>`;
const ALBUMS = [['Spins', '#a01010'], ['Spins again', '#1010a0']].map(([name, ink]) => ({ name, ink, path: join(albums, `${name}.nubo`) }));
const PLAIN = { name: 'Plain', ink: null, path: join(albums, 'Plain.nubo') };

/** An album with a plain decoration and (with an ink) the one that makes the page spin (its own drawing per album). */
function album({ name, ink, path }) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 250, name, filePath: path });
  const layers = [['leaf', 'Lá', circle('#c5a059'), 150], ...(ink ? [['spin', SPIN, circle(ink), 400]] : [])];
  doc.spreads[1].nodes = layers.map(([id, layerName, svgContent, x], i) => ({
    ...createElementNode({ svgContent, name: layerName, transform: { x, y: 80, width: 120, height: 120 } }), id, zIndex: 1 + i,
  }));
  saveProject(bin, path, doc, { carryOver: { kind: 'none' }, revision: 0 });
}

let logStart = 0;
const logText = () => { try { return readFileSync(log, 'utf8').slice(logStart); } catch { return ''; } };
const journal = () => { try { return JSON.parse(readFileSync(journalFile, 'utf8')); } catch { return null; } };
const painting = (name) => journal()?.painting?.some((d) => d.name === name) ?? false;
const decoration = (id) => `.nubo-page svg[role="img"] [data-node-id="${id}"]`;
const undrawnAs = (id) => w.run(`(c) => { const g = document.querySelector(c); return g ? g.getAttribute('data-undrawn') ?? 'drawn' : null; }`, decoration(id));
const drawnInk = (id, ink) => w.run(`(c, ink) => (document.querySelector(c)?.innerHTML ?? '').toLowerCase().includes(ink)`, decoration(id), ink);

async function shot(name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await freshWindowPicture(w.session, join(shots, name));
}

/** The notice the library shows after an end: {title, message}. */
const notice = (prefix) => until(() => w.run(`(prefix) => {
  const t = [...document.querySelectorAll('.fc-toast')].find((x) => x.querySelector('.fc-toast-title')?.textContent.startsWith(prefix));
  return t ? { title: t.querySelector('.fc-toast-title').textContent, message: t.querySelector('.fc-toast-message')?.textContent } : null;
}`, prefix), `the notice "${prefix}"`);

before(async () => {
  mkdirSync(albums, { recursive: true });
  [PLAIN, ...ALBUMS].forEach(album);
  try { logStart = readFileSync(log, 'utf8').length; } catch { logStart = 0; }
  await w.start();
  await until(async () => (await w.count('.lib-root')) === 1, 'the library');
});

after(() => w.quit());

test('a page that stops answering while it draws is ended within 15 s and started on the library, which offers the album without its decorations', async () => {
  // The plain decoration is painted first, in another album: known to paint in time, it is not marked again.
  await w.openWithCtrlO(PLAIN.path);
  await until(async () => (await undrawnAs('leaf')) === 'drawn' && (await drawnInk('leaf', '#c5a059')), 'the plain decoration drawn');
  await until(() => journal()?.painting?.length === 0, 'the plain decoration painted and unmarked');
  const [spins] = ALBUMS;
  await w.openWithCtrlO(spins.path, { drawn: false });
  // The drawing is marked in the journal before the engine paints it; from then on the page gives no answer.
  await until(() => painting(SPIN), 'the drawing marked as painting', 300);
  const marked = Date.now();
  await until(() => /web content process ended: stopped answering/.test(logText()), 'the page ended', 250);
  const seconds = (Date.now() - marked) / 1000;
  console.log(`# the page was ended ${seconds.toFixed(1)} s after the drawing was marked as painting`);
  assert.ok(seconds < 15, `ended after ${seconds.toFixed(1)} s`);
  assert.match(logText(), /the page gave no answer for 10 s while it painted drawings; it was ended/);
  w.session = null;
  await w.pageBack('the page started again');
  assert.ok(w.alive(), 'the program goes on');
  const told = await notice('Cửa sổ ngừng phản hồi');
  assert.equal(told.title, 'Cửa sổ ngừng phản hồi khi đang vẽ một hình trang trí, nên Nubo Album đã dừng và khởi động lại cửa sổ.');
  assert.match(told.message, /^“Spins” đang mở: album không được tự mở lại/);
  assert.match(told.message, /Các hình trang trí đang được vẽ lúc đó \(“Xoắn”\) được giữ lại/);
  assert.equal(await w.count('.shell-root'), 0, 'the album was not opened again');
  assert.deepEqual(journal().stopped.map((d) => [d.name, d.alone]), [[SPIN, true]], 'held in the journal, alone');
  await shot('unanswered-notice.png');

  // Offered without its decorations: every one a marked placeholder, the one that stopped the window marked as such.
  await w.clickIn('.fc-toast', 'Mở không kèm trang trí');
  await until(async () => (await w.count('.shell-root')) === 1 && (await undrawnAs('spin')) === 'stopped' && (await undrawnAs('leaf')) === 'held',
    'the album open with its decorations held');
  assert.equal(await drawnInk('spin', spins.ink), false, 'nothing of the drawing itself');
  assert.match(await w.run(`() => document.querySelector('.nubo-held-bar')?.textContent ?? ''`), /^Album đang mở không kèm trang trí/);
  await shot('unanswered-opened-without-decorations.png');
});

test('opened again as usual, the drawing that was painting is held and the others are drawn', async () => {
  const [spins] = ALBUMS;
  await w.clickIn('.shell-topbar', 'Về màn hình bắt đầu');
  await until(async () => (await w.count('.lib-root')) === 1, 'the library');
  await w.openWithCtrlO(spins.path);
  await until(async () => (await undrawnAs('leaf')) === 'drawn' && (await drawnInk('leaf', '#c5a059')), 'the plain decoration drawn');
  assert.equal(await undrawnAs('spin'), 'stopped');
  assert.equal(await drawnInk('spin', spins.ink), false);
  assert.equal(await w.run(`() => document.querySelector('[data-undrawn-id="spin"]')?.textContent`), 'Xoắn · không vẽ được');
  assert.match(await w.run(`() => document.querySelector('.nubo-held-bar')?.textContent ?? ''`),
    /^1 hình trang trí của album này đang được vẽ thì cửa sổ dừng: .*Vẽ lại trang trí$/);
  assert.ok(w.alive());
  await shot('unanswered-held-on-next-open.png');
});

test('the program killed while an album with such a drawing opens: the next start offers it without its decorations', async () => {
  const [, again] = ALBUMS;
  await w.openWithCtrlO(again.path, { drawn: false });
  await until(() => painting(SPIN), 'the drawing marked as painting', 300);
  const page = w.webProcess();
  await w.kill();
  // The page's process, spinning, goes with the program.
  await until(() => !existsSync(`/proc/${page}`), 'the page\'s process gone with the program');

  logStart = readFileSync(log, 'utf8').length;
  w = new OutlivingWindow({ bin, log, env: { NUBO_E2E_SPIN_DRAWING: SPIN } });
  await w.start();
  const told = await notice('Nubo Album đã bị đóng');
  assert.equal(told.title, 'Nubo Album đã bị đóng khi đang vẽ các hình trang trí.');
  assert.match(told.message, /^“Spins again” đang mở: album không được tự mở lại/);
  assert.match(told.message, /\(“Xoắn”\) được giữ lại/);
  assert.equal(await w.count('.lib-root'), 1, 'on the library');
  await shot('killed-notice.png');
  await w.clickIn('.fc-toast', 'Mở không kèm trang trí');
  await until(async () => (await w.count('.shell-root')) === 1 && (await undrawnAs('spin')) === 'stopped' && (await undrawnAs('leaf')) === 'held',
    'the album open with its decorations held');
  assert.equal(await drawnInk('spin', again.ink), false);
  assert.deepEqual(journal().stopped.map((d) => d.name), [SPIN, SPIN], 'both drawings held');
});
