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
// only in fill, stroke, clip-path, mask and filter. A DOCTYPE is refused
// outright, so no entity is ever expanded. `a` is unwrapped (its content
// stays) and a `switch` keeps its first allowed child, as exporters wrap
// whole drawings in them.

import { SaxesParser } from 'saxes';

export const SVG_MAX_CHARS = 8 * 1024 * 1024;
export const SVG_MAX_DEPTH = 256;
export const SVG_NS = 'http://www.w3.org/2000/svg';
const XLINK_NS = 'http://www.w3.org/1999/xlink';

export const SVG_TOO_LARGE = 'SVG markup is too large';
export const SVG_NOT_WELL_FORMED = 'Not a well-formed SVG document';
export const SVG_UNSAFE_OR_DAMAGED = 'The SVG file is unsafe or damaged';

export class SvgSanitizeError extends Error {
  constructor(message, { code = 'notWellFormed', detail = '' } = {}) {
    super(message);
    this.name = 'SvgSanitizeError';
    this.code = code;
    this.detail = detail;
  }
}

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

const ALLOWED = new Set([
  'svg', 'g', 'defs', 'symbol', 'use', 'path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon',
  'linearGradient', 'radialGradient', 'stop', 'clipPath', 'mask', 'pattern', 'text', 'tspan', 'textPath', 'filter',
  'feGaussianBlur', 'feOffset', 'feFlood', 'feComposite', 'feMerge', 'feMergeNode', 'feBlend', 'feColorMatrix',
  'feDropShadow', 'feMorphology',
]);
// Dropped with their content without being counted: they carry no drawing.
const DROPPED_QUIETLY = new Set(['style', 'title', 'desc', 'metadata']);
const TEXT_HOLDERS = new Set(['text', 'tspan', 'textPath']);

