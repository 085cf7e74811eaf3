// Social posts in the real nubo-album window under Xvfb, driven through
// WebKitWebDriver as a new user would, in one window session: a social
// project holding a two-row Instagram grid opens in the social workspace;
// the post strip counts "1 post", then "2 posts" once a connected carousel
// of 4 images is added from the post types; photos are
// dragged onto its images, a cell layout is applied to one image, a shape
// and a text preset go into the image in view; every
// post is exported as PNG and each grid file must equal its crop of the
// grid's picture (ImageMagick compare, 0 differing pixels); the project is
// saved and reopened with its posts. The workspace picture goes to
// NUBO_E2E_SHOTS (social-workspace.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, freshWindowPicture, pageOrigin, pointerDrag, pressKeys, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';
import { exportDialog, makePhotos, openAlbumWindow } from '../e2e-export/album.mjs';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';
import { commandOf } from '../../frontend/src/document/history.js';
import { addCollagePost } from '../../frontend/src/document/commands/social.js';
import { collageLayouts } from '../../frontend/src/social/layouts.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const folder = join(process.env.HOME, 'Albums');
const project = join(folder, 'Lan Minh posts.nubo');
const exportsBase = join(process.env.HOME, 'Exports');
const full = join(process.env.HOME, 'grid-full.png');

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

