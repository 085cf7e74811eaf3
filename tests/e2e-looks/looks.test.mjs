// The Looks tab in the real nubo-album window under Xvfb, driven by
// WebKitWebDriver, as a photographer would use it: a film look on the whole
// page, the page's two photos matched to a reference photo by the backend,
// the page's colours synced, then each step undone with Ctrl+Z. The album is
// saved with Ctrl+S and read back with unzip and jq after the steps and
// after the undos. NUBO_E2E_SHOTS=<folder> keeps the pictures
// (looks-tab.png, colour-match.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { freshWindowPicture, openProjectWindow, pressKeys, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';
import { filmLookIds } from '../../frontend/src/color/lut-registry.js';
import { decodeMatchId } from '../../frontend/src/color/match-id.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const albums = join(work, 'Albums');
const project = join(albums, 'Màu thử.nubo');
const proxies = join(process.env.XDG_CACHE_HOME, 'com.nubo.album', 'proxies');
const FILM = filmLookIds[2];

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

/** Clicks the first element matching `css` (or an XPath) through WebDriver, waiting for it. */
async function click(css, using = 'css selector') {
  const found = await until(async () => {
    const list = await session.request('POST', '/elements', { using, value: css });
    return list.length > 0 ? list[0] : null;
  }, `an element at ${css}`, 100);
  await session.request('POST', `/element/${Object.values(found)[0]}/click`, {});
}

/** Waits for a toast whose title is `title`; answers [variant, title, message]. */
async function toast(title) {
  return until(() => run(`(title) => {
    const el = [...document.querySelectorAll('.fc-toast')].find((t) => t.querySelector('.fc-toast-title')?.textContent === title);
    return el ? [el.dataset.variant, title, el.querySelector('.fc-toast-message')?.textContent ?? ''] : null;
  }`, title), `the message "${title}"`, 300);
}


/** The photo layers of the inner spread in the saved album: [lutId, lutIntensity, syncLutId, syncStrength]. */
function savedLayers() {
  return readSavedDocument(project, '[.spreads[1].nodes[] | .adjustments | [.lutId, .lutIntensity, .syncLutId, .syncStrength]]');
}

async function save() {
  pressKeys('ctrl+s');
  await sleep(300);
  await until(() => run(`() => document.querySelector('.save-dot.is-saved') !== null`), 'the album saved', 100);
}

function proxy(name, spec) {
  const file = join(proxies, name);
  execFileSync('convert', ['-size', '600x400', ...spec, '-quality', '92', file]);
  return file;
}

function saveAlbum() {
  mkdirSync(proxies, { recursive: true });
  const files = [
    proxy('ref.jpg', ['gradient:#f0d2a6-#5c4030', '-swirl', '60']),
    proxy('blue.jpg', ['gradient:#a9c4ea-#26364f', '-swirl', '-50']),
    proxy('green.jpg', ['gradient:#c2e6a2-#33502c', '-swirl', '80']),
  ];
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, groomName: 'Minh', brideName: 'Lan', filePath: project });
  doc.assets = ['ref', 'blue', 'green'].map((name, i) => ({
    id: `p${i}`, name: `${name}.jpg`, originalPath: `/photos/${name}.jpg`, width: 600, height: 400, rating: 0, rejected: false,
    isBlackAndWhite: false, proxyPath: files[i], thumbPath: files[i],
  }));
  const spread = doc.spreads[1];
  spread.nodes = [
    { ...createPhotoNode({ name: 'Ảnh xanh', transform: { x: 110, y: 190, width: 690, height: 520, rotation: 0 }, assetId: 'p1' }), zIndex: 1 },
    { ...createPhotoNode({ name: 'Ảnh lá', transform: { x: 1000, y: 190, width: 690, height: 520, rotation: 0 }, assetId: 'p2' }), zIndex: 2 },
  ];
  doc.currentSpreadId = spread.id;
  saveProject(bin, project, doc);
  return doc;
}

const picture = (name) => freshWindowPicture(session, join(shots, name), { pause: 800, pointerAt: [1200, 900] });

