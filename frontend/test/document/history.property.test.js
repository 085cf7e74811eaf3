import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import fc from 'fast-check';
import { EditHistory, deepEqual } from '../../src/document/history.js';
import { documentInvariantProblems } from '../../src/document/model.js';
import { createDocumentStore } from '../../src/document/store.js';
import { appendNode, moveNode, setPath, thumbPatch } from './support/builders.js';
import { sampleAlbum } from './support/documents.js';

const START = sampleAlbum({ inner: 2, layers: 3, assets: 3 });

// Edits on the spreads and project details; system patches write asset thumbnails.
const edit = fc.oneof(
  fc.record({ kind: fc.constant('move'), spread: fc.integer({ min: 0, max: 3 }), node: fc.integer({ min: 0, max: 2 }), x: fc.integer({ min: -50, max: 50 }) }),
  fc.record({ kind: fc.constant('rename'), name: fc.constantFrom('A', 'B', 'C', 'Wedding') }),
  fc.record({ kind: fc.constant('add'), spread: fc.integer({ min: 0, max: 3 }) }),
);
const op = fc.oneof(
  { weight: 5, arbitrary: edit },
  { weight: 2, arbitrary: fc.constant({ kind: 'undo' }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'redo' }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('gesture'), x: fc.array(fc.integer({ min: 0, max: 30 }), { minLength: 1, maxLength: 4 }), commit: fc.boolean() }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('patch'), asset: fc.integer({ min: 0, max: 2 }), path: fc.constantFrom('/t/1.jpg', '/t/2.jpg') }) },
);

let added = 0;
function builderOf(e) {
  if (e.kind === 'move') return moveNode(e.spread, e.node, e.x);
  if (e.kind === 'rename') return setPath(['name'], e.name, 'historyEditProjectInfo');
  return (doc) => {
    added += 1;
    const template = doc.spreads[e.spread].nodes[0];
    return appendNode(e.spread, { ...template, id: `node-added-${added}` })(doc);
  };
}

function runOps(history, ops) {
  let doc = START;
  const patches = [];
  for (const o of ops) {
    if (o.kind === 'undo') doc = history.undo(doc).doc;
    else if (o.kind === 'redo') doc = history.redo(doc).doc;
    else if (o.kind === 'patch') {
      const patch = thumbPatch(o.asset, o.path);
      const next = history.applySystemPatch(doc, patch);
      if (next !== doc) patches.push(patch);
      doc = next;
    } else if (o.kind === 'gesture') {
      doc = history.begin(doc, 'historyTransformLayers');
      for (const x of o.x) doc = history.preview(moveNode(1, 0, x));
      doc = o.commit ? history.commit(doc).doc : history.cancel();
    } else {
      doc = history.execute(doc, builderOf(o)(doc)).doc;
    }
    assert.ok(history.undoDepth <= 100);
  }
  return { doc, patches };
}

describe('history properties', () => {
  it('undoing every step returns the start (with system patches); redoing them all comes back to the end', () => {
    fc.assert(
      fc.property(fc.array(op, { maxLength: 60 }), (ops) => {
        const history = new EditHistory();
        const { doc: end, patches } = runOps(history, ops);
        const pendingRedo = history.redoDepth;
        let doc = end;
        while (history.canUndo) doc = history.undo(doc).doc;
        const expectedStart = patches.reduce((d, p) => p(d), START);
        assert.ok(deepEqual(doc, expectedStart), 'undo all gives the start');
        while (history.canRedo) doc = history.redo(doc).doc;
        assert.deepEqual(documentInvariantProblems(doc), []);
        for (let i = 0; i < pendingRedo; i += 1) doc = history.undo(doc).doc;
        assert.ok(deepEqual(doc, end), 'redo all, then back over the steps that were undone, gives the end');
      }),
      { numRuns: 150 },
    );
  });

  it('never holds more than 100 steps, and undo stops at the oldest kept step', () => {
    fc.assert(
      fc.property(fc.array(edit, { minLength: 95, maxLength: 180 }), (edits) => {
        const history = new EditHistory();
        const states = [START];
        let doc = START;
        for (const e of edits) {
          const result = history.execute(doc, builderOf(e)(doc));
          doc = result.doc;
          if (result.changed) states.push(doc);
          assert.ok(history.undoDepth <= 100);
        }
        const recorded = states.length - 1;
        assert.equal(history.undoDepth, Math.min(recorded, 100));
        while (history.canUndo) doc = history.undo(doc).doc;
        assert.ok(deepEqual(doc, states[Math.max(0, recorded - 100)]));
      }),
      { numRuns: 40 },
    );
  });

  it('after a system patch no state id matches the saved one unless the save is preserved', () => {
    fc.assert(
      fc.property(fc.array(edit, { maxLength: 12 }), fc.boolean(), fc.boolean(), (edits, saveFirst, preserve) => {
        const store = createDocumentStore();
        store.load(START);
        for (const e of edits) store.execute(builderOf(e));
        if (saveFirst) store.markSaved();
        const { savedStateId } = store.getState();
        const wasClean = store.getState().stateId === savedStateId;
        store.applySystemUpdate(thumbPatch(0, '/patched.jpg'), { preserveSaved: preserve });
        const s = store.getState();
        if (preserve && wasClean) {
          assert.equal(s.savedStateId, s.stateId);
        } else {
          assert.notEqual(s.stateId, s.savedStateId);
          const ids = store.historyEntries().map((e) => e.stateId);
          assert.ok(!ids.includes(savedStateId), 'no entry leads back to the saved state');
        }
      }),
      { numRuns: 100 },
    );
  });
});