/** A project with one post: a 2-row Instagram grid whose one frame shows a 3240 × 2880 picture at 1:1. */
function saveSocialProject() {
  mkdirSync(folder, { recursive: true });
  execFileSync('convert', ['-seed', '11', '-size', '3240x2880', 'plasma:#d9b38c-#36506e', '-fill', '#ffffff', '-font', 'DejaVu-Sans-Bold',
    '-pointsize', '300', '-gravity', 'center', '-annotate', '+0+0', 'LAN & MINH', '-depth', '8', `PNG24:${full}`]);
  const photos = makePhotos(join(process.env.HOME, 'Photos'));
  let doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, name: 'Lan & Minh', filePath: project });
  doc.assets = [{ id: 'asset-full', name: 'grid-full.png', originalPath: full, width: 3240, height: 2880, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' },
    ...photos.map((p) => ({ id: `asset-${p.name}`, name: `${p.name}.jpg`, originalPath: p.path, width: p.width, height: p.height, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' }))];
  const made = addCollagePost(doc, { layoutId: 'ig-grid-2' }, { collageLayouts });
  doc = commandOf(made).apply(doc);
  doc.spreads = doc.spreads.filter((s) => s.surface === 'social').map((s) => ({
    ...s, nodes: [{ ...createPhotoNode({ name: 'Grid', assetId: 'asset-full', transform: { x: 0, y: 0, width: 3240, height: 2880, rotation: 0 } }), id: 'node-grid', zIndex: 1 }],
  }));
  doc.currentSpreadId = doc.spreads[0].id;
  saveProject(bin, project, doc, { carryOver: { kind: 'none' }, revision: 0 });
}

async function clickCss(css) {
  await run(`(c) => { document.querySelector(c)?.scrollIntoView({ block: 'center' }); return true; }`, css);
  const id = await until(async () => {
    const list = await session.request('POST', '/elements', { using: 'css selector', value: css });
    return list.length > 0 ? Object.values(list[0])[0] : null;
  }, css, 60);
  await session.request('POST', `/element/${id}/click`, {});
}
async function tab(label) {
  await until(() => run(`(t) => { const b = [...document.querySelectorAll('.fc-panel.is-left [role="tab"]')].find((x) => (x.getAttribute('aria-label') ?? x.textContent).trim() === t); if (!b) return false; b.setAttribute('data-e2e-tab', t); return true; }`, label), `the ${label} tab`, 60);
  await clickCss(`[data-e2e-tab="${label}"]`);
}
const strip = () => run(`() => [...document.querySelectorAll('[data-social-strip] .so-thumb')].map((b) => b.getAttribute('data-post') + '.' + b.getAttribute('data-slide'))`);
const stageLabel = () => run(`() => document.querySelector('[data-stage-label]')?.textContent ?? ''`);
const stripHeader = () => run(`() => document.querySelector('[data-social-strip] .so-strip-head span')?.textContent ?? ''`);
const photoAssets = () => run(`() => document.querySelector('[data-social-stage]') && [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="photo"]')].length`);

/** A drag with the real pointer (xdotool) between two points of the viewport. */
const dragBetween = (from, to, steps = 14) => pointerDrag(session, from, to, { steps, stepMs: 50, holdMs: 200, afterMs: 300 });
const centreOf = (css) => run(`(c) => { const r = document.querySelector(c).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; }`, css);
const pagePoint = (fx, fy) => run(`(fx, fy) => { const r = document.querySelector('.nubo-page').getBoundingClientRect(); return { x: r.left + r.width * fx, y: r.top + r.height * fy }; }`, fx, fy);

before(async () => {
  saveSocialProject();
  mkdirSync(exportsBase, { recursive: true });
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app.log')));
  await until(() => run(`() => !!document.querySelector('[data-social-stage] .nubo-page svg[role="img"]')`), 'the social stage');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('the social project opens in the social workspace with its grid, seams and first-piece order', async () => {
  assert.match(await stageLabel(), /^Post 1 · 2 rows · Cell 1$/);
  assert.deepEqual(await strip(), ['1.1']);
  assert.equal(await stripHeader(), '1 post');
  // 6 tiles: seams between the three columns and the two rows.
  assert.equal(await run(`() => document.querySelectorAll('[data-social-overlay] [data-seam]').length`), 7);
});

test('a connected carousel of 4 story images from the post types, filled by dragging photos onto its images', async () => {
  await tab('Post types');
  await run(`() => { const i = document.querySelector('[data-field="carousel-slides"]'); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '4'); i.dispatchEvent(new Event('input', { bubbles: true })); return true; }`);
  await clickCss('[data-carousel="ig-story"]');
  await until(async () => /^Post 2 · 4 images · connected · Image 1$/.test(await stageLabel()), 'the new carousel open', 60);
  assert.deepEqual(await strip(), ['1.1', '2.1', '2.2', '2.3', '2.4']);
  assert.equal(await stripHeader(), '2 posts');
  assert.equal(await run(`() => document.querySelectorAll('[data-social-overlay] [data-seam]').length`), 3);
  // Story images are tall: each shows the platform's interface zones, 250 / 340 / 60 px of 1080 × 1920.
  const zones = await run(`() => [...document.querySelectorAll('[data-social-overlay] [data-safe-zone]')].map((g) => [...g.querySelectorAll('rect')].map((r) => Number(r.getAttribute('height'))).slice(0, 2).join('/'))`);
  assert.deepEqual(zones, ['250/340', '250/340', '250/340', '250/340']);
  await tab('Photos');
  await until(() => run(`() => document.querySelectorAll('[data-testid="photos-tab"] [data-asset-id]').length >= 4`), 'the photos listed');
  const names = ['asset-astronaut', 'asset-coffee', 'asset-chelsea', 'asset-dress'];
  for (let i = 0; i < 4; i += 1) {
    await dragBetween(await centreOf(`[data-testid="photos-tab"] [data-asset-id="${names[i]}"]`), await pagePoint((i + 0.5) / 4, 0.5));
    await until(async () => (await photoAssets()) === i + 1, `photo ${i + 1} on image ${i + 1}`, 60);
  }
});

test('a cell layout applied to the second image: its frame moves into the first cell, new frames take the rest', async () => {
  await clickCss('[data-social-strip] .so-thumb[data-post="2"][data-slide="2"]');
  await until(async () => /Image 2$/.test(await stageLabel()), 'image 2 current');
  await tab('Layouts');
  await until(() => run(`() => document.querySelector('[data-testid="social-layouts"]')?.getAttribute('data-aspect') === 'tall'`), 'the tall layouts');
  await clickCss('[data-cell-layout="tall-3-1"]');
  await until(async () => (await photoAssets()) === 6, 'two new frames on image 2', 60);
  // Every image in the strip shows its picture.
  await until(() => run(`() => document.querySelectorAll('[data-social-strip] .so-thumb-box[data-drawn]').length === 5`), 'the strip pictures', 100);
  await freshWindowPicture(session, join(shots, 'social-workspace.png'));
});

/** The layers drawn on the open canvas: [{id, type, at (the drawn centre as a fraction of the canvas width)}]. */
const drawnLayers = () => run(`() => {
  const page = document.querySelector('.nubo-page').getBoundingClientRect();
  return [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-id]')].map((n) => {
    const r = n.getBoundingClientRect();
    return { id: n.getAttribute('data-node-id'), type: n.getAttribute('data-node-type'), at: (r.left + r.width / 2 - page.left) / page.width };
  });
}`);

/** Inserting by `insert` draws one new layer of `type`; answers where its centre is (fraction of the canvas width), then one Ctrl+Z takes it away. */
async function insertedAt(insert, type, what) {
  const before = await drawnLayers();
  await insert();
  const added = await until(async () => (await drawnLayers()).find((l) => !before.some((b) => b.id === l.id)) ?? null, `${what} drawn on the carousel`, 80);
  assert.equal(added.type, type, what);
  pressKeys('ctrl+z');
  await until(async () => (await drawnLayers()).length === before.length, `${what} taken back by Ctrl+Z`, 60);
  return added.at;
}

test('with image 3 in view and nothing selected, a shape and a text preset land in image 3', async () => {
  // A press on an empty part of image 3 makes it current and clears the selection.
  const { x, y } = await pagePoint(2.5 / 4, 0.2);
  await session.request('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
  ] }] });
  await session.request('DELETE', '/actions');
  await until(async () => /Image 3$/.test(await stageLabel()), 'image 3 current', 60);
  await tab('Elements');
  const star = await insertedAt(() => clickCss('[data-element-id="shape-star"]'), 'shape', 'the star');
  assert.ok(star > 0.5 && star < 0.75, `the star is drawn at ${star.toFixed(3)} of the canvas width, not in image 3 (0.5–0.75)`);
  assert.ok(Math.abs(star - 0.625) < 0.01, `the star is centred in image 3 (at ${star.toFixed(3)})`);
  await tab('Text');
  const heading = await insertedAt(() => clickCss('[data-text-preset="heading"]'), 'text', 'the heading');
  assert.ok(heading > 0.5 && heading < 0.75, `the heading is drawn at ${heading.toFixed(3)} of the canvas width, not in image 3 (0.5–0.75)`);
});

test('the post strip: Ctrl+D duplicates the open post, Delete asks and deletes it, Ctrl+Z brings it back', async () => {
  await clickCss('[data-social-strip] .so-thumb[data-post="1"]');
  await until(async () => /^Post 1 /.test(await stageLabel()), 'post 1 open');
  pressKeys('ctrl+d');
  await until(async () => (await strip()).length === 6, 'the copy in the strip', 60);
  assert.deepEqual(await strip(), ['1.1', '2.1', '3.1', '3.2', '3.3', '3.4']);
  await until(async () => /^Post 2 /.test(await stageLabel()), 'the copy open');
  await clickCss('[data-social-strip] .so-thumb[data-post="2"]');
  pressKeys('Delete');
  await until(() => run(`() => [...document.querySelectorAll('[role="dialog"]')].some((d) => /Delete this post\?/.test(d.textContent) && /Post 2 will be deleted/.test(d.textContent))`), 'the question', 60);
  await run(`() => { [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === 'Delete').click(); return true; }`);
  await until(async () => (await strip()).length === 5, 'the copy deleted', 60);
  assert.deepEqual(await strip(), ['1.1', '2.1', '2.2', '2.3', '2.4']);
  pressKeys('ctrl+z');
  await until(async () => (await strip()).length === 6, 'Ctrl+Z brings it back', 60);
  pressKeys('ctrl+shift+z');
  await until(async () => (await strip()).length === 5, 'and redo takes it away again', 60);
});

test('every post exported as PNG: the grid files are the exact crops of its picture, bottom-right first', async () => {
  const dialog = exportDialog(session);
  await dialog.open();
  await dialog.choose('Scope', 'All (2)');
  await dialog.choose('Format', 'PNG');
  // The posts' dialog asks for its folder with its own button.
  await dialog.click(dialog.button('Choose folder…'), 'Choose folder…');
  await answerFileDialog('Save to', exportsBase, { folder: true, fromHome: true });
  await until(async () => (await run(`() => document.querySelector('.export-folder-path')?.textContent`)) === exportsBase, 'the export folder', 60);
  await dialog.start();
  assert.equal(await dialog.result(), 'done');
  const dir = join(exportsBase, readdirSync(exportsBase)[0]);
  // The files carry the project's name before their own.
  const written = readdirSync(dir).filter((f) => f.endsWith('.png'));
  const named = (rest) => join(dir, written.find((f) => f.endsWith(`_${rest}`) || f === rest));
  const files = written.map((f) => f.replace(/^.*?bai-/, 'bai-')).sort();
  assert.deepEqual(files, ['bai-01_1.png', 'bai-01_2.png', 'bai-01_3.png', 'bai-01_4.png', 'bai-01_5.png', 'bai-01_6.png',
    'bai-02_1.png', 'bai-02_2.png', 'bai-02_3.png', 'bai-02_4.png']);
  const offsets = [[2160, 1440], [1080, 1440], [0, 1440], [2160, 0], [1080, 0], [0, 0]];
  offsets.forEach(([x, y], i) => {
    const file = named(`bai-01_${i + 1}.png`);
    const crop = join(work, `crop-${i + 1}.png`);
    execFileSync('convert', [full, '-crop', `1080x1440+${x}+${y}`, '+repage', crop]);
    // compare tells the count of differing pixels on stderr.
    const ae = spawnSync('compare', ['-metric', 'AE', file, crop, 'null:'], { encoding: 'utf8' }).stderr.trim();
    assert.equal(ae, '0', `file ${i + 1} against the crop at ${x},${y}`);
  });
  for (let i = 1; i <= 4; i += 1) {
    assert.equal(execFileSync('identify', ['-format', '%wx%h', named(`bai-02_${i}.png`)], { encoding: 'utf8' }), '1080x1920');
  }
  await dialog.close();
});

test('saved and reopened: both posts, the carousel with its four images', async () => {
  execFileSync('xdotool', ['key', 'ctrl+s']);
  const saved = () => readSavedDocument(project, '[.spreads[] | {w: .widthPx, n: (.nodes | length)}]');
  await until(() => { try { return saved().length === 2 && saved()[1].n === 6; } catch { return false; } }, 'the saved project', 80);
  assert.deepEqual(saved(), [{ w: 3240, n: 1 }, { w: 4320, n: 6 }]);
  await session.close();
  driver.stop();
  ({ driver, session } = await openAlbumWindow(bin, project, join(work, 'app2.log')));
  await until(() => run(`() => !!document.querySelector('[data-social-stage] .nubo-page svg[role="img"]')`), 'the social stage again');
  assert.deepEqual(await strip(), ['1.1', '2.1', '2.2', '2.3', '2.4']);
});
