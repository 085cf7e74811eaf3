import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  COMMANDS,
  GROUPS,
  MENU_COMMAND_IDS,
  lookupCommand,
  matchShortcut,
  eventKeyCode,
  shortcutCaps,
  formatCaps,
  allShortcutCaps,
  registerCommandHandler,
  runCommand,
  hasCommandHandler,
  resetCommandHandlers,
  subscribeCommandHandlers,
  dispatchMenuCommand,
  subscribeMenuCommands,
  browserMenuKeyListener,
  registerTextFieldFallbacks,
  editorShellKeyListener,
  historyKeyHandler,
  exportHandler,
  installEditRouting,
  recentMenuItems,
  refreshRecentMenu,
  clearRecentMenu,
  commandTexts,
  setShortcutScope,
  currentShortcutScope,
} from '../../src/commands/index.js';
import { installFakeNative, removeNative, CommandFailure } from '../support/fake-native.js';
import { FakeStorage, recordingLog } from '../support/fake-storage.js';

let fake = null;
afterEach(() => {
  resetCommandHandlers();
  fake?.restore();
  fake = null;
  removeNative();
});

const flush = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((r) => setImmediate(r));
};

// A key event as the page sees it on a US keyboard under Linux.
function keyEvent(init) {
  const ev = {
    code: '', key: '', ctrlKey: false, metaKey: false, altKey: false, shiftKey: false,
    defaultPrevented: false, isComposing: false, target: null,
    preventDefault() { this.defaultPrevented = true; },
    ...init,
  };
  return ev;
}
const ctrl = (code, key, extra = {}) => keyEvent({ code, key, ctrlKey: true, ...extra });

describe('the registry', () => {
  test('71 rows with unique ids, known groups, sources and handlers', () => {
    assert.equal(COMMANDS.length, 71);
    assert.equal(new Set(COMMANDS.map((r) => r.id)).size, 71);
    for (const row of COMMANDS) {
      assert.ok(GROUPS.includes(row.group), row.id);
      assert.ok(['menu', 'edit', 'page'].includes(row.source), row.id);
      assert.ok(['menu', 'canvas', 'shell', 'library', 'presentation'].includes(row.handledBy), row.id);
    }
    assert.deepEqual(COMMANDS.filter((r) => r.hold).map((r) => r.id), ['pan-view']);
  });

  test('the 17 menu ids are registry rows handled by the menu', () => {
    assert.equal(MENU_COMMAND_IDS.length, 17);
    for (const id of MENU_COMMAND_IDS) assert.equal(lookupCommand(id).handledBy, 'menu');
  });

  test('an unknown id is a programming error', () => {
    assert.throws(() => lookupCommand('print'), { message: 'Unknown shortcut print' });
    assert.throws(() => registerCommandHandler('print', () => {}), { message: 'Unknown shortcut print' });
  });

  test('every row has a label in both languages', () => {
    for (const row of COMMANDS) {
      assert.equal(typeof commandTexts.en.labels[row.id], 'string', row.id);
      assert.equal(typeof commandTexts.vi.labels[row.id], 'string', row.id);
    }
    assert.deepEqual(Object.keys(commandTexts.en.groups), GROUPS);
  });
});

