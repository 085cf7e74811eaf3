// What drawing an SVG costs the window's engine, and the bounds on it.
//
// WebKitGTK paints without a GPU. Measured in the real window's engine
// (bench/drawing_costs.sh: the drawing put on a spread at the editor's fit,
// 0.6 pixel per unit, then zoomed to 2.5, about 200 %; CPU time of the web
// process above an empty drawing, its peak memory), what makes a drawing
// heavy is not its file size but:
// - pictures of its own: each masked, filtered or multi-child clipped
//   element keeps an offscreen picture as large as it is drawn (a filter one
//   for its source and one per primitive), whatever part of it the window
//   shows, and so does each pattern tile. About 47 ns and 4 bytes a pixel:
//   32 drawing-sized blurs took 2 s at fit and 17 s and 1.8 GB at 200 %, 32
//   masks 1 s and 8.7 s. A picture weighs what it holds against the drawing
//   (a transform or a nested viewport that enlarges it makes it larger), at
//   least PICTURE_FLOOR (5,000 blurred 10-unit squares took 2.2 s at fit);
// - paint: every shape costs the pixels it covers, as far as the window
//   shows them. A solid fill over the drawing about 0.14 ms (1,000 of them
//   took 0.14 s at both zooms); a transparency layer (opacity below 1 on a
//   shape or a group, isolation) twice that, a blended one six times; a
//   gradient eight times with two stops and up to forty with hundreds (300
//   drawing-sized rectangles took 0.37 s with two stops, 1.7 s with 256),
//   and each element a gradient paints a little more. A stroke widens what a
//   shape covers (7,900 small squares stroked a million units wide covered
//   the window 7,900 times);
// - elements: each costs about 90 µs and 3 KB drawn alone (8,000 small
//   rectangles took 0.24 s at fit, 32,000 2 s and 95 MB; 2,091 groups of a
//   filled 24-curve outline and a stroke, 6,200 elements in 2 MiB, 0.9 s),
//   about 1 ms of CPU in the editor, which draws a spread more than once
//   (7,380 rectangles added 7 s of CPU and 100 MB to opening an album), a
//   copy about half as much;
// - copies: `use`, and what a mask, clip, filter or pattern reference draws
//   once more for every element that refers to it;
// - path data: outlines are filled point by point, about 0.8 µs a number
//   at fit for the long curves a tracer writes (traced ornaments of 0.6, 1.2
//   and 2.4 million numbers in 2, 4 and 8 MiB took 0.5, 1.5 and 2.9 s at
//   fit, 0.1 to 0.3 s zoomed, and 45 to 110 MB) and 2 µs for one outline of
//   a million (1.9 s at both zooms). A stroked outline costs far more where
//   it crosses itself: a walk of 256,000 numbers took 2.2 s at 200 %
//   stroked, 0.1 s filled, so a stroked outline weighs four times its
//   numbers. A dashed outline is stroked dash by dash (its length over the
//   dash period, each dash four numbers), so a tiny period on a long line
//   costs millions;
// - text: about 0.04 ms a character drawn alone, but about 1 ms of CPU a
//   character in the editor, which lays it out again for its page strip and
//   at every zoom (five texts of 990 characters added 5 s at fit and 3 s at
//   200 % to opening an album); one text element in time that grows with
//   the square of its length (2,000 characters took 1 s alone); and each
//   font the text is drawn in (a family list at a size) is made and looked
//   up again at every zoom: 5 to 28 ms each alone (280 sizes of one letter
//   took 1.7 s in an installed font, 7.8 s in the page's own, over 30 s in
//   a list of 200 missing fonts), so each weighs FONT_CHARS characters.
// What the window pays for each of these adds up, so besides a bound for
// each the budget bounds their sum, each against its own bound (`share`):
// a drawing may come near one bound, or halfway to all of them, not near
// all at once. The costliest drawing they accept (justUnder: each bound at
// about half, the share just under 2.5) took 8 to 11 s to open in the
// editor on this machine, shared with other work (load 15 to 40 on 8
// cores), an album with a small ornament 1.3 to 1.8 s; a spread holds one
// and a half such drawings. They keep a 2 MiB drawing of ordinary paths
// (share 1.83) and a 2 MiB traced ornament (0.6 million numbers, 0.23
// million in its largest outline; share 0.62), each opened in about 6 s.
// The cost of a drawing is therefore a small record, copies multiplied out:
//
//   {elements, buffers, paint, pathPoints, textChars, share, pathPointsOne, textCharsOne}
//
// where buffers and paint are counted in drawings (a picture or a paint as
// large as the drawing weighs 1 at weight 1), share is the sum of the five
// before it each over its bound, and the last two are the largest single
// path and text element. A drawing over `DRAWING_LIMITS` is
// refused by the sanitiser; a spread or a template adds its drawings up
// against `TOTAL_LIMITS`; and what the pictures take at a given zoom is
// bounded by `BUFFER_PIXEL_BUDGET`.

