// The album canvas in the real nubo-album window under Xvfb, tried as a new
// user would with the real pointer and keys (xdotool): an album written by
// nubo-cmd opens on its first inner spread; a frame is dragged until it
// snaps to the fold, resized with Shift and another turned with Shift to
// 45°, undone and redone, nudged with the arrows, the view zoomed with
// Ctrl+wheel, a photo cropped and a text typed in place; a photo deleted and
// brought back with Ctrl+Z after a blurred background came and went is drawn
// inside its frame; an inner spread is
// moved in the album overview (Shift+G), whose tiles, like the strip's, carry
// the export preflight's count. After each step the album is saved with
// Ctrl+S and the file read with unzip and jq.
// NUBO_E2E_SHOTS=<folder> keeps the pictures (canvas-*.png, album-overview.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { bindLetters, freshFrame, freshWindowPicture, mainWindowId, openProjectWindow, pageOrigin, pressKeys, sleep, until, pointerClick, pointerRelease, xdotool as xdo } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { createDocument, createPhotoNode, createTextNode } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const albums = join(work, 'Albums');
const project = join(albums, 'Minh và Lan.nubo');
// 250 × 350 mm pages at 3 units a millimetre: an inner spread is 1500 × 1050 units, the fold at 750.
const SPREAD_WIDTH = 1500;
const FOLD = 750;

let driver;
let session;
let doc;
let offset;

const run = (fn, ...args) => session.run(fn, ...args);

/** A small picture as a PNG data URL (ImageMagick), standing in for a photo's proxy. */
function picture(spec) {
  const png = execFileSync('convert', ['-size', '600x400', ...spec, 'png:-']);
  return `data:image/png;base64,${png.toString('base64')}`;
}

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });

function saveAlbum() {
  const d = createDocument({ innerSpreadCount: 3, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, groomName: 'Minh', brideName: 'Lan', filePath: project });
  d.assets = [
    ['a1', 'bien.jpg', ['gradient:#f6d6a8-#3d6f8e', '-swirl', '40']],
    ['a2', 'hoa.jpg', ['plasma:#e8a0a8-#6b8f5a', '-blur', '0x6']],
    ['a3', 'nui.jpg', ['gradient:#9bb6c8-#3a4a3f', '-swirl', '-60']],
    ['a4', 'den.jpg', ['plasma:#f2d16b-#7a3b2e', '-blur', '0x4']],
  ].map(([id, name, spec]) => ({
    id, name, originalPath: `/photos/${name}`, width: 600, height: 400, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: picture(spec), thumbUrl: '',
  }));
  const photo = (id, t, assetId) => ({ ...createPhotoNode({ name: id, transform: t, assetId }), id });
  const first = d.spreads[1];
  first.nodes = [
    photo('p1', T(90, 90, 450, 300), 'a1'),
    photo('p2', T(90, 430, 450, 300), 'a2'),
    photo('p3', T(840, 90, 270, 400), 'a3'),
    { ...createTextNode({ name: 'Tiêu đề', transform: T(840, 640, 570, 120), text: 'Minh & Lan', fontFamily: 'DejaVu Sans', fontSize: 60 }), id: 't1', color: '#7a3b2e' },
  ].map((n, i) => ({ ...n, zIndex: i + 1 }));
  first.horizontalGuidesMm = [320];
  first.verticalGuidesMm = [60];
  first.background = { type: 'color', value: '#f7f1e6' };
  d.spreads[2].nodes = [photo('q1', T(160, 160, 1180, 730), 'a4')];
  d.spreads[2].background = { type: 'color', value: '#e9efe9' };
  d.spreads[3].nodes = [photo('r1', T(120, 200, 560, 650), 'a2'), photo('r2', T(820, 200, 560, 650), 'a3')];
  d.spreads[3].background = { type: 'color', value: '#efe6d6' };
  d.currentSpreadId = first.id;
  saveProject(bin, project, d);
  return d;
}

