// Whether a spread can be written as a layered Photoshop file, and how large
// it will be: run by the dialog whenever the plan changes and by the export
// before any job exists. Pure: draws nothing.

import { spreadGeometry } from '../../document/model.js';
import { isVisible, stackingOrder } from '../../render/geometry.js';
import { layerVisualBounds } from '../../render/scene.js';
import { outputFrame, pixelRect } from '../../render/rasterize/frame.js';
import { exportTexts } from '../texts.js';
import { estimatePsdSize, PSD_LIMIT_BYTES, PsdTooLargeError } from './estimate.js';

const hasText = (v) => typeof v === 'string' && v !== '';

export class PsdSurfaceError extends Error {
  constructor() {
    super('PSD export is available for covers and album pages only');
    this.name = 'PsdSurfaceError';
    this.code = 'notPrintSurface';
  }
}

/** The document as drawn at the export's dpi and bleed. */
const atExport = (document, dpi, bleedMm) => ({ ...document, dpi, bleedMm });

/** The frame of the export: print surfaces only. */
function exportFrame(document, spread, dpi, bleedMm) {
  const doc = atExport(document, dpi, bleedMm);
  let geometry;
  try {
    geometry = spreadGeometry(doc, spread);
  } catch {
    throw new PsdSurfaceError();
  }
  if (!geometry.isPrint) throw new PsdSurfaceError();
  const area = bleedMm > 0 ? 'bleed' : 'trim';
  const frame = outputFrame(doc, spread, { pixelsPerUnit: geometry.exportPxPerUnit, area });
  return { doc, geometry, frame, area };
}

export const hasDepthOverlay = (layer, assets) => layer.type === 'photo' && layer.depthSubjectOverlay === true
  && hasText(assets.get(layer.assetId)?.subjectCutoutUrl);

/** The size estimate of a spread at an export's dpi and bleed, and its frame. */
export function estimateSpreadPsd(document, spread, { dpi, bleedMm }) {
  const { frame, geometry, doc, area } = exportFrame(document, spread, dpi, bleedMm);
  const assets = new Map((Array.isArray(document?.assets) ? document.assets : []).map((a) => [a.id, a]));
  const background = spread.background ?? {};
  const layers = [];
  for (const layer of stackingOrder(spread)) {
    if (!isVisible(layer)) continue;
    const r = pixelRect(frame, layerVisualBounds(layer, assets.get(layer.assetId)));
    if (!r) continue;
    layers.push({ widthPx: r.width, heightPx: r.height, depthOverlay: hasDepthOverlay(layer, assets) });
  }
  const estimate = estimatePsdSize({
    widthPx: frame.widthPx, heightPx: frame.heightPx, flatBackground: background.type !== 'image' && !(background.noise > 0), layers,
  });
  return { ...estimate, widthPx: frame.widthPx, heightPx: frame.heightPx, frame, geometry, doc, area, assets };
}

export function refuseOver(estimate) {
  if (estimate.bytes > PSD_LIMIT_BYTES) {
    throw new PsdTooLargeError({ widthPx: estimate.widthPx, heightPx: estimate.heightPx, bytes: estimate.bytes, container: estimate.container });
  }
}

/**
 * Checks an export plan for PSD before any job exists: every spread still in
 * the document, a print surface, and within the writer's limit. Answers
 * {ok: true, estimates} or {ok: false, error}.
 */
export function checkPsdPlan(document, plan, locale) {
  const t = exportTexts(locale).errors;
  const estimates = [];
  try {
    for (const file of plan?.files ?? []) {
      const spread = (document?.spreads ?? []).find((s) => s.id === file.spreadId);
      if (!spread) {
        const error = new Error(t.spreadGone(file.spreadId));
        error.code = 'spreadGone';
        throw error;
      }
      const e = estimateSpreadPsd(document, spread, { dpi: file.render.dpi, bleedMm: file.render.bleedMm });
      refuseOver(e);
      estimates.push({ spreadId: spread.id, container: e.container, bytes: e.bytes, widthPx: e.widthPx, heightPx: e.heightPx });
    }
  } catch (error) {
    return { ok: false, error };
  }
  return { ok: true, estimates };
}

