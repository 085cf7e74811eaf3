// What each part a sanitised drawing keeps weighs when the window draws it,
// and the geometry the weights are read from: how much an element is scaled
// up (transforms, nested viewports), how long its outline is (for dashes),
// how large a pattern tile is, and how far a filter may reach. Pure: no DOM.
//
// NODE_WEIGHTS names, for every element, attribute and presentation property
// the sanitiser keeps, what it is weighed as (a key of the drawing cost, a
// bound its value is held to, or why it costs nothing of its own). What is
// not in it is not kept.

// Kinds of weight: a key of the drawing cost it adds to, "bounded" (its value
// is clamped, thinned or dropped against the drawing's size), "scale"
// (multiplies the buffers beneath it), "reference" (draws its target again:
// the target's cost once more), "free" (paint, layout or bookkeeping with no
// cost of its own beyond the element it sits on).
export const WEIGHT_KINDS = Object.freeze(['elements', 'buffers', 'paint', 'pathPoints', 'textChars', 'bounded', 'scale', 'reference', 'free']);

const row = (kind, note) => Object.freeze({ kind, note });
const rows = (names, kind, note) => Object.fromEntries(names.split(/\s+/).map((name) => [name, row(kind, note)]));

export const NODE_WEIGHTS = Object.freeze({
  elements: Object.freeze({
    ...rows('g defs symbol clipPath mask filter feMergeNode', 'elements', 'one element'),
    ...rows('linearGradient radialGradient', 'paint', 'one element; every element it paints pays for it pixel by pixel, the more stops the more'),
    stop: row('bounded', 'one element; a gradient keeps at most 256, thinned evenly'),
    ...rows('path polyline polygon', 'pathPoints', 'one element; the numbers of its outline (four times when stroked), and its dashes'),
    ...rows('rect circle ellipse line', 'pathPoints', 'one element; its dashes'),
    ...rows('text tspan textPath', 'textChars', 'one element; its characters (the longest text alone too)'),
    svg: row('scale', 'one element; a viewBox it scales its content up by multiplies the buffers inside'),
    use: row('reference', 'its target again, at half weight per element, scaled by its transform'),
    pattern: row('buffers', 'a tile picture for every element it fills or strokes, as large as the tile at the drawing’s scale; its content drawn again for each'),
    ...rows('feGaussianBlur feOffset feFlood feComposite feMerge feBlend feColorMatrix feDropShadow feMorphology', 'buffers', 'one result picture for every element the filter is used on'),
  }),
  attributes: Object.freeze({
    ...rows('id offset gradientUnits gradientTransform clipPathUnits maskUnits maskContentUnits filterUnits in in2 result operator k1 k2 k3 k4 mode values type edgeMode method spacing side lengthAdjust preserveAspectRatio', 'free', 'paint and bookkeeping'),
    spreadMethod: row('bounded', 'repeat and reflect dropped when the gradient would repeat more than 1,000 times across its box or the drawing'),
    ...rows('x y x1 y1 x2 y2 cx cy r rx ry fx fy fr width height', 'free', 'placement; sizes of shapes and tiles are read for outlines and tiles'),
    d: row('pathPoints', 'one per number, four when stroked'),
    points: row('pathPoints', 'one per number, four when stroked'),
    viewBox: row('scale', 'with the viewport it gives the scale of a nested drawing'),
    transform: row('scale', 'its largest stretch multiplies the buffers beneath'),
    patternTransform: row('scale', 'its largest stretch enlarges the tile'),
    patternUnits: row('buffers', 'how the tile is sized'),
    patternContentUnits: row('free', 'content of an already counted tile'),
    primitiveUnits: row('bounded', 'the unit filter radii are bounded in'),
    href: row('reference', 'what use and pattern draw again'),
    pathLength: row('pathPoints', 'rescales dashes: the dashes over it are counted'),
    rotate: row('textChars', 'per character, within the text bounds'),
    dx: row('bounded', 'per character on text; a filter offset clamped to the drawing'),
    dy: row('bounded', 'per character on text; a filter offset clamped to the drawing'),
    textLength: row('textChars', 'within the text bounds'),
    startOffset: row('free', 'placement on a path'),
    stdDeviation: row('bounded', 'clamped to the drawing’s size'),
    radius: row('bounded', 'clamped to a fiftieth of the drawing’s size'),
  }),
  properties: Object.freeze({
    ...rows('fill-opacity fill-rule stroke-opacity stroke-linecap stroke-linejoin stroke-dashoffset clip-rule stop-color stop-opacity flood-color flood-opacity lighting-color display visibility overflow paint-order color color-interpolation-filters font-weight font-style text-anchor dominant-baseline letter-spacing word-spacing text-decoration mask-type', 'free', 'paint'),
    'vector-effect': row('bounded', 'a stroke that keeps its width is weighed and held at that width, whatever the scale'),
    fill: row('paint', 'the area painted at the drawing’s scale; a gradient or a pattern costs more per pixel and per element, a pattern also a tile picture'),
    stroke: row('paint', 'the area painted at the drawing’s scale; a gradient or a pattern costs more per pixel and per element, a pattern also a tile picture'),
    'stroke-width': row('bounded', 'held to twice the drawing’s diagonal; widens the area painted'),
    'stroke-miterlimit': row('bounded', 'held so that a miter reaches at most the drawing’s diagonal past its corner'),
    'font-family': row('bounded', 'at most three names the window has and a generic fallback; each list at each size a font the text counts'),
    'stroke-dasharray': row('pathPoints', 'each dash a piece of outline: length ÷ period; a list that is empty, negative, zero or too long is dropped'),
    opacity: row('paint', 'below 1: a transparency layer over the area painted, on a shape too'),
    'mix-blend-mode': row('paint', 'other than normal: a blended transparency layer over the area painted'),
    isolation: row('paint', 'isolate: a transparency layer over the area painted'),
    'clip-path': row('buffers', 'a clip of several parts or of text: a picture as large as what it clips'),
    mask: row('buffers', 'a picture as large as what it masks'),
    filter: row('buffers', 'every reference and function of the list: its pictures, as large as what it filters'),
    'font-size': row('textChars', 'each size of each font list a font to make; sizes the outline dashes run along'),
  }),
});

