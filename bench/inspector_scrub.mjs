// Scrubbing opacity in the Inspector in the real nubo-album window: a spread
// of 40 layers (20 photo frames, 10 shapes, 10 texts), the 20 frames
// selected with Shift-clicks, the Opacity slider dragged by the real pointer
// (xdotool, one move every 16 ms). Each pointer move is timed from its
// dispatch in the page to the first frame after which a selected frame is
// drawn at its new opacity (animation frame, then a task). The peer is the
// canvas benchmark's bare page in the same web view: the spread's SVG markup
// replaced whole on every move, here with the new opacity on the 20 frames.
// Target: p95 ≤ 16.7 ms and no slower than the peer.
// Run: bash bench/inspector_scrub.sh   (after the build)
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { Driver, pageOrigin, resizePage, saveProjectFile, sleep, until } from '../tests/e2e-shell/webdriver.mjs';
import { createDocument, createPhotoNode, createShapeNode, createTextNode } from '../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const MOVES = Number(process.env.NUBO_BENCH_MOVES || 150);
const albums = join(work, 'Albums');
const project = join(albums, 'Scrub.nubo');
const xdo = (...args) => execFileSync('xdotool', args.map(String));

function picture(i) {
  const jpg = execFileSync('convert', ['-size', '480x320', `gradient:#${(0x305070 + i * 0x0b1703).toString(16).slice(-6)}-#e8c8a0`, '-quality', '70', 'jpg:-']);
  return `data:image/jpeg;base64,${jpg.toString('base64')}`;
}

function saveAlbum() {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, groomName: 'Minh', brideName: 'Lan', filePath: project });
  doc.assets = Array.from({ length: 20 }, (_, i) => ({
    id: `a${i}`, name: `p${i}.jpg`, originalPath: `/photos/p${i}.jpg`, width: 600, height: 400, rating: 0, previewUrl: picture(i), thumbUrl: '',
  }));
  const nodes = [];
  for (let i = 0; i < 20; i += 1) {
    const t = { x: 40 + (i % 5) * 290, y: 60 + Math.floor(i / 5) * 230, width: 260, height: 200, rotation: 0 };
    nodes.push({ ...createPhotoNode({ name: `Photo ${i}`, transform: t, assetId: `a${i}` }), id: `p${i}` });
  }
  for (let i = 0; i < 10; i += 1) {
    nodes.push({ ...createShapeNode({ name: `Shape ${i}`, transform: { x: 60 + i * 140, y: 990, width: 100, height: 40, rotation: 0 }, shape: 'rect' }), id: `s${i}`, fill: '#c5a059' });
    nodes.push({ ...createTextNode({ name: `Text ${i}`, transform: { x: 60 + i * 140, y: 20, width: 130, height: 20, rotation: 0 }, text: `Trang ${i}`, fontFamily: 'DejaVu Sans', fontSize: 14 }), id: `t${i}` });
  }
  doc.spreads[1].nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  doc.currentSpreadId = doc.spreads[1].id;
  saveProjectFile(bin, project, doc);
}

// In the page: times each pointer move until the watched frame is drawn at a new opacity.
const PROBE = `(mode) => {
  const find = mode === 'canvas'
    ? () => document.querySelector('.nubo-page svg[role="img"] [data-node-id="p6"]')
    : () => document.querySelector('#bench-bare [data-bench-fade]');
  const read = () => find()?.getAttribute('opacity') ?? '1';
  const samples = [];
  let last = read();
  let pending = null;
  const channel = new MessageChannel();
  const onMove = () => {
    if (pending !== null) return;
    pending = performance.now();
    const check = () => {
      const now = read();
      if (now === last) { if (performance.now() - pending < 1000) requestAnimationFrame(check); else pending = null; return; }
      last = now;
      channel.port1.onmessage = () => { samples.push(performance.now() - pending); pending = null; };
      channel.port2.postMessage(0);
    };
    requestAnimationFrame(check);
  };
  window.addEventListener('pointermove', onMove, true);
  window.__bench = { samples, stop: () => window.removeEventListener('pointermove', onMove, true) };
  return true;
}`;

