import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it, mock } from 'node:test';
import { createDocumentStore, isDocumentDirty } from '../../src/document/store.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { createProjectPersistence, saveStatus } from '../../src/persistence/controller.js';
import { setPath } from '../document/support/builders.js';
import { albumWithImages, deferred, fakeBridge, flush, loadAnswer, saveAnswer } from './support.js';

const PROJECT = '/home/u/Albums/Wedding.nubo';

function setup({ handlers = {}, doc = albumWithImages(), entries = [], imageLoads, indexWarning = null } = {}) {
  const store = createDocumentStore();
  const bridge = fakeBridge({
    load_nubo_project: ({ archivePath }) => loadAnswer(archivePath, doc, { entries, indexWarning }),
    save_nubo_project: (args) => saveAnswer(args),
    project_write_backup: ({ request }) => ({ backupPath: `${request.projectPath}.b`, slot: 1 }),
    ...handlers,
  });
  const persistence = createProjectPersistence({
    store,
    invoke: bridge.invoke,
    imageLoads: imageLoads ?? (async () => false),
    log: { error() {}, warn() {} },
  });
  persistence.start();
  return { store, bridge, persistence };
}

const edit = (store, value) => store.execute(setPath(['location'], value));

describe('project persistence', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
  afterEach(() => mock.timers.reset());

  it('autosaves once, 1200 ms after the last user change', async () => {
    const { store, bridge, persistence } = setup();
    await persistence.open(PROJECT);
    for (let i = 0; i < 5; i += 1) {
      edit(store, `Hall ${i}`);
      mock.timers.tick(1000);
      await flush();
    }
    assert.equal(bridge.of('save_nubo_project').length, 0, 'typing keeps postponing the save');
    mock.timers.tick(200);
    await flush();
    const saves = bridge.of('save_nubo_project');
    assert.equal(saves.length, 1);
    const { request } = saves[0];
    assert.equal(request.archivePath, PROJECT);
    assert.deepEqual(request.carryOver, { kind: 'target' });
    assert.deepEqual(request.removeEmbedded, []);
    assert.equal(request.revision, store.getState().revision);
    const written = JSON.parse(request.documentJson);
    assert.deepEqual([written.location, written.schemaVersion, written.filePath], ['Hall 4', 1, PROJECT]);
    assert.equal(isDocumentDirty(store.getState()), false);
    assert.equal(saveStatus(persistence.getState(), store.getState()), 'saved');
    assert.equal(persistence.getState().lastSavedAtMs, 1000);
    mock.timers.tick(5000);
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 1, 'a clean document is not saved again');
  });

  it('does not autosave an upgraded document or a system patch, but a user save writes it', async () => {
    const old = albumWithImages();
    delete old.schemaVersion;
    const { store, bridge, persistence } = setup({ doc: old });
    await persistence.open(PROJECT);
    assert.equal(isDocumentDirty(store.getState()), true);
    store.applySystemUpdate(setPath(['location'], 'patched')(store.getState().document).apply);
    mock.timers.tick(10_000);
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 0);
    assert.equal(await persistence.save(), true);
    assert.equal(bridge.of('save_nubo_project').length, 1);
    assert.equal(isDocumentDirty(store.getState()), false);
  });

  it('keeps one save in flight; edits made during a save keep the document dirty', async () => {
    const gate = deferred();
    const { store, bridge, persistence } = setup({
      handlers: { save_nubo_project: async (args) => { await gate.promise; return saveAnswer(args); } },
    });
    await persistence.open(PROJECT);
    edit(store, 'A');
    const first = persistence.save();
    await flush();
    edit(store, 'B');
    const second = persistence.save();
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 1, 'the second save waits for the first');
    assert.equal(persistence.getState().saving, true);
    assert.equal(saveStatus(persistence.getState(), store.getState()), 'saving');
    gate.resolve();
    assert.equal(await first, true);
    assert.equal(await second, true);
    assert.equal(bridge.maxActive.save_nubo_project, 1);
    const [a, b] = bridge.of('save_nubo_project').map((s) => JSON.parse(s.request.documentJson).location);
    assert.deepEqual([a, b], ['A', 'B']);
    assert.equal(isDocumentDirty(store.getState()), false);
    assert.equal(persistence.getState().saving, false);
  });

  it('a failed save stops autosave until the next edit, and a user save retries', async () => {
    let fail = true;
    const { store, bridge, persistence } = setup({
      handlers: {
        save_nubo_project: (args) => {
          if (fail) throw new NativeError('save_nubo_project', 'io', 'Disk full');
          return saveAnswer(args);
        },
      },
    });
    await persistence.open(PROJECT);
    edit(store, 'A');
    mock.timers.tick(1200);
    await flush();
    assert.deepEqual(persistence.getState().lastError, { operation: 'save', path: PROJECT, code: 'io', message: 'Disk full' });
    assert.equal(saveStatus(persistence.getState(), store.getState()), 'error');
    mock.timers.tick(60_000);
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 1, 'no autosave after a failure');
    fail = false;
    edit(store, 'B');
    assert.equal(persistence.getState().lastError, null, 'an edit clears the error');
    mock.timers.tick(1200);
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 2);
    assert.equal(saveStatus(persistence.getState(), store.getState()), 'saved');
  });

  it('drops the result of a save that ends after another project was opened', async () => {
    const gate = deferred();
    const { store, persistence } = setup({
      handlers: { save_nubo_project: async (args) => { await gate.promise; return saveAnswer({ request: { ...args.request, archivePath: '/x/Other.nubo' } }); } },
    });
    await persistence.open(PROJECT);
    edit(store, 'A');
    const pending = persistence.save();
    await flush();
    await persistence.open('/home/u/Albums/Second.nubo');
    edit(store, 'C');
    gate.resolve();
    assert.equal(await pending, false);
    assert.equal(persistence.getState().filePath, '/home/u/Albums/Second.nubo');
    assert.equal(isDocumentDirty(store.getState()), true);
  });

  it('a save without a file path fails with no_path', async () => {
    const { store, persistence } = setup();
    store.load(albumWithImages(), { saved: false });
    await assert.rejects(persistence.save(), { name: 'PersistenceError', info: { operation: 'save', path: null, code: 'no_path', message: 'The document has no file path yet; use saveAs' } });
    assert.equal(await persistence.flush(), false);
    assert.equal(persistence.getState().lastError.code, 'no_path');
  });

  it('Save As sends new files, keeps used embedded images, carries over from the old file and removes the unused', async () => {
    const doc = albumWithImages([{ name: 'a.png', sourcePath: '/gone/a.png' }, { name: 'b.png', sourcePath: '/data/user-assets/b.png' }]);
    const { store, bridge, persistence } = setup({
      doc,
      entries: ['resources/images/a.png', 'resources/images/old.png', 'photos/p.jpg'],
      imageLoads: async (path) => path === '/data/user-assets/b.png',
    });
    await persistence.open(PROJECT);
    edit(store, 'X');
    assert.equal(await persistence.saveAs('/home/u/Copy.nubo'), true);
    const { request } = bridge.of('save_nubo_project')[0];
    assert.deepEqual(request.embeddedFiles, [{ archiveRelPath: 'resources/images/b.png', sourceDiskPath: '/data/user-assets/b.png' }]);
    assert.deepEqual(request.keepEmbedded, ['resources/images/a.png']);
    assert.deepEqual(request.removeEmbedded, ['resources/images/old.png']);
    assert.deepEqual(request.carryOver, { kind: 'archive', path: PROJECT });
    assert.equal(persistence.getState().filePath, '/home/u/Copy.nubo');
    // The next save goes to the new file, carrying over from itself.
    edit(store, 'Y');
    await persistence.save();
    const next = bridge.of('save_nubo_project')[1].request;
    assert.deepEqual([next.archivePath, next.carryOver], ['/home/u/Copy.nubo', { kind: 'target' }]);
    assert.deepEqual(next.embeddedFiles, []);
    assert.deepEqual(next.keepEmbedded, ['resources/images/a.png', 'resources/images/b.png']);
  });

  it('drops resources nothing refers to and writes the spread open in the editor', async () => {
    const store = createDocumentStore();
    const bridge = fakeBridge({ save_nubo_project: (args) => saveAnswer(args) });
    const doc = albumWithImages([{ name: 'a.png' }]);
    doc.resources.push({ id: 'img:lost.png', kind: 'image', name: 'lost', archivePath: 'resources/images/lost.png', sourcePath: null, cubeText: null });
    const spreadId = doc.spreads[1].id;
    const persistence = createProjectPersistence({ store, invoke: bridge.invoke, currentSpreadId: () => spreadId });
    persistence.start();
    await persistence.createAt(doc, '/tmp/New.nubo');
    const { request } = bridge.of('save_nubo_project')[0];
    const written = JSON.parse(request.documentJson);
    assert.deepEqual(written.resources.map((r) => r.id), ['img:a.png']);
    assert.equal(written.currentSpreadId, doc.currentSpreadId, 'a new project keeps its own open spread');
    assert.deepEqual([request.carryOver, request.revision], [{ kind: 'none' }, 0]);
    assert.equal(isDocumentDirty(store.getState()), false);
    edit(store, 'Z');
    await persistence.save();
    assert.equal(JSON.parse(bridge.of('save_nubo_project')[1].request.documentJson).currentSpreadId, spreadId);
    persistence.stop();
  });

  it('a failed create keeps the previous project and reports a save error', async () => {
    const { store, persistence } = setup({
      handlers: { save_nubo_project: () => { throw new NativeError('save_nubo_project', 'already_exists', 'exists'); } },
    });
    await persistence.open(PROJECT);
    await assert.rejects(persistence.createAt(albumWithImages(), '/tmp/New.nubo'), { info: { operation: 'save', path: '/tmp/New.nubo', code: 'already_exists', message: 'exists' } });
    assert.equal(persistence.getState().filePath, PROJECT);
    assert.equal(store.getState().sessionId, 1);
  });

  it('open failures become PersistenceError with the code of their cause', async () => {
    const cases = [
      [() => { throw new NativeError('load_nubo_project', 'not_found', 'gone'); }, 'not_found'],
      [() => ({ ...loadAnswer(PROJECT, {}), documentJson: '{' }), 'corrupt_archive'],
      [() => loadAnswer(PROJECT, { ...albumWithImages(), schemaVersion: 9 }), 'newerSchemaVersion'],
      [() => loadAnswer(PROJECT, []), 'invalidDocument'],
      [() => ({ archivePath: PROJECT }), 'unexpected_result'],
    ];
    for (const [handler, code] of cases) {
      const { store, persistence } = setup({ handlers: { load_nubo_project: handler } });
      await assert.rejects(persistence.open(PROJECT), (error) => {
        assert.equal(error.name, 'PersistenceError');
        assert.equal(error.info.operation, 'open');
        if (code !== 'unexpected_result') assert.equal(error.info.code, code);
        return true;
      });
      assert.equal(store.getState().document, null, 'nothing was loaded');
    }
  });

  it('writes a backup every 300 s only when something changed, and stops after not_found', async () => {
    let backupCode = null;
    const { store, bridge, persistence } = setup({
      handlers: {
        project_write_backup: ({ request }) => {
          if (backupCode) throw new NativeError('project_write_backup', backupCode, 'no');
          return { backupPath: `${request.projectPath}.b`, slot: 1 };
        },
      },
    });
    await persistence.open(PROJECT);
    mock.timers.tick(300_000);
    await flush();
    assert.equal(bridge.of('project_write_backup').length, 0, 'nothing changed since load');
    edit(store, 'A');
    mock.timers.tick(300_000);
    await flush();
    const [first] = bridge.of('project_write_backup');
    assert.equal(first.request.projectPath, PROJECT);
    assert.equal(typeof first.request.document, 'object');
    assert.equal(first.request.document.location, 'A');
    mock.timers.tick(300_000);
    await flush();
    assert.equal(bridge.of('project_write_backup').length, 1, 'no new change, no new backup');

    backupCode = 'io';
    edit(store, 'B');
    mock.timers.tick(300_000);
    await flush();
    assert.equal(persistence.getState().backupError.code, 'io');
    backupCode = 'not_found';
    mock.timers.tick(300_000);
    await flush();
    assert.equal(bridge.of('project_write_backup').length, 3, 'a failed backup is retried');
    mock.timers.tick(900_000);
    await flush();
    assert.equal(bridge.of('project_write_backup').length, 3, 'not_found disables backups');
    backupCode = null;
    edit(store, 'C');
    assert.equal(await persistence.save(), true);
    mock.timers.tick(300_000);
    await flush();
    assert.equal(bridge.of('project_write_backup').length, 4, 'a successful save enables them again');
    assert.equal(persistence.getState().backupError, null);
  });

  it('writes no backup of a project outside the library or of a backup file', async () => {
    for (const [path, indexWarning, note] of [
      [PROJECT, { code: 'not_found', message: 'not in the library' }, 'notInLibrary'],
      ['/home/u/Albums/Sao lưu Nubo/Wedding.backup-2.nubo', null, 'isBackup'],
    ]) {
      const { store, bridge, persistence } = setup({ indexWarning });
      await persistence.open(path);
      assert.equal(persistence.getState().backupNote, note);
      edit(store, 'A');
      mock.timers.tick(300_000);
      await flush();
      assert.equal(bridge.of('project_write_backup').length, 0);
      persistence.stop();
    }
  });

  it('restores a backup in place: unsaved, and the next save writes it into the project file', async () => {
    const backup = '/home/u/Albums/Sao lưu Nubo/Wedding.backup-3.nubo';
    const doc = albumWithImages([{ name: 'a.png' }]);
    const { store, bridge, persistence } = setup({ doc, entries: ['resources/images/a.png'] });
    await persistence.openBackup(backup, PROJECT);
    assert.equal(persistence.getState().filePath, PROJECT);
    assert.equal(persistence.getState().backupNote, null);
    assert.equal(isDocumentDirty(store.getState()), true);
    mock.timers.tick(5000);
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 0, 'no autosave before the user edits');
    edit(store, 'A');
    mock.timers.tick(1200);
    await flush();
    const { request } = bridge.of('save_nubo_project')[0];
    assert.equal(request.archivePath, PROJECT);
    assert.deepEqual(request.carryOver, { kind: 'archive', path: backup });
    assert.deepEqual(request.keepEmbedded, ['resources/images/a.png']);
  });

  it('restores a backup as a copy and opens the copy as saved', async () => {
    const backup = '/home/u/Albums/Sao lưu Nubo/Wedding.backup-1.nubo';
    const doc = albumWithImages([{ name: 'a.png' }, { name: 'b.png' }]);
    const { store, bridge, persistence } = setup({ doc, entries: ['resources/images/a.png'] });
    await persistence.restoreBackupAsCopy(backup, '/home/u/Restored.nubo');
    const { request } = bridge.of('save_nubo_project')[0];
    assert.deepEqual(request.carryOver, { kind: 'archive', path: backup });
    assert.deepEqual(request.keepEmbedded, ['resources/images/a.png']);
    assert.deepEqual([request.revision, request.archivePath], [0, '/home/u/Restored.nubo']);
    assert.equal(persistence.getState().filePath, '/home/u/Restored.nubo');
    assert.equal(isDocumentDirty(store.getState()), false);
  });

  it('flush commits an open gesture and saves it', async () => {
    const { store, bridge, persistence } = setup();
    await persistence.open(PROJECT);
    store.begin('historyEditLayers');
    store.preview(setPath(['location'], 'dragged'));
    mock.timers.tick(5000);
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 0, 'no autosave during a gesture');
    assert.equal(await persistence.flush(), true);
    assert.equal(JSON.parse(bridge.of('save_nubo_project')[0].request.documentJson).location, 'dragged');
    assert.equal(store.getState().transactionActive, false);
  });

  it('a held pause stops autosave until it is released (once)', async () => {
    const { store, bridge, persistence } = setup();
    await persistence.open(PROJECT);
    const release = persistence.pauseAutosave();
    const other = persistence.pauseAutosave();
    edit(store, 'A');
    mock.timers.tick(5000);
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 0);
    release();
    release();
    assert.equal(persistence.getState().autosavePaused, true, 'the second pause still holds');
    other();
    assert.equal(persistence.getState().autosavePaused, false);
    mock.timers.tick(1200);
    await flush();
    assert.equal(bridge.of('save_nubo_project').length, 1);
  });

  describe('leave guard', () => {
    async function failing() {
      let fail = true;
      const ctx = setup({
        handlers: {
          save_nubo_project: (args) => {
            if (fail) throw new NativeError('save_nubo_project', 'io', 'Disk full');
            return saveAnswer(args);
          },
        },
      });
      await ctx.persistence.open(PROJECT);
      edit(ctx.store, 'A');
      return { ...ctx, heal: () => { fail = false; } };
    }

    it('asks on a failed save: cancel keeps the project, leave runs the step', async () => {
      const { persistence } = await failing();
      const asked = [];
      let stepped = 0;
      const cancelled = await persistence.leave('quit', () => { stepped += 1; }, async (q) => { asked.push(q); return 'cancel'; });
      assert.equal(cancelled, false);
      assert.equal(stepped, 0);
      assert.deepEqual(asked, [{ reason: 'quit', code: 'io', lastSavedAtMs: 500 }]);
      assert.equal(persistence.getState().autosavePaused, false, 'the pause is released');
      assert.equal(await persistence.leave('close', () => { stepped += 1; }, async () => 'leave'), true);
      assert.equal(stepped, 1);
    });

    it('retry saves again and goes on once the save works', async () => {
      const { persistence, store, heal } = await failing();
      let stepped = 0;
      const ok = await persistence.leave('switch', () => { stepped += 1; }, async () => { heal(); return 'retry'; });
      assert.equal(ok, true);
      assert.equal(stepped, 1);
      assert.equal(isDocumentDirty(store.getState()), false);
    });
  });
});
