// Graded photos in the editor of the real nubo-album window (WebKitGTK on
// Mesa under Xvfb), driven by WebKitWebDriver: an album saved beforehand
// opens with its spread drawn in the editor's centre; the photos with a
// grade show graded bitmaps (a look, grain, a light-leak texture, dust and
// film borders) while an ungraded photo shows its proxy.
// NUBO_E2E_SHOTS=<folder> keeps the picture (graded-photos.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, resizePage, windowPicture, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { createDocument, createPhotoNode, createTextNode } from '../../frontend/src/document/model.js';
import { findFilmOverlay } from '../../frontend/src/render/film-overlays.js';
import { bucketedSize } from '../../frontend/src/render/graded/keys.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const albums = join(work, 'Albums');
const project = join(albums, 'Ảnh đã chỉnh màu.nubo');

const LEAK = 'ovl-9ec832782d85';
const DUST = 'ovl-acfce6b6d416';
const REBATE = 'ovl-8c35eaef10aa';
const INSTANT = 'ovl-f95850f1da3e';

let driver;
let session;
let doc;

/** A JPEG drawn by ImageMagick from `args` as a data URL, standing in for a photo's proxy. */
function photo(args) {
  const jpeg = execFileSync('convert', [...args, '-quality', '90', 'jpeg:-']);
  return `data:image/jpeg;base64,${jpeg.toString('base64')}`;
}

/** A grey cloud texture laid over the picture so that it has fine detail, as a photo has. */
const texture = (size, seed) => ['(', '-size', size, '-seed', String(seed), 'plasma:gray50-gray50', '-colorspace', 'gray', '-blur', '0x3', ')', '-compose', 'overlay', '-composite'];

// Hills under a sky with a low sun, and a flower on a warm ground: scenes in
// which a look, a leak and a black-and-white grade are plain to see.
const HILLS = ['-size', '900x600', 'gradient:#8fb7dd-#f6d7b5',
  '-fill', '#4f6138', '-draw', "path 'M 0,430 C 220,360 430,480 900,390 L 900,600 L 0,600 Z'",
  '-fill', '#2f3b24', '-draw', "path 'M 0,520 C 300,470 600,560 900,500 L 900,600 L 0,600 Z'",
  '-fill', '#fff4dc', '-draw', 'circle 640,300 640,336', '-blur', '0x2', ...texture('900x600', 3)];
const FLOWER = ['-size', '600x900', 'gradient:#efe2d2-#7d6a5e',
  '-fill', '#3f5a34', '-draw', 'rectangle 285,520 315,900', '-fill', '#e6a3b4', '-draw', 'circle 300,420 300,540',
  '-fill', '#f4d9df', '-draw', 'circle 220,360 220,430', '-fill', '#c9566f', '-draw', 'circle 380,350 380,420',
  '-fill', '#fbf3e8', '-draw', 'circle 300,300 300,350', '-blur', '0x3', ...texture('600x900', 5)];
const SHORE = ['-size', '900x600', 'gradient:#f7dcb4-#2f5d7c', '-swirl', '60'];

const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });
const asset = (id, name, url, width, height) => ({
  id, name, originalPath: `/photos/${name}`, width, height, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: url, thumbUrl: url,
});
function graded(fields, adjustments) {
  const node = createPhotoNode(fields);
  return { ...node, adjustments: { ...node.adjustments, ...adjustments } };
}

function saveAlbum() {
  const album = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, bleedMm: 3, safeZoneMm: 10, groomName: 'Minh', brideName: 'Lan', filePath: project });
  album.assets = [
    asset('p1', 'doi-hoang-hon.jpg', photo(HILLS), 900, 600),
    asset('p2', 'hoa-cuoi.jpg', photo(FLOWER), 600, 900),
    asset('p3', 'bien.jpg', photo(SHORE), 900, 600),
  ];
  const spread = album.spreads[1];
  spread.nodes = [
    graded({ name: 'Màu phim, hạt và vệt sáng', transform: T(70, 90, 780, 540), assetId: 'p1' },
      { lutId: 'kodak-portra-400', lutIntensity: 100, grain: 45, grainSize: 30, lightLeak: 80, lightLeakAngle: 0, lightLeakTexture: LEAK, filmBorder: REBATE }),
    graded({ name: 'Bụi phim', transform: T(70, 670, 780, 160), assetId: 'p3' },
      { exposure: 0.3, dustScratches: 70, dustTexture: DUST, vignette: 40, lutId: 'fuji-pro-400h', lutIntensity: 80 }),
    graded({ name: 'Đen trắng có viền', transform: T(960, 90, 500, 740), assetId: 'p2' },
      { lutId: 'bw-ilford-hp5', lutIntensity: 100, contrast: 15, grain: 30, filmBorder: INSTANT }),
    createPhotoNode({ name: 'Chưa chỉnh', transform: T(1530, 110, 220, 147), assetId: 'p3' }),
    { ...createTextNode({ name: 'Tiêu đề', transform: T(1500, 600, 280, 130), text: 'Minh & Lan', fontFamily: 'Great Vibes', fontSize: 52 }), color: '#7a3b2e' },
  ].map((n, i) => ({ ...n, zIndex: i + 1 }));
  spread.background = { type: 'color', value: '#f4ede2', isSplit: false, noise: 0 };
  album.currentSpreadId = spread.id;
  saveProject(bin, project, album);
  return album;
}

