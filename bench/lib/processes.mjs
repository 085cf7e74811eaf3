// Timing whole processes for the benchmarks that compare ours with a peer
// program: each run is started, waited for and measured from outside by
// GNU time (wall seconds, user + system CPU seconds, peak resident size),
// the two sides taking turns so that a drift in the machine's speed touches
// both alike.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { median } from './window.mjs';

/** One run of `argv` under /usr/bin/time: {wallMs, cpuMs, peakMb, stdout}. */
export function timedRun(argv) {
  const dir = mkdtempSync(join(tmpdir(), 'nubo-bench-time-'));
  try {
    const report = join(dir, 'time');
    const stdout = execFileSync('/usr/bin/time', ['-o', report, '-f', '%e %U %S %M', ...argv], { encoding: 'utf8', maxBuffer: 1 << 26 });
    const [wall, user, system, peakKb] = readFileSync(report, 'utf8').trim().split('\n').pop().split(' ').map(Number);
    return { wallMs: wall * 1000, cpuMs: (user + system) * 1000, peakMb: Math.round(peakKb / 1024), stdout };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const summary = (runs, key) => ({ median: Math.round(median(runs.map((r) => r[key]))), samples: runs.map((r) => Math.round(r[key])) });

/**
 * `ours` and `peer` (argv arrays) run `rounds` times each, alternated, after
 * one unmeasured run of each. Answers both sides' wall and CPU milliseconds
 * (median and samples), peak memory, the ratios ours / peer of the medians
 * and the load average before and after.
 */
export function comparePrograms({ ours, peer, rounds }) {
  const before = loadavg();
  timedRun(ours);
  timedRun(peer);
  const runs = { ours: [], peer: [] };
  for (let r = 0; r < rounds; r += 1) {
    runs.ours.push(timedRun(ours));
    runs.peer.push(timedRun(peer));
  }
  const side = (list) => ({ wallMs: summary(list, 'wallMs'), cpuMs: summary(list, 'cpuMs'), peakMb: Math.max(...list.map((r) => r.peakMb)) });
  const result = { ours: side(runs.ours), peer: side(runs.peer) };
  result.ratioWall = +(result.ours.wallMs.median / result.peer.wallMs.median).toFixed(2);
  result.ratioCpu = +(result.ours.cpuMs.median / result.peer.cpuMs.median).toFixed(2);
  result.loadAverage = { before: before.map((v) => +v.toFixed(2)), after: loadavg().map((v) => +v.toFixed(2)) };
  return result;
}

/**
 * The window's web processes: those whose environment holds `entry` (such as
 * "HOME=/tmp/…", the home a benchmark window was started in).
 */
export function webProcesses(entry) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(entry)) continue;
      out.push(Number(pid));
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

/** A process's resident size in bytes (0 once it has ended). */
export function residentBytes(pid) {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
  } catch {
    return 0;
  }
}
