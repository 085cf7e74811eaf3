// The output frame of a drawing: which box of the spread is drawn, at how
// many pixels, and the pixel rectangles of layout boxes inside it. Pure:
// loads in node.

import { spreadArea, spreadGeometry } from '../geometry.js';

/** The largest canvas the rendering engines draw: 16384 × 16384 pixels. */
export const MAX_CANVAS_PIXELS = 268435456;

/** RangeError unless `value` is a finite number above 0. */
export function checkPixelsPerUnit(value) {
  if (typeof value !== 'number' || !Number.isFinite(value) || !(value > 0)) {
    throw new RangeError(`pixelsPerUnit must be a positive number, got ${value}`);
  }
  return value;
}

/**
 * {area, widthPx, heightPx, sx, sy, geometry}: the trim or bleed box of the
 * spread and its size in pixels. At the export resolution the size is the
 * geometry's own export size (the bleed and the full size are rounded apart),
 * elsewhere round(side × pixelsPerUnit), at least 1.
 */
export function outputFrame(document, spread, options = {}) {
  const ppu = checkPixelsPerUnit(options.pixelsPerUnit);
  const geometry = spreadGeometry(document, spread);
  const which = options.area === 'bleed' ? 'bleed' : 'trim';
  const area = spreadArea(geometry, which);
  let widthPx;
  let heightPx;
  if (Math.abs(ppu - geometry.exportPxPerUnit) <= 1e-9) {
    const size = which === 'bleed' ? geometry.exportFullPx : geometry.exportTrimPx;
    widthPx = size.width;
    heightPx = size.height;
  } else {
    widthPx = Math.round(area.width * ppu);
    heightPx = Math.round(area.height * ppu);
  }
  widthPx = Math.max(1, widthPx);
  heightPx = Math.max(1, heightPx);
  return { area: which, box: area, widthPx, heightPx, sx: widthPx / area.width, sy: heightPx / area.height, geometry };
}

/**
 * The pixel rectangle of a layout box in a frame {left, top, width, height}:
 * floor on the left and top, ceil on the right and bottom; clamped to the
 * frame unless `clamp` is false. Null when empty.
 */
export function pixelRect(frame, box, { clamp = true } = {}) {
  if (!box) return null;
  let left = Math.floor((box.x - frame.box.x) * frame.sx + 1e-9);
  let top = Math.floor((box.y - frame.box.y) * frame.sy + 1e-9);
  let right = Math.ceil((box.x + box.width - frame.box.x) * frame.sx - 1e-9);
  let bottom = Math.ceil((box.y + box.height - frame.box.y) * frame.sy - 1e-9);
  if (clamp) {
    left = Math.max(0, left);
    top = Math.max(0, top);
    right = Math.min(frame.widthPx, right);
    bottom = Math.min(frame.heightPx, bottom);
  }
  if (!(right > left && bottom > top) || !Number.isFinite(right - left) || !Number.isFinite(bottom - top)) return null;
  return { left, top, width: right - left, height: bottom - top };
}

/** A pixel rectangle grown by `margin` pixels on every side. */
export const growRect = (r, margin) => ({ left: r.left - margin, top: r.top - margin, width: r.width + 2 * margin, height: r.height + 2 * margin });

/** The layout box that a pixel rectangle of the frame covers. */
export function rectToBox(frame, rect) {
  return {
    x: frame.box.x + rect.left / frame.sx,
    y: frame.box.y + rect.top / frame.sy,
    width: rect.width / frame.sx,
    height: rect.height / frame.sy,
  };
}
