// Pure rules of the kit and the workspace: toast queue, dates, placement,
// region sizes, workspace and dialog stores.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { pushToast, createToastStore } from '../../src/ui/toast-queue.js';
import { createFeedback, toastForError } from '../../src/ui/feedback.js';
import { FAILURE_SENTENCES } from '../../src/ui/failure.js';
import { typeDigit, stepPart, parsePastedDate, commitParts, monthGrid } from '../../src/ui/date.js';
import { placePopover, placeMenu, placeToasts } from '../../src/ui/placement.js';
import { computeLayout, parseRegions, parseCollapsed } from '../../src/workspace/layout.js';
import { createWorkspaceStore, jumpFromDialog } from '../../src/editor-state/store.js';
import { createDialogStore } from '../../src/editor-state/dialogs.js';
import { DocumentCommandError, DocumentMigrationError } from '../../src/document/errors.js';

const quiet = { error() {} };

describe('toast queue', () => {
  const t = (variant, id) => ({ variant, id });
  test('a fifth notice drops the oldest non-error one; errors are never dropped for room', () => {
    let q = [];
    for (let i = 1; i <= 6; i += 1) q = pushToast(q, t('success', `s${i}`));
    assert.deepEqual(q.map((x) => x.id), ['s3', 's4', 's5', 's6']);
    q = [];
    for (const x of [t('error', 'e1'), t('success', 's1'), t('error', 'e2'), t('success', 's2'), t('error', 'e3')]) q = pushToast(q, x);
    assert.deepEqual(q.map((x) => x.id), ['e1', 'e2', 's2', 'e3']);
    q = [];
    for (let i = 1; i <= 5; i += 1) q = pushToast(q, t('error', `e${i}`));
    assert.equal(q.length, 5);
  });

  test('reportError maps refused edits, unreadable documents and anything else', () => {
    const store = createToastStore();
    const fb = createFeedback(store, () => 'en');
    assert.deepEqual(toastForError(new DocumentCommandError('coverLocked', 'x'), undefined, { locale: 'en', log: quiet }),
      { variant: 'warning', title: 'Front and back covers are fixed: they cannot be deleted, duplicated or moved', message: null });
    assert.equal(toastForError(new DocumentMigrationError('newerSchemaVersion', 'x'), undefined, { locale: 'en' }).title,
      'This file was made by a newer version of Nubo');
    assert.equal(toastForError(new DocumentMigrationError('invalidDocument', 'x'), undefined, { locale: 'en' }).title,
      'The project file is damaged or not a .nubo file');
    // Anything else: the general sentence in the window's language, the raw text under Details.
    assert.deepEqual(toastForError(new Error('disk full'), undefined, { locale: 'en', log: quiet }),
      { variant: 'error', title: 'The action could not be completed', message: FAILURE_SENTENCES.en.other, details: 'disk full', locale: 'en' });
    assert.deepEqual(toastForError('plain text', 'Could not save', { locale: 'vi', log: quiet }),
      { variant: 'error', title: 'Could not save', message: FAILURE_SENTENCES.vi.other, details: 'plain text', locale: 'vi' });
    fb.success('Đã lưu', 'Album cưới');
    assert.deepEqual(store.getState().toasts.map((x) => [x.variant, x.title, x.message]), [['success', 'Đã lưu', 'Album cưới']]);
  });
});

