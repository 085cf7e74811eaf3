// Where and how big inserted content lands: the target area of an insertion,
// sized decorations, basic shapes, text presets, wedding calendars, user
// assets and the layers they become. Pure: the editor actions run the
// commands these layers go into.

import { createElementNode, createImageResource, createShapeNode, createTextNode, spreadGeometry, spreadSurfaceKind } from '../document/model.js';
import { drawWeddingCalendar, readWeddingDate } from '../document/commands/names.js';
import { slideFrame } from '../document/commands/social.js';
import { parseSceneVector } from '../document/scene-print.js';
import { fileUrl } from '../invoke-core/bridge.js';
import { PNG_CLASSES, USER_ASSET_CLASSES, textPresetById } from './presets.js';

/** Units per millimetre on print surfaces. */
export const UNITS_PER_MM = 3;
/** The shorter side (units) up to which pixel surfaces keep the preset sizes (210 mm). */
export const PIXEL_TEXT_BASE = 630;

const centreOf = (t) => ({ x: t.x + t.width / 2, y: t.y + t.height / 2 });

/**
 * The area an insertion aims at: on a connected carousel the slide holding
 * the first selected layer's centre (else the viewed slide); on an inner
 * album spread the page holding it (the right page when nothing is
 * selected); else the whole surface. `carousel: false` skips the slide rule.
 */
export function insertionArea(document, spread, selectedIds = [], { carousel = true, viewedSlide = 0 } = {}) {
  const g = spreadGeometry(document, spread);
  const whole = { x: 0, y: 0, width: g.size.width, height: g.size.height };
  const first = spread.nodes.find((n) => n.id === selectedIds[0]) ?? null;
  const c = first ? centreOf(first.transform) : null;
  if (carousel && spreadSurfaceKind(spread) === 'social') {
    const slide = c ? slideFrame(spread, { anchorX: c.x }) : slideFrame(spread, { index: viewedSlide });
    if (slide) return slide;
  }
  if (spreadSurfaceKind(spread) === 'innerSpread' && Number.isFinite(g.gutterX)) {
    const left = c ? c.x < g.gutterX : false;
    return left ? { x: 0, y: 0, width: g.gutterX, height: whole.height } : { x: g.gutterX, y: 0, width: whole.width - g.gutterX, height: whole.height };
  }
  return whole;
}

/** A box of `widthOfPage` × the area width at the aspect, capped at `maxHeightOfPage` × its height, centred. */
export function sizedBox(area, aspect, widthOfPage, maxHeightOfPage = 0.6) {
  const a = Number.isFinite(aspect) && aspect > 0 ? aspect : 1;
  let width = area.width * widthOfPage;
  let height = width / a;
  const cap = area.height * maxHeightOfPage;
  if (height > cap) {
    height = cap;
    width = height * a;
  }
  return { x: area.x + (area.width - width) / 2, y: area.y + (area.height - height) / 2, width, height, rotation: 0 };
}

/** The element layer of a sized insertion (an SVG preset, a PNG entry or a user asset). */
export function sizedElementLayer({ name, category, url = '', svg = '', aspect, widthOfPage, maxHeightOfPage = 0.6, blendMode = null, resourceId = null }, area) {
  const transform = sizedBox(area, aspect, widthOfPage, maxHeightOfPage);
  const fields = { name, transform, category };
  if (svg) fields.svgContent = svg;
  else fields.assetUrl = url;
  if (resourceId) fields.resourceId = resourceId;
  if (blendMode) fields.blendMode = blendMode;
  return createElementNode(fields);
}

/** What inserting a vector preset passes to `insertSizedElement`. */
export function vectorPresetInsertion(preset, name) {
  return { name, category: preset.category, svg: preset.svgContent, aspect: preset.defaultWidthMm / preset.defaultHeightMm, widthOfPage: 0.3 };
}

/** What inserting a PNG entry of the overlay catalog passes to `insertSizedElement`. */
export function pngEntryInsertion(entry, pngClass, name) {
  const c = PNG_CLASSES[pngClass] ?? PNG_CLASSES.ornament;
  return {
    name, category: c.category, url: entry.url, aspect: entry.width / entry.height,
    widthOfPage: c.widthOfPage, maxHeightOfPage: c.maxHeightOfPage, blendMode: c.blendMode,
  };
}

