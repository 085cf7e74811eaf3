// Where popovers and menus go, as rectangle maths.

export const MARGIN = 8;
const OPPOSITE = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };
const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));

function at(side, anchor, size, gap) {
  if (side === 'top') return { left: anchor.left + anchor.width / 2 - size.width / 2, top: anchor.top - gap - size.height };
  if (side === 'bottom') return { left: anchor.left + anchor.width / 2 - size.width / 2, top: anchor.top + anchor.height + gap };
  if (side === 'left') return { left: anchor.left - gap - size.width, top: anchor.top + anchor.height / 2 - size.height / 2 };
  return { left: anchor.left + anchor.width + gap, top: anchor.top + anchor.height / 2 - size.height / 2 };
}

function fits(side, pos, size, view) {
  if (side === 'top') return pos.top >= MARGIN;
  if (side === 'bottom') return pos.top + size.height <= view.height - MARGIN;
  if (side === 'left') return pos.left >= MARGIN;
  return pos.left + size.width <= view.width - MARGIN;
}

/**
 * Tooltips and calendars: the asked side when it fits (or the opposite does
 * not fit either), centred on the anchor, clamped into the window.
 */
export function placePopover({ anchor, size, view, side = 'top', gap = 6 }) {
  let chosen = side;
  let pos = at(side, anchor, size, gap);
  if (!fits(side, pos, size, view)) {
    const other = at(OPPOSITE[side], anchor, size, gap);
    if (fits(OPPOSITE[side], other, size, view)) {
      chosen = OPPOSITE[side];
      pos = other;
    }
  }
  return {
    side: chosen,
    left: clamp(pos.left, MARGIN, view.width - MARGIN - size.width),
    top: clamp(pos.top, MARGIN, view.height - MARGIN - size.height),
  };
}

/** Menus: below the anchor, moved left or above when they would leave the window. */
export function placeMenu({ anchor, size, view, point = false }) {
  const gap = point ? 0 : 4;
  let left = anchor.left;
  if (left + size.width > view.width - MARGIN) left = anchor.left + anchor.width - size.width;
  let top = anchor.top + anchor.height + gap;
  if (top + size.height > view.height - MARGIN) {
    const above = anchor.top - gap - size.height;
    top = above >= MARGIN ? above : view.height - MARGIN - size.height;
  }
  return { left: Math.max(MARGIN, left), top: Math.max(MARGIN, top) };
}

/**
 * Submenus: to the right of their item (its top edge aligned with the item),
 * to the left when the right does not fit; kept inside the window.
 */
export function placeSubmenu({ anchor, size, view }) {
  let side = 'right';
  let left = anchor.left + anchor.width;
  if (left + size.width > view.width - MARGIN && anchor.left - size.width >= MARGIN) {
    side = 'left';
    left = anchor.left - size.width;
  }
  const top = Math.min(anchor.top, view.height - MARGIN - size.height);
  return { side, left: clamp(left, MARGIN, Math.max(MARGIN, view.width - MARGIN - size.width)), top: Math.max(MARGIN, top) };
}