describe('date field rules', () => {
  test('day and month move on after two digits or at once when no two-digit value can follow', () => {
    assert.deepEqual(typeDigit('', '3', 0, true), { text: '3', advance: false });
    assert.deepEqual(typeDigit('3', '1', 0, false), { text: '31', advance: true });
    assert.deepEqual(typeDigit('', '4', 0, true), { text: '04', advance: true });
    assert.deepEqual(typeDigit('', '1', 1, true), { text: '1', advance: false });
    assert.deepEqual(typeDigit('', '2', 1, true), { text: '02', advance: true });
    assert.deepEqual(typeDigit('202', '4', 2, false), { text: '2024', advance: false });
    assert.deepEqual(typeDigit('12', 'x', 0, false), { text: '12', advance: false });
  });

  test('commit: 29.02.2023 refused, 29.02.2024 accepted, two-digit years are 20yy', () => {
    const cases = [
      [['29', '02', '2023'], { ok: false }],
      [['29', '02', '2024'], { ok: true, value: { year: 2024, month: 2, day: 29 } }],
      [['', '', ''], { ok: true, value: null }],
      [['05', '', '2024'], { ok: false }],
      [['05', '06', '202'], { ok: false }],
      [['05', '06', '24'], { ok: true, value: { year: 2024, month: 6, day: 5 } }],
      [['01', '01', '1899'], { ok: false }],
      [['31', '12', '2199'], { ok: true, value: { year: 2199, month: 12, day: 31 } }],
    ];
    for (const [parts, expected] of cases) assert.deepEqual(commitParts(parts), expected, parts.join('.'));
  });

  test('arrows wrap the day within the month, the month within 12 and limit the year', () => {
    assert.deepEqual(stepPart(['28', '02', '2023'], 0, 1), ['01', '02', '2023']);
    assert.deepEqual(stepPart(['28', '02', '2024'], 0, 1), ['29', '02', '2024']);
    assert.deepEqual(stepPart(['01', '', ''], 0, -1), ['31', '', '']);
    assert.deepEqual(stepPart(['01', '12', ''], 1, 1), ['01', '01', '']);
    assert.deepEqual(stepPart(['', '', '2199'], 2, 1), ['', '', '2199']);
    const today = new Date(2026, 11, 13);
    assert.deepEqual(stepPart(['', '', ''], 0, 1, today), ['13', '', '']);
  });

  test('pasted forms fill all parts only for real dates', () => {
    assert.deepEqual(parsePastedDate('2024-02-29'), ['29', '02', '2024']);
    assert.deepEqual(parsePastedDate('5/6/24'), ['05', '06', '2024']);
    assert.deepEqual(parsePastedDate('05 06 2024'), ['05', '06', '2024']);
    assert.equal(parsePastedDate('2023-02-29'), null);
    assert.equal(parsePastedDate('hôm nay'), null);
  });

  test('the calendar grid starts on Monday', () => {
    const grid = monthGrid(2024, 2); // 1 Feb 2024 was a Thursday
    assert.deepEqual(grid.slice(0, 4).map((c) => c.day), [29, 30, 31, 1]);
    assert.equal(grid.filter((c) => c.inMonth).length, 29);
  });
});

describe('placement', () => {
  const view = { width: 1200, height: 720 };
  test('a popover keeps its side, flips when only the opposite fits, and is clamped', () => {
    const size = { width: 100, height: 30 };
    assert.deepEqual(placePopover({ anchor: { left: 500, top: 300, width: 40, height: 20 }, size, view }), { side: 'top', left: 470, top: 264 });
    assert.equal(placePopover({ anchor: { left: 500, top: 10, width: 40, height: 20 }, size, view }).side, 'bottom');
    const edge = placePopover({ anchor: { left: 0, top: 300, width: 20, height: 20 }, size, view });
    assert.equal(edge.left, 8);
    const calendar = placePopover({ anchor: { left: 500, top: 300, width: 40, height: 20 }, size, view, side: 'bottom', gap: 4 });
    assert.equal(calendar.top, 324);
  });
  test('a menu opens below, moves left at the right edge and above at the bottom', () => {
    const size = { width: 248, height: 200 };
    assert.deepEqual(placeMenu({ anchor: { left: 100, top: 40, width: 32, height: 32 }, size, view }), { left: 100, top: 76 });
    assert.equal(placeMenu({ anchor: { left: 1150, top: 40, width: 32, height: 32 }, size, view }).left, 1182 - 248);
    assert.equal(placeMenu({ anchor: { left: 100, top: 650, width: 32, height: 32 }, size, view }).top, 650 - 4 - 200);
  });
});

