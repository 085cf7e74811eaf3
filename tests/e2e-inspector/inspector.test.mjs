// The Inspector in the real nubo-album window under Xvfb, tried as a new user
// would with the real pointer and keys (xdotool): a photo dragged in from the
// Photos tab and the first Opacity drag after it taken back by one Ctrl+Z;
// two frames at opacity 1 and 0.5 show "Mixed", one slider drag sets both and
// one Ctrl+Z brings both back; a width typed with the aspect lock moves the
// height; a corner radius typed in millimetres; a border colour picked in the
// colour dialog is in the file Ctrl+S writes right after, and the same well
// opens the dialog again; a drag in the
// Layers tab reorders in one step; "Find the subject" writes a cut-out PNG
// with alpha; the recognition dialog on a lettering image prefills what
// tesseract reads from the same PNG and converts it in one step; a title gets
// an outline, a shadow and the couple's names and date in place of its
// template placeholders; a phrase typed into Text content with the real keys
// lands whole while its r, t and v act on no layer; a WOFF font added in the
// font picker shows its alternates once the web view has inflated its tables.
// After each step the album is saved with Ctrl+S and the file read with unzip
// and jq. The Match buttons are disabled on frames of one size, and Match size
// is one step. Last, two frames are joined into one photo group from the
// Object tab.
// NUBO_E2E_SHOTS=<folder> keeps the pictures (inspector-*.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshFrame, freshWindowPicture, openProjectWindow, pageOrigin, pressKeys, sleep, until, pointerClick, pointerRelease, xdotool as xdo } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { createDocument, createElementNode, createPhotoNode, createTextNode } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const albums = join(work, 'Albums');
const project = join(albums, 'Minh và Lan.nubo');
const SPREAD_WIDTH = 1500;
const fontOracle = new URL('../../frontend/test/fonts/support/oracle.py', import.meta.url).pathname;

let driver;
let session;
let offset;
let lettering;

const run = (fn, ...args) => session.run(fn, ...args);
const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });

function saveAlbum() {
  const photos = join(albums, 'photos');
  mkdirSync(photos, { recursive: true });
  // a bright subject on a plain background, so the cut-out has something to keep
  const portrait = join(photos, 'co-dau.png');
  execFileSync('convert', ['-size', '600x400', 'xc:#3d6f8e', '-fill', '#f6d6a8', '-draw', 'ellipse 300,210 90,150 0,360', '-fill', '#7a3b2e', '-draw', 'circle 300,90 300,40', portrait]);
  lettering = join(work, 'lettering.png');
  execFileSync('convert', ['-size', '900x240', 'xc:white', '-font', 'DejaVu-Sans-Bold', '-pointsize', '110', '-fill', '#1d2b4a', '-gravity', 'center', '-annotate', '+0+0', 'Minh Lan', lettering]);
  const dataUrl = (file) => `data:image/png;base64,${execFileSync('base64', ['-w0', file], { encoding: 'utf8' })}`;
  const d = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, groomName: 'Minh', brideName: 'Lan', weddingDate: '20.12.2026', filePath: project });
  d.assets = [
    { id: 'a1', name: 'co-dau.png', originalPath: portrait, width: 600, height: 400, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: dataUrl(portrait), thumbUrl: '' },
  ];
  const photo = (id, t, extra = {}) => ({ ...createPhotoNode({ name: id, transform: t, assetId: 'a1' }), id, ...extra });
  const first = d.spreads[1];
  first.nodes = [
    photo('p1', T(90, 90, 450, 300)),
    photo('p2', T(90, 430, 450, 300), { opacity: 0.5 }),
    photo('p3', T(840, 90, 270, 400)),
    { ...createElementNode({ name: 'Chữ ảnh', transform: T(840, 560, 540, 144), assetUrl: dataUrl(lettering) }), id: 'img' },
    { ...createTextNode({ name: 'Tiêu đề', transform: T(90, 800, 600, 120), text: 'TÊN CHÚ RỂ & TÊN CÔ DÂU\nDD.MM.YYYY', fontFamily: 'DejaVu Sans', fontSize: 48 }), id: 't1' },
  ].map((n, i) => ({ ...n, zIndex: i + 1 }));
  first.background = { type: 'color', value: '#f7f1e6' };
  d.currentSpreadId = first.id;
  saveProject(bin, project, d);
}

