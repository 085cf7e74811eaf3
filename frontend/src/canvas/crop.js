// Crop mode arithmetic: the frame a photo is cropped in (its inner frame, or
// its photo group's window), the scale range, the cover-fit clamp of the
// offsets, drags rotated into the frame's axes, wheel scaling and the
// composition guides. Pure.

import { coverPlacement, groupWindow, innerFrame, photoContentLocked } from '../document/commands/frames.js';
import { isNonEmptyText } from '../document/commands/common.js';
import { isPositionLocked } from '../document/model.js';
import { rotatePoint } from './hit.js';

export const CROP_MIN_SCALE = 1;
export const CROP_DEFAULT_MAX = 4;

/** The rectangle a photo layer is cropped in: its group's window, else its inner frame. */
export function cropWindow(node, nodes) {
  if (isNonEmptyText(node.photoGroupId)) {
    const members = nodes.filter((n) => n.type === 'photo' && n.photoGroupId === node.photoGroupId);
    if (members.length >= 2) return groupWindow(members);
  }
  return innerFrame(node);
}

/** The largest scale of a crop that started at `scale`: 4, or more when the photo was already scaled further. */
export function cropScaleLimit(scale) {
  const s = Number.isFinite(scale) ? scale : 1;
  return Math.max(CROP_DEFAULT_MAX, s);
}

/**
 * Content fields clamped: the scale to [1, limit] (a non-finite scale counts
 * as 1), the offsets so that the photo still covers the window.
 */
export function clampCrop(window, aspect, fields, limit) {
  const raw = Number.isFinite(fields.contentScale) ? fields.contentScale : 1;
  const scale = Math.min(limit, Math.max(CROP_MIN_SCALE, raw));
  const placed = coverPlacement(window, aspect, { contentScale: scale, contentOffsetX: fields.contentOffsetX, contentOffsetY: fields.contentOffsetY });
  return { contentScale: scale, contentOffsetX: placed.offsetX, contentOffsetY: placed.offsetY };
}

/** Content fields after a drag by (dx, dy) document units, the travel turned into the window's axes. */
export function cropDragged(window, aspect, start, dx, dy, limit) {
  const t = rotatePoint({ x: dx, y: dy }, { x: 0, y: 0 }, -(window.rotation ?? 0));
  return clampCrop(window, aspect, {
    contentScale: start.contentScale,
    contentOffsetX: (start.contentOffsetX ?? 0) + t.x,
    contentOffsetY: (start.contentOffsetY ?? 0) + t.y,
  }, limit);
}

/** Content fields after a wheel step: the scale times the factor, the offsets too. */
export function cropScaled(window, aspect, start, factor, limit) {
  const s = Number.isFinite(start.contentScale) ? start.contentScale : 1;
  const next = Math.min(limit, Math.max(CROP_MIN_SCALE, s * factor));
  const f = next / s;
  return clampCrop(window, aspect, {
    contentScale: next,
    contentOffsetX: (start.contentOffsetX ?? 0) * f,
    contentOffsetY: (start.contentOffsetY ?? 0) * f,
  }, limit);
}

/** Why a layer cannot be cropped ("position", "content", "empty", "type"), or null. */
export function cropRefusal(node, nodes) {
  if (node?.type !== 'photo' || node.isBackground === true || isNonEmptyText(node.echoOf)) return 'type';
  if (!isNonEmptyText(node.assetId)) return 'empty';
  if (isPositionLocked(node)) return 'position';
  if (photoContentLocked(node, nodes)) return 'content';
  return null;
}

/** The lines of a composition guide over a box, as [x1, y1, x2, y2] in fractions. */
export function cropGuideLines(guide) {
  switch (guide) {
    case 'thirds':
      return [[1 / 3, 0, 1 / 3, 1], [2 / 3, 0, 2 / 3, 1], [0, 1 / 3, 1, 1 / 3], [0, 2 / 3, 1, 2 / 3]];
    case 'golden':
      return [[0.381966, 0, 0.381966, 1], [0.618034, 0, 0.618034, 1], [0, 0.381966, 1, 0.381966], [0, 0.618034, 1, 0.618034]];
    case 'diagonals':
      return [[0, 0, 1, 1], [1, 0, 0, 1]];
    default:
      return [];
  }
}
