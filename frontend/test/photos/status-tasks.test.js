// The status bar's tasks of the photo jobs tell one story: the analysis
// counts the photos the import will still hand it, one time left shows on the
// task that ends last (quick design's planning added while it waits), new
// counts are told at most once a second, and Stop and Cancel keep their
// meanings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createImportStore } from '../../src/photos/import.js';
import { followPhotoJobTasks } from '../../src/photos/status-tasks.js';
import { createTaskRegistry, taskTimeLeftMs } from '../../src/editor-state/tasks.js';

function setup({ quick = () => null } = {}) {
  let clock = 0;
  const pending = [];
  const timers = {
    setTimeout: (fn, ms) => { const t = { fn, at: clock + ms }; pending.push(t); return t; },
    clearTimeout: (t) => { const i = pending.indexOf(t); if (i >= 0) pending.splice(i, 1); },
  };
  const advance = (ms) => {
    clock += ms;
    for (const t of pending.filter((p) => p.at <= clock)) { pending.splice(pending.indexOf(t), 1); t.fn(); }
  };
  const pressed = [];
  const jobs = { store: createImportStore(), cancelImportJob: () => pressed.push('cancel'), stopPhotoAnalysis: () => pressed.push('stop') };
  const tasks = createTaskRegistry({ now: () => clock });
  let reports = 0;
  tasks.subscribe(() => { reports += 1; });
  const stop = followPhotoJobTasks(jobs, { tasks, locale: () => 'en', quick, now: () => clock, timers });
  const shown = () => Object.fromEntries(tasks.getState().tasks.map((t) => [t.id, { label: t.label, done: t.done, total: t.total, left: taskTimeLeftMs(t) }]));
  return { jobs, tasks, shown, advance, pressed, stop, reports: () => reports };
}

test('an import with the analysis beside it: the analysis counts the photos still to come, and one time left shows where the work ends', () => {
  const s = setup();
  const set = (patch) => s.jobs.store.setState(patch);
  set({ stage: 'scanning' });
  assert.deepEqual(s.shown(), { 'photo-import': { label: 'Scanning folders…', done: null, total: null, left: null } });
  set({ stage: 'processing', progress: { jobId: 'j', done: 0, total: 1000, failed: 0, currentFile: null, cancelling: false }, analysisAhead: 1000 });
  set({ timeLeftMs: 300000 });
  s.advance(1000);
  assert.deepEqual(s.shown()['photo-import'], { label: 'Importing photos', done: 0, total: 1000, left: 300000 }, 'no analysis yet: the import tells the whole time left');
  set({ progress: { jobId: 'j', done: 16, total: 1000, failed: 0, currentFile: '/a.jpg', cancelling: false }, analysisAhead: 984,
    analysis: { running: true, done: 0, total: 16 } });
  assert.deepEqual(s.shown(), {
    'photo-import': { label: 'Importing photos', done: 16, total: 1000, left: null },
    'photo-analysis': { label: 'Analysing photos', done: 0, total: 1000, left: 300000 },
  });
  // Stop and Cancel each do their own thing.
  s.tasks.getState().tasks.find((t) => t.id === 'photo-analysis').onStop();
  s.tasks.getState().tasks.find((t) => t.id === 'photo-import').onStop();
  assert.deepEqual(s.pressed, ['stop', 'cancel']);
  set({ stage: 'idle', progress: null, analysisAhead: 0, analysis: { running: true, done: 300, total: 990 } });
  assert.deepEqual(Object.keys(s.shown()), ['photo-analysis'], 'the import task ends at once');
  set({ analysis: { running: false, done: 990, total: 990 }, timeLeftMs: null });
  assert.deepEqual(s.shown(), {});
  s.stop();
});

test('new counts are told at most once a second, the last one always; quick design adds its planning to the time left', () => {
  const s = setup({ quick: () => ({ planMs: 15000 }) });
  s.jobs.store.setState({ analysis: { running: true, done: 0, total: 400 }, timeLeftMs: 100000 });
  const before = s.reports();
  for (let done = 1; done <= 40; done += 1) {
    s.jobs.store.setState({ analysis: { running: true, done, total: 400 } });
    s.advance(10);
  }
  assert.ok(s.reports() - before <= 1, `${s.reports() - before} reports in 0.4 s`);
  s.advance(1000);
  assert.deepEqual(s.shown()['photo-analysis'], { label: 'Analysing photos', done: 40, total: 400, left: 115000 });
  s.stop();
  assert.deepEqual(s.shown(), {}, 'the tasks end with the editor');
});