describe('key matching', () => {
  const table = [
    ['Ctrl+C in the photo library', ctrl('KeyC', 'c'), { scope: 'library' }, 'library-copy-paths'],
    ['Ctrl+C in the album', ctrl('KeyC', 'c'), { scope: 'album' }, 'copy-layers'],
    ['Super+C counts as mod too', keyEvent({ code: 'KeyC', key: 'c', metaKey: true }), { scope: 'album' }, 'copy-layers'],
    ['"?" typed as Shift+Slash', keyEvent({ code: 'Slash', key: '?', shiftKey: true }), { scope: 'album' }, 'shortcuts-help'],
    ['"?" on the start screen', keyEvent({ code: 'Slash', key: '?', shiftKey: true }), { scope: 'start' }, null],
    ['Ctrl+S is global, also on the start screen', ctrl('KeyS', 's'), { scope: 'start' }, 'save'],
    ['Ctrl+Shift+S', ctrl('KeyS', 'S', { shiftKey: true }), { scope: 'album' }, 'save-as'],
    ['S alone in the album', keyEvent({ code: 'KeyS', key: 's' }), { scope: 'album' }, 'swap-photos'],
    ['S alone in the library', keyEvent({ code: 'KeyS', key: 's' }), { scope: 'library' }, null],
    ['Shift+G in social (album only)', keyEvent({ code: 'KeyG', key: 'G', shiftKey: true }), { scope: 'social' }, null],
    ['Ctrl+Alt+G', ctrl('KeyG', 'g', { altKey: true }), { scope: 'album' }, 'clip-to-below'],
    ['Alt alone does not match Ctrl+G', keyEvent({ code: 'KeyG', key: 'g', altKey: true }), { scope: 'album' }, null],
    ['keypad 1 alternate', ctrl('Numpad1', '1'), { scope: 'album' }, 'actual-size'],
    ['Ctrl+Shift+= alternate of zoom in', ctrl('Equal', '+', { shiftKey: true }), { scope: 'social' }, 'zoom-in'],
    ['Ctrl+= without a physical code', ctrl('', '='), { scope: 'album' }, 'zoom-in'],
    ['Ctrl+minus sign key', ctrl('', '−'), { scope: 'album' }, 'zoom-out'],
    ['Q in a presentation', keyEvent({ code: 'KeyQ', key: 'q' }), { scope: 'presentation' }, 'presentation-close'],
    ['Q in the album', keyEvent({ code: 'KeyQ', key: 'q' }), { scope: 'album' }, 'open-presentation'],
    ['digit 3 in the library', keyEvent({ code: 'Digit3', key: '3' }), { scope: 'library' }, 'library-rate'],
    ['source filter', ctrl('KeyC', 'c'), { scope: 'album', sources: ['page'] }, null],
    ['handler filter', keyEvent({ code: 'Escape', key: 'Escape' }), { scope: 'album', handledBy: 'canvas' }, 'cancel-gesture'],
  ];
  for (const [name, event, filter, id] of table) {
    test(name, () => assert.equal(matchShortcut(event, filter)?.id ?? null, id));
  }

  test('key codes derived from the typed key', () => {
    const cases = [['a', 'KeyA'], ['Z', 'KeyZ'], ['7', 'Digit7'], [' ', 'Space'], [',', 'Comma'], ['+', 'Equal'],
      ['-', 'Minus'], ['[', 'BracketLeft'], [']', 'BracketRight'], ['/', 'Slash'], ['`', 'Backquote'], ['.', 'Period'],
      [';', 'Semicolon'], ['Enter', 'Enter'], ['F5', 'F5']];
    for (const [k, code] of cases) assert.equal(eventKeyCode({ code: '', key: k }), code, k);
    assert.equal(eventKeyCode({ code: 'KeyQ', key: 'a' }), 'KeyQ');
  });
});

describe('key caps (Linux)', () => {
  const table = [
    ['save', 'vi', 'Ctrl+S'],
    ['save-as', 'en', 'Ctrl+Shift+S'],
    ['clip-to-below', 'en', 'Ctrl+Alt+G'],
    ['preferences', 'en', 'Ctrl+,'],
    ['zoom-out', 'en', 'Ctrl+−'],
    ['shortcuts-help', 'en', '?'],
    ['pan-view', 'en', 'Space'],
    ['pan-view', 'vi', 'Phím cách'],
    ['cancel-gesture', 'vi', 'Esc'],
    ['crop-confirm', 'en', 'Enter'],
    ['delete-layers', 'en', '⌫'],
    ['nudge-layers-far', 'en', 'Shift+←'],
    ['library-rate', 'en', '1'],
    ['toggle-browser', 'en', 'Ctrl+Alt+1'],
  ];
  for (const [id, locale, caps] of table) {
    test(`${id} (${locale}) → ${caps}`, () => assert.equal(formatCaps(shortcutCaps(id, locale)), caps));
  }
  test('a row without keys has no caps; every key of a row is listed', () => {
    assert.equal(shortcutCaps('open-recent'), null);
    assert.deepEqual(allShortcutCaps('delete-layers', 'en'), [['⌫'], ['⌦']]);
  });
});