import {
  PAINTED, dashNumbers, dashPattern, drawingFrame, filterEntries, filterPictures, fontFamilyNames, isPrimitive, lengthOf, nonScalingStroke,
  outlineOf, patternTile, tileWeight, transformScale, viewportScale,
} from './weights.js';

export const DRAWING_LIMITS = Object.freeze({
  elements: 8_000,
  buffers: 12,
  paint: 4_000,
  pathPoints: 1_000_000,
  textChars: 2_400,
  share: 2.5,
  pathPointsOne: 320_000,
  textCharsOne: 1_000,
});

// An element the drawing holds costs the page about 30 KB (its node, its
// engine objects); a copy a reference makes, about half as much.
export const COPY_ELEMENT_WEIGHT = 0.5;

/** The sums a spread or a template may hold over all its drawings together. */
export const TOTAL_LIMITS = Object.freeze({
  elements: 1.5 * DRAWING_LIMITS.elements,
  buffers: 1.5 * DRAWING_LIMITS.buffers,
  paint: 1.5 * DRAWING_LIMITS.paint,
  pathPoints: 1.5 * DRAWING_LIMITS.pathPoints,
  textChars: 1.5 * DRAWING_LIMITS.textChars,
  share: 1.5 * DRAWING_LIMITS.share,
});

/** What a drawing is weighed by, element by element and copy by copy. */
export const WEIGHED = Object.freeze(['elements', 'buffers', 'paint', 'pathPoints', 'textChars']);
/** What drawings add up to on a spread or in a template: the weighed keys and their share. */
export const SUMMED = Object.freeze([...WEIGHED, 'share']);
const ALL_KEYS = Object.freeze([...SUMMED, 'pathPointsOne', 'textCharsOne']);

/**
 * The share of the budget a cost takes over all its weighed keys together,
 * each against its own bound: what the window pays for each adds up, so a
 * drawing near every bound at once would cost it several drawings' worth.
 * A drawing near one bound alone takes about 1.
 */
export function budgetShare(cost) {
  let share = 0;
  for (const key of WEIGHED) share += (cost[key] ?? 0) / DRAWING_LIMITS[key];
  return share;
}

// Buffer weights: a filter keeps its source and a result per primitive; a
// reference to no filter, and each filter function, counts as one blur.
export const FILTER_WEIGHT = 2;
/**
 * The least a picture weighs, however small what it holds: making one and
 * drawing into it costs about as much as filling a sixty-fourth of the
 * drawing with it (5,000 blurred 10-unit squares took 2.2 s).
 */
export const PICTURE_FLOOR = 1 / 64;

// Paint weights, per drawing area painted (a solid fill weighs 1): what the
// engine pays per pixel for each way of painting, against a solid fill.
/** A gradient of two stops; each further stop adds STOP_WEIGHT, up to GRADIENT_WEIGHT_MAX. */
export const GRADIENT_WEIGHT = 8;
export const STOP_WEIGHT = 0.125;
export const GRADIENT_WEIGHT_MAX = 40;
/** A pattern fill or stroke, besides its tile pictures. */
export const PATTERN_WEIGHT = 8;
/** What the engine pays to set up a gradient or a pattern for one element, in drawing areas, and per stop. */
export const PAINT_SERVER_ELEMENT = 1 / 4;
export const STOP_ELEMENT = 1 / 256;
/** A transparency layer (opacity below 1, isolation) and a blended one, and what setting up a blended one costs. */
export const LAYER_WEIGHT = 2;
export const BLEND_WEIGHT = 6;
export const BLEND_ELEMENT = 1 / 4;
/** A stroked outline is drawn as one about four times its numbers (its two sides and its joins). */
export const STROKE_NUMBERS = 4;
/** The most one element paints, in drawing areas: what is past the window is not painted. */
export const PAINT_ONE_MAX = 4;
/** The characters each distinct font (a family list at a size) weighs: the engine makes and looks up a font for each. */
export const FONT_CHARS = 100;

