// The spread renderer in the real nubo-album window under Xvfb, driven by
// WebKitWebDriver: an album saved beforehand opens with its spread drawn in
// the editor's centre — photo frames in several shapes, shapes with effects,
// a decoration, and Vietnamese text bent along an arc and outlined, set in
// an installed font (read through the font scan and read_font_file), a
// display font shipped under /vault-assets/fonts/ and a web font of the page.
// NUBO_E2E_SHOTS=<folder> keeps the picture (spread-renderer.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openProjectWindow, windowPicture, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { createDocument, createPhotoNode, createShapeNode, createTextNode, createElementNode, createDefaultLayerEffects } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const albums = join(work, 'Albums');
const project = join(albums, 'Trang in thử.nubo');
const INSTALLED = 'Noto Serif';
const INSTALLED_FILE = '/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf';

let driver;
let session;

/** A small picture as a PNG data URL (ImageMagick), standing in for a photo's proxy. */
function picture(spec) {
  const png = execFileSync('convert', ['-size', '600x400', ...spec, 'png:-']);
  return `data:image/png;base64,${png.toString('base64')}`;
}

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
const effects = (over) => ({ ...createDefaultLayerEffects(), ...over });
const shadow = effects({ dropShadow: { enabled: true, color: '#2b1d12', opacity: 0.35, blur: 24, offsetX: 0, offsetY: 12, spread: 0 } });

