// Text and decorations on an album page in the real nubo-album window under
// Xvfb, driven through WebKitWebDriver as a new user would, in one window
// session: the album opens although it carries a decoration too complex to
// draw (marked on the page and in the Layers tab, then deleted), the couple's
// names and the wedding date from the Text tab (each
// insertion one Ctrl+Z), a new font and colour for the names in the
// Inspector (the font searched by typing at once into the picker), a shape,
// an ornament and the wedding month calendar from the Elements tab, a PNG
// logo imported into "Mine" through the system's file dialog and placed (a
// heavy SVG ornament refused with its sentence); then the album is saved
// (the file read with unzip and jq) and the spread exported as JPEG pages,
// where tesseract reads the names. Last, in the Vietnamese window, an
// ornament of the overlay catalog is named in Vietnamese.
// Pictures of both tabs go to NUBO_E2E_SHOTS (elements-tab.png, text-tab.png),
// and the marked decoration beside a region's failure notice to
// damaged-album.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, freshWindowPicture, pageOrigin, pointerDrag, pressKeys, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { exportDialog, openAlbumWindow } from '../e2e-export/album.mjs';
import { createDocument, createElementNode } from '../../frontend/src/document/model.js';
import { HEAVY_DRAWINGS } from '../../frontend/test/svg/heavy-drawings.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const folder = join(process.env.HOME, 'Albums');
const project = join(folder, 'Hannah Oliver.nubo');
const exportsBase = join(process.env.HOME, 'Exports');
const logo = join(process.env.HOME, 'studio-logo.png');
const lace = join(process.env.HOME, 'lace.svg');
// A mask on 5,000 rectangles: the window's engine would keep a buffer for each.
const HEAVY = HEAVY_DRAWINGS[0][1];

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

function saveAlbum() {
  mkdirSync(folder, { recursive: true });
  const d = createDocument({
    innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10,
    name: 'Hannah & Oliver', brideName: 'Hannah', groomName: 'Oliver', weddingDate: '20.12.2026', filePath: project,
  });
  d.spreads[1].background = { type: 'color', value: '#f7f1e6', isSplit: false, noise: 0 };
  d.spreads[1].nodes = [{ ...createElementNode({ name: 'Lace border', category: 'Decor', svgContent: HEAVY, transform: { x: 900, y: 150, width: 450, height: 450, rotation: 0 } }), id: 'heavy', zIndex: 1 }];
  d.currentSpreadId = d.spreads[1].id;
  saveProject(bin, project, d, { carryOver: { kind: 'none' }, revision: 0 });
  execFileSync('convert', ['-size', '600x200', 'xc:none', '-fill', '#1d2b4a', '-draw', 'roundrectangle 10,10 590,190 30,30', '-fill', 'white',
    '-font', 'DejaVu-Sans-Bold', '-pointsize', '90', '-gravity', 'center', '-annotate', '+0+0', 'STUDIO', logo]);
  writeFileSync(lace, HEAVY);
}

/** The toasts shown: [{title, message}]. */
const toasts = () => run(`() => [...document.querySelectorAll('.fc-toast')].map((t) => ({
  title: t.querySelector('.fc-toast-title')?.textContent ?? '', message: t.querySelector('.fc-toast-message')?.textContent ?? '' }))`);

/**
 * Makes the region around `css` fail as a region does when one of its
 * handlers throws: a listener that throws on a click there (only this test
 * puts it there).
 */
const failRegionAt = (css) => run(`(c) => {
  const el = document.querySelector(c);
  el.addEventListener('click', () => { throw new Error('A fault made by the test'); }, { once: true });
  el.click();
  return true;
}`, css);

/** The layers drawn on the open spread: [{id, type}]. */
const layers = () => run(`() => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-id]')].map((n) => ({ id: n.getAttribute('data-node-id'), type: n.getAttribute('data-node-type') }))`);
const count = async () => (await layers()).length;

