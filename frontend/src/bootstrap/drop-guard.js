// No drop ever reaches the web view's own handling: dropped files or links
// would otherwise be opened as a page (and refused by the navigation guard,
// so the drop seemingly does nothing). The page says what a drop does itself:
// the editor's overlay, and the desktop shell's drag events with the paths.
// Text dragged into a text field still lands there.
//
// "dragenter" is taken as well as "dragover": WebKit fires only "dragenter"
// on the first move over a new element and takes that event's answer as the
// drag's operation until the next move. A drop right after crossing into a
// new element (a pointer released on its first move over a button, a frame,
// a ruler) would otherwise count as refused and fall through to opening the
// file as a page.

import { isTextField } from '../commands/focus.js';

const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].some((t) => t === 'Files' || t === 'text/uri-list');

const EVENTS = ['dragenter', 'dragover', 'drop'];

/** The listener for "dragenter", "dragover" and "drop" on the window (exported for tests). */
export function dropGuard(event) {
  if (!carriesFiles(event) && isTextField(event.target)) return;
  // Taking the drag (rather than refusing it) keeps the desktop shell's drop
  // event, which brings the paths to the page.
  event.preventDefault();
}

/** Installs the guard on the window; answers the remover. */
export function installDropGuard(win = globalThis.window) {
  if (!win) return () => {};
  EVENTS.forEach((name) => win.addEventListener(name, dropGuard));
  return () => EVENTS.forEach((name) => win.removeEventListener(name, dropGuard));
}
