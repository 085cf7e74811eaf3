// Culling in the photo library of the real nubo-album window: an album of
// 2,000 photos (proxies 2000 × 1333 JPEG and 320 × 213 thumbnails, as an
// import writes them), the library grid focused on the
// first photo, then 200 presses of → each followed by a digit (a rating),
// typed by xdotool. Each → is timed from its key event in the page to the
// first frame after which the next photo's proxy is drawn in the Photo info
// panel (the image decoded, then an animation frame and a task). The peer is
// a bare page in the same web view that swaps one <img> through the same
// proxy files on each →; the library's presses that scrolled the grid are
// also given apart. Target: p95 ≤ 33 ms (two 60 Hz frames) and no
// slower than the peer. The two alternate in rounds (NUBO_BENCH_ROUNDS, 4 by
// default) so that a change of the machine's load falls on both; the load
// average is printed with the figures.
// Run: bash bench/photo_library.sh   (after the build)
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { Driver, pressKeys, resizePage, sleep, until } from '../tests/e2e-shell/webdriver.mjs';
import { createDocument } from '../frontend/src/document/model.js';
import { saveProject } from '../tests/e2e-shell/projects.mjs';
import { pct } from './lib/window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const PRESSES = Number(process.env.NUBO_BENCH_PRESSES || 200);
const ROUNDS = Math.max(1, Number(process.env.NUBO_BENCH_ROUNDS || 4));
const PHOTOS = 2000;
const project = join(work, 'Albums', 'Cull.nubo');
const proxies = join(process.env.XDG_CACHE_HOME, 'com.nubo.album', 'proxies');

// NUBO_BENCH_FIXTURES names a folder that keeps the drawn proxies between runs
// (drawing them takes minutes); they are copied into the program's cache.
function makeProxies(count) {
  const kept = process.env.NUBO_BENCH_FIXTURES || proxies;
  mkdirSync(kept, { recursive: true });
  const script = Array.from({ length: count }, (_, i) => {
    const a = `rgb(${(i * 37) % 256},${(i * 91) % 256},${(i * 53 + 90) % 256})`;
    const proxy = join(kept, `p${i}.jpg`);
    const thumb = join(kept, `t${i}.jpg`);
    if (existsSync(proxy) && existsSync(thumb)) return null;
    return `convert -size 2000x1333 'gradient:${a}-#e8c8a0' -swirl ${(i * 13) % 360} -quality 85 '${proxy}' && convert '${proxy}' -resize 320x320 -quality 85 '${thumb}'`;
  }).filter(Boolean).join('\n');
  if (script) execFileSync('xargs', ['-P3', '-d', '\n', '-n1', 'sh', '-c'], { input: script });
  if (kept !== proxies) cpSync(kept, proxies, { recursive: true });
  return Array.from({ length: count }, (_, i) => ({ proxy: join(proxies, `p${i}.jpg`), thumb: join(proxies, `t${i}.jpg`) }));
}

function saveAlbum(files) {
  const doc = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, groomName: 'Minh', brideName: 'Lan', filePath: project });
  doc.assets = Array.from({ length: PHOTOS }, (_, i) => {
    const file = files[i % files.length];
    return {
      id: `a${i}`, name: `DSC_${String(i).padStart(4, '0')}.jpg`, originalPath: file.proxy, width: 6000, height: 4000, rating: 0, rejected: false,
      isBlackAndWhite: false, proxyPath: file.proxy, thumbPath: file.thumb, proxyWidth: 2000, proxyHeight: 1333,
    };
  });
  saveProject(bin, project, doc);
}

// In the page: each → starts a sample that ends one frame after the wanted proxy is drawn.
// Beside it the phases: the key's own task (handlers and the render they flush),
// the first frame that sees the new source, the frame that sees it decoded, and
// for each digit the task and the frame after it (the rating edit).
const PROBE = `(mode) => {
  const samples = [];
  const scrolled = [];
  const phases = { task: [], swapped: [], decoded: [], rateTask: [], rateFrame: [] };
  const channel = new MessageChannel();
  const after = (fn) => { const c = new MessageChannel(); c.port1.onmessage = fn; c.port2.postMessage(0); };
  const imageNow = () => (mode === 'library' ? document.querySelector('.ph-preview img') : document.querySelector('#bench-bare img'));
  let shown = imageNow()?.src ?? null;
  const onKey = (e) => {
    const start = performance.now();
    if (/^Digit[0-5]$/.test(e.code)) {
      after(() => {
        phases.rateTask.push(performance.now() - start);
        requestAnimationFrame(() => after(() => phases.rateFrame.push(performance.now() - start)));
      });
      return;
    }
    if (e.key !== 'ArrowRight') return;
    const grid = document.querySelector('.ph-grid');
    const top = grid ? grid.scrollTop : 0;
    after(() => phases.task.push(performance.now() - start));
    let swapped = false;
    const check = () => {
      const img = imageNow();
      if (!img || img.src === shown) { requestAnimationFrame(check); return; }
      if (!swapped) { swapped = true; phases.swapped.push(performance.now() - start); }
      if (!img.complete || img.naturalWidth === 0) { requestAnimationFrame(check); return; }
      phases.decoded.push(performance.now() - start);
      shown = img.src;
      requestAnimationFrame(() => {
        channel.port1.onmessage = () => {
          samples.push(performance.now() - start);
          scrolled.push(grid ? grid.scrollTop !== top : false);
        };
        channel.port2.postMessage(0);
      });
    };
    requestAnimationFrame(check);
  };
  window.addEventListener('keydown', onKey, true);
  window.__bench = { samples, scrolled, phases, stop: () => window.removeEventListener('keydown', onKey, true) };
  return true;
}`;