async function element(css) {
  return until(async () => {
    const list = await session.request('POST', '/elements', { using: 'css selector', value: css });
    return list.length > 0 ? Object.values(list[0])[0] : null;
  }, css, 60);
}
async function clickCss(css) {
  await run(`(c) => { document.querySelector(c)?.scrollIntoView({ block: 'center' }); return true; }`, css);
  await session.request('POST', `/element/${await element(css)}/click`, {});
}
const clickButton = (scope, text) => clickCss(`${scope} button[data-e2e="${text}"]`);
async function markButton(scope, text) {
  await until(() => run(`(s, t) => {
    const b = [...document.querySelectorAll(s + ' button, ' + s + ' [role="tab"]')].find((x) => (x.getAttribute('aria-label') ?? x.textContent).trim() === t);
    if (!b) return false;
    b.setAttribute('data-e2e', t);
    return true;
  }`, scope, text), `the button "${text}"`, 60);
}
async function press(scope, text) {
  await markButton(scope, text);
  await clickButton(scope, text);
}

/** Inserting by `insert` adds one layer of `type`; one Ctrl+Z takes it away and Ctrl+Shift+Z brings it back. Answers its id. */
async function insertedInOneStep(insert, type, what) {
  const before = await layers();
  await insert();
  const after = await until(async () => {
    const now = await layers();
    return now.length === before.length + 1 ? now : null;
  }, `${what} on the page`, 80);
  const added = after.find((l) => !before.some((b) => b.id === l.id));
  assert.equal(added.type, type, what);
  pressKeys('ctrl+z');
  await until(async () => (await count()) === before.length, `${what} taken back by one Ctrl+Z`, 60);
  pressKeys('ctrl+shift+z');
  await until(async () => (await count()) === before.length + 1, `${what} back again`, 60);
  return added.id;
}
const textOf = (id) => run(`(id) => document.querySelector('.nubo-page svg[role="img"] [data-node-id="' + id + '"]')?.textContent ?? null`, id);

/** A click at a point of the viewport. */
async function clickAt(b) {
  await session.request('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', x: Math.round(b.x), y: Math.round(b.y), origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
  ] }] });
  await session.request('DELETE', '/actions');
}

/** A drag with the real pointer (xdotool) from one point of the viewport to another. */
const dragBetween = (from, to, steps = 12) => pointerDrag(session, from, to, { steps, stepMs: 40, holdMs: 150, afterMs: 250 });
const pagePoint = (fx, fy) => run(`(fx, fy) => { const r = document.querySelector('.nubo-page').getBoundingClientRect(); return { x: r.left + r.width * fx, y: r.top + r.height * fy }; }`, fx, fy);
const centreOfLayer = (id) => run(`(id) => { const r = document.querySelector('.nubo-page svg[role="img"] [data-node-id="' + id + '"]').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; }`, id);

/** Selects a layer by clicking it on the page. */
async function selectLayer(id) {
  const css = `.nubo-page svg[role="img"] [data-node-id="${id}"]`;
  await clickAt(await run(`(c) => { const r = document.querySelector(c).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; }`, css));
}