/** A basic shape: a square of 0.3 × the shorter side (a line one tenth as high), centred. */
export function shapeLayer(shape, area, name) {
  const side = 0.3 * Math.min(area.width, area.height);
  const height = shape === 'line' ? side / 10 : side;
  const transform = { x: area.x + (area.width - side) / 2, y: area.y + (area.height - height) / 2, width: side, height, rotation: 0 };
  return createShapeNode({
    name, transform, shape,
    fill: shape === 'line' ? 'transparent' : 'rgba(212, 175, 55, 0.22)', stroke: '#c5a059', strokeWidth: 2,
  });
}

/** The text a preset starts with, from the album's names and date where it shows them. */
export function presetText(id, document, words) {
  if (id === 'coupleNames') {
    const names = [document?.brideName, document?.groomName].map((n) => (typeof n === 'string' ? n.trim() : '')).filter(Boolean);
    return names.length > 0 ? names.join(' & ') : words.coupleFallback;
  }
  if (id === 'date') {
    const date = typeof document?.weddingDate === 'string' ? document.weddingDate.trim() : '';
    return date !== '' ? date : words.dateFallback;
  }
  return words.presetTexts[id];
}

/**
 * The text layer of a preset in an area: `isPrint` keeps the preset sizes,
 * pixel surfaces scale them by max(1, shorter side / 630); `safe` is the
 * safe margin in units.
 */
export function textPresetLayer(presetId, { area, isPrint, safe = 0, text, name }) {
  const p = textPresetById(presetId);
  if (!p) throw new Error(`Unknown text preset ${presetId}`);
  const scale = isPrint ? 1 : Math.max(1, Math.min(area.width, area.height) / PIXEL_TEXT_BASE);
  const fontSize = isPrint ? p.sizeMm * UNITS_PER_MM : Math.round(p.sizeMm * UNITS_PER_MM * scale);
  const letterSpacing = isPrint ? (p.letterSpacing ?? 2) : Math.round((p.letterSpacing ?? 2) * scale * 10) / 10;
  let box;
  if (p.vertical) {
    const width = fontSize * 1.6;
    const height = Math.min(area.height - 2 * safe, fontSize * 1.1 * Math.max(4, [...text].length));
    box = { x: area.x + (area.width - width) / 2, y: area.y + (area.height - height) / 2, width, height };
  } else {
    const w0 = Math.max(area.width - 2 * safe, area.width / 2);
    const width = Math.min(w0, w0 * (p.widthRatio ?? 0.8));
    const lines = text.split('\n').length;
    const height = p.bend ? width / 2 : fontSize * 1.35 * lines;
    const cy = area.y + area.height * (p.y ?? 0.45);
    const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, Math.max(lo, hi)));
    box = {
      x: clamp(area.x + (area.width - width) / 2, area.x + safe, area.x + area.width - safe - width),
      y: clamp(cy - height / 2, area.y + safe, area.y + area.height - safe - height),
      width, height,
    };
  }
  return createTextNode({
    name, text, fontFamily: p.font, fontSize,
    transform: { ...box, rotation: 0 },
    color: '#231f1c', letterSpacing, allCaps: p.allCaps === true, isVertical: p.vertical === true,
    italic: p.italic === true, fontWeight: p.weight ?? 600, bend: p.bend ?? 0,
  });
}

/** The calendar's box: 0.7 (week) or 0.5 (month) of the area width, at most 0.7 of its height, centred. */
export function calendarBox(area, kind, aspect) {
  return sizedBox(area, aspect, kind === 'week' ? 0.7 : 0.5, 0.7);
}

