// Viewport arithmetic of the canvas: the fit zoom, the page origin on screen,
// screen ↔ document points, zooming about a point, the wheel rules, the
// actual-size zoom, ruler steps and ticks, and the units the canvas shows
// (millimetres on print surfaces, pixels elsewhere). Pure: loads in node.

import { clampZoom, ZOOM_MIN, ZOOM_MAX } from '../editor-state/store.js';
import { UNITS_PER_MM } from '../document/model.js';

export { clampZoom, ZOOM_MIN, ZOOM_MAX };

/** Screen margin kept around the fitted spread on each side. */
export const FIT_MARGIN = 24;
/** One millimetre at 96 pixels per inch: the zoom of "Actual print size" on print surfaces. */
export const ACTUAL_PRINT_ZOOM = 96 / 25.4 / UNITS_PER_MM;
export const ZOOM_STEP = 1.2;
export const WHEEL_LINE = 33;

const positive = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

/** The fit zoom of a surface in a viewport of W × H screen pixels. */
export function fitZoom(viewport, surface) {
  if (!positive(viewport?.width) || !positive(viewport?.height) || !positive(surface?.width) || !positive(surface?.height)) return ZOOM_MIN;
  const z = Math.min((viewport.width - 2 * FIT_MARGIN) / surface.width, (viewport.height - 2 * FIT_MARGIN) / surface.height);
  return Math.min(2, clampZoom(z));
}

/** The zoom in effect: the fit zoom in mode "fit", else the stored zoom; clamped. */
export function effectiveZoom({ zoomMode, zoom, fitZoom: fitted }) {
  return clampZoom(zoomMode === 'fit' ? (fitted ?? 1) : zoom);
}

/** The page's top-left trim corner on screen (viewport coordinates). */
export function pageOrigin(viewport, surface, zoom, pan = { x: 0, y: 0 }) {
  return {
    x: (viewport.width - surface.width * zoom) / 2 + (pan?.x ?? 0),
    y: (viewport.height - surface.height * zoom) / 2 + (pan?.y ?? 0),
  };
}

export const screenToDoc = (p, origin, zoom) => ({ x: (p.x - origin.x) / zoom, y: (p.y - origin.y) / zoom });
export const docToScreen = (p, origin, zoom) => ({ x: origin.x + p.x * zoom, y: origin.y + p.y * zoom });

/** The pan that keeps the document point under `anchor` fixed when the zoom changes. */
export function panForZoomAbout(anchor, viewport, surface, oldZoom, newZoom, pan) {
  const origin = pageOrigin(viewport, surface, oldZoom, pan);
  const doc = screenToDoc(anchor, origin, oldZoom);
  return {
    x: anchor.x - doc.x * newZoom - (viewport.width - surface.width * newZoom) / 2,
    y: anchor.y - doc.y * newZoom - (viewport.height - surface.height * newZoom) / 2,
  };
}

/** The zoom of "Actual print size": one millimetre at 96 dpi on print surfaces, 1 on pixel surfaces. */
export const actualSizeZoom = (isPrint) => (isPrint ? ACTUAL_PRINT_ZOOM : 1);

/** Wheel deltas in screen pixels: lines × 33, pages × the viewport's width (x) or height (y). */
export function wheelPixels(event, viewport) {
  const mode = event.deltaMode ?? 0;
  const fx = mode === 1 ? WHEEL_LINE : mode === 2 ? viewport.width : 1;
  const fy = mode === 1 ? WHEEL_LINE : mode === 2 ? viewport.height : 1;
  return { x: (event.deltaX ?? 0) * fx, y: (event.deltaY ?? 0) * fy };
}

/** The factor a vertical wheel delta zooms (or scales a cropped photo) by. */
export function wheelFactor(dy) {
  const d = Math.min(300, Math.max(-300, Number.isFinite(dy) ? dy : 0));
  return ZOOM_STEP ** (-d / 100);
}

/** The pan after a plain wheel: by the deltas; with Shift and no horizontal delta the vertical one pans sideways. */
export function wheelPan(pan, delta, shift) {
  const dx = shift && delta.x === 0 ? delta.y : delta.x;
  const dy = shift && delta.x === 0 ? 0 : delta.y;
  return { x: pan.x - dx, y: pan.y - dy };
}

// ---------------------------------------------------------------------------
// Units

/** The factor between millimetres and units of a spread: widthPx ÷ widthMm when both are positive, else 1. */
export function mmFactor(spread) {
  return positive(spread?.widthPx) && positive(spread?.widthMm) ? spread.widthPx / spread.widthMm : 1;
}

/** A guide's label value: millimetres to 0.1 on print surfaces, whole pixels elsewhere. */
export function guideValueText(mm, isPrint, factor, locale = 'vi') {
  if (isPrint) {
    const v = Math.round(mm * 10) / 10;
    return { value: v.toLocaleString(locale === 'en' ? 'en-US' : 'vi-VN', { maximumFractionDigits: 1 }), unit: 'mm' };
  }
  return { value: String(Math.round(mm * factor)), unit: 'px' };
}

// ---------------------------------------------------------------------------
// Rulers

export const RULER_SIZE = 20;
export const RULER_STEPS = Object.freeze([1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000]);
export const RULER_MAX_TICKS = 2000;

/** The labelled step: the first whose length on screen is at least 48 px, else 5000. */
export function rulerStep(screenPerValue) {
  for (const step of RULER_STEPS) if (step * screenPerValue >= 48) return step;
  return 5000;
}

export const rulerMinorStep = (step) => (step % 5 === 0 ? step / 5 : step / 2);

/**
 * The ticks between two ruler values (start ≤ end): from the last multiple of
 * the minor step at or before the start to the end, at most 2000, values
 * rounded to 3 decimals; `major` when the value is a multiple of the step.
 */
export function rulerTicks(start, end, screenPerValue) {
  const step = rulerStep(screenPerValue);
  const minor = rulerMinorStep(step);
  const ticks = [];
  if (!Number.isFinite(start) || !Number.isFinite(end)) return { step, minor, ticks };
  const first = Math.floor(start / minor);
  for (let i = 0; ticks.length < RULER_MAX_TICKS; i += 1) {
    const value = Math.round((first + i) * minor * 1000) / 1000;
    if (value > end) break;
    const q = value / step;
    ticks.push({ value, major: Math.abs(q - Math.round(q)) < 1e-6 });
  }
  return { step, minor, ticks };
}
