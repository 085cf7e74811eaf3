// Dragging a frame on the canvas in the real nubo-album window: a spread of
// 40 layers (20 photo frames, 10 shapes, 10 texts), one frame dragged by the
// real pointer (xdotool, one move every 16 ms). Each pointer move is timed
// from its dispatch in the page to the first frame after which the dragged frame is drawn
// at its new place (animation frame, then a task). The peer is a bare page in
// the same web view showing the spread SVG (the canvas's own markup) once,
// that moves the dragged frame's group by its transform on every move. Target: p95 ≤ 16.7 ms and no slower than the peer.
// Run: bash bench/canvas_drag.sh   (after the build)
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { Driver, pageOrigin, resizePage, sleep, until } from '../tests/e2e-shell/webdriver.mjs';
import { movesLine, saveLayeredAlbum, timedPointerDrag } from './lib/layered-album.mjs';
import { pct } from './lib/window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const MOVES = Number(process.env.NUBO_BENCH_MOVES || 150);
const project = join(work, 'Albums', 'Drag.nubo');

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

// The peer: the spread's SVG markup in a page of its own over the window; each move sets one group's transform.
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
  const group = page.querySelector('[data-bench-moving]');
  host.addEventListener('pointerdown', (e) => { start = { x: e.clientX, y: e.clientY }; });
  host.addEventListener('pointerup', () => { start = null; });
  host.addEventListener('pointermove', (e) => {
    if (!start) return;
    group.setAttribute('transform', 'translate(' + (e.clientX - start.x) / zoom + ' ' + (e.clientY - start.y) / zoom + ')');
  });
  return true;
}`;

// back and forth over 240 px, away from the snap targets' pull as much as it comes
const run = (session, mode, from) => timedPointerDrag(session, {
  probe: PROBE, mode, from, moves: MOVES,
  at: (i) => ({ x: from.x + Math.round(240 * Math.sin((i / MOVES) * Math.PI * 4)), y: from.y + ((i % 7) - 3) }),
});

async function main() {
  saveLayeredAlbum(bin, project, { photoTop: 40, photoStep: 250, photoHeight: 220, shapeTop: 980 });
  const driver = await Driver.start(join(work, 'app.log'));
  const session = await driver.newSession(bin, ['--automation', project]);
  try {
    await until(() => session.run(`() => !!document.querySelector('.nubo-page svg[role="img"] [data-node-id="p6"]')`), 'the canvas');
    await resizePage(session, 1600, 1000);
    await sleep(1000);
    const { x: ox, y: oy } = await pageOrigin(session);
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
    console.log(movesLine('canvas (40 layers, 20 photos)', canvas));
    console.log(movesLine('bare page moving one group by its transform', bare));
    console.log(`target: canvas p95 ≤ 16.7 ms and ≤ the bare page's p95 (${pct(bare, 95).toFixed(1)} ms)`);
  } finally {
    await session.close();
    driver.stop();
  }
}

await main();
