// A double-click found from the clicks themselves. The web view counts
// clicks on through an earlier double-click at the same place: a tile
// double-clicked where another was double-clicked a moment before got the
// counts 3 and 4, and a third and fourth click fire no `dblclick`, so the
// second double-click did nothing. Here two clicks on the same item within
// the double-click time are a double-click, whatever the count says; the
// clicks' own times (when the window got them) are compared, so a page that
// handles them late on a busy machine still sees the pair.

/** The double-click time of the desktop (GTK's default is 400 ms), with a little room. */
export const DOUBLE_CLICK_MS = 500;

/**
 * A click handler's helper: `(event, key)` answers true for the second click
 * of a pair on the same `key` within `within` ms (then the pair is used up,
 * so a third click starts a new one), else false.
 */
export function createDoubleClickDetector({ within = DOUBLE_CLICK_MS } = {}) {
  let last = null;
  return (event, key) => {
    const at = Number.isFinite(event?.timeStamp) ? event.timeStamp : 0;
    if (last && last.key === key && at - last.at >= 0 && at - last.at <= within) {
      last = null;
      return true;
    }
    last = { key, at };
    return false;
  };
}
