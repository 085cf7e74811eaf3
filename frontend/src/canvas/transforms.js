// Box arithmetic of the canvas gestures: handles and their cursors, single
// resize and rotation, the group frame with group resize and rotation, and
// angle normalisation. Boxes are {x, y, width, height, rotation} in
// document units; rotations in degrees about the box centre. Pure.

import { boxOfTransform, centreOfBox, rotatePoint, unionOfBoxes } from './hit.js';

export const MIN_SIZE = 4;
export const HANDLE_SIZE = 8;
export const HANDLE_HIT = 16;
export const GRIP_DISTANCE = 24;
export const GRIP_RADIUS = 5;
export const GRIP_HIT = 10;
export const EDGE_HANDLES_MIN_PX = 32;

/** Handle name → its place in the box as fractions, and its base cursor angle. */
export const HANDLES = Object.freeze({
  nw: { fx: 0, fy: 0, angle: 225 },
  n: { fx: 0.5, fy: 0, angle: 270 },
  ne: { fx: 1, fy: 0, angle: 315 },
  e: { fx: 1, fy: 0.5, angle: 0 },
  se: { fx: 1, fy: 1, angle: 45 },
  s: { fx: 0.5, fy: 1, angle: 90 },
  sw: { fx: 0, fy: 1, angle: 135 },
  w: { fx: 0, fy: 0.5, angle: 180 },
});
export const CORNER_HANDLES = Object.freeze(['nw', 'ne', 'se', 'sw']);
export const EDGE_HANDLES = Object.freeze(['n', 'e', 's', 'w']);

const CURSORS = ['ew-resize', 'nwse-resize', 'ns-resize', 'nesw-resize'];

/** The resize cursor of a handle on a box rotated by `rotation` degrees. */
export function handleCursor(handle, rotation = 0) {
  const base = HANDLES[handle]?.angle ?? 0;
  const a = (((base + rotation) % 180) + 180) % 180;
  return CURSORS[Math.round(a / 45) % 4];
}

/** Angles in (−180, 180]; −0 is 0. */
export function normalizeAngle(deg) {
  if (!Number.isFinite(deg)) return 0;
  let a = deg % 360;
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a === 0 ? 0 : a;
}

export const snapAngle = (deg, step = 15) => Math.round(deg / step) * step;

/** The page positions of a box's handles (the visible ones) and its rotation grip, in document units. */
export function handlePoints(box, { zoom = 1, edges = true } = {}) {
  const c = centreOfBox(box);
  const r = box.rotation ?? 0;
  const out = {};
  for (const [name, h] of Object.entries(HANDLES)) {
    if (!edges && EDGE_HANDLES.includes(name)) continue;
    out[name] = rotatePoint({ x: box.x + h.fx * box.width, y: box.y + h.fy * box.height }, c, r);
  }
  const top = rotatePoint({ x: c.x, y: box.y }, c, r);
  const grip = rotatePoint({ x: c.x, y: box.y - GRIP_DISTANCE / zoom }, c, r);
  return { handles: out, top, grip };
}

/** Whether edge handles show: the box's smaller side on screen is at least 32 px. */
export const showsEdgeHandles = (box, zoom) => Math.min(box.width, box.height) * zoom >= EDGE_HANDLES_MIN_PX;

/**
 * A box resized by a handle to a pointer (document point). The pointer is
 * taken into the start box's unrotated frame; the opposite edge stays, or
 * with `fromCentre` the centre; with `keepAspect` a corner uses the larger
 * scale factor and an edge its own; no side goes below `min`.
 */
