import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, it, mock } from 'node:test';
import { createDocumentStore, isDocumentDirty } from '../../src/document/store.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { createOpenedFilesInbox } from '../../src/invoke-core/opened-files.js';
import { createProjectPersistence } from '../../src/persistence/controller.js';
import { hasCommandHandler, resetCommandHandlers, runCommand } from '../../src/commands/handlers.js';
import { dispatchMenuCommand } from '../../src/commands/menu.js';
import { createProjectSession, SESSION_MENU_COMMANDS, toastNotice } from '../../src/session/session.js';
import { createToastStore } from '../../src/ui/toast-queue.js';
import { setPath } from '../document/support/builders.js';
import { albumWithImages, fakeBridge, flush, loadAnswer, saveAnswer } from '../persistence/support.js';

const quiet = { error() {}, warn() {} };

/** A session over a real controller and a fake bridge; native events go through `emit`. */
function setup({ saveFails = false, pickOpen = async () => [], pickSave = async () => null } = {}) {
  const store = createDocumentStore();
  const state = { saveFails };
  const bridge = fakeBridge({
    load_nubo_project: ({ archivePath }) => loadAnswer(archivePath, albumWithImages()),
    save_nubo_project: (args) => {
      if (state.saveFails) throw new NativeError('save_nubo_project', 'io', 'Disk full');
      return saveAnswer(args);
    },
    project_library_register: ({ path }) => ({ path }),
  });
  const persistence = createProjectPersistence({ store, invoke: bridge.invoke, log: quiet });
  persistence.start();
  const listeners = new Map();
  const listen = (name, fn) => {
    listeners.set(name, fn);
    return () => listeners.delete(name);
  };
  const counts = { confirm: 0, recent: 0, cleared: 0 };
  const defaultNotices = [];
  const inbox = createOpenedFilesInbox(quiet);
  const session = createProjectSession({
    persistence,
    invoke: bridge.invoke,
    inbox,
    listen,
    locale: () => 'en',
    defaultNotice: (text, kind) => defaultNotices.push([text, kind]),
    pickOpen,
    pickSave,
    confirm: async () => { counts.confirm += 1; },
    refreshRecent: async () => { counts.recent += 1; },
    clearRecent: async () => { counts.cleared += 1; },
    log: quiet,
  });
  const emit = (name, payload) => listeners.get(name)?.(payload);
  return { store, bridge, persistence, session, listeners, emit, counts, defaultNotices, inbox, state };
}

/** A screen using the session that records what reaches it. */
function screen(session) {
  const seen = { notices: [], opened: [], newProject: 0 };
  const detach = session.attach({
    handlesNewProject: true,
    onNotice: (text, kind) => seen.notices.push([text, kind]),
    onProjectOpened: (path) => seen.opened.push(path),
    onNewProjectRequested: () => { seen.newProject += 1; },
  });
  return { seen, detach };
}

const question = (session) => session.ui.getState().question;

async function waitForQuestion(session) {
  for (let i = 0; i < 200 && !question(session); i += 1) await flush(5);
  return question(session);
}

