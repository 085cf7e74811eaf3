// The window's drawing journal (drawing-journal.js) over the core's commands,
// the page's local storage and its animation frames. Off until the session
// starts it in the desktop window.

import { createDrawingJournal } from './drawing-journal.js';
import { markDrawings, readDrawingJournal, releaseDrawings } from './drawing-journal-native.js';

const localStore = () => {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
};

const commands = { read: () => readDrawingJournal(), mark: (m) => markDrawings(m), release: (keys) => releaseDrawings(keys) };
let core = commands;

/** Puts a fake core under the window's journal (tests; `null` puts the commands back). Start it afterwards. */
export function setDrawingJournalCore(fake) {
  core = fake ?? commands;
}

/** The window's journal, and the frames it waits for. */
export const drawingJournal = createDrawingJournal({
  native: { read: () => core.read(), mark: (m) => core.mark(m), release: (keys) => core.release(keys) },
  storage: {
    getItem: (key) => localStore()?.getItem(key) ?? null,
    setItem: (key, value) => localStore()?.setItem(key, value),
  },
  nextFrame: (fn) => (typeof globalThis.requestAnimationFrame === 'function' ? globalThis.requestAnimationFrame(fn) : setTimeout(fn, 16)),
  // The end-to-end tests' drawing that never finishes painting (set by the shell in its test mode only).
  spinName: () => (typeof globalThis.__nuboSpinDrawing === 'string' && globalThis.__nuboSpinDrawing !== '' ? globalThis.__nuboSpinDrawing : null),
});