const fileJson = (filter) => readSavedDocument(project, filter);

/** Saves with Ctrl+S and waits until the saved file answers `filter` as `ok` wants. */
async function savedAs(filter, ok, what) {
  pressKeys('ctrl+s');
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
const node = (id) => `.spreads[1].nodes[] | select(.id == "${id}")`;

/** The screen point of a document point on the drawn page. */
async function at(x, y) {
  const b = await run(`() => { const b = document.querySelector('.nubo-page').getBoundingClientRect(); return { x: b.left, y: b.top, width: b.width }; }`);
  const zoom = b.width / SPREAD_WIDTH;
  return { x: Math.round(offset.x + b.x + x * zoom), y: Math.round(offset.y + b.y + y * zoom) };
}

/** The box of the element at `css` on the screen. */
async function boxOf(css) {
  const r = await until(() => run(`(css) => { const el = document.querySelector(css); if (!el) return null; el.scrollIntoView({ block: 'nearest' }); const b = el.getBoundingClientRect(); return b.width > 0 ? { x: b.left, y: b.top, width: b.width, height: b.height } : null; }`, css), css, 50);
  return { x: offset.x + r.x, y: offset.y + r.y, width: r.width, height: r.height };
}
const centre = (b) => ({ x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) });

const click = (p, keys = []) => pointerClick(session, p, { keys });

async function drag(from, to, { steps = 12, before: beforeRelease, press = true } = {}) {
  if (press) {
    xdo('mousemove', '--sync', from.x, from.y);
    await sleep(60);
    xdo('mousedown', 1);
  }
  for (let i = 1; i <= steps; i += 1) {
    xdo('mousemove', '--sync', Math.round(from.x + ((to.x - from.x) * i) / steps), Math.round(from.y + ((to.y - from.y) * i) / steps));
    await sleep(40);
  }
  if (!press) {
    // the drop target sees the pointer settle on it
    xdo('mousemove', '--sync', to.x + 2, to.y + 2);
    await sleep(60);
    xdo('mousemove', '--sync', to.x, to.y);
  }
  await sleep(!press ? 400 : 150);
  if (beforeRelease) await beforeRelease();
  await pointerRelease(session);
}

/** Clicks the element whose text or accessible name is `name` inside `scope` (a CSS selector). */
async function clickNamed(scope, name) {
  const css = await until(() => run(`(scope, name) => {
    const all = [...document.querySelectorAll(scope + ' button, ' + scope + ' [role="tab"]')];
    const el = all.find((b) => (b.getAttribute('aria-label') ?? b.textContent).trim() === name && b.getBoundingClientRect().width > 0);
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest' });
    el.setAttribute('data-e2e-target', name);
    return '[data-e2e-target="' + name + '"]';
  }`, scope, name), `the control "${name}"`, 50);
  await click(centre(await boxOf(css)));
  await run(`() => document.querySelectorAll('[data-e2e-target]').forEach((e) => e.removeAttribute('data-e2e-target'))`);
}

const settle = () => freshFrame(session);
const shot = (name) => freshWindowPicture(session, join(shots, name));

