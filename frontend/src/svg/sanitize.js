// The SVG sanitiser: every SVG that comes from outside (decorations, user
// files, templates, assistant answers) passes here before it is drawn,
// inserted or exported. It reads the markup with a strict XML parser (no
// DOM, so node and both web engines see the same tree), keeps an allow-list
// of elements, attributes and CSS presentation properties whose values can
// only point inside the same drawing, and answers a plain tree:
//
//   {root, viewBox, preserveAspectRatio, colors, usesFilters, filterRegions,
//    removed: {elements, attributes, cssRules}}
//
// `root` is {tag, attrs, style, children} with text children {text}; attribute
// names are the XML ones ("stroke-width", "href"), `style` maps CSS property
// names to values. `filterRegions` holds, per filter, {units, width, height}
// with width and height as {value, relative}. Failures throw SvgSanitizeError
// with one of two messages ("SVG markup is too large", "Not a well-formed SVG
// document"); the parser's own text is kept in `detail`.
//
// Beyond the allow-lists the values are held to a grammar per property: only
// the colour, paint-server, filter and transform functions, no quotes (except
// in font-family), `url()` (any case, any spacing) only as `url(#name)` and
// only in fill, stroke, clip-path, mask and filter. A DOCTYPE line as
// drawing programs write it is read and forgotten; one with an internal
// subset is refused, so no entity is ever declared or expanded. A drawing
// program's bookkeeping in its own namespace (sodipodi:namedview,
// inkscape:* attributes, RDF metadata) is dropped like any element or
// attribute outside the lists. `a` is unwrapped (its content stays) and a
// `switch` keeps its first allowed child, as exporters wrap whole drawings
// in them.
//
// Everything kept is weighed by the drawing budget (weights.js names how);
// values whose cost grows with their size are held to the drawing's: a
// dash list the engine would not draw or longer than 64 is dropped, filter
// blur, offsets and morphology radii are clamped, and a CSS filter list
// reaching past the drawing is dropped (each drop counted as removed).

import { SaxesParser } from 'saxes';
import {
  COPY_ELEMENT_WEIGHT, DRAWING_LIMITS, FILTER_WEIGHT, SUMMED, countNumbers, drawingCost, emptyCost, indexTree, overLimit, paintContext,
} from './budget.js';
import { PAINTED, boundFilterAttribute, boundFilterFunctions, dashPattern, drawingFrame, filterEntries } from './weights.js';

export const SVG_MAX_CHARS = 8 * 1024 * 1024;
export const SVG_MAX_DEPTH = 256;
// The most elements `use` may copy in one drawing, nested uses multiplied
// out. WebKitGTK builds a shadow tree for every copy (about 10 KB each, and
// time for each): nine levels of ten uses in 1.8 KB would be 10^9 copies.
// Twenty thousand draw there in about 0.3 s and add about 200 MB to the web
// process.
export const SVG_MAX_USE_COPIES = 20_000;
export const SVG_NS = 'http://www.w3.org/2000/svg';
const XLINK_NS = 'http://www.w3.org/1999/xlink';

export const SVG_TOO_LARGE = 'SVG markup is too large';
export const SVG_NOT_WELL_FORMED = 'Not a well-formed SVG document';
export const SVG_UNSAFE_OR_DAMAGED = 'The SVG file is unsafe or damaged';
export const SVG_TOO_COMPLEX = 'The drawing is too complex to draw';

/**
 * A refused SVG: `code` "tooLarge", "notWellFormed" or "tooComplex" (over the
 * drawing budget; then `reason` names the bound, a key of DRAWING_LIMITS, and
 * `limit` its value). A document refused for something a person can take out
 * names it in `reason`, a key of NOT_WELL_FORMED_REASONS.
 */
export class SvgSanitizeError extends Error {
  constructor(message, { code = 'notWellFormed', detail = '', reason = null, limit = null } = {}) {
    super(message);
    this.name = 'SvgSanitizeError';
    this.code = code;
    this.detail = detail;
    if (reason !== null) {
      this.reason = reason;
      this.limit = limit;
    }
  }
}

const COST_WORDS = {
  elements: 'Drawn elements, copies included',
  buffers: 'Parts drawn into pictures of their own (masks, multi-part clips, filters by their primitives, pattern tiles by their size, translucent or blended groups), copies included',
  pathPoints: 'Numbers in path data and point lists, and four per dash drawn, copies included',
  textChars: 'Characters of text, copies included',
  pathPointsOne: 'Numbers in one path',
  textCharsOne: 'Characters in one text element',
};

function tooComplex(reason, limits) {
  return new SvgSanitizeError(SVG_TOO_COMPLEX, {
    code: 'tooComplex', reason, limit: limits[reason], detail: `${COST_WORDS[reason]}: more than ${limits[reason]}`,
  });
}

const useBomb = () => new SvgSanitizeError(SVG_TOO_LARGE, {
  code: 'tooLarge',
  detail: `<use> copies and references make more than ${SVG_MAX_USE_COPIES} elements`,
});

/** An SVG refused while inserting: the sanitiser's message, the headline in `title`. */
export class UnsafeSvgError extends Error {
  constructor(message, { cause, detail = '' } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'UnsafeSvgError';
    this.code = 'unsafeSvg';
    this.title = SVG_UNSAFE_OR_DAMAGED;
    this.detail = detail;
  }
}

/** `sanitizeSvg` for inserting: a refusal becomes UnsafeSvgError with the same message. */
export function sanitizeSvgForInsert(markup) {
  try {
    return sanitizeSvg(markup);
  } catch (error) {
    if (error instanceof SvgSanitizeError) throw new UnsafeSvgError(error.message, { cause: error, detail: error.detail });
    throw error;
  }
}

export const ALLOWED = new Set([
  'svg', 'g', 'defs', 'symbol', 'use', 'path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon',
  'linearGradient', 'radialGradient', 'stop', 'clipPath', 'mask', 'pattern', 'text', 'tspan', 'textPath', 'filter',
  'feGaussianBlur', 'feOffset', 'feFlood', 'feComposite', 'feMerge', 'feMergeNode', 'feBlend', 'feColorMatrix',
  'feDropShadow', 'feMorphology',
]);
// Dropped with their content without being counted: they carry no drawing.
const DROPPED_QUIETLY = new Set(['style', 'title', 'desc', 'metadata']);
const TEXT_HOLDERS = new Set(['text', 'tspan', 'textPath']);

