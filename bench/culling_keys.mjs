// Culling keys typed fast in the photo library of the real nubo-album window,
// on a wedding of 1,000 photos (textured proxies and thumbnails as an import
// leaves them), the window and a busy loop per core on the same two cores.
// Each burst is NUBO_BENCH_KEYS keys (→ and a rating digit in turn) typed by
// xdotool NUBO_BENCH_DELAY ms apart, faster than a culler needs. Measured in
// the page: the keys handled per second over the burst, and the lag after the
// last key: from the key's own time (the event's time stamp, given when the
// window got it) to the end of the first frame that shows the last photo
// focused with its rating, in milliseconds and in frames. The burst's end
// state is checked (focus and ratings as typed). The peer is a bare page in
// the same web view over 1,000 cells that moves a highlight and writes the
// rating on the same keys: what these two cores allow a page at all. The
// two alternate in rounds (NUBO_BENCH_ROUNDS) so a change of load falls on
// both. Target: the lag after the last key within two frames.
// Run: bash bench/culling_keys.sh [--cores A,B]   (after the build)
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { Driver, resizePage, sleep, until, xdotool } from '../tests/e2e-shell/webdriver.mjs';
import { saveWeddingAlbum } from '../tests/e2e-shell/wedding-album.mjs';
import { pct } from './lib/window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const KEYS = Number(process.env.NUBO_BENCH_KEYS || 40);
const DELAY = Number(process.env.NUBO_BENCH_DELAY || 30);
const ROUNDS = Math.max(1, Number(process.env.NUBO_BENCH_ROUNDS || 4));
const CORES = (process.env.NUBO_BENCH_CORES || '0,1').split(',');
const project = join(work, 'Albums', 'Cull 1000.nubo');
const proxies = join(process.env.XDG_CACHE_HOME, 'com.nubo.album', 'proxies');

// In the page: each key's own time and the time it was handled; after the last one, the frames until the
// screen shows `expect` ({focus, stars}): the library's focused tile, or the bare page's highlighted cell.
const PROBE = `(mode) => {
  const keys = [];
  const onKey = (e) => { if (e.key === 'ArrowRight' || /^Digit/.test(e.code)) keys.push({ stamp: e.timeStamp, at: performance.now() }); };
  window.addEventListener('keydown', onKey, true);
  const shows = (expect) => {
    if (mode === 'bare') {
      const cell = document.querySelector('#bench-bare .on');
      return cell && cell.dataset.i === String(expect.index) && cell.textContent === expect.stars;
    }
    const tile = document.querySelector('.ph-library .ph-tile.is-focus');
    return tile && tile.dataset.assetId === expect.focus && (tile.querySelector('.ph-stars')?.textContent ?? '') === expect.stars;
  };
  window.__bench = {
    keys,
    stop: () => window.removeEventListener('keydown', onKey, true),
    // Resolves at the end of the first frame (a task after its paint) that shows expect.
    settled: (expect) => new Promise((resolve) => {
      let frames = 0;
      const look = () => {
        frames += 1;
        const c = new MessageChannel();
        c.port1.onmessage = () => { if (shows(expect)) resolve({ at: performance.now(), frames }); else requestAnimationFrame(look); };
        c.port2.postMessage(0);
      };
      requestAnimationFrame(look);
    }),
  };
  return true;
}`;

// The peer: 1,000 cells in a grid over the window; → moves the highlight, a digit writes the stars.
const BARE = `() => {
  const host = document.createElement('div');
  host.id = 'bench-bare';
  host.tabIndex = 0;
  host.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#111;color:#eee;display:grid;grid-template-columns:repeat(25,1fr);gap:4px;overflow:auto;font:11px sans-serif';
  const cells = Array.from({ length: 1000 }, (_, i) => {
    const c = document.createElement('div');
    c.dataset.i = String(i);
    c.style.cssText = 'height:40px;background:#333';
    host.appendChild(c);
    return c;
  });
  document.body.appendChild(host);
  let at = 0;
  cells[0].className = 'on';
  cells[0].style.background = '#fe5';
  host.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'ArrowRight') {
      cells[at].className = '';
      cells[at].style.background = '#333';
      at = Math.min(cells.length - 1, at + 1);
      cells[at].className = 'on';
      cells[at].style.background = '#fe5';
    } else if (/^Digit[0-5]$/.test(e.code)) cells[at].textContent = '★'.repeat(Number(e.code.slice(5)));
  }, true);
  return true;
}`;

const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');

