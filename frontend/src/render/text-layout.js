// The text engine of the spread renderer: the validated extras of a text
// layer, style runs from spans, tokens, greedy line breaking against a
// measurer, line metrics, placement (horizontal, justified, vertical) and
// the arc of bent text. Pure: the measurer is passed in, so node tests run
// it with a fake one and the screen with the DOM measurer.

import { isValidColor } from '../svg/colors.js';
import { rasterFallbackSrc } from '../document/urls.js';
import { boxOf, largestFontSize } from './geometry.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// ---------------------------------------------------------------------------
// Extras

const FEATURE = /^([A-Za-z0-9]{4})(?:\s+(\d{1,3}))?$/;

/** A font-feature-settings text from a feature list: one entry per tag, the later one winning. */
export function featureSettings(list) {
  const values = new Map();
  for (const entry of Array.isArray(list) ? list : []) {
    const m = typeof entry === 'string' ? FEATURE.exec(entry.trim()) : null;
    if (!m) continue;
    values.delete(m[1]);
    values.set(m[1], m[2] === undefined ? 1 : Number(m[2]));
  }
  return [...values].map(([tag, value]) => `"${tag}" ${value}`).join(', ');
}

/**
 * The extras of a text layer with defaults and validation: feature settings,
 * kerning, outline strokes, shadows and the raster fallback.
 */
export function textExtras(layer, log = console) {
  const strokes = Array.isArray(layer.strokes)
    ? layer.strokes.filter((s) => s && isValidColor(s.color) && isNum(s.width) && s.width > 0).map((s) => ({ color: s.color, width: s.width }))
    : isNum(layer.strokeWidth) && layer.strokeWidth > 0
      ? [{ color: isValidColor(layer.strokeColor) ? layer.strokeColor : '#000000', width: layer.strokeWidth }]
      : [];
  const textShadows = (Array.isArray(layer.textShadows) ? layer.textShadows : [])
    .filter((s) => s && isValidColor(s.color))
    .map((s) => ({
      color: s.color,
      opacity: isNum(s.opacity) ? clamp(s.opacity, 0, 1) : 1,
      blur: isNum(s.blur) ? Math.max(0, s.blur) : 0,
      offsetX: isNum(s.offsetX) ? s.offsetX : 0,
      offsetY: isNum(s.offsetY) ? s.offsetY : 0,
    }));
  const src = layer.rasterFallback && typeof layer.rasterFallback === 'object' ? rasterFallbackSrc(layer.rasterFallback.src, log) : null;
  const rasterFallback = src ? { src } : null;
  return {
    openTypeFeatures: featureSettings(layer.openTypeFeatures),
    fontKerning: layer.fontKerning === 'none' ? 'none' : 'normal',
    strokes,
    textShadows,
    rasterFallback,
    useRasterFallback: layer.useRasterFallback === true && rasterFallback !== null,
  };
}

// ---------------------------------------------------------------------------
// Runs

const STYLE_KEYS = ['fontFamily', 'fontSize', 'fontWeight', 'italic', 'color', 'underline', 'strikethrough'];
export const sameStyle = (a, b) => STYLE_KEYS.every((k) => a[k] === b[k]);

/** The layer's own style (before spans). */
export function baseTextStyle(layer) {
  return {
    fontFamily: typeof layer.fontFamily === 'string' ? layer.fontFamily : '',
    fontSize: isNum(layer.fontSize) && layer.fontSize > 0 ? layer.fontSize : 12,
    fontWeight: isNum(layer.fontWeight) && layer.fontWeight !== 0 ? layer.fontWeight : 400,
    italic: layer.italic === true,
    color: typeof layer.color === 'string' ? layer.color : '#231f1c',
    underline: layer.underline === true,
    strikethrough: layer.strikethrough === true,
  };
}

/**
 * The styled runs of a text layer: spans taken in order of start, each
 * covering [max(p, floor(start)), max(that, floor(end))) clamped to the text;
 * text between spans keeps the base style; an overlap goes to the earlier span.
 */
