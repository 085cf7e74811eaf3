// The album mockup in the real nubo-album window under Xvfb, driven through
// WebKitWebDriver in one window session: opened from the Present menu, each
// scene exported as a PNG into a folder chosen in the system's dialog (read
// with identify, pngcheck and pixel samples), a front cover drawn alone
// without a crease, and a cancelled folder choice that writes nothing.
// NUBO_MOCKUP_DOCS=<folder> keeps the four scene pictures there; a picture
// of the dialog goes to NUBO_E2E_SHOTS (mockup-dialog.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { answerFileDialog, freshWindowPicture, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { makePhotos, openAlbumWindow } from '../e2e-export/album.mjs';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';
import { MOCKUP_SCENES } from '../../frontend/src/mockup/geometry.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const folder = join(process.env.HOME, 'Albums');
const project = join(folder, 'Lan Minh.nubo');
const exportsBase = join(process.env.HOME, 'Exports');
const docs = process.env.NUBO_MOCKUP_DOCS || '';
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const CHOOSER = 'Choose a folder for the mockup image';
const COVER = [47, 111, 208];
const PAPER = [233, 223, 207];

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

/** A landscape album (30 × 20 cm pages) named with a path separator: a plain blue front cover, a spread with a photo on its right page. */
function saveAlbum() {
  mkdirSync(folder, { recursive: true });
  const [photo] = makePhotos(join(process.env.HOME, 'Photos')).filter((p) => p.name === 'dress');
  const d = createDocument({
    innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 200, bleedMm: 3, safeZoneMm: 10,
    name: 'Lan/Minh', groomName: 'Minh', brideName: 'Lan', filePath: project,
  });
  const hex = (c) => `#${c.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
  d.assets = [{ id: 'asset-dress', name: 'dress.jpg', originalPath: photo.path, width: photo.width, height: photo.height, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' }];
  d.spreads = d.spreads.map((s, i) => {
    const plain = (c) => ({ ...s, background: { type: 'color', value: hex(c), isSplit: false, noise: 0 } });
    if (s.isCover && s.coverSide !== 'back') return plain(COVER);
    if (s.isCover) return plain([90, 60, 50]);
    return {
      ...plain(PAPER),
      nodes: [{ ...createPhotoNode({ name: 'dress', assetId: 'asset-dress', transform: { x: 1200, y: 100, width: 420, height: 360, rotation: 0 } }), id: `node-dress-${i}`, zIndex: 1 }],
    };
  });
  d.currentSpreadId = d.spreads[1].id;
  saveProject(bin, project, d, { carryOver: { kind: 'none' }, revision: 0 });
}

function dialogShown(title) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false;
  }
}

const status = () => run(`() => document.querySelector('[data-testid="mockup"]')?.getAttribute('data-status') ?? null`);
const counter = () => run(`() => document.querySelector('[data-testid="mockup-counter"]')?.textContent ?? null`);
async function clickCss(css) {
  await run(`(c) => { document.querySelector(c).click(); return true; }`, css);
}
async function clickLabelled(label) {
  await run(`(l) => { [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.getAttribute('aria-label') === l).click(); return true; }`, label);
}
const drawnWith = (scene) => until(() => run(`(s) => (document.querySelector('[data-testid="mockup-stage"]')?.dataset.drawn ?? '').startsWith(s + '|')`, scene), `the preview in ${scene}`, 150);

/**
 * Exports the mockup into a new empty folder under Exports (the chooser opens
 * where it was last and would otherwise pick an earlier export's folder):
 * answers the new PNG's folder, name and path.
 */
let exportCount = 0;
async function exportInto() {
  exportCount += 1;
  const base = join(exportsBase, `run-${exportCount}`);
  mkdirSync(base);
  const made = () => readdirSync(base);
  for (let attempt = 1; ; attempt += 1) {
    if (!dialogShown(CHOOSER)) await clickCss('[data-testid="mockup-export"]');
    await answerFileDialog(CHOOSER, base, { folder: true, fromHome: true });
    try {
      await until(async () => (await status()) === 'done' && made().length > 0, 'the mockup exported', 150);
      break;
    } catch (error) {
      const now = await status();
      if (attempt === 3 || now === 'failed') {
        const toasts = await run(`() => [...document.querySelectorAll('.fc-toast')].map((t) => t.textContent).join(' | ')`);
        const tree = execFileSync('find', [exportsBase], { encoding: 'utf8' });
        throw new Error(`${error.message} (status ${now}; notices: ${toasts}; files: ${tree})`);
      }
    }
  }
  assert.equal(made().length, 1, `one new folder: ${made()}`);
  const [folder] = made();
  const files = readdirSync(join(base, folder));
  assert.equal(files.length, 1, files.join());
  return { folder, file: files[0], path: join(base, folder, files[0]) };
}

/** Every file under Exports. */
const everything = () => execFileSync('find', [exportsBase, '-type', 'f'], { encoding: 'utf8' }).split('\n').filter(Boolean).sort();

/** The picture's pixels as rows of [r, g, b] at the asked points. */
function pixels(path, points) {
  const format = points.map(([x, y]) => `%[pixel:p{${x},${y}}]`).join('\\n');
  const out = execFileSync('convert', [path, '-colorspace', 'sRGB', '-format', format, 'info:'], { encoding: 'utf8' }).trim().split('\n');
  return out.map((text) => {
    const m = /\((\d+(?:\.\d+)?),(\d+(?:\.\d+)?),(\d+(?:\.\d+)?)/.exec(text.replace(/srgba?/, ''));
    assert.ok(m, text);
    return [Number(m[1]), Number(m[2]), Number(m[3])];
  });
}

/** The backdrop's colour at a point: the two-circle radial gradient worked out here. */
function backdropAt(scene, x, y, W = 2400, H = 1500) {
  const c0 = [0.35 * W, 0.25 * H];
  const c1 = [0.5 * W, 0.5 * H];
  const r0 = 80;
  const r1 = 0.75 * W;
  let t = 1;
  for (let lo = 0, hi = 1, i = 0; i < 60; i += 1) {
    t = (lo + hi) / 2;
    const cx = c0[0] + (c1[0] - c0[0]) * t;
    const cy = c0[1] + (c1[1] - c0[1]) * t;
    if (Math.hypot(x - cx, y - cy) > r0 + (r1 - r0) * t) lo = t;
    else hi = t;
  }
  const stops = [[0, scene.inner], [scene.stop, scene.middle], [1, scene.outer]];
  const k = t < scene.stop ? 0 : 1;
  const [a, ca] = stops[k];
  const [b, cb] = stops[k + 1];
  const f = (t - a) / (b - a);
  return { t, rgb: ca.map((v, i) => v + (cb[i] - v) * f) };
}

const near = (got, want, tol, what) => got.forEach((v, i) => assert.ok(Math.abs(v - want[i]) <= tol, `${what}: ${got} vs ${want.map(Math.round)}`));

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

test('the Present menu opens the mockup on the current spread, with the couple and the page in the counter', async () => {
  await run(`() => { document.querySelector('button[aria-label="Present"]').click(); return true; }`);
  await until(() => run(`() => [...document.querySelectorAll('.fc-menu-item')].some((m) => /Album mockup/.test(m.textContent) && m.getAttribute('aria-disabled') !== 'true')`), 'the live menu item');
  await run(`() => { [...document.querySelectorAll('.fc-menu-item')].find((m) => /Album mockup/.test(m.textContent)).click(); return true; }`);
  await until(async () => (await counter()) === 'Pages 1–2 · 2/3', 'the counter on the spread');
  assert.match(await run(`() => document.querySelector('[role="dialog"]').textContent`), /Minh & Lan/);
  await drawnWith('flatlay-wood');
  await freshWindowPicture(session, join(shots, 'mockup-dialog.png'));
});

test('each scene exports a 2400 × 1500 PNG at 72 ppi, named without the separator of the album name, its corners on the backdrop', async () => {
  for (const scene of MOCKUP_SCENES) {
    await clickCss(`[data-scene="${scene.id}"]`);
    await drawnWith(scene.id);
    const out = await exportInto();
    assert.match(out.folder, /^Lan-Minh - mockup/);
    const name = (await run(`(id) => document.querySelector('[data-scene="' + id + '"] .mockup-scene-name').textContent`, scene.id));
    assert.equal(out.file, `Lan-Minh - Pages 1-2 - ${name}.png`);
    // PNG keeps its density per metre: 2835 px/m, 72 ppi once read in inches.
    assert.equal(execFileSync('identify', ['-units', 'PixelsPerInch', '-format', '%w×%h %[units] %[fx:round(resolution.x)]', out.path], { encoding: 'utf8' }).trim(), '2400×1500 PixelsPerInch 72');
    assert.match(execFileSync('pngcheck', ['-v', out.path], { encoding: 'utf8' }), /pHYs[^\n]*2835x2835 pixels\/meter/);
    const corners = [[5, 5], [2394, 5], [5, 1494], [2394, 1494]];
    pixels(out.path, corners).forEach((got, i) => {
      const want = backdropAt(scene, ...corners[i]);
      near(got, want.rgb, 4, `${scene.id} corner ${corners[i]}`);
      // Beyond the middle stop the corner lies between the middle and the outer colour.
      if (want.t >= scene.stop) got.forEach((v, c) => assert.ok(v >= Math.min(scene.middle[c], scene.outer[c]) - 3 && v <= Math.max(scene.middle[c], scene.outer[c]) + 3, `${scene.id} ${corners[i]} ${got}`));
    });
    if (scene.id === 'minimal-studio') {
      // Straight on, the spread is 0.74 W wide; its crease darkens the middle column.
      const [fold, left] = pixels(out.path, [[1200, 720], [1000, 720]]);
      assert.ok(left[0] - fold[0] > 30, `crease ${fold} against the page ${left}`);
    }
    if (docs) {
      mkdirSync(docs, { recursive: true });
      copyFileSync(out.path, join(docs, `mockup-${scene.id}.png`));
    }
  }
  const toast = await run(`() => [...document.querySelectorAll('.fc-toast')].map((t) => t.textContent).join('|')`);
  assert.match(toast, /Mockup image exported/);
  assert.match(toast, /Show in folder/);
});

test('a front cover is drawn alone 0.42 W wide, without a crease; the pages wrap around', async () => {
  await clickLabelled('Previous page');
  await until(async () => (await counter()) === 'Front cover · 1/3', 'the front cover');
  await clickCss('[data-scene="minimal-studio"]');
  await drawnWith('minimal-studio');
  assert.equal(await run(`() => document.querySelector('[data-testid="mockup-stage"]').dataset.drawn.endsWith('|false')`), true, 'drawn without a fold');
  const out = await exportInto();
  assert.equal(out.file, 'Lan-Minh - Front cover - Minimal studio.png');
  // The cover's blue across the middle row: 0.42 × 2400 = 1008 px.
  const row = execFileSync('convert', [out.path, '-crop', '2400x1+0+720', '-depth', '8', 'rgb:-']);
  const blue = [];
  for (let x = 0; x < 2400; x += 1) {
    const [r, g, b] = [row[3 * x], row[3 * x + 1], row[3 * x + 2]];
    if (Math.abs(r - COVER[0]) < 25 && Math.abs(g - COVER[1]) < 25 && Math.abs(b - COVER[2]) < 25) blue.push(x);
  }
  assert.ok(Math.abs(blue.length - 1008) <= 3 && blue[blue.length - 1] - blue[0] + 1 === blue.length, `cover ${blue[0]}..${blue.at(-1)} (${blue.length})`);
  near(...pixels(out.path, [[1200, 720], [1100, 720]]), 4, 'no crease in the middle');
  // The pages wrap around at both ends.
  await clickLabelled('Previous page');
  await until(async () => (await counter()) === 'Back cover · 3/3', 'the back cover after the front');
  await clickLabelled('Next page');
  await until(async () => (await counter()) === 'Front cover · 1/3', 'the front cover after the back');
});

test('cancelling the folder choice writes nothing and says nothing', async () => {
  await until(async () => (await run(`() => document.querySelectorAll('.fc-toast').length`)) === 0, 'the earlier notices gone', 100);
  const before = everything();
  await clickCss('[data-testid="mockup-export"]');
  await until(() => dialogShown(CHOOSER), 'the folder dialog');
  await sleep(500);
  const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${CHOOSER}$`], { encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Escape']);
  await until(() => !dialogShown(CHOOSER), 'the folder dialog closed');
  await until(async () => (await status()) === 'cancelled', 'the export called off');
  await sleep(1000);
  assert.deepEqual(everything(), before);
  assert.equal(await run(`() => document.querySelectorAll('.fc-toast').length`), 0);
});
