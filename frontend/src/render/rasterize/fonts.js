// Fonts of a print drawing: what text asks for (text layers and the text of
// SVG decorations), the registry faces that serve it, each face embedded in
// the markup as a data URL, and the sentinel strip below the picture whose
// glyphs prove that every embedded face painted before the picture is used.

import { createElement } from 'react';
import { textExtras, textRuns } from '../text-layout.js';
import { walk } from '../element-svg.js';
import { quotedFamily } from '../measurer.js';
import { fontFacesOf, isFontAvailable } from '../../fonts/registry.js';
import { matchFaces, inUnicodeRange, unicodeRangeText } from '../../fonts/faces.js';
import { fontBytes } from '../../fonts/loading.js';
import { fontSignature, readCharacterMap } from '../../fonts/font-files.js';
import { FontReadyError, FontSentinelError, ExportSvgError, abortError, RENDER_ABORTED } from './errors.js';
import { allocCanvas, releaseCanvas } from './canvases.js';

export const SENTINEL_CELL = { width: 48, height: 24 };
export const PAINT_DEADLINE_MS = 5000;
const SENTINEL_RETRY_MS = 16;
const retryPause = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
const INK_ALPHA = 24;
const INK_PIXELS = 4;

const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'ui-serif', 'ui-sans-serif',
  'ui-monospace', 'ui-rounded', 'emoji', 'math', 'fangsong', '-apple-system', 'inherit', 'initial', 'unset']);

// ---------------------------------------------------------------------------
// What text asks for