export function textRuns(layer) {
  const text = typeof layer.text === 'string' ? layer.text : '';
  const base = baseTextStyle(layer);
  const spans = (Array.isArray(layer.spans) ? layer.spans : [])
    .filter((s) => s && isNum(s.start) && isNum(s.end) && s.end > s.start)
    .map((s, i) => ({ s, i }))
    .sort((a, b) => a.s.start - b.s.start || a.i - b.i)
    .map((e) => e.s);
  const runs = [];
  const push = (piece, style) => {
    if (piece !== '') runs.push({ text: layer.allCaps === true ? piece.toUpperCase() : piece, style });
  };
  let p = 0;
  for (const span of spans) {
    const from = clamp(Math.max(p, Math.floor(span.start)), 0, text.length);
    const to = clamp(Math.max(from, Math.floor(span.end)), 0, text.length);
    push(text.slice(p, from), base);
    push(text.slice(from, to), {
      fontFamily: typeof span.fontFamily === 'string' && span.fontFamily !== '' ? span.fontFamily : base.fontFamily,
      fontSize: isNum(span.fontSize) && span.fontSize > 0 ? span.fontSize : base.fontSize,
      fontWeight: isNum(span.fontWeight) ? span.fontWeight : base.fontWeight,
      italic: typeof span.italic === 'boolean' ? span.italic : base.italic,
      color: typeof span.color === 'string' && span.color !== '' ? span.color : base.color,
      underline: typeof span.underline === 'boolean' ? span.underline : base.underline,
      strikethrough: base.strikethrough,
    });
    p = Math.max(p, to);
  }
  push(text.slice(p), base);
  return runs;
}

// ---------------------------------------------------------------------------
// Tokens and breaking

/** Tokens of one run: {kind "break" | "space" | "word", text}. */
export function tokenize(text) {
  const out = [];
  const re = /\r\n|\n|\r|[^\S\r\n]+|[^\s]+/g;
  let m;
  while ((m = re.exec(text)) !== null) {
    const t = m[0];
    out.push({ kind: /^[\r\n]/.test(t) ? 'break' : /^\s/.test(t) ? 'space' : 'word', text: t });
  }
  return out;
}

/** Grapheme clusters of a text (platform segmentation, else code points with combining marks joined). */
export function graphemes(text) {
  if (typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function') {
    return [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].map((s) => s.segment);
  }
  const out = [];
  for (const ch of text) {
    if (out.length > 0 && /^[\u0300-\u036f]$/.test(ch)) out[out.length - 1] += ch;
    else out.push(ch);
  }
  return out;
}

/**
 * Greedy line breaking. `runs` are {text, style}; `measure(text, style)`
 * answers an advance in units. Lines: {runs, advance, wrapped} where
 * `wrapped` says the line ended because the next word did not fit.
 */
export function breakLines(runs, maxAdvance, measure) {
  const lines = [];
  let line = null;
  let followsWrap = false;
  const open = () => {
    line = { pieces: [], advance: 0, trailing: 0, visible: false, emptyStyle: null };
  };
  const close = (wrapped) => {
    const pieces = line.pieces;
    while (pieces.length > 0 && pieces[pieces.length - 1].space) pieces.pop();
    const merged = [];
    for (const piece of pieces) {
      const last = merged[merged.length - 1];
      if (last && sameStyle(last.style, piece.style)) last.text += piece.text;
      else merged.push({ text: piece.text, style: piece.style });
    }
    if (merged.length === 0 && line.emptyStyle) merged.push({ text: '', style: line.emptyStyle });
    lines.push({ runs: merged, advance: line.advance - line.trailing, wrapped });
    followsWrap = wrapped;
    open();
  };
  const add = (text, style, width, space) => {
    line.pieces.push({ text, style, space });
    line.advance += width;
    if (space) line.trailing += width;
    else {
      line.trailing = 0;
      line.visible = true;
    }
  };
  open();
  for (const run of runs) {
    for (const token of tokenize(run.text)) {
      if (token.kind === 'break') {
        if (line.pieces.length === 0) line.emptyStyle = run.style;
        close(false);
        continue;
      }
      if (token.kind === 'space') {
        if (line.pieces.length === 0 && followsWrap) continue;
        add(token.text, run.style, measure(token.text, run.style), true);
        continue;
      }
      const width = measure(token.text, run.style);
      if (line.visible && line.advance + width > maxAdvance) close(true);
      if (line.advance + width <= maxAdvance || (!line.visible && width <= maxAdvance)) {
        add(token.text, run.style, width, false);
        continue;
      }
      for (const g of graphemes(token.text)) {
        const w = measure(g, run.style);
        if (line.visible && line.advance + w > maxAdvance) close(true);
        add(g, run.style, w, false);
      }
    }
  }
  if (line.pieces.length > 0 || lines.length === 0) close(false);
  return lines;
}

// ---------------------------------------------------------------------------
// Layout