/** One burst in `mode`: {rate (keys/s handled), lagMs, lagFrames, right}. */
async function burst(session, mode, start) {
  await session.run(`(bare) => {
    const host = document.querySelector('#bench-bare');
    host.style.display = bare ? 'grid' : 'none';
    if (bare) host.focus(); else { host.blur(); document.querySelector('.ph-grid')?.focus(); }
    return true;
  }`, mode === 'bare');
  await session.run(PROBE, mode);
  const keys = [];
  for (let i = 0; i < KEYS / 2; i += 1) keys.push('Right', String((i % 5) + 1));
  const last = KEYS / 2;
  const expect = mode === 'bare'
    ? { index: start + last, stars: '★'.repeat(((last - 1) % 5) + 1) }
    : { focus: `photo-${start + last + 1}`, stars: '★'.repeat(((last - 1) % 5) + 1) };
  // The page waits for the end state while the keys are typed.
  const settled = session.run(`(expect) => window.__bench.settled(expect)`, expect);
  xdotool('key', '--delay', DELAY, ...keys);
  const end = await settled;
  const { keys: seen } = await session.run(`() => { window.__bench.stop(); return { keys: window.__bench.keys }; }`);
  const first = seen[0];
  const final = seen.at(-1);
  return {
    typed: ((seen.length - 1) * 1000) / Math.max(1, final.stamp - first.stamp),
    waited: final.at - final.stamp,
    rate: ((seen.length - 1) * 1000) / Math.max(1, final.at - first.at),
    lagMs: end.at - final.stamp,
    lagFrames: end.frames,
    right: seen.length === KEYS,
  };
}

async function main() {
  saveWeddingAlbum({ bin, project, proxies, designed: 0 });
  const driver = await Driver.start(join(work, 'app.log'));
  const session = await driver.newSession(bin, ['--automation', project]);
  const busy = CORES.map((core) => spawn('taskset', ['-c', core, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }));
  try {
    await until(() => session.run(`() => !!document.querySelector('.shell-root')`), 'the editor');
    await resizePage(session, 1600, 1000);
    await session.run(`() => { document.querySelector('[role="radio"][aria-label="Thư viện ảnh"], [role="radio"][aria-label="Photo library"]')?.click(); return true; }`);
    await until(() => session.run(`() => document.querySelectorAll('.ph-library .ph-tile').length > 0`), 'the library grid');
    await session.run(BARE);
    await session.run(`() => { document.querySelector('#bench-bare').style.display = 'none'; document.querySelector('.ph-tile[data-asset-id="photo-1"]').click(); return true; }`);
    await until(() => session.run(`() => document.querySelector('.ph-preview img')?.complete === true`), 'the first proxy');
    await sleep(1500);
    const loadBefore = load();
    const runs = { library: [], bare: [] };
    let at = { library: 0, bare: 0 };
    for (let r = 0; r < ROUNDS; r += 1) {
      for (const mode of ['library', 'bare']) {
        runs[mode].push(await burst(session, mode, at[mode]));
        at[mode] += KEYS / 2;
        await sleep(800);
      }
    }
    console.log(`culling keys: ${ROUNDS} bursts of ${KEYS} keys (→ and a digit in turn) ${DELAY} ms apart, window and a busy loop on cores ${CORES.join(',')}; load average (1, 5, 15 min): ${loadBefore} before, ${load()} after`);
    for (const [name, list] of [['library, 1,000 photos', runs.library], ['bare page, 1,000 cells', runs.bare]]) {
      const rates = list.map((x) => x.rate);
      const lags = list.map((x) => x.lagMs);
      const frames = list.map((x) => x.lagFrames);
      console.log(`${name}: ${pct(list.map((x) => x.typed), 50).toFixed(1)} keys/s typed, ${pct(rates, 50).toFixed(1)} keys/s handled (slowest burst ${Math.min(...rates).toFixed(1)}); the last key waited p50 ${pct(list.map((x) => x.waited), 50).toFixed(0)} ms to be handled; lag after the last key p50 ${pct(lags, 50).toFixed(0)} ms, max ${Math.max(...lags).toFixed(0)} ms; frames until shown p50 ${pct(frames, 50)}, max ${Math.max(...frames)}; every key counted: ${list.every((x) => x.right)}`);
    }
    console.log(`keys typed at ${(1000 / DELAY).toFixed(0)} a second at most; target: the library's lag within two frames of the last key`);
  } finally {
    busy.forEach((b) => b.kill());
    await session.close();
    driver.stop();
  }
}

await main();
