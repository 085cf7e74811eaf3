// The start screen's controller against a fake library backend: loading
// states and stale answers, folder deletion while shown, copy and paste of
// a vanished project, and the open project's protection.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createLibraryController } from '../../src/library/controller.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { fakeLibrary } from './support.js';
import { createDocumentStore } from '../../src/document/store.js';
import { createProjectPersistence } from '../../src/persistence/controller.js';
import { sampleAlbum } from '../document/support/documents.js';
import { setPath } from '../document/support/builders.js';
import { loadAnswer, saveAnswer } from '../persistence/support.js';

function controllerOn(lib, options = {}) {
  return createLibraryController({
    invoke: (c, a) => lib.invoke(c, a),
    isDesktop: () => true,
    updateRecent: () => {},
    locale: () => 'en',
    assetUrl: (p) => p,
    log: { warn() {}, error() {} },
    ...options,
  });
}

const shownPaths = (c) => c.shown().map((i) => i.path);

describe('loading', () => {
  test('an older answer that arrives after a newer one is ignored', async () => {
    const lib = fakeLibrary();
    const answers = [];
    lib.handlers.project_library_list = () => new Promise((resolve) => answers.push(resolve));
    const c = controllerOn(lib);
    const first = c.load();
    const second = c.load();
    answers[1]({ projects: [{ path: '/new.nubo', exists: true }], folders: [] });
    await second;
    answers[0]({ projects: [{ path: '/old.nubo', exists: true }], folders: [] });
    await first;
    assert.deepEqual(shownPaths(c), ['/new.nubo']);
  });

  test('"index_corrupt" is the damaged state, other codes the error state, no shell the desktop-only state', async () => {
    const lib = fakeLibrary();
    lib.handlers.project_library_list = () => {
      throw new NativeError('project_library_list', 'index_corrupt', 'bad index');
    };
    const c = controllerOn(lib);
    assert.equal(c.getState().load.status, 'loading');
    await c.load();
    assert.equal(c.getState().load.status, 'corrupt');
    lib.handlers.project_library_list = () => {
      throw new NativeError('project_library_list', 'io', 'disk');
    };
    await c.retry();
    assert.deepEqual(c.getState().load, { status: 'error', code: 'io', message: 'disk' });
    const browser = controllerOn(lib, { isDesktop: () => false });
    await browser.load();
    assert.equal(browser.getState().load.status, 'desktopOnly');
    assert.equal(lib.of('project_library_list').length, 2);
  });

  test('a failed action shows its code, and the library is read again anyway', async () => {
    const lib = fakeLibrary([{ path: '/lib/a.nubo', name: 'A' }]);
    const c = controllerOn(lib);
    await c.load();
    lib.handlers.project_move_to_trash = () => {
      throw new NativeError('project_move_to_trash', 'external_tool', 'gio failed');
    };
    const before = lib.of('project_library_list').length;
    await c.trash(['/lib/a.nubo']);
    assert.deepEqual(c.getState().actionError, { code: 'external_tool', message: 'gio failed' });
    assert.equal(lib.of('project_library_list').length, before + 1);
    await c.forget(['/lib/a.nubo']);
    assert.equal(c.getState().actionError, null, 'the next action clears the banner');
  });
});

test('an open that does not end in an open project reads the library again, so a vanished file shows as missing', async () => {
  // Each way of opening from the screen, and what the session answers.
  const cases = [
    ['open: the file vanished', (c, item) => c.open(item)],
    ['open a backup: refused', (c, item) => c.openBackup('/lib/Sao lưu Nubo/a.backup-1.nubo', item.path)],
    ['restore a backup as a copy: cancelled', (c, item) => c.restoreBackupAsCopy('/lib/Sao lưu Nubo/a.backup-1.nubo', item.path)],
    ['open another file: cancelled', (c) => c.openDialogToPick()],
  ];
  for (const [what, run] of cases) {
    const lib = fakeLibrary([{ path: '/lib/a.nubo', name: 'Album 2' }]);
    const gone = async () => {
      lib.state.projects[0].exists = false;
      return false;
    };
    const c = controllerOn(lib, { session: () => ({ openProjectAt: gone, openBackup: gone, restoreBackupAsCopy: gone, openProjectDialog: gone }) });
    await c.load();
    const [item] = c.shown();
    assert.equal(item.exists, true, what);
    assert.equal(await run(c, item), false, what);
    assert.equal(c.shown()[0].exists, false, what);
  }

  // A project that opened: the screen is left, the library is not read again.
  const lib = fakeLibrary([{ path: '/lib/a.nubo', name: 'Album 2' }]);
  const c = controllerOn(lib, { session: () => ({ openProjectAt: async () => true }) });
  await c.load();
  assert.equal(await c.open(c.shown()[0]), true);
  assert.equal(lib.of('project_library_list').length, 1);
  // An item already known missing: not opened, the library read again, which may know better.
  lib.state.projects[0].exists = false;
  await c.load();
  lib.state.projects[0].exists = true;
  assert.equal(await c.open(c.shown()[0]), false);
  assert.deepEqual(c.getState().actionError, { code: 'not_found', message: '/lib/a.nubo' });
  assert.equal(c.shown()[0].exists, true);
});