before(async () => {
  saveAlbum();
  mkdirSync(exportsBase, { recursive: true });
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  await until(() => run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the canvas');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

let names;
let date;

test('an album carrying a decoration too complex to draw opens usable: the layer marked on the page and in the Layers tab, and deleted', async () => {
  const css = '.nubo-page svg[role="img"] [data-node-id="heavy"]';
  await until(() => run(`(c) => document.querySelector(c)?.getAttribute('data-undrawn') === 'refused' && !!document.querySelector(c + ' [data-undrawn-sign]')`, css),
    'the decoration drawn as a marked placeholder', 80);
  await until(() => run(`() => document.querySelector('[data-undrawn-id="heavy"]')?.textContent === 'Lace border · could not be drawn'`), 'its name and "could not be drawn" on the page', 60);
  await press('.fc-panel.is-right .fc-panel-rail', 'Layers');
  const row = '[data-layer-id="heavy"]';
  await until(() => run(`(r) => /^Lace border.*could not be drawn/.test(document.querySelector(r)?.textContent ?? '')`, row), 'the Layers tab naming it and "could not be drawn"', 60);
  // The picture of the docs: the marked decoration and, beside it, a region that failed.
  await failRegionAt('.fc-panel.is-left [data-region-boundary^="browser:"] > *');
  await until(() => run(`() => !!document.querySelector('.fc-panel.is-left .fc-region-failure')`), 'the region failure notice', 60);
  await freshWindowPicture(session, join(shots, 'damaged-album.png'), { pointerAt: [5, 5] });
  await clickCss('.fc-panel.is-left .fc-region-failure button');
  await until(() => run(`() => !document.querySelector('.fc-panel.is-left .fc-region-failure')`), 'the region shown again', 60);
  // It is a layer like any other: selected in the list, deleted with one key.
  await clickCss(row);
  pressKeys('Delete');
  await until(async () => !(await layers()).some((l) => l.id === 'heavy'), 'the decoration deleted', 60);
  assert.deepEqual(await layers(), []);
  assert.equal(await run(`() => document.querySelectorAll('.fc-region-failure').length`), 0, 'no region failed');
});

test('the Text tab: the couple names and the date from the album, each one undo step; a new font and colour', async () => {
  await press('.fc-panel.is-left', 'Text');
  await until(() => run(`() => document.querySelectorAll('[data-text-preset]').length === 7`), 'the seven text presets');
  const shown = await run(`() => document.querySelector('[data-text-preset="coupleNames"]').textContent`);
  assert.match(shown, /Hannah & Oliver/);
  await freshWindowPicture(session, join(shots, 'text-tab.png'));

  names = await insertedInOneStep(() => clickCss('[data-text-preset="coupleNames"]'), 'text', 'the couple names');
  assert.equal(await textOf(names), 'Hannah & Oliver');
  await selectLayer(names);
  await clickCss('[data-testid="inspector-font"]');
  // The search box has the focus as the picker opens: letters typed at once
  // search, none of them (s, u, r…) reaching the canvas's shortcuts.
  await until(() => run(`() => document.activeElement?.dataset?.testid === 'font-search'`), 'the focus in the font search', 60);
  const unchanged = JSON.stringify(await layers());
  execFileSync('xdotool', ['type', '--delay', '60', 'DejaVu Serif']);
  await until(() => run(`() => document.querySelector('[data-testid="font-search"]')?.value === 'DejaVu Serif'`), 'the typed search', 60);
  assert.equal(JSON.stringify(await layers()), unchanged, 'no typed letter acted on the page');
  await clickCss('.nubo-font-row [data-family="DejaVu Serif"]');
  await until(() => run(`(id) => /DejaVu Serif/.test(document.querySelector('.nubo-page svg[role="img"] [data-node-id="' + id + '"] text [font-family]')?.getAttribute('font-family') ?? '')`, names), 'the names drawn in DejaVu Serif', 60);
  await run(`() => {
    const input = document.querySelector('[data-control="text-colour"] input[type="color"]');
    input.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '#7b2335');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
    input.blur();
    return true;
  }`);
  await until(() => run(`(id) => document.querySelector('.nubo-page svg[role="img"] [data-node-id="' + id + '"] text [fill]')?.getAttribute('fill') === '#7b2335'`, names), 'the names drawn in burgundy', 60);

  // the names go to the left page, where the decorations of the right page will not cover them
  const from = await centreOfLayer(names);
  await dragBetween(from, { x: from.x - ((await pagePoint(0.5, 0)).x - (await pagePoint(0, 0)).x), y: from.y });
  await until(async () => (await centreOfLayer(names)).x < (await pagePoint(0.5, 0)).x, 'the names moved to the left page', 40);
  date = await insertedInOneStep(() => clickCss('[data-text-preset="date"]'), 'text', 'the wedding date');
  assert.equal(await textOf(date), '20.12.2026');
});

test('T on the page adds a heading edited in place at once; typing replaces its words', async () => {
  // a click on the empty left page: nothing selected, the canvas has the keys
  await clickAt(await pagePoint(0.1, 0.9));
  const before = await layers();
  pressKeys('t');
  await until(() => run(`() => !!document.querySelector('.nubo-text-editor')`), 'the in-place text editor', 60);
  const added = (await layers()).find((l) => !before.some((b) => b.id === l.id));
  assert.equal(added.type, 'text');
  execFileSync('xdotool', ['type', '--delay', '40', 'Forever']);
  pressKeys('ctrl+Return');
  await until(async () => (await textOf(added.id)) === 'Forever', 'the typed words on the page', 60);
  pressKeys('ctrl+z');
  await until(async () => (await textOf(added.id)) === 'Happily ever after', 'one Ctrl+Z takes the typing back', 60);
  pressKeys('ctrl+z');
  await until(async () => (await count()) === before.length, 'a second Ctrl+Z takes the heading away', 60);
});

test('the Elements tab: a shape, an ornament and the wedding month calendar, each one undo step', async () => {
  await press('.fc-panel.is-left', 'Elements');
  await until(() => run(`() => document.querySelectorAll('[data-element-id]').length >= 41`), 'shapes, calendars and decorations listed');
  await clickAt(await pagePoint(0.95, 0.95)); // nothing selected: the right page takes the insertions
  await freshWindowPicture(session, join(shots, 'elements-tab.png'));
  await insertedInOneStep(() => clickCss('[data-element-id="shape-heart"]'), 'shape', 'the heart');
  await insertedInOneStep(() => clickCss('[data-element-id="el-floral-wreath-circle"]'), 'element', 'the laurel wreath');
  const calendar = await insertedInOneStep(() => clickCss('[data-element-id="calendar-month"]'), 'element', 'the month calendar');
  assert.match(await textOf(calendar), /DECEMBER 2026/);
});

test('a PNG logo imported into "Mine" through the file dialog and placed in one step; an SVG too complex to draw is refused saying why', async () => {
  await run(`() => {
    const select = document.querySelector('[data-tab="elements"] select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'mine');
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  }`);
  await press('[data-tab="elements"] .el-mine-bar', 'Import ornaments…');
  await answerFileDialog('Import ornaments', lace);
  const refused = await until(async () => (await toasts()).find((t) => /lace/.test(t.title)), 'the refusal of the heavy ornament', 100);
  assert.deepEqual(refused, {
    title: '“lace” was not added: the drawing is too complex to draw',
    message: 'Nubo Album cannot draw it: its masks, clips, blurs, patterns, see-through groups and blend modes need more than 32 picture layers of their own. Simplify the drawing in a vector editor, or use a PNG of it.',
  });
  await until(() => run(`() => /No files yet/.test(document.querySelector('[data-tab="elements"]').textContent)`), 'the ornament list still empty');
  await press('[data-tab="elements"] .el-subtabs', 'Logos');
  await until(() => run(`() => /No files yet/.test(document.querySelector('[data-tab="elements"]').textContent)`), 'the empty logo list');
  await press('[data-tab="elements"] .el-mine-bar', 'Import logos…');
  await answerFileDialog('Import logos', logo);
  await until(() => run(`() => document.querySelectorAll('[data-user-asset]').length === 1`), 'the imported logo listed', 100);
  await insertedInOneStep(() => clickCss('[data-user-asset]'), 'element', 'the logo');
});

test('saved: the names in their new face and colour, the calendar, the logo as a project image; the JPEG export shows the names', async () => {
  pressKeys('ctrl+s');
  const read = () => readSavedDocument(project,
    '{nodes: [.spreads[1].nodes[] | {type, category, text, fontFamily, color, resourceId}], resources: [.resources[]?.id]}');
  const saved = await until(() => {
    try {
      const v = read();
      return v.nodes.length === 6 ? v : null;
    } catch {
      return null;
    }
  }, 'the saved album with six layers', 80);
  const couple = saved.nodes.find((n) => n.text === 'Hannah & Oliver');
  assert.deepEqual([couple.fontFamily, couple.color], ['DejaVu Serif', '#7b2335']);
  assert.ok(saved.nodes.some((n) => n.category === 'calendar'));
  const placed = saved.nodes.find((n) => n.category === 'Logo');
  assert.ok(placed && saved.resources.includes(placed.resourceId), JSON.stringify(saved));

  const dialog = exportDialog(session);
  await dialog.open();
  await dialog.choose('Format', 'JPG');
  await dialog.folder(exportsBase);
  await dialog.start();
  assert.equal(await dialog.result(), 'done');
  const dir = join(exportsBase, readdirSync(exportsBase)[0]);
  const pages = readdirSync(dir).filter((f) => /\.jpe?g$/i.test(f)).map((f) => join(dir, f));
  assert.ok(pages.length > 0, 'JPEG pages written');
  const read1 = pages.map((p) => execFileSync('tesseract', [p, '-', '--psm', '11'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
  assert.ok(read1.some((t) => /Hannah/.test(t) && /Oliver/.test(t)), `tesseract read: ${read1.join(' | ')}`);
  await dialog.close();
});

test('in the Vietnamese window an ornament from the Elements tab takes its Vietnamese name', async () => {
  await run(`() => {
    localStorage.setItem('fc.locale', 'vi');
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' }));
    return true;
  }`);
  await press('.fc-panel.is-left', 'Thành phần');
  await run(`() => {
    const select = document.querySelector('[data-tab="elements"] select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'ornament');
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  }`);
  await until(() => run(`() => {
    const tile = [...document.querySelectorAll('[data-element-id]')].find((t) => t.querySelector('.el-tile-name')?.textContent === 'Dây leo');
    if (!tile) return false;
    tile.setAttribute('data-e2e-tile', 'vine');
    return true;
  }`), 'the ornament "Dây leo" listed', 80);
  await clickAt(await pagePoint(0.95, 0.95));
  const vine = await insertedInOneStep(() => clickCss('[data-e2e-tile="vine"]'), 'element', 'the ornament');
  pressKeys('ctrl+s');
  const name = await until(() => {
    try {
      const out = readSavedDocument(project, '.spreads[1].nodes[] | select(.id == $id) | .name', { args: { id: vine } });
      return out || null;
    } catch {
      return null;
    }
  }, 'the ornament in the saved album', 80);
  assert.equal(name, 'Dây leo');
});

test('in the Vietnamese window a shape is named "Hình" and its kind in lower case, never with the word twice', async () => {
  await run(`() => {
    const select = document.querySelector('[data-tab="elements"] select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'shapes');
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  }`);
  await until(() => run(`() => !!document.querySelector('[data-element-id="shape-diamond"]')`), 'the diamond listed', 80);
  await clickAt(await pagePoint(0.95, 0.95));
  const diamond = await insertedInOneStep(() => clickCss('[data-element-id="shape-diamond"]'), 'shape', 'the diamond');
  await clickAt(await pagePoint(0.95, 0.95));
  const heart = await insertedInOneStep(() => clickCss('[data-element-id="shape-heart"]'), 'shape', 'the heart');
  pressKeys('ctrl+s');
  const names = await until(() => {
    try {
      const saved = readSavedDocument(project, '[.spreads[1].nodes[] | select(.id == $d or .id == $h) | .name]', { args: { d: diamond, h: heart } });
      return saved?.length === 2 ? saved : null;
    } catch {
      return null;
    }
  }, 'the diamond and the heart in the saved album', 80);
  assert.deepEqual(names, ['Hình thoi', 'Hình trái tim']);
});
