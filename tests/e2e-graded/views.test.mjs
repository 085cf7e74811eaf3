// Graded photos in every view of the real nubo-album window (WebKitGTK on
// Mesa under Xvfb), driven by WebKitWebDriver and real pointer and key
// events, as a photographer meets them in one window: a photo graded in the
// Inspector (black and white, exposure +0.4) shows the same pixels in the
// client presentation (Q) as on the canvas; photos placed on a spread show
// in its page-strip and overview tiles; after a save and a reopen from the
// library the graded frame never shows the photo ungraded.
// NUBO_E2E_SHOTS=<folder> keeps pictures of the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Driver, pageOrigin, pressKeys, resizePage, sleep, until, pointerClick, xdotool as xdo } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const albums = join(work, 'Albums');
const project = join(albums, 'Minh và Lan.nubo');
const PAPER = '#f4ede2';

let driver;
let session;
let offset;
let doc;
/** The spreads' view box in layout units (all spreads of this album have the same size). */
let spreadView;

const run = (fn, ...args) => session.run(fn, ...args);
const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });

/** A colourful JPEG drawn by ImageMagick, as a data URL: an ungraded sample of it is plain to see. */
function photo(args) {
  const jpeg = execFileSync('convert', [...args, '-quality', '90', 'jpeg:-']);
  return `data:image/jpeg;base64,${jpeg.toString('base64')}`;
}
const GARDEN = ['-size', '900x600', 'gradient:#d8402f-#2f6fd8', '-fill', '#38a845', '-draw', 'circle 600,300 600,420',
  '(', '-size', '900x600', '-seed', '3', 'plasma:gray50-gray50', '-colorspace', 'gray', '-blur', '0x3', ')', '-compose', 'overlay', '-composite'];
const FIELD = ['-size', '900x600', 'gradient:#e8c020-#20a0c8', '-swirl', '90'];

function saveAlbum() {
  const album = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, groomName: 'Minh', brideName: 'Lan', filePath: project });
  const asset = (id, name, url) => ({ id, name, originalPath: `/photos/${name}`, width: 900, height: 600, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: url, thumbUrl: url });
  album.assets = [asset('p1', 'vuon.jpg', photo(GARDEN)), asset('p2', 'canh-dong.jpg', photo(FIELD))];
  const first = album.spreads[1];
  first.nodes = [{ ...createPhotoNode({ name: 'Ảnh chính', transform: T(150, 100, 1050, 700), assetId: 'p1' }), id: 'A', zIndex: 1 }];
  for (const s of album.spreads) s.background = { type: 'color', value: PAPER, isSplit: false, noise: 0 };
  album.currentSpreadId = first.id;
  saveProject(bin, project, album);
  const out = execFileSync(join(dirname(bin), 'nubo-cmd'), ['--grant', `${albums}:w`, 'project_library_register', JSON.stringify({ path: project })], { encoding: 'utf8' });
  assert.match(out, /^result:/m, out);
  return album;
}

/** The box of the element at `css` in page coordinates (null when absent or empty). */
const rectOf = (css) => run(`(css) => { const el = document.querySelector(css); if (!el) return null; const b = el.getBoundingClientRect(); return b.width > 0 ? { x: b.left, y: b.top, width: b.width, height: b.height } : null; }`, css);
const centre = (b) => ({ x: Math.round(offset.x + b.x + b.width / 2), y: Math.round(offset.y + b.y + b.height / 2) });

const click = (p) => pointerClick(session, p);

/** Clicks the button or tab named `name` inside `scope`, once it is there. */
async function clickNamed(scope, name) {
  const box = await until(() => run(`(scope, name) => {
    const el = [...document.querySelectorAll(scope + ' button, ' + scope + ' [role="tab"]')]
      .find((b) => (b.getAttribute('aria-label') ?? b.textContent).trim() === name && b.getBoundingClientRect().width > 0 && !b.disabled);
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest' });
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }`, scope, name), `the control "${name}"`, 80);
  await click(centre(box));
}

/** Opens the Inspector tab `name` from its rail, clicking again until it is the selected one. */
async function openTab(name) {
  const css = `.fc-panel.is-right .fc-panel-rail [role="tab"][aria-label="${name}"]`;
  for (let i = 0; i < 5; i += 1) {
    if (await run(`(css) => document.querySelector(css)?.getAttribute('aria-selected') === 'true'`, css)) return;
    if (i === 0) await click(centre(await until(() => rectOf(css), `the tab ${name}`)));
    else {
      // The driver's own click on the element, when the pointer's missed the narrow rail.
      const [found] = await session.request('POST', '/elements', { using: 'css selector', value: css });
      if (found) await session.request('POST', `/element/${Object.values(found)[0]}/click`, {});
    }
    await sleep(400);
  }
  assert.fail(`the tab ${name} did not open`);
}