/** The measuring style of a run for a layer (letter spacing, features, kerning, writing mode). */
export function measureStyle(style, layer, extras) {
  return {
    fontFamily: style.fontFamily,
    fontSize: style.fontSize,
    fontWeight: style.fontWeight,
    italic: style.italic,
    letterSpacing: isNum(layer.letterSpacing) ? layer.letterSpacing : 0,
    fontFeatureSettings: extras.openTypeFeatures,
    fontKerning: extras.fontKerning,
    vertical: layer.isVertical === true,
  };
}

/** Whether a layer is drawn along an arc (horizontal text with |bend| ≥ 1). */
export function bendOf(layer) {
  const bend = clamp(isNum(layer.bend) ? layer.bend : 0, -100, 100);
  return layer.isVertical === true || Math.abs(bend) < 1 ? 0 : bend;
}

/**
 * The arc of bent text in box coordinates: {d, sagitta, radius}. The chord
 * is the box width; a positive bend bulges upwards, a negative one sags.
 */
export function bendArc(bend, width, height, largestSize) {
  const a = 0.8 * largestSize;
  const w = Math.max(width, 1);
  const r = (Math.abs(bend) / 100) * (w / 2);
  const radius = (w * w) / (8 * r) + r / 2;
  const top = (height - r - a) / 2;
  const f = bend > 0 ? top + a + r : top + a;
  return { sagitta: r, radius, baseline: f, from: { x: 0, y: f }, to: { x: width, y: f }, sweep: bend > 0 ? 1 : 0 };
}

/**
 * The laid-out text of a layer: {lines, vertical, bend, arc} where each line
 * has {runs, advance, wrapped, thickness, x, y, anchor, justify}. Positions
 * are in layout units (absolute, or box-relative along an arc).
 */
export function layoutText(layer, measurer, extras = textExtras(layer)) {
  const box = boxOf(layer.transform);
  const vertical = layer.isVertical === true;
  const bend = bendOf(layer);
  let runs = textRuns(layer);
  if (bend !== 0) runs = runs.map((r) => ({ ...r, text: r.text.replace(/\r\n|\n|\r/g, ' ') }));
  const measure = (text, style) => measurer.width(text, measureStyle(style, layer, extras));
  const maxAdvance = bend !== 0 ? Infinity : vertical ? box.height : box.width;
  const lines = breakLines(runs, maxAdvance, measure);
  const lineHeight = isNum(layer.lineHeight) && layer.lineHeight > 0 ? layer.lineHeight : 1.2;
  for (const line of lines) {
    let biggest = line.runs[0]?.style ?? baseTextStyle(layer);
    for (const run of line.runs) if (run.style.fontSize > biggest.fontSize) biggest = run.style;
    line.thickness = biggest.fontSize * lineHeight;
    if (vertical) line.baseline = line.thickness / 2;
    else {
      const m = measurer.metrics(measureStyle(biggest, layer, extras));
      line.baseline = (line.thickness - (m.ascent + m.descent)) / 2 + m.ascent;
    }
  }
  const block = lines.reduce((sum, l) => sum + l.thickness, 0);
  const align = layer.align;
  if (bend !== 0) {
    const arc = bendArc(bend, box.width, box.height, largestFontSize(layer));
    const anchor = align === 'center' ? 'middle' : align === 'right' ? 'end' : 'start';
    const startOffset = anchor === 'middle' ? '50%' : anchor === 'end' ? '100%' : '0%';
    return { box, lines, vertical: false, bend, arc: { ...arc, anchor, startOffset } };
  }
  if (vertical) {
    let right = box.x + (box.width + block) / 2;
    const anchor = align === 'center' ? 'middle' : align === 'right' ? 'end' : 'start';
    const y = anchor === 'middle' ? box.y + box.height / 2 : anchor === 'end' ? box.y + box.height : box.y;
    for (const line of lines) {
      line.x = right - line.thickness / 2;
      line.y = y;
      line.anchor = anchor;
      line.justify = false;
      right -= line.thickness;
    }
    return { box, lines, vertical: true, bend: 0, arc: null };
  }
  let top = box.y + (box.height - block) / 2;
  for (const line of lines) {
    line.y = top + line.baseline;
    top += line.thickness;
    line.justify = align === 'justify' && line.wrapped && line.advance > 0;
    if (align === 'center') {
      line.x = box.x + box.width / 2;
      line.anchor = 'middle';
    } else if (align === 'right') {
      line.x = box.x + box.width;
      line.anchor = 'end';
    } else {
      line.x = box.x;
      line.anchor = 'start';
    }
  }
  return { box, lines, vertical: false, bend: 0, arc: null };
}