export function resizeBox(start, handle, pointer, { keepAspect = false, fromCentre = false, min = MIN_SIZE } = {}) {
  const m = Math.max(0.001, min);
  const c = centreOfBox(start);
  const r = start.rotation ?? 0;
  const q = rotatePoint(pointer, c, -r);
  const h = HANDLES[handle];
  if (!h) throw new Error(`Unknown handle ${handle}`);
  const movesX = h.fx !== 0.5;
  const movesY = h.fy !== 0.5;
  let w = start.width;
  let hgt = start.height;
  if (movesX) {
    if (fromCentre) w = 2 * Math.max(m / 2, h.fx === 1 ? q.x - c.x : c.x - q.x);
    else w = Math.max(m, h.fx === 1 ? q.x - start.x : start.x + start.width - q.x);
  }
  if (movesY) {
    if (fromCentre) hgt = 2 * Math.max(m / 2, h.fy === 1 ? q.y - c.y : c.y - q.y);
    else hgt = Math.max(m, h.fy === 1 ? q.y - start.y : start.y + start.height - q.y);
  }
  if (keepAspect && start.width > 0 && start.height > 0) {
    const sx = w / start.width;
    const sy = hgt / start.height;
    let f;
    if (movesX && movesY) f = Math.max(sx, sy);
    else f = movesX ? sx : sy;
    f = Math.max(f, m / Math.min(start.width, start.height));
    w = start.width * f;
    hgt = start.height * f;
  }
  // The new box in the start box's own frame.
  let lx;
  let ly;
  if (fromCentre || !movesX) lx = c.x - w / 2;
  else lx = h.fx === 1 ? start.x : start.x + start.width - w;
  if (fromCentre || !movesY) ly = c.y - hgt / 2;
  else ly = h.fy === 1 ? start.y : start.y + start.height - hgt;
  if (!movesY && !keepAspect) ly = start.y;
  if (!movesX && !keepAspect) lx = start.x;
  // Unturned, the box stays where it was computed: going through the centre would move a fixed edge by a rounding error.
  if (!r) return { x: lx, y: ly, width: w, height: hgt, rotation: r };
  const centre = rotatePoint({ x: lx + w / 2, y: ly + hgt / 2 }, c, r);
  return { x: centre.x - w / 2, y: centre.y - hgt / 2, width: w, height: hgt, rotation: r };
}

/** The angle in degrees from the centre to a point. */
const angleOf = (c, p) => (Math.atan2(p.y - c.y, p.x - c.x) * 180) / Math.PI;

/** The rotation after turning from `press` to `pointer` about the box centre; Shift rounds to 15°. */
export function rotationFor(startRotation, centre, press, pointer, { stepped = false } = {}) {
  let r = (startRotation ?? 0) + angleOf(centre, pointer) - angleOf(centre, press);
  if (stepped) r = snapAngle(r);
  return normalizeAngle(r);
}

/** The group frame: the axis-aligned box around the rotated boxes. */
export const groupFrameOf = (boxes) => unionOfBoxes(boxes);

/**
 * Layers resized with their group frame (from `frame` to `next`, both
 * unrotated): centres mapped proportionally, sizes scaled along their own
 * rotated axes, rotations kept. Answers id → transform.
 */
export function groupResize(frame, next, layers) {
  const sx = frame.width > 0 ? next.width / frame.width : 1;
  const sy = frame.height > 0 ? next.height / frame.height : 1;
  const out = new Map();
  for (const { id, transform } of layers) {
    const b = boxOfTransform(transform);
    const c = centreOfBox(b);
    const t = ((b.rotation ?? 0) * Math.PI) / 180;
    const cx = next.x + (c.x - frame.x) * sx;
    const cy = next.y + (c.y - frame.y) * sy;
    const fw = Math.max(0.001, Math.hypot(sx * Math.cos(t), sy * Math.sin(t)));
    const fh = Math.max(0.001, Math.hypot(sx * Math.sin(t), sy * Math.cos(t)));
    const w = b.width * fw;
    const h = b.height * fh;
    out.set(id, { x: cx - w / 2, y: cy - h / 2, width: w, height: h, rotation: b.rotation ?? 0 });
  }
  return out;
}

/** Layers turned about a centre by `angle` degrees: centres rotated, the angle added. Answers id → transform. */
export function groupRotate(centre, angle, layers) {
  const out = new Map();
  for (const { id, transform } of layers) {
    const b = boxOfTransform(transform);
    const c = rotatePoint(centreOfBox(b), centre, angle);
    out.set(id, { x: c.x - b.width / 2, y: c.y - b.height / 2, width: b.width, height: b.height, rotation: normalizeAngle((b.rotation ?? 0) + angle) });
  }
  return out;
}

/** The group turn from `press` to `pointer` about a centre; Shift rounds to 15°. */
export function groupAngle(centre, press, pointer, { stepped = false } = {}) {
  let a = angleOf(centre, pointer) - angleOf(centre, press);
  if (stepped) a = snapAngle(a);
  return normalizeAngle(a);
}
