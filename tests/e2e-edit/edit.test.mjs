// The Edit menu's Select All, Copy, Cut and Paste in the real nubo-album
// window under Xvfb, one session walking every screen with a focused region
// as a new user would: the real pointer and the real keys (xdotool) Ctrl+A,
// Ctrl+C, Ctrl+X and Ctrl+V, which the native menu takes before the page.
// At each stop the menu's items (read over D-Bus) are those the page's table
// of regions gives for the focused region, greyed items' keys do nothing at
// all (not even reach the page), the selection is read from the window, the
// clipboard with xclip, and the album (saved with Ctrl+S) from its package.
// Last, the album is closed while photos import: nothing is added,
// and the notice says so on the start screen, where the project list answers
// the keys too.
// NUBO_E2E_SHOTS=<folder> keeps the picture of a failing step.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, answerFileDialog, freshWindowPicture, pageOrigin, pressKeys, resizePage, sleep, until, pointerClick, xdotool as xdo } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { createDocument, createPhotoNode, createTextNode, createSlideshow, createSlideshowClip } from '../../frontend/src/document/model.js';
import { EDIT_REGIONS, EDIT_ITEMS } from '../../frontend/src/commands/edit-regions.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const home = process.env.HOME;
const albums = join(home, 'Albums');
const project = join(albums, 'Lan and Minh.nubo');
const shoot = join(home, 'Pictures', 'shoot');
const party = join(home, 'Pictures', 'party');
const proxies = join(process.env.XDG_CACHE_HOME, 'com.nubo.album', 'proxies');
const PHOTOS = 6;
const SENTINEL = 'kept on the clipboard';

let driver;
let session;
let origin;
const run = (fn, ...args) => session.run(fn, ...args);

// ----- the album

function makePhotos() {
  mkdirSync(shoot, { recursive: true });
  mkdirSync(proxies, { recursive: true });
  return Array.from({ length: PHOTOS }, (_, i) => {
    const name = `DSC_${String(i + 1).padStart(4, '0')}.jpg`;
    const path = join(shoot, name);
    execFileSync('convert', ['-size', '600x400', `gradient:rgb(${40 * i},120,200)-rgb(240,${30 * i},90)`, '-quality', '85', path]);
    const proxy = join(proxies, `edit-${name}`);
    execFileSync('convert', [path, '-resize', '300x300', proxy]);
    return { id: `a${i + 1}`, name, path, proxy };
  });
}

/** Large distinct photos for an import that lasts a few seconds. */
function makePartyPhotos(count) {
  mkdirSync(party, { recursive: true });
  const base = join(work, 'noise.jpg');
  execFileSync('convert', ['-size', '3000x2000', 'xc:gray', '+noise', 'Random', '-quality', '92', base]);
  const script = Array.from({ length: count }, (_, i) => `convert '${base}' -fill 'rgb(${(i * 41) % 256},${(i * 67) % 256},90)' -draw 'rectangle 0,0,${200 + i * 7},${150 + i * 5}' -quality 92 '${join(party, `P_${String(i).padStart(3, '0')}.jpg`)}'`).join('\n');
  execFileSync('xargs', ['-P3', '-d', '\n', '-n1', 'sh', '-c'], { input: script });
}

function saveAlbum(photos) {
  const doc = createDocument({ innerSpreadCount: 3, dpi: 300, pageWidthMm: 250, pageHeightMm: 250, groomName: 'Minh', brideName: 'Lan', filePath: project });
  doc.assets = photos.map((p) => ({
    id: p.id, name: p.name, originalPath: p.path, width: 600, height: 400, proxyPath: p.proxy, thumbPath: p.proxy,
    proxyWidth: 300, proxyHeight: 200, rating: 0, rejected: false, isBlackAndWhite: false,
  }));
  const T = (x, y, width, height) => ({ x, y, width, height, rotation: 0 });
  const inner = doc.spreads[1];
  inner.nodes = [
    { ...createPhotoNode({ name: 'Left', transform: T(90, 90, 540, 360), assetId: 'a1' }), id: 'p1', zIndex: 1 },
    { ...createPhotoNode({ name: 'Right', transform: T(870, 90, 540, 360), assetId: 'a2' }), id: 'p2', zIndex: 2 },
    { ...createTextNode({ name: 'Title', transform: T(870, 560, 540, 120), text: 'Lan & Minh', fontFamily: 'DejaVu Sans', fontSize: 60 }), id: 't1', zIndex: 3 },
  ];
  doc.currentSpreadId = inner.id;
  doc.slideshow = { ...createSlideshow({ name: 'Wedding day' }), clips: photos.slice(0, 4).map((p) => createSlideshowClip({ kind: 'photo', assetId: p.id })) };
  saveProject(bin, project, doc);
  return doc;
}

