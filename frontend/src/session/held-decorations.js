// An album opened again after its window stopped (out of memory, its display
// process crashed, it stopped answering while it drew, or the program was
// closed while it drew) may hold the decoration that stopped it: it can be
// opened with its decorations held, each drawn as a marked placeholder that
// can be selected and deleted. The drawings that were being drawn when it
// stopped are held in any case (the drawing journal keeps them). A bar over
// the editor says so (HeldDecorationsBar.jsx) and draws them again on
// request, one drawing at a time: each is let go only once the one before
// it has been painted, so a drawing that stops the window again is the only
// one painting then, and it alone is held from then on. Decorations held
// with the album are drawn again, too, when the album closes or another
// opens.
import {
  elementDrawingKey, heldDecorationId, holdDecorations, isDecorationHeld, isSvgElement, releaseHeldDecoration,
} from '../render/element-svg.js';
import { stackingOrder } from '../render/geometry.js';
import { drawingJournal } from '../render/journal.js';

/**
 * Opens the album at `path` with its decorations held: `open` (path) →
 * whether it opened; `documentStore` tells when it closes. Answers whether
 * it opened (when it did not, the decorations are not held).
 */
export async function openWithoutDecorations(path, { open, documentStore, hold = holdDecorations }) {
  hold(true);
  let opened = false;
  try {
    opened = Boolean(await open(path));
  } finally {
    if (!opened) hold(false);
  }
  if (!opened) return false;
  const sessionId = documentStore.getState().sessionId;
  const off = documentStore.subscribe((state) => {
    if (state.sessionId === sessionId) return;
    off();
    hold(false);
  });
  return true;
}

/** The album's decorations in drawing order, spread by spread (hidden ones too). */
function decorationsOf(document) {
  const out = [];
  for (const spread of Array.isArray(document?.spreads) ? document.spreads : []) {
    if (!Array.isArray(spread?.nodes)) continue;
    for (const layer of stackingOrder(spread)) if (layer?.type === 'element') out.push(layer);
  }
  return out;
}

/** How many decorations of `document` the drawing journal holds (each drawing once). */
export function stoppedDecorationCount(document, journal = drawingJournal) {
  if (journal.stoppedCount() === 0) return 0;
  const keys = new Set();
  for (const layer of decorationsOf(document)) {
    const key = isSvgElement(layer) ? elementDrawingKey(layer) : null;
    const held = key ? journal.stoppedEntry(key) : null;
    if (held) keys.add(held.key);
  }
  return keys.size;
}

/**
 * Draws the held decorations of `document` again: pictures and drawings
 * already known to paint in time at once, then the others one at a time,
 * each after the one before was painted (or, when no screen shows it,
 * after a moment). Drawings the journal holds are let go the same way.
 * `still` () says whether the album is still open; when it closes, the rest
 * stays as it is. Resolves when every one was let go.
 */
export async function drawDecorationsAgain(document, {
  journal = drawingJournal, still = () => true, hold = holdDecorations, release = releaseHeldDecoration, isHeld = isDecorationHeld,
} = {}) {
  const seen = new Set();
  const first = [];
  const oneByOne = [];
  for (const layer of decorationsOf(document)) {
    const id = heldDecorationId(layer);
    if (id === null || seen.has(id)) continue;
    seen.add(id);
    const key = isSvgElement(layer) ? elementDrawingKey(layer) : null;
    const stopped = key ? journal.stoppedEntry(key) : null;
    if (!stopped && !isHeld(layer)) continue;
    if (!stopped && (key === null || journal.knownClass(key) !== null)) first.push({ id });
    else oneByOne.push({ id, key, stopped });
  }
  for (const { id } of first) release(id);
  for (const { id, key, stopped } of oneByOne) {
    if (!still()) return;
    if (stopped) {
      try {
        await journal.release([stopped.key]);
      } catch (error) {
        // The core could not let it go: it stays held, the others are drawn.
        console.warn('A held drawing could not be let go', error);
        continue;
      }
    }
    release(id);
    await journal.settled(key);
  }
  if (still()) hold(false);
}
