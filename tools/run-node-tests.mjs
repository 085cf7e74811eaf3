// Runs the front end's node tests: every file node's test runner would find
// from frontend/ (all scripts below test/), each in its own `node --test`
// process as the runner itself would, `--jobs` at a time. The slowest files
// of the last run start first (their times are kept in build/), so that a
// long screen test does not start last and leave the other cores idle. Each
// file's report is printed whole when it ends; at the end the slowest ten
// files with their times, and a closing line with the counts.
//
//   node tools/run-node-tests.mjs [--jobs N] [--times FILE] [file...]
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { readTimes, takeOption, writeTimes } from './run-times.mjs';

const root = resolve(dirname(new URL(import.meta.url).pathname), '..');
const frontend = join(root, 'frontend');
const args = process.argv.slice(2);
const option = (name, fallback) => takeOption(args, name, fallback);
const jobs = Math.max(1, Number(option('--jobs', availableParallelism())));
const timesFile = option('--times', join(root, 'build', 'node-test-times.tsv'));

/** Scripts below test/, as node's runner finds them (node_modules left out). */
function testFiles(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === 'node_modules') continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...testFiles(path));
    else if (/\.(c|m)?js$/.test(entry.name)) found.push(path);
  }
  return found;
}

const files = (args.length ? args.map((f) => resolve(frontend, f)) : testFiles(join(frontend, 'test'))).sort();
const known = readTimes(timesFile, join(root, 'tools', 'node-test-times.tsv'));
// Slowest known first; files never timed (new ones) before the quick ones.
const order = [...files].sort((a, b) => (known.get(relative(frontend, b)) ?? 60) - (known.get(relative(frontend, a)) ?? 60));

const counts = { pass: 0, fail: 0, skipped: 0 };
const times = [];
const failed = [];

function runFile(file) {
  return new Promise((done) => {
    const started = performance.now();
    const child = spawn(process.execPath, ['--test', '--test-reporter=spec', file], {
      cwd: frontend, stdio: ['ignore', 'pipe', 'pipe'], env: process.env,
    });
    const out = [];
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => out.push(chunk));
    child.on('close', (code, signal) => {
      const seconds = (performance.now() - started) / 1000;
      const text = Buffer.concat(out).toString('utf8');
      const count = (name) => Number(new RegExp(`^ℹ ${name} (\\d+)$`, 'm').exec(text)?.[1] ?? 0);
      counts.pass += count('pass');
      counts.fail += count('fail') + count('cancelled');
      counts.skipped += count('skipped');
      const name = relative(frontend, file);
      times.push([seconds, name]);
      const ok = code === 0;
      if (!ok) {
        // The spec reporter marks each failed test with a cross; the summary
        // at the end names them, so the tail of a long log says what failed.
        const tests = [...new Set(text.split('\n').filter((l) => /^\s*✖ /.test(l)).map((l) => l.trim().replace(/ \([\d.]+ms\)$/, '')))];
        failed.push({ name, tests: tests.filter((t) => t !== '✖ failing tests:') });
        // A file that died before reporting a failure still fails the run.
        if (count('fail') + count('cancelled') === 0) counts.fail += 1;
      }
      process.stdout.write(`── ${name} (${seconds.toFixed(1)} s)${ok ? '' : ` FAILED (${signal ?? `exit ${code}`})`}\n`);
      if (!ok || process.env.NUBO_NODE_TESTS_VERBOSE) process.stdout.write(text.endsWith('\n') ? text : `${text}\n`);
      done();
    });
  });
}

const queue = [...order];
await Promise.all(Array.from({ length: Math.min(jobs, queue.length) }, async () => {
  while (queue.length) await runFile(queue.shift());
}));

times.sort((a, b) => b[0] - a[0]);
writeTimes(timesFile, times);
console.log('\nSlowest node test files:');
for (const [seconds, name] of times.slice(0, 10)) console.log(`${seconds.toFixed(1).padStart(8)} s  ${name}`);
if (failed.length) {
  console.log('\nFailed files:');
  for (const { name, tests } of failed) {
    console.log(`  ${name}`);
    for (const test of tests.slice(0, 10)) console.log(`    ${test}`);
  }
}
console.log(`\n${counts.pass} passed, ${counts.fail} failed, ${counts.skipped} skipped`);
process.exitCode = failed.length ? 1 : 0;
