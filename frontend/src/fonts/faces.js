// Font faces as plain records and the rules over them: @font-face
// descriptors (weight, style, unicode-range), CSS weight matching, weights
// from style names, Vietnamese coverage, categories, family entries for the
// picker and the OpenType feature controls of a text layer. Pure.

import { foldText } from '../i18n/fold.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

export const FONT_CATEGORIES = Object.freeze(['script', 'serif', 'sans', 'display', 'mono']);

/** The key of a family: trimmed, lower case. */
export const familyKey = (family) => String(family ?? '').trim().toLowerCase();

// ---------------------------------------------------------------------------
// Descriptors

/** A font-weight descriptor: [low, high] (empty or "normal" 400, "bold" 700, one number or a range in either order). */
export function parseFontWeight(text) {
  const t = String(text ?? '').trim().toLowerCase();
  if (t === '' || t === 'normal') return [400, 400];
  if (t === 'bold') return [700, 700];
  const parts = t.split(/\s+/).map(Number);
  const ok = (n) => Number.isFinite(n) && n >= 1 && n <= 1000;
  if (parts.length === 1 && ok(parts[0])) return [parts[0], parts[0]];
  if (parts.length === 2 && parts.every(ok)) return [Math.min(...parts), Math.max(...parts)];
  return [400, 400];
}

/** A font-style descriptor: "italic" when it starts with italic or oblique. */
export const parseFontStyle = (text) => (/^\s*(italic|oblique)/i.test(String(text ?? '')) ? 'italic' : 'normal');

/** A unicode-range descriptor: [[first, last], …] ("U+4??" spans U+400–U+4FF); null when empty or unreadable. */
export function parseUnicodeRange(text) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const out = [];
  for (const part of text.split(',')) {
    const m = /^\s*u\+([0-9a-f?]{1,6})(?:-([0-9a-f]{1,6}))?\s*$/i.exec(part);
    if (!m) continue;
    if (m[1].includes('?')) {
      out.push([parseInt(m[1].replace(/\?/g, '0'), 16), parseInt(m[1].replace(/\?/g, 'F'), 16)]);
    } else {
      const first = parseInt(m[1], 16);
      out.push([first, m[2] ? parseInt(m[2], 16) : first]);
    }
  }
  return out.length > 0 ? out : null;
}

/** unicode-range text of a range list ("U+41", "U+0-FF"). */
export const unicodeRangeText = (ranges) =>
  ranges.map(([a, b]) => (a === b ? `U+${a.toString(16).toUpperCase()}` : `U+${a.toString(16).toUpperCase()}-${b.toString(16).toUpperCase()}`)).join(',');

export const inUnicodeRange = (ranges, code) => ranges === null || ranges.some(([a, b]) => code >= a && code <= b);

/** The weight a style name implies (lower case, spaces, "_" and "-" removed). */
export function weightFromStyleName(style) {
  const s = String(style ?? '').toLowerCase().replace(/[\s_-]/g, '');
  const rules = [
    [/thin|hairline/, 100], [/extralight|ultralight/, 200], [/light/, 300], [/medium/, 500], [/semibold|demibold/, 600],
    [/extrabold|ultrabold/, 800], [/black|heavy/, 900], [/bold/, 700],
  ];
  for (const [re, weight] of rules) if (re.test(s)) return weight;
  return 400;
}

export const italicFromStyleName = (style) => /italic|oblique/i.test(String(style ?? ''));

// ---------------------------------------------------------------------------
// Matching

/**
 * The faces to use for a weight and style, by the CSS font-matching rules:
 * the faces of the wanted style (else all); a face whose range holds the
 * weight, else for 400–500 the first face above starting at most at 500,
 * then the heaviest below, then the lightest above; under 400 the heaviest
 * below, else the lightest above; over 500 the lightest above, else the
 * heaviest below. Answers every kept face with the chosen weight range.
 */
export function matchFaces(faces, weight, italic) {
  if (!Array.isArray(faces) || faces.length === 0) return [];
  const style = italic ? 'italic' : 'normal';
  const styled = faces.filter((f) => f.style === style);
  const kept = styled.length > 0 ? styled : faces;
  const w = isNum(weight) ? weight : 400;
  let chosen = kept.find((f) => f.weight[0] <= w && w <= f.weight[1]);
  if (!chosen) {
    const below = kept.filter((f) => f.weight[1] < w).sort((a, b) => b.weight[1] - a.weight[1]);
    const above = kept.filter((f) => f.weight[0] > w).sort((a, b) => a.weight[0] - b.weight[0]);
    if (w >= 400 && w <= 500) chosen = above.find((f) => f.weight[0] <= 500) ?? below[0] ?? above[0];
    else if (w < 400) chosen = below[0] ?? above[0];
    else chosen = above[0] ?? below[0];
  }
  return kept.filter((f) => f.weight[0] === chosen.weight[0] && f.weight[1] === chosen.weight[1]);
}

// ---------------------------------------------------------------------------
// Coverage and categories

/** The 134 letters of the Vietnamese test. */
export const VIETNAMESE_CODEPOINTS = Object.freeze([
  ...[...'ÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝàáâãèéêìíòóôõùúýĂăĐđĨĩŨũƠơƯư'].map((c) => c.codePointAt(0)),
  ...Array.from({ length: 0x1ef9 - 0x1ea0 + 1 }, (_, i) => 0x1ea0 + i),
]);

/** Whether the union of faces' unicode ranges covers every Vietnamese letter (a face without a range covers all). */
export function rangesCoverVietnamese(faces) {
  if (faces.some((f) => f.unicodeRange === null || f.unicodeRange === undefined)) return true;
  return VIETNAMESE_CODEPOINTS.every((c) => faces.some((f) => inUnicodeRange(f.unicodeRange, c)));
}

