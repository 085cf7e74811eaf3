// Dragging a frame on the canvas in the real nubo-album window: a spread of
// 40 layers (20 photo frames, 10 shapes, 10 texts), one frame dragged by the
// real pointer (xdotool, one move every 16 ms). Each pointer move is timed
// from its dispatch in the page to the first frame after which the dragged frame is drawn
// at its new place (animation frame, then a task). The peer is a bare page in
// the same web view that replaces the whole spread SVG (the canvas's own
// markup) on every move. Target: p95 ≤ 16.7 ms and no slower than the peer.
// Run: bash bench/canvas_drag.sh   (after the build)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, resizePage, mainWindowId, windowGeometry, sleep, until } from '../tests/e2e-shell/webdriver.mjs';
import { createDocument, createPhotoNode, createShapeNode, createTextNode } from '../frontend/src/document/model.js';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const MOVES = Number(process.env.NUBO_BENCH_MOVES || 150);
const albums = join(work, 'Albums');
const project = join(albums, 'Drag.nubo');
const xdo = (...args) => execFileSync('xdotool', args.map(String));

function picture(i) {
  // a proxy-sized JPEG: the peer parses every picture again with each replaced SVG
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
    const t = { x: 40 + (i % 5) * 290, y: 40 + Math.floor(i / 5) * 250, width: 260, height: 220, rotation: 0 };
    nodes.push({ ...createPhotoNode({ name: `Photo ${i}`, transform: t, assetId: `a${i}` }), id: `p${i}` });
  }
  for (let i = 0; i < 10; i += 1) {
    nodes.push({ ...createShapeNode({ name: `Shape ${i}`, transform: { x: 60 + i * 140, y: 980, width: 100, height: 40, rotation: 0 }, shape: 'rect' }), id: `s${i}`, fill: '#c5a059' });
    nodes.push({ ...createTextNode({ name: `Text ${i}`, transform: { x: 60 + i * 140, y: 20, width: 130, height: 20, rotation: 0 }, text: `Trang ${i}`, fontFamily: 'DejaVu Sans', fontSize: 14 }), id: `t${i}` });
  }
  doc.spreads[1].nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  doc.currentSpreadId = doc.spreads[1].id;
  mkdirSync(albums, { recursive: true });
  const line = JSON.stringify({ command: 'save_nubo_project', args: { request: { archivePath: project, documentJson: JSON.stringify(doc) } } });
  const out = execFileSync(join(bin, '..', 'nubo-cmd'), ['--grant', `${albums}:w`, '--script', '-'], { input: `${line}\n`, encoding: 'utf8' });
  assert.ok(!/failed/.test(out), out);
}

// In the page: times each pointer move until the element answered by `find` has moved on the screen.
const PROBE = `(mode) => {
  const find = mode === 'canvas'
    // the moving copy over the page while a drag shows one, else the page's own
    ? () => document.querySelector('.nubo-page [data-canvas-lift] [data-node-id="p6"]') ?? document.querySelector('.nubo-page [data-node-id="p6"]')
    : () => document.querySelector('#bench-bare [data-bench-moving]');
  const samples = [];
  let last = find()?.getBoundingClientRect().x ?? 0;
  let pending = null;
  const channel = new MessageChannel();
  const onMove = (e) => {
    if (pending !== null) return; // one move at a time: the next is timed once this one is drawn
    pending = performance.now();
    const check = () => {
      const x = find()?.getBoundingClientRect().x ?? last;
      if (x === last) { requestAnimationFrame(check); return; }
      last = x;
      channel.port1.onmessage = () => { samples.push(performance.now() - pending); pending = null; };
      channel.port2.postMessage(0);
    };
    requestAnimationFrame(check);
  };
  window.addEventListener('pointermove', onMove, true);
  window.__bench = { samples, stop: () => window.removeEventListener('pointermove', onMove, true) };
  return true;
}`;

// The peer: the spread's SVG markup in a page of its own over the window; each move replaces all of it.
const BARE = `() => {
  const svg = document.querySelector('.nubo-page svg[role="img"]');
  const rect = document.querySelector('.nubo-page').getBoundingClientRect();
  const copy = svg.cloneNode(true);
  const moving = copy.querySelector('[data-node-id="p6"]');
  const wrap = document.createElementNS('http://www.w3.org/2000/svg', 'g');
  wrap.setAttribute('transform', 'translate(__DX__ __DY__)');
  wrap.setAttribute('data-bench-moving', '');
  moving.replaceWith(wrap);
  wrap.appendChild(moving);
  const markup = copy.outerHTML;
  const zoom = rect.width / svg.viewBox.baseVal.width;
  const host = document.createElement('div');
  host.id = 'bench-bare';
  host.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#111';
  const page = document.createElement('div');
  page.style.cssText = 'position:absolute;left:' + rect.left + 'px;top:' + rect.top + 'px;width:' + rect.width + 'px;height:' + rect.height + 'px';
  host.appendChild(page);
  document.body.appendChild(host);
  let start = null;
  page.innerHTML = markup.replace('__DX__', 0).replace('__DY__', 0);
  host.addEventListener('pointerdown', (e) => { start = { x: e.clientX, y: e.clientY }; });
  host.addEventListener('pointerup', () => { start = null; });
  host.addEventListener('pointermove', (e) => {
    if (!start) return;
    page.innerHTML = markup.replace('__DX__', (e.clientX - start.x) / zoom).replace('__DY__', (e.clientY - start.y) / zoom);
  });
  return true;
}`;

const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

async function run(session, mode, from) {
  await session.run(PROBE, mode);
  xdo('mousemove', '--sync', from.x, from.y);
  await sleep(100);
  xdo('mousedown', 1);
  for (let i = 1; i <= MOVES; i += 1) {
    // back and forth over 240 px, away from the snap targets' pull as much as it comes
    const dx = Math.round(240 * Math.sin((i / MOVES) * Math.PI * 4));
    xdo('mousemove', from.x + dx, from.y + ((i % 7) - 3));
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
    const info = execFileSync('xwininfo', ['-id', mainWindowId()], { encoding: 'utf8' });
    const { width, height } = windowGeometry();
    const [iw, ih] = await session.run(`() => [window.innerWidth, window.innerHeight]`);
    const ox = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]) + (width - iw);
    const oy = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) + (height - ih);
    const c = await session.run(`() => { const b = document.querySelector('.nubo-page [data-node-id="p6"]').getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; }`);
    const from = { x: Math.round(ox + c.x), y: Math.round(oy + c.y) };
    console.error('dragging on the canvas');
    const canvas = await run(session, 'canvas', from);
    // undo the drag so the peer starts from the same picture
    await session.run(`() => { document.querySelector('.nubo-viewport')?.focus(); return true; }`);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+z']);
    await sleep(500);
    await session.run(BARE);
    await sleep(500);
    console.error('dragging on the bare page');
    const bare = await run(session, 'bare', from);
    const line = (name, s) => `${name}: ${s.length} moves drawn, p50 ${pct(s, 50).toFixed(1)} ms, p95 ${pct(s, 95).toFixed(1)} ms, max ${Math.max(...s).toFixed(1)} ms`;
    console.log(line('canvas (40 layers, 20 photos)', canvas));
    console.log(line('bare page replacing the spread SVG', bare));
    console.log(`target: canvas p95 ≤ 16.7 ms and ≤ the bare page's p95 (${pct(bare, 95).toFixed(1)} ms)`);
  } finally {
    await session.close();
    driver.stop();
  }
}

await main();