describe('the handler stack', () => {
  test('only the top handler runs; unregistering gives the command back', () => {
    const ran = [];
    const offGrid = registerCommandHandler('select-all', () => ran.push('grid'));
    const offLibrary = registerCommandHandler('select-all', (arg) => ran.push(['library', arg]));
    assert.equal(runCommand('select-all', 5), true);
    offLibrary();
    offLibrary();
    assert.equal(runCommand('select-all'), true);
    offGrid();
    assert.equal(hasCommandHandler('select-all'), false);
    assert.equal(runCommand('select-all'), false);
    assert.deepEqual(ran, [['library', 5], 'grid']);
  });

  test('unregister removes the last occurrence of the same handler', () => {
    const ran = [];
    const a = () => ran.push('a');
    const b = () => ran.push('b');
    const offA1 = registerCommandHandler('fit', a);
    registerCommandHandler('fit', b);
    const offA2 = registerCommandHandler('fit', a);
    offA2();
    runCommand('fit');
    offA1();
    runCommand('fit');
    assert.deepEqual(ran, ['b', 'b']);
  });

  test('watchers hear registrations and removals', () => {
    const seen = [];
    const stop = subscribeCommandHandlers((id) => seen.push(id));
    const off = registerCommandHandler('export', () => {});
    off();
    stop();
    registerCommandHandler('export', () => {});
    assert.deepEqual(seen, ['export', 'export']);
  });
});

describe('native menu commands', () => {
  test('a payload without an id is logged and dropped; an unknown id is logged and ignored', () => {
    const log = recordingLog();
    registerCommandHandler('save', () => assert.fail('not run'));
    assert.equal(dispatchMenuCommand({ path: '/a.nubo' }, { log }), false);
    assert.equal(dispatchMenuCommand('save', { log }), false);
    assert.equal(dispatchMenuCommand({ id: 'print' }, { log }), false);
    assert.equal(dispatchMenuCommand({ id: 'duplicate-layers' }, { log }), false);
    assert.deepEqual(log.lines.map((l) => l[1]), [
      'menu:command payload without an id',
      'menu:command payload without an id',
      'Unknown menu command',
      'Unknown menu command',
    ]);
  });

  test('open-recent gets its path; exceptions and rejections become error reports', async () => {
    const errors = [];
    const got = [];
    registerCommandHandler('open-recent', (arg) => got.push(arg));
    registerCommandHandler('save', () => { throw new Error('disk full'); });
    registerCommandHandler('save-as', async () => { throw new Error('later'); });
    const reportError = (e) => errors.push(e.message);
    assert.equal(dispatchMenuCommand({ id: 'open-recent', path: '/p/Cưới.nubo' }, { reportError }), true);
    assert.equal(dispatchMenuCommand({ id: 'save' }, { reportError }), true);
    assert.equal(dispatchMenuCommand({ id: 'save-as' }, { reportError }), true);
    const notices = [];
    registerCommandHandler('fit', () => notices.push('fit ran'));
    assert.equal(dispatchMenuCommand({ id: 'fit' }, { reportError }), true);
    assert.deepEqual(notices, ['fit ran'], 'a registered handler runs');
    await flush();
    assert.deepEqual(got, [{ path: '/p/Cưới.nubo' }]);
    assert.deepEqual(errors, ['disk full', 'later']);
  });

  test('the root subscription runs "menu:command" events from the shell', async () => {
    fake = installFakeNative({});
    const ran = [];
    registerCommandHandler('undo', () => ran.push('undo'));
    const off = subscribeMenuCommands({ log: recordingLog() });
    await flush();
    fake.emit('menu:command', { id: 'undo' });
    off();
    fake.emit('menu:command', { id: 'undo' });
    assert.deepEqual(ran, ['undo']);
  });
});