// The peer: one image over the window, its source swapped to the next proxy on each →.
const BARE = `(urls) => {
  const host = document.createElement('div');
  host.id = 'bench-bare';
  host.tabIndex = 0;
  host.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#111;display:flex;align-items:center;justify-content:center';
  const img = document.createElement('img');
  img.style.cssText = 'max-width:280px;max-height:210px';
  img.src = urls[0];
  host.appendChild(img);
  document.body.appendChild(host);
  let at = 0;
  host.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'ArrowRight') { at += 1; img.src = urls[at % urls.length]; }
  }, true);
  return true;
}`;

const spread = (list) => (list.length ? `p50 ${pct(list, 50).toFixed(1)} / p95 ${pct(list, 95).toFixed(1)}` : '–');
const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');

/** One round of `count` presses in `mode`; the samples and phases are added to `into`. */
async function presses(session, mode, count, into) {
  // The bare page covers the library and takes the keys while it is shown.
  await session.run(`(bare) => {
    const host = document.querySelector('#bench-bare');
    host.style.display = bare ? 'flex' : 'none';
    if (bare) host.focus(); else host.blur();
    return true;
  }`, mode === 'bare');
  await session.run(PROBE, mode);
  for (let i = 0; i < count; i += 1) {
    pressKeys('Right');
    await sleep(60);
    pressKeys(String((i % 5) + 1));
    await sleep(60);
  }
  await sleep(800);
  const { samples, scrolled, phases } = await session.run(`() => { window.__bench.stop(); const { samples, scrolled, phases } = window.__bench; return { samples, scrolled, phases }; }`);
  into.samples.push(...samples);
  into.scrolled.push(...scrolled);
  for (const [k, v] of Object.entries(phases)) (into.phases[k] ??= []).push(...v);
}

const report = (name, { phases }) => console.error(`  ${name} phases (ms from the key): → task ${spread(phases.task)}, source swapped ${spread(phases.swapped)},`
  + ` decoded ${spread(phases.decoded)}; digit task ${spread(phases.rateTask)}, digit frame ${spread(phases.rateFrame)}`);

async function main() {
  const files = makeProxies(PRESSES + 1);
  saveAlbum(files);
  const driver = await Driver.start(join(work, 'app.log'));
  const session = await driver.newSession(bin, ['--automation', project]);
  try {
    await until(() => session.run(`() => !!document.querySelector('.shell-root')`), 'the editor');
    await resizePage(session, 1600, 1000);
    await session.run(`() => { document.querySelector('[role="radio"][aria-label="Thư viện ảnh"]')?.click(); return true; }`);
    await until(() => session.run(`() => document.querySelectorAll('.ph-library .ph-tile').length > 0`), 'the library grid');
    await session.run(`() => { document.querySelector('.ph-tile[data-asset-id="a0"]').click(); return true; }`);
    await until(() => session.run(`() => document.querySelector('.ph-preview img')?.complete === true`), 'the first proxy');
    const built = await session.run(`() => document.querySelectorAll('.ph-library .ph-tile').length`);
    const urls = await session.run(`(n) => { const img = document.querySelector('.ph-preview img'); const base = img.src.replace(/p\\d+\\.jpg.*$/, ''); return Array.from({ length: n }, (_, i) => base + 'p' + i + '.jpg' + '?bare'); }`, PRESSES + 1);
    await session.run(BARE, urls);
    const loadBefore = load();
    console.error(`culling in the library (${built} tiles built of ${PHOTOS}) and on the bare page, ${ROUNDS} rounds each`);
    const runs = { library: { samples: [], scrolled: [], phases: {} }, bare: { samples: [], scrolled: [], phases: {} } };
    for (let r = 0; r < ROUNDS; r += 1) {
      const count = Math.floor(PRESSES / ROUNDS) + (r < PRESSES % ROUNDS ? 1 : 0);
      await presses(session, 'library', count, runs.library);
      await presses(session, 'bare', count, runs.bare);
    }
    const ratings = await session.run(`() => [...document.querySelectorAll('.ph-tile .ph-stars')].length`);
    report('library', runs.library);
    report('bare page', runs.bare);
    const library = runs.library.samples;
    const bare = runs.bare.samples;
    console.log(`load average (1, 5, 15 min): ${loadBefore} before, ${load()} after`);
    const line = (name, s) => `${name}: ${s.length} proxies drawn, p50 ${pct(s, 50).toFixed(1)} ms, p95 ${pct(s, 95).toFixed(1)} ms, max ${Math.max(...s).toFixed(1)} ms`;
    console.log(line(`library (${PHOTOS} photos, rating after each →; ${ratings} rated tiles in view)`, library));
    console.log(line('bare page swapping one image', bare));
    // The grid scrolls a row when the focus leaves the view: those presses apart.
    const byScroll = (wanted) => library.filter((_, i) => runs.library.scrolled[i] === wanted);
    if (byScroll(true).length) console.log(line('  library, presses that scrolled the grid', byScroll(true)));
    console.log(line('  library, presses that did not scroll', byScroll(false)));
    console.log(`target: library p95 ≤ 33 ms and ≤ the bare page's p95 (${pct(bare, 95).toFixed(1)} ms)`);
  } finally {
    await session.close();
    driver.stop();
  }
}

await main();