export const GEOMETRY = new Set([
  'id', 'd', 'x', 'y', 'x1', 'y1', 'x2', 'y2', 'cx', 'cy', 'r', 'rx', 'ry', 'fx', 'fy', 'fr', 'width', 'height', 'points',
  'viewBox', 'preserveAspectRatio', 'transform', 'offset', 'pathLength', 'gradientUnits', 'gradientTransform',
  'spreadMethod', 'patternUnits', 'patternContentUnits', 'patternTransform', 'clipPathUnits', 'maskUnits',
  'maskContentUnits', 'filterUnits', 'primitiveUnits', 'href', 'dx', 'dy', 'rotate', 'textLength', 'lengthAdjust',
  'startOffset', 'side', 'method', 'spacing', 'stdDeviation', 'in', 'in2', 'result', 'operator', 'k1', 'k2', 'k3', 'k4',
  'mode', 'values', 'type', 'radius', 'edgeMode',
]);
export const PRESENTATION = new Set([
  'fill', 'fill-opacity', 'fill-rule', 'stroke', 'stroke-width', 'stroke-opacity', 'stroke-linecap', 'stroke-linejoin',
  'stroke-miterlimit', 'stroke-dasharray', 'stroke-dashoffset', 'opacity', 'clip-path', 'clip-rule', 'mask', 'filter',
  'stop-color', 'stop-opacity', 'flood-color', 'flood-opacity', 'lighting-color', 'display', 'visibility', 'overflow',
  'paint-order', 'vector-effect', 'color', 'color-interpolation-filters', 'mix-blend-mode', 'isolation', 'font-family',
  'font-size', 'font-weight', 'font-style', 'text-anchor', 'dominant-baseline', 'letter-spacing', 'word-spacing',
  'text-decoration', 'mask-type',
]);
export const COLOR_PROPERTIES = new Set(['fill', 'stroke', 'stop-color', 'flood-color', 'lighting-color']);

// Values ---------------------------------------------------------------------

