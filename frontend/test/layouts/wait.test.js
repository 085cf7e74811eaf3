// Auto design waiting for photo analysis, as the panel, the canvas and the
// status bar tell it: the wait shows the analysis queue's own counts (the
// status bar's), quick design's phase follows it from the import to the
// commit, and Stop on the analysis lets the waiting design go on with what
// was analysed, saying so; a wait the user stops, or an album that closed,
// designs nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDocumentStore } from '../../src/document/store.js';
import { createWorkspaceStore } from '../../src/editor-state/store.js';
import { createDialogStore } from '../../src/editor-state/dialogs.js';
import { autoDesignActivity, autoDesignStore } from '../../src/editor-state/auto-design.js';
import { createCanvasViewState, createEditorActions, LayerClipboard, registerEditorAction } from '../../src/canvas/index.js';
import { createDocument, spreadSurfaceKind } from '../../src/document/model.js';
import { announceQuickDesign, registerLayoutEditorActions, setPhotoAnalyser } from '../../src/layouts/actions.js';

registerLayoutEditorActions(registerEditorAction);

function setup(count = 40) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10 });
  doc.assets = Array.from({ length: count }, (_, i) => ({
    id: `p${i}`, name: `IMG_${i}.jpg`, originalPath: `/shoot/IMG_${i}.jpg`, proxyPath: `/cache/p${i}.jpg`, width: 6000, height: 4000, rating: 0,
    capturedAt: new Date(Date.UTC(2026, 9, 20, 8) + i * 60000).toISOString(),
  }));
  const documentStore = createDocumentStore();
  documentStore.getState().load(doc);
  const workspace = createWorkspaceStore({ getDocument: () => documentStore.getState().document });
  workspace.getState().reconcile(doc, { sessionId: 1 });
  const told = [];
  const notify = {
    success: (title, message) => told.push(['success', title, message ?? null]),
    warning: (title, message) => told.push(['warning', title, message ?? null]),
    error: (title) => told.push(['error', title]),
    failure: (title, error) => told.push(['failure', title, error?.message]),
    reportError: (e) => told.push(['refused', e.code ?? e.message]),
  };
  const actions = createEditorActions({
    documentStore, workspace, dialogs: createDialogStore(), view: createCanvasViewState(), clipboard: new LayerClipboard(), notify, locale: () => 'en',
  });
  return { documentStore, actions, told, doc: () => documentStore.getState().document };
}

/** An analysis queue the test drives: its counts, and how the wait's request ends. */
function fakeQueue() {
  const listeners = new Set();
  let finish = null;
  const queue = {
    asked: [],
    analyse: (ids, { signal }) => {
      queue.asked.push(ids.length);
      return new Promise((resolve) => {
        finish = resolve;
        signal?.addEventListener('abort', () => resolve('cancelled'));
      });
    },
    subscribe: (fn) => { listeners.add(fn); return () => listeners.delete(fn); },
    report: (done, total) => listeners.forEach((fn) => fn({ running: true, done, total })),
    end: (result) => finish(result),
  };
  setPhotoAnalyser(queue);
  return queue;
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const placed = (doc) => doc.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread').flatMap((s) => s.nodes).filter((n) => n.assetId).length;
const options = { designWith: 'layouts', quick: true };

test('quick design: announced while the photos import, waiting with the queue\'s counts, then laid out in one step', async () => {
  const { actions, told, doc } = setup();
  const queue = fakeQueue();
  const id = doc().id;
  announceQuickDesign(id);
  assert.equal(autoDesignActivity(autoDesignStore.getState(), id), 'import');
  assert.equal(autoDesignActivity(autoDesignStore.getState(), 'another-album'), null, 'only for the album it designs');

  const running = actions.runAutoDesign(options);
  await tick();
  assert.equal(autoDesignActivity(autoDesignStore.getState(), id), 'analysis');
  assert.deepEqual(queue.asked, [40]);
  // The queue also holds photos the import queued: the wait counts as the status bar does, never 977 of 977.
  for (const [done, total] of [[23, 1000], [977, 1000], [1000, 1000]]) {
    queue.report(done, total);
    assert.deepEqual([autoDesignStore.getState().done, autoDesignStore.getState().total], [done, total]);
  }
  queue.end('done');
  assert.equal(await running, true);
  assert.equal(placed(doc()), 40);
  assert.match(told.at(-1)[1], /^Laid out 40 photos across \d+ spreads$/);
  assert.equal(autoDesignActivity(autoDesignStore.getState(), id), null, 'nothing pending once committed');
  assert.equal(autoDesignStore.getState().waiting, false);
});

test('Stop on the analysis: the waiting design goes on with what was analysed and says so; a stopped wait or a closed album designs nothing', async () => {
  const cases = [
    // [what, how the wait ends, designed, the notice, options]
    ['the status bar stops the analysis', (q) => q.end('cancelled'), true, 'Photo analysis was stopped', { designWith: 'layouts' }],
    // Quick design's notice is the photo analysis' own, which says the design goes on.
    ['the status bar stops the analysis quick design waits for', (q) => q.end('cancelled'), true, null, options],
    ['the wait is stopped in the panel', (q, s) => s.actions.cancelAutoDesignWait(), false, 'Auto design stopped. Photo analysis goes on.', options],
    ['another album opens meanwhile', (q, s) => {
      s.documentStore.getState().load(createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350 }));
      q.end('cancelled');
    }, false, null, options],
  ];
  for (const [what, end, designed, notice, asked] of cases) {
    const s = setup();
    const queue = fakeQueue();
    const running = s.actions.runAutoDesign(asked);
    await tick();
    end(queue, s);
    assert.equal(await running, designed, what);
    assert.equal(placed(s.doc()) > 0, designed, what);
    const warnings = s.told.filter(([kind, title]) => (kind !== 'success' || !designed) && !/^Laid out/.test(title));
    if (notice) assert.ok(s.told.some(([, title]) => title === notice), `${what}: ${JSON.stringify(s.told)}`);
    else assert.deepEqual(warnings, [], what);
    if (designed && notice) assert.match(s.told.find(([, title]) => title === notice)[2], /goes on with the photos analysed so far/);
    assert.equal(autoDesignActivity(autoDesignStore.getState(), s.doc().id), null, `${what}: nothing left pending`);
  }
});

