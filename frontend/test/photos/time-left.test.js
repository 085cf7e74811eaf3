// The time left of an import with the analysis beside it, reckoned from what
// each photo costs in CPU and the CPU the work gets, against simulated runs of
// a two-core machine: the import first (the analysis below its priority),
// then the analysis alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createWorkClock } from '../../src/photos/time-left.js';

/**
 * A run of `photos` photos sampled every 2 s: the import costs `importCost`
 * and an analysis `analysisCost` core-seconds a photo; while the import runs
 * the work gets `during` cores, of which the analysis `beside`; after it,
 * `after` cores. The CPU counters start at `cpuBefore` (an earlier run's).
 * Answers [{at (s), left (true ms left), estimate}].
 */
function simulate({ photos = 1000, importCost = 0.26, analysisCost = 0.5, during = 2, beside = 0.1, after = 2, cpuBefore = 0 }) {
  let now = 0;
  const clock = createWorkClock({ now: () => now * 1000 });
  let imported = 0;
  let analysed = 0;
  const trail = [];
  for (let t = 0; imported < photos || analysed < photos; t += 2) {
    now = t;
    clock.sample({
      importDone: Math.floor(imported), importLeft: photos - Math.floor(imported), analysisDone: Math.floor(analysed),
      analysisLeft: photos - Math.floor(analysed),
      importCpuMs: cpuBefore + Math.floor(imported) * importCost * 1000, analysisCpuMs: cpuBefore + Math.floor(analysed) * analysisCost * 1000,
    });
    trail.push({ at: t, estimate: clock.timeLeftMs() });
    for (let step = 0; step < 20; step += 1) {
      const dt = 0.1;
      if (imported < photos) {
        imported = Math.min(photos, imported + ((during - beside) * dt) / importCost);
        analysed = Math.min(imported, analysed + (beside * dt) / analysisCost);
      } else analysed = Math.min(photos, analysed + (after * dt) / analysisCost);
    }
  }
  const end = trail.at(-1).at;
  return trail.map((r) => ({ ...r, left: (end - r.at) * 1000 }));
}

test('from the first minute the time left is within a third of the truth, on quiet and on busy cores', () => {
  const cases = [
    ['quiet cores', {}],
    ['a previous import and analysis in this run', { cpuBefore: 90000 }],
    ['raw files, dear to import', { importCost: 1.2 }],
    // On busy cores the work gets fewer cores once the import's three threads are done.
    ['busy cores', { during: 1.2, beside: 0.05, after: 0.95 }],
  ];
  for (const [what, run] of cases) {
    const trail = simulate(run);
    const judged = trail.filter((r) => r.at >= 60 && r.left > 20000);
    assert.ok(judged.length > 20, what);
    for (const r of judged) {
      assert.notEqual(r.estimate, null, `${what} at ${r.at} s`);
      const error = Math.abs(r.estimate - r.left) / r.left;
      assert.ok(error <= 1 / 3, `${what} at ${r.at} s: ${Math.round(r.estimate / 1000)} s said, ${r.left / 1000} s true`);
    }
  }
});

test('nothing is said before each kind of work has shown what a photo costs; nothing left is 0', () => {
  let now = 0;
  const clock = createWorkClock({ now: () => now });
  const at = (ms, s) => { now = ms; clock.sample(s); return clock.timeLeftMs(); };
  const base = { importDone: 0, importLeft: 100, analysisDone: 0, analysisLeft: 100, importCpuMs: 500, analysisCpuMs: 700 };
  assert.equal(at(0, base), null);
  // Photos read, none analysed yet: the analysis still to come has no cost to go by.
  assert.equal(at(10000, { ...base, importDone: 40, importLeft: 60, importCpuMs: 500 + 40 * 250 }), null);
  const known = at(20000, { ...base, importDone: 80, importLeft: 20, analysisDone: 4, analysisLeft: 96, importCpuMs: 500 + 80 * 250, analysisCpuMs: 700 + 4 * 500 });
  assert.ok(known > 0);
  // Malformed figures are not taken.
  assert.equal(at(22000, { ...base, importDone: Number.NaN }), known);
  assert.equal(at(40000, { ...base, importDone: 100, importLeft: 0, analysisDone: 100, analysisLeft: 0, importCpuMs: 500 + 100 * 250, analysisCpuMs: 700 + 100 * 500 }), 0);
  clock.reset();
  assert.equal(clock.timeLeftMs(), null);
});
