// What drawing an SVG costs the window's engine, and the bounds on it.
//
// WebKitGTK paints without a GPU. Measured in the real window, what makes a
// drawing heavy is not its file size but:
// - parts that need a buffer of their own: each masked, filtered or
//   multi-child clipped element keeps an offscreen picture as large as it is
//   drawn (a filter one for its source and one per primitive), so a thousand
//   of them over an ornament take gigabytes once the canvas zooms in; so
//   does a group drawn translucent, blended or isolated (a transparency
//   layer), and every element filled or stroked with a pattern (a tile
//   picture as large as the tile at the drawing's scale, counted in
//   drawing-sized buffers, at least one). Content a transform or a nested
//   viewport enlarges makes buffers that much larger;
// - elements: each costs the page about 16 KB (25,000 small rectangles took
//   400 MB and 40,000 took 1.3 GB), a copy about half as much;
// - copies: `use`, and what a mask, clip, filter or pattern reference draws
//   once more for every element that refers to it;
// - path data: outlines are filled and stroked point by point, and many
//   points over each other cost far more than their count; a dashed outline
//   is stroked dash by dash (its length over the dash period, each dash four
//   numbers), so a tiny period on a long line costs millions;
// - text: about 0.2 ms a character, and one text element lays out in time
//   that grows with the square of its length (5,000 characters took 13 s).
// The bounds below keep the costliest drawing they accept (just under every
// one of them) at about 2 s and 250 MB, and a spread at one and a half such
// drawings.
// The cost of a drawing is therefore a small record, copies multiplied out:
//
//   {elements, buffers, pathPoints, textChars, pathPointsOne, textCharsOne}
//
// where the last two are the largest single path and text element. A
// drawing over `DRAWING_LIMITS` is refused by the sanitiser; a spread or a
// template adds its drawings up against `TOTAL_LIMITS`; and what the
// buffers take at a given zoom is bounded by `BUFFER_PIXEL_BUDGET`.

import {
  GROUPING, PAINTED, dashNumbers, dashPattern, drawingFrame, filterEntries, filterPictures, isPrimitive, lengthOf, outlineOf, patternTile,
  tileWeight, transformScale, viewportScale,
} from './weights.js';

export const DRAWING_LIMITS = Object.freeze({
  elements: 8_000,
  buffers: 32,
  pathPoints: 200_000,
  textChars: 1_500,
  pathPointsOne: 16_000,
  textCharsOne: 300,
});

// An element the drawing holds costs the page about 30 KB (its node, its
// engine objects); a copy a reference makes, about half as much.
export const COPY_ELEMENT_WEIGHT = 0.5;

/** The sums a spread or a template may hold over all its drawings together. */
export const TOTAL_LIMITS = Object.freeze({
  elements: 1.5 * DRAWING_LIMITS.elements,
  buffers: 1.5 * DRAWING_LIMITS.buffers,
  pathPoints: 1.5 * DRAWING_LIMITS.pathPoints,
  textChars: 1.5 * DRAWING_LIMITS.textChars,
});

export const SUMMED = Object.freeze(['elements', 'buffers', 'pathPoints', 'textChars']);
const ALL_KEYS = Object.freeze([...SUMMED, 'pathPointsOne', 'textCharsOne']);

// Buffer weights: a filter keeps its source and a result per primitive; a
// reference to no filter, and each filter function, counts as one blur.
export const FILTER_WEIGHT = 2;

/**
 * What the buffers of the drawings on one screen may take, in device pixels
 * (4 bytes each): one masked element drawn over 1,000 × 1,000 pixels counts
 * a million. The engine makes no buffer larger than 4096 × 4096.
 */
export const BUFFER_PIXEL_BUDGET = 160_000_000;
export const BUFFER_PIXELS_MAX = 4096 * 4096;

export const emptyCost = () => ({ elements: 0, buffers: 0, pathPoints: 0, textChars: 0, pathPointsOne: 0, textCharsOne: 0 });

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
 * Device pixels the buffers of a drawing take when it is drawn over `box`
 * (layout units) at `ppu` device pixels per unit: every buffered element is
 * taken as large as the whole drawing, up to the engine's largest buffer.
 */
