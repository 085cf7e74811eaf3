// Menu commands: "menu:command" from the native menu bar, the same shortcuts
// handled by the page when it runs in a plain browser, and the text-field
// fallbacks of undo and redo.

import { isDesktopApp, listenNative } from '../invoke-core/bridge.js';
import { hasCommandHandler, registerCommandHandler, runCommand } from './handlers.js';
import { isMenuCommandId, matchShortcut } from './registry.js';
import { activeElementOf, isTextField, textFieldUndo } from './focus.js';

/**
 * Runs a "menu:command" payload: a payload without a text id is logged and
 * dropped, an id that is not a menu id is logged and ignored, else the top
 * handler runs (given {path} when the payload has one). A handler's exception
 * goes to `reportError`. Answers whether a handler ran.
 */
export function dispatchMenuCommand(payload, { log = console, reportError = (e) => log.error?.(e) } = {}) {
  if (payload === null || typeof payload !== 'object' || typeof payload.id !== 'string') {
    log.warn?.('menu:command payload without an id', payload);
    return false;
  }
  const { id } = payload;
  if (!isMenuCommandId(id)) {
    log.warn?.('Unknown menu command', id);
    return false;
  }
  const argument = typeof payload.path === 'string' ? { path: payload.path } : undefined;
  return runCommand(id, argument, reportError);
}

/** Subscribes the application root to "menu:command"; answers the unsubscribe function. */
export function subscribeMenuCommands(deps = {}) {
  const reportError = deps.reportError ?? ((e) => (deps.log ?? console).error?.(e));
  let off = null;
  let dropped = false;
  listenNative('menu:command', (payload) => dispatchMenuCommand(payload, { ...deps, reportError })).then(
    (unsubscribe) => {
      if (dropped) unsubscribe();
      else off = unsubscribe;
    },
    (error) => {
      (deps.log ?? console).error?.('Could not subscribe to a native event', 'menu:command', error);
      reportError(error);
    },
  );
  return () => {
    dropped = true;
    off?.();
  };
}

/**
 * In a plain browser (no native menu) the page handles the menu shortcuts
 * itself. Answers the key-down listener (exported for tests).
 */
export function browserMenuKeyListener({ doc = globalThis.document, reportError = console.error } = {}) {
  return (event) => {
    if (event.defaultPrevented || event.isComposing) return;
    if (!event.ctrlKey && !event.metaKey) return;
    const row = matchShortcut(event, { scope: 'album', sources: ['menu'] });
    if (!row || !isMenuCommandId(row.id)) return;
    if (!row.whileTyping && isTextField(activeElementOf(doc))) return;
    if (!hasCommandHandler(row.id)) return;
    if (runCommand(row.id, undefined, reportError)) event.preventDefault();
  };
}

/** Installs the browser fallback when there is no native menu; answers the remover. */
export function installBrowserMenuKeys(win = globalThis.window, deps = {}) {
  if (isDesktopApp() || !win) return () => {};
  const listener = browserMenuKeyListener(deps);
  win.addEventListener('keydown', listener);
  return () => win.removeEventListener('keydown', listener);
}

/**
 * The bottom of the undo and redo stacks: with no screen that takes them
 * over, they still act on the focused text field. (Select All always goes to
 * the focused region, text fields included: edit-regions.js.)
 */
export function registerTextFieldFallbacks(doc = globalThis.document) {
  const offs = [
    registerCommandHandler('undo', () => textFieldUndo('undo', doc)),
    registerCommandHandler('redo', () => textFieldUndo('redo', doc)),
  ];
  return () => offs.forEach((off) => off());
}