const ALTERNATE_TAGS = new Set(['swsh', 'salt', 'dlig', ...Array.from({ length: 20 }, (_, i) => `ss${String(i + 1).padStart(2, '0')}`)]);
export const hasAlternateFeatures = (tags) => Array.isArray(tags) && tags.some((t) => ALTERNATE_TAGS.has(t));

const CATEGORY_WORDS = [
  ['script', ['script', 'hand', 'brush', 'calligraph', 'signature', 'cursive', 'wedding', 'vibes']],
  ['mono', ['mono', 'code', 'courier']],
  ['sans', ['sans']],
  ['serif', ['serif', 'garamond', 'baskerville', 'bodoni', 'didot', 'playfair', 'cormorant', 'times', 'georgia', 'caslon']],
  ['display', ['display', 'poster', 'decorative', 'ornament']],
];

/** The category of a family from its name (then its feature tags), when its faces name none. */
export function guessCategory(family, tags) {
  const name = String(family ?? '').toLowerCase();
  for (const [category, words] of CATEGORY_WORDS) if (words.some((w) => name.includes(w))) return category;
  if (Array.isArray(tags) && tags.some((t) => t === 'init' || t === 'fina' || t === 'swsh')) return 'script';
  return 'sans';
}

const STEP_WEIGHTS = [100, 200, 300, 400, 500, 600, 700, 800, 900];

/**
 * The picker's family entries, sorted by family name: {family, key, category,
 * supportsVietnamese, features, hasAlternates, source, weights, hasItalic}.
 */
export function familyEntries(faces) {
  const byKey = new Map();
  for (const face of faces) {
    const key = familyKey(face.family);
    if (!byKey.has(key)) byKey.set(key, { family: face.family.trim(), key, faces: [] });
    byKey.get(key).faces.push(face);
  }
  const entries = [];
  for (const { family, key, faces: list } of byKey.values()) {
    const known = list.filter((f) => Array.isArray(f.features));
    const features = known.length > 0 ? [...new Set(known.flatMap((f) => f.features))].sort() : null;
    const weights = new Set();
    for (const f of list) {
      if (f.weight[0] === f.weight[1]) weights.add(f.weight[0]);
      for (const w of STEP_WEIGHTS) if (w >= f.weight[0] && w <= f.weight[1]) weights.add(w);
    }
    const flags = list.map((f) => f.supportsVietnamese);
    const native = list.some((f) => f.source?.kind === 'native');
    let supportsVietnamese;
    if (flags.includes(true)) supportsVietnamese = true;
    else if (native && flags.every((v) => v === null || v === undefined)) supportsVietnamese = null;
    else if (!native && flags.every((v) => v === null || v === undefined)) supportsVietnamese = rangesCoverVietnamese(list);
    else supportsVietnamese = false;
    entries.push({
      family,
      key,
      category: list.map((f) => f.category).find((c) => FONT_CATEGORIES.includes(c)) ?? guessCategory(family, features),
      supportsVietnamese,
      features,
      hasAlternates: hasAlternateFeatures(features),
      source: native ? 'native' : 'bundled',
      weights: [...weights].sort((a, b) => a - b),
      hasItalic: list.some((f) => f.style === 'italic'),
    });
  }
  return entries.sort((a, b) => (a.family < b.family ? -1 : a.family > b.family ? 1 : 0));
}

/** Whether a family name matches a picker query (accents, case and đ ignored). */
export const matchesFontQuery = (family, query) => foldText(family).includes(foldText(query).trim());

// ---------------------------------------------------------------------------
// Feature controls of a text layer

const OPT_OUT = new Set(['calt', 'liga']);
const ENTRY = /^([A-Za-z0-9]{4})(?:\s+(\d{1,3}))?$/;

/** The feature controls offered for a font's tags, in order: swsh, salt, ss01–ss20, dlig, calt, liga. */
export function featureControls(tags) {
  const have = new Set(Array.isArray(tags) ? tags : []);
  const out = [];
  for (const tag of ['swsh', 'salt']) if (have.has(tag)) out.push({ tag, optIn: true, indexed: true });
  for (let i = 1; i <= 20; i += 1) {
    const tag = `ss${String(i).padStart(2, '0')}`;
    if (have.has(tag)) out.push({ tag, optIn: true, indexed: false });
  }
  if (have.has('dlig')) out.push({ tag: 'dlig', optIn: true, indexed: false });
  for (const tag of ['calt', 'liga']) if (have.has(tag)) out.push({ tag, optIn: false, indexed: false });
  return out;
}

/** A control's value in a feature list: the last matching entry (a bare tag is 1), else 1 for opt-out, 0 for opt-in. */
export function featureValue(list, tag) {
  let value = OPT_OUT.has(tag) ? 1 : 0;
  for (const entry of Array.isArray(list) ? list : []) {
    const m = typeof entry === 'string' ? ENTRY.exec(entry.trim()) : null;
    if (m && m[1] === tag) value = m[2] === undefined ? 1 : Number(m[2]);
  }
  return value;
}

/** The feature list with a control set: the tag's entries removed, then the tag added unless the value is its default. */
export function withFeatureValue(list, tag, value) {
  const rest = (Array.isArray(list) ? list : []).filter((entry) => {
    const m = typeof entry === 'string' ? ENTRY.exec(entry.trim()) : null;
    return !(m && m[1] === tag);
  });
  const fallback = OPT_OUT.has(tag) ? 1 : 0;
  if (value === fallback) return rest;
  return [...rest, value === 1 ? tag : `${tag} ${value}`];
}