export function bufferPixels(cost, box, ppu) {
  if (!cost || !(cost.buffers > 0)) return 0;
  const w = Math.abs(box?.width ?? 0) * ppu;
  const h = Math.abs(box?.height ?? 0) * ppu;
  const area = Number.isFinite(w * h) ? Math.min(BUFFER_PIXELS_MAX, w * h) : BUFFER_PIXELS_MAX;
  return cost.buffers * area;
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
// The properties that can make an element draw into pictures of its own.
const WEIGHED = ['mask', 'filter', 'clip-path', 'opacity', 'mix-blend-mode', 'isolation'];
const weighedBy = (holder) => {
  if (!holder) return false;
  for (const name of WEIGHED) if (holder[name] !== undefined) return true;
  return false;
};
const SIMPLE_CLIP_CHILDREN = new Set(['rect', 'circle', 'ellipse', 'path', 'polygon', 'polyline', 'line']);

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
 * `stroke` it is painted with, its `dash` pattern and its `fontSize`.
 * `kept` as for drawingCost; `frame` the drawing's size (weights.js).
 */
export function paintContext(kept, frame) {
  const n = kept.length;
  const scale = new Float64Array(n);
  const fill = new Array(n);
  const stroke = new Array(n);
  const dash = new Array(n);
  const fontSize = new Float64Array(n);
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
  }
  return { scale, fill, stroke, dash, fontSize, outlines: new Array(n) };
}

/**
 * The cost of a sanitised tree, copies multiplied out. `kept` lists its
 * elements in document order as [node, ..., ..., parent index] (parent -1 for
 * the root); `idOf` gives the key an id is found under (a reference resolves
 * to the first element with the key). Sums saturate at `cap` (a record of
 * the summed keys), so a bomb costs no more than its bound to count.
 * `frame` is the drawing's size in its own units (its viewBox), which
 * pattern tiles and transparency layers are weighed against.
 */