function fakeField(tag, extra = {}) {
  return { tagName: tag, type: 'text', readOnly: false, disabled: false, isContentEditable: false, ...extra };
}
function fakeDoc(active) {
  const commands = [];
  return {
    activeElement: active,
    commands,
    execCommand: (name) => commands.push(name),
    querySelector: () => null,
  };
}

describe('text fields and menu accelerators', () => {
  test('Ctrl+Z from the menu while typing undoes the typing, not the document', () => {
    const doc = fakeDoc(fakeField('INPUT'));
    const history = [];
    const deps = { doc, hasDocument: () => true, transactionOpen: () => false, undo: () => history.push('undo'), redo: () => history.push('redo') };
    registerTextFieldFallbacks(doc);
    registerCommandHandler('undo', historyKeyHandler('undo', deps));
    dispatchMenuCommand({ id: 'undo' });
    assert.deepEqual(doc.commands, ['undo']);
    assert.deepEqual(history, []);
    doc.activeElement = { tagName: 'CANVAS' };
    dispatchMenuCommand({ id: 'undo' });
    assert.deepEqual(history, ['undo']);
  });

  test('in a number field Ctrl+Z and Ctrl+Shift+Z undo its typing while it holds some, else step through the document', () => {
    const history = [];
    const field = fakeField('INPUT', { dataset: { numberField: '' } });
    const doc = fakeDoc(field);
    let dialog = false;
    const deps = { doc, hasDocument: () => true, transactionOpen: () => false, dialogOpen: () => dialog, undo: () => history.push('undo'), redo: () => history.push('redo') };
    const [undo, redo] = [historyKeyHandler('undo', deps), historyKeyHandler('redo', deps)];
    // Opacity typed and not yet committed: the typing is undone.
    field.dataset.typing = 'true';
    undo();
    assert.deepEqual([doc.commands, history], [['undo'], []]);
    // Committed with Return: the edit is undone and redone as a document step, the field's text left alone.
    delete field.dataset.typing;
    undo();
    redo();
    assert.deepEqual([doc.commands, history], [['undo'], ['undo', 'redo']]);
    // In a dialog the document's steps do not reach: the field's own text undo stays.
    dialog = true;
    undo();
    assert.deepEqual([doc.commands, history], [['undo', 'undo'], ['undo', 'redo']]);
  });

  test('no history step while a transaction is open, a dialog is open, or for read-only fields', () => {
    const history = [];
    const doc = fakeDoc(fakeField('INPUT', { readOnly: true }));
    let transaction = true;
    let dialog = false;
    const run = historyKeyHandler('redo', {
      doc, hasDocument: () => true, transactionOpen: () => transaction, dialogOpen: () => dialog,
      undo: () => history.push('undo'), redo: () => history.push('redo'),
    });
    run();
    transaction = false;
    dialog = true;
    run();
    dialog = false;
    run();
    assert.deepEqual(history, ['redo']);
    assert.deepEqual(doc.commands, []);
  });

  test('with no screen taking them, undo and select all still act on the focused field', () => {
    let selected = 0;
    const doc = { ...fakeDoc(fakeField('TEXTAREA', { select: () => { selected += 1; } })), addEventListener() {}, removeEventListener() {} };
    registerTextFieldFallbacks(doc);
    const off = installEditRouting({}, { doc });
    dispatchMenuCommand({ id: 'redo' });
    dispatchMenuCommand({ id: 'select-all' });
    off();
    dispatchMenuCommand({ id: 'select-all' });
    assert.deepEqual(doc.commands, ['redo']);
    assert.equal(selected, 1);
  });

  test('export follows the workspace', () => {
    const opened = [];
    let scope = 'slide';
    const run = exportHandler({
      scope: () => scope,
      openVideoExport: () => opened.push('video'),
      openSocialExport: () => opened.push('social'),
      openAlbumExport: () => opened.push('album'),
    });
    run();
    scope = 'social';
    run();
    scope = 'library';
    run();
    assert.deepEqual(opened, ['video', 'social', 'album']);
  });
});