before(async () => {
  saveAlbum();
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

test('after a photo is dragged in from the Photos tab, the first opacity drag is one undo step', async () => {
  // The drag from the browser comes first in the session: the slider drag
  // right after it is the one that went astray.
  await clickNamed('.fc-panel.is-left', 'Ảnh');
  const from = centre(await boxOf('.ph-tile[data-asset-id="a1"]'));
  const to = await at(1250, 330);
  // a drag and drop of the web view: a slow start past the drag threshold,
  // a few moves over the drop point, a pause before the release
  xdo('mousemove', '--sync', from.x, from.y);
  await sleep(150);
  xdo('mousedown', 1);
  await sleep(100);
  for (let i = 1; i <= 4; i += 1) { xdo('mousemove', '--sync', from.x + i * 4, from.y + i * 2); await sleep(50); }
  await drag({ x: from.x + 16, y: from.y + 8 }, to, { steps: 16, press: false });
  await sleep(200);
  const added = await savedAs('[.spreads[1].nodes[] | select(.id | IN("p1","p2","p3","img","t1") | not) | {id, assetId, opacity}]',
    (v) => v.length === 1, 'the dropped photo');
  assert.equal(added[0].assetId, 'a1');
  const fresh = added[0].id;
  await until(() => run(`() => !!document.querySelector('[data-control="opacity"]') && !document.querySelector('.nubo-insp-header')`), 'the Inspector on the new frame');
  const track = await boxOf('[data-control="opacity"] input[type="range"]');
  const y = Math.round(track.y + track.height / 2);
  await drag({ x: Math.round(track.x + track.width - 8), y }, { x: Math.round(track.x + 8 + (track.width - 16) * 0.4), y });
  const dragged = await savedAs(`${node(fresh)}.opacity`, (v) => v !== undefined && v < 0.6, 'the dragged opacity');
  assert.ok(dragged > 0.3 && dragged < 0.5, `opacity ${dragged}`);
  pressKeys('ctrl+z');
  const back = await savedAs(`[${node(fresh)}] | map(.opacity)`, (v) => v.length === 0 || v[0] === 1 || v[0] > dragged, 'one undo after the drag');
  assert.deepEqual(back, [1], 'one Ctrl+Z takes the whole drag back to 100 and keeps the frame');
  pressKeys('ctrl+z');
  await savedAs('[.spreads[1].nodes[].id]', (v) => v.length === 5, 'the second undo takes the dropped photo away');
});

test('two frames at opacity 1 and 0.5 show "Mixed"; one drag sets both; one Ctrl+Z restores both', async () => {
  await click(await at(315, 240));
  await click(await at(315, 580), ['shift']);
  await until(() => run(`() => document.querySelector('.nubo-insp-header')?.textContent`), 'the selection header');
  const label = () => run(`() => document.querySelector('[data-control="opacity"] .fc-slider-label').textContent`);
  assert.match(await label(), /Nhiều giá trị/, 'the opacity reads "Mixed" in Vietnamese');
  await shot('inspector-object.png');
  const track = await boxOf('[data-control="opacity"] input[type="range"]');
  const y = Math.round(track.y + track.height / 2);
  await drag({ x: Math.round(track.x + track.width * 0.5), y }, { x: Math.round(track.x + 8 + (track.width - 16) * 0.3), y });
  const both = await savedAs(`[(${node('p1')}).opacity, (${node('p2')}).opacity]`, (v) => v[0] !== 1 && v[0] === v[1], 'both frames at the dragged opacity');
  assert.ok(both[0] > 0.2 && both[0] < 0.4, `opacity ${both[0]}`);
  assert.doesNotMatch(await label(), /Nhiều giá trị/);
  pressKeys('ctrl+z');
  await savedAs(`[(${node('p1')}).opacity, (${node('p2')}).opacity]`, (v) => v[0] === 1 && v[1] === 0.5, 'one undo brings both back');
});

test('W typed with the aspect lock moves H', async () => {
  await click(await at(975, 290));
  // the section and the lock are reached with the keyboard: Tab focus stands in for the pointer here
  const press = async (css) => {
    await until(() => run(`(css) => { const el = document.querySelector(css); if (!el) return false; el.scrollIntoView({ block: 'nearest' }); el.focus(); return document.activeElement === el; }`, css), css, 50);
    pressKeys('space');
    await sleep(200);
  };
  await until(() => run(`() => !!document.querySelector('[data-control="opacity"]') && !document.querySelector('.nubo-insp-header')`), 'the Inspector on the one frame');
  await press('.nubo-insp-transform .nubo-insp-disclosure');
  await press('.nubo-insp-aspect');
  await until(() => run(`() => document.querySelector('.nubo-insp-aspect')?.getAttribute('aria-pressed') === 'true'`), 'the aspect lock on');
  const field = await boxOf('[data-control="transform-width"] input');
  await click(centre(field));
  pressKeys('ctrl+a');
  xdo('type', '--delay', '60', '100');
  pressKeys('Return');
  const t = await savedAs(`${node('p3')}.transform`, (v) => v.width !== 270, 'the new width');
  assert.equal(t.width, 300, '100 mm is 300 units');
  assert.ok(Math.abs(t.height - (400 * 300) / 270) < 1e-6, `height ${t.height}`);
});

test('Ctrl+Z in a number field after Return undoes that edit and Ctrl+Shift+Z redoes it; a width typed back gives the height back exactly', async () => {
  await click(await at(975, 290));
  const opacity = '[data-control="opacity"] input[inputmode="decimal"]';
  await click(centre(await boxOf(opacity)));
  pressKeys('ctrl+a');
  xdo('type', '--delay', '60', '40');
  pressKeys('Return');
  await savedAs(`${node('p3')}.opacity`, (v) => v === 0.4, 'the typed opacity');
  // The focus stays in the field: the keys step through the album, not through the field's typing.
  assert.equal(await run(`(css) => document.activeElement === document.querySelector(css)`, opacity), true);
  pressKeys('ctrl+z');
  await savedAs(`${node('p3')}.opacity`, (v) => v === undefined || v === 1, 'the opacity undone');
  assert.equal(await run(`(css) => document.querySelector(css).value`, opacity), '100');
  pressKeys('ctrl+shift+z');
  await savedAs(`${node('p3')}.opacity`, (v) => v === 0.4, 'the opacity redone');
  pressKeys('ctrl+z');
  await savedAs(`${node('p3')}.opacity`, (v) => v === undefined || v === 1, 'undone again');

  // With the aspect lock on (the step before): 100 mm wide, typed back to the 90 mm it had, gives the 400 units it had.
  const width = '[data-control="transform-width"] input';
  await click(centre(await boxOf(width)));
  pressKeys('ctrl+a');
  xdo('type', '--delay', '60', '90');
  pressKeys('Return');
  const back = await savedAs(`${node('p3')}.transform`, (v) => v.width === 270, 'the width typed back');
  assert.equal(back.height, 400, `height ${back.height}`);
  pressKeys('ctrl+z');
  const undone = await savedAs(`${node('p3')}.transform`, (v) => v.width === 300, 'the width undone from its field');
  assert.ok(Math.abs(undone.height - (400 * 300) / 270) < 1e-6, `height ${undone.height}`);

  // "Replace photo" on a frame whose content is locked gives that reason.
  await run(`() => {
    const select = document.querySelector('[data-control="lock"] select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'content');
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  }`);
  const replace = await until(() => run(`() => [...document.querySelectorAll('.nubo-insp-action')].map((b) => b.getAttribute('aria-label')).find((l) => l.startsWith('Thay ảnh') && l.includes('(')) ?? null`),
    'the Replace photo button with its reason');
  assert.equal(replace, 'Thay ảnh (nội dung khung đang khóa; mở khóa ở mục Hiển thị để thay ảnh)');
  await click(await at(975, 290));
  pressKeys('ctrl+z');
  await savedAs(`${node('p3')}.lockMode`, (v) => v === undefined || v === 'none', 'the lock undone');
});

test('"Corner radius" typed in millimetres saves millimetres × 3 units and shows what was typed, labelled mm', async () => {
  await click(await at(975, 290));
  const css = '[data-control="corner-radius"] input[inputmode="decimal"]';
  await click(centre(await boxOf(css)));
  pressKeys('ctrl+a');
  xdo('type', '--delay', '60', '10');
  pressKeys('Return');
  const saved = await savedAs(`${node('p3')}.cornerRadius`, (v) => v !== undefined && v !== 0, 'the corner radius');
  assert.equal(saved, 30, '10 mm is 30 units');
  const shown = await run(`(css) => { const f = document.querySelector(css); return { value: f.value, unit: f.closest('[data-control]').querySelector('.fc-field-unit')?.textContent }; }`, css);
  assert.deepEqual(shown, { value: '10.0', unit: 'mm' });
});

/** The id of the shown window titled `title`, or null. */
function shownWindow(title) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).trim().split(/\s+/)[0] || null;
  } catch {
    return null;
  }
}