/** A font-family list: split at commas, quotes trimmed, generic names dropped. */
export function familyList(text) {
  return String(text ?? '').split(',')
    .map((f) => f.trim().replace(/^["']|["']$/g, '').trim())
    .filter((f) => f !== '' && !GENERIC.has(f.toLowerCase()));
}

function weightOf(text, inherited) {
  const t = String(text ?? '').trim().toLowerCase();
  if (t === '') return inherited;
  if (t === 'normal') return 400;
  if (t === 'bold') return 700;
  if (t === 'bolder') return Math.min(900, inherited + 300);
  if (t === 'lighter') return Math.max(100, inherited - 300);
  const n = Number(t);
  return Number.isFinite(n) && n >= 1 && n <= 1000 ? n : inherited;
}

const prop = (node, name) => node.style?.[name] ?? node.attrs?.[name];
const TEXT_TAGS = new Set(['text', 'tspan', 'textPath']);

/**
 * The font uses of a parsed decoration SVG: [{families, weight, italic, text}]
 * for every text, tspan and textPath element with non-blank text of its own,
 * with family, weight and style inherited down the tree.
 */
export function elementFontUses(root) {
  const out = [];
  const visit = (node, inherited) => {
    if (!node || node.text !== undefined) return;
    const family = prop(node, 'font-family');
    const style = prop(node, 'font-style');
    const env = {
      families: family !== undefined && String(family).trim() !== '' ? familyList(family) : inherited.families,
      weight: weightOf(prop(node, 'font-weight'), inherited.weight),
      italic: style !== undefined && String(style).trim() !== '' ? /italic|oblique/i.test(style) : inherited.italic,
    };
    if (TEXT_TAGS.has(node.tag)) {
      const text = node.children.filter((c) => c.text !== undefined).map((c) => c.text).join('');
      if (text.trim() !== '') out.push({ families: env.families, weight: env.weight, italic: env.italic, text });
    }
    for (const child of node.children) visit(child, env);
  };
  visit(root, { families: [], weight: 400, italic: false });
  return out;
}

/** The requests of one decoration: the first known family of each use, or the first family as missing. */
export function elementFontRequests(root, known = isFontAvailable) {
  const requests = [];
  const missing = [];
  for (const use of elementFontUses(root)) {
    const family = use.families.find((f) => known(f));
    if (family) requests.push({ family, weight: use.weight, italic: use.italic, text: use.text });
    else if (use.families.length > 0 && !missing.includes(use.families[0])) missing.push(use.families[0]);
  }
  return { requests, missing };
}

/** The requests of a text layer drawn as text: one per styled run. */
export function textLayerFontRequests(layer) {
  if (textExtras(layer, null).useRasterFallback) return [];
  return textRuns(layer).map((run) => ({ family: run.style.fontFamily, weight: run.style.fontWeight, italic: run.style.italic, text: run.text }));
}

// ---------------------------------------------------------------------------
// Faces and their sentinels

const LETTER_DIGIT = /[\p{L}\p{N}]/u;
const PUNCT_SYMBOL = /[\p{P}\p{S}\p{Co}]/u;
const PREFERRED = 'HOAMBWXKEhoambwxke0123456789';

const chars = (text) => [...new Set(Array.from(String(text ?? '')))];
const codeOf = (c) => c.codePointAt(0);

/** The candidate characters of a text for a face: in its range, no repeats, letters and digits first, then punctuation and symbols. */
export function candidateChars(text, ranges) {
  const inRange = chars(text).filter((c) => inUnicodeRange(ranges, codeOf(c)));
  return [...inRange.filter((c) => LETTER_DIGIT.test(c)), ...inRange.filter((c) => !LETTER_DIGIT.test(c) && PUNCT_SYMBOL.test(c))];
}

/**
 * Up to 3 characters that prove a face painted: in its range, letters,
 * digits, punctuation or symbols, with a glyph in its character map when the
 * map is known. Sources in order: the text's letters and digits, the
 * preferred list, the text's other characters, the map's first 20,000 code
 * points, the first letters and digits of its ranges.
 */
export function sentinelChars(face, candidates, cmap = null) {
  const ranges = face.unicodeRange ?? null;
  const out = [];
  const ok = (c) => inUnicodeRange(ranges, codeOf(c)) && (LETTER_DIGIT.test(c) || PUNCT_SYMBOL.test(c)) && (!cmap || cmap.inks(codeOf(c)));
  const offer = (list) => {
    for (const c of list) {
      if (out.length >= 3) return;
      if (!out.includes(c) && ok(c)) out.push(c);
    }
  };
  offer(candidates.filter((c) => LETTER_DIGIT.test(c)));
  offer(Array.from(PREFERRED));
  offer(candidates.filter((c) => !LETTER_DIGIT.test(c)));
  if (out.length < 3 && cmap) offer(cmap.codepoints(20000).map((n) => String.fromCodePoint(n)).filter((c) => LETTER_DIGIT.test(c)));
  if (out.length < 3 && ranges) {
    const fromRanges = [];
    for (const [first, last] of ranges) {
      for (let n = first; n <= Math.min(last, first + 4096) && fromRanges.length < 64; n += 1) {
        const c = String.fromCodePoint(n);
        if (LETTER_DIGIT.test(c)) fromRanges.push(c);
      }
      if (fromRanges.length >= 64) break;
    }
    offer(fromRanges);
  }
  return out.join('');
}

const sourceKey = (s) => (s.kind === 'native' ? `native:${s.path}#${s.faceIndex ?? 0}` : `bundled:${s.url}`);
const faceKey = (f) => `${sourceKey(f.source)}|${f.style}|${f.weight.join('-')}|${JSON.stringify(f.unicodeRange)}`;

/**
 * The faces that serve a list of requests: per request the registry faces of
 * its family matching its weight and style, kept when some non-space
 * character of its text lies in the face's range. Answers [{face, weight
 * (the sentinel weight), candidates}] without repeats.
 */
export function facesForRequests(requests, facesOf = fontFacesOf) {
  const byKey = new Map();
  for (const request of requests) {
    const text = String(request.text ?? '');
    for (const face of matchFaces(facesOf(request.family), request.weight ?? 400, request.italic === true)) {
      const ranges = face.unicodeRange ?? null;
      if (!Array.from(text).some((c) => c.trim() !== '' && inUnicodeRange(ranges, codeOf(c)))) continue;
      const key = faceKey(face);
      const candidates = candidateChars(text, ranges);
      const hit = byKey.get(key);
      if (hit) {
        hit.candidates = [...new Set([...hit.candidates, ...candidates])];
        continue;
      }
      const w = request.weight ?? 400;
      byKey.set(key, { face, weight: Math.min(face.weight[1], Math.max(face.weight[0], w)), candidates });
    }
  }
  return [...byKey.values()];
}

// ---------------------------------------------------------------------------
// Embedded faces

const embedded = new Map();

function base64Of(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** A face's bytes as base64 with its MIME type and character map (cached per source; failures forgotten). */
export function embeddedFace(face, log = console) {
  const key = sourceKey(face.source);
  const hit = embedded.get(key);
  if (hit) return hit;
  const pending = fontBytes(face.source).then(({ bytes, mime }) => {
    let cmap = null;
    const kind = fontSignature(bytes);
    if (kind === 'truetype' || kind === 'cff') {
      try {
        cmap = readCharacterMap(bytes);
      } catch {
        log.warn?.(`Character map of ${face.family} could not be read`);
      }
    }
    return { base64: base64Of(bytes), mime, cmap };
  });
  embedded.set(key, pending);
  pending.catch(() => embedded.delete(key));
  return pending;
}

const cssName = (family) => String(family).replace(/["\\]/g, '');

/** The @font-face rule of a face with its bytes. */
export function fontFaceRule(face, data) {
  const weight = face.weight[0] === face.weight[1] ? String(face.weight[0]) : `${face.weight[0]} ${face.weight[1]}`;
  const range = face.unicodeRange ? `unicode-range:${unicodeRangeText(face.unicodeRange)};` : '';
  return `@font-face{font-family:"${cssName(face.family)}";src:url(data:${data.mime};base64,${data.base64});font-style:${face.style};font-weight:${weight};${range}}`;
}

/**
 * The embedded fonts of a drawing: {css, sentinels: [{family, weight, style,
 * text}]}. A face without a sentinel character stops with FontSentinelError.
 */
export async function embedFaces(entries, log = console) {
  const rules = [];
  const sentinels = [];
  for (const entry of entries) {
    const data = await embeddedFace(entry.face, log);
    const text = sentinelChars(entry.face, entry.candidates, data.cmap);
    if (text === '') throw new FontSentinelError(entry.face.family, entry.face.weight[0], entry.face.style);
    rules.push(fontFaceRule(entry.face, data));
    sentinels.push({ family: entry.face.family, weight: entry.weight, style: entry.face.style, text });
  }
  return { css: rules.join(''), sentinels };
}

// ---------------------------------------------------------------------------
// The sentinel strip

/** The strip's layout for a drawing `width` px wide: {perRow, rows, height}. */
export function stripLayout(count, width) {
  if (count === 0) return { perRow: 0, rows: 0, height: 0 };
  const perRow = Math.max(1, Math.floor(width / SENTINEL_CELL.width));
  const rows = Math.ceil(count / perRow);
  return { perRow, rows, height: rows * SENTINEL_CELL.height };
}

/**
 * The sentinel cells as SVG elements below a picture whose viewport is
 * `viewport` (units) at sx, sy pixels per unit.
 */
export function sentinelElements(sentinels, layout, viewport, sx, sy) {
  return sentinels.map((s, i) => {
    const col = i % layout.perRow;
    const row = Math.floor(i / layout.perRow);
    return createElement('svg', {
      key: `sentinel${i}`,
      x: viewport.x + (col * SENTINEL_CELL.width) / sx,
      y: viewport.y + viewport.height + (row * SENTINEL_CELL.height) / sy,
      width: SENTINEL_CELL.width / sx,
      height: SENTINEL_CELL.height / sy,
      viewBox: `0 0 ${SENTINEL_CELL.width} ${SENTINEL_CELL.height}`,
      preserveAspectRatio: 'none',
      'data-font-sentinel': '',
    }, createElement('text', {
      x: 6, y: 18, fill: '#000000', fontSize: '16px', fontFamily: quotedFamily(s.family), fontWeight: String(s.weight), fontStyle: s.style,
    }, s.text));
  });
}

/** Inked pixels (alpha above 24) per cell of a strip's pixels. */
export function inkedPerCell(data, width, layout, count) {
  const out = new Array(count).fill(0);
  for (let i = 0; i < count; i += 1) {
    const x0 = (i % layout.perRow) * SENTINEL_CELL.width;
    const y0 = Math.floor(i / layout.perRow) * SENTINEL_CELL.height;
    for (let y = y0; y < y0 + SENTINEL_CELL.height; y += 1) {
      for (let x = x0; x < Math.min(width, x0 + SENTINEL_CELL.width); x += 1) {
        if (data[(y * width + x) * 4 + 3] > INK_ALPHA) out[i] += 1;
      }
    }
  }
  return out;
}

/**
 * Waits until every sentinel of a decoded drawing has inked: draws the strip
 * (below `pictureHeight`) again and again, yielding between tries; more than
 * 5 s after the first try it stops with FontReadyError.
 */
export async function waitForSentinels(image, width, pictureHeight, sentinels, layout, { signal, now = () => performance.now(), deadlineMs = PAINT_DEADLINE_MS } = {}) {
  if (sentinels.length === 0) return { ms: 0 };
  let strip;
  try {
    strip = allocCanvas(width, layout.height, { willRead: true });
  } catch {
    throw new ExportSvgError('Cannot allocate the font sentinel canvas');
  }
  const started = now();
  try {
    for (;;) {
      if (signal?.aborted) throw abortError(RENDER_ABORTED);
      strip.ctx.clearRect(0, 0, width, layout.height);
      strip.ctx.drawImage(image, 0, pictureHeight, width, layout.height, 0, 0, width, layout.height);
      const inked = inkedPerCell(strip.ctx.getImageData(0, 0, width, layout.height).data, width, layout, sentinels.length);
      if (inked.every((n) => n >= INK_PIXELS)) return { ms: now() - started };
      if (now() - started > deadlineMs) {
        throw new FontReadyError(sentinels.map((s, i) => ({ ...s, inked: inked[i] })).filter((s) => s.inked < INK_PIXELS));
      }
      // A timer, not a posted message: the engine paints and loads the faces
      // between timers, while a stream of messages would starve both until the
      // deadline (the window then stood still for 5 s per drawing).
      await retryPause(SENTINEL_RETRY_MS);
    }
  } finally {
    releaseCanvas(strip.canvas);
  }
}

/** Forgets embedded faces (tests). */
export function clearEmbeddedFaces() {
  embedded.clear();
}