describe('toast column placement', () => {
  // A 1440 × 900 window: Browser 0-276, canvas 280-1092 under a 48 px top bar, inspector from 1096, page strip below 700.
  const view = { width: 1440, height: 900 };
  const rect = (left, top, right, bottom) => ({ left, top, right, bottom, width: right - left, height: bottom - top });
  test('stands in the canvas area, clear of the panels beside it, of what lies below it and of its zoom bar', () => {
    const canvas = rect(280, 48, 1092, 700);
    const place = placeToasts(canvas, view);
    assert.deepEqual(place, { right: 1440 - 1092 + 12, bottom: 900 - 700 + 12, width: 360, maxHeight: Math.round((700 - 48 - 24) * 0.45) });
    // The column's left edge stays right of the Browser; its right edge left of the inspector.
    assert.ok(view.width - place.right <= 1096 && view.width - place.right - place.width >= 280);
    // The 36 px bar of zoom and layout controls along the canvas's bottom edge: the column stands on it.
    const bar = rect(280, 664, 1092, 700);
    assert.equal(placeToasts(canvas, view, { clear: [bar] }).bottom, 900 - 664 + 12);
    // A bar elsewhere in the area (not along its bottom) or an empty one moves nothing down there.
    assert.equal(placeToasts(canvas, view, { clear: [rect(300, 300, 700, 336), rect(0, 0, 0, 0)] }).bottom, 900 - 700 + 12);
  });
  test('ends below a panel of controls above it in the area, while that leaves room for a title line', () => {
    const canvas = rect(280, 48, 1092, 700);
    const bar = rect(280, 664, 1092, 700);
    // The empty album's first steps, centred over the page: across the column's width (720-1080).
    const panel = rect(500, 300, 800, 420);
    assert.equal(placeToasts(canvas, view, { clear: [bar, panel] }).maxHeight, 664 - 12 - (420 + 12));
    // A panel beside the column, or one leaving too little below it, does not shorten it.
    const full = placeToasts(canvas, view, { clear: [bar] }).maxHeight;
    assert.equal(placeToasts(canvas, view, { clear: [bar, rect(300, 300, 700, 420)] }).maxHeight, full);
    assert.equal(placeToasts(canvas, view, { clear: [bar, rect(500, 300, 800, 600)] }).maxHeight, full);
  });
  test('takes at most 45 % of the area\'s height (160 px at least), narrows to a narrow canvas, and falls back to the corner when there is no room', () => {
    assert.equal(placeToasts(rect(600, 48, 900, 700), view).width, 300 - 24);
    assert.equal(placeToasts(rect(280, 560, 1092, 700), view).maxHeight, 140 - 24, 'a short area: all of it, under 160 px');
    assert.equal(placeToasts(rect(280, 400, 1092, 700), view).maxHeight, 160);
    for (const area of [rect(800, 48, 1000, 700), rect(280, 690, 1092, 700), null, { left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0 }]) {
      assert.equal(placeToasts(area, view), null, JSON.stringify(area));
    }
    // An area reaching past the window is cut to it.
    assert.deepEqual(placeToasts(rect(280, 48, 1600, 1000), view), { right: 12, bottom: 12, width: 360, maxHeight: Math.round((900 - 48 - 24) * 0.45) });
  });
});

describe('region sizes', () => {
  const panels = { left: true, right: true, bottom: true, swapSides: false, leftCollapsed: false, rightCollapsed: false };
  test('1300 px with both panels at their defaults leaves 724 px for the canvas', () => {
    const l = computeLayout({ width: 1300, height: 720, panels });
    assert.deepEqual([l.cls, l.browser, l.inspector, l.canvasWidth, l.strip], ['compact', 232, 344, 724, 115]);
  });
  test('at 1100 px the panel further above its default gives way first', () => {
    const l = computeLayout({ width: 1100, height: 720, panels, stored: { inspector: 400 } });
    // Inspector is 56 px above default: it shrinks to its default first, then the Browser, then the Inspector again.
    assert.deepEqual([l.browser, l.inspector], [200, 280]);
    const wide = computeLayout({ width: 1500, height: 900, panels, stored: { inspector: 520 } });
    // 1500 − 264 − 520 = 716 ≥ 624: nothing gives way.
    assert.deepEqual([wide.browser, wide.inspector, wide.canvasWidth], [264, 520, 716]);
    const tight = computeLayout({ width: 1250, height: 720, panels, stored: { inspector: 400 } });
    assert.deepEqual([tight.browser, tight.inspector, tight.canvasWidth], [232, 394, 624]);
  });
  test('stored sizes are limited; collapsed panels take 45 px; classes by width', () => {
    assert.equal(computeLayout({ width: 1920, height: 1080, panels, stored: parseRegions('{"browser":500}') }).browser, 420);
    const c = computeLayout({ width: 1920, height: 1080, panels: { ...panels, leftCollapsed: true } });
    assert.deepEqual([c.cls, c.inspector, c.canvasWidth, c.strip], ['large', 424, 1920 - 45 - 424, 176]);
    assert.equal(computeLayout({ width: 1600, height: 800, panels }).cls, 'standard');
    assert.deepEqual(parseRegions('{"browser":"wide","strip":150}'), { strip: 150 });
    assert.deepEqual(parseCollapsed('{"leftCollapsed":1,"rightCollapsed":true}'), { leftCollapsed: false, rightCollapsed: true });
    assert.equal(computeLayout({ width: 1300, height: 500, panels, stored: { strip: 200 } }).strip, 110);
  });
});