test('a colour picked in the dialog is in the file that Ctrl+S writes right after, while the well keeps the focus', async () => {
  await click(await at(975, 290));
  const well = '[data-control="border-colour"] input[type="color"]';
  const before = await until(() => run(`(css) => document.querySelector(css)?.value ?? null`, well), 'the border colour well');
  await click(centre(await boxOf(well)));
  const dialog = await until(() => shownWindow('Chọn màu'), 'the colour dialog', 100);
  // A double-click on the palette's first swatch chooses it and closes the dialog, as a user picks.
  const g = Object.fromEntries(execFileSync('xdotool', ['getwindowgeometry', '--shell', dialog], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.split('=')).map(([k, v]) => [k, Number(v)]));
  await sleep(300);
  xdo('mousemove', '--sync', g.X + 35, g.Y + 28);
  xdo('click', '--repeat', 2, '--delay', 80, 1);
  await until(() => !shownWindow('Chọn màu'), 'the colour dialog to close on the pick', 100);
  const picked = await until(() => run(`(css, was) => { const v = document.querySelector(css).value; return v !== was ? v : null; }`, well, before), 'the picked colour in the well');
  assert.equal(await run(`(css) => document.activeElement === document.querySelector(css)`, well), true, 'the well keeps the focus');
  const saved = await savedAs(`${node('p3')}.strokeColor`, (v) => v === picked, 'the picked colour saved by Ctrl+S');
  assert.equal(saved, picked);
  assert.equal(await run(`(css) => document.activeElement === document.querySelector(css)`, well), true, 'saved with the focus still on the well');
  // A second click on the same well opens the dialog again; Escape leaves the colour as it is.
  await click(centre(await boxOf(well)));
  const again = await until(() => shownWindow('Chọn màu'), 'the colour dialog opened again from the same well', 100);
  xdo('windowfocus', '--sync', again);
  xdo('key', '--clearmodifiers', 'Escape');
  await until(() => !shownWindow('Chọn màu'), 'the colour dialog to close on Escape', 100);
  assert.equal(await run(`(css) => document.querySelector(css).value`, well), picked);
});