describe('page key listeners', () => {
  test('browser fallback: Ctrl+S runs save and prevents the default only when a handler ran', () => {
    const ran = [];
    const listen = browserMenuKeyListener({ doc: fakeDoc(null) });
    const first = ctrl('KeyS', 's');
    listen(first);
    assert.equal(first.defaultPrevented, false);
    registerCommandHandler('save', () => ran.push('save'));
    const second = ctrl('KeyS', 's');
    listen(second);
    assert.equal(second.defaultPrevented, true);
    assert.deepEqual(ran, ['save']);
  });

  test('browser fallback: Ctrl+Z in a text field is left to the field; zoom works while typing', () => {
    const ran = [];
    registerCommandHandler('undo', () => ran.push('undo'));
    registerCommandHandler('zoom-in', () => ran.push('zoom-in'));
    const listen = browserMenuKeyListener({ doc: fakeDoc(fakeField('INPUT')) });
    const undo = ctrl('KeyZ', 'z');
    listen(undo);
    listen(ctrl('Equal', '='));
    listen(ctrl('KeyC', 'c'));
    listen(ctrl('KeyS', 's', { isComposing: true }));
    assert.equal(undo.defaultPrevented, false);
    assert.deepEqual(ran, ['zoom-in']);
  });

  test('editor shell: S swaps photos on the canvas but types in a text field', () => {
    const ran = [];
    registerCommandHandler('swap-photos', () => ran.push('swap'));
    const doc = fakeDoc({ tagName: 'CANVAS' });
    const listen = editorShellKeyListener({ doc, scope: () => 'album' });
    const onCanvas = keyEvent({ code: 'KeyS', key: 's' });
    listen(onCanvas);
    doc.activeElement = fakeField('INPUT');
    const typing = keyEvent({ code: 'KeyS', key: 's' });
    listen(typing);
    assert.deepEqual(ran, ['swap']);
    assert.equal(onCanvas.defaultPrevented, true);
    assert.equal(typing.defaultPrevented, false);
  });

  test('editor shell: nothing runs during a gesture, with a dialog, or for layer keys inside the page strip', () => {
    const ran = [];
    registerCommandHandler('rotate-90', () => ran.push('rotate'));
    registerCommandHandler('toggle-loupe', () => ran.push('loupe'));
    let transaction = true;
    let dialog = false;
    const listen = editorShellKeyListener({
      doc: fakeDoc({ tagName: 'DIV' }), scope: () => 'album',
      transactionOpen: () => transaction, dialogOpen: () => dialog,
    });
    listen(keyEvent({ code: 'KeyR', key: 'r' }));
    transaction = false;
    dialog = true;
    listen(keyEvent({ code: 'KeyR', key: 'r' }));
    dialog = false;
    const inStrip = { closest: (sel) => (sel.includes('data-page-strip') ? {} : null) };
    listen(keyEvent({ code: 'KeyR', key: 'r', target: inStrip }));
    listen(keyEvent({ code: 'KeyP', key: 'p', target: inStrip }));
    assert.deepEqual(ran, ['loupe']);
  });

  test('editor shell: a key without a handler is not swallowed; errors become reports', () => {
    const errors = [];
    const listen = editorShellKeyListener({ doc: fakeDoc(null), scope: () => 'album', reportError: (e) => errors.push(e.message) });
    const unhandled = keyEvent({ code: 'KeyL', key: 'l' });
    listen(unhandled);
    assert.equal(unhandled.defaultPrevented, false);
    registerCommandHandler('layout-next', () => { throw new Error('no layouts'); });
    listen(keyEvent({ code: 'KeyL', key: 'l' }));
    assert.deepEqual(errors, ['no layouts']);
  });
});