const fileJson = (filter) => readSavedDocument(project, filter);

/** Saves with Ctrl+S and waits until the file answers `filter` with `expected` (a function of the answer, or a value). */
async function savedAs(filter, expected, what) {
  pressKeys('ctrl+s');
  const ok = typeof expected === 'function' ? expected : (v) => JSON.stringify(v) === JSON.stringify(expected);
  let last;
  try {
    await until(() => {
      const now = fileJson(filter);
      if (now === undefined) return false;
      last = now;
      return ok(last);
    }, what, 80);
  } catch {
    assert.fail(`${what}: the saved file holds ${JSON.stringify(last)}`);
  }
  return last;
}

const node = (id) => `.spreads[].nodes[] | select(.id == "${id}")`;

/** Where the page lies on the screen: the web view fills the window below its menu bar. */
/** The drawn page: its box in the page's pixels and its zoom (screen px a unit). */
async function pageBox() {
  const r = await run(`() => { const b = document.querySelector('.nubo-page').getBoundingClientRect(); return { x: b.left, y: b.top, width: b.width, height: b.height }; }`);
  return { ...r, zoom: r.width / SPREAD_WIDTH };
}

/** The screen point of a document point. */
async function at(x, y) {
  const b = await pageBox();
  return { x: Math.round(offset.x + b.x + x * b.zoom), y: Math.round(offset.y + b.y + y * b.zoom) };
}

/** The screen point at the middle of the element at `css`. */
async function centreOf(css) {
  const r = await until(() => run(`(css) => { const el = document.querySelector(css); if (!el) return null; const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; }`, css), css, 50);
  return { x: Math.round(offset.x + r.x), y: Math.round(offset.y + r.y) };
}

/** A click (or double-click) with the real pointer; answers once the page has handled its release. */
const click = (p, { double = false } = {}) => pointerClick(session, p, { double });

/** Presses at `from`, moves by (dx, dy) screen px in steps with `keys` held from before the press, runs `during`, releases. */
async function drag(from, dx, dy, { steps = 12, keys = [], during } = {}) {
  xdo('mousemove', '--sync', from.x, from.y);
  await sleep(60);
  for (const k of keys) xdo('keydown', k);
  xdo('mousedown', 1);
  for (let i = 1; i <= steps; i += 1) {
    xdo('mousemove', '--sync', Math.round(from.x + (dx * i) / steps), Math.round(from.y + (dy * i) / steps));
    await sleep(40);
  }
  await sleep(200);
  const seen = during ? await during() : null;
  await pointerRelease(session);
  for (const k of keys) xdo('keyup', k);
  return seen;
}

/**
 * Types `text` a letter at a time, each once the one before it shows in
 * `shown()`, so that a click that follows cannot overtake keys the page has
 * not handled yet. Letters outside the keyboard map (ă) get keys of their own
 * first (bindLetters): typed through xdotool's one-press binding, a busy
 * window dropped them.
 */
async function typeSeen(text, shown, where) {
  bindLetters(text);
  const letters = [...text];
  for (let i = 0; i < letters.length; i += 1) {
    xdo('type', letters[i]);
    const want = letters.slice(0, i + 1).join('');
    let last = null;
    await until(async () => (last = await shown())?.replace(/\u00a0/g, ' ') === want, `"${want}" in ${where}`, 100)
      .catch((error) => { throw new Error(`${error.message} (shown: ${JSON.stringify(last)})`); });
  }
}

const settle = () => freshFrame(session);
const shot = (name) => freshWindowPicture(session, join(shots, name));

