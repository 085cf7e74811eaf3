// What a decoration over the pixel budget at print resolution costs the real
// nubo-album window (WebKitGTK under Xvfb) to print: a 500 × 350 mm spread at
// 300 dpi (5906 × 4135) with a light leak of ten blurred ellipses over it,
// printed as a picture at the density its buffers fit, and the same with the
// costliest buffered drawing the budget accepts (11 masks and 10 blurs over
// the whole drawing). Each case in a fresh window, the web process's peak
// memory sampled every 20 ms: the spread without the decoration (paper),
// with it (picture), and the decoration's own markup drawn straight onto a
// canvas of the print's size (direct: what the vector drawing would ask of
// the engine without the budget). Medians of
// NUBO_BENCH_RUNS (3) windows; past 4 GB the web process is ended.
// Run: xvfb-run -a node bench/decoration_picture.mjs   (after the build; NUBO_ALBUM_BIN)
import { join } from 'node:path';
import { buildRasterBundle } from '../tests/e2e-rasterize/bundle.mjs';
import { residentBytes, webProcesses } from './lib/processes.mjs';
import { inWindow, median } from './lib/window.mjs';

const root = new URL('..', import.meta.url).pathname;
const bin = process.env.NUBO_ALBUM_BIN ?? join(root, 'build/bin/nubo-album');
const RUNS = Number(process.env.NUBO_BENCH_RUNS || 3);
const KILL_AT = 4 * 1024 * 1024 * 1024;
const log = (...a) => console.error(...a);
const mb = (bytes) => Math.round(bytes / 1048576);

const bundle = await buildRasterBundle();

async function measure(kind, drawing) {
  return inWindow(bin, 'nubo-bench-picture-', async ({ work, session }) => {
    await session.request('POST', '/timeouts', { script: 600000 });
    await session.run(`() => { ${bundle}; return true; }`);
    const state = { before: 0, peak: 0, killed: false };
    for (const pid of webProcesses(`HOME=${work}`)) state.before += residentBytes(pid);
    const timer = setInterval(() => {
      let sum = 0;
      for (const pid of webProcesses(`HOME=${work}`)) {
        const bytes = residentBytes(pid);
        sum += bytes;
        if (bytes > KILL_AT && !state.killed) {
          state.killed = true;
          process.kill(pid, 'SIGKILL');
        }
      }
      state.peak = Math.max(state.peak, sum);
    }, 20);
    try {
      const r = await session.run('(k, d) => window.__checks.printMemoryCase(k, d)', kind, drawing);
      return { ...r, before: state.before, peak: state.peak, killed: false };
    } catch (error) {
      return { error: String(error?.message ?? error).slice(0, 200), before: state.before, peak: state.peak, killed: state.killed };
    } finally {
      clearInterval(timer);
    }
  });
}

const result = {};
for (const drawing of ['leak', 'buffered']) {
  for (const kind of ['paper', 'picture', 'direct']) {
    if (kind === 'paper' && drawing !== 'leak') continue;
    const runs = [];
    for (let i = 0; i < RUNS; i += 1) {
      const r = await measure(kind, drawing);
      log(kind, drawing, JSON.stringify({ ...r, before: mb(r.before), peak: mb(r.peak) }));
      runs.push(r);
      if (r.killed || r.error) break;
    }
    const done = runs.filter((r) => !r.error);
    result[kind === 'paper' ? kind : `${kind} ${drawing}`] = {
      peakMB: done.length ? median(done.map((r) => mb(r.peak))) : null,
      addedMB: done.length ? median(done.map((r) => mb(r.peak - r.before))) : null,
      ms: done.length ? Math.round(median(done.map((r) => r.ms))) : null,
      warnings: done[0]?.warnings ?? null,
      failed: runs.find((r) => r.error)?.error ?? null,
      killedOver4GB: runs.some((r) => r.killed),
    };
  }
}
console.log(JSON.stringify(result));
