// Snapping while moving and resizing: the targets of a spread on each axis
// and the nearest-pair rule. Distances are in document units; the threshold
// is 8 screen pixels (8 ÷ zoom units), none while Ctrl or ⌘ is held.

import { boundsOfBox, boxOfTransform } from './hit.js';
import { isVisible } from '../render/geometry.js';

export const SNAP_PX = 8;

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

/** The snap threshold in units at a zoom; 0 (no snapping) while the snap-off modifier is held. */
export function snapThreshold(zoom, off = false) {
  return off || !(zoom > 0) ? 0 : SNAP_PX / zoom;
}

function unique(values) {
  const out = [];
  const seen = new Set();
  for (const v of values) {
    if (!finite(v) || seen.has(v)) continue;
    seen.add(v);
    out.push(v);
  }
  return out;
}

/**
 * The snap targets {x: [...], y: [...]} in the order the nearest-pair rule
 * tries them: page edges and centre, safe lines, the fold with the page
 * centres and its safe lines, user guides (only while shown; in units), and
 * the left/centre/right (top/middle/bottom) of every other visible layer's
 * rotated bounding box.
 */
export function snapTargets({ geometry, spread, showGuides = true, factor = 1, exclude = new Set() }) {
  const { width: W, height: H } = geometry.size;
  const safe = geometry.safe > 0 ? geometry.safe : 0;
  const xs = [0, W / 2, W];
  const ys = [0, H / 2, H];
  if (safe > 0) {
    xs.push(safe, W - safe);
    ys.push(safe, H - safe);
  }
  const fold = geometry.gutterX;
  if (finite(fold)) {
    xs.push(fold, fold / 2, fold + (W - fold) / 2);
    if (safe > 0) xs.push(fold - safe, fold + safe);
  }
  if (showGuides) {
    for (const g of spread?.verticalGuidesMm ?? []) xs.push(g * factor);
    for (const g of spread?.horizontalGuidesMm ?? []) ys.push(g * factor);
  }
  for (const node of spread?.nodes ?? []) {
    if (!isVisible(node) || exclude.has(node.id)) continue;
    const b = boundsOfBox(boxOfTransform(node.transform));
    xs.push(b.x, b.x + b.width / 2, b.x + b.width);
    ys.push(b.y, b.y + b.height / 2, b.y + b.height);
  }
  return { x: unique(xs), y: unique(ys) };
}

/**
 * The nearest pair (candidate value, target) within the threshold: the
 * smallest distance wins, the first found of equal ones. Answers
 * {delta, target} (delta = target − value) or null.
 */
export function nearestSnap(candidates, targets, threshold) {
  if (!(threshold > 0)) return null;
  let best = null;
  for (const value of candidates) {
    if (!finite(value)) continue;
    for (const target of targets) {
      const d = Math.abs(target - value);
      if (d <= threshold && (best === null || d < best.distance)) best = { distance: d, delta: target - value, target };
    }
  }
  return best ? { delta: best.delta, target: best.target } : null;
}

/**
 * Snaps a move: the candidates are the start, centre and end of the moved
 * bounding box on each axis; each axis independently. Answers {dx, dy, lines}
 * with the snapped travel and the snap lines [{axis, position}].
 */
export function snapMove(bounds, dx, dy, targets, threshold) {
  const moved = { x: bounds.x + dx, y: bounds.y + dy };
  const lines = [];
  let sx = dx;
  let sy = dy;
  const hx = nearestSnap([moved.x, moved.x + bounds.width / 2, moved.x + bounds.width], targets.x, threshold);
  if (hx) {
    sx += hx.delta;
    lines.push({ axis: 'x', position: hx.target });
  }
  const hy = nearestSnap([moved.y, moved.y + bounds.height / 2, moved.y + bounds.height], targets.y, threshold);
  if (hy) {
    sy += hy.delta;
    lines.push({ axis: 'y', position: hy.target });
  }
  return { dx: sx, dy: sy, lines };
}

/**
 * Snaps the moving edge of an axis-aligned box during a resize: only the edge
 * the handle moves, and only when the box keeps at least `min` units.
 * `handle` is one of n, ne, e, se, s, sw, w, nw. Answers {box, lines}.
 */
export function snapResizeEdges(box, handle, targets, threshold, min = 4) {
  const out = { ...box };
  const lines = [];
  const right = out.x + out.width;
  const bottom = out.y + out.height;
  if (handle.includes('w')) {
    const h = nearestSnap([out.x], targets.x, threshold);
    if (h && right - h.target >= min) {
      out.x = h.target;
      out.width = right - h.target;
      lines.push({ axis: 'x', position: h.target });
    }
  } else if (handle.includes('e')) {
    const h = nearestSnap([right], targets.x, threshold);
    if (h && h.target - out.x >= min) {
      out.width = h.target - out.x;
      lines.push({ axis: 'x', position: h.target });
    }
  }
  if (handle.includes('n')) {
    const h = nearestSnap([out.y], targets.y, threshold);
    if (h && bottom - h.target >= min) {
      out.y = h.target;
      out.height = bottom - h.target;
      lines.push({ axis: 'y', position: h.target });
    }
  } else if (handle.includes('s')) {
    const h = nearestSnap([bottom], targets.y, threshold);
    if (h && h.target - out.y >= min) {
      out.height = h.target - out.y;
      lines.push({ axis: 'y', position: h.target });
    }
  }
  return { box: out, lines };
}
