// The page strip's and album overview's model: spread labels, the spread
// selection of each view (clicks, keys, following the open spread), the
// drop position of a reorder drag, the overview's tile size and rows, and
// what the header buttons and the page menu may do. Pure: loads in node.

import { albumSlots, isAlbumSpread } from '../document/commands/common.js';
import { spreadSurfaceKind } from '../document/model.js';

export const TILE_MIN = 120;
export const TILE_MAX = 560;
export const TILE_STEP = 8;
export const TILE_DEFAULT = 168;
export const TILE_BUTTON_STEP = 64;
export const TILE_PADDING = 16;
export const TILE_GAP = 16;
export const TILE_CAPTION = 24;
export const EXTRA_ROWS = 2;
export const AUTO_SCROLL_EDGE = 48;
export const STRIP_THUMB_RESERVE = 72;

/** The album spreads of a document (covers and inner spreads), in order. */
export const albumSpreads = (doc) => (Array.isArray(doc?.spreads) ? doc.spreads.filter(isAlbumSpread) : []);

export const isCoverSpread = (spread) => {
  const k = spreadSurfaceKind(spread);
  return k === 'frontCover' || k === 'backCover';
};

/** Pages held by a number of inner spreads: two each, as the page labels and the status bar count them. */
export const pagesOfSpreads = (innerSpreads) => innerSpreads * 2;

/** The album's page count: the pages of its inner spreads (covers are not numbered pages). */
export const albumPageCount = (doc) => pagesOfSpreads(albumSpreads(doc).filter((s) => !isCoverSpread(s)).length);

/**
 * A spread's label as {key, values}: "frontCover", "backCover", "pages"
 * {left, right} (the n-th inner spread holds pages 2n − 1 and 2n), "social", "slide".
 */
export function spreadLabel(doc, spread) {
  const kind = spreadSurfaceKind(spread);
  if (kind === 'frontCover' || kind === 'backCover' || kind === 'social' || kind === 'slide') return { key: kind, values: {} };
  let n = 0;
  for (const s of doc.spreads) {
    if (spreadSurfaceKind(s) === 'innerSpread') n += 1;
    if (s.id === spread.id) break;
  }
  return { key: 'pages', values: { left: 2 * n - 1, right: 2 * n } };
}

// ---------------------------------------------------------------------------
// Selection: {ids (album order), anchor, focus}

export const emptySelection = () => ({ ids: [], anchor: null, focus: null });

const inOrder = (ids, order) => order.filter((id) => ids.includes(id));

/**
 * The selection after the document or the open spread changed: spreads that
 * are gone leave it; a selection without the open spread becomes that spread alone.
 */
export function followSelection(sel, currentId, order) {
  const ids = inOrder(sel.ids, order);
  const keep = (id) => (order.includes(id) ? id : null);
  if (currentId && order.includes(currentId) && !ids.includes(currentId) && sel.lastCurrent !== currentId) {
    return { ids: [currentId], anchor: currentId, focus: currentId, lastCurrent: currentId };
  }
  const same = ids.length === sel.ids.length && ids.every((id, i) => id === sel.ids[i]);
  const anchor = keep(sel.anchor);
  const focus = keep(sel.focus);
  if (same && anchor === sel.anchor && focus === sel.focus && sel.lastCurrent === currentId) return sel;
  return { ids, anchor, focus, lastCurrent: currentId };
}

/** A click: plain selects one; `toggle` (Ctrl) toggles it; `range` (Shift) selects from the anchor, added with `toggle`. */
export function clickSelection(sel, id, { toggle = false, range = false } = {}, order) {
  if (range && sel.anchor && order.includes(sel.anchor)) {
    const a = order.indexOf(sel.anchor);
    const b = order.indexOf(id);
    const span = order.slice(Math.min(a, b), Math.max(a, b) + 1);
    const ids = toggle ? inOrder([...new Set([...sel.ids, ...span])], order) : span;
    return { ...sel, ids, focus: id };
  }
  if (toggle) {
    const ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : inOrder([...sel.ids, id], order);
    return { ...sel, ids, anchor: id, focus: id };
  }
  return { ...sel, ids: [id], anchor: id, focus: id };
}

/**
 * Moves the focus by `delta` places (or to an end with `to` "home" | "end");
 * with `extend` the range from the anchor grows, else the focused spread is
 * selected alone.
 */
export function moveFocus(sel, { delta = 0, to = null, extend = false }, order) {
  if (order.length === 0) return sel;
  const at = order.indexOf(sel.focus ?? sel.ids[sel.ids.length - 1]);
  let next;
  if (to === 'home') next = 0;
  else if (to === 'end') next = order.length - 1;
  else next = Math.min(order.length - 1, Math.max(0, (at < 0 ? 0 : at) + delta));
  const id = order[next];
  if (extend) {
    const anchor = sel.anchor && order.includes(sel.anchor) ? sel.anchor : id;
    const a = order.indexOf(anchor);
    return { ...sel, ids: order.slice(Math.min(a, next), Math.max(a, next) + 1), anchor, focus: id };
  }
  return { ...sel, ids: [id], anchor: id, focus: id };
}

