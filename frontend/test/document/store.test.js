import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { DocumentCommandError } from '../../src/document/errors.js';
import { HISTORY_LABELS, historyButtonText, historyLabelText } from '../../src/document/labels.js';
import { createDocumentStore, documentStore, isDocumentDirty, runDocumentEdit } from '../../src/document/store.js';
import { moveNode, setPath, thumbPatch } from './support/builders.js';
import { sampleAlbum } from './support/documents.js';

const tick = () => new Promise((resolve) => setImmediate(resolve));

function loaded(options) {
  const store = createDocumentStore();
  store.load(sampleAlbum(), options);
  return store;
}

describe('document store', () => {
  it('is a zustand store with the published fields', () => {
    const state = documentStore.getState();
    assert.equal(typeof documentStore.subscribe, 'function');
    assert.equal(typeof documentStore.getInitialState, 'function');
    assert.deepEqual(
      [state.document, state.revision, state.savedRevision, state.canUndo, state.canRedo, state.undoLabel, state.redoLabel,
        state.transactionActive, state.sessionId, state.lastChange],
      [null, 0, 0, false, false, null, null, false, 0, 'load'],
    );
    assert.equal(state.stateId, state.savedStateId);
    assert.equal(typeof state.execute, 'function', 'actions are part of the state for components');
  });

  it('loads saved and unsaved documents and closes', () => {
    const store = loaded();
    let s = store.getState();
    assert.deepEqual([s.revision, s.savedRevision, s.sessionId, s.lastChange, isDocumentDirty(s)], [1, 1, 1, 'load', false]);
    assert.equal(s.savedStateId, s.stateId);

    store.load(sampleAlbum(), { saved: false });
    s = store.getState();
    assert.deepEqual([s.revision, s.savedRevision, s.savedStateId, s.sessionId, isDocumentDirty(s)], [2, -1, -1, 2, true]);

    store.close();
    s = store.getState();
    assert.deepEqual([s.document, s.revision, s.sessionId, isDocumentDirty(s)], [null, 3, 3, false]);
    assert.equal(s.savedStateId, s.stateId);
    assert.throws(() => store.execute(moveNode(1, 0, 1)), { message: 'No document is open' });
    assert.equal(store.undo(), false);
  });

  it('executes, undoes and redoes with labels, revisions and the dirty flag', () => {
    const store = loaded();
    const seen = [];
    store.subscribe((state) => seen.push(state.revision));
    assert.equal(store.execute(moveNode(1, 0, 123)), true);
    let s = store.getState();
    assert.deepEqual([s.revision, s.lastChange, s.canUndo, s.undoLabel, isDocumentDirty(s)], [2, 'user', true, 'historyTransformLayers', true]);
    assert.equal(store.execute(moveNode(1, 0, 123)), false, 'no change, no step');
    assert.equal(store.getState().revision, 2);

    assert.equal(store.undo(), true);
    s = store.getState();
    assert.deepEqual([s.revision, s.canUndo, s.canRedo, s.redoLabel, isDocumentDirty(s)], [3, false, true, 'historyTransformLayers', false]);
    assert.equal(store.redo(), true);
    assert.equal(store.getState().document.spreads[1].nodes[0].transform.x, 123);
    assert.ok(seen.length >= 3);
  });

  it('leaves the document as it was when a builder refuses', () => {
    const store = loaded();
    const before = store.getState();
    assert.throws(
      () => store.execute(() => { throw new DocumentCommandError('nodeNotFound', 'Node x does not exist'); }),
      { code: 'nodeNotFound' },
    );
    const after = store.getState();
    assert.equal(after.document, before.document);
    assert.equal(after.revision, before.revision);

    const reported = [];
    const ok = runDocumentEdit(store, () => { throw new DocumentCommandError('coverLocked', 'Covers cannot be reordered'); }, {
      report: (shown) => reported.push(shown),
      locale: 'en',
    });
    assert.equal(ok, false);
    assert.deepEqual(reported, [{
      level: 'warning',
      title: 'Front and back covers are fixed: they cannot be deleted, duplicated or moved',
      message: 'Covers cannot be reordered',
    }]);
  });

  it('publishes transactions and commits them as one step', () => {
    const store = loaded();
    const base = store.getState().document;
    store.begin('historyTransformLayers');
    let s = store.getState();
    assert.deepEqual([s.transactionActive, s.canUndo, s.undoLabel, isDocumentDirty(s)], [true, true, 'historyTransformLayers', true]);
    store.preview(moveNode(1, 0, 10));
    store.preview(moveNode(1, 0, 20));
    assert.equal(store.getState().document.spreads[1].nodes[0].transform.x, 20);
    assert.equal(store.commit(), true);
    s = store.getState();
    assert.deepEqual([s.transactionActive, s.stateId !== s.savedStateId], [false, true]);
    assert.equal(store.commit(), false, 'nothing open');
    store.undo();
    assert.equal(store.getState().document.spreads[1].nodes[0].transform.x, base.spreads[1].nodes[0].transform.x);

    store.begin('historyTransformLayers');
    store.preview(moveNode(1, 0, 30));
    store.cancel();
    s = store.getState();
    assert.deepEqual([s.transactionActive, s.document.spreads[1].nodes[0].transform.x], [false, base.spreads[1].nodes[0].transform.x]);
  });

  it('commits an open gesture before a new edit', () => {
    const store = loaded();
    store.begin('historyTransformLayers');
    store.preview(moveNode(1, 0, 10));
    assert.equal(store.execute(setPath(['name'], 'New', 'historyEditProjectInfo')), true);
    assert.deepEqual(store.historyEntries().map((e) => e.label), ['historyTransformLayers', 'historyEditProjectInfo']);
  });
});