function doc(id, spreads) {
  return { id, currentSpreadId: null, spreads };
}
const sp = (id, surface = 'album', nodes = []) => ({ id, surface, nodes: nodes.map((n) => ({ id: n })) });

describe('workspace store', () => {
  test('album → social → album returns to the album spread, selection cleared when the spread changed', () => {
    let d = doc('d1', [sp('a1', 'album', ['n1']), sp('a2', 'album', ['n2']), sp('s1', 'social')]);
    const ws = createWorkspaceStore({ getDocument: () => d });
    ws.getState().reconcile(d, { sessionId: 1 });
    assert.equal(ws.getState().currentSpreadId, 'a1');
    ws.getState().openSpread('a2');
    ws.getState().selectNodes(['n2']);
    ws.getState().setActiveModule('social');
    assert.deepEqual([ws.getState().currentSpreadId, ws.getState().selectedNodeIds], ['s1', []]);
    ws.getState().setActiveModule('album');
    assert.deepEqual([ws.getState().currentSpreadId, ws.getState().selectedNodeIds], ['a2', []]);
    ws.getState().openSpread('s1');
    assert.equal(ws.getState().currentSpreadId, 'a2');
    assert.equal(ws.getState().spreadBySurface.social, 's1');
  });

  test('a jump from a dialog closes it, switches to the spread\'s workspace, shows the spread and selects the layer', () => {
    const d = doc('d1', [sp('a1', 'album', ['n1']), sp('a2', 'album', ['n2', 'n3']), sp('s1', 'social', ['p1'])]);
    const ws = createWorkspaceStore({ getDocument: () => d });
    const dialogs = createDialogStore();
    ws.getState().reconcile(d, { sessionId: 1 });
    const cases = [
      // from module, open dialog, spread, layer → module, current spread, selection
      ['album', 'export', 'a2', 'n3', 'album', 'a2', ['n3']],
      ['album', 'export', 's1', 'p1', 'social', 's1', ['p1']],
      ['library', 'presentation', 'a2', null, 'album', 'a2', []],
      ['social', 'export', 'a1', 'gone', 'album', 'a1', []],
    ];
    for (const [from, dialog, spreadId, nodeId, module, current, selection] of cases) {
      ws.getState().setActiveModule(from);
      ws.getState().selectNodes(['stale']);
      dialogs.getState().setDialog(dialog);
      assert.equal(jumpFromDialog({ spreadId, nodeId }, { workspace: ws, dialogs }), true);
      const st = ws.getState();
      assert.deepEqual([dialogs.getState().openDialog, st.activeModule, st.currentSpreadId, st.selectedNodeIds], [null, module, current, selection],
        `${from} → ${spreadId}`);
    }
    // The social workspace still remembers its own spread afterwards.
    assert.equal(ws.getState().spreadBySurface.social, 's1');
    assert.equal(jumpFromDialog({ spreadId: 'missing' }, { workspace: ws, dialogs }), false);
  });

  test('selection modes keep the anchor only while it stays selected', () => {
    const ws = createWorkspaceStore();
    const s = () => ws.getState();
    s().selectNodes(['a', 'b']);
    s().setAnchorNode('b');
    s().selectNodes(['c'], 'add');
    assert.deepEqual([s().selectedNodeIds, s().anchorNodeId], [['a', 'b', 'c'], 'b']);
    s().selectNodes(['b', 'd'], 'toggle');
    assert.deepEqual([s().selectedNodeIds, s().anchorNodeId], [['a', 'c', 'd'], null]);
    s().setAnchorNode('zzz');
    assert.equal(s().anchorNodeId, null);
    s().setZoom(99);
    assert.deepEqual([s().zoom, s().zoomMode], [8, 'manual']);
    s().setZoom('x');
    assert.equal(s().zoom, 1);
    s().setRightTab('nope');
    assert.equal(s().rightTab, 'object');
    s().setPanel('left', false);
    s().togglePanelCollapsed('left');
    assert.deepEqual([s().panels.left, s().panels.leftCollapsed], [true, false]);
    s().togglePanelCollapsed('left');
    assert.equal(s().panels.leftCollapsed, true);
  });

  test('reconciling: deleted spread falls to the same index, stale layers leave the selection, another project resets zoom', () => {
    let d = doc('d1', [sp('a1'), sp('a2', 'album', ['n1', 'n2']), sp('a3')]);
    const ws = createWorkspaceStore({ getDocument: () => d });
    const s = () => ws.getState();
    s().reconcile(d, { sessionId: 1, filePath: '/p/a.nubo' });
    s().openSpread('a2');
    s().selectNodes(['n1', 'n2']);
    s().setAnchorNode('n2');
    d = doc('d1', [sp('a1'), sp('a2', 'album', ['n1']), sp('a3')]);
    s().reconcile(d, { sessionId: 1, filePath: '/p/a.nubo' });
    assert.deepEqual([s().currentSpreadId, s().selectedNodeIds, s().anchorNodeId], ['a2', ['n1'], null]);
    d = doc('d1', [sp('a1'), sp('a3')]);
    s().reconcile(d, { sessionId: 1, filePath: '/p/a.nubo' });
    assert.deepEqual([s().currentSpreadId, s().selectedNodeIds], ['a3', []]);
    s().setZoom(3);
    const other = { ...doc('d2', [sp('b1'), sp('b2')]), currentSpreadId: 'b2' };
    d = other;
    s().reconcile(other, { sessionId: 2, filePath: '/p/b.nubo' });
    assert.deepEqual([s().currentSpreadId, s().zoomMode, s().pan], ['b2', 'fit', { x: 0, y: 0 }]);
    s().reconcile(null);
    assert.deepEqual([s().currentSpreadId, s().spreadBySurface.album], [null, null]);
  });

  test('each project opens in the workspace its kind starts in, whatever the previous one was left in', () => {
    // Documents as the model makes them: an album, a social project, a slideshow.
    const album = { ...doc('album', [sp('c1'), sp('i1'), sp('i2'), sp('c2')]), currentSpreadId: 'i1' };
    const social = doc('social', [sp('p1', 'social')]);
    const slideshow = { ...doc('show', []), slideshow: { clips: [] } };
    const mixed = doc('mixed', [sp('m1'), sp('m2', 'social')]);
    let d = null;
    const ws = createWorkspaceStore({ getDocument: () => d });
    const s = () => ws.getState();
    const open = (next, session, path) => {
      d = next;
      s().reconcile(next, { sessionId: session, filePath: path });
    };
    const cases = [
      // document, left in workspace → opens in, current spread
      [social, 'library', 'social', 'p1'],
      [album, 'social', 'album', 'i1'],
      [slideshow, 'album', 'slide', null],
      [mixed, 'slide', 'album', 'm1'],
      [album, 'library', 'album', 'i1'],
    ];
    cases.forEach(([next, leftIn, module, current], i) => {
      s().setActiveModule(leftIn);
      open(next, i + 1, `/p/${next.id}-${i}.nubo`);
      assert.deepEqual([s().activeModule, s().currentSpreadId], [module, current], `${next.id} after ${leftIn}`);
    });
    // Edits of the open project keep the workspace the user chose.
    s().setActiveModule('library');
    open({ ...album, name: 'renamed' }, 5, '/p/album-4.nubo');
    assert.equal(s().activeModule, 'library');
  });
});

describe('dialog store', () => {
  test('"shortcuts" opens Preferences on its tab; toggle closes; reset clears the loupe and copied style', () => {
    const ds = createDialogStore();
    const s = () => ds.getState();
    s().setDialog('shortcuts');
    assert.deepEqual([s().openDialog, s().preferencesTab], ['preferences', 'shortcuts']);
    s().toggleDialog('preferences');
    assert.equal(s().openDialog, null);
    s().openPreferences('legal');
    assert.equal(s().preferencesTab, 'legal');
    s().toggleLoupe();
    s().setCopiedStyle({ opacity: 0.5 });
    s().reset();
    assert.deepEqual([s().openDialog, s().loupeActive, s().copiedStyle], [null, false, null]);
  });
});