/** Relative luminance of a "#rrggbb" colour; null when it is not one. */
export function luminanceOf(hex) {
  const m = /^#([0-9a-f]{6})$/i.exec(String(hex ?? '').trim());
  if (!m) return null;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

const contrast = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
const LIGHT_INK = luminanceOf('#FAF6EE');
const DARK_INK = luminanceOf('#2b2622');

/** "light" when the light ink reads better on a mean luminance, else "dark" (also when none is known). */
export function calendarInk(meanLuminance) {
  if (!Number.isFinite(meanLuminance)) return 'dark';
  return contrast(LIGHT_INK, meanLuminance) > contrast(DARK_INK, meanLuminance) ? 'light' : 'dark';
}

/**
 * The wedding calendar layer, or null when the album has no readable wedding
 * date. `words` gives the weekday labels and the title format.
 */
export function calendarLayer(document, kind, area, { ink = 'dark', words, name }) {
  const date = readWeddingDate(document?.weddingDate ?? '');
  if (!date) return null;
  const calendar = { kind, ink, weekdays: [...words.weekdays], monthTitle: words.monthTitle };
  const drawn = drawWeddingCalendar(calendar, date);
  const box = calendarBox(area, kind, drawn.aspect);
  return createElementNode({
    name, category: 'calendar', svgContent: drawn.svg, weddingCalendar: calendar,
    transform: { ...box, height: box.width / drawn.aspect },
  });
}

/** How a user asset is inserted: its class and, for a raster, the project resource it becomes. */
export function userAssetInsertion(asset) {
  const c = USER_ASSET_CLASSES[asset.kind] ?? USER_ASSET_CLASSES.element;
  const aspect = asset.heightPx > 0 ? asset.widthPx / asset.heightPx : 1;
  const plan = { name: asset.name, category: c.category, aspect, widthOfPage: c.widthOfPage, maxHeightOfPage: 0.6 };
  if (asset.format === 'svg') return { ...plan, svgPath: asset.path };
  const resource = createImageResource({ name: asset.name, sourcePath: asset.path, fileName: asset.path });
  return { ...plan, url: fileUrl(asset.path), resource, resourceId: resource.id };
}

// ---------------------------------------------------------------------------
// The couple's texts: off the faces, light or dark by what lies under them

const overlapArea = (a, b) => Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x))
  * Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));

/**
 * A text box moved off the faces a page shows and off the texts already on
 * it (boxes in spread units): the box itself when it covers neither, else
 * the free place in the area (inside the safe margin) nearest to it, tried
 * on a grid of heights across the width and snug above and below each face
 * and text; with no free place, the one over the least text, then the one
 * covering the least face. Texts keep a gap of a sixth of the box's height.
 */
export function boxOffFaces(box, area, faces, safe = 0, texts = []) {
  const pad = 0.15;
  const gap = box.height / 6;
  const grownFaces = faces.map((f) => ({ x: f.x - f.width * pad, y: f.y - f.height * pad, width: f.width * (1 + 2 * pad), height: f.height * (1 + 2 * pad) }));
  const grownTexts = texts.map((t) => ({ x: t.x - gap, y: t.y - gap, width: t.width + 2 * gap, height: t.height + 2 * gap }));
  const covered = (b, list) => list.reduce((sum, f) => sum + overlapArea(b, f), 0);
  const keyOf = (b) => [covered(b, grownTexts), covered(b, grownFaces)];
  const start = keyOf(box);
  if (start[0] === 0 && start[1] === 0) return box;
  const x0 = area.x + safe;
  const y0 = area.y + safe;
  const xSpan = Math.max(0, area.width - 2 * safe - box.width);
  const ySpan = Math.max(0, area.height - 2 * safe - box.height);
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const STEPS = 24;
  const ys = [];
  for (let j = 0; j <= STEPS; j += 1) ys.push(y0 + (ySpan * j) / STEPS);
  for (const o of [...grownFaces, ...grownTexts]) ys.push(o.y - box.height, o.y + o.height);
  const xs = [0.5, 0, 1, 0.25, 0.75].map((i) => x0 + xSpan * i);
  let best = box;
  let bestKey = [...start, 0];
  const better = (a, b) => {
    for (let i = 0; i < a.length; i += 1) {
      if (a[i] < b[i] - 1e-9) return true;
      if (a[i] > b[i] + 1e-9) return false;
    }
    return false;
  };
  for (const y of ys) {
    if (y < y0 - 1e-9 || y > y0 + ySpan + 1e-9) continue;
    for (const x of xs) {
      const candidate = { ...box, x, y };
      const key = [...keyOf(candidate), Math.hypot(x + box.width / 2 - cx, y + box.height / 2 - cy)];
      if (better(key, bestKey)) {
        best = candidate;
        bestKey = key;
      }
    }
  }
  return best;
}

/** A photo's mean lightness L* (0-100) from its scene print, or null. */
export function sceneLightness(asset) {
  return parseSceneVector(asset?.saliency?.sceneVector)?.lab[0] ?? null;
}

/** The linear luminance of a lightness L*. */
export const luminanceOfLightness = (L) => (L > 8 ? ((L + 16) / 116) ** 3 : L / 903.3);

/** Warm white or the presets' near-black, whichever reads better on a mean luminance; null when none is known. */
export function inkForLuminance(mean) {
  if (!Number.isFinite(mean)) return null;
  return contrast(LIGHT_INK, mean) > contrast(luminanceOf('#231f1c'), mean) ? '#FAF6EE' : '#231f1c';
}