const NAME = '[A-Za-z_][\\w.-]*';
const LOCAL_HREF = new RegExp(`^#${NAME}$`);
const LOCAL_REF = new RegExp(`^\\s*#(${NAME})\\s*$`);
const FORBIDDEN_TEXT = /javascript:|expression\(|data:|@import/i;
const COLOR_FUNCTIONS = ['rgb', 'rgba', 'hsl', 'hsla'];
const FILTER_FUNCTIONS = ['blur', 'drop-shadow', 'brightness', 'contrast', 'grayscale', 'sepia', 'saturate', 'hue-rotate', 'invert', 'opacity'];
const TRANSFORM_FUNCTIONS = ['matrix', 'translate', 'scale', 'rotate', 'skewx', 'skewy'];
const STYLE_FUNCTIONS = new Set(['url', ...COLOR_FUNCTIONS, ...FILTER_FUNCTIONS]);
const GEOMETRY_FUNCTIONS = new Set(TRANSFORM_FUNCTIONS);
const URL_PROPERTIES = new Set(['fill', 'stroke', 'clip-path', 'mask', 'filter']);
const PAINT_REST = /^(?:#[0-9a-f]{3,8}|-?[a-z][a-z-]*|(?:rgba?|hsla?)\([^()]*\))$/i;
const REF_ONLY = new RegExp(`^(?:none|inherit|url\\(#${NAME}\\))$`, 'i');

const isNameCode = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 45;
const isSpaceCode = (c) => c === 32 || c === 9 || c === 10 || c === 13 || c === 12;

/** How many white-space characters stand right before `at`. */
function spacesBefore(text, at) {
  let i = at;
  while (i > 0 && isSpaceCode(text.charCodeAt(i - 1))) i -= 1;
  return at - i;
}

/**
 * The lower-cased function name written before the "(" at `open`, not
 * reaching back before `floor`: "" when there is none. A run that does not
 * start with a letter, "_" or "-" and a letter is no name (it is refused).
 */
function functionNameBefore(text, open, floor) {
  let end = open - spacesBefore(text, open);
  if (end < floor) end = floor;
  let start = end;
  while (start > floor && isNameCode(text.charCodeAt(start - 1))) start -= 1;
  const name = text.slice(start, end).toLowerCase();
  return /^-?[a-z_]/.test(name) ? name : name === '' ? '' : '\u0000';
}

/**
 * The value as it is kept (url() references written as "url(#name)"), or null
 * when it is not safe for `property` (an attribute name or CSS property).
 */
export function safeValue(property, raw) {
  const value = String(raw).trim();
  if (value.includes('\\') || FORBIDDEN_TEXT.test(value)) return null;
  if (property !== 'font-family' && /["'`]/.test(value)) return null;
  if (value.includes('/*') || /[<>{};]/.test(value)) return null;
  const functions = PRESENTATION.has(property) ? STYLE_FUNCTIONS : GEOMETRY_FUNCTIONS;
  // Each "(" is looked at once, with the name written before it (letters,
  // digits, "_" and "-", then optional spaces), so a long run of letters costs
  // one pass however many brackets follow it.
  let out = '';
  let last = 0;
  let open = value.indexOf('(');
  while (open >= 0) {
    const name = functionNameBefore(value, open, last);
    if (!functions.has(name)) return null;
    if (name !== 'url') {
      open = value.indexOf('(', open + 1);
      continue;
    }
    if (!URL_PROPERTIES.has(property)) return null;
    const close = value.indexOf(')', open + 1);
    if (close < 0) return null;
    const ref = LOCAL_REF.exec(value.slice(open + 1, close));
    if (!ref) return null;
    out += `${value.slice(last, open - name.length - spacesBefore(value, open))}url(#${ref[1]})`;
    last = close + 1;
    open = value.indexOf('(', last);
  }
  out += value.slice(last);
  if (property === 'fill' || property === 'stroke') {
    const rest = out.replace(new RegExp(`^url\\(#${NAME}\\)\\s*`), '');
    if (rest !== '' && !PAINT_REST.test(rest)) return null;
  } else if (property === 'clip-path' || property === 'mask') {
    if (!REF_ONLY.test(out)) return null;
  }
  return out;
}

// Colours --------------------------------------------------------------------

const NAMED = Object.fromEntries(`black 000000 white ffffff red ff0000 green 008000 blue 0000ff yellow ffff00 gray 808080
grey 808080 silver c0c0c0 maroon 800000 purple 800080 fuchsia ff00ff magenta ff00ff lime 00ff00 olive 808000 navy 000080
teal 008080 aqua 00ffff cyan 00ffff orange ffa500 gold ffd700 pink ffc0cb brown a52a2a beige f5f5dc ivory fffff0
wheat f5deb3 tan d2b48c khaki f0e68c coral ff7f50 salmon fa8072 crimson dc143c indigo 4b0082 violet ee82ee orchid da70d6
plum dda0dd lavender e6e6fa chocolate d2691e sienna a0522d peru cd853f goldenrod daa520 darkgoldenrod b8860b
firebrick b22222 darkred 8b0000 darkgreen 006400 darkblue 00008b darkgray a9a9a9 darkgrey a9a9a9 lightgray d3d3d3
lightgrey d3d3d3 whitesmoke f5f5f5 gainsboro dcdcdc linen faf0e6 snow fffafa seashell fff5ee mintcream f5fffa
honeydew f0fff0 mistyrose ffe4e1 antiquewhite faebd7 blanchedalmond ffebcd bisque ffe4c4 peachpuff ffdab9
navajowhite ffdead moccasin ffe4b5 cornsilk fff8dc lemonchiffon fffacd lightyellow ffffe0 rosybrown bc8f8f
saddlebrown 8b4513 burlywood deb887 sandybrown f4a460 hotpink ff69b4 deeppink ff1493 lightpink ffb6c1
palevioletred db7093 skyblue 87ceeb steelblue 4682b4 slategray 708090 slategrey 708090 dimgray 696969 dimgrey 696969
forestgreen 228b22 seagreen 2e8b57 olivedrab 6b8e23 darkolivegreen 556b2f`
  .trim().split(/\s+/).reduce((pairs, word, i, all) => (i % 2 === 0 ? [...pairs, [word, `#${all[i + 1]}`]] : pairs), []));

/** The named colours this sanitiser understands, as {name: "#rrggbb"}. */
export const NAMED_COLORS = Object.freeze(NAMED);

const hex2 = (n) => Math.round(Math.min(255, Math.max(0, n))).toString(16).padStart(2, '0');

function channel(text) {
  const t = text.trim();
  if (!/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?%?$/i.test(t)) return null;
  const n = parseFloat(t);
  return t.endsWith('%') ? (n / 100) * 255 : n;
}

/** A colour text as "#rrggbb", or null when it is not understood. */
export function colorHex(text) {
  const v = String(text).trim().toLowerCase();
  if (Object.hasOwn(NAMED, v)) return NAMED[v];
  const hex = /^#([0-9a-f]{3,8})$/.exec(v);
  if (hex) {
    const d = hex[1];
    if (d.length === 3 || d.length === 4) return `#${d[0]}${d[0]}${d[1]}${d[1]}${d[2]}${d[2]}`;
    if (d.length === 6 || d.length === 8) return `#${d.slice(0, 6)}`;
    return null;
  }
  const fn = /^rgba?\(([^()]*)\)$/.exec(v);
  if (!fn) return null;
  const parts = fn[1].includes(',') ? fn[1].split(',') : fn[1].split('/')[0].trim().split(/\s+/);
  if (parts.length < 3 || parts.length > 4) return null;
  const rgb = parts.slice(0, 3).map(channel);
  return rgb.some((c) => c === null) ? null : `#${rgb.map(hex2).join('')}`;
}

function paintColor(value) {
  return colorHex(value.replace(/^url\(#[^)]*\)\s*/, ''));
}

// CSS ------------------------------------------------------------------------

const SIMPLE_SELECTOR = /^([.#]?)(-?[A-Za-z_][\w-]*)$/;

/** Declarations text → [[property, value]] with comments gone and "!important" removed. */
export function parseDeclarations(text) {
  const out = [];
  let depth = 0;
  let quote = 0;
  let start = 0;
  const push = (part) => {
    const i = part.indexOf(':');
    if (i <= 0) return;
    const property = part.slice(0, i).trim().toLowerCase();
    const value = part.slice(i + 1).replace(/!\s*important\s*$/i, '').trim();
    if (property !== '' && value !== '') out.push([property, value]);
  };
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (quote !== 0) {
      if (c === quote) quote = 0;
    } else if (c === 34 || c === 39) quote = c;
    else if (c === 40) depth += 1;
    else if (c === 41) depth = Math.max(0, depth - 1);
    else if (c === 59 && depth === 0) {
      push(text.slice(start, i));
      start = i + 1;
    }
  }
  push(text.slice(start));
  return out;
}

const stripComments = (text) => text.replace(/\/\*[\s\S]*?(?:\*\/|$)/g, ' ');

/**
 * The end of the block whose "{" is at `open`: {end (index after its "}", or
 * the text's length), closed}. A block the text ends inside is closed there,
 * as CSS reads it, with nothing of its last declaration cut off.
 */
function blockEnd(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 123) depth += 1;
    else if (c === 125) {
      depth -= 1;
      if (depth === 0) return { end: i + 1, closed: true };
    }
  }
  return { end: text.length, closed: false };
}

/**
 * Style sheet text → {rules: [{kind ".", "#" or "", name, declarations}],
 * unsupported} where unsupported counts at-rules and rules with other
 * selectors; the rules of one selector list share one declarations list.
 * One pass over the text: the next ";" and "{" are looked up again only once
 * the reading has passed them.
 */
export function parseStyleSheet(sheet) {
  const text = stripComments(sheet);
  const rules = [];
  let unsupported = 0;
  let i = 0;
  let nextSemi = -2;
  let nextOpen = -2;
  const next = (char, cached) => (cached !== -1 && cached < i ? text.indexOf(char, i) : cached);
  while (i < text.length) {
    while (i < text.length && isSpaceCode(text.charCodeAt(i))) i += 1;
    if (i >= text.length) break;
    nextOpen = next('{', nextOpen);
    if (text[i] === '@') {
      nextSemi = next(';', nextSemi);
      unsupported += 1;
      if (nextOpen >= 0 && (nextSemi < 0 || nextOpen < nextSemi)) i = blockEnd(text, nextOpen).end;
      else i = nextSemi < 0 ? text.length : nextSemi + 1;
      continue;
    }
    const open = nextOpen;
    if (open < 0) {
      unsupported += 1;
      break;
    }
    const block = blockEnd(text, open);
    const body = text.slice(open + 1, block.closed ? block.end - 1 : block.end);
    const selectors = text.slice(i, open).split(',').map((s) => s.trim());
    i = block.end;
    if (body.includes('{')) {
      unsupported += 1;
      continue;
    }
    const declarations = parseDeclarations(body);
    let other = false;
    for (const selector of selectors) {
      const m = SIMPLE_SELECTOR.exec(selector);
      if (m) rules.push({ kind: m[1], name: m[2], declarations });
      else other = true;
    }
    if (other) unsupported += 1;
  }
  return { rules, unsupported };
}

/**
 * The rules folded once per selector: {"": Map, ".": Map, "#": Map} from a
 * name to a Map of property → {value, first, last}, holding the last safe
 * value each presentation property gets from that selector's rules, with the
 * sequence numbers of its first and last declaration (an element's style is
 * then a merge of the few selectors it matches, whatever the sheet's length).
 * `onUnsafe` is called once per declaration whose value is not safe.
 */
function foldRules(rules, onUnsafe) {
  const index = { '': new Map(), '.': new Map(), '#': new Map() };
  // The rules of one selector list (next to each other) share their
  // declarations: checked once.
  let checked = null;
  let safe = [];
  let seq = 0;
  for (const rule of rules) {
    if (rule.declarations !== checked) {
      checked = rule.declarations;
      safe = [];
      for (const [property, value] of rule.declarations) {
        seq += 1;
        if (!PRESENTATION.has(property)) continue;
        const kept = safeValue(property, value);
        if (kept === null) onUnsafe();
        else safe.push([property, kept, seq]);
      }
    }
    const map = index[rule.kind];
    let folded = map.get(rule.name);
    if (folded === undefined) {
      folded = new Map();
      map.set(rule.name, folded);
    }
    for (const [property, value, at] of safe) {
      const had = folded.get(property);
      if (had === undefined) folded.set(property, { value, first: at, last: at });
      else if (at > had.last) {
        had.value = value;
        had.last = at;
      }
    }
  }
  return index;
}

/** The style an element gets from the folded selectors it matches, in the order the sheet first sets each property. */
function styleFromSheet(folds) {
  const merged = new Map();
  for (const folded of folds) {
    for (const [property, entry] of folded) {
      const had = merged.get(property);
      if (had === undefined) merged.set(property, { ...entry });
      else {
        if (entry.first < had.first) had.first = entry.first;
        if (entry.last > had.last) {
          had.last = entry.last;
          had.value = entry.value;
        }
      }
    }
  }
  const style = {};
  const entries = [...merged];
  if (folds.length > 1) entries.sort((a, b) => a[1].first - b[1].first);
  for (const [property, entry] of entries) style[property] = entry.value;
  return style;
}

// Copies made by `use` ---------------------------------------------------------

/**
 * How many elements the drawing makes, counting every copy `use` makes of
 * what it points to (through groups, symbols and further uses), saturating
 * at `cap`. `kept` is the kept elements in document order, each with the
 * index of its parent (-1 for the root); `idOf` gives the key an id is found
 * under (the renderer may rewrite ids, and a reference resolves to the first
 * element with the key). A `use` that would copy one of its own ancestors (a
 * cycle, which the engines refuse to draw) loses its reference; `onCycle` is
 * called for each. The walk keeps its own stack in typed arrays, so a long
 * chain of uses costs no call depth and little memory.
 */
function drawnElementCount(kept, idOf, cap, onCycle) {
  const n = kept.length;
  const { ids, childStart: firstChild, children } = indexTree(kept, idOf);
  const target = (i) => {
    const node = kept[i][0];
    if (node.tag !== 'use' || typeof node.attrs.href !== 'string') return -1;
    const found = ids.get(idOf(node.attrs.href.slice(1)));
    return found === undefined ? -1 : found;
  };

  const NEW = 0;
  const ACTIVE = 1;
  const DONE = 2;
  const state = new Uint8Array(n);
  const cost = new Float64Array(n);
  const stack = new Int32Array(n);
  const edge = new Int32Array(n); // the next edge of each node on the stack: its children, then its use target
  let depth = 0;
  const enter = (i) => {
    state[i] = ACTIVE;
    cost[i] = 1;
    edge[i] = 0;
    stack[depth] = i;
    depth += 1;
  };
  enter(0);
  while (depth > 0) {
    const v = stack[depth - 1];
    const count = firstChild[v + 1] - firstChild[v];
    let next = -1;
    while (next < 0 && edge[v] <= count) {
      const k = edge[v];
      edge[v] += 1;
      let w;
      if (k < count) w = children[firstChild[v] + k];
      else {
        w = target(v);
        if (w < 0) continue;
        if (state[w] === ACTIVE) {
          delete kept[v][0].attrs.href;
          onCycle();
          continue;
        }
      }
      if (state[w] === NEW) next = w;
      else cost[v] = Math.min(cap, cost[v] + cost[w]);
    }
    if (next >= 0) {
      enter(next);
      continue;
    }
    state[v] = DONE;
    depth -= 1;
    if (depth > 0) {
      const parent = stack[depth - 1];
      cost[parent] = Math.min(cap, cost[parent] + cost[v]);
    }
  }
  return n === 0 ? 0 : cost[0];
}

// Sanitising -----------------------------------------------------------------

/**
 * What a person can take out of a document refused as not well-formed: a
 * DOCTYPE with an internal subset ("[ … ]", which declares entities), a
 * DOCTYPE line that is not the plain form, a named character the document
 * never defines (`&nbsp;`), a root that is not `svg`, groups nested too deep.
 */
export const NOT_WELL_FORMED_REASONS = Object.freeze(['doctypeSubset', 'doctype', 'undefinedEntity', 'notSvg', 'tooDeep']);

function fail(detail, reason = null) {
  return new SvgSanitizeError(SVG_NOT_WELL_FORMED, { code: 'notWellFormed', detail, reason });
}

// The DOCTYPE as drawing programs write it, after "<!DOCTYPE": a name, then
// an optional public or system identifier, and at most an empty internal
// subset ("[ ]", as Illustrator writes it). The identifiers are never
// fetched (neither this reader nor the engines load a DTD). One holding "<"
// or ">" is refused: an HTML parser ends the DOCTYPE at a ">" inside quotes
// and reads what follows as markup.
const S = '[ \\t\\r\\n]';
const DOCTYPE_LITERAL = `(?:"[^"<>]*"|'[^'<>]*')`;
const PLAIN_DOCTYPE = new RegExp(`^${S}+[^ \\t\\r\\n[>"']+`
  + `(?:${S}+(?:SYSTEM${S}+${DOCTYPE_LITERAL}|PUBLIC${S}+${DOCTYPE_LITERAL}${S}+${DOCTYPE_LITERAL}))?${S}*(?:\\[${S}*\\]${S}*)?$`);

/** Refuses a DOCTYPE (its text after "<!DOCTYPE") that declares anything or is not the plain form. */
function checkDoctype(text) {
  if (PLAIN_DOCTYPE.test(text)) return;
  // A "[" outside the quoted identifiers opens an internal subset.
  if (/\[/.test(text.replace(/"[^"]*"|'[^']*'/g, ''))) {
    throw fail('The DOCTYPE declares entities or an internal subset ("[ … ]")', 'doctypeSubset');
  }
  throw fail('The DOCTYPE is not a plain <!DOCTYPE svg PUBLIC "…" "…"> line', 'doctype');
}

/** The form an id takes in the page's copies of a drawing (draw.js prefixes it). */
export const svgIdKey = (id) => String(id).replace(/[^A-Za-z0-9_-]/g, '_');

const isSvgTag = (tag) => tag.uri === SVG_NS || tag.uri === '';

function attributeName(a) {
  if (a.uri === XLINK_NS && a.local === 'href') return 'xlink:href';
  return a.name;
}

function filterSize(text, units) {
  const t = typeof text === 'string' ? text.trim() : '';
  const n = parseFloat(t);
  if (t === '' || !Number.isFinite(n)) return { value: 1.2, relative: true };
  if (t.endsWith('%')) return { value: n / 100, relative: true };
  return { value: n, relative: units === 'objectBoundingBox' };
}

// Numbers are matched one way only (a digit run is never split two ways), so
// a long run fails in one pass.
const NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?$/i;

function readViewBox(attrs) {
  const text = typeof attrs.viewBox === 'string' ? attrs.viewBox.trim() : '';
  const parts = text === '' ? [] : text.split(/[\s,]+/);
  if (parts.length === 4 && parts.every((p) => NUMBER.test(p))) return text;
  const size = (v) => {
    const m = /^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?)(?:px)?\s*$/i.exec(v ?? '');
    return m ? m[1] : null;
  };
  const w = size(attrs.width);
  const h = size(attrs.height);
  return w !== null && h !== null ? `0 0 ${w} ${h}` : null;
}

// What an open element does with what it holds: KEEP (a kept element: its
// children go into it), UNWRAP (a removed `a`: its children go to the kept
// parent), SWITCH (its first allowed child goes to the kept parent, the rest
// is dropped), DROP (everything inside is dropped uncounted).
const KEEP = 0;
const UNWRAP = 1;
const SWITCH = 2;
const DROP = 3;

/**
 * Sanitises SVG markup (see the head of this file). Throws SvgSanitizeError
 * for markup over 8 MiB characters, for anything that is not a well-formed
 * document with an `svg` root, and for a drawing over `limits` (the drawing
 * budget of budget.js; null leaves it unchecked). The result's `cost` is
 * what the drawing costs to draw (budget.js). A drawing is refused as soon
 * as what has been read already costs too much, so a runaway one is not
 * read to its end.
 */
export function sanitizeSvg(markup, { limits = DRAWING_LIMITS } = {}) {
  if (typeof markup !== 'string') throw fail('The markup is not text');
  if (markup.length > SVG_MAX_CHARS) {
    throw new SvgSanitizeError(SVG_TOO_LARGE, { code: 'tooLarge', detail: `${markup.length} characters; at most ${SVG_MAX_CHARS}` });
  }

  const removed = { elements: 0, attributes: 0, cssRules: 0 };
  const stream = streamingCost(limits, () => kept.length);
  const sheets = [];
  // Kept elements in document order with what their styles need once every
  // style sheet has been read, and the index of their kept parent:
  // [node, class text, style text, parent index].
  const kept = [];

  const cleanAttributes = (tag, name, parentIndex) => {
    const attrs = {};
    let styleText = null;
    let classText = null;
    let hrefPlain = null;
    let hrefXlink = null;
    for (const qname in tag.attributes) {
      const a = tag.attributes[qname];
      if (a.name === 'xmlns' || a.prefix === 'xmlns') continue;
      const attr = attributeName(a);
      if (attr === 'style') {
        styleText = a.value;
        continue;
      }
      if (attr === 'class') {
        classText = a.value;
        continue;
      }
      if (attr.length > 1 && (attr.charCodeAt(0) | 32) === 111 && (attr.charCodeAt(1) | 32) === 110) {
        removed.attributes += 1; // on…
        continue;
      }
      if (attr === 'href' || attr === 'xlink:href') {
        const value = a.value.trim();
        if (!LOCAL_HREF.test(value)) removed.attributes += 1;
        else if (attr === 'href') hrefPlain = value;
        else hrefXlink = value;
        continue;
      }
      if (!GEOMETRY.has(attr) && !PRESENTATION.has(attr)) {
        removed.attributes += 1;
        continue;
      }
      const safe = safeValue(attr, a.value);
      if (safe === null) removed.attributes += 1;
      else attrs[attr] = safe;
    }
    const href = hrefPlain ?? hrefXlink;
    if (href !== null) attrs.href = href;
    const node = { tag: name, attrs, style: {}, children: [] };
    kept.push([node, classText, styleText, parentIndex]);
    stream.open(node, parentIndex, styleText);
    return node;
  };

  const parser = new SaxesParser({ xmlns: true, position: false });
  const doc = { tag: '#document', children: [] };
  const stack = [{ mode: KEEP, out: doc, holder: '' }];
  let root = null;
  let styleParts = null;

  parser.on('doctype', checkDoctype);
  parser.on('opentag', (tag) => {
    if (stack.length > SVG_MAX_DEPTH) throw fail(`Elements are nested deeper than ${SVG_MAX_DEPTH} levels`, 'tooDeep');
    const svgTag = isSvgTag(tag);
    const name = tag.local;
    if (svgTag && name === 'style') styleParts = [];
    const parent = stack[stack.length - 1];
    if (root === null) {
      if (name !== 'svg' || !svgTag) throw fail(`The root element is <${tag.name}>, not <svg>`, 'notSvg');
      root = cleanAttributes(tag, 'svg', -1);
      stack.push({ mode: KEEP, out: root, holder: 'svg', index: 0, own: true, textRoot: -1 });
      return;
    }
    if (parent.mode === DROP) {
      stack.push(parent);
      return;
    }
    const allowed = svgTag && ALLOWED.has(name);
    if (parent.mode === SWITCH) {
      if (parent.chosen || !allowed) {
        if (!(svgTag && DROPPED_QUIETLY.has(name))) removed.elements += 1;
        stack.push({ mode: DROP });
        return;
      }
      parent.chosen = true;
    }
    if (allowed) {
      const node = cleanAttributes(tag, name, parent.index);
      parent.out.children.push(node);
      const index = kept.length - 1;
      stack.push({ mode: KEEP, out: node, holder: name, index, own: true, textRoot: name === 'text' ? index : parent.textRoot ?? -1 });
      return;
    }
    if (svgTag && DROPPED_QUIETLY.has(name)) {
      stack.push({ mode: DROP });
      return;
    }
    removed.elements += 1;
    if (svgTag && name === 'a') stack.push({ mode: UNWRAP, out: parent.out, holder: parent.holder, index: parent.index, textRoot: parent.textRoot });
    else if (svgTag && name === 'switch') stack.push({ mode: SWITCH, out: parent.out, holder: parent.holder, chosen: false, index: parent.index, textRoot: parent.textRoot });
    else stack.push({ mode: DROP });
  });
  parser.on('closetag', (tag) => {
    const frame = stack.pop();
    if (frame.own === true) stream.close(frame.index, kept[frame.index][3]);
    if (styleParts !== null && tag.local === 'style' && isSvgTag(tag)) {
      sheets.push(styleParts.join(''));
      styleParts = null;
    }
  });
  const onText = (text) => {
    if (styleParts !== null) styleParts.push(text);
    const top = stack[stack.length - 1];
    if ((top.mode !== KEEP && top.mode !== UNWRAP) || !TEXT_HOLDERS.has(top.holder)) return;
    const children = top.out.children;
    const last = children[children.length - 1];
    if (last !== undefined && last.text !== undefined) last.text += text;
    else children.push({ text });
    stream.text(top.index, top.textRoot, text.length);
  };
  parser.on('text', onText);
  parser.on('cdata', onText);
  try {
    parser.write(markup).close();
  } catch (error) {
    if (error instanceof SvgSanitizeError) throw error;
    const text = String(error?.message ?? error);
    throw fail(text, /undefined entity/i.test(text) ? 'undefinedEntity' : null);
  }
  if (root === null) throw fail('The document has no root element');

  // What `use` copies is counted the way either reader resolves it: the ids
  // as written (the sanitised markup) and as the page's drawing rewrites them.
  const cap = kept.length + SVG_MAX_USE_COPIES + 1;
  const onCycle = () => {
    removed.attributes += 1;
  };
  const drawn = Math.max(
    drawnElementCount(kept, (id) => id, cap, onCycle),
    drawnElementCount(kept, svgIdKey, cap, onCycle),
  );
  if (drawn - kept.length > SVG_MAX_USE_COPIES) throw useBomb();

  const rules = [];
  for (const sheet of sheets) {
    const parsed = parseStyleSheet(sheet);
    for (const rule of parsed.rules) rules.push(rule);
    removed.cssRules += parsed.unsupported;
  }
  const index = foldRules(rules, () => {
    removed.cssRules += 1;
  });
  const colors = new Set();
  const filterRegions = [];
  let usesFilters = false;

  for (const [node, classText, styleText] of kept) {
    const { attrs } = node;
    if (rules.length > 0) {
      const folds = [];
      const add = (folded) => folded && folds.push(folded);
      add(index[''].get(node.tag));
      if (typeof attrs.id === 'string') add(index['#'].get(attrs.id));
      if (classText !== null) for (const c of new Set(classText.trim().split(/\s+/))) if (c !== '') add(index['.'].get(c));
      if (folds.length > 0) node.style = styleFromSheet(folds);
    }
    const { style } = node;
    if (styleText !== null) {
      for (const [property, value] of parseDeclarations(stripComments(styleText))) {
        if (!PRESENTATION.has(property)) continue;
        const safe = safeValue(property, value);
        if (safe === null) removed.attributes += 1;
        else style[property] = safe;
      }
    }
    for (const key of COLOR_PROPERTIES) {
      if (attrs[key] !== undefined) {
        const hex = paintColor(attrs[key]);
        if (hex) colors.add(hex);
      }
      if (style[key] !== undefined) {
        const hex = paintColor(style[key]);
        if (hex) colors.add(hex);
      }
    }
    if (attrs.filter !== undefined || style.filter !== undefined) usesFilters = true;
    if (node.tag === 'filter') {
      usesFilters = true;
      const units = attrs.filterUnits === 'userSpaceOnUse' ? 'userSpaceOnUse' : 'objectBoundingBox';
      filterRegions.push({ units, width: filterSize(attrs.width, units), height: filterSize(attrs.height, units) });
    }
  }

  const frame = drawingFrame(root.attrs);
  // Dropped dash lists and filter lists change nothing the paint context reads.
  const context = paintContext(kept, frame);
  removed.attributes += boundValues(kept, frame, context.scale);

  // What it costs to draw, read both ways a reference can resolve (as the
  // sanitised markup and as the page's copies resolve it).
  const limit = limits ?? DRAWING_LIMITS;
  const costCap = Object.fromEntries(SUMMED.map((key) => [key, limit[key] + 1]));
  const a = drawingCost(kept, (id) => id, costCap, frame, context);
  const b = drawingCost(kept, svgIdKey, costCap, frame, context);
  const cost = Object.fromEntries(Object.keys(a).map((key) => [key, Math.max(a[key], b[key])]));
  if (limits) {
    const over = overLimit(cost, limits);
    if (over !== null) throw tooComplex(over, limits);
  }

  const par = typeof root.attrs.preserveAspectRatio === 'string' ? root.attrs.preserveAspectRatio.trim() : '';
  return {
    root,
    viewBox: readViewBox(root.attrs),
    preserveAspectRatio: /^[A-Za-z0-9_ ]+$/.test(par) ? par : 'xMidYMid meet',
    colors: [...colors],
    usesFilters,
    filterRegions,
    removed,
    cost,
  };
}

/**
 * Holds the values whose cost grows with their size to the drawing's size,
 * in place: a dash list the engine would not draw (empty, negative, all
 * zero) or that is too long is dropped; filter reach (blur deviations,
 * offsets, a morphology radius) is clamped against the drawing's larger
 * side as the element the filter is used on sees it; a CSS filter list
 * reaching further is dropped. Answers how many values were dropped.
 */
function boundValues(kept, frame, scale) {
  let dropped = 0;
  const side = Math.max(frame.width, frame.height);
  const where = new Map();
  kept.forEach(([node], i) => {
    if (typeof node.attrs.id !== 'string') return;
    for (const key of [node.attrs.id, svgIdKey(node.attrs.id)]) if (!where.has(key)) where.set(key, i);
  });
  // The largest scale each filter is used at.
  const usedAt = new Map();
  kept.forEach(([node], i) => {
    for (const value of [node.attrs.filter, node.style.filter]) {
      for (const name of filterEntries(value).refs) {
        const f = where.get(name) ?? where.get(svgIdKey(name));
        if (f !== undefined) usedAt.set(f, Math.max(usedAt.get(f) ?? 0, scale[i]));
      }
    }
  });
  const filterOf = new Int32Array(kept.length).fill(-1);
  kept.forEach(([node, , , parent], i) => {
    if (node.tag === 'filter') filterOf[i] = i;
    else if (parent >= 0) filterOf[i] = filterOf[parent];
    for (const holder of [node.attrs, node.style]) {
      const dash = holder['stroke-dasharray'];
      if (dash !== undefined && dashPattern(dash, frame) === false) {
        delete holder['stroke-dasharray'];
        dropped += 1;
      }
      if (typeof holder.filter === 'string' && /\b(?:blur|drop-shadow)\s*\(/i.test(holder.filter)
        && boundFilterFunctions(holder.filter, side / Math.max(scale[i], 1e-12)) === null) {
        delete holder.filter;
        dropped += 1;
      }
    }
    const f = filterOf[i];
    if (f < 0 || f === i || !node.tag.startsWith('fe')) return;
    const units = kept[f][0].attrs.primitiveUnits === 'objectBoundingBox';
    const reach = units ? 1 : side / Math.max(usedAt.get(f) ?? 1, 1e-12);
    for (const name of ['radius', 'stdDeviation', 'dx', 'dy']) {
      if (node.attrs[name] === undefined) continue;
      const bounded = boundFilterAttribute(node.tag, name, node.attrs[name], reach);
      if (bounded === null) {
        delete node.attrs[name];
        dropped += 1;
      } else node.attrs[name] = bounded;
    }
  });
  return dropped;
}

const URL_NAME = /url\(#([^)\s]+)\)/;
const SIMPLE_CLIP = new Set(['rect', 'circle', 'ellipse', 'path', 'polygon', 'polyline', 'line']);

/**
 * A lower bound of a drawing's cost while it is being read: own costs as
 * elements and text arrive, and what a reference copies once its target has
 * been read whole. Throws as soon as the bound passes `limits`; does nothing
 * when `limits` is null. `keptCount` answers how many elements are kept.
 */
function streamingCost(limits, keptCount) {
  if (!limits) return { open() {}, close() {}, text() {} };
  const running = emptyCost();
  const acc = SUMMED.map(() => []);
  const [accElements, accBuffers, accPoints, accText] = acc;
  const refs = [];
  const closed = [];
  const tags = [];
  const childCount = [];
  const complexClip = [];
  const ids = new Map();
  const textOf = new Map();
  const check = () => {
    if ((running.elements - keptCount()) / COPY_ELEMENT_WEIGHT > SVG_MAX_USE_COPIES) throw useBomb();
    for (const key of SUMMED) if (running[key] > limits[key]) throw tooComplex(key, limits);
  };
  return {
    open(node, parent, styleText) {
      const i = accElements.length;
      const { attrs } = node;
      const points = countNumbers(attrs.d) + countNumbers(attrs.points);
      if (points > limits.pathPointsOne) throw tooComplex('pathPointsOne', limits);
      // An own style may set mask or filter again: only a plain attribute counts here.
      const plain = (name) => typeof attrs[name] === 'string' && attrs[name] !== 'none' && !(styleText ?? '').includes(name);
      let buffers = 0;
      const list = [];
      if (plain('mask')) buffers += 1;
      // A list of references only: one with functions may still be dropped for its reach.
      const filterRefs = typeof attrs.filter === 'string' && /^\s*(?:url\(#[^)]*\)\s*)+$/.test(attrs.filter);
      if (plain('filter') && filterRefs) buffers += FILTER_WEIGHT;
      if (node.tag === 'use' && typeof attrs.href === 'string') list.push(attrs.href.slice(1));
      for (const name of ['mask', 'filter', 'clip-path', 'fill', 'stroke']) {
        const m = typeof attrs[name] === 'string' ? URL_NAME.exec(attrs[name]) : null;
        if (!m || (name === 'filter' && !filterRefs)) continue;
        const paint = name === 'fill' || name === 'stroke';
        if (paint && (!PAINTED.has(node.tag) || (styleText ?? '').includes(name))) continue;
        list.push(paint ? `pattern:${m[1]}` : m[1]);
        if (name === 'clip-path' && !(styleText ?? '').includes(name)) list.clip = m[1];
      }
      tags.push(node.tag);
      childCount.push(0);
      complexClip.push(false);
      if (parent >= 0) {
        childCount[parent] += 1;
        if (tags[parent] === 'clipPath' && (!SIMPLE_CLIP.has(node.tag) || attrs['clip-path'] !== undefined)) complexClip[parent] = true;
      }
      accElements.push(1);
      accBuffers.push(buffers);
      accPoints.push(points);
      accText.push(0);
      refs.push(list.length > 0 ? list : null);
      closed.push(false);
      if (typeof attrs.id === 'string') {
        const key = svgIdKey(attrs.id);
        if (!ids.has(key)) ids.set(key, i);
      }
      running.elements += 1;
      running.buffers += buffers;
      running.pathPoints += points;
      if (parent >= 0) check();
    },
    text(index, textRoot, length) {
      if (index === undefined || index < 0) return;
      accText[index] += length;
      running.textChars += length;
      if (textRoot >= 0) {
        const sum = (textOf.get(textRoot) ?? 0) + length;
        textOf.set(textRoot, sum);
        if (sum > limits.textCharsOne) throw tooComplex('textCharsOne', limits);
      }
      check();
    },
    close(i, parent) {
      for (const ref of refs[i] ?? []) {
        const paint = ref.startsWith('pattern:');
        const t = ids.get(svgIdKey(paint ? ref.slice(8) : ref));
        if (t === undefined || !closed[t] || (paint && tags[t] !== 'pattern')) continue;
        if (tags[t] === 'clipPath' && (childCount[t] > 1 || complexClip[t]) && ref === refs[i].clip) {
          accBuffers[i] += 1;
          running.buffers += 1;
        }
        SUMMED.forEach((key, k) => {
          const add = k === 0 ? acc[k][t] * COPY_ELEMENT_WEIGHT : acc[k][t];
          acc[k][i] += add;
          running[key] += add;
        });
      }
      closed[i] = true;
      if (parent >= 0) for (let k = 0; k < SUMMED.length; k += 1) acc[k][parent] += acc[k][i];
      check();
    },
  };
}

// Size ---------------------------------------------------------------------------

// A viewBox a drawing can be placed by: sides within this range and an aspect
// within 1:100 to 100:1 (a wider or taller one would give a layer of zero
// width or height, or an Infinity aspect).
export const VIEWBOX_SIDE_MIN = 1e-6;
export const VIEWBOX_SIDE_MAX = 1e9;
export const VIEWBOX_ASPECT_MAX = 100;

/**
 * A sanitised result's viewBox as numbers {x, y, width, height, aspect}, or
 * null when it has none or one outside the ranges above.
 */
export function viewBoxSize(viewBox) {
  if (typeof viewBox !== 'string') return null;
  const parts = viewBox.trim().split(/[\s,]+/).map(Number);
  if (parts.length !== 4 || !parts.every((n) => Number.isFinite(n) && Math.abs(n) <= VIEWBOX_SIDE_MAX)) return null;
  const [x, y, width, height] = parts;
  if (!(width >= VIEWBOX_SIDE_MIN && height >= VIEWBOX_SIDE_MIN)) return null;
  const aspect = width / height;
  if (!(aspect >= 1 / VIEWBOX_ASPECT_MAX && aspect <= VIEWBOX_ASPECT_MAX)) return null;
  return { x, y, width, height, aspect };
}

// Writing --------------------------------------------------------------------

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\t': '&#9;', '\n': '&#10;', '\r': '&#13;' };
const escapeText = (s) => (/[&<>]/.test(s) ? s.replace(/[&<>]/g, (c) => ESCAPES[c]) : s);
const escapeAttr = (s) => (/[&<>"\t\n\r]/.test(s) ? s.replace(/[&<>"\t\n\r]/g, (c) => ESCAPES[c]) : s);

/** The CSS text of a sanitised style map ("fill:#fff;stroke:none"). */
export const styleText = (style) => Object.entries(style).map(([p, v]) => `${p}:${v}`).join(';');

function writeNode(node, isRoot, result) {
  if (node.text !== undefined) return escapeText(node.text);
  let out = `<${node.tag}`;
  if (isRoot) out += ` xmlns="${SVG_NS}"`;
  for (const name in node.attrs) {
    if (isRoot && (name === 'viewBox' || name === 'preserveAspectRatio')) continue;
    out += ` ${name}="${escapeAttr(node.attrs[name])}"`;
  }
  if (isRoot) {
    if (result.viewBox !== null) out += ` viewBox="${escapeAttr(result.viewBox)}"`;
    out += ` preserveAspectRatio="${escapeAttr(result.preserveAspectRatio)}"`;
  }
  const css = styleText(node.style ?? {});
  if (css !== '') out += ` style="${escapeAttr(css)}"`;
  if (node.children.length === 0) return `${out}/>`;
  out += '>';
  for (const child of node.children) out += writeNode(child, false, result);
  return `${out}</${node.tag}>`;
}

/** A sanitised result as SVG text (well-formed XML, SVG namespace on the root). */
export function serializeSanitizedSvg(result) {
  return writeNode(result.root, true, result);
}

/** Calls `fn` on every element of a sanitised tree, parents first. */
export function walkSanitized(node, fn) {
  if (!node || node.text !== undefined) return;
  fn(node);
  for (const child of node.children) walkSanitized(child, fn);
}