test('a folder deleted while shown: all projects are shown and count under All projects', async () => {
  const lib = fakeLibrary(
    [{ path: '/lib/a.nubo', folderId: 'f9' }, { path: '/lib/b.nubo' }],
    [{ id: 'f9', name: 'Khách 2026', createdMs: 1 }],
  );
  const c = controllerOn(lib);
  await c.load();
  c.setActiveFolder('f9');
  assert.deepEqual(shownPaths(c), ['/lib/a.nubo']);
  c.setSelection({ keys: ['/lib/a.nubo'], anchor: '/lib/a.nubo', focus: '/lib/a.nubo' });
  await c.deleteFolder('f9');
  assert.equal(c.getState().activeFolderId, null);
  assert.deepEqual(shownPaths(c).sort(), ['/lib/a.nubo', '/lib/b.nubo']);
  assert.deepEqual(c.getState().selection.keys, ['/lib/a.nubo']);

  // Deleted elsewhere (another window): the next load falls back too.
  c.setActiveFolder(null);
  await c.createFolder('Studio');
  c.setActiveFolder('new-1');
  assert.deepEqual(shownPaths(c), []);
  lib.state.folders = [];
  await c.load();
  assert.equal(c.getState().activeFolderId, null);
  assert.equal(c.shown().length, 2);
});

test('the selection keeps only shown items when a search hides some', async () => {
  const lib = fakeLibrary([{ path: '/lib/a.nubo', name: 'Ngọc' }, { path: '/lib/b.nubo', name: 'Dũng' }]);
  const c = controllerOn(lib);
  await c.load();
  c.setSelection({ keys: ['/lib/a.nubo', '/lib/b.nubo'], anchor: '/lib/a.nubo', focus: '/lib/b.nubo' });
  c.setSearch('dung');
  assert.deepEqual(c.getState().selection, { keys: ['/lib/b.nubo'], anchor: null, focus: '/lib/b.nubo' });
});

test('Ctrl+V duplicates the copied projects that still exist, and nothing when the file has vanished', async () => {
  const lib = fakeLibrary([{ path: '/lib/a.nubo', name: 'Album 2' }, { path: '/lib/b.nubo', name: 'Ánh' }]);
  const c = controllerOn(lib);
  await c.load();
  c.setSelection({ keys: ['/lib/a.nubo', '/lib/b.nubo'], anchor: null, focus: null });
  c.copy();
  assert.deepEqual(c.getState().copiedPaths.sort(), ['/lib/a.nubo', '/lib/b.nubo']);
  lib.state.projects.find((p) => p.path === '/lib/b.nubo').exists = false;
  await c.paste();
  assert.deepEqual(lib.of('project_duplicate'), [{ path: '/lib/a.nubo', newName: 'Album 2 (copy)' }]);
  lib.state.projects.find((p) => p.path === '/lib/a.nubo').exists = false;
  await c.paste();
  assert.equal(lib.of('project_duplicate').length, 1, 'nothing more once the file is gone');
  assert.equal(c.getState().actionError, null);
});

describe('the project open in the editor', () => {
  /** A library whose project "/lib/open.nubo" is open with unsaved changes; `order` lists every command. */
  async function withOpenAlbum({ saveFails = false } = {}) {
    const lib = fakeLibrary([{ path: '/lib/open.nubo', name: 'Cưới' }, { path: '/lib/other.nubo', name: 'Khác' }]);
    const order = [];
    const store = createDocumentStore();
    const persistence = createProjectPersistence({
      store,
      invoke: async (command, args) => {
        order.push(command);
        if (command === 'load_nubo_project') return loadAnswer(args.archivePath, sampleAlbum({ inner: 1 }));
        if (saveFails) throw new NativeError(command, 'io', 'disk full');
        return saveAnswer(args);
      },
      log: { error() {}, warn() {} },
    });
    await persistence.open('/lib/open.nubo');
    store.getState().execute(setPath(['location'], 'Hội An'));
    const c = controllerOn(
      { invoke: (command, args) => (order.push(command), lib.invoke(command, args)) },
      {
        openPath: () => (store.getState().document ? persistence.getState().filePath : null),
        flushOpen: async () => {
          if (await persistence.flush()) return;
          throw persistence.getState().lastError;
        },
      },
    );
    await c.load();
    return { lib, c, order };
  }

  test('duplicating it saves it first, then copies', async () => {
    const { lib, c, order } = await withOpenAlbum();
    await c.duplicate(['/lib/open.nubo']);
    assert.deepEqual(lib.of('project_duplicate'), [{ path: '/lib/open.nubo', newName: 'Cưới (copy)' }]);
    assert.ok(order.indexOf('save_nubo_project') >= 0, order.join(' '));
    assert.ok(order.indexOf('save_nubo_project') < order.indexOf('project_duplicate'), order.join(' '));
    assert.equal(c.getState().actionError, null);
  });

  test('when that save fails nothing is duplicated and the save error is shown', async () => {
    const { lib, c } = await withOpenAlbum({ saveFails: true });
    await c.duplicate(['/lib/other.nubo', '/lib/open.nubo']);
    assert.deepEqual(lib.of('project_duplicate'), []);
    assert.equal(c.getState().actionError.code, 'io');
  });

  test('other projects duplicate without saving the open one', async () => {
    const { lib, c, order } = await withOpenAlbum({ saveFails: true });
    await c.duplicate(['/lib/other.nubo']);
    assert.deepEqual(lib.of('project_duplicate'), [{ path: '/lib/other.nubo', newName: 'Khác (copy)' }]);
    assert.equal(order.includes('save_nubo_project'), false);
  });
});