/**
 * What the buffers of the drawings on one screen may take, in device pixels
 * (4 bytes each): one masked element drawn over 1,000 × 1,000 pixels counts
 * a million. The engine makes no buffer larger than 4096 × 4096.
 */
export const BUFFER_PIXEL_BUDGET = 160_000_000;
export const BUFFER_PIXELS_MAX = 4096 * 4096;

export const emptyCost = () => ({ elements: 0, buffers: 0, paint: 0, pathPoints: 0, textChars: 0, share: 0, pathPointsOne: 0, textCharsOne: 0 });

/** `a` + `b` for the summed keys, the larger for the single-element ones. */
export function addCost(a, b) {
  const out = { ...a };
  for (const key of SUMMED) out[key] = (a[key] ?? 0) + (b[key] ?? 0);
  out.pathPointsOne = Math.max(a.pathPointsOne ?? 0, b.pathPointsOne ?? 0);
  out.textCharsOne = Math.max(a.textCharsOne ?? 0, b.textCharsOne ?? 0);
  return out;
}

/**
 * The limits one more drawing is read under when `total` (summed keys) is
 * already spent of a spread's or template's TOTAL_LIMITS: each the drawing's
 * own limit or what is left of the total, the smaller.
 */
export function limitsLeft(total) {
  const left = { ...DRAWING_LIMITS };
  for (const k of SUMMED) left[k] = Math.min(DRAWING_LIMITS[k], TOTAL_LIMITS[k] - total[k]);
  return left;
}

/** The first key of `cost` over `limits` (in the order of ALL_KEYS), or null. */
export function overLimit(cost, limits = DRAWING_LIMITS) {
  for (const key of ALL_KEYS) {
    if (limits[key] !== undefined && (cost[key] ?? 0) > limits[key]) return key;
  }
  return null;
}

/**
 * Device pixels the pictures of a drawing take when it is drawn over `box`
 * (layout units) at `ppu` device pixels per unit: its buffers count them in
 * drawings, each picture as large as what it holds (the engine makes none
 * larger than 4096 × 4096, which only makes this more than it takes).
 */
export function bufferPixels(cost, box, ppu) {
  if (!cost || !(cost.buffers > 0)) return 0;
  const w = Math.abs(box?.width ?? 0) * ppu;
  const h = Math.abs(box?.height ?? 0) * ppu;
  const area = w * h;
  return Number.isFinite(area) ? cost.buffers * area : Infinity;
}

/**
 * How many numbers a path's `d` or a `points` list holds (each coordinate,
 * radius and flag one; flags written together count as one).
 */
export function countNumbers(text) {
  if (typeof text !== 'string') return 0;
  let n = 0;
  let inNumber = false;
  let dot = false;
  let exponent = false;
  let previous = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c >= 48 && c <= 57) {
      if (!inNumber) {
        n += 1;
        inNumber = true;
        dot = false;
        exponent = false;
      }
    } else if (c === 46) {
      if (!inNumber || dot || exponent) {
        n += 1;
        inNumber = true;
        exponent = false;
      }
      dot = true;
    } else if ((c === 101 || c === 69) && inNumber && !exponent) {
      exponent = true;
    } else if ((c === 45 || c === 43) && inNumber && (previous === 101 || previous === 69)) {
      // the sign of an exponent
    } else {
      inNumber = false;
    }
    previous = c;
  }
  return n;
}

