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
import { Driver, pageOrigin, resizePage, sleep, until } from '../tests/e2e-shell/webdriver.mjs';
import { movesLine, saveLayeredAlbum, timedPointerDrag } from './lib/layered-album.mjs';
import { pct } from './lib/window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const MOVES = Number(process.env.NUBO_BENCH_MOVES || 150);
const project = join(work, 'Albums', 'Scrub.nubo');
const xdo = (...args) => execFileSync('xdotool', args.map(String));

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

// from the middle of the track, back and forth over 40 % of its width each way
function scrub(session, mode, track) {
  const from = { x: Math.round(track.x + track.width / 2), y: Math.round(track.y + track.height / 2) };
  return timedPointerDrag(session, {
    probe: PROBE, mode, from, moves: MOVES,
    at: (i) => ({ x: from.x + Math.round(track.width * 0.4 * Math.sin((i / MOVES) * Math.PI * 4)), y: from.y }),
  });
}

async function main() {
  saveLayeredAlbum(bin, project, { photoTop: 60, photoStep: 230, photoHeight: 200, shapeTop: 990 });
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
    // The Appearance section lies below the fold of the Inspector: bring the slider into view first.
    const box = await session.run(`() => {
      const range = document.querySelector('[data-control="opacity"] input[type="range"]');
      range.scrollIntoView({ block: 'center' });
      const b = range.getBoundingClientRect();
      return { x: b.left, y: b.top, width: b.width, height: b.height, hit: document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2) === range };
    }`);
    if (!box.hit) throw new Error('the Opacity slider is not under the pointer where it is drawn');
    await sleep(300);
    const track = { x: ox + box.x, y: oy + box.y, width: box.width, height: box.height };
    console.error('scrubbing the Inspector');
    const inspector = await scrub(session, 'canvas', track);
    await session.run(BARE, box);
    await sleep(500);
    console.error('scrubbing the bare page');
    const bare = await scrub(session, 'bare', track);
    console.log(movesLine('Inspector opacity over 20 of 40 layers', inspector));
    console.log(movesLine('bare page replacing the spread SVG', bare));
    console.log(`target: Inspector p95 ≤ 16.7 ms and ≤ the bare page's p95 (${pct(bare, 95).toFixed(1)} ms)`);
  } finally {
    await session.close();
    driver.stop();
  }
}

await main();
