// Preflight: what would print badly (or not at all) before an export starts.
// Pure over the document; the dialog supplies the originals check, the font
// test and the resource states.

import { MM_PER_INCH, UNITS_PER_MM, printSurfaceGeometry, spreadSurfaceKind } from '../document/model.js';
import {
  CANVAS_PIXEL_LIMIT, FILTER_REGION_LIMIT, assetAspect, boxOf, effectList, isVisible, photoPlacement,
  resolvePhotoGroups, rotatedBounds, stackingOrder, subjectPopoutRegion,
} from '../render/geometry.js';
import { elementFilterPixels, layerVisualBounds } from '../render/scene.js';
import { textExtras } from '../render/text-layout.js';
import { sampleLines } from '../document/commands/names.js';

export const RECOMMENDED_DPI = 200;
export const MINIMUM_DPI = 120;
/** Effect regions above this many pixels cannot be drawn at print resolution. */
export const EFFECT_PIXEL_LIMIT = 268435456;

const SEVERITY_ORDER = { error: 0, warning: 1, info: 2 };

const inside = (a, b) => a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
const num = (v, d) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const trimQuotes = (family) => String(family ?? '').trim().replace(/^["']+|["']+$/g, '').trim();

/** The effective resolution of a photo in its frame, in dots per inch. */
export function effectiveDpi(asset, box, contentScale) {
  const scale = num(contentScale, 1) > 0 ? contentScale : 1;
  const perUnit = Math.min(asset.width / box.width, asset.height / box.height) / scale;
  return perUnit * UNITS_PER_MM * MM_PER_INCH;
}

function isBlurredEcho(layer, asset) {
  const blur = num(layer.adjustments?.blur, 0);
  const longSide = Math.max(num(asset?.width, 0), num(asset?.height, 0));
  return blur * 0.0006 * longSide >= 4;
}

function resolutionIssue(issue, asset, layer, box) {
  if (!(num(asset?.width, 0) > 0 && num(asset?.height, 0) > 0 && box.width > 0 && box.height > 0)) return null;
  const dpi = effectiveDpi(asset, box, layer.contentScale);
  const rounded = Math.round(dpi);
  if (dpi < MINIMUM_DPI) return issue('error', 'photoVeryLowResolution', { effectiveDpi: rounded });
  if (dpi < RECOMMENDED_DPI) return issue('warning', 'photoLowResolution', { effectiveDpi: rounded });
  return null;
}

function originalMissing(asset, originalStatus) {
  if (typeof asset.originalPath !== 'string' || asset.originalPath === '') return true;
  const status = typeof originalStatus === 'function' ? originalStatus(asset.id) : originalStatus?.get?.(asset.id);
  return status === 'missing' || status?.missing === true;
}

function resourceIsMissing(resourceStatus, id) {
  const status = typeof resourceStatus === 'function' ? resourceStatus(id) : resourceStatus?.get?.(id);
  return status === 'missing' || status?.missing === true;
}

function textFamilies(layer) {
  const out = [];
  const add = (family) => {
    const first = trimQuotes(String(family ?? '').split(',')[0]);
    if (first && !out.includes(first)) out.push(first);
  };
  add(layer.fontFamily);
  for (const span of Array.isArray(layer.spans) ? layer.spans : []) if (span?.fontFamily) add(span.fontFamily);
  return out;
}

/**
 * The issues of the album spreads, errors first, then warnings, then infos.
 * options: {originalStatus (assetId → "missing"|…), isFontAvailable (family →
 * boolean; fonts are not checked without it), exportDpi, resourceStatus
 * (resourceId → "missing"|…), decorationOf (layer → parsed element SVG or null)}.
 */
export function runPreflight(document, options = {}) {
  const { originalStatus, isFontAvailable, exportDpi, resourceStatus, decorationOf } = options;
  const assets = Array.isArray(document?.assets) ? document.assets : [];
  const byId = new Map(assets.map((a) => [a.id, a]));
  const resources = new Map((Array.isArray(document?.resources) ? document.resources : []).map((r) => [r.id, r]));
  const issues = [];

  for (const spread of Array.isArray(document?.spreads) ? document.spreads : []) {
    if (!spread || spread.surface === 'social' || spread.surface === 'slide') continue;
    let geometry;
    try {
      geometry = printSurfaceGeometry(exportDpi ? { ...document, dpi: exportDpi } : document, spreadSurfaceKind(spread));
    } catch {
      continue;
    }
    const ppu = geometry.exportPxPerUnit;
    const safe = { x: geometry.safe, y: geometry.safe, width: geometry.size.width - 2 * geometry.safe, height: geometry.size.height - 2 * geometry.safe };
    // Groups and echoes resolved for the pictures; the stored layer tells what a layer is.
    const stored = new Map((Array.isArray(spread.nodes) ? spread.nodes : []).map((n) => [n.id, n]));
    const layers = stackingOrder({ nodes: resolvePhotoGroups(spread, assets) }).filter(isVisible);
    const seenGroups = new Set();

    for (const layer of layers) {
      const issue = (severity, code, extra = {}) => ({ severity, code, spreadId: spread.id, nodeId: layer.id, ...extra });
      const push = (i) => i && issues.push(i);
      const box = boxOf(layer.transform);
      const asset = layer.type === 'photo' ? byId.get(layer.assetId) : undefined;

      const own = stored.get(layer.id) ?? layer;
      if (layer.type === 'photo' && typeof own.echoOf === 'string' && own.echoOf !== '') {
        if (asset && !isBlurredEcho(layer, asset)) push(resolutionIssue(issue, asset, layer, photoPlacement(layer, assetAspect(asset)).inner));
        continue;
      }

      if (layer.type === 'photo') {
        if (layer.subjectPopout === true && asset && typeof asset.subjectCutoutUrl === 'string' && asset.subjectCutoutUrl !== '') {
          const p = photoPlacement(layer, assetAspect(asset));
          const region = subjectPopoutRegion(p.frame, p.image);
          if (region) {
            const turned = rotatedBounds(region, num(layer.transform?.rotation, 0), p.frame);
            const frameBounds = rotatedBounds(p.frame, num(layer.transform?.rotation, 0), p.frame);
            if (!inside(turned, frameBounds) && !inside(turned, safe)) push(issue('warning', 'popoutOutsideSafeZone'));
          }
        }
        const group = typeof own.photoGroupId === 'string' && own.photoGroupId !== '' ? own.photoGroupId : null;
        const groupSeen = group !== null && seenGroups.has(group);
        if (group !== null) seenGroups.add(group);
        if (!groupSeen) {
          if (!layer.assetId) {
            push(issue('warning', 'emptyPhotoFrame'));
          } else if (!asset) {
            push(issue('error', 'photoAssetMissing'));
          } else {
            if (originalMissing(asset, originalStatus)) push(issue('warning', 'originalMissing'));
            if (asset.rejected === true) push(issue('warning', 'photoRejected'));
            push(resolutionIssue(issue, asset, layer, photoPlacement(layer, assetAspect(asset)).inner));
          }
        }
      }

      if (layer.type === 'element' && typeof layer.resourceId === 'string' && layer.resourceId && resourceIsMissing(resourceStatus, layer.resourceId)) {
        push(issue('error', 'resourceMissing', { subject: resources.get(layer.resourceId)?.name || layer.resourceId }));
      }

      // Effects that cannot be drawn at the export's resolution.
      const hasRegion = effectList(layer).length > 0 || (layer.type === 'text' && textExtras(layer).textShadows.length > 0);
      let tooLarge = false;
      if (hasRegion) {
        const bounds = layerVisualBounds(layer, asset);
        tooLarge = bounds.width * ppu * bounds.height * ppu > EFFECT_PIXEL_LIMIT;
      }
      const decoration = layer.type === 'element' && typeof decorationOf === 'function' ? decorationOf(layer) : null;
      if (!tooLarge && decoration && Array.isArray(decoration.filterRegions) && decoration.filterRegions.length > 0) {
        tooLarge = elementFilterPixels(decoration, box, ppu) > FILTER_REGION_LIMIT;
      }
      if (tooLarge) push(issue('error', 'effectNotReproducible'));

      if (typeof isFontAvailable === 'function') {
        const missing = [];
        if (layer.type === 'text') {
          for (const family of textFamilies(layer)) if (!isFontAvailable(family)) missing.push(family);
        } else if (decoration && Array.isArray(decoration.fontUses)) {
          for (const families of decoration.fontUses) {
            const list = (Array.isArray(families) ? families : [families]).map(trimQuotes).filter(Boolean);
            if (list.length && !list.some((f) => isFontAvailable(f)) && !missing.includes(list[0])) missing.push(list[0]);
          }
        }
        for (const family of missing) push(issue('warning', 'fontMissing', { subject: family }));
      }

      if (layer.type === 'text' && layer.useRasterFallback === true && layer.rasterFallback) push(issue('info', 'textIsRaster'));

      // A template's sample couple or date (or its placeholders) would print as if they were this couple's.
      if (layer.type === 'text') {
        const samples = sampleLines(own, document);
        if (samples.length > 0) {
          const missing = samples.some((l) => l.names) && samples.some((l) => l.date) ? 'both' : samples.some((l) => l.names) ? 'names' : samples.some((l) => l.date) ? 'date' : 'none';
          push(issue('warning', 'sampleText', { subject: samples.map((l) => l.text).join(' / '), missing }));
        }
      }

      if (layer.isBackground !== true) {
        const bounds = rotatedBounds(box, num(layer.transform?.rotation, 0), box);
        if (!inside(bounds, safe) && !inside(safe, bounds)) push(issue('warning', 'outsideSafeZone'));
      }
    }
  }
  return issues
    .map((issue, order) => ({ issue, order }))
    .sort((a, b) => SEVERITY_ORDER[a.issue.severity] - SEVERITY_ORDER[b.issue.severity] || a.order - b.order)
    .map((e) => e.issue);
}

/** Counts per spread for the page strip: spreadId → {errors, warnings, infos, worst}. */
export function preflightCounts(issues) {
  const out = new Map();
  for (const i of issues) {
    const c = out.get(i.spreadId) ?? { errors: 0, warnings: 0, infos: 0, worst: null };
    if (i.severity === 'error') c.errors += 1;
    else if (i.severity === 'warning') c.warnings += 1;
    else c.infos += 1;
    if (c.worst === null || SEVERITY_ORDER[i.severity] < SEVERITY_ORDER[c.worst]) c.worst = i.severity;
    out.set(i.spreadId, c);
  }
  return out;
}

/** Errors that block an export: every error but a very low resolution, on the plan's spreads. */
export function blockingErrorCount(issues, spreadIds) {
  const wanted = spreadIds ? new Set(spreadIds) : null;
  return issues.filter((i) => i.severity === 'error' && i.code !== 'photoVeryLowResolution' && (!wanted || wanted.has(i.spreadId))).length;
}

export const FONT_SAMPLE = 'Hạnh phúc AaWwMm 0123 @&';

/**
 * The dialog's font test: blank families and families the registry knows are
 * available; others are when the sample measures differently from each
 * generic fallback alone. Results are cached per family. Throws when no 2D
 * canvas can be made ("Canvas 2D is not available to check installed fonts").
 */
export function createFontTest({ registryHas = () => false, doc = globalThis.document } = {}) {
  const canvas = doc?.createElement?.('canvas');
  const ctx = canvas?.getContext?.('2d');
  if (!ctx) throw new Error('Canvas 2D is not available to check installed fonts');
  const cache = new Map();
  const width = (font) => {
    ctx.font = font;
    return ctx.measureText(FONT_SAMPLE).width;
  };
  return (family) => {
    const name = trimQuotes(family);
    if (name === '') return true;
    if (cache.has(name)) return cache.get(name);
    let available = registryHas(name);
    if (!available) {
      const quoted = `"${name.replace(/["\\]/g, '')}"`;
      available = ['monospace', 'serif', 'sans-serif'].some((g) => width(`48px ${quoted}, ${g}`) !== width(`48px ${g}`));
    }
    cache.set(name, available);
    return available;
  };
}

/** The canvas pixel limit, re-exported for the dialogs' size notes. */
export { CANVAS_PIXEL_LIMIT };