// Bounds -----------------------------------------------------------------------

/** The longest dash list kept; a longer one is dropped. */
export const DASH_ENTRIES_MAX = 64;
/** Numbers each drawn dash adds to the outline (a start and an end point). */
export const DASH_NUMBERS = 4;
/** Filter reach against the drawing's larger side: blur and offsets, and the far smaller morphology radius. */
export const FILTER_REACH = 1;
export const MORPHOLOGY_REACH = 1 / 50;
/** A scale read from markup is held to this, so products of them stay finite. */
const SCALE_MAX = 1e12;

const LENGTH = /^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)\s*(px|%|em|ex|rem|in|cm|mm|pt|pc|q)?\s*$/i;
const UNITS = { px: 1, em: 16, rem: 16, ex: 8, in: 96, cm: 96 / 2.54, mm: 96 / 25.4, q: 96 / 101.6, pt: 4 / 3, pc: 16 };

/**
 * A length as a number of user units, `relativeTo` giving what 100% is;
 * `fallback` when it is missing or not a length.
 */
export function lengthOf(text, relativeTo, fallback = null) {
  if (typeof text !== 'string') return fallback;
  const m = LENGTH.exec(text);
  if (!m) return fallback;
  const n = Number(m[1]);
  const unit = (m[2] ?? 'px').toLowerCase();
  const value = unit === '%' ? (n / 100) * relativeTo : n * UNITS[unit];
  return Number.isFinite(value) ? value : fallback;
}

/** The numbers of a list ("1 2,3"), in order; null when a part is not a plain number. */
export function numberList(text) {
  if (typeof text !== 'string') return null;
  const parts = text.trim().split(/[\s,]+/).filter((p) => p !== '');
  const out = [];
  for (const p of parts) {
    if (!/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/.test(p)) return null;
    out.push(Number(p));
  }
  return out;
}

/** A viewBox as {x, y, width, height}, or null. */
export function viewBoxOf(text) {
  const n = numberList(text);
  return n && n.length === 4 && n.every(Number.isFinite) ? { x: n[0], y: n[1], width: n[2], height: n[3] } : null;
}

/** The size user units of the drawing are read against: its viewBox, else its own size, else 100 × 100. */
export function drawingFrame(rootAttrs) {
  const box = viewBoxOf(rootAttrs?.viewBox);
  if (box && box.width > 0 && box.height > 0) return { width: box.width, height: box.height };
  const w = lengthOf(rootAttrs?.width, 100, 100);
  const h = lengthOf(rootAttrs?.height, 100, 100);
  return { width: w > 0 ? w : 100, height: h > 0 ? h : 100 };
}