before(async () => {
  saveAlbum();
  ({ driver, session } = await openProjectWindow(bin, project, join(work, 'app.log'), {
    ready: `() => !!document.querySelector('.nubo-page svg[role="img"]')`, what: 'the open spread',
  }));
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('a film look, a colour match and a colour sync on the page, each undone with Ctrl+Z', async () => {
  await click('//button[@role="tab"][@aria-label="Màu phim" or normalize-space(.)="Màu phim"]', 'xpath');
  await until(() => run(`() => document.querySelectorAll('[data-browser-tab="looks"] [data-look-id]').length`), 'the look cards');
  // the page's photo graded with each look, as the cards scroll into view
  await until(() => run(`() => document.querySelectorAll('[data-section="tone"] [data-state="ready"]').length === 3`), 'the tone previews', 200);

  // 1. A film look on the whole page.
  await click('.br-looks-toolbar [role="radio"]:last-child');
  await run(`(id) => { document.querySelector('[data-look-id="' + id + '"]').scrollIntoView({ block: 'center' }); return true; }`, `cube:vault/${FILM}`);
  await until(() => run(`(id) => document.querySelector('[data-look-id="' + id + '"] [data-state="ready"]') !== null`, `cube:vault/${FILM}`), 'the film preview', 200);
  await click(`[data-look-id="cube:vault/${FILM}"] button`);
  const [variant] = await toast('Đã áp Slide Vivid 50 cho 2 ảnh');
  assert.equal(variant, 'success');
  await picture('looks-tab.png');

  // 2. Both photos matched to the reference by the backend.
  await run(`() => { document.querySelector('.br-looks-scroll').scrollTop = 0; return true; }`);
  await click('.br-match-add');
  await click('[data-asset-id="p0"].br-ref-picker-tile');
  await click('.fc-dialog-footer .is-primary');
  await until(() => run(`() => document.querySelectorAll('.br-match-reference').length === 1`), 'the reference');
  await click('.br-match-run');
  const matched = await until(() => run(`() => [...document.querySelectorAll('.fc-toast-title')].map((t) => t.textContent).find((t) => t.startsWith('Đã khớp màu 2 ảnh')) ?? null`), 'the match', 600);
  assert.match(matched, /^Đã khớp màu 2 ảnh: áp dụng /);
  await until(() => run(`() => document.querySelectorAll('.br-match-card [data-state="ready"]').length > 0`), 'the candidate previews', 300);
  const cards = await run(`() => [...document.querySelectorAll('.br-match-card')].map((c) => c.dataset.method)`);
  assert.ok(cards.length >= 1 && cards.includes('reinhard_color'), `${cards}`);
  await picture('colour-match.png');

  // 3. The page's colours synced with one another.
  await run(`() => { document.querySelector('.br-match-sync-page').scrollIntoView({ block: 'center' }); return true; }`);
  await until(() => run(`() => document.querySelector('.br-match-sync-page').disabled === false`), 'the sync button ready');
  await click('.br-match-sync-page');
  await toast('Đã đồng bộ màu 2 ảnh');

  await save();
  const done = savedLayers();
  for (const [lutId, intensity, syncLutId, syncStrength] of done) {
    assert.equal(decodeMatchId(lutId)?.method, 'reinhard_color', lutId);
    assert.equal(intensity, 100);
    assert.notEqual(decodeMatchId(syncLutId), null, syncLutId);
    assert.equal(syncStrength, 80);
  }

  // Undo each step: the sync, the match (back to the film look), the film look.
  const steps = [];
  for (let i = 0; i < 3; i += 1) {
    await run(`() => { document.activeElement?.blur?.(); return true; }`);
    pressKeys('ctrl+z');
    await sleep(400);
    await save();
    steps.push(savedLayers());
  }
  assert.deepEqual(steps[0].map(([l, , s]) => [l, s ?? null]), done.map(([l]) => [l, null]));
  assert.deepEqual(steps[1].map(([l, n]) => [l, n]), [[`cube:vault/${FILM}`, 100], [`cube:vault/${FILM}`, 100]]);
  assert.deepEqual(steps[2].map(([l, , s]) => [l ?? null, s ?? null]), [[null, null], [null, null]]);
});
