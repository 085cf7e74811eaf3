// Select All, Copy, Cut and Paste reach whatever has the focus through this
// one path. The native menu takes Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V before
// the page sees the key: Select All arrives as the menu command "select-all",
// Cut, Copy and Paste as the page's clipboard events (a plain browser gives
// the same for the keys). The region that owns the focus answers, as the
// table below says; a text field keeps its own. As the focus moves the native
// menu is told which items the focused region answers and greys the others,
// whose keys then do nothing.
//
// A region is an element marked with `data-edit-region` (`editRegionProps`)
// whose screen registers its handlers (`registerEditRegion`) while shown.

import { activeElementOf, isTextField, textFieldSelectAll } from './focus.js';
import { currentShortcutScope } from './scope.js';
import { registerCommandHandler } from './handlers.js';

export const EDIT_ITEMS = Object.freeze(['select-all', 'copy', 'cut', 'paste']);

/** The region of a focused text field: the web view answers it itself. */
export const TEXT_FIELD_REGION = 'text-field';

const items = (...list) => Object.freeze(list);

/** Which Edit items each region answers. */
export const EDIT_REGIONS = Object.freeze({
  [TEXT_FIELD_REGION]: items('select-all', 'copy', 'cut', 'paste'),
  // The project library on the start screen: paths copied, the copied projects duplicated.
  projects: items('select-all', 'copy', 'paste'),
  // The photo library: the selected photos' original paths, one per line.
  library: items('select-all', 'copy'),
  'photos-tab': items('select-all'),
  // The canvas and the Layers tab: the layers of the current spread.
  canvas: items('select-all', 'copy', 'cut', 'paste'),
  layers: items('select-all', 'copy', 'cut', 'paste'),
  'page-strip': items('select-all'),
  // The album overview: the selected inner spreads, pasted after the last selected one.
  overview: items('select-all', 'copy', 'paste'),
  // The slideshow timeline's clips, and the album pages of the slide browser.
  timeline: items('select-all', 'copy', 'paste'),
  'slide-pages': items('select-all'),
});

/**
 * With the focus on no region of its own (the page itself, a button of a
 * panel), the first region of this list that is shown answers, by workspace
 * ("start" is the project library).
 */
export const WORKSPACE_EDIT_REGIONS = Object.freeze({
  start: items('projects'),
  library: items('library'),
  album: items('overview', 'canvas'),
  social: items('canvas'),
  slide: items(),
});

export const EDIT_REGION_ATTRIBUTE = 'data-edit-region';

function regionItems(name) {
  const list = Object.hasOwn(EDIT_REGIONS, name) ? EDIT_REGIONS[name] : null;
  if (!list) throw new Error(`Unknown edit region ${name}`);
  return list;
}

/** The attribute that marks a region's element: `<div {...editRegionProps('overview')}>`. */
export function editRegionProps(name) {
  regionItems(name);
  return { [EDIT_REGION_ATTRIBUTE]: name };
}

const shown = new Map();
const watchers = new Set();

function changed() {
  for (const watcher of [...watchers]) watcher();
}

/**
 * Registers the handlers of a shown region: one function per item the table
 * lists for it, no more and no fewer. `select-all` is called without an
 * argument; `copy`, `cut` and `paste` get the clipboard event. What a region
 * copies stays in the window; a copy with a text form (paths) also puts that
 * text on the system clipboard (`writeClipboardText`), others leave the
 * clipboard as it was. The latest registration of a name answers. Answers
 * the function that removes it.
 */
export function registerEditRegion(name, handlers) {
  const list = regionItems(name);
  if (name === TEXT_FIELD_REGION) throw new Error('A text field answers the Edit items itself');
  const given = Object.keys(handlers ?? {});
  const fits = given.length === list.length && list.every((item) => typeof handlers[item] === 'function');
  if (!fits) throw new Error(`The region ${name} answers ${list.join(', ')}; its handlers give ${given.join(', ') || 'none'}`);
  if (!shown.has(name)) shown.set(name, []);
  shown.get(name).push(handlers);
  changed();
  let done = false;
  return () => {
    if (done) return;
    done = true;
    const stack = shown.get(name);
    const at = stack?.lastIndexOf(handlers) ?? -1;
    if (at >= 0) stack.splice(at, 1);
    if (stack?.length === 0) shown.delete(name);
    changed();
  };
}

export const editRegionShown = (name) => (shown.get(name)?.length ?? 0) > 0;
const handlersOf = (name) => shown.get(name).at(-1);

/** Calls `listener()` whenever a region is registered or removed. */
export function subscribeEditRegions(listener) {
  watchers.add(listener);
  return () => watchers.delete(listener);
}

/** Drops every region (tests). */
export function resetEditRegions() {
  shown.clear();
}

/** Puts `text` on the system clipboard from a copy or cut event. */
export function writeClipboardText(event, text) {
  event.clipboardData.setData('text/plain', text);
}

const MODAL = 'dialog[open], [role="dialog"][aria-modal="true"], [role="alertdialog"]';
// A dialog or menu with the focus answers none of the items.
const BLOCKERS = 'dialog, [role="dialog"], [role="alertdialog"], [role="menu"]';
// A list or grid that is no region answers none either (a font list, the slide browser's photos).
const LISTS = '[role="listbox"], [role="grid"], [role="tree"]';

