// The print rasterizer in the real nubo-album window (WebKitGTK on Mesa under
// Xvfb), driven by WebKitWebDriver: the checks of the Chromium tests injected
// into the app's page; an album's first inner spread with bleed rasterized
// and written through export_begin / export_write_image / export_finish,
// checked with pngcheck and ImageMagick, against rsvg-convert of its markup
// and against the same picture drawn by Chromium; the paint check timed with
// the largest installed face; and the project thumbnail of a saved album in
// the library.
// NUBO_E2E_SHOTS=<folder> keeps the pictures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, pressKeys, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { buildRasterBundle } from './bundle.mjs';
import * as checks from '../../frontend/test/render/rasterize/checks.js';
import { createDocument, createShapeNode, createTextNode } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const dataDir = join(process.env.XDG_DATA_HOME, 'com.nubo.album');
const albums = join(process.env.HOME, 'Albums');
const INSTALLED = 'Noto Serif';
const INSTALLED_FILE = '/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf';

let driver;
let session;
let bundle;

const run = (name, ...args) => session.run('(n, a) => window.__checks[n](...a)', name, args);
const inject = () => session.run(`() => { ${bundle}; return Boolean(window.__checks); }`);
const magick = (...args) => execFileSync('convert', args, { encoding: 'utf8' }).trim();
const pixelAt = (file, x, y) => magick(file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-').split('\n')[1].match(/#([0-9A-F]{6})/)[1];

function saveShots(name, from) {
  mkdirSync(shots, { recursive: true });
  copyFileSync(from, join(shots, name));
}

before(async () => {
  bundle = await buildRasterBundle();
  mkdirSync(join(dataDir, 'lane-exports'), { recursive: true });
  mkdirSync(albums, { recursive: true });
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation']);
  // Print-sized drawings with software effects outlast the usual script limit on a busy machine.
  await session.request('POST', '/timeouts', { script: 300000 });
  await until(() => session.run(`() => location.href.startsWith('nubo://localhost/') && document.readyState === 'complete' && !!window.__nuboShell`), 'the page');
  assert.equal(await inject(), true);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

const inWindow = (check) => async () => check(run, 'WebKitGTK');

test('a multiply layer between two normal texts splits the batch: three drawings', inWindow(checks.checkBlendSplitsBatch));
test('an unknown family is drawn with the fallback and reported once', inWindow(checks.checkUnknownFamily));
test('layout maps to pixels exactly; shadow over glow; opacity 0 draws nothing', inWindow(checks.checkPixelFacts));
test('bad requests fail with their errors', inWindow(checks.checkBadRequests));
test('single layers, hidden and outside layers, the background alone', inWindow(checks.checkLayerResults));
test('glow and shadow made in software match the SVG filter', inWindow(checks.checkSoftwareAgainstSvg));
test('raster layers, software shadows, a graded photo’s subject above later layers', inWindow(checks.checkRasterAndPhotoLayers));
// The leak alone: its picture is what the window's memory depends on; the
// engine's own shadow and overlay are held against the software ones above.
test('a decoration over the pixel budget at print resolution only is printed as a picture at the density it fits', () => checks.checkDecorationAsPicture(run, 'WebKitGTK', ['plain']));

let exported = null;

test('the first inner spread with bleed, written by the export commands: size, resolution, the square to the pixel', { skip: existsSync(INSTALLED_FILE) ? false : `${INSTALLED_FILE} is missing` }, async () => {
  const base = realpathSync(join(dataDir, 'lane-exports'));
  const r = await run('exportPrintPicture', base, INSTALLED);
  console.log(`WebKitGTK: drawn in ${Math.round(r.drawMs)} ms (fonts painted after ${Math.round(r.fontMs)} ms), written in ${Math.round(r.writeMs)} ms`);
  assert.deepEqual(r.warnings, []);
  assert.deepEqual([r.widthPx, r.heightPx], [5976, 4205]);
  assert.deepEqual([r.written.widthPx, r.written.heightPx, r.written.dpi], [5976, 4205, 300]);
  assert.deepEqual(r.finished.files, [r.written.path]);
  exported = r.written.path;
  const check = execFileSync('pngcheck', ['-v', exported], { encoding: 'utf8' });
  assert.match(check, /pHYs[^\n]*11811x11811 pixels\/meter \(300 dpi\)/);
  assert.match(check, /No errors detected/);
  assert.equal(magick(exported, '-format', '%w %h', 'info:'), '5976 4205');
  assert.equal(pixelAt(exported, 154, 450), 'FF0000');
  assert.equal(pixelAt(exported, 152, 450), 'FFFFFF');
  // the words sit on the right page: ink there, none on the left page's matching place
  const ink = (x) => Number(magick(exported, '-crop', `2000x700+${x}+1700`, '-colorspace', 'gray', '-format', '%[fx:1-minima]', 'info:'));
  assert.ok(ink(3400) > 0.5, 'dark text on the right page');
  assert.ok(ink(400) < 0.01, 'nothing on the left page there');
  saveShots('rasterized-spread.png', exported);
});

test('without its text the picture matches rsvg-convert of its markup within 0.5 % of the pixels', async () => {
  const r = await run('printPicture', null);
  const ours = join(work, 'text-free.png');
  writeFileSync(ours, Buffer.from(r.png, 'base64'));
  const svg = join(work, 'text-free.svg');
  writeFileSync(svg, await run('printMarkupWithoutText'));
  const theirs = join(work, 'text-free-rsvg.png');
  execFileSync('rsvg-convert', ['-w', '5976', '-h', '4205', '-b', 'white', '-o', theirs, svg]);
  let out = '';
  try {
    out = execFileSync('compare', ['-metric', 'AE', '-fuzz', '2%', ours, theirs, 'null:'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    out = String(error.stderr ?? '');
  }
  const differing = Number(String(out).trim().split(/\s/)[0]);
  console.log(`WebKitGTK against rsvg-convert: ${differing} of ${5976 * 4205} pixels differ`);
  assert.ok(Number.isFinite(differing));
  assert.ok(differing <= 0.005 * 5976 * 4205, `${differing} pixels differ`);
});

test('Chromium draws the same picture within a mean of 2/255', { skip: existsSync(INSTALLED_FILE) ? false : `${INSTALLED_FILE} is missing` }, async () => {
  assert.ok(exported, 'the exported picture');
  const { buildHarness, serve, launchChromium, FAKE_HUB_SCRIPT, fakeCommands } = await import('../../frontend/test/support/browser.js');
  const server = await serve(await buildHarness(new URL('../../frontend/test/render/rasterize/page/', import.meta.url).pathname));
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.addInitScript(FAKE_HUB_SCRIPT);
    const bytes = [...readFileSync(INSTALLED_FILE)];
    await fakeCommands(page, {
      scan_system_and_custom_fonts: () => [{ family: INSTALLED, style: 'Regular', fullName: `${INSTALLED} Regular`, filePath: INSTALLED_FILE, format: 'truetype', supportsVietnamese: true, category: 'serif', weight: 400, italic: false }],
      read_font_file: () => bytes,
    });
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => Boolean(window.__checks));
    const r = await page.evaluate((family) => window.__checks.printPicture(family), INSTALLED);
    const chromium = join(work, 'chromium.png');
    writeFileSync(chromium, Buffer.from(r.png, 'base64'));
    let out = '';
    try {
      out = execFileSync('compare', ['-metric', 'MAE', chromium, exported, 'null:'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (error) {
      out = String(error.stderr ?? '');
    }
    const mean = Number(/\(([\d.e-]+)\)/.exec(out)[1]) * 255;
    console.log(`Chromium against WebKitGTK: mean difference ${mean.toFixed(3)}/255`);
    assert.ok(mean <= 2, `mean ${mean}`);
  } finally {
    await browser.close();
    await server.close();
    server.remove();
  }
});

test('the paint check with the largest installed face stays well inside 5 s', async () => {
  const faces = execFileSync('bash', ['-c', "find /usr/share/fonts -type f \\( -name '*.ttf' -o -name '*.otf' \\) -printf '%s %p\\n' | sort -rn | head -8"], { encoding: 'utf8' })
    .trim().split('\n').map((l) => l.split(' ').slice(1).join(' '));
  const families = faces.map((f) => execFileSync('fc-scan', ['--format', '%{family[0]}', f], { encoding: 'utf8' }).trim());
  for (const [i, family] of families.entries()) {
    const r = await session.run(`async (family) => {
      try { return await window.__checks.printPicture(family, { ppu: 1, area: 'trim', text: 'Hạnh phúc 123' }); } catch (e) { return { error: e.name + ': ' + e.message }; }
    }`, family);
    if (r.error) {
      console.log(`${family}: ${r.error}`);
      continue;
    }
    const size = statSync(faces[i]).size;
    console.log(`WebKitGTK: ${family} (${(size / 1048576).toFixed(1)} MiB) painted ${Math.round(r.fontMs)} ms after the first check; the drawing took ${Math.round(r.drawMs)} ms`);
    assert.ok(r.fontMs < 5000);
    return;
  }
  assert.fail('no large face could be drawn');
});

// ---------------------------------------------------------------------------
// The project thumbnail

function coloured(name, colour, words) {
  const path = join(albums, `${name}.nubo`);
  const doc = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, name, groomName: 'Minh', brideName: 'Lan' });
  const cover = doc.spreads.find((s) => s.isCover && s.coverSide !== 'back');
  cover.background = { type: 'color', value: colour, isSplit: false, noise: 0.2 };
  cover.nodes = [
    { ...createShapeNode({ name: 'Khung', transform: { x: 120, y: 240, width: 510, height: 570, rotation: 0 }, shape: 'rect' }), cornerRadius: 30, fill: 'rgba(255,255,255,0.85)', strokeWidth: 0, zIndex: 1 },
    { ...createTextNode({ name: 'Tên', transform: { x: 150, y: 400, width: 450, height: 200, rotation: 0 }, text: words, fontFamily: 'Great Vibes', fontSize: 90 }), color: '#5a2d2d', fontWeight: 400, zIndex: 2 },
  ];
  saveProject(bin, path, { ...doc, filePath: path });
  return path;
}

const count = (selector) => session.run('(s) => document.querySelectorAll(s).length', selector);

async function clickXPath(xpath) {
  const found = await session.request('POST', '/element', { using: 'xpath', value: xpath });
  await session.request('POST', `/element/${Object.values(found)[0]}/click`, {});
}

async function typeInto(selector, value) {
  const found = await session.request('POST', '/element', { using: 'css selector', value: selector });
  const id = Object.values(found)[0];
  await session.request('POST', `/element/${id}/clear`, {});
  await session.request('POST', `/element/${id}/value`, { text: value });
}

const optionXPath = (name) => `//*[@role='option'][.//*[contains(@class,'lib-item-name') and normalize-space()='${name}']]`;

test('an album saved in the editor shows its cover in the library: the stored picture is 480 px on its long side', async () => {
  const projects = [coloured('Cưới Minh & Lan', '#c9a27e', 'Minh & Lan'), coloured('Kỷ niệm Hà & Nam', '#7d9aa8', 'Hà & Nam')];
  await session.request('POST', '/url', { url: 'nubo://localhost/index.html' });
  await until(() => session.run(`() => document.readyState === 'complete' && !!window.__nuboShell`), 'the page again');
  const thumbs = join(dataDir, 'project-thumbnails');
  for (const [i, name] of ['Cưới Minh & Lan', 'Kỷ niệm Hà & Nam'].entries()) {
    await until(async () => (await count('.lib-root')) === 1 && (await session.run(`(x) => !!document.evaluate(x, document, null, 9, null).singleNodeValue`, optionXPath(name))), `the library item ${name}`);
    await clickXPath(optionXPath(name));
    pressKeys('Return');
    await until(async () => (await count('.shell-root')) === 1, 'the editor');
    // an edit as the user makes it, then an explicit save
    await typeInto('input.shell-name', i === 0 ? 'Minh Quân' : 'Nam Anh');
    pressKeys('Tab');
    pressKeys('ctrl+s');
    await until(() => existsSync(thumbs) && readdirSync(thumbs).length === i + 1, `the stored thumbnail of ${name}`, 300);
    await session.run(`() => document.querySelector('.shell-topbar-start button').click()`);
    await until(async () => (await count('.lib-root')) === 1, 'the library');
  }
  const stored = readdirSync(thumbs).map((f) => join(thumbs, f));
  for (const file of stored) {
    const [w, h] = magick(file, '-format', '%w %h', 'info:').split(' ').map(Number);
    assert.equal(Math.max(w, h), 480);
    assert.equal(execFileSync('pngcheck', [file], { encoding: 'utf8' }).includes('OK'), true);
  }
  // the first project's picture: its cover's colour fills the corner
  const first = stored.sort((a, b) => statSync(a).mtimeMs - statSync(b).mtimeMs)[0];
  const corner = pixelAt(first, 3, 3);
  assert.ok(Math.abs(parseInt(corner.slice(0, 2), 16) - 0xc9) <= 12 && Math.abs(parseInt(corner.slice(4, 6), 16) - 0x7e) <= 12, corner);
  saveShots('project-thumbnail.png', first);
  // the tiles show the stored pictures
  await until(async () => (await session.run(`() => [...document.querySelectorAll('.lib-root img')].filter((i) => i.complete && i.naturalWidth > 0 && i.src.includes('project-thumbnails')).length`)) === 2, 'two tiles with their pictures');
  await sleep(800);
  mkdirSync(shots, { recursive: true });
  const png = await session.request('GET', '/screenshot');
  writeFileSync(join(shots, 'library-thumbnails.png'), Buffer.from(png, 'base64'));
  assert.ok(projects.every((p) => existsSync(p)));
});
