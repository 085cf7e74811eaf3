// Which decorations of a spread are drawn, and why the others are not. A
// decoration whose SVG the sanitiser refused (unsafe, damaged, over the
// drawing budget) or that could not be loaded is never drawn; the others
// are taken in stacking order while their costs together stay within the
// spread's total, and, at a given density, while what their buffers take
// stays within the pixel budget. Every road to pixels asks this one plan:
// the editor's canvas and its previews draw a marked placeholder instead,
// export leaves the layer out with a rendering warning, and the Layers tab
// names it. Pure: loads in node.

import { DRAWING_LIMITS, SUMMED, TOTAL_LIMITS, BUFFER_PIXEL_BUDGET, bufferPixels, limitsLeft } from '../svg/budget.js';
import { SvgSanitizeError, sanitizeSvg } from '../svg/sanitize.js';
import { boxOf, isVisible, stackingOrder } from './geometry.js';
import {
  elementDrawingKey, elementSvgKey, elementSvgRecord, elementSvgVersion, inlineElementSvg, isDecorationHeld, isSvgElement,
  peekElementSvgRecord, setElementSvgResult,
} from './element-svg.js';
import { drawingJournal } from './journal.js';
import { imageProbeVersion, imageState } from './image-probe.js';
import { isLoadableDocumentUrl } from '../document/urls.js';

/**
 * Why a layer is not drawn: "held" (the decorations are held: none is drawn
 * nor even read, see `holdDecorations`), "stopped" (its drawing was being
 * painted when the window or the program stopped: it is not read until the
 * user draws it again; `alone` when it was the only one, so surely the one
 * that stopped it), "refused" (the sanitiser refused its SVG;
 * `code` is the sanitiser's, with `bound` the exceeded key of the drawing
 * budget when it is "tooComplex"), "failed" (its SVG could not be loaded,
 * or, `code` "imageFailed", its picture could not be loaded or decoded),
 * "spreadTotal" (the spread's drawings together are over the total, `bound`
 * the exceeded key) or "zoom" (drawn at this density, the buffers of the
 * spread's drawings would take more than the pixel budget).
 */
export const UNDRAWN_REASONS = Object.freeze(['held', 'stopped', 'refused', 'failed', 'spreadTotal', 'zoom']);

/**
 * The SVG markup the spread's drawings may hold together before the rest is
 * not even read (a drawing refused for its cost is read only up to what it
 * costs; bulk that costs nothing to draw, such as comments, is bounded
 * here). The first drawing is always read: the sanitiser bounds it.
 */
export const SPREAD_MARKUP_MAX = 16 * 1024 * 1024;

const cache = new WeakMap();

/**
 * The decorations of `spread` that are not drawn: a Map from layer id to
 * {reason, code?, bound?, message?}. `ppu` (device pixels per layout unit)
 * adds the pixel budget; without it only what holds at every density
 * counts. Answers the same Map for the same spread, density and loaded SVGs.
 * A drawing read once the spread's total is partly spent is read under what
 * is left of it, so one that does not fit stops being read as soon as that
 * is clear.
 */
export function undrawnLayers(spread, { ppu = null, sanitize = sanitizeSvg, images = imageState } = {}) {
  const nodes = Array.isArray(spread?.nodes) ? spread.nodes : null;
  if (!nodes) return new Map();
  // Screens ask at their own densities (the canvas, the Layers tab, previews): a few plans are kept per spread.
  const stamp = `${elementSvgVersion()}|${imageProbeVersion()}|${drawingJournal.version()}|${ppu ?? ''}`;
  const plans = sanitize === sanitizeSvg && images === imageState ? cache.get(spread) ?? new Map() : null;
  if (plans?.has(stamp)) return plans.get(stamp);
  const plan = new Map();
  const total = Object.fromEntries(SUMMED.map((key) => [key, 0]));
  let markup = 0;
  let pixels = 0;
  for (const layer of stackingOrder(spread)) {
    if (layer?.type !== 'element' || !isVisible(layer)) continue;
    // Without the journal (no desktop core) nothing is held by it: the markup is not even hashed.
    const drawingKey = drawingJournal.phase() !== 'off' && isSvgElement(layer) ? elementDrawingKey(layer) : null;
    const stopped = drawingKey ? drawingJournal.stoppedEntry(drawingKey) : null;
    if (stopped) {
      plan.set(layer.id, { reason: 'stopped', alone: stopped.alone });
      continue;
    }
    if (isDecorationHeld(layer)) {
      plan.set(layer.id, { reason: 'held' });
      continue;
    }
    if (!isSvgElement(layer)) {
      // A picture: one that cannot be loaded or decoded is marked (an image element would show nothing).
      const url = typeof layer.assetUrl === 'string' && isLoadableDocumentUrl(layer.assetUrl) ? layer.assetUrl : null;
      if (url === null || images(url) === 'failed') plan.set(layer.id, { reason: 'failed', code: 'imageFailed' });
      continue;
    }
    const key = elementSvgKey(layer);
    if (key === null) continue;
    let record = peekElementSvgRecord(layer);
    const inline = record ? null : inlineElementSvg(layer);
    if (inline !== null) {
      markup += inline.length;
      if (markup > SPREAD_MARKUP_MAX && markup > inline.length) {
        plan.set(layer.id, { reason: 'spreadTotal', bound: 'markup' });
        continue;
      }
      if (SUMMED.some((k) => total[k] > 0)) {
        const left = limitsLeft(total);
        try {
          const result = sanitize(inline, { limits: left });
          setElementSvgResult(layer, result);
          record = { status: 'ready', ...result };
        } catch (error) {
          const tight = error instanceof SvgSanitizeError && error.code === 'tooComplex' && left[error.reason] < DRAWING_LIMITS[error.reason];
          if (tight) {
            plan.set(layer.id, { reason: 'spreadTotal', bound: error.reason });
            continue;
          }
          setElementSvgResult(layer, error);
          record = peekElementSvgRecord(layer);
        }
      }
    }
    if (!record) record = elementSvgRecord(layer);
    if (!record || record.status === 'loading') continue;
    if (record.status === 'error' && record.code === 'stoppedWindow') {
      plan.set(layer.id, { reason: 'stopped', alone: drawingJournal.stoppedEntry(record.drawingKey)?.alone === true });
      continue;
    }
    if (record.status === 'error') {
      const refused = record.code !== 'loadFailed' && record.code !== undefined;
      const entry = { reason: refused ? 'refused' : 'failed', code: record.code ?? 'loadFailed', message: record.message };
      if (record.reason) entry.bound = record.reason;
      plan.set(layer.id, entry);
      continue;
    }
    const cost = record.cost;
    if (!cost) continue;
    const over = SUMMED.find((k) => total[k] + (cost[k] ?? 0) > TOTAL_LIMITS[k]);
    if (over) {
      plan.set(layer.id, { reason: 'spreadTotal', bound: over });
      continue;
    }
    if (typeof ppu === 'number' && ppu > 0) {
      const more = bufferPixels(cost, boxOf(layer.transform), ppu);
      if (pixels + more > BUFFER_PIXEL_BUDGET) {
        plan.set(layer.id, { reason: 'zoom' });
        continue;
      }
      pixels += more;
    }
    for (const k of SUMMED) total[k] += cost[k] ?? 0;
  }
  if (plans) {
    if (plans.size >= 8) plans.delete(plans.keys().next().value);
    plans.set(stamp, plan);
    cache.set(spread, plans);
  }
  return plan;
}