describe('shortcut scope', () => {
  test('the start screen scope until the editor tells its own; a restore only undoes its own provider', () => {
    const start = currentShortcutScope();
    const restoreAlbum = setShortcutScope(() => 'album');
    assert.equal(currentShortcutScope(), 'album');
    const restoreSlide = setShortcutScope(() => 'slide');
    restoreAlbum();
    assert.equal(currentShortcutScope(), 'slide', 'an older restore leaves a newer provider');
    restoreSlide();
    assert.equal(currentShortcutScope(), 'album');
    restoreAlbum();
    assert.equal(currentShortcutScope(), start);
  });
});

describe('Open Recent', () => {
  const projects = [
    { path: '/p/a.nubo', name: 'A', lastOpenedMs: 100, exists: true },
    { path: '/p/b.nubo', name: '', lastOpenedMs: 300, exists: true },
    { path: '/p/gone.nubo', name: 'Gone', lastOpenedMs: 400, exists: false },
    { path: '/p/old.nubo', name: 'Old', lastOpenedMs: 50, exists: true },
    ...Array.from({ length: 12 }, (_, i) => ({ path: `/p/n${i}.nubo`, name: `N${i}`, lastOpenedMs: 1000 + i, exists: true })),
  ];

  test('newest first, existing files after the clear time, at most 10, title falls back to the path', () => {
    const items = recentMenuItems(projects.slice(0, 4), 60);
    assert.deepEqual(items, [{ path: '/p/b.nubo', title: '/p/b.nubo' }, { path: '/p/a.nubo', title: 'A' }]);
    const many = recentMenuItems(projects, 0);
    assert.equal(many.length, 10);
    assert.equal(many[0].path, '/p/n11.nubo');
  });

  test('refresh sends the list; clearing stores the time and sends an empty list', async () => {
    fake = installFakeNative({ project_library_list: () => ({ projects: projects.slice(0, 4), folders: [] }), set_recent_menu: () => null });
    const store = new FakeStorage({ 'nubo.recentMenuClearedAtMs': '60' });
    await refreshRecentMenu({ store });
    await clearRecentMenu({ store, now: 5000 });
    assert.equal(store.getItem('nubo.recentMenuClearedAtMs'), '5000');
    assert.deepEqual(fake.log.filter((e) => e.command === 'set_recent_menu').map((e) => e.args.items.length), [2, 0]);
  });

  test('failures are logged and change nothing else', async () => {
    fake = installFakeNative({ project_library_list: () => { throw new CommandFailure('index_corrupt', 'bad index'); } });
    const log = recordingLog();
    await refreshRecentMenu({ log, store: new FakeStorage() });
    assert.deepEqual(log.lines.map((l) => l[1]), ['Could not read the project library for the Open Recent menu']);
    fake.handlers.project_library_list = () => ({ projects: [] });
    await refreshRecentMenu({ log, store: new FakeStorage() });
    assert.deepEqual(log.lines.map((l) => l[1]).slice(1), ['Could not update the Open Recent menu']);
  });
});

describe('labels and tooltips', async () => {
  const { commandLabel, commandTooltip } = await import('../../src/commands/index.js');
  test('label and caps in both languages', () => {
    assert.equal(commandTooltip('save-as', 'en'), 'Save as another file (Ctrl+Shift+S)');
    assert.equal(commandTooltip('pan-view', 'vi'), 'Giữ để kéo khung nhìn (Phím cách)');
    assert.equal(commandTooltip('open-mockup', 'vi'), 'Phối cảnh album');
    assert.equal(commandLabel('undo', 'en'), 'Undo');
    assert.throws(() => commandLabel('print'), /Unknown shortcut print/);
  });
});