const URL_REF = /url\(#([^)\s]+)\)/;
const refOf = (value) => {
  const m = typeof value === 'string' ? URL_REF.exec(value) : null;
  return m ? m[1] : null;
};
const propertyOf = (node, name) => node.style?.[name] ?? node.attrs?.[name];
// The style's value and the attribute's, when both are set and differ: a
// style sheet may still override an attribute that was counted as it was
// read, so the cost takes whichever of the two weighs more.
const NONE = Object.freeze([]);
const valuesOf = (node, name) => {
  const style = node.style?.[name];
  const attr = node.attrs?.[name];
  if (style === undefined) return attr === undefined ? NONE : [attr];
  return attr === undefined || attr === style ? [style] : [style, attr];
};
const isSet = (value) => typeof value === 'string' && value.trim() !== '' && value.trim() !== 'none';
const PAINTS = Object.freeze(['fill', 'stroke']);
const hasUrl = (value) => typeof value === 'string' && value.includes('url(');
// The properties that can make an element draw into a picture or a layer of its own.
const PICTURE_PROPERTIES = ['mask', 'filter', 'clip-path', 'opacity', 'mix-blend-mode', 'isolation'];
const weighedBy = (holder) => {
  if (!holder) return false;
  for (const name of PICTURE_PROPERTIES) if (holder[name] !== undefined) return true;
  return false;
};
const SIMPLE_CLIP_CHILDREN = new Set(['rect', 'circle', 'ellipse', 'path', 'polygon', 'polyline', 'line']);
const GRADIENTS = new Set(['linearGradient', 'radialGradient']);
const SOLID = Object.freeze({ weight: 1, setup: 0 });
// A character takes about six tenths of its font size across and one down.
const TEXT_CELL = 0.6;

/** An opacity value below 1 (a number or a percentage). */
function translucent(value) {
  if (typeof value !== 'string') return false;
  const t = value.trim();
  const n = parseFloat(t);
  if (!Number.isFinite(n)) return false;
  return (t.endsWith('%') ? n / 100 : n) < 1;
}

/**
 * The index both walks over a sanitised tree share: `ids` maps an id's key
 * to the first element carrying it; the children of element i are
 * `children[childStart[i]]` up to `children[childStart[i + 1]]`, in
 * document order. `kept` lists the elements as [node, ..., ..., parent index]
 * (parent -1 for the root).
 */
export function indexTree(kept, idOf) {
  const n = kept.length;
  const ids = new Map();
  const childStart = new Int32Array(n + 1);
  for (let i = 0; i < n; i += 1) {
    const [node, , , parent] = kept[i];
    if (parent >= 0) childStart[parent + 1] += 1;
    if (typeof node.attrs.id === 'string') {
      const key = idOf(node.attrs.id);
      if (!ids.has(key)) ids.set(key, i);
    }
  }
  for (let i = 0; i < n; i += 1) childStart[i + 1] += childStart[i];
  const children = new Int32Array(Math.max(0, n - 1));
  const filled = childStart.slice(0, n);
  for (let i = 0; i < n; i += 1) {
    const parent = kept[i][3];
    if (parent >= 0) {
      children[filled[parent]] = i;
      filled[parent] += 1;
    }
  }
  return { ids, childStart, children };
}

/**
 * What each element of a sanitised tree is drawn with, read down the tree
 * as the engine inherits it: `scale` (how much the element is enlarged
 * against the drawing: transforms, nested viewports), the `fill` and
 * `stroke` it is painted with, its `dash` pattern, its `strokeWidth` (user
 * units), its `fontSize` and `fontFamily`.
 * `kept` as for drawingCost; `frame` the drawing's size (weights.js).
 */
export function paintContext(kept, frame) {
  const n = kept.length;
  const scale = new Float64Array(n);
  const fill = new Array(n);
  const stroke = new Array(n);
  const dash = new Array(n);
  const fontSize = new Float64Array(n);
  const strokeWidth = new Float64Array(n);
  const fontFamily = new Array(n);
  const diagonal = Math.hypot(frame.width, frame.height) / Math.SQRT2;
  const inherited = (own, parentValue) => (own === undefined || own.trim() === 'inherit' ? parentValue : own);
  // A symbol is drawn in the viewport of the uses that copy it: the largest of them.
  const useViewport = new Map();
  for (let i = 0; i < n; i += 1) {
    const { tag, attrs } = kept[i][0];
    if (tag !== 'use' || typeof attrs.href !== 'string') continue;
    const name = attrs.href.slice(1);
    const had = useViewport.get(name) ?? { width: 0, height: 0 };
    useViewport.set(name, {
      width: Math.max(had.width, Math.abs(lengthOf(attrs.width, frame.width, frame.width))),
      height: Math.max(had.height, Math.abs(lengthOf(attrs.height, frame.height, frame.height))),
    });
  }
  for (let i = 0; i < n; i += 1) {
    const [node, , , parent] = kept[i];
    const up = parent >= 0 ? parent : -1;
    let s = up >= 0 ? scale[up] : 1;
    if (i > 0) s *= transformScale(node.attrs.transform);
    if (node.tag === 'svg' && i > 0) s *= viewportScale(node.attrs, frame);
    else if (node.tag === 'symbol') {
      const used = typeof node.attrs.id === 'string' ? useViewport.get(node.attrs.id) : undefined;
      s *= viewportScale(used ? { width: String(used.width), height: String(used.height), ...node.attrs } : node.attrs, frame);
    }
    scale[i] = Math.min(1e12, s);
    fill[i] = inherited(propertyOf(node, 'fill'), up >= 0 ? fill[up] : undefined);
    stroke[i] = inherited(propertyOf(node, 'stroke'), up >= 0 ? stroke[up] : undefined);
    const ownDash = propertyOf(node, 'stroke-dasharray');
    const d = ownDash === undefined ? undefined : dashPattern(ownDash, frame);
    dash[i] = d === undefined || (typeof ownDash === 'string' && ownDash.trim() === 'inherit') ? (up >= 0 ? dash[up] : null) : d || null;
    const parentSize = up >= 0 ? fontSize[up] : 16;
    const size = lengthOf(propertyOf(node, 'font-size'), parentSize, parentSize);
    fontSize[i] = Number.isFinite(size) && size > 0 ? Math.min(size, 1e9) : parentSize;
    const parentWidth = up >= 0 ? strokeWidth[up] : 1;
    const width = lengthOf(propertyOf(node, 'stroke-width'), diagonal, parentWidth);
    strokeWidth[i] = Number.isFinite(width) && width >= 0 ? Math.min(width, 1e12) : parentWidth;
    fontFamily[i] = inherited(propertyOf(node, 'font-family'), up >= 0 ? fontFamily[up] : undefined);
  }
  return { scale, fill, stroke, dash, fontSize, strokeWidth, fontFamily, outlines: new Array(n) };
}

/**
 * The cost of a sanitised tree, copies multiplied out. `kept` lists its
 * elements in document order as [node, ..., ..., parent index] (parent -1 for
 * the root); `idOf` gives the key an id is found under (a reference resolves
 * to the first element with the key). Sums saturate at `cap` (a record of
 * the summed keys), so a bomb costs no more than its bound to count.
 * `frame` is the drawing's size in its own units (its viewBox), which
 * pictures and painted areas are weighed against.
 */
export function drawingCost(kept, idOf, cap, frame = drawingFrame(kept[0]?.[0]?.attrs), context = paintContext(kept, frame)) {
  const n = kept.length;
  const cost = emptyCost();
  if (n === 0) return cost;
  const { ids, childStart, children } = indexTree(kept, idOf);
  const find = (name) => (name === null ? -1 : ids.get(idOf(name)) ?? -1);
  const tagAt = (i) => kept[i][0].tag;
  const { scale } = context;
  const frameArea = frame.width * frame.height;
  const nodeOf = (name) => {
    const i = find(name);
    return i >= 0 ? kept[i][0] : undefined;
  };
  const primitives = (f) => {
    let count = 0;
    for (let k = childStart[f]; k < childStart[f + 1]; k += 1) if (isPrimitive(tagAt(children[k]))) count += 1;
    return count;
  };
  // Outlines are read once for both readings of a drawing.
  const outlines = context.outlines;
  // A dashed use dashes what it copies: then every outline's length counts.
  if (context.useDashes === undefined) context.useDashes = kept.some(([node], i) => node.tag === 'use' && context.dash[i] !== null && context.dash[i] !== undefined);
  const { useDashes } = context;
  const outlineAt = (i) => {
    let o = outlines[i];
    if (o === undefined) {
      const node = kept[i][0];
      let chars = 0;
      for (const child of node.children) if (child.text !== undefined) chars += child.text.length;
      o = outlineOf(node, frame, { chars, fontSize: context.fontSize[i] });
      o = { ...o, length: Number.isFinite(o.length) ? Math.min(o.length, Number.MAX_SAFE_INTEGER) : Number.MAX_SAFE_INTEGER };
      outlines[i] = o;
    }
    return o;
  };
  // The tile a pattern paint draws for each element (-1 when the paint is no pattern).
  const tileOf = new Map();
  const patternAt = (value) => {
    const target = find(refOf(value));
    if (target < 0 || tagAt(target) !== 'pattern') return -1;
    if (!tileOf.has(target)) tileOf.set(target, patternTile(kept[target][0], nodeOf));
    return target;
  };
  // The stops a gradient paints with, its own or those of the gradient it names (at most eight deep).
  const stopsOf = new Map();
  const gradientStops = (g) => {
    if (stopsOf.has(g)) return stopsOf.get(g);
    let count = 0;
    for (let at = g, hop = 0; at >= 0 && hop < 8 && count === 0; hop += 1) {
      for (let k = childStart[at]; k < childStart[at + 1]; k += 1) if (tagAt(children[k]) === 'stop') count += 1;
      const href = kept[at][0].attrs.href;
      at = typeof href === 'string' ? find(href.slice(1)) : -1;
      if (at >= 0 && !GRADIENTS.has(tagAt(at))) at = -1;
    }
    stopsOf.set(g, count);
    return count;
  };
  // How a paint value paints: {weight per area, setup per element}, null for none.
  const paintOf = (value) => {
    if (typeof value !== 'string') return SOLID;
    const t = value.trim();
    if (t === 'none') return null;
    if (!t.includes('url(')) return SOLID;
    const target = find(refOf(t));
    if (target < 0) return t.replace(/^url\([^)]*\)\s*/, '') === 'none' || !/\)\s*\S/.test(t) ? null : SOLID;
    if (tagAt(target) === 'pattern') return { weight: PATTERN_WEIGHT, setup: PAINT_SERVER_ELEMENT };
    if (!GRADIENTS.has(tagAt(target))) return null;
    const stops = gradientStops(target);
    if (stops === 0) return null;
    return {
      weight: Math.min(GRADIENT_WEIGHT_MAX, GRADIENT_WEIGHT + Math.max(0, stops - 2) * STOP_WEIGHT),
      setup: PAINT_SERVER_ELEMENT + stops * STOP_ELEMENT,
    };
  };
  // What a painted element covers against the drawing, before its scale: its
  // extent widened by its stroke; a text, its characters at its font size.
  const extentAt = (i) => {
    const node = kept[i][0];
    if (node.tag === 'text' || node.tag === 'tspan' || node.tag === 'textPath') {
      let chars = 0;
      for (const child of node.children) if (child.text !== undefined) chars += child.text.length;
      const size = context.fontSize[i];
      return (chars * size * size * TEXT_CELL) / frameArea;
    }
    const o = outlineAt(i);
    const stroked = paintOf(context.stroke[i]) !== null && context.stroke[i] !== undefined;
    // A stroke that keeps its width whatever the scale is as wide at the drawing's scale as it says.
    const width = nonScalingStroke(node) ? context.strokeWidth[i] / Math.max(scale[i], 1e-12) : context.strokeWidth[i];
    const widen = stroked ? width : 0;
    const area = ((o.width ?? frame.width) + widen) * ((o.height ?? frame.height) + widen);
    return Number.isFinite(area) ? area / frameArea : Number.MAX_SAFE_INTEGER;
  };

  // Own costs, and the references each element draws again.
  const own = WEIGHED.map(() => new Float64Array(n));
  const [ownElements, ownBuffers, ownPaint, ownPoints, ownText] = own;
  const ownLength = new Float64Array(n);
  const ownShapes = new Float64Array(n);
  const ownArea = new Float64Array(n);
  const refs = new Array(n);
  const textSum = new Float64Array(n);
  const fonts = new Set();
  for (let i = 0; i < n; i += 1) {
    const node = kept[i][0];
    ownElements[i] = 1;
    // Most elements set none of what makes pictures or layers: they are passed over quickly.
    const painted = PAINTED.has(node.tag);
    const weighed = weighedBy(node.attrs) || weighedBy(node.style) || (painted && (hasUrl(context.fill[i]) || hasUrl(context.stroke[i])));
    let text = 0;
    let hasElements = false;
    for (const child of node.children) {
      if (child.text !== undefined) text += child.text.length;
      else hasElements = true;
    }
    ownText[i] = text;
    textSum[i] = text;
    if (text > 0) fonts.add(`${Math.round(context.fontSize[i] * scale[i] * 100) / 100}|${fontFamilyNames(context.fontFamily[i]).join(',')}`);
    let points = countNumbers(node.attrs.d) + countNumbers(node.attrs.points);
    // The area a painted element covers at its scale, what it paints with, and how many pixels that is.
    let area = 0;
    let fill = null;
    let stroke = null;
    if (painted) {
      fill = paintOf(context.fill[i]);
      stroke = context.stroke[i] === undefined ? null : paintOf(context.stroke[i]);
      if (stroke !== null) points *= STROKE_NUMBERS;
      // Its length counts only where dashes may run along it.
      ownLength[i] = context.dash[i] || useDashes ? outlineAt(i).length : 0;
      ownShapes[i] = 1;
      points += dashNumbers(context.dash[i], ownLength[i], node.attrs.pathLength);
      if (fill !== null || stroke !== null) {
        area = Math.min(PAINT_ONE_MAX, extentAt(i) * scale[i] ** 2);
        ownArea[i] = area;
        ownPaint[i] = area * Math.max(fill?.weight ?? 0, stroke?.weight ?? 0) + (fill?.setup ?? 0) + (stroke?.setup ?? 0);
      }
    }
    ownPoints[i] = points;
    if (points > cost.pathPointsOne) cost.pathPointsOne = points;
    const list = [];
    // What a `use` copies, and the tile an empty pattern takes from the one it names.
    if (node.tag === 'use' && typeof node.attrs.href === 'string') {
      const target = find(node.attrs.href.slice(1));
      if (target >= 0) list.push(target);
    }
    if (node.tag === 'pattern' && typeof node.attrs.href === 'string' && !hasElements) {
      const target = find(node.attrs.href.slice(1));
      if (target >= 0 && tagAt(target) === 'pattern') list.push(target);
    }
    if (!weighed) {
      refs[i] = list.length > 0 ? list : NONE;
      continue;
    }
    // Pictures of their own are as large as the element at its scale (the
    // whole drawing for what has no outline of its own), at least the floor.
    let pictures = 0;
    let masked = false;
    for (const value of valuesOf(node, 'mask')) {
      if (!isSet(value)) continue;
      masked = true;
      const target = find(refOf(value));
      if (target >= 0) list.push(target);
    }
    if (masked) pictures += 1;
    // A filter list: each reference makes its filter's pictures, each function its own.
    let filterWeight = 0;
    for (const value of valuesOf(node, 'filter')) {
      if (!isSet(value)) continue;
      const { refs: names, functions } = filterEntries(value);
      let weight = functions.length * FILTER_WEIGHT;
      for (const name of names) {
        const target = find(name);
        if (target >= 0 && tagAt(target) === 'filter') {
          weight += filterPictures(primitives(target), FILTER_WEIGHT);
          list.push(target);
        } else weight += FILTER_WEIGHT;
      }
      filterWeight = Math.max(filterWeight, weight || FILTER_WEIGHT);
    }
    pictures += filterWeight;
    let complexClip = false;
    for (const value of valuesOf(node, 'clip-path')) {
      const clip = find(refOf(value));
      if (clip < 0) continue;
      list.push(clip);
      const count = childStart[clip + 1] - childStart[clip];
      let complex = count > 1;
      for (let k = childStart[clip]; !complex && k < childStart[clip + 1]; k += 1) {
        const child = kept[children[k]][0];
        complex = !SIMPLE_CLIP_CHILDREN.has(child.tag) || propertyOf(child, 'clip-path') !== undefined;
      }
      complexClip ||= complex;
    }
    if (complexClip) pictures += 1;
    const covered = painted ? extentAt(i) * scale[i] ** 2 : scale[i] ** 2;
    let buffers = pictures * Math.max(PICTURE_FLOOR, covered);
    // Transparency layers, on shapes as on groups: painted over what the element covers.
    let layers = 0;
    if (valuesOf(node, 'opacity').some(translucent)) layers += LAYER_WEIGHT;
    if (valuesOf(node, 'isolation').some((v) => v.trim().toLowerCase() === 'isolate') && (hasElements || !painted)) layers += LAYER_WEIGHT;
    if (valuesOf(node, 'mix-blend-mode').some((v) => v.trim().toLowerCase() !== 'normal')) {
      layers += BLEND_WEIGHT;
      ownPaint[i] += BLEND_ELEMENT;
    }
    if (layers > 0) ownPaint[i] += layers * (painted ? area || Math.min(PAINT_ONE_MAX, covered) : Math.min(PAINT_ONE_MAX, covered));
    // A pattern paints a tile picture of its own for each element it fills and each it strokes.
    if (painted) {
      for (const paint of PAINTS) {
        let weight = 0;
        let target = -1;
        const inherited = context[paint][i];
        for (const value of inherited === undefined ? valuesOf(node, paint) : [inherited, ...valuesOf(node, paint)]) {
          if (typeof value !== 'string' || !value.includes('url(')) continue;
          const t = patternAt(value);
          if (t < 0) continue;
          target = t;
          weight = Math.max(weight, tileWeight(tileOf.get(t), scale[i], outlineAt(i), frame, PICTURE_FLOOR));
        }
        if (target >= 0) {
          list.push(target);
          buffers += weight;
        }
      }
    }
    ownBuffers[i] = buffers;
    refs[i] = list.length > 0 ? list : NONE;
  }
  // The characters of each text element: its own and those of its tspans.
  for (let i = n - 1; i > 0; i -= 1) textSum[kept[i][3]] += textSum[i];
  for (let i = 0; i < n; i += 1) if (tagAt(i) === 'text' && textSum[i] > cost.textCharsOne) cost.textCharsOne = textSum[i];

  // Drawn cost of each subtree, references included, by a walk that keeps its
  // own stack (no call depth); a reference back into the walk is a cycle the
  // engines refuse to draw, and is not followed.
  const capOf = WEIGHED.map((key) => cap[key]);
  const sum = WEIGHED.map(() => new Float64Array(n));
  const [ELEMENTS, BUFFERS, PAINT, POINTS] = [0, 1, 2, 3];
  const NEW = 0;
  const ACTIVE = 1;
  const DONE = 2;
  const state = new Uint8Array(n);
  const stack = new Int32Array(n);
  const edge = new Int32Array(n);
  // Beside the summed keys: the outline length, the painted elements and
  // the painted area of each subtree, copies included, for what a use's own
  // dashes and paint add to everything it copies.
  const length = new Float64Array(n);
  const shapes = new Float64Array(n);
  const covers = new Float64Array(n);
  const addInto = (to, from, copy) => {
    const extra = WEIGHED.map(() => 0);
    let factor = 1;
    if (copy) {
      // A copy drawn larger than its original makes larger pictures and paints more.
      const base = kept[from][3] >= 0 ? scale[kept[from][3]] : 1;
      factor = Math.max(1, (scale[to] / base) ** 2);
      if (tagAt(to) === 'use') {
        extra[POINTS] = dashNumbers(context.dash[to], length[from], undefined);
        for (const paint of PAINTS) {
          const t = patternAt(context[paint][to]);
          if (t >= 0) extra[BUFFERS] += shapes[from] * tileWeight(tileOf.get(t), scale[to], null, frame, PICTURE_FLOOR);
          const how = context[paint][to] === undefined ? null : paintOf(context[paint][to]);
          if (how !== null && how !== SOLID) extra[PAINT] += covers[from] * factor * how.weight + shapes[from] * how.setup;
        }
      }
    }
    // What a mask, a clip or a pattern holds is drawn into its picture, which
    // its buffers weigh: only a use paints its copy on the page again.
    const paints = !copy || tagAt(to) === 'use';
    for (let k = 0; k < WEIGHED.length; k += 1) {
      let add = k === ELEMENTS && copy ? sum[k][from] * COPY_ELEMENT_WEIGHT : sum[k][from];
      if (k === BUFFERS || k === PAINT) add *= factor;
      if (k === PAINT && !paints) add = 0;
      sum[k][to] = Math.min(capOf[k], sum[k][to] + add + extra[k]);
    }
    length[to] = Math.min(Number.MAX_SAFE_INTEGER, length[to] + length[from]);
    shapes[to] = Math.min(Number.MAX_SAFE_INTEGER, shapes[to] + shapes[from]);
    if (paints) covers[to] = Math.min(Number.MAX_SAFE_INTEGER, covers[to] + covers[from] * factor);
  };
  let depth = 0;
  const enter = (i) => {
    state[i] = ACTIVE;
    length[i] = ownLength[i];
    shapes[i] = ownShapes[i];
    covers[i] = ownArea[i];
    for (let k = 0; k < WEIGHED.length; k += 1) sum[k][i] = Math.min(capOf[k], own[k][i]);
    edge[i] = 0;
    stack[depth] = i;
    depth += 1;
  };
  enter(0);
  while (depth > 0) {
    const v = stack[depth - 1];
    const count = childStart[v + 1] - childStart[v];
    const total = count + refs[v].length;
    let next = -1;
    while (next < 0 && edge[v] < total) {
      const k = edge[v];
      edge[v] += 1;
      const w = k < count ? children[childStart[v] + k] : refs[v][k - count];
      if (state[w] === NEW) next = w;
      else if (state[w] === DONE) addInto(v, w, k >= count);
    }
    if (next >= 0) {
      enter(next);
      continue;
    }
    state[v] = DONE;
    depth -= 1;
    if (depth > 0) {
      const parent = stack[depth - 1];
      addInto(parent, v, edge[parent] > childStart[parent + 1] - childStart[parent]);
    }
  }
  WEIGHED.forEach((key, k) => { cost[key] = sum[k][0]; });
  // Each font the text is drawn in (a family list at a size) is made and looked up once.
  cost.textChars = Math.min(cap.textChars ?? Infinity, cost.textChars + fonts.size * FONT_CHARS);
  cost.share = Math.min(cap.share ?? Infinity, budgetShare(cost));
  return cost;
}