const clampScale = (s) => (Number.isFinite(s) ? Math.min(SCALE_MAX, Math.abs(s)) : SCALE_MAX);

/** The matrix [a, b, c, d] of a transform list's linear part, or null when it cannot be read. */
function transformMatrix(text) {
  let [a, b, c, d] = [1, 0, 0, 1];
  const re = /([a-zA-Z]+)\s*\(([^()]*)\)/g;
  let m;
  while ((m = re.exec(text)) !== null) {
    const args = m[2].trim().split(/[\s,]+/).filter((p) => p !== '').map(parseFloat);
    if (args.some((v) => !Number.isFinite(v))) return null;
    let n;
    switch (m[1].toLowerCase()) {
      case 'matrix': n = args.length === 6 ? args.slice(0, 4) : null; break;
      case 'scale': n = args.length >= 1 ? [args[0], 0, 0, args[1] ?? args[0]] : null; break;
      case 'skewx': n = [1, 0, Math.tan((args[0] * Math.PI) / 180), 1]; break;
      case 'skewy': n = [1, Math.tan((args[0] * Math.PI) / 180), 0, 1]; break;
      default: n = [1, 0, 0, 1]; // translate and rotate do not stretch
    }
    if (!n) return null;
    [a, b, c, d] = [a * n[0] + c * n[1], b * n[0] + d * n[1], a * n[2] + c * n[3], b * n[2] + d * n[3]];
  }
  return [a, b, c, d];
}

/** The larger and the smaller singular value of [a, b, c, d]. */
function stretches([a, b, c, d]) {
  const t = a * a + b * b + c * c + d * d;
  const det = a * d - b * c;
  const largest = Math.sqrt((t + Math.sqrt(Math.max(0, t * t - 4 * det * det))) / 2);
  return { largest, smallest: largest > 0 ? Math.abs(det) / largest : 0 };
}

/**
 * The largest stretch a transform list gives (the larger singular value of
 * its matrix): 1 for none or one that cannot be read.
 */
export function transformScale(text) {
  // Translations and rotations alone (most transforms) do not stretch.
  if (typeof text !== 'string' || !/sc|ma|sk/i.test(text)) return 1;
  const matrix = transformMatrix(text);
  return matrix ? clampScale(stretches(matrix).largest) : 1;
}

/** The smallest stretch a transform list gives (how far it may shrink what it holds): 1 for none or one that cannot be read. */
export function transformShrink(text) {
  if (typeof text !== 'string' || !/sc|ma|sk/i.test(text)) return 1;
  const matrix = transformMatrix(text);
  return matrix ? stretches(matrix).smallest : 1;
}

/**
 * How much a nested `svg` or a `symbol` scales its content up: its viewport
 * (its width and height, the drawing's size when they are missing or
 * relative) over its viewBox, the larger of the two sides.
 */
export function viewportScale(attrs, frame) {
  const box = viewBoxOf(attrs.viewBox);
  if (!box || !(box.width > 0) || !(box.height > 0)) return 1;
  const w = lengthOf(attrs.width, frame.width, frame.width);
  const h = lengthOf(attrs.height, frame.height, frame.height);
  return clampScale(Math.max(Math.abs(w) / box.width, Math.abs(h) / box.height));
}

/**
 * A dash list as {period, entries} (a list of odd length counted twice, as
 * it is drawn), "none" as null, and false when the engine would draw no
 * dashes or the list is too long to keep: empty, negative, all zero.
 */
export function dashPattern(text, frame) {
  if (typeof text !== 'string') return null;
  const t = text.trim().toLowerCase();
  if (t === 'none' || t === 'inherit' || t === 'initial' || t === 'unset') return null;
  const diagonal = Math.hypot(frame.width, frame.height) / Math.SQRT2;
  const parts = t.split(/[\s,]+/).filter((p) => p !== '');
  if (parts.length === 0 || parts.length > DASH_ENTRIES_MAX) return false;
  let sum = 0;
  for (const p of parts) {
    const v = lengthOf(p, diagonal);
    if (v === null || v < 0) return false;
    sum += v;
  }
  if (!(sum > 0) || !Number.isFinite(sum)) return false;
  const odd = parts.length % 2 === 1;
  return { period: odd ? 2 * sum : sum, entries: odd ? 2 * parts.length : parts.length };
}

