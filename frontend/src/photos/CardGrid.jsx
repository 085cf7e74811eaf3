// The virtual grid of the browser's card lists (the reference picker among
// them): only the visible rows and four more above and below are built (and
// the focused card wherever it is), cards are placed absolutely and the
// scroll position is read once per animation frame. The arrow keys, Home and
// End move the focused card; only the focused card's controls are in the tab
// order, so Tab leaves the grid.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { gridLayout, visibleRows, tileBox } from './model.js';
import { useGridViewport } from './grid-viewport.js';

const PADDING = 8;
const GAP = 8;
const OVERSCAN = 4;
// Kept on a control of a card that is not focused: its own tab index, given back when the card is focused.
const SAVED = 'data-card-tabindex';
const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';

/** The focused index after `key` in a grid of `count` cards in `columns`, or null for a key that does not move. */
export function cardKeyTarget(key, index, count, columns) {
  if (count === 0) return null;
  const at = Math.min(Math.max(index, 0), count - 1);
  const to = {
    ArrowLeft: at - 1, ArrowRight: at + 1, ArrowUp: at - columns, ArrowDown: at + columns, Home: 0, End: count - 1,
  }[key];
  if (to === undefined) return null;
  return Math.min(Math.max(to, 0), count - 1);
}

/** Takes the controls of a card out of the tab order (remembering their tab index), or puts them back. */
function setTabbable(card, tabbable) {
  for (const el of card.querySelectorAll(FOCUSABLE)) {
    if (tabbable) {
      if (!el.hasAttribute(SAVED)) continue;
      const saved = el.getAttribute(SAVED);
      if (saved === '') el.removeAttribute('tabindex');
      else el.setAttribute('tabindex', saved);
      el.removeAttribute(SAVED);
    } else if (!el.hasAttribute(SAVED)) {
      el.setAttribute(SAVED, el.getAttribute('tabindex') ?? '');
      el.setAttribute('tabindex', '-1');
    }
  }
}

/**
 * props: items, itemKey(item) → key, renderTile(item, {width, height, index,
 * focused}) → the card's content, minTileWidth, aspect (tile height over
 * width, without the caption), caption (px), label, resetKey (a new value
 * scrolls to the top and focuses the first card), className.
 */
export function CardGrid({ items, itemKey, renderTile, minTileWidth, aspect = 1, caption = 0, label, resetKey, className = '' }) {
  const scroller = useRef(null);
  const { width, view, onScroll, readView } = useGridViewport(scroller);
  const [focus, setFocus] = useState(0);
  const wantFocus = useRef(false);
  const layout = useMemo(() => gridLayout(width || minTileWidth + 2 * PADDING, minTileWidth, { padding: PADDING, gap: GAP, aspect, caption }),
    [width, minTileWidth, aspect, caption]);
  const { first, last, height } = visibleRows(layout, items.length, view.top, view.height, OVERSCAN);
  const focused = Math.min(focus, Math.max(0, items.length - 1));

  const boxOf = (index) => tileBox(layout, index);

  /** Makes `index` the focused card, scrolled into view with a margin of 8 px; `take` moves the keyboard focus to it. */
  const focusCard = (index, take) => {
    const el = scroller.current;
    if (el) {
      const box = boxOf(index);
      if (box.top - 8 < el.scrollTop) el.scrollTop = Math.max(0, box.top - 8);
      else if (box.top + box.height + 8 > el.scrollTop + el.clientHeight) el.scrollTop = box.top + box.height + 8 - el.clientHeight;
      readView();
    }
    wantFocus.current = take;
    setFocus(index);
  };

  const firstReset = useRef(true);
  useEffect(() => {
    if (firstReset.current) {
      firstReset.current = false;
      return;
    }
    if (scroller.current) scroller.current.scrollTop = 0;
    focusCard(0, true);
  }, [resetKey]);

  // After each draw: only the focused card's controls can be tabbed to, and a
  // card moved to by a key takes the keyboard focus once it is built.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    for (const card of el.querySelectorAll('[data-card-index]')) setTabbable(card, Number(card.dataset.cardIndex) === focused);
    if (!wantFocus.current) return;
    const card = el.querySelector(`[data-card-index="${focused}"]`);
    if (!card) return;
    wantFocus.current = false;
    // A card whose control is disabled takes the focus itself.
    const control = [...card.querySelectorAll(FOCUSABLE)].find((c) => !c.disabled);
    (control ?? card).focus({ preventScroll: true });
  });

  const onKeyDown = (e) => {
    if (e.metaKey || e.ctrlKey || e.altKey) return;
    const to = cardKeyTarget(e.key, focused, items.length, layout.columns);
    if (to === null) return;
    e.preventDefault();
    focusCard(to, true);
  };

  // The focused card stays built when scrolled away, so it keeps the keyboard focus.
  const from = first * layout.columns;
  const to = Math.min(items.length - 1, (last + 1) * layout.columns - 1);
  const shown = [];
  if (items.length > 0 && focused < from) shown.push(focused);
  for (let index = from; index <= to; index += 1) shown.push(index);
  if (items.length > 0 && focused > to) shown.push(focused);
  const cards = [];
  for (const index of shown) {
    const item = items[index];
    const box = boxOf(index);
    cards.push(
      <div key={itemKey(item)} role="listitem" className="card-grid-card" data-card-index={index} tabIndex={-1}
        style={{ position: 'absolute', left: box.left, top: box.top, width: box.width, height: box.height }}
        onFocus={() => { if (index !== focused) setFocus(index); }}>
        {renderTile(item, { width: box.width, height: box.height, index, focused: index === focused })}
      </div>,
    );
  }
  return (
    <div ref={scroller} className={`card-grid ${className}`.trim()} role="list" aria-label={label} onScroll={onScroll} onKeyDown={onKeyDown}
      style={{ position: 'relative', overflowY: 'auto', overflowX: 'hidden' }}>
      <div style={{ position: 'relative', height }}>{cards}</div>
    </div>
  );
}