/** The album as saved: Ctrl+S, then document.json read until `check` holds. */
async function savedAlbum(check, what) {
  pressKeys('ctrl+s');
  let last = null;
  try {
    return await until(() => {
      const now = readSavedDocument(project);
      if (now === undefined) return null;
      last = now;
      return check(last) ? last : null;
    }, what, 80);
  } catch (error) {
    throw new Error(`${error.message}: the saved album holds ${JSON.stringify(last?.spreads?.map((s) => s.nodes?.length))}`);
  }
}

// ----- the window

/** The Edit items the native menu offers now (its actions' enabled flags, over D-Bus). */
function menuOffers() {
  return EDIT_ITEMS.filter((id) => {
    const out = execFileSync('gdbus', ['call', '--session', '--dest', 'com.nubo.album', '--object-path', '/com/nubo/album',
      '--method', 'org.gtk.Actions.Describe', id], { encoding: 'utf8' });
    return /^\(\(true,/.test(out.trim());
  });
}

/** Waits until the menu offers exactly what the table gives the region (none for null). */
async function menuFollows(region) {
  const want = region ? EDIT_ITEMS.filter((id) => EDIT_REGIONS[region].includes(id)) : [];
  let seen = null;
  await until(() => {
    seen = menuOffers();
    return seen.join() === want.join();
  }, `the Edit menu to offer ${want.join(', ') || 'nothing'} for ${region ?? 'no region'}`, 50).catch(async (e) => {
    await picture('menu.png');
    throw new Error(`${e.message}; it offers ${seen.join(', ') || 'nothing'}`);
  });
}

/** The clipboard's text (xclip), or null when it holds none. */
function clipboard() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch {
    return null;
  }
}
function setClipboard(text) {
  execFileSync('xclip', ['-selection', 'clipboard', '-in'], { input: text, stdio: ['pipe', 'ignore', 'ignore'] });
}

const picture = (name) => freshWindowPicture(session, join(shots, name), { pointerAt: [5, 5] }).catch(() => {});

/** The workspace switch of the top bar, by its name. */
const workspaceSwitch = (name) => `//*[@role="radio"][normalize-space(.)="${name}" or @aria-label="${name}"]`;

/**
 * Clicks the middle of the first element at `where` (CSS, or XPath when it
 * begins with "//") with the real pointer, scrolled into view first.
 */
async function clickOn(where, { double = false } = {}) {
  const r = await until(() => run(`(where) => {
    const el = where.startsWith('//')
      ? document.evaluate(where, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
      : document.querySelector(where);
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const b = el.getBoundingClientRect();
    return b.width > 0 ? { x: b.left + b.width / 2, y: b.top + b.height / 2 } : null;
  }`, where), where, 80).catch(async (e) => {
    await picture('missing.png');
    throw e;
  });
  await pointerClick(session, { x: Math.round(origin.x + r.x), y: Math.round(origin.y + r.y) }, { double, what: `the click on ${where}` });
}

const count = (css) => run(`(css) => document.querySelectorAll(css).length`, css);
const countIs = (css, n, what) => until(async () => (await count(css)) === n, what ?? `${n} × ${css}`, 80);

/** What reached the page from now on: keys with Ctrl, and the clipboard events. */
const listenPage = () => run(`() => {
  window.__seen = [];
  if (!window.__seenInstalled) {
    window.__seenInstalled = true;
    for (const type of ['keydown', 'beforecopy', 'copy', 'cut', 'paste']) {
      document.addEventListener(type, (e) => {
        if (type !== 'keydown') window.__seen.push(type);
        else if (e.ctrlKey && e.key.length === 1) window.__seen.push('ctrl+' + e.key.toLowerCase());
      }, true);
    }
  }
  return true;
}`);
const pageSaw = () => run(`() => window.__seen`);

/** A greyed item's key does nothing: the page never hears of it, and the clipboard stays. */
async function keyDoesNothing(keys) {
  setClipboard(SENTINEL);
  await listenPage();
  pressKeys(keys);
  await sleep(300);
  assert.deepEqual(await pageSaw(), [], `${keys} reached the page`);
  assert.equal(clipboard(), SENTINEL, `${keys} changed the clipboard`);
}

const toastWith = (title) => until(() => run(`(title) => [...document.querySelectorAll('.fc-toast')].some((t) => t.querySelector('.fc-toast-title')?.textContent === title)`, title), `the notice "${title}"`, 80);

before(async () => {
  const photos = makePhotos();
  saveAlbum(photos);
  makePartyPhotos(60);
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => run(`() => !!document.querySelector('.nubo-page svg [data-node-id="p1"]')`), 'the canvas with the first inner spread');
  await run(`() => {
    localStorage.setItem('fc.locale', 'en');
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' }));
    return true;
  }`);
  await resizePage(session, 1600, 1000);
  origin = await pageOrigin(session);
  // The Layers tab of the inspector shows the layer rows.
  await clickOn('[role="tab"][aria-label="Layers"]');
  await countIs('.nubo-layer-row', 3, 'three layer rows');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

const layersOnSpread = (doc) => doc.spreads.find((s) => s.id === doc.currentSpreadId)?.nodes?.length;

test('canvas: Ctrl+A selects every layer, Ctrl+C keeps them in the window, Ctrl+V adds copies, Ctrl+X takes them out', async () => {
  await clickOn('.nubo-page svg [data-node-id="p1"]');
  await menuFollows('canvas');
  setClipboard(SENTINEL);
  pressKeys('ctrl+a');
  await countIs('.nubo-layer-row.is-selected', 3, 'all three layers selected');
  pressKeys('ctrl+c');
  await toastWith('Copied 3 layers');
  assert.equal(clipboard(), SENTINEL, 'the layers stay in the window; the system clipboard is left as it was');
  pressKeys('ctrl+v');
  await countIs('.nubo-layer-row', 6, 'three copies');
  await countIs('.nubo-layer-row.is-selected', 3, 'the copies selected');
  let saved = await savedAlbum((d) => layersOnSpread(d) === 6, 'six layers saved');
  assert.equal(new Set(saved.spreads[1].nodes.map((n) => n.id)).size, 6, 'the copies have ids of their own');
  pressKeys('ctrl+x');
  await countIs('.nubo-layer-row', 3, 'the copies cut');
  saved = await savedAlbum((d) => layersOnSpread(d) === 3, 'three layers saved');
  assert.deepEqual(saved.spreads[1].nodes.map((n) => n.id).sort(), ['p1', 'p2', 't1']);
});

test('layers list: Ctrl+A selects the listed rows, Ctrl+C and Ctrl+V copy the selected layers', async () => {
  await clickOn('.nubo-layer-row[data-layer-id="t1"]');
  await menuFollows('layers');
  pressKeys('ctrl+a');
  await countIs('.nubo-layer-row.is-selected', 3, 'every row selected');
  pressKeys('ctrl+c');
  pressKeys('ctrl+v');
  await countIs('.nubo-layer-row', 6, 'three pasted rows');
  pressKeys('ctrl+z');
  await countIs('.nubo-layer-row', 3, 'the paste was one undo step');
});

test('page strip: Ctrl+A selects every spread; Copy, Cut and Paste are greyed and their keys do nothing', async () => {
  const inner = await run(`() => [...document.querySelectorAll('.nubo-strip-list [data-spread-id]')].map((t) => t.dataset.spreadId)`);
  assert.equal(inner.length, 5, 'covers and three inner spreads');
  await clickOn(`.nubo-strip-list [data-spread-id="${inner[1]}"]`);
  await menuFollows('page-strip');
  pressKeys('ctrl+a');
  await countIs('.nubo-strip-list [aria-selected="true"]', 5, 'every spread selected');
  await keyDoesNothing('ctrl+c');
  await keyDoesNothing('ctrl+v');
  await keyDoesNothing('ctrl+x');
  assert.equal(await count('.nubo-layer-row'), 3, 'nothing pasted on the canvas');
});

test('album overview: Ctrl+A selects the inner spreads; Ctrl+C and Ctrl+V put a copy after the last selected, one undo step', async () => {
  pressKeys('shift+g');
  await until(() => run(`() => document.activeElement?.closest('[data-album-overview]') !== null`), 'the overview with the focus');
  await menuFollows('overview');
  pressKeys('ctrl+a');
  await countIs('.nubo-overview-grid [aria-selected="true"]', 3, 'the three inner spreads, not the covers');
  const ids = await run(`() => [...document.querySelectorAll('.nubo-overview-grid [data-spread-id]')].map((t) => t.dataset.spreadId)`);
  // The first and second inner spreads: a Ctrl click adds the second.
  await clickOn(`.nubo-overview-grid [data-spread-id="${ids[1]}"]`);
  xdo('keydown', 'ctrl');
  await clickOn(`.nubo-overview-grid [data-spread-id="${ids[2]}"]`);
  xdo('keyup', 'ctrl');
  await countIs('.nubo-overview-grid [aria-selected="true"]', 2, 'two spreads selected');
  await keyDoesNothing('ctrl+x');
  pressKeys('ctrl+c');
  await toastWith('Copied 2 spreads');
  pressKeys('ctrl+v');
  await countIs('.nubo-overview-grid [data-spread-id]', 7, 'two copies');
  pressKeys('ctrl+z');
  await countIs('.nubo-overview-grid [data-spread-id]', 5, 'one undo step takes both copies back');
  pressKeys('ctrl+shift+z');
  await countIs('.nubo-overview-grid [data-spread-id]', 7, 'one redo step puts them back');
  const saved = await savedAlbum((d) => d.spreads.length === 7, 'seven spreads saved');
  const order = saved.spreads.map((s) => s.id);
  assert.deepEqual(order.slice(0, 3), ids.slice(0, 3), 'the copies follow the last selected spread');
  assert.deepEqual(order.slice(5), ids.slice(3));
  assert.deepEqual(saved.spreads[3].nodes.map((n) => n.name), saved.spreads[1].nodes.map((n) => n.name));
  assert.notEqual(order[3], ids[1]);
  pressKeys('Escape');
  await countIs('[data-album-overview]', 0, 'the overview closed');
});

test('page strip: undoing Add spread shows the spread it was added from again, not the back cover', async () => {
  const strip = '.nubo-strip-list [data-spread-id]';
  const current = () => run(`() => document.querySelector('.nubo-strip-list [aria-current="true"]')?.dataset.spreadId ?? null`);
  const ids = await run(`(c) => [...document.querySelectorAll(c)].map((t) => t.dataset.spreadId)`, strip);
  await clickOn(`.nubo-strip-list [data-spread-id="${ids[2]}"]`);
  await until(async () => (await current()) === ids[2], 'the second inner spread open');
  await clickOn('[data-strip-action="add"]');
  await countIs(strip, ids.length + 1, 'the spread added');
  await until(async () => !ids.includes(await current()), 'the added spread open');
  pressKeys('ctrl+z');
  await countIs(strip, ids.length, 'the add undone');
  await until(async () => (await current()) === ids[2], 'the spread it was added from open again', 40);
});

test('Photos tab: Ctrl+A selects every photo; Copy is greyed there', async () => {
  await clickOn('[role="tab"][aria-label="Photos"]');
  await clickOn('.ph-tab .ph-tile');
  await menuFollows('photos-tab');
  pressKeys('ctrl+a');
  await countIs('.ph-tab [role="option"][aria-selected="true"]', PHOTOS, 'every photo selected');
  await keyDoesNothing('ctrl+c');
});

test('a text field keeps its own: Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V on its text', async () => {
  await clickOn('.ph-tab input[aria-label="Search file names"]');
  await menuFollows('text-field');
  xdo('type', '--delay', '40', 'DSC');
  await until(() => run(`() => document.activeElement.value === 'DSC'`), 'the typed text in the field');
  pressKeys('ctrl+a');
  await until(async () => (await run(`() => [document.activeElement.selectionStart, document.activeElement.selectionEnd]`)).join() === '0,3', 'the field\'s text selected');
  pressKeys('ctrl+c');
  await until(() => clipboard() === 'DSC', 'the typed text on the clipboard');
  pressKeys('ctrl+x');
  await until(() => run(`() => document.activeElement.value === ''`), 'the field emptied by Ctrl+X');
  setClipboard('DSC_0002');
  pressKeys('ctrl+v');
  await until(() => run(`() => document.activeElement.value === 'DSC_0002'`), 'the clipboard pasted into the field');
  await countIs('.ph-tab .ph-tile', 1, 'the search finds one photo');
  pressKeys('ctrl+a');
  pressKeys('BackSpace');
});

test('photo library: Ctrl+A selects every photo, Ctrl+C puts their original paths on the clipboard; Cut and Paste greyed', async () => {
  await clickOn(workspaceSwitch('Photo library'));
  await clickOn('.ph-library .ph-tile');
  await menuFollows('library');
  pressKeys('ctrl+a');
  await countIs('.ph-library [role="option"][aria-selected="true"]', PHOTOS, 'every photo selected');
  setClipboard(SENTINEL);
  pressKeys('ctrl+c');
  const paths = Array.from({ length: PHOTOS }, (_, i) => join(shoot, `DSC_${String(i + 1).padStart(4, '0')}.jpg`));
  await until(() => clipboard() === paths.join('\n'), 'the six original paths on the clipboard').catch(() => assert.equal(clipboard(), paths.join('\n')));
  await keyDoesNothing('ctrl+v');
  await keyDoesNothing('ctrl+x');
});

test('slideshow: the timeline copies and pastes clips, the album pages list selects all; no region of its own greys all four', async () => {
  await clickOn(workspaceSwitch('Slide'));
  await countIs('.slide-clip', 4, 'four clips');
  await clickOn('.slide-clip:nth-child(2)');
  await menuFollows('timeline');
  pressKeys('ctrl+a');
  await countIs('.slide-clip.is-selected', 4, 'every clip selected');
  await keyDoesNothing('ctrl+x');
  pressKeys('ctrl+c');
  await toastWith('Copied 4 clips');
  pressKeys('ctrl+v');
  await countIs('.slide-clip', 8, 'four pasted clips');
  const saved = await savedAlbum((d) => d.slideshow?.clips?.length === 8, 'eight clips saved');
  assert.deepEqual(saved.slideshow.clips.map((c) => c.source.assetId), ['a1', 'a2', 'a3', 'a4', 'a1', 'a2', 'a3', 'a4']);

  await clickOn('[aria-label="Album pages"] [role="option"]');
  await menuFollows('slide-pages');
  pressKeys('ctrl+a');
  await countIs('[aria-label="Album pages"] [role="option"][aria-selected="true"]', 7, 'every album page selected');

  // The stage has no region: every item greyed, and Ctrl+A reaches nothing.
  await clickOn('[data-slide-canvas]');
  await menuFollows(null);
  await keyDoesNothing('ctrl+a');
});

test('closing the album while photos import adds nothing, and the notice shows on the start screen; the project list answers the keys', async () => {
  await clickOn(workspaceSwitch('Photo library'));
  await clickOn('//button[normalize-space(.)="Import"]');
  await clickOn('//*[@role="menuitem"][.//*[normalize-space(.)="Import folder"] or normalize-space(.)="Import folder"]');
  await answerFileDialog('Choose a folder of photos to import', party, { folder: true, fromHome: true });
  await until(() => run(`() => /Importing \\d+\\/60 photos/.test(document.querySelector('[data-testid="import-progress"]')?.textContent ?? '')`), 'the import under way', 300);
  await clickOn('[aria-label="Back to the start screen"]');
  await until(() => run(`() => !!document.querySelector('[data-testid="start"]')`), 'the start screen', 100);
  await until(() => run(`() => [...document.querySelectorAll('.fc-toast')].some((t) => t.querySelector('.fc-toast-title')?.textContent === 'Could not complete'
    && t.querySelector('.fc-toast-message')?.textContent === 'The album was closed while photos were processing.')`), 'the notice of the closed album on the start screen', 600);
  const saved = readSavedDocument(project);
  assert.equal(saved.assets.length, PHOTOS, 'no photo of the closed import was added');

  await clickOn('[data-testid="start"] [role="option"]');
  await menuFollows('projects');
  pressKeys('ctrl+a');
  await countIs('[data-testid="start"] [role="option"][aria-selected="true"]', 1, 'the project selected');
  pressKeys('ctrl+c');
  await until(() => clipboard() === project, 'the project path on the clipboard');
  pressKeys('ctrl+v');
  await until(() => readdirSync(albums).filter((n) => n.endsWith('.nubo')).length === 2, 'the copied project duplicated', 100);
  assert.ok(existsSync(project));
  assert.ok(readdirSync(albums).some((n) => n.endsWith(' (copy).nubo')), readdirSync(albums).join(', '));
  await keyDoesNothing('ctrl+x');
});