/** The numbers a dashed outline of `length` user units adds (`pathLength` rescales the dashes along it). */
export function dashNumbers(dash, length, pathLength) {
  if (!dash) return 0;
  let along = length;
  const p = typeof pathLength === 'string' ? Number(pathLength) : NaN;
  if (p > 0) along = Math.max(along, p);
  const dashes = Math.ceil(((along / dash.period) * dash.entries) / 2);
  return Number.isFinite(dashes) ? DASH_NUMBERS * dashes : Number.MAX_SAFE_INTEGER;
}

// Outlines -----------------------------------------------------------------------

const ARGS = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 };
const POWERS = Array.from({ length: 23 }, (_, k) => 10 ** k);

/**
 * An upper bound of the length of path data, and its extent: the length of
 * its control polygon (a curve is never longer than it), an arc bounded by
 * the whole ellipse it lies on (radii grown as the engine grows them).
 * Numbers are read by hand, one character at a time (traced drawings hold
 * hundreds of thousands of them).
 */
export function pathOutline(d) {
  const out = { length: 0, minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  if (typeof d !== 'string') return out;
  const end = d.length;
  let x = 0;
  let y = 0;
  let sx = 0;
  let sy = 0;
  let i = 0;
  let command = 0;
  const args = new Float64Array(7);
  const see = (px, py) => {
    if (px < out.minX) out.minX = px;
    if (px > out.maxX) out.maxX = px;
    if (py < out.minY) out.minY = py;
    if (py > out.maxY) out.maxY = py;
  };
  const to = (px, py) => {
    out.length += Math.hypot(px - x, py - y);
    x = px;
    y = py;
    see(x, y);
  };
  const skip = () => {
    for (; i < end; i += 1) {
      const c = d.charCodeAt(i);
      if (c !== 32 && c !== 44 && c !== 10 && c !== 13 && c !== 9 && c !== 12) break;
    }
  };
  // A number at i (NaN when there is none): sign, digits, a point and digits, an exponent.
  const number = () => {
    skip();
    let c = d.charCodeAt(i);
    let sign = 1;
    if (c === 45 || c === 43) {
      if (c === 45) sign = -1;
      i += 1;
      c = d.charCodeAt(i);
    }
    let value = 0;
    let digits = 0;
    while (c >= 48 && c <= 57) {
      value = value * 10 + (c - 48);
      digits += 1;
      i += 1;
      c = d.charCodeAt(i);
    }
    if (c === 46) {
      i += 1;
      c = d.charCodeAt(i);
      let scale = 1;
      while (c >= 48 && c <= 57) {
        scale *= 10;
        value += (c - 48) / scale;
        digits += 1;
        i += 1;
        c = d.charCodeAt(i);
      }
    }
    if (digits === 0) return NaN;
    if (c === 101 || c === 69) {
      let k = i + 1;
      let e = d.charCodeAt(k);
      let esign = 1;
      if (e === 45 || e === 43) {
        if (e === 45) esign = -1;
        k += 1;
        e = d.charCodeAt(k);
      }
      if (e >= 48 && e <= 57) {
        let exp = 0;
        while (e >= 48 && e <= 57) {
          exp = Math.min(400, exp * 10 + (e - 48));
          k += 1;
          e = d.charCodeAt(k);
        }
        i = k;
        value = esign > 0 ? value * (POWERS[exp] ?? 10 ** exp) : value / (POWERS[exp] ?? 10 ** exp);
      }
    }
    return sign * value;
  };
  const flag = () => {
    skip();
    const c = d.charCodeAt(i);
    if (c === 48 || c === 49) {
      i += 1;
      return c - 48;
    }
    return NaN;
  };
  while (i < end) {
    skip();
    if (i >= end) break;
    const c = d.charCodeAt(i);
    if ((c >= 65 && c <= 90) || (c >= 97 && c <= 122)) {
      command = c;
      i += 1;
      if (c === 122 || c === 90) {
        to(sx, sy);
        continue;
      }
    } else if (command === 0 || command === 122 || command === 90) break;
    const lower = command | 32;
    const rel = command === lower;
    const n = ARGS[String.fromCharCode(lower)];
    if (n === undefined) break;
    for (let k = 0; k < n; k += 1) {
      const v = lower === 97 && (k === 3 || k === 4) ? flag() : number();
      if (Number.isNaN(v)) return out;
      args[k] = v;
    }
    const ox = rel ? x : 0;
    const oy = rel ? y : 0;
    if (lower === 109) {
      x = ox + args[0];
      y = oy + args[1];
      sx = x;
      sy = y;
      see(x, y);
      command = rel ? 108 : 76;
    } else if (lower === 104) to(ox + args[0], y);
    else if (lower === 118) to(x, oy + args[0]);
    else if (lower === 97) {
      let rx = Math.abs(args[0]);
      let ry = Math.abs(args[1]);
      const ex = ox + args[5];
      const ey = oy + args[6];
      const chord = Math.hypot(ex - x, ey - y);
      if (rx > 0 && ry > 0) {
        const phi = (args[2] * Math.PI) / 180;
        const hx = (x - ex) / 2;
        const hy = (y - ey) / 2;
        const px = Math.cos(phi) * hx + Math.sin(phi) * hy;
        const py = -Math.sin(phi) * hx + Math.cos(phi) * hy;
        const grow = (px * px) / (rx * rx) + (py * py) / (ry * ry);
        if (grow > 1) {
          rx *= Math.sqrt(grow);
          ry *= Math.sqrt(grow);
        }
        const r = Math.max(rx, ry);
        const mx = (x + ex) / 2;
        const my = (y + ey) / 2;
        see(mx - 2 * r, my - 2 * r);
        see(mx + 2 * r, my + 2 * r);
        out.length += 2 * Math.PI * r;
        x = ex;
        y = ey;
        see(x, y);
      } else to(ex, ey);
      if (!Number.isFinite(chord)) out.length = Infinity;
    } else {
      for (let k = 0; k < n; k += 2) to(ox + args[k], oy + args[k + 1]);
    }
  }
  return out;
}

/**
 * What an element's outline is for dashes and pattern tiles: {length (an
 * upper bound, user units), width, height (its extent; null when unknown)}.
 * `chars` and `fontSize` size a text's outlines.
 */
export function outlineOf(node, frame, { chars = 0, fontSize = 16 } = {}) {
  const a = node.attrs;
  const diagonal = Math.hypot(frame.width, frame.height) / Math.SQRT2;
  const len = (name, ref) => Math.abs(lengthOf(a[name], ref, 0));
  switch (node.tag) {
    case 'rect': {
      const w = len('width', frame.width);
      const h = len('height', frame.height);
      return { length: 2 * (w + h), width: w, height: h };
    }
    case 'circle': {
      const r = len('r', diagonal);
      return { length: 2 * Math.PI * r, width: 2 * r, height: 2 * r };
    }
    case 'ellipse': {
      const rx = len('rx', frame.width);
      const ry = len('ry', frame.height);
      return { length: 2 * Math.PI * Math.max(rx, ry), width: 2 * rx, height: 2 * ry };
    }
    case 'line': {
      const w = Math.abs(lengthOf(a.x2, frame.width, 0) - lengthOf(a.x1, frame.width, 0));
      const h = Math.abs(lengthOf(a.y2, frame.height, 0) - lengthOf(a.y1, frame.height, 0));
      return { length: Math.hypot(w, h), width: w, height: h };
    }
    case 'polyline':
    case 'polygon': {
      const n = numberList(a.points) ?? [];
      const pairs = [];
      for (let k = 0; k + 1 < n.length; k += 2) pairs.push([n[k], n[k + 1]]);
      if (node.tag === 'polygon' && pairs.length > 0) pairs.push(pairs[0]);
      let length = 0;
      let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
      pairs.forEach(([px, py], k) => {
        if (k > 0) length += Math.hypot(px - pairs[k - 1][0], py - pairs[k - 1][1]);
        minX = Math.min(minX, px);
        maxX = Math.max(maxX, px);
        minY = Math.min(minY, py);
        maxY = Math.max(maxY, py);
      });
      return { length, width: pairs.length ? maxX - minX : 0, height: pairs.length ? maxY - minY : 0 };
    }
    case 'path': {
      const o = pathOutline(a.d);
      const some = o.maxX >= o.minX;
      return { length: o.length, width: some ? o.maxX - o.minX : 0, height: some ? o.maxY - o.minY : 0 };
    }
    case 'text':
    case 'tspan':
    case 'textPath':
      // A glyph's outline is taken as ten times the font size.
      return { length: 10 * Math.abs(fontSize) * chars, width: null, height: null };
    default:
      return { length: 0, width: null, height: null };
  }
}

/** The elements that are painted with fill and stroke. */
export const PAINTED = new Set(['path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon', 'text', 'tspan', 'textPath']);

/**
 * The tile of a pattern, {units, width, height, stretch}, its attributes
 * read through the patterns it refers to by href (at most eight deep);
 * `find(name)` gives the node of an id or undefined.
 */
export function patternTile(node, find) {
  const attrs = {};
  let at = node;
  for (let hop = 0; at && at.tag === 'pattern' && hop < 8; hop += 1) {
    for (const name of ['width', 'height', 'patternUnits', 'patternTransform', 'viewBox']) if (attrs[name] === undefined && at.attrs[name] !== undefined) attrs[name] = at.attrs[name];
    at = typeof at.attrs.href === 'string' ? find(at.attrs.href.slice(1)) : undefined;
  }
  const units = attrs.patternUnits === 'userSpaceOnUse' ? 'userSpaceOnUse' : 'objectBoundingBox';
  return { units, width: attrs.width, height: attrs.height, stretch: transformScale(attrs.patternTransform) };
}

/**
 * How many drawing-sized buffers one tile of `tile` takes for an element
 * drawn at `scale` with `outline` (its extent, null when unknown): the
 * tile's area at that scale over the drawing's, at least `least`; 0 when
 * the tile is empty (the engine then paints nothing).
 */
export function tileWeight(tile, scale, outline, frame, least = 1) {
  const obb = tile.units === 'objectBoundingBox';
  const w = lengthOf(tile.width, obb ? 1 : frame.width, 0);
  const h = lengthOf(tile.height, obb ? 1 : frame.height, 0);
  if (!(w > 0) || !(h > 0)) return 0;
  let area = w * h;
  if (obb) {
    const bw = outline?.width ?? frame.width;
    const bh = outline?.height ?? frame.height;
    area *= Math.max(bw, 0) * Math.max(bh, 0);
    if (!(area > 0)) return 0;
  }
  const weight = (area * (tile.stretch * scale) ** 2) / (frame.width * frame.height);
  return Number.isFinite(weight) ? Math.max(least, weight) : Number.MAX_SAFE_INTEGER;
}

// Filters -----------------------------------------------------------------------

/** Filter primitives that make a picture of their own (a merge node only names one). */
const PRIMITIVE = /^fe(?!MergeNode$)/;

/**
 * The entries of a `filter` list: {refs: the names of its url() references,
 * functions: the lower-cased names of its functions}.
 */
export function filterEntries(value) {
  const refs = [];
  const functions = [];
  if (typeof value !== 'string') return { refs, functions };
  const re = /([a-zA-Z-]+)\s*\(/g;
  let m;
  while ((m = re.exec(value)) !== null) {
    const name = m[1].toLowerCase();
    if (name === 'url') {
      const close = value.indexOf(')', re.lastIndex);
      const ref = /^\s*#([^)\s]+)\s*$/.exec(value.slice(re.lastIndex, close < 0 ? undefined : close));
      refs.push(ref ? ref[1] : '');
    } else if (!['rgb', 'rgba', 'hsl', 'hsla'].includes(name)) functions.push(name);
    const close = value.indexOf(')', re.lastIndex);
    if (close > 0 && name === 'url') re.lastIndex = close + 1;
  }
  return { refs, functions };
}

/** The pictures a filter element makes for each element it is used on: its source and one per primitive. */
export function filterPictures(primitives, least) {
  return Math.max(least, 1 + primitives);
}

export const isPrimitive = (tag) => PRIMITIVE.test(tag);

const clampList = (text, low, high) => {
  const n = numberList(text);
  if (!n || n.length === 0) return null;
  const kept = n.map((v) => Math.min(high, Math.max(low, v)));
  return kept.every((v, k) => v === n[k]) ? text : kept.map((v) => String(v)).join(' ');
};

/**
 * A filter primitive's attribute held to `reach` (user units of the element
 * it is used on, or a fraction of that element with objectBoundingBox
 * units): blur deviations and offsets within the reach, a morphology radius
 * within a fiftieth of it. Answers the value to keep (the same text when it
 * is within), or null to drop it.
 */
export function boundFilterAttribute(tag, name, value, reach) {
  if (tag === 'feMorphology' && name === 'radius') return clampList(value, 0, reach * MORPHOLOGY_REACH);
  if ((tag === 'feGaussianBlur' || tag === 'feDropShadow') && name === 'stdDeviation') return clampList(value, 0, reach * FILTER_REACH);
  if ((tag === 'feOffset' || tag === 'feDropShadow') && (name === 'dx' || name === 'dy')) return clampList(value, -reach * FILTER_REACH, reach * FILTER_REACH);
  return value;
}

/**
 * A CSS filter list held to `reach` user units: the lengths of blur() and
 * drop-shadow() (px or unitless) must be within it; any other unit, or a
 * length past it, drops the list (null).
 */
export function boundFilterFunctions(value, reach) {
  const re = /(blur|drop-shadow)\s*\(/gi;
  let m;
  while ((m = re.exec(value)) !== null) {
    let depth = 1;
    let k = re.lastIndex;
    let args = '';
    for (; k < value.length && depth > 0; k += 1) {
      const c = value[k];
      if (c === '(') depth += 1;
      else if (c === ')') depth -= 1;
      if (depth === 1 && c !== ')') args += c;
      else if (depth > 1 || c === '(') args += ' ';
    }
    for (const token of args.trim().split(/[\s,]+/)) {
      if (token === '' || /^[a-z#]/i.test(token)) continue; // a colour
      const v = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?(?:px)?$/i.test(token) ? parseFloat(token) : NaN;
      if (!(Math.abs(v) <= reach * FILTER_REACH)) return null;
    }
    re.lastIndex = k;
  }
  return value;
}

// Paint -------------------------------------------------------------------------
//
// Values whose cost grows with their size, held to the drawing's size as
// filter reach is: stroke widths and miters (a stroke a million units wide
// on a small rectangle paints the whole window), gradient repeats (a
// gradient repeated every hundred-thousandth of its box), the stops of a
// gradient (the engine walks them for every element it paints) and font
// lists (the engine looks every name up again at every size it draws).

/** A stroke is held to this many drawing diagonals at the element's scale: a wider one only covers more outside the drawing. */
export const STROKE_REACH = 2;
/** A miter reaches at most this many drawing diagonals past its corner. */
export const MITER_REACH = 1;
/** The stops one gradient keeps; more are thinned evenly, the first and the last kept. */
export const GRADIENT_STOPS_MAX = 256;
/** How often a repeated or reflected gradient may repeat across its box or the drawing; more and it is padded instead. */
export const GRADIENT_REPEATS_MAX = 1000;
/** The font names a font-family keeps, besides one generic fallback. */
export const FONT_NAMES_MAX = 3;

const diagonalOf = (frame) => Math.hypot(frame.width, frame.height);
const NUMBER_ONLY = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?$/i;
const shortNumber = (v) => String(Number(v.toPrecision(6)));

/**
 * A stroke width held to STROKE_REACH drawing diagonals for an element
 * drawn at `scale`: the same text when it is within (or is not a length),
 * else the bound as a plain number.
 */
export function boundStrokeWidth(value, frame, scale) {
  const w = lengthOf(value, diagonalOf(frame) / Math.SQRT2);
  if (w === null) return value;
  const most = (STROKE_REACH * diagonalOf(frame)) / Math.max(scale, 1e-12);
  return Math.abs(w) <= most ? value : shortNumber(most);
}

/**
 * A miter limit held so that the miter of a stroke `width` user units wide
 * at `scale` reaches at most MITER_REACH drawing diagonals past its corner,
 * never below 1 (the smallest limit there is): the same text when within.
 */
export function boundMiterLimit(value, width, frame, scale) {
  const t = typeof value === 'string' ? value.trim() : '';
  if (!NUMBER_ONLY.test(t)) return value;
  const most = Math.max(1, (2 * MITER_REACH * diagonalOf(frame)) / Math.max(Math.abs(width) * scale, 1e-12));
  return Number(t) <= most ? value : shortNumber(most);
}

/**
 * How many times a gradient element's colours repeat across what it paints:
 * its box (bounding-box units, the default) or the drawing (user space),
 * along the diagonal. Infinity for a vector or radius of no length.
 */
export function gradientRepeats(tag, attrs, frame) {
  const box = attrs.gradientUnits !== 'userSpaceOnUse';
  const w = box ? 1 : frame.width;
  const h = box ? 1 : frame.height;
  let period;
  if (tag === 'radialGradient') {
    period = Math.abs(lengthOf(attrs.r, Math.hypot(w, h) / Math.SQRT2, 0.5 * (box ? 1 : Math.hypot(w, h) / Math.SQRT2)));
  } else {
    const x1 = lengthOf(attrs.x1, w, 0);
    const y1 = lengthOf(attrs.y1, h, 0);
    const x2 = lengthOf(attrs.x2, w, w);
    const y2 = lengthOf(attrs.y2, h, 0);
    period = Math.hypot(x2 - x1, y2 - y1);
  }
  period *= transformShrink(attrs.gradientTransform);
  const across = Math.hypot(w, h);
  return period > 0 && Number.isFinite(period) ? across / period : Infinity;
}

/** Whether an element's stroke keeps its width whatever the scale (vector-effect is not inherited). */
export function nonScalingStroke(node) {
  const v = node.style?.['vector-effect'] ?? node.attrs?.['vector-effect'];
  return typeof v === 'string' && v.trim().toLowerCase() === 'non-scaling-stroke';
}

/** The first and last of `count` items and those evenly between: `keep` indices in order. */
export function evenlyThinned(count, keep) {
  if (count <= keep) return Array.from({ length: count }, (_, i) => i);
  const out = [];
  for (let k = 0; k < keep; k += 1) out.push(Math.round((k * (count - 1)) / (keep - 1)));
  return out;
}

/** The generic font families, which always resolve. */
export const GENERIC_FONT_FAMILIES = Object.freeze(new Set([
  'serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui', 'math', 'emoji', 'fangsong',
  'ui-serif', 'ui-sans-serif', 'ui-monospace', 'ui-rounded',
]));

/**
 * The families the window has whatever computer it runs on: the web fonts
 * of its style sheets and the display fonts it ships (a test holds this
 * list to both).
 */
export const WINDOW_FONT_FAMILIES = Object.freeze([
  'Cormorant Garamond', 'Great Vibes', 'IBM Plex Mono', 'Montserrat', 'Playfair Display', 'Space Grotesk',
  'League Spartan', 'IBM 3270', 'Quicksand', 'JetBrains Mono', 'Yrsa', 'Bebas Neue', 'Routed Gothic', 'Inter', 'Comfortaa',
]);
const WINDOW_FAMILY = new Map(WINDOW_FONT_FAMILIES.map((name) => [name.toLowerCase(), name]));

/** The names of a font-family list, unquoted, in order (an empty list when it holds none). */
export function fontFamilyNames(value) {
  if (typeof value !== 'string') return [];
  const names = [];
  let current = '';
  let quote = '';
  for (const c of value) {
    if (quote !== '') {
      if (c === quote) quote = '';
      else current += c;
    } else if (c === '"' || c === "'") quote = c;
    else if (c === ',') {
      names.push(current);
      current = '';
    } else current += c;
  }
  names.push(current);
  return names.map((n) => n.trim().replace(/\s+/g, ' ')).filter((n) => n !== '');
}

// The generic family a name hints at, for a list that named none.
const HINTS = [[/mono|code|courier|consol|typewriter|3270/i, 'monospace'], [/script|vibes|hand|brush|callig|cursive/i, 'cursive'],
  [/sans|grotesk|gothic|arial|helvetica|verdana|inter\b|montserrat|quicksand|comfortaa|spartan|bebas/i, 'sans-serif']];
const genericHint = (names) => {
  for (const name of names) for (const [re, generic] of HINTS) if (re.test(name)) return generic;
  return 'serif';
};

/**
 * A font-family list as it is kept: at most FONT_NAMES_MAX families the
 * window has, then one generic fallback (the list's own, else the one its
 * names hint at), names quoted in single quotes. The keywords that inherit
 * stay as they are.
 */
export function boundFontFamily(value) {
  const t = typeof value === 'string' ? value.trim().toLowerCase() : '';
  if (t === 'inherit' || t === 'initial' || t === 'unset') return value;
  const names = fontFamilyNames(value);
  const kept = [];
  let generic = null;
  for (const name of names) {
    const key = name.toLowerCase();
    if (GENERIC_FONT_FAMILIES.has(key)) {
      generic ??= key;
      continue;
    }
    const known = WINDOW_FAMILY.get(key);
    if (known && kept.length < FONT_NAMES_MAX && !kept.includes(known)) kept.push(known);
  }
  return [...kept.map((n) => `'${n}'`), generic ?? genericHint(names)].join(', ');
}