/** The picture each photo layer of the drawn spread shows (its first image: film border pieces follow it), by layer id. */
const shownPictures = () => session.run(`() => Object.fromEntries([...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="photo"]')]
  .map((layer) => [layer.dataset.nodeId, layer.querySelector('image')?.getAttribute('href') ?? null]))`);

before(async () => {
  doc = saveAlbum();
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation', project]);
  // The window takes its size first, so that the photos are graded once, at the size they are shown at.
  await resizePage(session, 1600, 1000);
  await until(() => session.run(`() => !!document.querySelector('.nubo-page svg[role="img"]')`), 'the spread picture');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

test('the editor shows graded bitmaps of the graded photos, the proxy of the ungraded one, and the film borders', async () => {
  const [look, dust, bw, plain] = doc.spreads[1].nodes.map((n) => n.id);
  const shown = await until(async () => {
    const s = await shownPictures();
    return [look, dust, bw].every((id) => String(s[id] ?? '').startsWith('blob:')) ? s : null;
  }, 'graded pictures', 600);
  assert.equal(shown[plain], doc.assets[2].previewUrl, 'the ungraded photo shows its proxy');

  // The graded bitmaps are not the proxies: the looks, grain, leak and dust changed their pixels.
  const change = await session.run(`async (pairs) => {
    const read = async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = 90;
      c.height = 60;
      const ctx = c.getContext('2d', { willReadFrequently: true });
      ctx.drawImage(img, 0, 0, 90, 60);
      return ctx.getImageData(0, 0, 90, 60).data;
    };
    const out = [];
    for (const [graded, source] of pairs) {
      const a = await read(graded);
      const b = await read(source);
      let sum = 0;
      for (let i = 0; i < a.length; i += 1) if (i % 4 !== 3) sum += Math.abs(a[i] - b[i]);
      out.push(sum / (a.length * 0.75));
    }
    return out;
  }`, [[shown[look], doc.assets[0].previewUrl], [shown[dust], doc.assets[2].previewUrl], [shown[bw], doc.assets[1].previewUrl]]);
  for (const [i, mean] of change.entries()) assert.ok(mean > 8, `photo ${i}: mean change ${mean}`);

  // The look's bitmap is made at the size the window draws its picture at (device pixels, to the size bucket), not at the proxy's size.
  // A bitmap made while the page was still settling its size is replaced by one at the drawn size: wait for that one.
  const lookSizes = async () => session.run(`async (id, url) => {
    const svg = document.querySelector('.nubo-page svg[role="img"]');
    const picture = svg.querySelector('[data-node-id="' + id + '"] image');
    const density = (svg.getBoundingClientRect().width / svg.viewBox.baseVal.width) * (window.devicePixelRatio || 1);
    const img = new Image();
    img.src = url;
    await img.decode();
    return { drawn: Math.max(picture.width.baseVal.value, picture.height.baseVal.value) * density, made: Math.max(img.naturalWidth, img.naturalHeight) };
  }`, look, (await shownPictures())[look]);
  const fits = (sizes) => {
    const buckets = [0.98, 1.02].map((f) => bucketedSize(sizes.drawn * f, 900, 600).edge);
    return sizes.made < 900 && buckets.includes(sizes.made);
  };
  let sizes;
  try {
    await until(async () => fits((sizes = await lookSizes())), 'the look\'s bitmap at the drawn size', 300);
  } catch (e) {
    assert.fail(`${e.message}: ${JSON.stringify(sizes)}`);
  }

  // Each bordered photo draws its border's eight pieces from the overlay the program serves, at its table size.
  const borders = await session.run(`async (layers) => {
    const out = {};
    for (const id of layers) {
      const hrefs = [...document.querySelectorAll('.nubo-page svg [data-node-id="' + id + '"] image')].map((i) => i.getAttribute('href')).filter((h) => h.startsWith('/vault-assets/'));
      if (hrefs.length === 0) {
        out[id] = [0, 'none', 0, 0];
        continue;
      }
      const img = new Image();
      img.src = hrefs[0];
      await img.decode();
      out[id] = [hrefs.length, new Set(hrefs).size === 1 ? hrefs[0] : 'mixed', img.naturalWidth, img.naturalHeight];
    }
    return out;
  }`, [look, bw, dust]);
  const row = (id) => findFilmOverlay(id, 'border');
  assert.deepEqual(borders, {
    [look]: [8, `/vault-assets/overlays/${REBATE.slice(4)}.png`, row(REBATE).width, row(REBATE).height],
    [bw]: [8, `/vault-assets/overlays/${INSTANT.slice(4)}.png`, row(INSTANT).width, row(INSTANT).height],
    [dust]: [0, 'none', 0, 0],
  });

  // The leak and dust textures were loaded, not replaced by the built-in effects (the page's log reaches app.log).
  await session.run(`() => { console.warn('graded-editor: log check'); return true; }`);
  await until(() => readFileSync(join(work, 'app.log'), 'utf8').includes('graded-editor: log check'), 'the page log in app.log', 50);
  const log = readFileSync(join(work, 'app.log'), 'utf8');
  assert.ok(!/Film texture .* unavailable|could not be applied/.test(log), log.split('\n').filter((l) => /unavailable|could not/.test(l)).join('\n'));

  // A fresh frame for the screen, then the picture.
  await session.run(`() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
  await sleep(1000);
  mkdirSync(shots, { recursive: true });
  windowPicture(join(shots, 'graded-photos.png'));
});
