// An album opened again after its window stopped (out of memory, or its
// display process crashed) may hold the decoration that stopped it: it can
// be opened with its decorations held, each drawn as a marked placeholder
// that can be selected and deleted. A bar over the editor says so and draws
// them again on request (HeldDecorationsBar.jsx); they are drawn again, too,
// when the album closes or another opens.
import { holdDecorations } from '../render/element-svg.js';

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