/** Runs `fn`; when it fails, a picture of the page is kept under `name` first. */
async function pictureOnFailure(name, fn) {
  try {
    return await fn();
  } catch (error) {
    await pagePicture(name).catch(() => {});
    throw error;
  }
}

/** The page as WebDriver draws it, as a PNG file. */
async function pagePicture(name) {
  const file = join(shots, name);
  mkdirSync(shots, { recursive: true });
  await run(`() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
  await sleep(300);
  writeFileSync(file, Buffer.from(await session.request('GET', '/screenshot'), 'base64'));
  return file;
}

/** The mean colours of an n × n grid over the box `b` (page pixels) of a page picture, as [r, g, b] cells. */
function cells(file, b, n = 8) {
  const crop = `${Math.round(b.width)}x${Math.round(b.height)}+${Math.round(b.x)}+${Math.round(b.y)}`;
  const raw = execFileSync('convert', [file, '-crop', crop, '+repage', '-scale', `${n}x${n}!`, '-depth', '8', 'rgb:-']);
  return Array.from({ length: n * n }, (_, i) => [raw[i * 3], raw[i * 3 + 1], raw[i * 3 + 2]]);
}
const meanDiff = (a, b) => a.reduce((s, c, i) => s + c.reduce((t, v, k) => t + Math.abs(v - b[i][k]), 0), 0) / (a.length * 3);
const chroma = (list) => list.reduce((s, [r, g, b]) => s + Math.max(r, g, b) - Math.min(r, g, b), 0) / list.length;
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));

/** The part of a drawn spread (box `b`) where a layer of transform `t` lies, inset by `inset` of its size; `view` the spread's units. */
function partOf(b, t, view, inset = 0.2) {
  const x = b.x + ((t.x - view.x + t.width * inset) / view.width) * b.width;
  const y = b.y + ((t.y - view.y + t.height * inset) / view.height) * b.height;
  return { x, y, width: (t.width * (1 - 2 * inset) / view.width) * b.width, height: (t.height * (1 - 2 * inset) / view.height) * b.height };
}

const canvasSvg = '.nubo-page svg[role="img"]';
const viewBox = () => run(`(css) => { const v = document.querySelector(css).viewBox.baseVal; return { x: v.x, y: v.y, width: v.width, height: v.height }; }`, canvasSvg);
const frameHref = () => run(`(css) => document.querySelector(css + ' [data-node-id="A"] image')?.getAttribute('href') ?? null`, canvasSvg);
/** The long edge of the picture a URL holds. */
const pictureEdge = (url) => run(`async (url) => { const i = new Image(); i.src = url; await i.decode(); return Math.max(i.naturalWidth, i.naturalHeight); }`, url);

/** Waits until the graded frame shows its full picture (larger than the small stand-in) and it has been drawn. */
async function fullGradedFrame() {
  await until(async () => {
    const href = await frameHref();
    return href?.startsWith('blob:') && (await pictureEdge(href)) > 256;
  }, 'the full graded picture on the canvas', 600);
  await sleep(500);
}

/** The tile picture of `spreadId` in the view `scope`, once drawn: its page box. */
const tileImage = (scope, spreadId, notSrc = null) => until(() => run(`(scope, id, notSrc) => {
  const img = document.querySelector(scope + ' [data-spread-id="' + id + '"] .nubo-thumb img');
  if (!img || img.src === notSrc || !img.complete || !(img.naturalWidth > 0)) return null;
  img.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const b = img.getBoundingClientRect();
  return { x: b.left, y: b.top, width: b.width, height: b.height, src: img.src };
}`, scope, spreadId, notSrc), `the tile picture of ${spreadId} in ${scope}`, 600);

const fileJson = (filter) => readSavedDocument(project, filter);

/** Opens the album from the library screen: its item clicked, then Enter. */
async function openFromLibrary() {
  const item = await until(() => rectOf('[role="option"] .lib-item-name'), 'the album in the library', 150);
  await click(centre(item));
  pressKeys('Return');
}

before(async () => {
  doc = saveAlbum();
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation']);
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await until(() => run(`() => document.readyState === 'complete' && !!window.__nuboShell`), 'the page');
  await resizePage(session, 1600, 1000);
  offset = await pageOrigin(session);
  await openFromLibrary();
  await until(() => rectOf(`${canvasSvg} [data-node-id="A"]`), 'the canvas with the photo', 300);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('a photo graded in the Inspector shows the same pixels in the client presentation as on the canvas', async () => {
  const view = await viewBox();
  spreadView = view;
  const layer = doc.spreads[1].nodes[0].transform;
  await sleep(800);
  const before = cells(await pagePicture('canvas-ungraded.png'), partOf(await rectOf(canvasSvg), layer, view));

  // Select the photo, make it black and white, then +0.4 exposure with the slider's keys (8 steps of 0.05).
  await click(centre(partOf(await rectOf(canvasSvg), layer, view, 0.3)));
  await clickNamed('.fc-panel.is-right', 'Đen trắng');
  await openTab('Màu');
  await until(() => run(`() => { const i = document.querySelector('[data-control="adj-exposure"] input[type="range"]'); if (!i) return false; i.focus(); return document.activeElement === i; }`), 'the exposure slider', 50);
  for (let i = 0; i < 8; i += 1) {
    pressKeys('Right');
    await sleep(80);
  }
  pressKeys('ctrl+s');
  const saved = await until(() => {
    const a = fileJson('.spreads[1].nodes[0].adjustments | {exposure, saturation}');
    return a && Math.abs(a.exposure - 0.4) < 1e-9 && a.saturation <= -100 ? a : null;
  }, 'the grade in the saved file', 100);
  assert.ok(saved);

  await fullGradedFrame();
  const canvasBox = partOf(await rectOf(canvasSvg), layer, view);
  const onCanvas = cells(await pagePicture('canvas-graded.png'), canvasBox);
  assert.ok(meanDiff(onCanvas, before) > 15, `the grade changed the canvas (${meanDiff(onCanvas, before)})`);
  assert.ok(chroma(onCanvas) < 6, `black and white on the canvas (chroma ${chroma(onCanvas)})`);

  // Q: the presentation draws the spread as it will print.
  await run(`() => { document.activeElement?.blur(); return true; }`);
  pressKeys('q');
  const page = await until(() => run(`() => {
    const img = document.querySelector('[data-testid="presentation"] img.pres-image');
    if (!img || !img.complete || !(img.naturalWidth > 0)) return null;
    const b = img.getBoundingClientRect();
    return { x: b.left, y: b.top, width: b.width, height: b.height, natural: img.naturalWidth };
  }`), 'the presentation page picture', 600);
  assert.equal(page.natural, 2000);
  const shown = cells(await pagePicture('presentation.png'), partOf(page, layer, view));
  const diff = meanDiff(shown, onCanvas);
  assert.ok(diff < 3, `presentation vs canvas at the photo: mean difference ${diff.toFixed(2)}/255`);
  pressKeys('q');
  await until(async () => !(await rectOf('[data-testid="presentation"]')), 'the presentation to close');
});

test('photos placed on a spread show in its page-strip and overview tiles; the graded one graded', async () => {
  const [, first, second] = doc.spreads;
  const paper = hex(PAPER);
  const strip = '.nubo-page-strip';
  const shownIn = async (scope, spread, name, notSrc) => {
    const box = await tileImage(scope, spread.id, notSrc);
    const file = await pagePicture(name);
    return { all: cells(file, box), photo: cells(file, partOf(box, first.nodes[0].transform, spreadView)) };
  };
  // Cells of the tile that the photos changed from the paper.
  const away = (list) => list.filter((c) => c.reduce((t, v, k) => t + Math.abs(v - paper[k]), 0) / 3 > 30).length;

  // The empty spread's tile: its picture (once drawn) is the paper alone.
  const empty = await tileImage(strip, second.id);
  const blank = cells(await pagePicture('strip-empty.png'), empty);
  assert.equal(blank.filter((c) => c.reduce((t, v, k) => t + Math.abs(v - paper[k]), 0) / 3 > 30).length, 0, `the empty spread's tile is the paper: ${JSON.stringify(blank)}`);
  // Open the empty spread from the strip, then place both photos from the Photos tab.
  await click(centre(await until(() => rectOf(`${strip} [data-spread-id="${second.id}"]`), 'the second spread\'s tile')));
  await until(async () => (await run(`() => document.querySelector('${strip} [data-spread-id="${second.id}"]')?.classList.contains('is-current')`)), 'the second spread opened');
  await clickNamed('.fc-panel.is-left .fc-panel-rail', 'Ảnh');
  for (const id of ['p1', 'p2']) {
    const card = await until(() => rectOf(`[data-asset-id="${id}"]`), `the photo ${id}`);
    if (id === 'p1') await click(centre(card));
    else {
      xdo('keydown', 'ctrl');
      await click(centre(card));
      xdo('keyup', 'ctrl');
    }
  }
  await clickNamed('.fc-panel.is-left', 'Đặt 2');
  await until(() => run(`(css) => document.querySelectorAll(css + ' [data-node-type="photo"]').length === 2`, canvasSvg), 'two photos on the spread');

  const tiles = {
    stripFirst: await shownIn(strip, first, 'strip.png'),
    stripSecond: await shownIn(strip, second, 'strip.png', empty.src),
  };
  pressKeys('shift+g');
  await until(() => rectOf('.nubo-overview'), 'the album overview');
  tiles.overviewFirst = await shownIn('.nubo-overview', first, 'overview.png');
  tiles.overviewSecond = await shownIn('.nubo-overview', second, 'overview.png');
  for (const [name, { all }] of Object.entries(tiles)) assert.ok(away(all) >= 3, `${name}: ${away(all)} cells show a photo`);
  // The first spread's tiles show its photo graded: grey where the photo is.
  for (const name of ['stripFirst', 'overviewFirst']) assert.ok(chroma(tiles[name].photo) < 6, `${name}: chroma ${chroma(tiles[name].photo).toFixed(1)} at the photo`);
  pressKeys('Escape');
  await until(async () => !(await rectOf('.nubo-overview')), 'the overview to close');
});

