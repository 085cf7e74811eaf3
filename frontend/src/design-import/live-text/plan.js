// Switching a text bitmap (an imported Photoshop text, catalog or assistant
// lettering) to live text: fonts resolved and loaded, the live box measured
// and placed where the bitmap was, and how far it may sit from it.

import { LiveTextSwitchError } from '../errors.js';
import { resolveFontName } from './fonts.js';
import { allFontFaces } from '../../fonts/registry.js';
import { ensureFontsLoaded } from '../../fonts/loading.js';
import { domMeasurer, quotedFamily } from '../../render/measurer.js';
import { layoutText, measureStyle, textExtras } from '../../render/text-layout.js';
import { rotatedBounds } from '../../render/geometry.js';
import { isPrintKind, spreadSurfaceKind } from '../../document/model.js';

const UNITS_PER_MM = 3;
export const DEVIATION_LIMIT_MM = 0.5;
// A box wide enough that nothing wraps.
const UNBOUNDED = 1e7;

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const nonBlank = (v) => typeof v === 'string' && v.trim() !== '';

/** The glyph extents of a text through a 2D canvas, or null where there is none. */
function canvasInk() {
  let ctx;
  return (text, style) => {
    ctx ??= globalThis.document?.createElement('canvas').getContext('2d') ?? null;
    if (!ctx) return null;
    ctx.font = `${style.italic ? 'italic ' : ''}${style.fontWeight} ${style.fontSize}px ${quotedFamily(style.fontFamily)}`;
    ctx.letterSpacing = `${style.letterSpacing ?? 0}px`;
    const m = ctx.measureText(text);
    return { left: m.actualBoundingBoxLeft, right: m.actualBoundingBoxRight, ascent: m.actualBoundingBoxAscent, descent: m.actualBoundingBoxDescent };
  };
}

let sharedInk = null;

