// What lies under the pointer: the hit boxes of a spread's layers in paint
// order, points inside rotated boxes, the marquee's separating-axis test and
// the outlines and bounds of rotated layers. Pure: loads in node.

import { stackingOrder, isVisible, rotatedBounds } from '../render/geometry.js';
import { isEcho } from '../document/commands/common.js';

const rad = (deg) => (deg * Math.PI) / 180;
const num = (v, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

/** The box of a transform: {x, y, width, height, rotation}. */
export const boxOfTransform = (t) => ({ x: num(t?.x), y: num(t?.y), width: num(t?.width), height: num(t?.height), rotation: num(t?.rotation) });

export const centreOfBox = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

/** Rotates a point about a centre by degrees. */
export function rotatePoint(p, c, deg) {
  if (!deg) return { x: p.x, y: p.y };
  const cos = Math.cos(rad(deg));
  const sin = Math.sin(rad(deg));
  const dx = p.x - c.x;
  const dy = p.y - c.y;
  return { x: c.x + dx * cos - dy * sin, y: c.y + dx * sin + dy * cos };
}

/** The four corners of a rotated box, clockwise from its top-left. */
export function boxCorners(box) {
  const c = centreOfBox(box);
  const r = box.rotation ?? 0;
  return [
    { x: box.x, y: box.y }, { x: box.x + box.width, y: box.y },
    { x: box.x + box.width, y: box.y + box.height }, { x: box.x, y: box.y + box.height },
  ].map((p) => rotatePoint(p, c, r));
}

/** The axis-aligned bounds of a rotated box. */
export const boundsOfBox = (box) => rotatedBounds({ x: box.x, y: box.y, width: box.width, height: box.height }, box.rotation ?? 0);

/** A point in the box's own (unrotated) frame. */
export function toBoxFrame(p, box) {
  return rotatePoint(p, centreOfBox(box), -(box.rotation ?? 0));
}

export function pointInBox(p, box) {
  const q = toBoxFrame(p, box);
  return q.x >= box.x && q.x <= box.x + box.width && q.y >= box.y && q.y <= box.y + box.height;
}

/**
 * The hit layer: one box per visible layer that is not a blurred-background
 * copy, in paint order, with its id, type and asset id.
 */
export function hitBoxes(spread) {
  return stackingOrder(spread)
    .filter((n) => isVisible(n) && !isEcho(n))
    .map((n) => ({ id: n.id, type: n.type, assetId: n.assetId ?? null, box: boxOfTransform(n.transform) }));
}

/** The topmost hit box under a point, or null. */
export function hitAt(boxes, p) {
  for (let i = boxes.length - 1; i >= 0; i -= 1) if (pointInBox(p, boxes[i].box)) return boxes[i];
  return null;
}

function project(points, axis) {
  let min = Infinity;
  let max = -Infinity;
  for (const p of points) {
    const v = p.x * axis.x + p.y * axis.y;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  return [min, max];
}

/**
 * Whether a rotated outline intersects an axis-aligned rectangle: the
 * separating-axis test on the rectangle's axes and the outline's edge normals.
 */
export function outlineIntersectsRect(corners, rect) {
  const r = [
    { x: rect.x, y: rect.y }, { x: rect.x + rect.width, y: rect.y },
    { x: rect.x + rect.width, y: rect.y + rect.height }, { x: rect.x, y: rect.y + rect.height },
  ];
  const axes = [{ x: 1, y: 0 }, { x: 0, y: 1 }];
  for (let i = 0; i < corners.length; i += 1) {
    const a = corners[i];
    const b = corners[(i + 1) % corners.length];
    const nx = -(b.y - a.y);
    const ny = b.x - a.x;
    const len = Math.hypot(nx, ny);
    if (len > 0) axes.push({ x: nx / len, y: ny / len });
  }
  for (const axis of axes) {
    const [a0, a1] = project(corners, axis);
    const [b0, b1] = project(r, axis);
    if (a1 < b0 || b1 < a0) return false;
  }
  return true;
}

/** A rectangle from two corner points. */
export function rectFromPoints(a, b) {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** The ids of the hit boxes whose outline the marquee rectangle touches, in paint order. */
export function marqueeHits(boxes, rect) {
  return boxes.filter((b) => outlineIntersectsRect(boxCorners(b.box), rect)).map((b) => b.id);
}

/** The axis-aligned box around the rotated boxes (null for none). */
export function unionOfBoxes(boxes) {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const box of boxes) {
    const b = boundsOfBox(box);
    minX = Math.min(minX, b.x);
    minY = Math.min(minY, b.y);
    maxX = Math.max(maxX, b.x + b.width);
    maxY = Math.max(maxY, b.y + b.height);
  }
  if (!Number.isFinite(minX)) return null;
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY, rotation: 0 };
}