// The peer: the spread's SVG markup over the window with a slider of the same size; each move replaces all of it.
const BARE = `(track) => {
  const svg = document.querySelector('.nubo-page svg[role="img"]');
  const rect = document.querySelector('.nubo-page').getBoundingClientRect();
  const copy = svg.cloneNode(true);
  for (let i = 0; i < 20; i += 1) {
    const el = copy.querySelector('[data-node-id="p' + i + '"]');
    if (!el) continue;
    el.setAttribute('opacity', '__O__');
    if (i === 6) el.setAttribute('data-bench-fade', '');
  }
  const markup = copy.outerHTML;
  const host = document.createElement('div');
  host.id = 'bench-bare';
  host.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#111';
  const page = document.createElement('div');
  page.style.cssText = 'position:absolute;left:' + rect.left + 'px;top:' + rect.top + 'px;width:' + rect.width + 'px;height:' + rect.height + 'px';
  const range = document.createElement('input');
  range.type = 'range'; range.min = 0; range.max = 100; range.value = 100;
  range.style.cssText = 'position:absolute;left:' + track.x + 'px;top:' + track.y + 'px;width:' + track.width + 'px;height:' + track.height + 'px;margin:0';
  host.append(page, range);
  document.body.appendChild(host);
  const draw = () => { page.innerHTML = markup.split('__O__').join(String(range.value / 100)); };
  draw();
  range.addEventListener('input', draw);
  return true;
}`;

const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

async function scrub(session, mode, track) {
  await session.run(PROBE, mode);
  const y = Math.round(track.y + track.height / 2);
  const mid = Math.round(track.x + track.width / 2);
  xdo('mousemove', '--sync', mid, y);
  await sleep(100);
  xdo('mousedown', 1);
  for (let i = 1; i <= MOVES; i += 1) {
    const dx = Math.round(track.width * 0.4 * Math.sin((i / MOVES) * Math.PI * 4));
    xdo('mousemove', mid + dx, y);
    await sleep(16);
  }
  await sleep(300);
  xdo('mouseup', 1);
  await sleep(300);
  return session.run(`() => { window.__bench.stop(); return window.__bench.samples; }`);
}

async function main() {
  saveAlbum();
  const driver = await Driver.start(join(work, 'app.log'));
  const session = await driver.newSession(bin, ['--automation', project]);
  try {
    await until(() => session.run(`() => !!document.querySelector('.nubo-page svg[role="img"] [data-node-id="p6"]')`), 'the canvas');
    await resizePage(session, 1600, 1000);
    await sleep(1000);
    const { x: ox, y: oy } = await pageOrigin(session);
    const centreOf = async (css) => {
      const c = await session.run(`(css) => { const b = document.querySelector(css).getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; }`, css);
      return { x: Math.round(ox + c.x), y: Math.round(oy + c.y) };
    };
    for (let i = 0; i < 20; i += 1) {
      const p = await centreOf(`.nubo-page svg[role="img"] [data-node-id="p${i}"]`);
      xdo('mousemove', '--sync', p.x, p.y);
      if (i > 0) xdo('keydown', 'shift');
      xdo('click', 1);
      if (i > 0) xdo('keyup', 'shift');
      await sleep(120);
    }
    await until(() => session.run(`() => document.querySelector('.nubo-insp-header')?.textContent.includes('20')`), '20 layers selected');
    const box = await session.run(`() => { const b = document.querySelector('[data-control="opacity"] input[type="range"]').getBoundingClientRect(); return { x: b.left, y: b.top, width: b.width, height: b.height }; }`);
    const track = { x: ox + box.x, y: oy + box.y, width: box.width, height: box.height };
    console.error('scrubbing the Inspector');
    const inspector = await scrub(session, 'canvas', track);
    await session.run(BARE, box);
    await sleep(500);
    console.error('scrubbing the bare page');
    const bare = await scrub(session, 'bare', track);
    const line = (name, s) => `${name}: ${s.length} moves drawn, p50 ${pct(s, 50).toFixed(1)} ms, p95 ${pct(s, 95).toFixed(1)} ms, max ${Math.max(...s).toFixed(1)} ms`;
    console.log(line('Inspector opacity over 20 of 40 layers', inspector));
    console.log(line('bare page replacing the spread SVG', bare));
    console.log(`target: Inspector p95 ≤ 16.7 ms and ≤ the bare page's p95 (${pct(bare, 95).toFixed(1)} ms)`);
  } finally {
    await session.close();
    driver.stop();
  }
}

await main();