/** The ink box of laid-out horizontal text (the text box where glyph extents are unknown). */
function inkBox(layout, live, measurer, ink) {
  const extras = textExtras(live, null);
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  const grow = (x1, y1, x2, y2) => {
    minX = Math.min(minX, x1);
    minY = Math.min(minY, y1);
    maxX = Math.max(maxX, x2);
    maxY = Math.max(maxY, y2);
  };
  for (const line of layout.lines) {
    let x = line.anchor === 'middle' ? line.x - line.advance / 2 : line.anchor === 'end' ? line.x - line.advance : line.x;
    for (const run of line.runs) {
      const style = measureStyle(run.style, live, extras);
      const width = measurer.width(run.text, style);
      const glyphs = run.text.trim() === '' ? null : ink?.(run.text, style);
      if (glyphs && [glyphs.left, glyphs.right, glyphs.ascent, glyphs.descent].every(finite)) {
        grow(x - glyphs.left, line.y - glyphs.ascent, x + glyphs.right, line.y + glyphs.descent);
      } else if (run.text.trim() !== '') {
        const m = measurer.metrics(style);
        grow(x, line.y - m.ascent, x + width, line.y + m.descent);
      }
      x += width;
    }
  }
  if (minX === Infinity) return { ...layout.box };
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

const scaleAboutCentre = (b, sx, sy) => ({
  x: b.x + (b.width * (1 - sx)) / 2,
  y: b.y + (b.height * (1 - sy)) / 2,
  width: b.width * sx,
  height: b.height * sy,
});

/**
 * @param {object} document the album document
 * @param {string} spreadId
 * @param {string} nodeId the text bitmap
 * @param {{faces?, loadFonts?, measurer?, ink?}} [deps] the font list, the
 *   font loader and the text measurer (the page's own by default)
 * @returns {Promise<{node, bitmapBox, liveBox, deviation}>}
 * @throws {LiveTextSwitchError}
 */
export async function planLiveTextSwitch(document, spreadId, nodeId, deps = {}) {
  const faces = deps.faces ?? allFontFaces();
  const loadFonts = deps.loadFonts ?? ensureFontsLoaded;
  const measurer = deps.measurer ?? domMeasurer();
  const inkOf = deps.ink !== undefined ? deps.ink : (sharedInk ??= canvasInk());
  const spread = (document?.spreads ?? []).find((s) => s.id === spreadId);
  const node = spread?.nodes?.find((n) => n.id === nodeId);
  if (!node || node.type !== 'text' || node.useRasterFallback !== true || !nonBlank(node.rasterFallback?.src)) {
    throw new LiveTextSwitchError('notRasterText', `Node ${nodeId} is not a text layer shown as a bitmap`);
  }
  const record = node.sourceText;
  if (!record || typeof record !== 'object' || !nonBlank(record.text)) {
    throw new LiveTextSwitchError('noTextData', 'This text bitmap has no text data');
  }

  // Every font of the record must be in the font list.
  const runs = (Array.isArray(record.runs) ? record.runs : []).filter((r) => r && finite(r.start) && finite(r.end) && r.end > r.start);
  const names = [record.fontName, ...runs.map((r) => r.fontName)].filter(nonBlank);
  const resolved = new Map();
  const missing = [];
  for (const name of names) {
    if (resolved.has(name) || missing.includes(name)) continue;
    const font = resolveFontName(name, faces);
    if (font) resolved.set(name, font);
    else missing.push(name);
  }
  if (missing.length > 0 || !resolved.has(record.fontName)) {
    const fonts = missing.length > 0 ? missing : [String(record.fontName ?? '')];
    throw new LiveTextSwitchError('fontMissing', `Missing fonts: ${fonts.join(', ')}`, fonts);
  }

  // Sizes scale with the bitmap against the box the record was made for.
  const bitmapBox = { x: node.transform.x, y: node.transform.y, width: node.transform.width, height: node.transform.height, rotation: node.transform.rotation ?? 0 };
  const s = finite(record.referenceBox?.height) && record.referenceBox.height > 0 ? bitmapBox.height / record.referenceBox.height : 1;
  const styleOf = (fontName, size, color, fauxBold, fauxItalic, fallback) => {
    const font = resolved.get(fontName) ?? fallback;
    return {
      fontFamily: font.family,
      fontWeight: fauxBold === true ? Math.max(700, font.weight) : font.weight,
      italic: fauxItalic === true || font.italic,
      fontSize: size,
      color: typeof color === 'string' && color !== '' ? color : '#000000',
    };
  };
  const mainFont = resolved.get(record.fontName);
  const size = (finite(record.fontSize) && record.fontSize > 0 ? record.fontSize : bitmapBox.height) * s;
  const main = styleOf(record.fontName, size, record.color, record.fauxBold, record.fauxItalic, mainFont);
  const spans = [];
  for (const run of runs) {
    const style = styleOf(run.fontName, finite(run.fontSize) && run.fontSize > 0 ? run.fontSize * s : size,
      run.color ?? main.color, run.fauxBold, run.fauxItalic, mainFont);
    const differs = style.fontFamily !== main.fontFamily || style.fontWeight !== main.fontWeight || style.italic !== main.italic
      || Math.abs(style.fontSize - main.fontSize) > 1e-6 || style.color.toLowerCase() !== main.color.toLowerCase();
    if (differs) spans.push({ start: run.start, end: Math.min(run.end, record.text.length), ...style });
  }

  // The faces are loaded before anything is measured.
  const requests = [main, ...spans].map((st) => ({ family: st.fontFamily, weight: st.fontWeight, italic: st.italic, text: record.text }));
  let loaded;
  try {
    loaded = await loadFonts(requests);
  } catch (error) {
    const family = error?.family ?? main.fontFamily;
    throw new LiveTextSwitchError('fontLoadFailed', error?.message ?? String(error), [family]);
  }
  if (loaded?.missing?.length > 0) {
    throw new LiveTextSwitchError('fontMissing', `Missing fonts: ${loaded.missing.join(', ')}`, loaded.missing);
  }

  const vertical = record.vertical === true;
  const scaleX = finite(record.horizontalScale) && record.horizontalScale !== 0 ? record.horizontalScale : 1;
  const scaleY = finite(record.verticalScale) && record.verticalScale !== 0 ? record.verticalScale : 1;
  const live = {
    ...node,
    text: record.text,
    fontFamily: main.fontFamily,
    fontSize: main.fontSize,
    fontWeight: main.fontWeight,
    italic: main.italic,
    color: main.color,
    align: ['left', 'center', 'right', 'justify'].includes(record.align) ? record.align : 'left',
    letterSpacing: (finite(record.trackingEm) ? record.trackingEm : 0) * main.fontSize,
    lineHeight: finite(record.leading) && record.leading > 0 ? (record.leading * s) / main.fontSize : 1.2,
    allCaps: record.allCaps === true,
    isVertical: vertical,
    scaleX,
    scaleY,
    spans,
    useRasterFallback: false,
  };

  // Measured in a box as wide as the paragraph for horizontal box text, else unbounded.
  const paragraph = record.paragraphBox && finite(record.paragraphBox.width) && finite(record.paragraphBox.height) ? record.paragraphBox : null;
  const boxText = paragraph !== null;
  const measureBox = vertical
    ? { x: 0, y: 0, width: UNBOUNDED, height: UNBOUNDED }
    : { x: 0, y: 0, width: boxText ? paragraph.width * s : UNBOUNDED, height: UNBOUNDED };
  const measured = layoutText({ ...live, transform: { ...measureBox, rotation: 0 } }, measurer);
  const along = Math.max(0, ...measured.lines.map((l) => l.advance));
  const across = measured.lines.reduce((sum, l) => sum + l.thickness, 0);
  const margin = Math.max(0.5, 0.02 * main.fontSize);
  let width;
  let height;
  if (vertical) {
    height = boxText ? paragraph.height * s : along + margin;
    width = Math.max(1, across);
  } else {
    width = boxText ? paragraph.width * s : along + margin;
    height = Math.max(1, across);
  }

  // Placement.
  const rotation = (bitmapBox.rotation ?? 0) + (finite(record.rotationDeg) ? record.rotationDeg : 0);
  const unrotated = Math.abs(rotation) < 1e-9;
  const anchor = record.anchor && finite(record.anchor.x) && finite(record.anchor.y) ? record.anchor : null;
  let x;
  let y;
  if (unrotated && !vertical && !boxText && anchor) {
    const ax = bitmapBox.x + anchor.x * bitmapBox.width;
    const ay = bitmapBox.y + anchor.y * bitmapBox.height;
    x = live.align === 'center' ? ax - width / 2 : live.align === 'right' ? ax - width : ax;
    // The first baseline on the anchor: a box as tall as the text puts it at the box top plus its baseline.
    const placed = layoutText({ ...live, transform: { x: 0, y: 0, width, height, rotation: 0 } }, measurer);
    y = ay - placed.lines[0].y;
  } else if (unrotated && !vertical) {
    x = live.align === 'center' ? bitmapBox.x + (bitmapBox.width - width) / 2
      : live.align === 'right' ? bitmapBox.x + bitmapBox.width - width : bitmapBox.x;
    y = bitmapBox.y + (bitmapBox.height - height) / 2;
  } else {
    x = bitmapBox.x + (bitmapBox.width - width) / 2;
    y = bitmapBox.y + (bitmapBox.height - height) / 2;
  }
  live.transform = { ...node.transform, x, y, width, height, rotation };
  const liveBox = { x, y, width, height, rotation };

  // How far the live text's ink may sit from the bitmap.
  const layout = layoutText(live, measurer);
  const ink = vertical ? { x, y, width, height } : inkBox(layout, live, measurer, inkOf);
  const scaledInk = scaleAboutCentre(ink, Math.abs(scaleX), Math.abs(scaleY));
  // Both turn about their own layer's centre.
  const a = rotatedBounds({ x: bitmapBox.x, y: bitmapBox.y, width: bitmapBox.width, height: bitmapBox.height }, bitmapBox.rotation);
  const b = rotatedBounds(scaledInk, rotation, { x, y, width, height });
  const units = Math.max(Math.abs(a.x - b.x), Math.abs(a.y - b.y), Math.abs(a.x + a.width - (b.x + b.width)), Math.abs(a.y + a.height - (b.y + b.height)));
  const print = isPrintKind(spreadSurfaceKind(spread));
  const deviation = print
    ? { units, value: Math.round((units / UNITS_PER_MM) * 10) / 10, unit: 'mm', exceedsLimit: units / UNITS_PER_MM > DEVIATION_LIMIT_MM }
    : { units, value: Math.round(units), unit: 'px', exceedsLimit: false };
  return { node: live, bitmapBox, liveBox, deviation };
}
