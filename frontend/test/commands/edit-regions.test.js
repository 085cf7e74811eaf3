// The Edit menu's Select All, Copy, Cut and Paste: the table of regions and
// the items each answers, which region has the focus, the routing of the
// menu command and of the clipboard events, and what the native menu is told
// as the focus moves. The page is a small tree of fake elements.
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  EDIT_ITEMS,
  EDIT_REGIONS,
  WORKSPACE_EDIT_REGIONS,
  TEXT_FIELD_REGION,
  editRegionProps,
  registerEditRegion,
  resetEditRegions,
  focusedEditRegion,
  answeredEditItems,
  runSelectAll,
  editClipboardListener,
  watchEditItems,
  writeClipboardText,
  installEditRouting,
  dispatchMenuCommand,
  resetCommandHandlers,
} from '../../src/commands/index.js';
import { EDIT_MENU_ITEMS } from '../../src/invoke-core/frame.js';

afterEach(() => {
  resetEditRegions();
  resetCommandHandlers();
});

// ---------------------------------------------------------------------------
// A fake page: elements with attributes, `closest` for the selectors the
// router uses (tag, [attr], [attr="value"], compounds, lists) and `contains`.

function matches(node, selector) {
  return selector.split(',').some((one) => {
    const part = one.trim();
    const tag = /^[a-z]+/i.exec(part)?.[0];
    if (tag && node.tagName !== tag.toUpperCase()) return false;
    for (const [, name, value] of part.matchAll(/\[([\w-]+)(?:="([^"]*)")?\]/g)) {
      if (!(name in node.attrs)) return false;
      if (value !== undefined && node.attrs[name] !== value) return false;
    }
    return true;
  });
}

function el(tag, attrs = {}, ...children) {
  const node = {
    tagName: tag.toUpperCase(), attrs, parent: null, children, type: attrs.type ?? 'text', isContentEditable: false,
    getAttribute: (name) => attrs[name] ?? null,
    closest(selector) {
      for (let n = node; n; n = n.parent) if (matches(n, selector)) return n;
      return null;
    },
    contains(other) {
      for (let n = other; n; n = n.parent) if (n === node) return true;
      return false;
    },
  };
  for (const child of children) child.parent = node;
  return node;
}

function all(node, out = []) {
  out.push(node);
  for (const child of node.children) all(child, out);
  return out;
}

function page() {
  const $ = {};
  const mark = (name, node) => { $[name] = node; return node; };
  const region = (name) => editRegionProps(name);
  const body = el('body', {},
    mark('overview', el('section', region('overview'), mark('overviewTile', el('div', { role: 'option', tabindex: '0' })))),
    el('div', region('photos-tab'),
      mark('search', el('input', { type: 'search' })),
      el('div', { role: 'listbox' }, mark('photoTile', el('div', { role: 'option' })))),
    el('ul', { ...region('layers'), role: 'listbox' }, mark('layerRow', el('li', { role: 'option' }))),
    el('nav', region('page-strip'), mark('stripButton', el('button'))),
    el('div', { role: 'listbox' }, mark('fontOption', el('div', { role: 'option' }))),
    el('div', { role: 'menu' }, mark('menuItem', el('button', { role: 'menuitem' }))),
    el('div', region('canvas'), mark('viewport', el('div', { tabindex: '-1' }))),
    mark('inspectorButton', el('button')),
    mark('slider', el('input', { type: 'range' })),
    el('div', region('timeline'), mark('clip', el('div'))),
    mark('popover', el('div', { role: 'dialog' }, el('div', region('slide-pages'), mark('pageRow', el('button'))))),
  );
  const modal = el('div', { role: 'dialog', 'aria-modal': 'true' }, el('div', region('photos-tab'), mark('modalGrid', el('div'))), mark('modalButton', el('button')), mark('modalField', el('input')));
  const doc = {
    body,
    activeElement: body,
    modalOpen: false,
    querySelector(selector) {
      const roots = this.modalOpen ? [body, modal] : [body];
      return roots.flatMap((r) => all(r)).find((n) => matches(n, selector)) ?? null;
    },
    focus(node) { this.activeElement = node; },
  };
  $.body = body;
  return { doc, $ };
}

const handlersFor = (name, log = [], extra = {}) => Object.fromEntries(EDIT_REGIONS[name].map((item) => [item, (event) => log.push([name, item, event ?? null])]).concat(Object.entries(extra)));

/** Registers every region of the list with handlers that log; answers the log. */
function show(...names) {
  const log = [];
  for (const name of names) registerEditRegion(name, handlersFor(name, log));
  return log;
}

// ---------------------------------------------------------------------------

describe('the table of regions', () => {
  test('every region answers known items; a text field answers all four; each workspace falls back to known regions', () => {
    assert.deepEqual([...EDIT_ITEMS].sort(), [...EDIT_MENU_ITEMS].sort(), 'the page and the native menu name the same four items');
    for (const [name, items] of Object.entries(EDIT_REGIONS)) {
      assert.ok(items.length > 0, name);
      assert.ok(items.every((item) => EDIT_ITEMS.includes(item)), name);
      assert.ok(items.includes('select-all'), `${name} selects all it lists`);
    }
    assert.deepEqual(EDIT_REGIONS[TEXT_FIELD_REGION], ['select-all', 'copy', 'cut', 'paste']);
    for (const list of Object.values(WORKSPACE_EDIT_REGIONS)) for (const name of list) assert.ok(name in EDIT_REGIONS, name);
    // What each screen's part says it answers.
    assert.deepEqual(EDIT_REGIONS.library, ['select-all', 'copy']);
    assert.deepEqual(EDIT_REGIONS['photos-tab'], ['select-all']);
    assert.deepEqual(EDIT_REGIONS.overview, ['select-all', 'copy', 'paste']);
    assert.deepEqual(EDIT_REGIONS['page-strip'], ['select-all']);
    assert.deepEqual(EDIT_REGIONS.canvas, ['select-all', 'copy', 'cut', 'paste']);
  });

  test('a region registers exactly the items of its row', () => {
    const cases = [
      ['a missing item', 'overview', { 'select-all': () => {}, copy: () => {} }, /The region overview answers select-all, copy, paste; its handlers give select-all, copy/],
      ['an item the row does not list', 'page-strip', { 'select-all': () => {}, copy: () => {} }, /The region page-strip answers select-all; its handlers give select-all, copy/],
      ['no handlers', 'library', undefined, /its handlers give none/],
      ['a handler that is no function', 'photos-tab', { 'select-all': true }, /The region photos-tab answers select-all/],
      ['an unknown region', 'post-strip', {}, /Unknown edit region post-strip/],
      ['the text field', TEXT_FIELD_REGION, handlersFor(TEXT_FIELD_REGION), /A text field answers the Edit items itself/],
    ];
    for (const [what, name, handlers, message] of cases) assert.throws(() => registerEditRegion(name, handlers), { message }, what);
    assert.throws(() => editRegionProps('toolbar'), { message: 'Unknown edit region toolbar' });
    assert.deepEqual(editRegionProps('timeline'), { 'data-edit-region': 'timeline' });
  });
});

describe('the focused region', () => {
  test('by where the focus is, the workspace and the regions shown', () => {
    const { doc, $ } = page();
    const cases = [
      // focus, scope, regions shown, region
      ['the page itself in the album', 'body', 'album', ['canvas'], 'canvas'],
      ['the page itself, overview open', 'body', 'album', ['overview', 'canvas'], 'overview'],
      ['a button of a panel in the album', 'inspectorButton', 'album', ['canvas'], 'canvas'],
      ['a slider of a panel in social', 'slider', 'social', ['canvas'], 'canvas'],
      ['the canvas viewport', 'viewport', 'album', ['canvas'], 'canvas'],
      ['an overview tile', 'overviewTile', 'album', ['overview'], 'overview'],
      ['a photo in the Photos tab grid', 'photoTile', 'album', ['photos-tab', 'canvas'], 'photos-tab'],
      ['the Photos tab search field', 'search', 'album', ['photos-tab', 'canvas'], TEXT_FIELD_REGION],
      ['a row of the layers list', 'layerRow', 'album', ['layers', 'canvas'], 'layers'],
      ['a button of the page strip', 'stripButton', 'album', ['page-strip', 'canvas'], 'page-strip'],
      ['a list that is no region', 'fontOption', 'album', ['canvas'], null],
      ['a menu', 'menuItem', 'album', ['canvas'], null],
      ['a region inside an open popover', 'pageRow', 'slide', ['slide-pages'], 'slide-pages'],
      ['the slide workspace has no region of its own', 'body', 'slide', ['timeline'], null],
      ['a timeline clip', 'clip', 'slide', ['timeline'], 'timeline'],
      ['the start screen', 'body', 'start', ['projects'], 'projects'],
      ['the photo library with compare open (not shown)', 'body', 'library', [], null],
      ['a region whose screen is not shown', 'layerRow', 'album', ['canvas'], null],
    ];
    for (const [what, focus, scope, shown, expected] of cases) {
      resetEditRegions();
      show(...shown);
      doc.focus($[focus]);
      assert.equal(focusedEditRegion({ doc, scope }), expected, what);
      assert.deepEqual(answeredEditItems({ doc, scope }), expected ? [...EDIT_REGIONS[expected]] : [], what);
    }
  });

  test('a modal dialog: its text field answers, nothing else; a region inside it answers', () => {
    const { doc, $ } = page();
    show('canvas', 'photos-tab');
    doc.modalOpen = true;
    const cases = [['viewport', null], ['body', null], ['modalButton', null], ['modalField', TEXT_FIELD_REGION], ['modalGrid', 'photos-tab']];
    for (const [focus, expected] of cases) {
      doc.focus($[focus]);
      assert.equal(focusedEditRegion({ doc, scope: 'album' }), expected, focus);
    }
  });
});

describe('routing', () => {
  test('Select All from the menu: the focused field selects its text, else the region; the latest registration answers', () => {
    const { doc, $ } = page();
    const log = show('canvas');
    let selected = 0;
    $.search.select = () => { selected += 1; };
    const later = [];
    const off = registerEditRegion('canvas', handlersFor('canvas', later));
    const menu = installEditRouting({}, { doc: { ...doc, addEventListener() {}, removeEventListener() {} } });
    const scoped = (scope, fn) => fn({ doc, scope });
    doc.focus($.viewport);
    assert.equal(scoped('album', runSelectAll), true);
    off();
    assert.equal(scoped('album', runSelectAll), true);
    doc.focus($.search);
    assert.equal(scoped('album', runSelectAll), true);
    doc.focus($.menuItem);
    assert.equal(scoped('album', runSelectAll), false);
    assert.deepEqual(later.map((e) => e[1]), ['select-all']);
    assert.deepEqual(log.map((e) => e[1]), ['select-all']);
    assert.equal(selected, 1);
    // The menu command reaches the same path (the workspace of the shortcut scope: the start screen here).
    show('projects');
    doc.focus($.body);
    assert.equal(dispatchMenuCommand({ id: 'select-all' }), true);
    menu();
    assert.equal(dispatchMenuCommand({ id: 'select-all' }), false, 'no handler after removal');
  });

  test('clipboard events: asked for where the region answers, handled there, text fields left to the web view', () => {
    const { doc, $ } = page();
    const log = [];
    registerEditRegion('library', {
      'select-all': () => {},
      copy: (event) => { log.push('library copy'); writeClipboardText(event, '/shoot/a.jpg\n/shoot/b.jpg'); },
    });
    registerEditRegion('overview', { 'select-all': () => {}, copy: () => log.push('overview copy'), paste: () => log.push('overview paste') });
    registerEditRegion('canvas', { 'select-all': () => {}, copy: () => log.push('canvas copy'), cut: () => log.push('canvas cut'), paste: () => { throw new Error('paste failed'); } });
    const errors = [];
    let scope = 'library';
    const listen = editClipboardListener({ doc, scope: () => scope, reportError: (e) => errors.push(e.message) });
    const clipboardEvent = (type, extra = {}) => {
      const data = {};
      return {
        type, defaultPrevented: false, data,
        clipboardData: { setData: (kind, text) => { data[kind] = text; } },
        preventDefault() { this.defaultPrevented = true; },
        ...extra,
      };
    };
    const cases = [
      // scope, focus, event, prevented, what landed
      ['library', 'body', 'beforecopy', true, []],
      ['library', 'body', 'beforecut', false, []],
      ['library', 'body', 'copy', true, ['library copy']],
      ['library', 'body', 'paste', false, []],
      ['album', 'overviewTile', 'beforepaste', true, []],
      ['album', 'overviewTile', 'paste', true, ['overview paste']],
      ['album', 'overviewTile', 'cut', false, []],
      ['album', 'viewport', 'copy', true, ['canvas copy']],
      ['album', 'viewport', 'paste', true, []],
      ['album', 'search', 'beforecopy', false, []],
      ['album', 'search', 'paste', false, []],
      ['album', 'fontOption', 'beforecopy', false, []],
    ];
    for (const [where, focus, type, prevented, landed] of cases) {
      scope = where;
      doc.focus($[focus]);
      log.length = 0;
      const event = clipboardEvent(type);
      listen(event);
      assert.equal(event.defaultPrevented, prevented, `${type} at ${focus}`);
      assert.deepEqual(log, landed, `${type} at ${focus}`);
      if (type === 'copy' && focus === 'body') assert.deepEqual(event.data, { 'text/plain': '/shoot/a.jpg\n/shoot/b.jpg' });
    }
    assert.deepEqual(errors, ['paste failed']);
    // An event a field already handled is left alone.
    scope = 'album';
    doc.focus($.overviewTile);
    log.length = 0;
    listen(clipboardEvent('paste', { defaultPrevented: true }));
    assert.deepEqual(log, []);
  });
});

describe('the native menu follows the focus', () => {
  function fakeTarget() {
    const listeners = new Map();
    return {
      listeners,
      addEventListener: (name, fn) => listeners.set(name, fn),
      removeEventListener: (name) => listeners.delete(name),
      fire(name) { listeners.get(name)?.(); },
    };
  }

  test('told at once, after focus moves and regions come and go, only when the items change; a failed call is tried again', async () => {
    const { doc, $ } = page();
    const target = fakeTarget();
    const win = fakeTarget();
    Object.assign(doc, { addEventListener: target.addEventListener, removeEventListener: target.removeEventListener });
    const sent = [];
    const warnings = [];
    let failNext = false;
    const queue = [];
    const settle = async () => {
      while (queue.length) queue.shift()();
      for (let i = 0; i < 3; i += 1) await Promise.resolve();
    };
    let scope = 'album';
    const stop = watchEditItems({
      win, doc, scope: () => scope, schedule: (fn) => queue.push(fn), log: { warn: (...args) => warnings.push(args[0]) },
      onChange: (items) => {
        if (failNext) {
          failNext = false;
          throw new Error('menu state is poisoned');
        }
        sent.push(items);
      },
    });
    await settle();
    const canvasOff = registerEditRegion('canvas', handlersFor('canvas'));
    registerEditRegion('page-strip', handlersFor('page-strip'));
    await settle();
    doc.focus($.stripButton);
    target.fire('focusin');
    await settle();
    doc.focus($.inspectorButton);
    target.fire('focusout');
    target.fire('focusin');
    win.fire('pointerup');
    await settle();
    doc.focus($.viewport);
    target.fire('focusin');
    await settle();
    failNext = true;
    doc.focus($.menuItem);
    target.fire('focusin');
    await settle();
    win.fire('keyup');
    await settle();
    doc.focus($.search);
    target.fire('focusin');
    await settle();
    canvasOff();
    scope = 'slide';
    doc.focus($.body);
    win.fire('pointerup');
    await settle();
    const four = ['select-all', 'copy', 'cut', 'paste'];
    assert.deepEqual(sent, [[], four, ['select-all'], four, [], four, []]);
    assert.deepEqual(warnings, ['Could not update the Edit menu']);
    stop();
    assert.equal(target.listeners.size + win.listeners.size, 0);
  });
});