test('saved and reopened from the library, the graded frame never shows the photo ungraded, and the tiles show the photos', async () => {
  const first = doc.spreads[1];
  // Whatever an earlier check left open is closed first.
  if (await rectOf('[data-testid="presentation"], .nubo-overview')) {
    pressKeys('Escape');
    await until(async () => !(await rectOf('[data-testid="presentation"], .nubo-overview')), 'the editor');
  }
  pressKeys('ctrl+s');
  await until(() => run(`() => /Đã lưu/.test(document.querySelector('.save-state')?.textContent ?? '')`), 'the saved status', 100);
  const withPhotos = doc.spreads.filter((s) => fileJson(`[.spreads[] | select(.id == "${s.id}") | .nodes[] | select(.type == "photo")] | length`) > 0);
  await pictureOnFailure('library.png', async () => {
    await click(centre(await rectOf('.shell-topbar-start button')));
    await until(() => rectOf('[role="option"] .lib-item-name'), 'the library', 150);
  });

  // From here on every picture the graded frame takes is recorded and read.
  await run(`(svg, proxy) => {
    const seen = [];
    window.__gradedFrames = seen;
    const look = () => {
      const img = document.querySelector(svg + ' [data-node-id="A"] image');
      const href = img ? img.getAttribute('href') : null;
      if (href === (seen.length ? seen[seen.length - 1].href : undefined)) return;
      const entry = { href: href && href.slice(0, 64), proxy: href === proxy, chroma: null, edge: 0 };
      seen.push(entry);
      if (!href) return;
      const pic = new Image();
      pic.src = href;
      pic.decode().then(() => {
        const c = document.createElement('canvas');
        c.width = 24;
        c.height = 16;
        const ctx = c.getContext('2d', { willReadFrequently: true });
        ctx.drawImage(pic, 0, 0, 24, 16);
        const d = ctx.getImageData(0, 0, 24, 16).data;
        let sum = 0;
        for (let i = 0; i < d.length; i += 4) sum += Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]);
        entry.chroma = sum / (d.length / 4);
        entry.edge = Math.max(pic.naturalWidth, pic.naturalHeight);
      }, (e) => { entry.chroma = 'unreadable: ' + e; });
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['href'] });
    look();
  }`, canvasSvg, doc.assets[0].previewUrl);
  await pictureOnFailure('reopen.png', async () => {
    await openFromLibrary();
    await until(() => rectOf(canvasSvg), 'the reopened canvas', 300);
    // It opens at its first inner spread or where it was left; the graded spread is opened from the strip.
    if (!(await rectOf(`${canvasSvg} [data-node-id="A"]`))) {
      await click(centre(await until(() => rectOf(`.nubo-page-strip [data-spread-id="${first.id}"]`), 'the first spread\'s tile')));
    }
    await until(() => rectOf(`${canvasSvg} [data-node-id="A"]`), 'the graded frame', 300);
  });
  await fullGradedFrame();
  const frames = await run(`() => window.__gradedFrames`);
  const pictures = frames.filter((f) => f.href);
  assert.ok(pictures.length >= 1, JSON.stringify(frames));
  for (const f of pictures) {
    assert.equal(f.proxy, false, `the ungraded proxy was shown: ${JSON.stringify(frames)}`);
    assert.ok(typeof f.chroma === 'number' && f.chroma < 6, `a frame not graded black and white: ${JSON.stringify(frames)}`);
  }
  assert.ok(pictures.at(-1).edge > 256, `the full picture last: ${JSON.stringify(frames)}`);

  const paper = hex(PAPER);
  for (const spread of withPhotos) {
    const list = cells(await pagePicture('strip-reopened.png'), await tileImage('.nubo-page-strip', spread.id));
    const changed = list.filter((c) => c.reduce((t, v, k) => t + Math.abs(v - paper[k]), 0) / 3 > 30).length;
    assert.ok(changed >= 3, `reopened, the tile of ${spread.id}: ${changed} cells show a photo`);
  }
  const log = readFileSync(join(work, 'app.log'), 'utf8');
  assert.ok(!/Gtk-CRITICAL/.test(log), log.split('\n').filter((l) => /Gtk-CRITICAL/.test(l)).join('\n'));
});
