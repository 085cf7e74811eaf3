import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it, mock } from 'node:test';
import { createDocumentStore, isDocumentDirty } from '../../src/document/store.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { createProjectPersistence } from '../../src/persistence/controller.js';
import { createProjectFlows } from '../../src/persistence/flows.js';
import { setPath } from '../document/support/builders.js';
import { albumWithImages, deferred, fakeBridge, flush, loadAnswer, saveAnswer } from './support.js';

function setup({ saveFails = false, askBackup = async () => null, askLeave = async () => 'cancel', pickSave = async () => null, pickOpen = async () => [] } = {}) {
  const store = createDocumentStore();
  const state = { saveFails };
  const bridge = fakeBridge({
    load_nubo_project: ({ archivePath }) => loadAnswer(archivePath, albumWithImages()),
    save_nubo_project: (args) => {
      if (state.saveFails) throw new NativeError('save_nubo_project', 'io', 'Disk full');
      return saveAnswer(args);
    },
    project_library_register: ({ path }) => {
      if (path.includes('bad')) throw new NativeError('project_library_register', 'not_found', 'gone');
      return { path };
    },
  });
  const persistence = createProjectPersistence({ store, invoke: bridge.invoke, log: { error() {}, warn() {} } });
  persistence.start();
  const notices = [];
  const opened = [];
  const counts = { confirm: 0, recent: 0 };
  const flows = createProjectFlows({
    persistence,
    askLeave,
    askBackup,
    pickSave,
    pickOpen,
    invoke: bridge.invoke,
    onNotice: (key, info) => notices.push([key, info.code ?? null]),
    onProjectOpened: (path) => opened.push(path),
    confirm: async () => { counts.confirm += 1; },
    refreshRecent: async () => { counts.recent += 1; },
    log: { error() {}, warn() {} },
  });
  return { store, bridge, persistence, flows, notices, opened, counts, state };
}

describe('project session flows', () => {
  beforeEach(() => mock.timers.enable({ apis: ['setTimeout', 'setInterval'] }));
  afterEach(() => mock.timers.reset());

  it('offers restore or copy for a backup file', async () => {
    const backup = '/a/Sao lưu Nubo/Wedding.backup-3.nubo';
    const asked = [];
    const ctx = setup({ askBackup: async (q) => { asked.push(q); return 'restore'; } });
    assert.equal(await ctx.flows.openProjectAt(backup), true);
    assert.deepEqual(asked, [{ backupPath: backup, projectPath: '/a/Wedding.nubo' }]);
    assert.equal(ctx.persistence.getState().filePath, '/a/Wedding.nubo');
    assert.equal(isDocumentDirty(ctx.store.getState()), true);
    assert.deepEqual(ctx.notices, [['backupOpened', null]]);

    const copy = setup({ askBackup: async () => 'copy', pickSave: async (req) => { assert.equal(req.defaultName, 'Wedding'); return '/b/Copy'; } });
    assert.equal(await copy.flows.openProjectAt(backup), true);
    assert.equal(copy.persistence.getState().filePath, '/b/Copy.nubo');
    assert.deepEqual(copy.notices, [['backupCopied', null]]);

    const cancel = setup();
    assert.equal(await cancel.flows.openProjectAt(backup), false);
    assert.equal(cancel.store.getState().document, null);
  });

  it('opened files: the others join the library, the first opens; a failure is a notice', async () => {
    const ctx = setup();
    await ctx.flows.openFiles(['/p/First.nubo', '/p/bad.nubo', '/p/Third.nubo']);
    assert.deepEqual(ctx.bridge.of('project_library_register').map((a) => a.path), ['/p/bad.nubo', '/p/Third.nubo']);
    assert.deepEqual(ctx.notices, [['openFailed', 'not_found']]);
    assert.deepEqual(ctx.opened, ['/p/First.nubo']);
    assert.equal(ctx.counts.recent, 1);
  });

  it('quit with a failed save asks; cancel keeps the app open, leave quits; a second request is ignored', async () => {
    const gate = deferred();
    const answers = [];
    const ctx = setup({ saveFails: true, askLeave: async (q) => { answers.push(q.reason); await gate.promise; return answers.length === 1 ? 'cancel' : 'leave'; } });
    await ctx.flows.openProjectAt('/p/A.nubo');
    ctx.store.execute(setPath(['location'], 'x'));
    const first = ctx.flows.requestQuit();
    await flush(50);
    assert.equal(await ctx.flows.requestQuit(), false, 're-entry is ignored');
    gate.resolve();
    assert.equal(await first, false);
    assert.equal(ctx.counts.confirm, 0);
    assert.equal(await ctx.flows.requestQuit(), true);
    assert.deepEqual(answers, ['quit', 'quit']);
    assert.equal(ctx.counts.confirm, 1);
  });

  it('a failed open leaves the previous project open', async () => {
    const ctx = setup();
    await ctx.flows.openProjectAt('/p/A.nubo');
    ctx.bridge.handlers.load_nubo_project = () => { throw new NativeError('load_nubo_project', 'corrupt_archive', 'bad'); };
    assert.equal(await ctx.flows.openProjectAt('/p/B.nubo'), false);
    assert.equal(ctx.persistence.getState().filePath, '/p/A.nubo');
    assert.deepEqual(ctx.notices, [['openFailed', 'corrupt_archive']]);
  });

  it('shows one open dialog at a time and saves an unnamed album through Save As', async () => {
    const gate = deferred();
    let shown = 0;
    const ctx = setup({ pickOpen: async () => { shown += 1; await gate.promise; return ['/p/A.nubo']; }, pickSave: async (req) => { assert.equal(req.defaultName, 'Wedding'); return '/p/Saved.NUBO'; } });
    const first = ctx.flows.openProjectDialog();
    assert.equal(await ctx.flows.openProjectDialog(), false);
    gate.resolve();
    assert.equal(await first, true);
    assert.equal(shown, 1);
    ctx.store.load(albumWithImages(), { saved: false });
    assert.equal(await ctx.flows.save(), true);
    assert.equal(ctx.persistence.getState().filePath, '/p/Saved.NUBO');
  });
});