function saveAlbum() {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, safeZoneMm: 10, groomName: 'Minh', brideName: 'Lan', filePath: project });
  doc.assets = [
    { id: 'p1', name: 'bien.jpg', originalPath: '/photos/bien.jpg', width: 600, height: 400, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: picture(['gradient:#f6d6a8-#3d6f8e', '-swirl', '40']), thumbUrl: '' },
    { id: 'p2', name: 'hoa.jpg', originalPath: '/photos/hoa.jpg', width: 600, height: 400, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: picture(['plasma:#e8a0a8-#6b8f5a', '-blur', '0x6']), thumbUrl: '' },
  ];
  const spread = doc.spreads[1];
  const nodes = [
    { ...createPhotoNode({ name: 'Ảnh vòm', transform: T(90, 90, 520, 660), assetId: 'p1' }), frameShape: 'arch', strokeWidth: 6, strokeGap: 18, layerEffects: shadow },
    { ...createPhotoNode({ name: 'Ảnh tròn', transform: T(700, 120, 330, 330), assetId: 'p2' }), frameShape: 'circle', fade: { direction: 'down', start: 0.55, end: 1 } },
    { ...createPhotoNode({ name: 'Ảnh trái tim', transform: T(720, 470, 300, 270, -6), assetId: 'p1' }), frameShape: 'heart', flipX: true },
    { ...createShapeNode({ name: 'Sao', transform: T(1090, 80, 150, 150, 12), shape: 'star' }), fill: '#d9a441', strokeWidth: 0 },
    { ...createShapeNode({ name: 'Lục giác', transform: T(1650, 560, 160, 140), shape: 'hexagon' }), fill: '#7c9a8a', strokeWidth: 0, layerEffects: effects({ gradientOverlay: { enabled: true, startColor: '#000000', endColor: '#ffffff', opacity: 0.45, angleDeg: 60 } }) },
    { ...createShapeNode({ name: 'Đường kẻ', transform: T(1150, 690, 520, 12), shape: 'line' }), stroke: '#8a6d4b', strokeWidth: 3 },
    { ...createElementNode({ name: 'Hoa văn', transform: T(1620, 90, 170, 170), svgContent: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><g fill="#c0716b"><circle cx="10" cy="5" r="4"/><circle cx="15" cy="10" r="4"/><circle cx="10" cy="15" r="4"/><circle cx="5" cy="10" r="4"/></g><circle cx="10" cy="10" r="3" fill="#f2d16b"/></svg>' }), layerEffects: shadow },
    { ...createTextNode({ name: 'Tiêu đề', transform: T(1080, 230, 700, 260), text: 'Trăm năm hạnh phúc', fontFamily: INSTALLED, fontSize: 64 }), fontWeight: 400, color: '#7a3b2e', bend: 45, strokes: [{ color: '#ffffff', width: 4 }, { color: '#c99a5b', width: 2 }] },
    { ...createTextNode({ name: 'Tên', transform: T(1100, 470, 660, 110), text: 'MINH & LAN', fontFamily: 'League Spartan', fontSize: 58 }), fontWeight: 700, color: '#2f3e46', letterSpacing: 6 },
    { ...createTextNode({ name: 'Lời chúc', transform: T(1100, 720, 660, 120), text: 'Mãi mãi bên nhau', fontFamily: 'Great Vibes', fontSize: 60 }), fontWeight: 400, color: '#8a6d4b', bend: -30 },
  ];
  spread.nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  spread.background = { type: 'color', value: '#f7f1e6', isSplit: true, splitColorB: '#efe6d6', noise: 0.35 };
  doc.currentSpreadId = spread.id;
  saveProject(bin, project, doc);
  return doc;
}

let doc;

before(async () => {
  doc = saveAlbum();
  // at 1600 × 1000; the web view draws through GL, so the new size is given time to reach the screen
  ({ driver, session } = await openProjectWindow(bin, project, join(work, 'app.log'), {
    ready: `() => !!document.querySelector('.nubo-page svg[role="img"]')`, what: 'the spread picture',
  }));
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('the open spread is drawn in the centre: every layer, in order, with its frames, effects and decoration', async () => {
  // A decoration drawn for the first time comes a moment after the spread: once the drawing journal has it.
  await until(() => session.run(`() => document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="element"] circle').length > 0`), 'the decoration drawn', 100);
  const facts = await session.run(`() => {
    const svg = document.querySelector('.nubo-page svg[role="img"]');
    return {
      spread: svg.dataset.spreadId,
      layers: [...svg.querySelectorAll('[data-node-id]')].map((g) => g.dataset.nodeType),
      images: [...svg.querySelectorAll('image')].filter((i) => i.getAttribute('href').startsWith('data:image/png')).length,
      shadows: svg.querySelectorAll('[data-effect="dropShadow"]').length,
      decoration: svg.querySelectorAll('[data-node-type="element"] circle').length,
      arcs: svg.querySelectorAll('textPath').length,
      outlines: [...svg.querySelectorAll('text[data-copy]')].map((t) => [t.dataset.copy, t.getAttribute('stroke-width')]).filter(([, w]) => w),
      noise: !!svg.querySelector('[data-noise]'),
    };
  }`);
  assert.equal(facts.spread, doc.spreads[1].id);
  assert.deepEqual(facts.layers, ['photo', 'photo', 'photo', 'shape', 'shape', 'shape', 'element', 'text', 'text', 'text']);
  assert.equal(facts.images, 3);
  assert.equal(facts.shadows, 1, 'the arch frame casts its shadow');
  assert.equal(facts.decoration, 5);
  assert.equal(facts.arcs, 3, 'two outline copies and the fill of the bent title, and the sagging wish');
  assert.deepEqual(facts.outlines.slice(0, 2), [['outline1', '12'], ['fill', '8']]);
  assert.ok(facts.noise);
});

test('Vietnamese text in an installed font, a shipped display font and a web font of the page', { skip: existsSync(INSTALLED_FILE) ? false : `${INSTALLED_FILE} is missing` }, async () => {
  // the installed family comes through the scan and read_font_file into the page's font set
  await until(() => session.run(`(family) => [...document.fonts].some((f) => f.family.replace(/"/g, '') === family && f.status === 'loaded')`, INSTALLED), `${INSTALLED} loaded by the page`, 100);
  await until(() => session.run(`() => document.fonts.check('700 16px "League Spartan"', 'MINH') && document.fonts.check('16px "Great Vibes"', 'ã')`), 'the display and web fonts', 100);
  const fetched = await session.run(`async () => {
    const r = await fetch('/vault-assets/fonts/league-spartan-bold.otf');
    const b = new Uint8Array(await r.arrayBuffer());
    return [r.status, r.headers.get('Content-Type'), String.fromCharCode(...b.slice(0, 4))];
  }`);
  assert.deepEqual(fetched, [200, 'font/otf', 'OTTO']);
  // laid out with the loaded faces: the title's advance is the face's, not a fallback's
  const widths = await session.run(`(family) => {
    const c = document.createElement('canvas').getContext('2d');
    const w = (f) => { c.font = '64px ' + f; return c.measureText('Trăm năm hạnh phúc').width; };
    return [w('"' + family + '"'), w('monospace')];
  }`, INSTALLED);
  assert.ok(Math.abs(widths[0] - widths[1]) > 5, 'the installed face is used, not the fallback');
  // a fresh frame for the screen after the resize
  await session.run(`() => new Promise((done) => {
    document.documentElement.style.outline = '1px solid transparent';
    requestAnimationFrame(() => requestAnimationFrame(() => {
      document.documentElement.style.outline = '';
      requestAnimationFrame(() => done(true));
    }));
  })`);
  await sleep(1000);
  mkdirSync(shots, { recursive: true });
  const file = windowPicture(join(shots, 'spread-renderer.png'));
  assert.equal(readFileSync(file).readUInt32BE(16) > 0, true);
});
