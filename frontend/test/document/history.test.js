import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  EditHistory,
  checkInlineImages,
  combineCommands,
  combinedStep,
  deepEqual,
  keepViewFields,
} from '../../src/document/history.js';
import { appendNode, moveNode, setPath, thumbPatch } from './support/builders.js';
import { sampleAlbum } from './support/documents.js';

const run = (history, doc, build) => history.execute(doc, build(doc));

describe('deep comparison', () => {
  it('compares JSON-like values structurally', () => {
    const table = [
      [Number.NaN, Number.NaN, true],
      [0, -0, false],
      [{ a: 0 }, { a: -0 }, false],
      [[1, [2, { x: 3 }]], [1, [2, { x: 3 }]], true],
      [[1, 2], [2, 1], false],
      [[1], [1, undefined], false],
      [{ a: 1, b: undefined }, { a: 1 }, true],
      [{ a: 1 }, { a: 1, c: undefined }, true],
      [{ a: undefined }, { b: undefined }, true],
      [{ a: 1 }, { b: 1 }, false],
      [{ 0: 'x', length: 1 }, ['x'], false],
      [[], {}, false],
      [null, {}, false],
      [null, null, true],
      ['1', 1, false],
      [{ a: { b: [Number.NaN] } }, { a: { b: [Number.NaN] } }, true],
    ];
    for (const [a, b, equal] of table) {
      assert.equal(deepEqual(a, b), equal, `${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
      assert.equal(deepEqual(b, a), equal, 'symmetric');
    }
  });
});

describe('view fields', () => {
  it('keeps the open spread and the file path of the source document', () => {
    const source = { currentSpreadId: 's1', filePath: '/a.nubo', name: 'x' };
    assert.deepEqual(keepViewFields({ currentSpreadId: 's2', name: 'y' }, source), { currentSpreadId: 's1', name: 'y', filePath: '/a.nubo' });
    assert.deepEqual(keepViewFields({ currentSpreadId: 's1', filePath: '/b.nubo' }, { currentSpreadId: 's1' }), { currentSpreadId: 's1' });
    const same = { currentSpreadId: 's1', filePath: '/a.nubo', name: 'z' };
    assert.equal(keepViewFields(same, source), same, 'an object already right is kept');
  });

  it('records nothing for a command that only moves the open spread', () => {
    const history = new EditHistory();
    const doc = sampleAlbum();
    const result = run(history, doc, setPath(['currentSpreadId'], doc.spreads[2].id));
    assert.equal(result.doc, doc);
    assert.equal(result.changed, false);
    assert.equal(history.undoDepth, 0);
  });
});

describe('execute, undo and redo', () => {
  it('leaves no step for a command whose result equals its input', () => {
    const history = new EditHistory();
    const doc = sampleAlbum();
    const same = run(history, doc, moveNode(1, 0, doc.spreads[1].nodes[0].transform.x));
    assert.deepEqual([same.doc === doc, same.changed, history.canUndo, history.stateId], [true, false, false, 0]);
  });

  it('keeps 100 steps of 101 edits', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    let doc = start;
    for (let i = 1; i <= 101; i += 1) doc = run(history, doc, moveNode(1, 0, i)).doc;
    assert.equal(history.undoDepth, 100);
    while (history.canUndo) doc = history.undo(doc).doc;
    assert.equal(doc.spreads[1].nodes[0].transform.x, 1, 'the first edit can no longer be undone');
    assert.equal(history.redoDepth, 100);
  });

  it('empties the redo stack on a new edit after undo', () => {
    const history = new EditHistory();
    let doc = sampleAlbum();
    doc = run(history, doc, moveNode(1, 0, 50)).doc;
    doc = run(history, doc, moveNode(1, 1, 60)).doc;
    doc = history.undo(doc).doc;
    assert.equal(history.redoLabel, 'historyTransformLayers');
    doc = run(history, doc, setPath(['name'], 'Other', 'historyEditProjectInfo')).doc;
    assert.equal(history.canRedo, false);
    assert.equal(history.undoLabel, 'historyEditProjectInfo');
  });

  it('shares untouched branches and restores content on undo and redo', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    const moved = run(history, start, moveNode(1, 0, 77)).doc;
    assert.equal(moved.assets, start.assets);
    assert.equal(moved.spreads[2], start.spreads[2]);
    assert.equal(moved.spreads[1].nodes[1], start.spreads[1].nodes[1]);
    const undone = history.undo(moved);
    assert.ok(undone.changed);
    assert.ok(deepEqual(undone.doc, start));
    assert.equal(history.stateId, 0);
    const redone = history.redo(undone.doc).doc;
    assert.ok(deepEqual(redone, moved));
    assert.equal(history.stateId, 1);
    assert.equal(history.undo(history.undo(redone).doc).changed, false, 'nothing more to undo');
  });

  it('lists entries from the oldest undo step to the last redo step', () => {
    const history = new EditHistory();
    let doc = sampleAlbum();
    doc = run(history, doc, moveNode(1, 0, 5)).doc;
    doc = run(history, doc, setPath(['name'], 'B', 'historyEditProjectInfo')).doc;
    doc = run(history, doc, setPath(['location'], 'Huế', 'historyEditProjectInfo')).doc;
    doc = run(history, doc, appendNode(1, { ...doc.spreads[1].nodes[0], id: 'node-x' })).doc;
    doc = history.undo(doc).doc;
    doc = history.undo(doc).doc;
    assert.deepEqual(history.entries, [
      { stateId: 1, label: 'historyTransformLayers' },
      { stateId: 2, label: 'historyEditProjectInfo' },
      { stateId: 3, label: 'historyEditProjectInfo' },
      { stateId: 4, label: 'historyAddLayers' },
    ]);
    assert.equal(history.stateId, 2);
  });

  it('refuses a history depth that is not a positive integer', () => {
    for (const depth of [0, -1, 2.5, '10']) {
      assert.throws(() => new EditHistory({ maxDepth: depth }), {
        name: 'RangeError',
        message: `History depth must be a positive integer, got ${depth}`,
      });
    }
    const small = new EditHistory({ maxDepth: 2 });
    let doc = sampleAlbum();
    for (let i = 0; i < 5; i += 1) doc = run(small, doc, moveNode(1, 0, i + 100)).doc;
    assert.equal(small.undoDepth, 2);
  });
});

describe('transactions', () => {
  it('previews from the base and commits one step', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    const base = history.begin(start, 'historyTransformLayers');
    assert.equal(base, start);
    assert.ok(history.canUndo);
    assert.equal(history.undoLabel, 'historyTransformLayers');
    let shown = history.preview(moveNode(1, 0, 10));
    shown = history.preview((doc) => {
      assert.equal(doc, base, 'every preview builds from the base');
      return moveNode(1, 0, 20)(doc);
    });
    assert.equal(shown.spreads[1].nodes[0].transform.x, 20);
    const committed = history.commit(shown);
    assert.deepEqual([committed.changed, history.undoDepth, history.isTransactionActive], [true, 1, false]);
    const undone = history.undo(committed.doc).doc;
    assert.ok(deepEqual(undone, start));
    assert.equal(history.redo(undone).doc.spreads[1].nodes[0].transform.x, 20);
  });

  it('returns the base for a preview equal to it and records nothing on an unchanged commit', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    history.begin(start, 'historyTransformLayers');
    const shown = history.preview(moveNode(1, 0, start.spreads[1].nodes[0].transform.x));
    assert.equal(shown, start);
    const moved = history.preview(moveNode(1, 0, 999));
    const back = history.preview(moveNode(1, 0, start.spreads[1].nodes[0].transform.x));
    assert.notEqual(moved, start);
    assert.equal(back, start);
    const result = history.commit(structuredClone(start));
    assert.deepEqual([result.doc === start, result.changed, history.undoDepth], [true, false, 0]);
  });

  it('cancels back to the base and refuses previews without a transaction', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    assert.equal(history.cancel(), null);
    history.begin(start, 'historyAdjustPhoto');
    history.preview(moveNode(1, 0, 3));
    assert.equal(history.cancel(), start);
    assert.equal(history.canUndo, false);
    assert.throws(() => history.preview(moveNode(1, 0, 4)), { message: 'preview() called without an open transaction' });
  });

  it('settles an open transaction before another operation', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    history.begin(start, 'historyTransformLayers');
    const shown = history.preview(moveNode(1, 0, 42));
    const after = history.execute(shown, setPath(['name'], 'N', 'historyEditProjectInfo')(shown));
    assert.equal(history.undoDepth, 2);
    assert.deepEqual(history.entries.map((e) => e.label), ['historyTransformLayers', 'historyEditProjectInfo']);
    assert.equal(after.doc.spreads[1].nodes[0].transform.x, 42);
  });
});

describe('system patches', () => {
  it('survive undo and redo and rename every state id', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    let doc = run(history, start, moveNode(1, 0, 5)).doc;
    const savedStateId = history.stateId;
    doc = history.applySystemPatch(doc, thumbPatch(0, '/cache/thumbs/a.jpg'));
    assert.notEqual(history.stateId, savedStateId);
    const ids = [history.stateId, ...history.undoStack.flatMap((e) => [e.beforeStateId, e.afterStateId])];
    assert.ok(!ids.includes(savedStateId) && !ids.includes(0));
    assert.equal(history.undoStack[0].afterStateId, history.stateId, 'the same old id gets the same new id');

    doc = history.undo(doc).doc;
    assert.equal(doc.spreads[1].nodes[0].transform.x, start.spreads[1].nodes[0].transform.x);
    assert.equal(doc.assets[0].thumbPath, '/cache/thumbs/a.jpg');
    doc = history.redo(doc).doc;
    assert.equal(doc.assets[0].thumbPath, '/cache/thumbs/a.jpg');
    assert.equal(doc.spreads[1].nodes[0].transform.x, 5);
  });

  it('does nothing for a patch that returns its input and patches an open transaction base', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    assert.equal(history.applySystemPatch(start, (d) => d), start);
    assert.equal(history.systemPatches.length, 0);
    assert.equal(history.stateId, 0);

    history.begin(start, 'historyTransformLayers');
    const shown = history.preview(moveNode(1, 0, 9));
    const patched = history.applySystemPatch(shown, thumbPatch(1, '/t.jpg'));
    assert.equal(history.transaction.base.assets[1].thumbPath, '/t.jpg');
    const cancelled = history.cancel();
    assert.equal(cancelled.assets[1].thumbPath, '/t.jpg');
    assert.equal(patched.spreads[1].nodes[0].transform.x, 9);
  });

  it('clears stacks, patches and the transaction and moves to a fresh state', () => {
    const history = new EditHistory();
    let doc = run(history, sampleAlbum(), moveNode(1, 0, 5)).doc;
    doc = history.applySystemPatch(doc, thumbPatch(0, '/x.jpg'));
    history.begin(doc, 'historyEditText');
    const before = history.stateId;
    history.clear();
    assert.deepEqual(
      [history.undoDepth, history.redoDepth, history.systemPatches.length, history.transaction],
      [0, 0, 0, null],
    );
    assert.ok(history.stateId > before);
  });
});

describe('combined steps', () => {
  it('runs builders on each result and reverts in reverse order', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    const step = combinedStep('historyApplyLayout', [
      moveNode(1, 0, 11),
      (doc) => moveNode(1, 0, doc.spreads[1].nodes[0].transform.x + 1)(doc),
      setPath(['name'], 'Combined'),
    ]);
    const result = history.execute(start, step(start));
    assert.equal(result.doc.spreads[1].nodes[0].transform.x, 12);
    assert.equal(result.doc.name, 'Combined');
    assert.equal(history.undoLabel, 'historyApplyLayout');
    assert.ok(deepEqual(history.undo(result.doc).doc, start));
  });

  it('needs at least one builder', () => {
    assert.throws(() => combineCommands(sampleAlbum(), 'historyApplyLayout', []), {
      name: 'DocumentCommandError',
      code: 'invalidSpreads',
      message: 'A combined step needs at least one command',
    });
  });
});

describe('inline image guard', () => {
  const dataUrl = (length) => `data:image/png;base64,${'A'.repeat(length - 22)}`;

  it('refuses a long data URL on a photo asset and warns for an element assetUrl', (t) => {
    const history = new EditHistory();
    const start = sampleAlbum();
    const big = dataUrl(40000);
    assert.throws(() => run(history, start, setPath(['assets', 0, 'previewUrl'], big)), {
      name: 'DocumentCommandError',
      code: 'invalidAsset',
      message: 'A 40000-character data: URL was written to assets.0.previewUrl; store generated images as files, not inside the document',
    });
    assert.throws(() => run(history, start, setPath(['spreads', 1, 'nodes', 2, 'text'], big)), {
      code: 'invalidNodes',
      message: /written to spreads\.1\.nodes\.2\.text;/,
    });
    assert.equal(history.undoDepth, 0, 'nothing recorded');

    const warn = t.mock.method(console, 'warn', () => {});
    for (const path of [
      ['spreads', 1, 'nodes', 0, 'assetUrl'],
      ['spreads', 1, 'nodes', 2, 'rasterFallback'],
      ['spreads', 2, 'background', 'value'],
    ]) {
      const value = path.at(-1) === 'rasterFallback' ? { src: big } : big;
      run(history, start, setPath(path, value));
    }
    assert.equal(warn.mock.callCount(), 3);
    assert.equal(
      warn.mock.calls[0].arguments[0],
      'Inline image of 40000 characters written to spreads.1.nodes.0.assetUrl; this field still waits for file-backed storage',
    );
    assert.match(warn.mock.calls[1].arguments[0], /to spreads\.1\.nodes\.2\.rasterFallback\.src;/);
  });

  it('lets short data URLs, old texts and moved items through', () => {
    const small = dataUrl(32768);
    const big = dataUrl(40000);
    const before = { assets: [{ previewUrl: big }, { id: 'b' }], x: big };
    checkInlineImages({ assets: [{ id: 'b' }, before.assets[0]], x: big }, before);
    checkInlineImages({ assets: [{ previewUrl: small }] }, { assets: [] });
    assert.throws(() => checkInlineImages({ assets: [{ previewUrl: big }] }, { assets: [] }), { code: 'invalidAsset' });
    assert.throws(() => checkInlineImages({ a: `data:${'x'.repeat(32769)}` }, {}), { message: /32774-character/ });
  });

  it('guards previews too', () => {
    const history = new EditHistory();
    const start = sampleAlbum();
    history.begin(start, 'historyEditText');
    assert.throws(() => history.preview(setPath(['spreads', 1, 'nodes', 2, 'text'], dataUrl(50000))), { code: 'invalidNodes' });
  });
});
