// Runs the end-to-end lanes (tests/lanes/*.sh), `--jobs` at a time. A lane
// spends much of its time waiting on its window (a process starting, a file
// written, a frame drawn), so two lanes side by side finish sooner than one
// after the other even on two cores. Each lane has its own home, D-Bus
// session and X screen; the screen's number is handed out here
// (NUBO_LANE_DISPLAY), so two lanes starting together never race for one.
// Side by side, each lane's overall limit is doubled (NUBO_LANE_TIMEOUT_FACTOR).
// The slowest lanes of the last run start first. Each lane's output is printed
// whole when it ends; at the end each lane's time and the failed lanes.
//
//   node tools/run-lanes.mjs [--jobs N] [--times FILE] [lane.sh...]
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { readTimes, takeOption, writeTimes } from './run-times.mjs';

const root = resolve(dirname(new URL(import.meta.url).pathname), '..');
const args = process.argv.slice(2);
const option = (name, fallback) => takeOption(args, name, fallback);
const jobs = Math.max(1, Number(option('--jobs', 2)));
const timesFile = option('--times', join(root, 'build', 'lane-times.tsv'));
const laneDir = join(root, 'tests', 'lanes');
const lanes = (args.length ? args.map((f) => resolve(f)) : readdirSync(laneDir).filter((f) => f.endsWith('.sh')).map((f) => join(laneDir, f))).sort();

const known = readTimes(timesFile, join(root, 'tools', 'lane-times.tsv'));
const order = [...lanes].sort((a, b) => (known.get(basename(b)) ?? 60) - (known.get(basename(a)) ?? 60));

// X screens in use by this run; a number whose lock file exists belongs to
// some other X server and is passed over.
const displaysInUse = new Set();
function takeDisplay() {
  for (let n = 110; ; n += 1) {
    if (!displaysInUse.has(n) && !existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) {
      displaysInUse.add(n);
      return n;
    }
  }
}

const times = [];
const failed = [];

function runLane(lane) {
  return new Promise((done) => {
    const name = basename(lane);
    const display = takeDisplay();
    const started = performance.now();
    process.stdout.write(`== lane ${name} started\n`);
    const child = spawn('bash', [lane], {
      cwd: root,
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, NUBO_LANE_DISPLAY: String(display), NUBO_LANE_TIMEOUT_FACTOR: jobs > 1 ? '2' : '1' },
    });
    const out = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => out.push(chunk));
    child.on('close', (code, signal) => {
      displaysInUse.delete(display);
      const seconds = (performance.now() - started) / 1000;
      const ok = code === 0;
      times.push([seconds, name, ok]);
      if (!ok) failed.push(name);
      const text = Buffer.concat(out).toString('utf8');
      process.stdout.write(`== lane ${name}\n${text.endsWith('\n') || text === '' ? text : `${text}\n`}`);
      process.stdout.write(`== lane ${name} ${ok ? 'passed' : `FAILED (${signal ?? `exit ${code}`})`} in ${seconds.toFixed(0)} s\n`);
      done();
    });
  });
}

const queue = [...order];
await Promise.all(Array.from({ length: Math.min(jobs, queue.length) }, async () => {
  while (queue.length) await runLane(queue.shift());
}));

writeTimes(timesFile, times);
console.log(`\nLanes (${jobs} at a time):`);
for (const [seconds, name, ok] of [...times].sort((a, b) => a[1].localeCompare(b[1]))) {
  console.log(`${seconds.toFixed(0).padStart(6)} s  lane ${name}${ok ? '' : '  (FAILED)'}`);
}
if (failed.length) console.log(`\nFailed lanes: ${failed.join(' ')}`);
console.log(`\n${times.length - failed.length} of ${times.length} lanes passed`);
process.exitCode = failed.length ? 1 : 0;