test('a drag by the grip in the Layers tab reorders in one step', async () => {
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Lớp');
  await until(() => run(`() => document.querySelectorAll('.nubo-layer-row').length === 5`), 'five layer rows');
  await shot('inspector-layers.png');
  // the bottom row (p1) dragged above the top row (t1)
  const grip = centre(await boxOf('[data-layer-id="p1"] .nubo-layer-grip'));
  const top = await boxOf('[data-layer-id="t1"]');
  await drag(grip, { x: grip.x, y: Math.round(top.y + 4) });
  const order = await savedAs('[.spreads[1].nodes[].id]', (v) => v.at(-1) === 'p1', 'p1 on top');
  assert.deepEqual(order, ['p2', 'p3', 'img', 't1', 'p1']);
  pressKeys('ctrl+z');
  await savedAs('[.spreads[1].nodes[].id]', (v) => v[0] === 'p1', 'one undo puts the order back');
});

test('"Find the subject" writes a cut-out PNG with alpha', async () => {
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Đối tượng');
  await click(await at(975, 290));
  await clickNamed('.nubo-inspector', 'Tìm chủ thể trong ảnh (trên máy tính này)');
  const url = await savedAs('.assets[0].subjectCutoutUrl', (v) => typeof v === 'string' && v !== '', 'the cut-out address');
  const path = decodeURIComponent(url.replace(/^.*\/asset\//, ''));
  const channels = execFileSync('identify', ['-format', '%[channels]', path], { encoding: 'utf8' });
  assert.match(channels, /a/, `channels ${channels}`);
  await until(() => run(`() => document.querySelector('.nubo-find-subject')?.getAttribute('aria-pressed') === 'true'`), 'the button reads "Subject already found"');
});

test('the recognition dialog prefills what tesseract reads and converts the image in one step', async () => {
  await click(await at(1110, 630));
  await clickNamed('.nubo-inspector', 'Chuyển thành chữ sửa được');
  const read = await until(() => run(`() => document.querySelector('.nubo-ocr-form textarea')?.value ?? null`), 'the recognised text', 150);
  const expected = execFileSync('tesseract', [lettering, '-', '-l', 'vie+eng'], { encoding: 'utf8' }).trim();
  const flat = (s) => s.replace(/\s+/g, ' ').trim();
  assert.equal(flat(read), flat(expected));
  await clickNamed('.nubo-ocr-dialog', 'Chuyển thành chữ');
  const text = await savedAs(node('img'), (v) => v.type === 'text', 'the image turned into text');
  assert.equal(flat(text.text), flat(expected));
  assert.equal(text.lineHeight, 1.2);
});

test('pictures: the Color tab and the Text tab with the font picker open', async () => {
  await click(await at(315, 240));
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Màu');
  await until(() => run(`() => !!document.querySelector('[data-control="adj-exposure"]')`), 'the colour sliders');
  await shot('inspector-color.png');
  await click(await at(390, 860));
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Chữ');
  await click(centre(await boxOf('[data-testid="inspector-font"]')));
  await until(() => run(`() => !!document.querySelector('.nubo-font-panel, [role="listbox"]')`), 'the font picker');
  await shot('inspector-text.png');
  // Enter in the search takes the one font it has left; one Ctrl+Z gives the title its font back.
  await until(() => run(`() => document.activeElement?.dataset.testid === 'font-search'`), 'the search with the focus');
  xdo('type', '--delay', '40', 'playfair');
  await until(() => run(`() => [...document.querySelectorAll('.nubo-font-row-pick')].map((b) => b.dataset.family).join() === 'Playfair Display'`), 'one font left');
  pressKeys('Return');
  await savedAs(`${node('t1')}.fontFamily`, (v) => v === 'Playfair Display', 'the font taken with Enter');
  assert.equal(await run(`() => !!document.querySelector('.nubo-font-panel')`), false, 'the picker closed');
  pressKeys('ctrl+z');
  await savedAs(`${node('t1')}.fontFamily`, (v) => v === 'DejaVu Sans', 'the font undone');
});

test('a WOFF font added in the picker is drawn and marked for its alternates once the web view inflates its tables', async () => {
  // The core lists only sfnt files and always knows their GSUB tags, so a WOFF
  // face with unknown features reaches the page only through its own
  // commands: the file dialog, the import and the read are answered inside the
  // page. What runs for real is the web view's part: the face loaded from WOFF
  // bytes, its GSUB and GPOS inflated by DecompressionStream, the picker's row.
  const woff = join(work, 'Nubo Swash Test.woff');
  const tags = JSON.parse(execFileSync('/usr/bin/python3', [fontOracle, 'alternates', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', woff, 'Nubo Swash Test'], { encoding: 'utf8' }));
  assert.ok(tags.includes('salt') && tags.includes('ss01'), `fontTools reads ${tags}`);
  await run(`(picked, stored, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const ok = (body, type) => new Response(body, { status: 200, headers: { 'Nubo-Result': 'ok', 'Content-Type': type } });
    const face = { family: 'Nubo Swash Test', style: 'Regular', fullName: 'Nubo Swash Test', filePath: stored, format: 'woff', supportsVietnamese: false, category: 'sans', weight: 400, italic: false };
    const answers = {
      '/ipc/pick_open_paths': () => ok(JSON.stringify([picked]), 'application/json'),
      '/ipc/font_import_files': () => ok(JSON.stringify([face]), 'application/json'),
      '/ipc/read_font_file': (init) => (JSON.parse(init.body).path === stored ? ok(bytes, 'application/octet-stream') : null),
    };
    window.__realFetch = window.fetch;
    window.fetch = async (url, init) => (await answers[String(url)]?.(init)) ?? window.__realFetch(url, init);
  }`, join(work, 'Nubo Swash Test.ttf'), woff, readFileSync(woff).toString('base64'));
  try {
    await click(await at(390, 860));
    await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Chữ');
    await click(centre(await boxOf('[data-testid="inspector-font"]')));
    await until(() => run(`() => !!document.querySelector('.nubo-font-panel')`), 'the font picker');
    await clickNamed('.nubo-font-footer', 'Thêm phông…');
    await until(() => run(`() => [...document.querySelectorAll('.fc-toast')].some((t) => /Đã thêm 1 họ phông/.test(t.textContent))`), 'the import toast');
    await click(centre(await boxOf('[data-testid="font-search"]')));
    xdo('type', '--delay', '40', 'swash');
    const mark = '.nubo-font-row:has([data-family="Nubo Swash Test"]) .nubo-font-mark:not(.is-error)';
    const label = await until(() => run(`(css) => document.querySelector(css)?.getAttribute('aria-label') ?? null`, mark), 'the alternates mark on the WOFF family', 100);
    assert.equal(label, 'Có nét bay hoặc ký tự thay thế');
    const loaded = await run(`() => [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Nubo Swash Test' && f.status === 'loaded')`);
    assert.equal(loaded, true, 'the WOFF face is loaded in the web view');
    await shot('inspector-font-woff.png');
    pressKeys('Escape');
    // The import's toast sits over the Inspector that later steps click: they
    // wait until it has gone by itself (a success toast stays 4 s). A click on
    // its button could land on the Inspector if the toast went just before it.
    await until(() => run(`() => !document.querySelector('.fc-toast')`), 'the import toast gone', 150);
  } finally {
    await run(`() => { if (window.__realFetch) window.fetch = window.__realFetch; delete window.__realFetch; }`);
  }
});

test('a title gets an outline, a shadow and the couple’s names and date', async () => {
  await click(await at(390, 860));
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Chữ');
  /** Opens a collapsed list, adds one item and waits for its row. */
  const addTo = async (title, add, list) => {
    const expanded = () => run(`(title) => [...document.querySelectorAll('.nubo-inspector .fc-disclosure-head')].find((b) => b.textContent.trim() === title)?.getAttribute('aria-expanded')`, title);
    if ((await expanded()) !== 'true') await clickNamed('.nubo-inspector', title);
    await until(async () => (await expanded()) === 'true', `${title} open`, 50);
    await settle();
    await clickNamed('.nubo-inspector', add);
    await until(() => run(`(list) => document.querySelectorAll('[data-list="' + list + '"] .nubo-insp-list-item').length === 1`, list), `one row in ${list}`, 50);
  };
  await addTo('Viền chữ', 'Thêm viền', 'outlines');
  await addTo('Bóng chữ', 'Thêm bóng', 'shadows');
  // the message of the fill comes last: its toast sits over the lower panel
  await clickNamed('.nubo-inspector', 'Điền tên cô dâu chú rể và ngày cưới');
  const t1 = await savedAs(node('t1'), (v) => Array.isArray(v.textShadows) && Array.isArray(v.textBind), 'the title with its outline, shadow and names');
  assert.equal(t1.text, 'MINH & LAN\n20.12.2026');
  // font size 48: outline max(1, round(48 × 0.04)) = 2; shadow p = max(1, round(48 × 0.03)) = 1
  assert.deepEqual(t1.strokes, [{ color: '#000000', width: 2 }]);
  assert.deepEqual(t1.textShadows, [{ color: '#000000', opacity: 0.5, blur: 2, offsetX: 0, offsetY: 1 }]);
  assert.ok(Array.isArray(t1.textBind) && t1.textBind.length === 2, `bindings ${JSON.stringify(t1.textBind)}`);
  await run(`() => document.querySelector('[data-list="outlines"]').scrollIntoView({ block: 'start' })`);
  await shot('inspector-text-effects.png');
});

test('typing into Text content stays in the field: every letter lands and r, t, v act on no layer', async () => {
  await click(await at(390, 860));
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Chữ');
  const field = '.nubo-insp-textarea textarea';
  await click(centre(await boxOf(field)));
  pressKeys('ctrl+a');
  const phrase = 'Groom & Bride, river vows at the tavern';
  xdo('type', '--delay', '60', phrase);
  // the web view may still be working through the queued keys: wait for the last one
  const value = () => run(`(css) => document.querySelector(css)?.value ?? null`, field);
  let typed = null;
  await until(async () => (typed = await value()) === phrase, 'the whole phrase in the field', 50).catch(() => assert.equal(typed, phrase));
  const focused = await run(`(css) => document.activeElement === document.querySelector(css)`, field);
  assert.ok(focused, `the field kept the focus (focus is on ${await run(`() => document.activeElement?.outerHTML.slice(0, 120)`)})`);
  pressKeys('ctrl+Return');
  const t1 = await savedAs(node('t1'), (v) => v.text === phrase, 'the typed text saved');
  assert.equal(t1.transform.rotation, 0, 'no letter rotated the layer');
  assert.equal(t1.isVertical ?? false, false, 'no letter turned the text vertical');
});

test('the Match buttons are disabled on frames of one size; Match size on a third frame is one step', async () => {
  pressKeys('Escape');
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Sắp xếp');
  await click(await at(315, 240));
  await click(await at(315, 580), ['shift']);
  const MATCH = ['Khớp chiều rộng', 'Khớp chiều cao', 'Khớp kích thước'];
  const states = () => run(`(names) => names.map((n) => [...document.querySelectorAll('.nubo-inspector button')].find((b) => b.textContent.trim() === n)?.disabled ?? null)`, MATCH);
  await until(async () => (await states()).every((d) => d === true), 'the Match buttons disabled on two frames of 450 × 300');
  await click(await at(975, 290), ['shift']);
  await until(async () => (await states()).every((d) => d === false), 'the Match buttons enabled with a frame of another size added');
  await shot('inspector-arrange.png');
  const was = fileJson(`${node('p3')}.transform`);
  await clickNamed('.nubo-inspector', 'Khớp kích thước');
  const t = await savedAs(`${node('p3')}.transform`, (v) => v.width === 450, 'the matched frame');
  const expected = { x: was.x + (was.width - 450) / 2, y: was.y + (was.height - 300) / 2, width: 450, height: 300, rotation: 0 };
  for (const k of Object.keys(expected)) assert.ok(Math.abs(t[k] - expected[k]) < 1e-9, `p3 takes the size of p1 about its centre: ${JSON.stringify(t)}`);
  await until(async () => (await states()).every((d) => d === true), 'the Match buttons disabled on three frames of one size');
  pressKeys('ctrl+z');
  await savedAs(`${node('p3')}.transform`, (v) => v.width === was.width && v.height === was.height, 'one undo gives p3 its size back');
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Đối tượng');
});

test('two frames selected and joined are one photo group in the saved album', async () => {
  pressKeys('Escape');
  await clickNamed('.fc-panel.is-right .fc-panel-rail', 'Đối tượng');
  await click(await at(315, 240));
  await click(await at(315, 580), ['shift']);
  await until(() => run(`() => document.querySelector('.nubo-insp-header')?.textContent`), 'two frames selected');
  await clickNamed('.nubo-inspector', 'Ghép khung: một ảnh trải qua các khung đã chọn');
  const groups = await savedAs('[.spreads[1].nodes[] | select(.photoGroupId != null) | {id, photoGroupId, assetId}]', (v) => v.length === 2, 'the joined frames');
  assert.deepEqual(groups.map((g) => g.id).sort(), ['p1', 'p2']);
  assert.equal(groups[0].photoGroupId, groups[1].photoGroupId, 'one photo group');
  assert.match(groups[0].photoGroupId, /^photogroup-/);
  await until(() => run(`() => !!document.querySelector('button[aria-label="Ghép khung: một ảnh trải qua các khung đã chọn (các khung đã được ghép)"]')`), 'Join reads "already joined"');
  await shot('inspector-join.png');
});