before(async () => {
  doc = saveAlbum();
  ({ driver, session } = await openProjectWindow(bin, project, join(work, 'app.log'), {
    ready: `() => !!document.querySelector('.nubo-page svg[role="img"] [data-node-id="p1"]')`, what: 'the canvas with the first inner spread',
  }));
  offset = await pageOrigin(session);
  await settle();
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('the page shows rulers, bleed, safe zone, fold and the spread\'s guides', async () => {
  const facts = await run(`() => ({
    rulers: document.querySelectorAll('.nubo-ruler').length,
    bleed: !!document.querySelector('.nubo-guide-bleed'),
    safe: !!document.querySelector('.nubo-guide-safe'),
    fold: !!document.querySelector('.nubo-guide-fold'),
    guides: [...document.querySelectorAll('.nubo-guide-line')].map((g) => g.dataset.axis).sort(),
  })`);
  assert.deepEqual(facts, { rulers: 2, bleed: true, safe: true, fold: true, guides: ['horizontal', 'vertical'] });
  await shot('canvas-rulers.png');
});

test('a frame dragged near the fold snaps its edge to it, with a snap line while held; one step', async () => {
  const { zoom } = await pageBox();
  // 213 units to the right: the right edge comes 3 units short of … past the fold, within the snap distance
  const seen = await drag(await at(315, 240), Math.round((FOLD + 3 - 540) * zoom), 0, {
    during: async () => {
      const lines = await run(`() => document.querySelectorAll('.nubo-snap-guide').length`);
      await shot('canvas-snap.png');
      return lines;
    },
  });
  assert.ok(seen >= 1, 'a snap line shows while the frame is held at the fold');
  const t = await savedAs(`${node('p1')}.transform`, (v) => v.x !== 90, 'the moved frame');
  assert.equal(t.x + t.width, FOLD, 'the right edge lies on the fold');
  assert.equal(t.y, 90, 'a sideways drag keeps the height');
});

test('resizing with Shift keeps the aspect; the opposite corner stays', async () => {
  await click(await at(500, 240));
  const { zoom } = await pageBox();
  await drag(await centreOf('[data-canvas-hit="handle"][data-handle="se"]'), Math.round(60 * zoom), Math.round(10 * zoom), { keys: ['shift'] });
  const t = await savedAs(`${node('p1')}.transform`, (v) => v.width !== 450, 'the resized frame');
  assert.ok(Math.abs(t.width / t.height - 1.5) < 1e-6, `aspect ${t.width} × ${t.height}`);
  assert.ok(t.width > 450);
  assert.deepEqual([t.x, t.y], [300, 90]);
});

test('rotating with Shift turns to 45°; undo and redo step through it', async () => {
  await click(await at(975, 290));
  const grip = await centreOf('[data-canvas-hit="grip"]');
  const centre = await at(975, 290);
  const r = Math.hypot(grip.x - centre.x, grip.y - centre.y);
  const target = { x: centre.x + r * Math.SQRT1_2, y: centre.y - r * Math.SQRT1_2 };
  await drag(grip, Math.round(target.x - grip.x), Math.round(target.y - grip.y), { keys: ['shift'] });
  assert.equal(await savedAs(`${node('p3')}.transform.rotation`, 45, 'the turned frame'), 45);
  await shot('canvas-rotate.png');
  pressKeys('ctrl+z');
  assert.equal(await savedAs(`${node('p3')}.transform.rotation`, 0, 'the turn undone'), 0);
  pressKeys('ctrl+shift+z');
  assert.equal(await savedAs(`${node('p3')}.transform.rotation`, 45, 'the turn redone'), 45);
});

test('arrows nudge the selected frame one unit, Shift+arrows ten', async () => {
  pressKeys('Right');
  pressKeys('shift+Down');
  pressKeys('shift+Down');
  const t = await savedAs(`${node('p3')}.transform | [.x, .y]`, [841, 110], 'the nudged frame');
  assert.deepEqual(t, [841, 110]);
});

test('Ctrl+wheel zooms about the pointer; Ctrl+0 fits the spread again', async () => {
  const before = await pageBox();
  const readout = () => run(`() => document.querySelector('[data-zoom-value]').textContent`);
  const was = await readout();
  const p = await at(315, 580);
  xdo('mousemove', '--sync', p.x, p.y);
  await sleep(100);
  xdo('keydown', 'ctrl');
  xdo('click', 4);
  await sleep(120);
  xdo('click', 4);
  xdo('keyup', 'ctrl');
  await until(async () => (await readout()) !== was, 'a new zoom value');
  const after = await pageBox();
  assert.ok(after.zoom > before.zoom * 1.05, `zoomed in: ${before.zoom} → ${after.zoom}`);
  // the document point under the pointer stays there
  const under = { x: (p.x - offset.x - after.x) / after.zoom, y: (p.y - offset.y - after.y) / after.zoom };
  assert.ok(Math.abs(under.x - 315) < 3 && Math.abs(under.y - 580) < 3, `the point under the pointer: ${JSON.stringify(under)}`);
  pressKeys('ctrl+0');
  await until(async () => Math.abs((await pageBox()).zoom - before.zoom) < 1e-3, 'the fitted zoom');
});

test('a double-click crops the photo: the wheel scales, a drag moves it, Enter keeps it as one step', async () => {
  await click(await at(315, 580), { double: true });
  await until(() => run(`() => !!document.querySelector('.nubo-crop-bar')`), 'the crop bar');
  const p = await at(315, 580);
  xdo('click', 4);
  await sleep(120);
  xdo('click', 4);
  await sleep(200);
  await drag(p, 40, 15);
  await shot('canvas-crop.png');
  pressKeys('Return');
  await until(() => run(`() => !document.querySelector('.nubo-crop-bar')`), 'crop mode to end');
  const n = await savedAs(`${node('p2')} | [.contentScale, .contentOffsetX, .contentOffsetY]`, (v) => v[0] > 1, 'the cropped photo');
  assert.ok(n[0] > 1 && n[0] <= 4, `scale ${n[0]}`);
  assert.ok(n[1] > 0, `moved right: ${n[1]}`);
});

test('a double-click on a text edits it in place; a click outside keeps what was typed', async () => {
  await click(await at(1125, 700), { double: true });
  await until(() => run(`() => document.activeElement?.classList.contains('nubo-text-editor') && getSelection().toString() === 'Minh & Lan'`), 'the text editor with its text selected');
  // A person clicks outside once the editor shows what they typed.
  await typeSeen('Trăm năm', () => run(`() => document.querySelector('.nubo-text-editor')?.innerText ?? null`), 'the text editor');
  await click(await at(1300, 990));
  assert.equal(await savedAs(`${node('t1')}.text`, 'Trăm năm', 'the typed text'), 'Trăm năm');
});

test('blurred background on and off, the other photo deleted and brought back with Ctrl+Z: each photo stays inside its frame', async () => {
  const third = doc.spreads[3].id;
  pressKeys('Escape');
  await click(await centreOf(`.nubo-strip-list [data-spread-id="${third}"]`));
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"] [data-node-id="r2"]')`), 'the spread with two photos');
  await settle();
  const photos = () => run(`() => document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="photo"]').length`);
  const echo = async () => {
    const p = await at(400, 525);
    xdo('mousemove', '--sync', p.x, p.y);
    await sleep(60);
    xdo('click', 3);
    await until(() => run(`() => [...document.querySelectorAll('[role="menuitemcheckbox"]')].some((m) => m.textContent.includes('Nền mờ từ ảnh này'))`), 'the layer menu');
    await run(`() => { [...document.querySelectorAll('[role="menuitemcheckbox"]')].find((m) => m.textContent.includes('Nền mờ từ ảnh này')).click(); return true; }`);
  };
  await echo();
  await until(async () => (await photos()) === 3, 'the blurred background');
  await echo();
  await until(async () => (await photos()) === 2, 'the blurred background gone');
  await click(await at(1100, 525));
  pressKeys('Delete');
  await until(async () => (await photos()) === 1, 'the second photo deleted');
  pressKeys('ctrl+z');
  await until(async () => (await photos()) === 2, 'the second photo back');
  await settle();
  // Each 600 × 400 photo fills its 560 × 650 frame and reaches beyond its sides: right of the second
  // frame and between the two only the page's paper shows.
  const file = join(shots, 'canvas-undo-delete.png');
  await shot('canvas-undo-delete.png');
  // The picture starts at the window's upper-left corner on the screen.
  const info = execFileSync('xwininfo', ['-id', mainWindowId()], { encoding: 'utf8' });
  const corner = { x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) };
  const paper = [];
  for (const [x, y] of [[1440, 525], [785, 525], [715, 525], [100, 525]]) {
    const p = await at(x, y);
    paper.push(execFileSync('convert', [file, '-format', `%[hex:p{${p.x - corner.x},${p.y - corner.y}}]`, 'info:'], { encoding: 'utf8' }).trim());
  }
  const near = (hex) => { const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)); return Math.abs(r - 0xef) + Math.abs(g - 0xe6) + Math.abs(b - 0xd6) < 30; };
  assert.ok(paper.every(near), `paper around the frames: ${paper.join(', ')}`);
});