describe('project session wiring', () => {
  beforeEach(() => {
    resetCommandHandlers();
    mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  });
  afterEach(() => mock.timers.reset());

  it('routes the File menu to the flows while a screen is attached, and lets go after the last one', async () => {
    const picked = [];
    const ctx = setup({
      pickOpen: async (req) => { picked.push(['open', req.title]); return ['/p/A.nubo']; },
      pickSave: async (req) => { picked.push(['save', req.defaultName]); return '/p/Named'; },
    });
    const a = screen(ctx.session);
    const b = screen(ctx.session);
    for (const id of SESSION_MENU_COMMANDS) assert.equal(hasCommandHandler(id), true, id);

    // With nothing open, Save and Save As have nothing to write: no dialog, no notice.
    dispatchMenuCommand({ id: 'save' }, { log: quiet });
    dispatchMenuCommand({ id: 'save-as' }, { log: quiet });
    await flush(50);
    assert.deepEqual([picked, b.seen.notices], [[], []]);

    dispatchMenuCommand({ id: 'open-project' }, { log: quiet });
    await flush(200);
    assert.equal(ctx.persistence.getState().filePath, '/p/A.nubo');
    assert.deepEqual(b.seen.opened, ['/p/A.nubo'], 'the latest screen hears of the opened project');
    assert.deepEqual(a.seen.opened, []);

    dispatchMenuCommand({ id: 'open-recent', path: '/p/B.nubo' }, { log: quiet });
    await flush(200);
    assert.equal(ctx.persistence.getState().filePath, '/p/B.nubo');

    const errors = [];
    ctx.session.flows.handleMenuCommand('open-recent', {});
    runCommand('open-recent', undefined, (e) => errors.push(e));
    assert.deepEqual(errors, [], 'a missing path is only logged');

    ctx.store.execute(setPath(['location'], 'Huế'));
    dispatchMenuCommand({ id: 'save' }, { log: quiet });
    await flush(200);
    assert.equal(isDocumentDirty(ctx.store.getState()), false);
    assert.deepEqual(ctx.bridge.of('save_nubo_project').map((a) => a.request.archivePath), ['/p/B.nubo']);

    dispatchMenuCommand({ id: 'save-as' }, { log: quiet });
    await flush(200);
    assert.equal(ctx.persistence.getState().filePath, '/p/Named.nubo');

    dispatchMenuCommand({ id: 'clear-recent' }, { log: quiet });
    dispatchMenuCommand({ id: 'new-project' }, { log: quiet });
    assert.equal(ctx.counts.cleared, 1);
    assert.equal(b.seen.newProject, 1);
    assert.deepEqual(picked, [['open', 'Open Nubo project'], ['save', 'Wedding']]);

    b.detach();
    dispatchMenuCommand({ id: 'new-project' }, { log: quiet });
    assert.equal(a.seen.newProject, 1, 'the earlier screen takes over');
    a.detach();
    for (const id of [...SESSION_MENU_COMMANDS, 'new-project']) assert.equal(hasCommandHandler(id), false, id);
    const plain = ctx.session.attach({});
    assert.equal(hasCommandHandler('new-project'), false, 'a screen that does not ask for it leaves "new-project" to others');
    plain();
    assert.equal(ctx.listeners.has('app:quit-requested'), false);
  });

  // Quit while the last save fails: each answer of the leave dialog.
  const outcomes = [
    { answers: ['cancel'], quits: false, saves: 1 },
    { answers: ['leave'], quits: true, saves: 1 },
    { answers: ['retry', 'cancel'], quits: false, saves: 2 },
    { answers: ['retry'], fixAfter: 1, quits: true, saves: 2 },
  ];
  for (const { answers, fixAfter, quits, saves } of outcomes) {
    it(`quit requested by the shell, the save fails, the user answers ${answers.join(' then ')}`, async () => {
      const ctx = setup({ saveFails: true });
      const s = screen(ctx.session);
      await ctx.session.flows.openProjectAt('/p/A.nubo');
      ctx.store.execute(setPath(['name'], 'Lan & Minh'));
      ctx.emit('app:quit-requested', null);
      for (const [i, answer] of answers.entries()) {
        const q = await waitForQuestion(ctx.session);
        assert.equal(q.kind, 'leave');
        assert.equal(q.reason, 'quit');
        assert.equal(q.code, 'io');
        assert.equal(q.lastSavedAtMs, 500, 'the time of the open counts as the last good save');
        if (fixAfter !== undefined && i + 1 === fixAfter) ctx.state.saveFails = false;
        ctx.session.answer(answer);
        await flush(100);
      }
      await flush(200);
      assert.equal(question(ctx.session), null);
      assert.equal(ctx.counts.confirm, quits ? 1 : 0);
      assert.equal(ctx.bridge.of('save_nubo_project').length, saves);
      assert.equal(ctx.store.getState().document.name, 'Lan & Minh', 'the project stays open');
      assert.deepEqual(s.seen.notices, []);
    });
  }

  it('without a screen the leave dialog cannot be shown: quitting fails with a notice and does not quit', async () => {
    const ctx = setup({ saveFails: true });
    await ctx.session.flows.openProjectAt('/p/A.nubo');
    ctx.store.execute(setPath(['name'], 'x'));
    assert.equal(await ctx.session.flows.requestQuit(), false);
    assert.equal(ctx.counts.confirm, 0);
    assert.deepEqual(ctx.defaultNotices, [['Could not quit the app: Something unexpected went wrong.', 'error']]);
    assert.equal(await ctx.session.flows.openProjectAt('/x/Sao lưu Nubo/X.backup-1.nubo'), false);
    assert.equal(ctx.defaultNotices.length, 2, 'the backup question cannot be asked either');
  });

  it('the last screen going away cancels an open question', async () => {
    const ctx = setup();
    const s = screen(ctx.session);
    const opening = ctx.session.flows.openProjectAt('/x/Sao lưu Nubo/Wedding.backup-2.nubo');
    const q = await waitForQuestion(ctx.session);
    assert.deepEqual({ kind: q.kind, backupPath: q.backupPath, projectPath: q.projectPath }, {
      kind: 'backup', backupPath: '/x/Sao lưu Nubo/Wedding.backup-2.nubo', projectPath: '/x/Wedding.nubo',
    });
    s.detach();
    assert.equal(await opening, false);
    assert.equal(ctx.store.getState().document, null);
  });

  it('notices reach the screen as text: failures with their reason, others as they stand', async () => {
    const ctx = setup();
    const s = screen(ctx.session);
    ctx.bridge.handlers.load_nubo_project = () => { throw new NativeError('load_nubo_project', 'corrupt_archive', 'bad zip'); };
    await ctx.session.flows.openProjectAt('/p/Broken.nubo');
    ctx.bridge.handlers.load_nubo_project = () => { throw new NativeError('load_nubo_project', 'weird_code', 'odd'); };
    await ctx.session.flows.openProjectAt('/p/Odd.nubo');
    ctx.session.notify('resourcesMissing', { kind: 'warning', values: { count: 2, names: 'a.png, b.png' } });
    assert.deepEqual(s.seen.notices, [
      ['Could not open the project: The project file is damaged or is not a .nubo file.', 'error'],
      ['Could not open the project: Something unexpected went wrong.', 'error'],
      ['2 of the project’s own decoration files were found neither on this computer nor in the project file: a.png, b.png. They show as missing on the page.', 'warning'],
    ]);
  });

  it('without a screen\'s own notices, a refused album shows the loader\'s words with the damaged field under Details', async () => {
    const toasts = createToastStore();
    const ctx = setup();
    const session = createProjectSession({
      persistence: ctx.persistence, invoke: ctx.bridge.invoke, inbox: ctx.inbox, listen: () => () => {}, locale: () => 'en',
      defaultNotice: toastNotice(toasts, () => 'en'), log: quiet,
    });
    const damaged = { ...albumWithImages(), schemaVersion: 1 };
    damaged.spreads[0].nodes = [{ id: 'n1', type: 'text', transform: { x: 'left', y: 0, width: 10, height: 10 } }];
    ctx.bridge.handlers.load_nubo_project = ({ archivePath }) => loadAnswer(archivePath, damaged);
    await session.flows.openProjectAt('/p/Damaged.nubo');
    const [toast] = toasts.getState().toasts;
    assert.equal(toast.title, 'Could not open the project: The project content is not valid.');
    assert.equal(toast.details, 'invalidDocument: spreads[0].nodes[0].transform.x must be a finite number');
    assert.equal(ctx.store.getState().document, null);
  });

  it('files the system asked to open wait for the session: the first opens, the others join the library', async () => {
    const ctx = setup();
    ctx.inbox.deliver(['/p/First.nubo', '/p/Second.nubo']);
    assert.equal(ctx.store.getState().document, null);
    const s = screen(ctx.session);
    await ctx.inbox.settled();
    await flush(100);
    assert.deepEqual(ctx.bridge.of('project_library_register'), [{ path: '/p/Second.nubo' }]);
    assert.deepEqual(s.seen.opened, ['/p/First.nubo']);
  });
});
