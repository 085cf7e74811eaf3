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

/** The toast column's own width and its gap to the edges of the area it stands in. */
export const TOAST_WIDTH = 360;
export const TOAST_GAP = 12;
/** Below this width an area cannot hold the column; the window's corner is used. */
export const TOAST_MIN_WIDTH = 240;

/** The share of the area's height the column may take, so that most of the page stays in view, */
export const TOAST_SHARE = 0.45;
/** but never less than a notice with its message needs; */
export const TOAST_MIN_HEIGHT = 160;
/** below controls that stand in the area it keeps at least one notice's title line. */
export const TOAST_MIN_BELOW = 72;

const isBox = (r) => Boolean(r) && r.width > 0 && r.height > 0;

/**
 * Where the toast column stands when the window marks an area for it (the
 * canvas): at that area's bottom right corner, no wider than the area and no
 * taller than TOAST_SHARE of it (TOAST_MIN_HEIGHT at least, the whole area at
 * most), so that notices that stay until dismissed never lie over the panels
 * beside it or over most of the page; a stack taller than that folds its
 * older notices and scrolls. `clear` holds the boxes of the controls inside
 * the area that the column keeps clear of: it stands on a bar that runs
 * along the area's bottom edge (the canvas's zoom and layout bar) and ends
 * below a panel above it (the empty album's first steps), as long as that
 * leaves it TOAST_MIN_BELOW. {right, bottom, width, maxHeight} in CSS pixels
 * from the window's edges, or null (the window's corner) for an area too
 * small to hold it.
 */
export function placeToasts(area, view, { width = TOAST_WIDTH, gap = TOAST_GAP, clear = [] } = {}) {
  if (!area || !(area.width > 0) || !(area.height > 0)) return null;
  const boxes = clear.filter(isBox);
  let bottom = Math.min(area.bottom, view.height);
  // A bar that reaches the area's bottom edge: the column stands on it.
  for (const bar of boxes) if (bar.bottom >= bottom - 1 && bar.top < bottom) bottom = Math.min(bottom, bar.top);
  const right = Math.min(area.right, view.width);
  const room = right - Math.max(area.left, 0) - 2 * gap;
  const tall = bottom - Math.max(area.top, 0) - 2 * gap;
  if (room < TOAST_MIN_WIDTH || tall < 2 * gap) return null;
  const columnWidth = Math.min(width, room);
  let maxHeight = Math.min(tall, Math.max(TOAST_MIN_HEIGHT, tall * TOAST_SHARE));
  // Controls above the column's foot and across its width: it ends below them.
  const columnRight = right - gap;
  const columnLeft = columnRight - columnWidth;
  for (const box of boxes) {
    if (box.bottom >= bottom || box.right <= columnLeft || box.left >= columnRight) continue;
    const below = bottom - gap - (box.bottom + gap);
    if (below >= TOAST_MIN_BELOW) maxHeight = Math.min(maxHeight, below);
  }
  return {
    right: Math.round(Math.max(0, view.width - right) + gap),
    bottom: Math.round(Math.max(0, view.height - bottom) + gap),
    width: Math.round(columnWidth),
    maxHeight: Math.round(maxHeight),
  };
}