test('the album overview (Shift+G) moves an inner spread before the others; covers stay', async () => {
  const ids = doc.spreads.map((s) => s.id);
  pressKeys('Escape');
  pressKeys('shift+g');
  await until(() => run(`() => document.querySelectorAll('[data-album-overview] .nubo-overview-grid [data-spread-id]').length === 5`), 'the overview');
  await settle();
  // The preflight's count at the album's 300 dpi: each 600 × 400 px photo is far below 120 dpi in its frame
  // (an error), and its original, at a path that does not exist, is missing (a warning). The covers are empty.
  const badge = (scope, id) => run(`(css) => { const b = document.querySelector(css); return b ? [b.getAttribute('aria-label'), b.getAttribute('title')] : null; }`,
    `${scope} [data-spread-id="${id}"] .nubo-tile-preflight`);
  const expected = { [ids[0]]: null, [ids[2]]: '1 lỗi, 1 cảnh báo trước khi xuất', [ids[3]]: '2 lỗi, 2 cảnh báo trước khi xuất', [ids[4]]: null };
  for (const [id, text] of Object.entries(expected)) {
    for (const scope of ['.nubo-overview-grid', '.nubo-strip-list']) {
      await until(async () => JSON.stringify(await badge(scope, id)) === JSON.stringify(text && [text, text]), `the badge of ${id} in ${scope}: ${text}`, 100)
        .catch(async (error) => { throw new Error(`${error.message} (shown: ${JSON.stringify(await badge(scope, id))})`); });
    }
  }
  const tile = async (id) => {
    const r = await run(`(id) => { const b = document.querySelector('.nubo-overview-grid [data-spread-id="' + id + '"]').getBoundingClientRect(); return { x: b.left, y: b.top, width: b.width, height: b.height }; }`, id);
    return { x: offset.x + r.x, y: offset.y + r.y, width: r.width, height: r.height };
  };
  const from = await tile(ids[3]);
  const to = await tile(ids[1]);
  const start = { x: Math.round(from.x + from.width / 2), y: Math.round(from.y + from.height / 2) };
  await drag(start, Math.round(to.x + 4 - start.x), Math.round(to.y + to.height / 2 - start.y), { steps: 16 });
  const order = await savedAs('[.spreads[].id]', (v) => v[1] === ids[3], 'the new order');
  assert.deepEqual(order, [ids[0], ids[3], ids[1], ids[2], ids[4]]);
  await shot('album-overview.png');
  pressKeys('Escape');
  await until(() => run(`() => !document.querySelector('[data-album-overview]')`), 'the canvas again');
});

test('the saved album holds every edit', () => {
  const all = fileJson(`{p1: (${node('p1')}.transform | [.x, .y]), p3: (${node('p3')}.transform.rotation), t1: (${node('t1')}.text), crop: (${node('p2')}.contentScale > 1)}`);
  assert.deepEqual(all, { p1: [300, 90], p3: 45, t1: 'Trăm năm', crop: true });
});
