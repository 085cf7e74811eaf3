// What the two test runners (run-node-tests.mjs, run-lanes.mjs) share: their
// command-line options and the times of the last run, which order the next
// one (slowest first). A fresh clone has no times of its own yet: it reads
// the ones kept in tools/ (a two-core run's).
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

/** Takes `name value` out of `args`; answers the value or `fallback`. */
export function takeOption(args, name, fallback) {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const [, value] = args.splice(i, 2);
  return value;
}

/** The seconds of each name in `file`, or in `kept` when `file` is missing. */
export function readTimes(file, kept) {
  const known = new Map();
  const read = existsSync(file) ? file : kept;
  if (!existsSync(read)) return known;
  for (const line of readFileSync(read, 'utf8').split('\n')) {
    const [seconds, name] = line.split('\t');
    if (name) known.set(name, Number(seconds));
  }
  return known;
}

/** Writes [seconds, name] pairs, slowest first; a failure only loses the order of the next run. */
export function writeTimes(file, times) {
  try {
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, [...times].sort((a, b) => b[0] - a[0]).map(([s, n]) => `${s.toFixed(1)}\t${n}`).join('\n') + '\n');
  } catch {
    // the times only order the next run
  }
}
