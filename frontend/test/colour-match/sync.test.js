// Colour sync with a backend stand-in: groups, the fraction and the chosen
// references, the anchor mode, three calls in flight, the job's progress,
// slowness and cancel, the one undo step that stores the ids (skipping a
// photo replaced meanwhile), the messages, and the inspector's sync edits.
import { FAILURE_SENTENCES, describeFailure, failureDetails } from '../../src/ui/failure.js';
import { describe, it, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from 'zustand/vanilla';
import { createDocumentStore } from '../../src/document/store.js';
import { createTaskRegistry } from '../../src/editor-state/tasks.js';
import { decodeMatchId } from '../../src/color/match-id.js';
import {
  groupSyncTasks, anchorSyncTasks, syncCandidates, runColourSync, cancelColourSync, colourSyncJob, evenlyChosen, colourSyncProgressText,
} from '../../src/colour-match/sync.js';
import {
  syncSelectedPhotoColors, matchPhotoColorsTo, syncOpenSpreadColors, syncSpreadColors, selectionSyncState, canMatchPhotoColorsTo,
  canSyncOpenSpreadColors, removeColourSync, setColourSyncStrength,
} from '../../src/colour-match/actions.js';
import { albumWithPhotos, proxies, matchAnswer, heldBackend, recordingNotify } from './fixtures.js';

const flush = () => new Promise((r) => setImmediate(r));
const quietLog = () => {
  const lines = [];
  return { lines, warn: (m) => lines.push(m) };
};

/** An editor context over a fresh store holding `doc`, with the sync's stand-ins. */
function editor(doc, { selection = [], backend = heldBackend(), desktop = true } = {}) {
  const documentStore = createDocumentStore();
  documentStore.load(doc);
  const notify = recordingNotify();
  const tasks = createTaskRegistry();
  const log = quietLog();
  const timers = [];
  const ctx = {
    documentStore,
    workspace: createStore(() => ({ currentSpreadId: doc.spreads[1].id, selectedNodeIds: selection })),
    notify,
    colourSyncDeps: {
      compute: backend.compute, desktop, tasks, log, locale: () => 'en',
      setTimer: (fn) => { timers.push(fn); return timers.length; }, clearTimer: () => {},
    },
  };
  return { ctx, backend, notify, tasks, log, timers, doc: () => documentStore.getState().document, store: documentStore };
}

const nodeOf = (doc, id) => doc.spreads[1].nodes.find((n) => n.id === id);

beforeEach(() => {
  // A test that failed half-way must not leave a job behind.
  cancelColourSync();
  colourSyncJob.setState({ job: null });
});

describe('sync groups', () => {
  it('count each photo once: three photos, one of them twice, move 2/3 toward the other two', () => {
    const doc = albumWithPhotos(3, { layers: [0, 1, 1, 2] });
    const group = groupSyncTasks('s', syncCandidates(doc, doc.spreads[1]));
    assert.deepEqual(group.tasks.map((t) => [t.nodeId, t.referencePaths, t.fraction]), [
      ['n0', proxies(1, 2), 2 / 3], ['n1', proxies(0, 2), 2 / 3], ['n2', proxies(0, 2), 2 / 3], ['n3', proxies(0, 1), 2 / 3],
    ]);
    // One photo placed twice beside one other makes a group of two photos.
    const pair = groupSyncTasks('s', syncCandidates(albumWithPhotos(2, { layers: [0, 0, 1] }), albumWithPhotos(2, { layers: [0, 0, 1] }).spreads[1]));
    assert.deepEqual(pair.tasks.map((t) => [t.nodeId, t.fraction]), [['n0', 0.5], ['n1', 0.5], ['n2', 0.5]]);
    // Fewer than two different photos, or photos without a proxy, make no group.
    assert.equal(groupSyncTasks('s', syncCandidates(albumWithPhotos(1, { layers: [0, 0] }), albumWithPhotos(1, { layers: [0, 0] }).spreads[1])), null);
    const noProxy = albumWithPhotos(2, { withoutProxy: [1] });
    assert.equal(groupSyncTasks('s', syncCandidates(noProxy, noProxy.spreads[1])), null);
  });

  it('take at most five references, spread evenly: positions 0, 2, 4, 5 and 7 of eight', () => {
    const doc = albumWithPhotos(9);
    const group = groupSyncTasks('s', syncCandidates(doc, doc.spreads[1]));
    assert.deepEqual(group.tasks[0].referencePaths, proxies(1, 3, 5, 6, 8));
    assert.deepEqual(evenlyChosen([0, 1, 2, 3, 4, 5, 6, 7]), [0, 2, 4, 5, 7]);
    assert.deepEqual(evenlyChosen([0, 1, 2]), [0, 1, 2]);
  });

  it('leave hidden layers out of a whole-spread sync', () => {
    const doc = albumWithPhotos(3);
    doc.spreads[1].nodes[2].visible = false;
    assert.deepEqual(syncCandidates(doc, doc.spreads[1]).map((c) => c.nodeId), ['n0', 'n1']);
  });

  it('match to an anchor: fraction 1, the anchor as the only reference, its own photo cleared', () => {
    const doc = albumWithPhotos(4, { layers: [0, 1, 0, 2, 3] });
    const all = anchorSyncTasks(doc, doc.spreads[1], 'n0');
    assert.deepEqual(all.tasks.map((t) => [t.nodeId, t.referencePaths, t.fraction]), [
      ['n1', proxies(0), 1], ['n3', proxies(0), 1], ['n4', proxies(0), 1],
    ]);
    assert.deepEqual(all.clear, ['n0', 'n2']);
    // A selection holding the anchor and another photo limits the others to it.
    assert.deepEqual(anchorSyncTasks(doc, doc.spreads[1], 'n0', ['n0', 'n3']).tasks.map((t) => t.nodeId), ['n3']);
    // A selection without the anchor does not.
    assert.equal(anchorSyncTasks(doc, doc.spreads[1], 'n0', ['n1', 'n3']).tasks.length, 3);
    // No other photo, or an anchor without a proxy: nothing to do.
    const alone = albumWithPhotos(1, { layers: [0, 0] });
    assert.equal(anchorSyncTasks(alone, alone.spreads[1], 'n0'), null);
    const bare = albumWithPhotos(2, { withoutProxy: [0] });
    assert.equal(anchorSyncTasks(bare, bare.spreads[1], 'n0'), null);
  });
});

describe('running a sync', () => {
  it('keeps three calls in flight, lands one undo step, and weakens the rows by the fraction', async () => {
    const doc = albumWithPhotos(3, { layers: [0, 1, 1, 2] });
    doc.spreads[1].nodes[3].adjustments = { ...doc.spreads[1].nodes[3].adjustments, syncLutId: 'match:1:1,0,1,0,0,0,0,0', syncStrength: 35 };
    const e = editor(doc);
    const running = syncOpenSpreadColors(e.ctx);
    await e.backend.waitFor(3);
    assert.equal(e.backend.most, 3);
    assert.deepEqual(colourSyncJob.getState().job, { done: 0, total: 4, slow: false, cancelling: false });
    assert.equal(colourSyncProgressText(colourSyncJob.getState().job, 'en'), 'Syncing colours 0/4');
    e.backend.calls[1].resolve(matchAnswer(1));
    await e.backend.waitFor(4);
    assert.equal(e.backend.most, 3, 'never more than three at once');
    assert.deepEqual(e.backend.calls.map((c) => c.targetPath), proxies(0, 1, 1, 2), 'tasks taken in order');
    e.backend.calls[0].resolve(matchAnswer(0));
    e.backend.calls[2].resolve(matchAnswer(2));
    e.backend.calls[3].resolve(matchAnswer(3));
    assert.deepEqual(await running, { status: 'done', synced: 4, failed: 0 });
    assert.equal(colourSyncJob.getState().job, null);
    assert.deepEqual(e.notify.seen, [{ kind: 'success', title: 'Synced the colours of 4 photos', message: null }]);
    const after = e.doc();
    const look = decodeMatchId(nodeOf(after, 'n0').adjustments.syncLutId);
    // Rows (0, 1.3, 0, 6) and (0, 0, 0.7, −9) two thirds of the way from identity; split tone × 2/3.
    assert.deepEqual([look.aRow, look.bRow, look.shadowSat, look.highlightSat], [[0, 1.2, 0, 4], [0, 0, 0.8, -6], 8, 6]);
    assert.deepEqual([1, 2, 3].map((i) => nodeOf(after, `n${i}`).adjustments.syncStrength), [80, 80, 35], 'an active sync keeps its strength');
    assert.equal(e.store.getState().undoLabel, 'historyColorSync');
    e.store.getState().undo();
    assert.equal(nodeOf(e.doc(), 'n0').adjustments.syncLutId, undefined, 'one step undoes all');
  });

  it('never applies an id to a layer whose photo was replaced while it ran', async () => {
    const e = editor(albumWithPhotos(3));
    const running = syncOpenSpreadColors(e.ctx);
    await e.backend.waitFor(3);
    e.store.getState().execute((d) => ({
      label: 'historyEditLayers',
      apply: (x) => ({ ...x, spreads: x.spreads.map((s) => (s.id === d.spreads[1].id ? { ...s, nodes: s.nodes.map((n) => (n.id === 'n1' ? { ...n, assetId: 'a0' } : n)) } : s)) }),
      revert: () => d,
    }));
    e.backend.calls.forEach((c, i) => c.resolve(matchAnswer(i)));
    assert.deepEqual(await running, { status: 'done', synced: 2, failed: 0 });
    assert.equal(nodeOf(e.doc(), 'n1').adjustments.syncLutId, undefined);
    assert.ok(nodeOf(e.doc(), 'n2').adjustments.syncLutId.startsWith('match:2:rc:'));
  });

  it('says how many could not be read, or fails when none could', async () => {
    const e = editor(albumWithPhotos(3));
    const running = syncOpenSpreadColors(e.ctx);
    await e.backend.waitFor(3);
    e.backend.calls[0].resolve(matchAnswer());
    e.backend.calls[1].reject(Object.assign(new Error('The target photo has no pixels'), { code: 'decode_failed' }));
    e.backend.calls[2].resolve(matchAnswer(0, { methods: ['mkl_color', 'reinhard'] }));
    assert.deepEqual(await running, { status: 'done', synced: 1, failed: 2 });
    // The notice carries the failure itself: feedback puts it into words and keeps the raw text for Details.
    const told = (seen) => seen.map(({ kind, title, message }) => ({ kind, title, message: describeFailure(message, { locale: 'en' }).message, details: failureDetails(message) }));
    assert.deepEqual(told(e.notify.seen), [{ kind: 'warning', title: 'Synced 1 photo; 2 could not be read', message: FAILURE_SENTENCES.en.decode_failed, details: 'decode_failed: The target photo has no pixels' }]);
    assert.deepEqual(e.log.lines, [`Colour sync of ${proxies(1)[0]} failed`, `Colour sync of ${proxies(2)[0]} failed`]);

    const f = editor(albumWithPhotos(2));
    const failing = syncOpenSpreadColors(f.ctx);
    await f.backend.waitFor(2);
    f.backend.calls[0].resolve(matchAnswer(0, { methods: ['mkl'] }));
    await f.backend.waitFor(2);
    f.backend.calls[1].reject(new Error('gone'));
    assert.equal((await failing).status, 'failed');
    assert.deepEqual(told(f.notify.seen).map((x) => [x.kind, x.title, x.details]), [['error', 'Colours could not be synced', 'The colour match has no reinhard_color candidate']]);
    assert.equal(f.store.getState().canUndo, false);
  });

  it('stops on cancel: the job says so until the calls return, then nothing changes and nothing is said', async () => {
    const e = editor(albumWithPhotos(5));
    const running = syncOpenSpreadColors(e.ctx);
    await e.backend.waitFor(3);
    assert.equal(cancelColourSync(), true);
    assert.equal(colourSyncJob.getState().job.cancelling, true);
    assert.equal(colourSyncProgressText(colourSyncJob.getState().job, 'en'), 'Stopping…');
    e.backend.calls.forEach((c) => c.resolve(matchAnswer()));
    assert.deepEqual(await running, { status: 'cancelled', synced: 0, failed: 0 });
    assert.equal(e.backend.calls.length, 3, 'no further task started');
    assert.deepEqual(e.notify.seen, []);
    assert.equal(e.store.getState().canUndo, false);
    assert.equal(colourSyncJob.getState().job, null);
  });

  it('shows the job in the status bar once it is slow, with its stop button', async () => {
    const e = editor(albumWithPhotos(2));
    const running = syncOpenSpreadColors(e.ctx);
    await e.backend.waitFor(2);
    assert.deepEqual(e.tasks.getState().tasks, []);
    e.timers[0]();
    assert.equal(colourSyncJob.getState().job.slow, true);
    const [task] = e.tasks.getState().tasks;
    assert.deepEqual([task.label, task.done, task.total, task.stopLabel], ['Syncing colours', 0, 2, 'Stop colour sync']);
    e.backend.calls[0].resolve(matchAnswer());
    await flush();
    assert.equal(e.tasks.getState().tasks[0].done, 1);
    task.onStop();
    assert.equal(e.tasks.getState().tasks[0].label, 'Stopping…');
    e.backend.calls[1].resolve(matchAnswer());
    await running;
    assert.deepEqual(e.tasks.getState().tasks, [], 'the job ends in every case');
  });

  it('refuses a second run, outside the desktop app, and without two photos', async () => {
    const e = editor(albumWithPhotos(2));
    const first = syncOpenSpreadColors(e.ctx);
    await e.backend.waitFor(2);
    assert.deepEqual(await syncOpenSpreadColors(e.ctx), { status: 'refused', synced: 0, failed: 0 });
    e.backend.calls.forEach((c) => c.resolve(matchAnswer()));
    await first;
    assert.deepEqual(e.notify.seen[0], { kind: 'warning', title: 'A colour sync is already running', message: null });

    const web = editor(albumWithPhotos(2), { desktop: false });
    await syncOpenSpreadColors(web.ctx);
    assert.deepEqual(web.notify.seen, [{ kind: 'warning', title: 'Colour sync is only in the desktop app', message: null }]);

    const one = editor(albumWithPhotos(1, { layers: [0, 0] }), { selection: ['n0', 'n1'] });
    await syncSelectedPhotoColors(one.ctx);
    assert.deepEqual(one.notify.seen, [{ kind: 'warning', title: 'No photos to sync', message: 'At least two different photos with an editing preview are needed.' }]);
    assert.equal(one.backend.calls.length, 0);
  });

  it('matches others to an anchor and clears the anchor’s own sync in the same step', async () => {
    const doc = albumWithPhotos(3, { layers: [0, 1, 2, 0] });
    doc.spreads[1].nodes[3].adjustments = { ...doc.spreads[1].nodes[3].adjustments, syncLutId: 'match:1:1,0,1,0,0,0,0,0', syncStrength: 60 };
    const e = editor(doc);
    assert.ok(canMatchPhotoColorsTo(e.ctx, 'n0'));
    const running = matchPhotoColorsTo(e.ctx, 'n0');
    await e.backend.waitFor(2);
    assert.deepEqual(e.backend.calls.map((c) => [c.targetPath, c.referencePaths]), [[proxies(1)[0], proxies(0)], [proxies(2)[0], proxies(0)]]);
    e.backend.calls.forEach((c) => c.resolve(matchAnswer()));
    await running;
    const after = e.doc();
    assert.deepEqual(decodeMatchId(nodeOf(after, 'n1').adjustments.syncLutId).aRow, [0, 1.3, 0, 6], 'fraction 1: the full rows');
    assert.deepEqual([nodeOf(after, 'n3').adjustments.syncLutId, nodeOf(after, 'n3').adjustments.syncStrength], [undefined, 0]);
    assert.deepEqual(e.notify.seen, [{ kind: 'success', title: 'Synced the colours of 2 photos', message: null }]);
  });

  it('syncs several spreads in one step; the menus know when they apply', async () => {
    const doc = albumWithPhotos(2);
    doc.spreads[2].nodes = doc.spreads[1].nodes.map((n, i) => ({ ...n, id: `m${i}` }));
    const e = editor(doc, { selection: ['n0'] });
    assert.deepEqual(selectionSyncState(e.ctx), { shown: false, ready: false });
    assert.ok(canSyncOpenSpreadColors(e.ctx));
    const running = syncSpreadColors(e.ctx, [doc.spreads[1].id, doc.spreads[2].id, doc.spreads[0].id]);
    await e.backend.waitFor(3);
    e.backend.calls.forEach((c) => c.resolve(matchAnswer()));
    await e.backend.waitFor(4);
    e.backend.calls[3].resolve(matchAnswer());
    assert.deepEqual(await running, { status: 'done', synced: 4, failed: 0 });
    assert.equal(e.store.getState().undoLabel, 'historyColorSync');
    e.store.getState().undo();
    assert.equal(e.store.getState().canUndo, false, 'both spreads in one step');
  });
});

describe('sync edits of the inspector', () => {
  it('remove the sync, and set its strength rounded to 0..100 (80 for a value that is not finite) where a sync is set', () => {
    const doc = albumWithPhotos(2);
    doc.spreads[1].nodes[0].adjustments = { ...doc.spreads[1].nodes[0].adjustments, syncLutId: 'match:1:1,0,1,0,0,0,0,0', syncStrength: 80 };
    const store = createDocumentStore();
    store.load(doc);
    const spreadId = doc.spreads[1].id;
    const strength = (value) => {
      store.getState().execute((d) => setColourSyncStrength(d, spreadId, ['n0', 'n1'], value));
      return [nodeOf(store.getState().document, 'n0').adjustments.syncStrength, nodeOf(store.getState().document, 'n1').adjustments.syncStrength];
    };
    assert.deepEqual(strength(42.6), [43, 0]);
    assert.deepEqual(strength(140), [100, 0]);
    assert.deepEqual(strength(-3), [0, 0]);
    assert.deepEqual(strength(Number.NaN), [80, 0]);
    assert.equal(store.getState().undoLabel, 'historyColorSync');
    store.getState().execute((d) => removeColourSync(d, spreadId, ['n0']));
    const a = nodeOf(store.getState().document, 'n0').adjustments;
    assert.deepEqual([a.syncLutId, a.syncStrength], [undefined, 0]);
  });
});