/** Every spread of the view, or only the inner ones. */
export function selectAllSpreads(sel, doc, { innerOnly = false } = {}) {
  const list = albumSpreads(doc).filter((s) => !innerOnly || !isCoverSpread(s)).map((s) => s.id);
  return { ...sel, ids: list, anchor: list[0] ?? null, focus: sel.focus ?? list[0] ?? null };
}

// ---------------------------------------------------------------------------
// What the selection allows

/** Why the selection cannot be duplicated or deleted: "empty", "covers" or null. */
export function selectionProblem(doc, ids) {
  if (ids.length === 0) return 'empty';
  const chosen = new Set(ids);
  const inner = albumSpreads(doc).filter((s) => chosen.has(s.id) && !isCoverSpread(s));
  return inner.length === 0 ? 'covers' : null;
}

/** The inner spreads of a selection, in album order. */
export function innerOf(doc, ids) {
  const chosen = new Set(ids);
  return albumSpreads(doc).filter((s) => chosen.has(s.id) && !isCoverSpread(s)).map((s) => s.id);
}

/** Whether a spread can move one place earlier (−1) or later (+1): inner spreads within the inner range. */
export function canStep(doc, id, direction) {
  const album = albumSpreads(doc);
  const at = album.findIndex((s) => s.id === id);
  if (at < 0 || isCoverSpread(album[at])) return false;
  const [lo, hi] = albumSlots(album);
  // hi counts the slot after the last inner spread
  const next = at + direction;
  return next >= lo && next < hi;
}

// ---------------------------------------------------------------------------
// Reordering

/**
 * The insertion index among album spreads for a drop: the number of tiles
 * whose midpoint lies before the pointer (along the strip, or by row and
 * column in the overview), limited to the inner range.
 * `tiles`: [{x, y, width, height}] in album order; `rows` true for the grid.
 */
export function dropIndex(tiles, pointer, doc, { rows = false } = {}) {
  const album = albumSpreads(doc);
  let index = 0;
  if (!rows) {
    index = tiles.filter((t) => t.x + t.width / 2 < pointer.x).length;
  } else {
    // the row under the pointer (else the nearest), then the midpoints along it
    const tops = [...new Set(tiles.map((t) => t.y))].sort((a, b) => a - b);
    let row = tops.length - 1;
    for (let i = 0; i < tops.length; i += 1) {
      const t = tiles.find((x) => x.y === tops[i]);
      if (pointer.y < t.y + t.height) {
        row = i;
        break;
      }
    }
    const rowTop = tops[row];
    const before = tiles.filter((t) => t.y < rowTop).length;
    index = before + tiles.filter((t) => t.y === rowTop && t.x + t.width / 2 < pointer.x).length;
  }
  const [lo, hi] = albumSlots(album);
  return Math.min(hi, Math.max(lo, index));
}

/** The position among the album spreads without the moving ones for an insertion index among all of them. */
export function positionWithout(doc, movingIds, index) {
  const moving = new Set(movingIds);
  return albumSpreads(doc).slice(0, index).filter((s) => !moving.has(s.id)).length;
}

// ---------------------------------------------------------------------------
// Overview tiles

/** A tile width on the grid of 8 within 120…560. */
export function snapTileSize(n) {
  const v = Number.isFinite(n) ? n : TILE_DEFAULT;
  return Math.min(TILE_MAX, Math.max(TILE_MIN, Math.round(v / TILE_STEP) * TILE_STEP));
}

/** The aspect of the tiles: the first inner spread's, else the first spread's, else 1.4. */
export function tileAspect(doc) {
  const album = albumSpreads(doc);
  const s = album.find((x) => !isCoverSpread(x)) ?? album[0];
  const w = s?.widthMm ?? s?.widthPx;
  const h = s?.heightMm ?? s?.heightPx;
  return w > 0 && h > 0 ? w / h : 1.4;
}

/**
 * The grid of the overview: columns, row height and the rows to build for a
 * scroll position (the visible ones and 2 more above and below).
 */
export function overviewGrid({ width, height, scrollTop, count, tile, aspect }) {
  const cellW = tile + 2 * TILE_PADDING;
  const columns = Math.max(1, Math.floor((width - TILE_GAP + TILE_GAP) / (cellW + TILE_GAP)) || 1);
  const thumbH = tile / aspect;
  const rowH = thumbH + TILE_CAPTION + 2 * TILE_PADDING;
  const rows = Math.ceil(count / columns);
  const first = Math.max(0, Math.floor(scrollTop / (rowH + TILE_GAP)) - EXTRA_ROWS);
  const last = Math.min(rows - 1, Math.ceil((scrollTop + height) / (rowH + TILE_GAP)) + EXTRA_ROWS);
  return { columns, cellW, thumbH, rowH, rows, first, last, total: rows * rowH + Math.max(0, rows - 1) * TILE_GAP };
}

/** Thumbnail render width: rounded up to a multiple of 128, at least 64, times the device pixel ratio. */
export function thumbnailWidth(cssWidth, dpr = 1) {
  return Math.max(64, Math.ceil(cssWidth / 128) * 128) * dpr;
}
