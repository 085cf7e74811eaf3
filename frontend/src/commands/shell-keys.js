// The editor shell's keys and its command handlers. The editor passes in what
// these need to know (the workspace, open dialogs, the document history), so
// this module stays free of screens and stores.

import { hasCommandHandler, registerCommandHandler, runCommand } from './handlers.js';
import { matchShortcut } from './registry.js';
import { activeElementOf, isEditableTextField, isTextField, takesTextUndo } from './focus.js';

const MODAL_SELECTOR = 'dialog[open], [role="dialog"][aria-modal="true"], [role="alertdialog"]';
const STRIP_SELECTOR = '[data-page-strip], [data-post-strip], [role="menu"], [role="dialog"], dialog';

function modalPresent(doc) {
  return Boolean(doc?.querySelector?.(MODAL_SELECTOR));
}

/**
 * The key-down listener of the editor shell. deps: {scope(), dialogOpen(),
 * transactionOpen(), reportError, doc}.
 */
export function editorShellKeyListener(deps) {
  const doc = deps.doc ?? globalThis.document;
  return (event) => {
    if (event.defaultPrevented || event.isComposing) return;
    if (deps.dialogOpen?.() || modalPresent(doc) || deps.transactionOpen?.()) return;
    const row = matchShortcut(event, { scope: deps.scope(), sources: ['page', 'edit'], handledBy: 'shell' });
    if (!row) return;
    if (!row.whileTyping && isTextField(activeElementOf(doc))) return;
    if ((row.group === 'layers' || row.group === 'layout') && event.target?.closest?.(STRIP_SELECTOR)) return;
    if (!hasCommandHandler(row.id)) return;
    event.preventDefault();
    runCommand(row.id, undefined, deps.reportError);
  };
}

/**
 * Undo or redo while the editor is shown: in an editable text field the
 * browser's own text undo (a number field only while it holds typing, or
 * in a dialog, where the document's steps do not reach); else nothing while
 * a dialog is open; else, with an open document and no open transaction,
 * one step of the document history.
 */
export function historyKeyHandler(kind, deps) {
  const doc = deps.doc ?? globalThis.document;
  return () => {
    const field = activeElementOf(doc);
    const dialog = Boolean(deps.dialogOpen?.() || modalPresent(doc));
    if (takesTextUndo(field) || (dialog && isEditableTextField(field))) {
      doc.execCommand(kind);
      return;
    }
    if (dialog) return;
    if (!deps.hasDocument() || deps.transactionOpen()) return;
    if (kind === 'undo') deps.undo();
    else deps.redo();
  };
}

/** "export" by workspace: video in slide, social export in social, else the album export. */
export function exportHandler(deps) {
  return () => {
    const scope = deps.scope();
    if (scope === 'slide') deps.openVideoExport();
    else if (scope === 'social') deps.openSocialExport();
    else deps.openAlbumExport();
  };
}

/**
 * Registers the editor shell's handlers: undo, redo and export from the
 * factories above, and every other id of `actions` ({id: handler}). (Select
 * All goes to the focused region: edit-regions.js.) Answers the function
 * that unregisters them all.
 */
export function registerEditorShellCommands(deps, actions = {}) {
  const offs = [
    registerCommandHandler('undo', historyKeyHandler('undo', deps)),
    registerCommandHandler('redo', historyKeyHandler('redo', deps)),
  ];
  if (deps.openAlbumExport) offs.push(registerCommandHandler('export', exportHandler(deps)));
  for (const [id, handler] of Object.entries(actions)) offs.push(registerCommandHandler(id, handler));
  return () => offs.forEach((off) => off());
}