const GEOMETRY = new Set([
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
const FUNCTION_OPEN = /(-?[A-Za-z_][\w-]*)?\s*\(/g;
const PAINT_REST = /^(?:#[0-9a-f]{3,8}|-?[a-z][a-z-]*|(?:rgba?|hsla?)\([^()]*\))$/i;
const REF_ONLY = new RegExp(`^(?:none|inherit|url\\(#${NAME}\\))$`, 'i');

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
  let out = '';
  let last = 0;
  FUNCTION_OPEN.lastIndex = 0;
  let m;
  while ((m = FUNCTION_OPEN.exec(value)) !== null) {
    const name = (m[1] ?? '').toLowerCase();
    if (!functions.has(name)) return null;
    if (name !== 'url') continue;
    if (!URL_PROPERTIES.has(property)) return null;
    const close = value.indexOf(')', FUNCTION_OPEN.lastIndex);
    if (close < 0) return null;
    const ref = LOCAL_REF.exec(value.slice(FUNCTION_OPEN.lastIndex, close));
    if (!ref) return null;
    out += `${value.slice(last, m.index)}url(#${ref[1]})`;
    last = close + 1;
    FUNCTION_OPEN.lastIndex = close + 1;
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
  if (!/^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?%?$/i.test(t)) return null;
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
  let quote = '';
  let start = 0;
  const push = (part) => {
    const i = part.indexOf(':');
    if (i <= 0) return;
    const property = part.slice(0, i).trim().toLowerCase();
    const value = part.slice(i + 1).replace(/!\s*important\s*$/i, '').trim();
    if (property !== '' && value !== '') out.push([property, value]);
  };
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '(') depth += 1;
    else if (c === ')') depth = Math.max(0, depth - 1);
    else if (c === ';' && depth === 0) {
      push(text.slice(start, i));
      start = i + 1;
    }
  }
  push(text.slice(start));
  return out;
}

const stripComments = (text) => text.replace(/\/\*[\s\S]*?(?:\*\/|$)/g, ' ');

/** The end of the block whose "{" is at `open` (index after its "}"), or the text's length. */
function blockEnd(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; i += 1) {
    if (text[i] === '{') depth += 1;
    else if (text[i] === '}') {
      depth -= 1;
      if (depth === 0) return i + 1;
    }
  }
  return text.length;
}

/**
 * Style sheet text → {rules: [{kind ".", "#" or "", name, declarations}],
 * unsupported} where unsupported counts at-rules and rules with other selectors.
 */
export function parseStyleSheet(sheet) {
  const text = stripComments(sheet);
  const rules = [];
  let unsupported = 0;
  let i = 0;
  while (i < text.length) {
    while (i < text.length && /\s/.test(text[i])) i += 1;
    if (i >= text.length) break;
    if (text[i] === '@') {
      const semi = text.indexOf(';', i);
      const open = text.indexOf('{', i);
      unsupported += 1;
      if (open >= 0 && (semi < 0 || open < semi)) i = blockEnd(text, open);
      else i = semi < 0 ? text.length : semi + 1;
      continue;
    }
    const open = text.indexOf('{', i);
    if (open < 0) {
      unsupported += 1;
      break;
    }
    const end = blockEnd(text, open);
    const body = text.slice(open + 1, end - 1);
    const selectors = text.slice(i, open).split(',').map((s) => s.trim());
    i = end;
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

function ruleIndex(rules) {
  const index = { '': new Map(), '.': new Map(), '#': new Map() };
  rules.forEach((rule, order) => {
    const map = index[rule.kind];
    if (!map.has(rule.name)) map.set(rule.name, []);
    map.get(rule.name).push(order);
  });
  return index;
}

// Sanitising -----------------------------------------------------------------

function fail(detail) {
  return new SvgSanitizeError(SVG_NOT_WELL_FORMED, { code: 'notWellFormed', detail });
}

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

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

function readViewBox(attrs) {
  const text = typeof attrs.viewBox === 'string' ? attrs.viewBox.trim() : '';
  const parts = text === '' ? [] : text.split(/[\s,]+/);
  if (parts.length === 4 && parts.every((p) => NUMBER.test(p))) return text;
  const size = (v) => {
    const m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(?:px)?\s*$/i.exec(v ?? '');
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
 * for markup over 8 MiB characters and for anything that is not a
 * well-formed document with an `svg` root.
 */
export function sanitizeSvg(markup) {
  if (typeof markup !== 'string') throw fail('The markup is not text');
  if (markup.length > SVG_MAX_CHARS) {
    throw new SvgSanitizeError(SVG_TOO_LARGE, { code: 'tooLarge', detail: `${markup.length} characters; at most ${SVG_MAX_CHARS}` });
  }
  if (/<!DOCTYPE/i.test(markup)) throw fail('A DOCTYPE is not accepted');

  const removed = { elements: 0, attributes: 0, cssRules: 0 };
  const sheets = [];
  // Kept elements in document order with what their styles need once every
  // style sheet has been read: [node, class text, style text].
  const kept = [];

  const cleanAttributes = (tag, name) => {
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
    kept.push([node, classText, styleText]);
    return node;
  };

  const parser = new SaxesParser({ xmlns: true, position: false });
  const doc = { tag: '#document', children: [] };
  const stack = [{ mode: KEEP, out: doc, holder: '' }];
  let root = null;
  let styleParts = null;

  parser.on('doctype', () => {
    throw fail('A DOCTYPE is not accepted');
  });
  parser.on('opentag', (tag) => {
    if (stack.length > SVG_MAX_DEPTH) throw fail(`Elements are nested deeper than ${SVG_MAX_DEPTH} levels`);
    const svgTag = isSvgTag(tag);
    const name = tag.local;
    if (svgTag && name === 'style') styleParts = [];
    const parent = stack[stack.length - 1];
    if (root === null) {
      if (name !== 'svg' || !svgTag) throw fail(`The root element is <${tag.name}>, not <svg>`);
      root = cleanAttributes(tag, 'svg');
      stack.push({ mode: KEEP, out: root, holder: 'svg' });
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
      const node = cleanAttributes(tag, name);
      parent.out.children.push(node);
      stack.push({ mode: KEEP, out: node, holder: name });
      return;
    }
    if (svgTag && DROPPED_QUIETLY.has(name)) {
      stack.push({ mode: DROP });
      return;
    }
    removed.elements += 1;
    if (svgTag && name === 'a') stack.push({ mode: UNWRAP, out: parent.out, holder: parent.holder });
    else if (svgTag && name === 'switch') stack.push({ mode: SWITCH, out: parent.out, holder: parent.holder, chosen: false });
    else stack.push({ mode: DROP });
  });
  parser.on('closetag', (tag) => {
    stack.pop();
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
  };
  parser.on('text', onText);
  parser.on('cdata', onText);
  try {
    parser.write(markup).close();
  } catch (error) {
    if (error instanceof SvgSanitizeError) throw error;
    throw fail(String(error?.message ?? error));
  }
  if (root === null) throw fail('The document has no root element');

  const rules = [];
  for (const sheet of sheets) {
    const parsed = parseStyleSheet(sheet);
    for (const rule of parsed.rules) rules.push(rule);
    removed.cssRules += parsed.unsupported;
  }
  const index = ruleIndex(rules);
  const colors = new Set();
  const filterRegions = [];
  let usesFilters = false;

  const keepStyle = (property, value, style, counter) => {
    if (!PRESENTATION.has(property)) return;
    const safe = safeValue(property, value);
    if (safe === null) removed[counter] += 1;
    else style[property] = safe;
  };

  for (const [node, classText, styleText] of kept) {
    const { attrs, style } = node;
    if (rules.length > 0) {
      const matches = [];
      const add = (list) => list && matches.push(...list);
      add(index[''].get(node.tag));
      if (typeof attrs.id === 'string') add(index['#'].get(attrs.id));
      if (classText !== null) for (const c of new Set(classText.trim().split(/\s+/))) if (c !== '') add(index['.'].get(c));
      if (matches.length > 1) matches.sort((x, y) => x - y);
      for (const order of matches) for (const [p, v] of rules[order].declarations) keepStyle(p, v, style, 'cssRules');
    }
    if (styleText !== null) for (const [p, v] of parseDeclarations(stripComments(styleText))) keepStyle(p, v, style, 'attributes');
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

  const par = typeof root.attrs.preserveAspectRatio === 'string' ? root.attrs.preserveAspectRatio.trim() : '';
  return {
    root,
    viewBox: readViewBox(root.attrs),
    preserveAspectRatio: /^[A-Za-z0-9_ ]+$/.test(par) ? par : 'xMidYMid meet',
    colors: [...colors],
    usesFilters,
    filterRegions,
    removed,
  };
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