test('quick design after Stop during the import goes on at once with what was analysed; skipped in the panel while photos import, it does not run', async () => {
  const stopped = setup();
  const queue = fakeQueue();
  announceQuickDesign(stopped.doc().id);
  assert.equal(await stopped.actions.runAutoDesign({ ...options, analysisStopped: true }), true);
  assert.deepEqual(queue.asked, [], 'nothing is analysed after the Stop');
  assert.equal(placed(stopped.doc()), 40);
  assert.deepEqual(stopped.told.filter(([kind]) => kind !== 'success'), [], 'the Stop\'s own notice said it');

  const skipped = setup();
  const id = skipped.doc().id;
  fakeQueue();
  announceQuickDesign(id);
  assert.equal(skipped.actions.cancelAutoDesignWait(), true);
  assert.deepEqual(skipped.told, [['success', 'Auto design stopped. Photo analysis goes on.', null]]);
  assert.equal(autoDesignActivity(autoDesignStore.getState(), id), null, 'nothing pending');
  // The request that follows the import is not honoured, once.
  assert.equal(await skipped.actions.runAutoDesign(options), false);
  assert.equal(placed(skipped.doc()), 0);
  assert.equal(skipped.actions.cancelAutoDesignWait(), false, 'nothing left to skip');
});

test('quick design lays a new album out on the sheets it was made with and says why photos are left out or sheets are fewer', async () => {
  const cases = [
    // [photos, sheets, inner spreads made, the message's details]
    [40, 3, 3, /^32 photos are not in the album: the 3 sheets \(6 pages\) it was made with hold 8$/],
    [5, 10, 2, /^The album has 2 sheets \(4 pages\) instead of the 10 it was made with: its 5 photos fill no more at 2 or more a spread$/],
    [40, 20, 20, null],
  ];
  for (const [photos, sheets, made, details] of cases) {
    const s = setup(photos);
    const queue = fakeQueue();
    const running = s.actions.runAutoDesign({ ...options, sheets });
    await tick();
    queue.end('done');
    assert.equal(await running, true);
    assert.equal(s.doc().spreads.filter((x) => spreadSurfaceKind(x) === 'innerSpread').length, made, `${photos} photos on ${sheets} sheets`);
    const [kind, title, message] = s.told.at(-1);
    assert.match(title, /^Laid out \d+ photos across \d+ spreads$/);
    if (details) {
      assert.equal(kind, 'warning');
      assert.match(message, details);
    } else assert.equal(kind, 'success', message);
  }
});