/**
 * The region that answers the Edit items now, or null when nothing does:
 * a focused text field; else nothing while a modal dialog holds the page
 * away from the focus; else the region element around the focus (unless a
 * dialog or menu inside it has the focus); else, with the focus in no dialog,
 * menu or other list, the workspace's region. Only shown regions answer.
 */
export function focusedEditRegion({ doc = globalThis.document, scope = currentShortcutScope() } = {}) {
  const el = activeElementOf(doc);
  if (isTextField(el)) return TEXT_FIELD_REGION;
  const modal = doc?.querySelector?.(MODAL) ?? null;
  if (modal && !(el && modal.contains?.(el))) return null;
  const own = el?.closest?.(`[${EDIT_REGION_ATTRIBUTE}]`) ?? null;
  const blocker = el?.closest?.(BLOCKERS) ?? null;
  if (own) {
    if (blocker && blocker !== own && own.contains(blocker)) return null;
    const name = own.getAttribute(EDIT_REGION_ATTRIBUTE);
    return Object.hasOwn(EDIT_REGIONS, name) && editRegionShown(name) ? name : null;
  }
  if (blocker || el?.closest?.(LISTS)) return null;
  return (WORKSPACE_EDIT_REGIONS[scope] ?? []).find(editRegionShown) ?? null;
}

/** The Edit items the focused region answers, in the table's order. */
export function answeredEditItems(context = {}) {
  const region = focusedEditRegion(context);
  return region ? [...EDIT_REGIONS[region]] : [];
}

/**
 * Select All (the menu command, or the browser's key): a text field selects
 * its text, else the focused region selects all it lists. Answers whether
 * anything answered.
 */
export function runSelectAll({ doc = globalThis.document, scope } = {}) {
  const region = focusedEditRegion({ doc, scope: scope ?? currentShortcutScope() });
  if (region === null) return false;
  if (region === TEXT_FIELD_REGION) return textFieldSelectAll(doc);
  handlersOf(region)['select-all']();
  return true;
}

const CLIPBOARD_EVENTS = Object.freeze({
  beforecopy: 'copy', beforecut: 'cut', beforepaste: 'paste', copy: 'copy', cut: 'cut', paste: 'paste',
});

/**
 * The document's listener for the clipboard events. The web view runs the
 * menu's Copy, Cut and Paste outside text fields only when the page asks
 * for them in "beforecopy", "beforecut" and "beforepaste": it asks where the
 * focused region answers the item. Then the region's handler gets the event.
 * Text fields are left to the web view. A handler's failure goes to `reportError`.
 */
export function editClipboardListener({ doc = globalThis.document, scope, reportError = (e) => console.error(e) } = {}) {
  return (event) => {
    const item = CLIPBOARD_EVENTS[event.type];
    const before = event.type.startsWith('before');
    if (!item || (!before && event.defaultPrevented)) return;
    const region = focusedEditRegion({ doc, scope: scope ? scope() : currentShortcutScope() });
    if (region === null || region === TEXT_FIELD_REGION || !EDIT_REGIONS[region].includes(item)) return;
    if (before) {
      event.preventDefault();
      return;
    }
    // The region answers: the web view adds nothing of its own. Only what the handler wrote goes to the
    // clipboard; a copy that wrote nothing leaves it as it was.
    event.preventDefault();
    try {
      const result = handlersOf(region)[item](event);
      if (result && typeof result.then === 'function') result.then(undefined, reportError);
    } catch (error) {
      reportError(error);
    }
  };
}

/**
 * Follows the focus and calls `onChange(items)` with the Edit items the
 * focused region answers, at once and whenever they change: after focus
 * moves, clicks, keys and regions coming and going (looked at once the page
 * has handled the event). Answers the function that stops.
 */
export function watchEditItems({ win = globalThis.window, doc = win?.document, scope, onChange, schedule, log = console }) {
  const later = schedule ?? ((fn) => win.setTimeout(fn, 0));
  let last = null;
  let pending = false;
  const update = () => {
    pending = false;
    const now = answeredEditItems({ doc, scope: scope ? scope() : currentShortcutScope() });
    const key = now.join(' ');
    if (key === last) return;
    last = key;
    Promise.resolve()
      .then(() => onChange(now))
      .catch((error) => {
        last = null;
        log.warn?.('Could not update the Edit menu', error);
      });
  };
  const soon = () => {
    if (pending) return;
    pending = true;
    later(update);
  };
  const events = [[doc, 'focusin'], [doc, 'focusout'], [win, 'pointerup'], [win, 'keyup']];
  for (const [target, name] of events) target.addEventListener(name, soon, true);
  const offRegions = subscribeEditRegions(soon);
  update();
  return () => {
    offRegions();
    for (const [target, name] of events) target.removeEventListener(name, soon, true);
  };
}

/**
 * Installs the one path: "select-all" at the bottom of the command stack,
 * the clipboard listener on the document and, given `onItems` (the native
 * menu), the focus watch. Answers the remover.
 */
export function installEditRouting(win = globalThis.window, { doc = win?.document, reportError, onItems } = {}) {
  if (!win || !doc) return () => {};
  const listener = editClipboardListener({ doc, reportError });
  for (const type of Object.keys(CLIPBOARD_EVENTS)) doc.addEventListener(type, listener);
  const offs = [registerCommandHandler('select-all', () => runSelectAll({ doc }))];
  if (onItems) offs.push(watchEditItems({ win, doc, onChange: onItems }));
  return () => {
    offs.forEach((off) => off());
    for (const type of Object.keys(CLIPBOARD_EVENTS)) doc.removeEventListener(type, listener);
  };
}