describe('background edits', () => {
  it('land right after the gesture ends, as their own step', async () => {
    const store = loaded();
    store.begin('historyAdjustPhoto');
    store.preview(moveNode(1, 0, 10));
    const pending = store.executeBackground(thumbPatchAsCommand('/thumb.jpg'));
    await tick();
    assert.equal(store.getState().document.assets[0].thumbPath, undefined, 'waits for the gesture');
    store.commit();
    assert.equal(await pending, true);
    const labels = store.historyEntries().map((e) => e.label);
    assert.deepEqual(labels, ['historyAdjustPhoto', 'historyImportPhotos']);
    assert.equal(store.getState().document.assets[0].thumbPath, '/thumb.jpg');
  });

  it('run at once without a gesture and fail with document_changed when the album closes first', async () => {
    const store = loaded();
    assert.equal(await store.executeBackground(thumbPatchAsCommand('/a.jpg')), true);
    await assert.rejects(
      store.executeBackground(() => { throw new DocumentCommandError('assetNotFound', 'gone'); }),
      { code: 'assetNotFound' },
    );
    store.begin('historyTransformLayers');
    const pending = store.executeBackground(thumbPatchAsCommand('/b.jpg'));
    store.close();
    await assert.rejects(pending, {
      name: 'DocumentReplacedError',
      code: 'document_changed',
      message: 'The album was closed or replaced before the change could be applied',
    });
    await assert.rejects(store.executeBackground(thumbPatchAsCommand('/c.jpg')), { code: 'document_changed' });
  });

  it('are rejected when another album is loaded and drained after execute, undo and cancel', async () => {
    const store = loaded();
    store.begin('historyTransformLayers');
    const first = store.executeBackground(thumbPatchAsCommand('/1.jpg'));
    store.load(sampleAlbum());
    await assert.rejects(first, { code: 'document_changed' });

    store.begin('historyTransformLayers');
    const second = store.executeBackground(thumbPatchAsCommand('/2.jpg'));
    store.cancel();
    assert.equal(await second, true);
  });
});

describe('system updates', () => {
  it('make the project unsaved unless a clean project asks to stay clean', () => {
    const store = loaded();
    const saved = store.getState().savedStateId;
    assert.equal(store.applySystemUpdate(thumbPatch(0, '/p.jpg')), true);
    let s = store.getState();
    assert.deepEqual([s.lastChange, isDocumentDirty(s), s.canUndo], ['system', true, false]);
    assert.notEqual(s.stateId, saved);
    assert.equal(store.applySystemUpdate(thumbPatch(0, '/p.jpg')), false, 'idempotent patch changes nothing');

    const clean = loaded();
    clean.applySystemUpdate(thumbPatch(0, '/q.jpg'), { preserveSaved: true });
    s = clean.getState();
    assert.equal(isDocumentDirty(s), false);

    clean.execute(moveNode(1, 0, 1));
    clean.applySystemUpdate(thumbPatch(1, '/r.jpg'), { preserveSaved: true });
    assert.equal(isDocumentDirty(clean.getState()), true, 'a dirty project stays dirty');
  });

  it('survive undo in the store', () => {
    const store = loaded();
    store.execute(moveNode(1, 0, 5));
    store.applySystemUpdate(thumbPatch(0, '/kept.jpg'));
    store.undo();
    assert.equal(store.getState().document.assets[0].thumbPath, '/kept.jpg');
  });

  it('mark the saved state', () => {
    const store = loaded();
    store.execute(moveNode(1, 0, 5));
    const { revision, stateId } = store.getState();
    store.execute(moveNode(1, 0, 6));
    store.markSaved({ revision, stateId });
    assert.equal(isDocumentDirty(store.getState()), true);
    store.undo();
    assert.equal(isDocumentDirty(store.getState()), false, 'undo back to the saved state is clean');
    store.markSaved();
    assert.equal(store.getState().savedRevision, store.getState().revision);
  });
});

describe('history labels', () => {
  it('has the 38 labels in both languages and button texts', () => {
    assert.equal(Object.keys(HISTORY_LABELS).length, 38);
    for (const [key, texts] of Object.entries(HISTORY_LABELS)) {
      assert.ok(texts.en && texts.vi, key);
    }
    assert.equal(historyButtonText('undo', 'historyTransformLayers', 'en'), 'Undo: Move / resize layers');
    assert.equal(historyButtonText('redo', 'historyAddSpread', 'vi'), 'Làm lại: Thêm trang đôi');
    assert.equal(historyButtonText('undo', null, 'vi'), 'Hoàn tác');
    assert.equal(historyButtonText('redo', null, 'en'), 'Redo');
    assert.equal(historyLabelText('historyColorSync', 'vi'), 'Đồng bộ màu');
  });
});

/** A background edit as an import would make one: writes a thumbnail path. */
function thumbPatchAsCommand(path) {
  return setPath(['assets', 0, 'thumbPath'], path, 'historyImportPhotos');
}
