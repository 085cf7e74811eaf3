// Heavy SVG decorations in the real nubo-album window under Xvfb. For each
// drawing of frontend/test/svg/heavy-drawings.js, saved as an 800-unit wide
// element on the open spread of an album, a fresh window opens the album and
// the benchmark prints the time until the editor is usable (the spread shows
// the layer, drawn or marked, and the page answers two animation frames) and
// the web process's peak memory. The peer, in the same run, is the same
// album without the heavy layer. A watchdog ends the web process at 4 GB, and
// a case that is not usable within NUBO_BENCH_LIMIT_S (60) is reported so.
// Run: bash bench/heavy_drawings.sh   (after the build)
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createDocument, createElementNode } from '../frontend/src/document/model.js';
import { HEAVY_DRAWINGS, justUnder } from '../frontend/test/svg/heavy-drawings.js';
import { Driver, pressKeys, sleep } from '../tests/e2e-shell/webdriver.mjs';
import { saveProject } from '../tests/e2e-shell/projects.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const LIMIT_MS = Number(process.env.NUBO_BENCH_LIMIT_S || 60) * 1000;
const KILL_AT = 4 * 1024 * 1024 * 1024;
const ONLY = process.env.NUBO_BENCH_ONLY ? new RegExp(process.env.NUBO_BENCH_ONLY, 'i') : null;

function album(path, layers) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, name: 'Heavy', filePath: path });
  doc.spreads[1].nodes = layers.map((svg, i) => ({
    ...createElementNode({ name: `Ornament ${i + 1}`, category: 'Decor', svgContent: svg, transform: { x: 100 + (i % 5) * 100, y: 100 + Math.floor(i / 5) * 100, width: 800, height: 800, rotation: 0 } }),
    id: `heavy-${i + 1}`, zIndex: i + 1,
  }));
  doc.currentSpreadId = doc.spreads[1].id;
  saveProject(bin, path, doc, { carryOver: { kind: 'none' }, revision: 0 });
}

/** The lane's web processes (they carry its NUBO_E2E_DIR). */
function webProcesses() {
  const out = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`NUBO_E2E_DIR=${work}`)) continue;
      out.push(Number(pid));
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

const rss = (pid) => {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024;
  } catch {
    return 0;
  }
};

/** Samples the web processes every 50 ms: {peak, killed, stop()}. */
function watchdog() {
  const state = { peak: 0, killed: false };
  const timer = setInterval(() => {
    for (const pid of webProcesses()) {
      const bytes = rss(pid);
      state.peak = Math.max(state.peak, bytes);
      if (bytes > KILL_AT && !state.killed) {
        state.killed = true;
        process.kill(pid, 'SIGKILL');
      }
    }
  }, 50);
  state.stop = () => clearInterval(timer);
  return state;
}

/** A script in the page with a time limit of its own: its answer, or undefined when the page did not answer. */
async function ask(session, fn, ms = 1000) {
  const script = `const done = arguments[arguments.length - 1]; Promise.resolve((${fn})()).then((v) => done(v), () => done(null));`;
  try {
    const r = await fetch(`${session.driver.base}/session/${session.id}/execute/async`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ script, args: [] }), signal: AbortSignal.timeout(ms),
    });
    const json = await r.json();
    return r.ok ? json.value : undefined;
  } catch {
    return undefined;
  }
}

// The editor is usable once the spread shows its layers (drawn or marked) and two frames have passed.
const USABLE = (count) => `() => new Promise((done) => {
  const shown = document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="element"]').length >= ${count};
  if (!shown) { done(null); return; }
  requestAnimationFrame(() => requestAnimationFrame(() => done({
    marked: document.querySelectorAll('.nubo-page svg[role="img"] [data-undrawn]').length,
  })));
})`;

export async function measure(name, layers) {
  const path = join(work, 'Albums', `${name.replace(/[^A-Za-z0-9]+/g, '-')}.nubo`);
  album(path, layers);
  const driver = await Driver.start(join(work, 'app.log'));
  const dog = watchdog();
  const t0 = performance.now();
  let session;
  let result = null;
  try {
    session = await driver.newSession(bin, ['--automation', path]);
    while (performance.now() - t0 < LIMIT_MS && !dog.killed) {
      const answer = await ask(session, USABLE(Math.max(1, layers.length)));
      if (answer) {
        result = { ms: performance.now() - t0, marked: answer.marked };
        break;
      }
      await sleep(100);
    }
    // Painting may go on after the page answers: memory is watched a little longer.
    if (result && !dog.killed) await sleep(3000);
    if (result && !dog.killed && process.env.NUBO_BENCH_KEYS) {
      const before = (dog.peak / 1048576).toFixed(0);
      for (const keys of process.env.NUBO_BENCH_KEYS.split(',')) pressKeys(keys);
      const t1 = performance.now();
      while (performance.now() - t1 < LIMIT_MS && !dog.killed) {
        if (await ask(session, '() => new Promise((d) => requestAnimationFrame(() => requestAnimationFrame(() => d(true))))')) break;
      }
      await sleep(3000);
      result.zoom = `; after ${process.env.NUBO_BENCH_KEYS} (${((performance.now() - t1) / 1000).toFixed(1)} s): peak ${(dog.peak / 1048576).toFixed(0)} MB (before ${before} MB) ${await ask(session, '() => document.querySelector(".nubo-page").style.width')}`;
    }
  } finally {
    dog.stop();
    if (session) await Promise.race([session.close(), sleep(5000)]);
    driver.stop();
    for (const pid of webProcesses()) process.kill(pid, 'SIGKILL');
    await sleep(1000);
  }
  const mb = (dog.peak / 1048576).toFixed(0);
  if (dog.killed) return `${name}: web process killed at ${mb} MB (over 4 GB) before the editor was usable`;
  if (!result) return `${name}: not usable within ${LIMIT_MS / 1000} s; web process peak ${mb} MB`;
  return `${name}: usable in ${(result.ms / 1000).toFixed(1)} s, web process peak ${mb} MB${result.marked ? `, ${result.marked} layer(s) marked as not drawn` : ''}${result.zoom ?? ''}`;
}

async function main() {
  const small = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="#c5a059"/></svg>';
  const cases = [['peer: the same album with a small ornament', [small]]];
  for (const [name, svg] of HEAVY_DRAWINGS) cases.push([name, [svg]]);
  cases.push(['one drawing just under every bound', [justUnder()]]);
  cases.push(['ten drawings just under every bound on one spread', Array.from({ length: 10 }, () => justUnder())]);
  for (const [name, layers] of cases) {
    if (ONLY && !ONLY.test(name)) continue;
    console.log(await measure(name, layers));
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
