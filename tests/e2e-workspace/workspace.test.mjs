// The editor frame in the real nubo-album window under Xvfb, driven by
// WebKitWebDriver: an album saved beforehand opens into the editor, whose
// regions, top bar and status bar follow the file and the window size, in
// the lighter and darker surface tones. NUBO_E2E_SHOTS=<folder> also keeps
// pictures of the window (workspace-<width>x<height>-<tone>.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, mainWindowId, resizePage, windowGeometry, windowPicture, sleep, until } from '../e2e-shell/webdriver.mjs';
import { saveProject } from '../e2e-shell/projects.mjs';
import { createDocument, createSpread } from '../../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const albums = join(work, 'Albums');
const project = join(albums, 'Cưới Thịnh & Ánh.nubo');

let driver;
let session;

/** An album of six inner spreads between the covers and one social post, saved with nubo-cmd. */
function saveAlbum() {
  const doc = createDocument({
    innerSpreadCount: 6, dpi: 300, pageWidthMm: 350, pageHeightMm: 250,
    groomName: 'Nguyễn Đức Thịnh', brideName: 'Trần Ngọc Ánh', weddingDate: '28.11.2026', filePath: project,
  });
  doc.spreads.push(createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1350 } }));
  doc.currentSpreadId = doc.spreads[2].id;
  saveProject(bin, project, doc);
  return doc;
}

let doc;

before(async () => {
  doc = saveAlbum();
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => session.run(`() => !!document.querySelector('.shell-root')`), 'the editor');
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

async function setPreference(key, value) {
  await session.run(`(key, value) => {
    localStorage.setItem(key, value);
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: key }));
  }`, key, value);
}

/** Sizes the window so that the page inside it is width × height (the window's own bar is added). */
async function resize(width, height) {
  // The window opens centred on the screen: at its top left corner the largest size still fits.
  execFileSync('xdotool', ['windowmove', '--sync', mainWindowId(), '0', '0']);
  await resizePage(session, width, height);
  await sleep(300);
}

const regions = () => session.run(`() => {
  const w = (sel) => Math.round(document.querySelector(sel)?.getBoundingClientRect().width ?? 0);
  return { browser: w('[data-region="browser"]'), inspector: w('[data-region="inspector"]'), canvas: w('.shell-centre') };
}`);

const facts = () => session.run(`() => Object.fromEntries([...document.querySelectorAll('.shell-statusbar [data-fact]')]
  .map((el) => [el.dataset.fact, el.textContent]))`);

function picture(name) {
  mkdirSync(shots, { recursive: true });
  return windowPicture(join(shots, name));
}

test('the album given at start opens into the editor: names, switcher, page strip and status bar from the file', async () => {
  const top = await session.run(`() => ({
    names: [...document.querySelectorAll('.shell-name')].map((el) => el.value),
    module: document.querySelector('.shell-root').dataset.module,
    strip: document.querySelectorAll('.shell-strip-item').length,
    current: document.querySelector('.shell-strip-item.is-current')?.textContent,
  })`);
  assert.deepEqual(top.names, ['Nguyễn Đức Thịnh', 'Trần Ngọc Ánh']);
  assert.equal(top.module, 'album');
  assert.equal(top.strip, 8, 'two covers and six inner spreads; the social post stays in its workspace');
  assert.equal(top.current, 'Trang 3–4', 'the spread the file remembered');
  const f = await facts();
  assert.equal(f.file, 'Cưới Thịnh & Ánh.nubo');
  assert.equal(f.pages, '12 trang');
  const tooltip = await session.run(`() => document.querySelector('[data-fact="pages"]').title`);
  assert.equal(tooltip, 'Khổ cắt 700 mm × 250 mm\nXuất 8339 × 3024 px · 300 DPI\nTràn lề 3 mm\nVùng an toàn 10 mm');
  await session.run(`() => document.querySelector('.shell-topbar-centre [role="radio"][aria-label="Mạng xã hội"]').click()`);
  await until(async () => (await facts()).posts === '1 bài đăng', 'the social count');
  await session.run(`() => document.querySelector('.shell-topbar-centre [role="radio"][aria-label="Album"]').click()`);
  await until(async () => (await facts()).pages === '12 trang', 'back in the album');
});

test('regions by window size and pictures in the lighter and darker tones', async () => {
  const cases = [
    // width, height, tone, expected regions
    [1200, 720, 'lighter', { browser: 232, inspector: 344, canvas: 624 }],
    [1200, 720, 'darker', { browser: 232, inspector: 344, canvas: 624 }],
    [1920, 1080, 'lighter', { browser: 304, inspector: 424, canvas: 1192 }],
    [1920, 1080, 'darker', { browser: 304, inspector: 424, canvas: 1192 }],
  ];
  const backdrop = { lighter: 'rgb(23, 24, 26)', darker: 'rgb(0, 0, 0)' };
  for (const [width, height, tone, expected] of cases) {
    await setPreference('nubo.surfaceTone', tone);
    await resize(width, height);
    await until(() => session.run(`(tone) => document.documentElement.dataset.surfaceTone === tone`, tone), `the ${tone} tone`);
    // The layout follows the resize on the next event turn.
    await until(async () => JSON.stringify(await regions()) === JSON.stringify(expected), `${width}×${height} regions`, 30).catch(() => null);
    assert.deepEqual(await regions(), expected, `${width}×${height}`);
    assert.equal(await session.run(`() => getComputedStyle(document.querySelector('.shell-centre')).backgroundColor`), backdrop[tone]);
    assert.equal((await facts()).pages, '12 trang');
    // Nothing of the top bar runs past the window's edge.
    assert.ok(await session.run(`() => [...document.querySelectorAll('.shell-topbar *')]
      .every((el) => el.getBoundingClientRect().right <= window.innerWidth + 0.5)`), `top bar fits at ${width} px`);
    const file = picture(`workspace-${width}x${height}-${tone}.png`);
    // The whole window: the page and, above it, the window's menu bar.
    const png = readFileSync(file);
    assert.equal(png.readUInt32BE(16), width);
    assert.equal(png.readUInt32BE(20), windowGeometry().height);
    assert.ok(png.readUInt32BE(20) >= height);
  }
});