export function drawingCost(kept, idOf, cap, frame = drawingFrame(kept[0]?.[0]?.attrs), context = paintContext(kept, frame)) {
  const n = kept.length;
  const cost = emptyCost();
  if (n === 0) return cost;
  const { ids, childStart, children } = indexTree(kept, idOf);
  const find = (name) => (name === null ? -1 : ids.get(idOf(name)) ?? -1);
  const tagAt = (i) => kept[i][0].tag;
  const { scale } = context;
  const nodeOf = (name) => {
    const i = find(name);
    return i >= 0 ? kept[i][0] : undefined;
  };
  const primitives = (f) => {
    let count = 0;
    for (let k = childStart[f]; k < childStart[f + 1]; k += 1) if (isPrimitive(tagAt(children[k]))) count += 1;
    return count;
  };
  // Outlines are read only for painted elements, once for both readings of a drawing.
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
  // What one painted element pays for a pattern paint: the tile's buffers (0 when it is not a pattern).
  const tileOf = new Map();
  const patternAt = (value) => {
    const target = find(refOf(value));
    if (target < 0 || tagAt(target) !== 'pattern') return -1;
    if (!tileOf.has(target)) tileOf.set(target, patternTile(kept[target][0], nodeOf));
    return target;
  };

  // Own costs, and the references each element draws again.
  const own = SUMMED.map(() => new Float64Array(n));
  const [ownElements, ownBuffers, ownPoints, ownText] = own;
  const ownLength = new Float64Array(n);
  const ownShapes = new Float64Array(n);
  const refs = new Array(n);
  const textSum = new Float64Array(n);
  for (let i = 0; i < n; i += 1) {
    const node = kept[i][0];
    ownElements[i] = 1;
    // Most elements set none of what makes pictures: they are passed over quickly.
    const weighed = weighedBy(node.attrs) || weighedBy(node.style) || (PAINTED.has(node.tag) && (hasUrl(context.fill[i]) || hasUrl(context.stroke[i])));
    let text = 0;
    let hasElements = false;
    for (const child of node.children) {
      if (child.text !== undefined) text += child.text.length;
      else hasElements = true;
    }
    ownText[i] = text;
    textSum[i] = text;
    const painted = PAINTED.has(node.tag);
    let points = countNumbers(node.attrs.d) + countNumbers(node.attrs.points);
    if (painted) {
      // Its length counts only where dashes may run along it.
      ownLength[i] = context.dash[i] || useDashes ? outlineAt(i).length : 0;
      ownShapes[i] = 1;
      points += dashNumbers(context.dash[i], ownLength[i], node.attrs.pathLength);
    }
    ownPoints[i] = points;
    if (points > cost.pathPointsOne) cost.pathPointsOne = points;
    const list = [];
    let buffers = 0;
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
    let masked = false;
    for (const value of valuesOf(node, 'mask')) {
      if (!isSet(value)) continue;
      masked = true;
      const target = find(refOf(value));
      if (target >= 0) list.push(target);
    }
    if (masked) buffers += 1;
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
    buffers += filterWeight;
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
    if (complexClip) buffers += 1;
    // Transparency layers: a group drawn translucent, any blend and an isolated group.
    if ((GROUPING.has(node.tag) || hasElements) && valuesOf(node, 'opacity').some(translucent)) buffers += 1;
    if (valuesOf(node, 'mix-blend-mode').some((v) => v.trim().toLowerCase() !== 'normal')) buffers += 1;
    if (valuesOf(node, 'isolation').some((v) => v.trim().toLowerCase() === 'isolate')) buffers += 1;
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
          weight = Math.max(weight, tileWeight(tileOf.get(t), scale[i], outlineAt(i), frame));
        }
        if (target >= 0) {
          list.push(target);
          buffers += weight / Math.max(1, scale[i] ** 2);
        }
      }
    }
    ownBuffers[i] = buffers * Math.max(1, scale[i] ** 2);
    refs[i] = list.length > 0 ? list : NONE;
  }
  // The characters of each text element: its own and those of its tspans.
  for (let i = n - 1; i > 0; i -= 1) textSum[kept[i][3]] += textSum[i];
  for (let i = 0; i < n; i += 1) if (tagAt(i) === 'text' && textSum[i] > cost.textCharsOne) cost.textCharsOne = textSum[i];

  // Drawn cost of each subtree, references included, by a walk that keeps its
  // own stack (no call depth); a reference back into the walk is a cycle the
  // engines refuse to draw, and is not followed.
  const capOf = SUMMED.map((key) => cap[key]);
  const sum = SUMMED.map(() => new Float64Array(n));
  const NEW = 0;
  const ACTIVE = 1;
  const DONE = 2;
  const state = new Uint8Array(n);
  const stack = new Int32Array(n);
  const edge = new Int32Array(n);
  // Beside the summed keys: the outline length and the painted elements of
  // each subtree, copies included, for what a use's own dashes and pattern
  // paint add to everything it copies.
  const length = new Float64Array(n);
  const shapes = new Float64Array(n);
  const addInto = (to, from, copy) => {
    const extra = [0, 0, 0, 0];
    let bufferFactor = 1;
    if (copy) {
      // A copy drawn larger than its original makes larger buffers.
      const base = kept[from][3] >= 0 ? scale[kept[from][3]] : 1;
      bufferFactor = Math.max(1, (scale[to] / base) ** 2);
      if (tagAt(to) === 'use') {
        extra[2] = dashNumbers(context.dash[to], length[from], undefined);
        for (const paint of PAINTS) {
          const t = patternAt(context[paint][to]);
          if (t >= 0) extra[1] += shapes[from] * tileWeight(tileOf.get(t), scale[to], null, frame);
        }
      }
    }
    for (let k = 0; k < SUMMED.length; k += 1) {
      let add = k === 0 && copy ? sum[k][from] * COPY_ELEMENT_WEIGHT : sum[k][from];
      if (k === 1) add *= bufferFactor;
      sum[k][to] = Math.min(capOf[k], sum[k][to] + add + extra[k]);
    }
    length[to] = Math.min(Number.MAX_SAFE_INTEGER, length[to] + length[from]);
    shapes[to] = Math.min(Number.MAX_SAFE_INTEGER, shapes[to] + shapes[from]);
  };
  let depth = 0;
  const enter = (i) => {
    state[i] = ACTIVE;
    length[i] = ownLength[i];
    shapes[i] = ownShapes[i];
    for (let k = 0; k < SUMMED.length; k += 1) sum[k][i] = Math.min(capOf[k], own[k][i]);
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
  SUMMED.forEach((key, k) => { cost[key] = sum[k][0]; });
  return cost;
}
