// Geometry of a spread and its layers, in layout units: areas, number output,
// element ids, frame and shape paths, photo placement, fades, film border
// pieces, effect lists and bounds, stacking order, clip bases, noise dots.
// The SVG scene and the rasterizer both draw from these, so the picture on
// screen and the printed one are built from the same numbers. Pure: loads in
// node without a DOM.

import { spreadGeometry, GeometryError, DEFAULT_LAYER_EFFECTS } from '../document/model.js';
import { coverPlacement, innerFrame, resolvePhotoGroups as resolveGroupsOf } from '../document/commands/frames.js';

export { spreadGeometry, GeometryError };

/** One filter region may cover at most this many output pixels. */
export const FILTER_REGION_LIMIT = 4096 * 4096;
/** One canvas may hold at most this many pixels. */
export const CANVAS_PIXEL_LIMIT = 16384 * 16384;

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const num = (v, fallback) => (isNum(v) ? v : fallback);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// ---------------------------------------------------------------------------
// Numbers and ids

/** A coordinate as written into markup: 3 decimals, "0" for non-finite numbers and -0. */
export function fmt(value) {
  if (!isNum(value)) return '0';
  const r = Math.round(value * 1000) / 1000;
  return r === 0 ? '0' : String(r);
}

const idPart = (part) => String(part).replace(/[^A-Za-z0-9_-]/g, '_');

/** An element id inside a scene: the render prefix, then the parts joined with "-". */
export function sceneId(prefix, ...parts) {
  return `${prefix}${parts.map(idPart).join('-')}`;
}

/** The id prefix of one on-screen picture: "s" + its instance id (letters and digits only) + "-". */
export function screenIdPrefix(instanceId) {
  return `s${String(instanceId).replace(/[^A-Za-z0-9]/g, '')}-`;
}

// ---------------------------------------------------------------------------
// Boxes

export const boxOf = (t) => ({ x: num(t?.x, 0), y: num(t?.y, 0), width: num(t?.width, 0), height: num(t?.height, 0) });
export const growBox = (b, dx, dy = dx) => ({ x: b.x - dx, y: b.y - dy, width: b.width + 2 * dx, height: b.height + 2 * dy });
export const moveBox = (b, dx, dy) => ({ ...b, x: b.x + dx, y: b.y + dy });
export const centreOf = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

export function unionBox(a, b) {
  if (!a) return b ? { ...b } : null;
  if (!b) return { ...a };
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
}

/** Scales a box about its centre. */
export function scaleBoxAboutCentre(b, sx, sy) {
  const c = centreOf(b);
  const w = b.width * sx;
  const h = b.height * sy;
  return { x: c.x - w / 2, y: c.y - h / 2, width: w, height: h };
}

/** The axis-aligned bounds of a box rotated by `rotation` degrees about the centre of `pivot`. */
export function rotatedBounds(b, rotation, pivot = b) {
  const deg = num(rotation, 0);
  if (deg === 0) return { ...b };
  const c = centreOf(pivot);
  const rad = (deg * Math.PI) / 180;
  const cos = Math.cos(rad);
  const sin = Math.sin(rad);
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const [px, py] of [[b.x, b.y], [b.x + b.width, b.y], [b.x, b.y + b.height], [b.x + b.width, b.y + b.height]]) {
    const dx = px - c.x;
    const dy = py - c.y;
    const x = c.x + dx * cos - dy * sin;
    const y = c.y + dx * sin + dy * cos;
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

/** The trim box, or the bleed box (the trim grown by the bleed on every side). */
export function spreadArea(geometry, which = 'trim') {
  const trim = { x: 0, y: 0, width: geometry.size.width, height: geometry.size.height };
  return which === 'bleed' && geometry.bleed > 0 ? growBox(trim, geometry.bleed) : trim;
}

// ---------------------------------------------------------------------------
// Paths

const KAPPA = 0.5522847498307936;
const OCTAGON_CUT = 0.2928932188;

export const FRAME_SHAPE_CYCLE = Object.freeze([
  'rect', 'arch', 'circle', 'pill', 'heart', 'hexagon', 'diamond', 'star', 'octagon',
  'parallelogram', 'trapezoid', 'quatrefoil', 'rounded', 'ellipse', 'invertedArch',
]);

const pt = (x, y) => `${fmt(x)} ${fmt(y)}`;

function polygonPath(points) {
  return `${points.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${pt(x, y)}`).join(' ')} Z`;
}

function fractionPolygon(b, fractions) {
  return polygonPath(fractions.map(([fx, fy]) => [b.x + fx * b.width, b.y + fy * b.height]));
}

/** A path of absolute "C" segments given in fractions of the box. */
function fractionCurves(b, start, curves) {
  const X = (f) => b.x + f * b.width;
  const Y = (f) => b.y + f * b.height;
  const parts = [`M${pt(X(start[0]), Y(start[1]))}`];
  for (const c of curves) parts.push(`C${pt(X(c[0]), Y(c[1]))} ${pt(X(c[2]), Y(c[3]))} ${pt(X(c[4]), Y(c[5]))}`);
  return `${parts.join(' ')} Z`;
}

function ellipsePath(cx, cy, rx, ry) {
  const kx = rx * KAPPA;
  const ky = ry * KAPPA;
  return [
    `M${pt(cx, cy - ry)}`,
    `C${pt(cx + kx, cy - ry)} ${pt(cx + rx, cy - ky)} ${pt(cx + rx, cy)}`,
    `C${pt(cx + rx, cy + ky)} ${pt(cx + kx, cy + ry)} ${pt(cx, cy + ry)}`,
    `C${pt(cx - kx, cy + ry)} ${pt(cx - rx, cy + ky)} ${pt(cx - rx, cy)}`,
    `C${pt(cx - rx, cy - ky)} ${pt(cx - kx, cy - ry)} ${pt(cx, cy - ry)}`,
    'Z',
  ].join(' ');
}

/**
 * A rounded rectangle, clockwise from the top-left tangent point with
 * quarter-circle arcs. Negative radii count as 0; each radius is kept within
 * half the shorter side; when two radii of one side add up to more than it,
 * all four are scaled by one factor.
 */
export function roundedRectPath(b, radii) {
  const half = Math.min(b.width, b.height) / 2;
  let [tl, tr, br, bl] = radii.map((r) => clamp(num(r, 0), 0, half));
  const ratios = [[b.width, tl + tr], [b.width, bl + br], [b.height, tl + bl], [b.height, tr + br]];
  const f = Math.min(1, ...ratios.filter(([, sum]) => sum > 0).map(([side, sum]) => side / sum));
  [tl, tr, br, bl] = [tl * f, tr * f, br * f, bl * f];
  const { x, y, width: w, height: h } = b;
  if (tl === 0 && tr === 0 && br === 0 && bl === 0) {
    return `M${pt(x, y)} H${fmt(x + w)} V${fmt(y + h)} H${fmt(x)} Z`;
  }
  const arc = (r, ex, ey) => (r > 0 ? ` A${fmt(r)} ${fmt(r)} 0 0 1 ${pt(ex, ey)}` : '');
  return (
    `M${pt(x + tl, y)} H${fmt(x + w - tr)}${arc(tr, x + w, y + tr)}` +
    ` V${fmt(y + h - br)}${arc(br, x + w - br, y + h)}` +
    ` H${fmt(x + bl)}${arc(bl, x, y + h - bl)}` +
    ` V${fmt(y + tl)}${arc(tl, x + tl, y)} Z`
  );
}

function starPath(b) {
  const cx = b.x + b.width / 2;
  const cy = b.y + b.height / 2;
  const points = [];
  for (let i = 0; i < 10; i += 1) {
    const angle = ((-90 + 36 * i) * Math.PI) / 180;
    const k = i % 2 === 0 ? 1 : 0.382;
    points.push([cx + Math.cos(angle) * (b.width / 2) * k, cy + Math.sin(angle) * (b.height / 2) * k]);
  }
  return polygonPath(points);
}

const HEART = [[0.5, 0.94], [
  [0.14, 0.7, 0.02, 0.5, 0.02, 0.32], [0.02, 0.1, 0.36, 0.04, 0.5, 0.24],
  [0.64, 0.04, 0.98, 0.1, 0.98, 0.32], [0.98, 0.5, 0.86, 0.7, 0.5, 0.94],
]];
const QUATREFOIL = [[0.2, 0.2], [
  [0.2, 0.04, 0.34, 0, 0.5, 0], [0.66, 0, 0.8, 0.04, 0.8, 0.2], [0.96, 0.2, 1, 0.34, 1, 0.5],
  [1, 0.66, 0.96, 0.8, 0.8, 0.8], [0.8, 0.96, 0.66, 1, 0.5, 1], [0.34, 1, 0.2, 0.96, 0.2, 0.8],
  [0.04, 0.8, 0, 0.66, 0, 0.5], [0, 0.34, 0.04, 0.2, 0.2, 0.2],
]];
const SLANT = clamp(0.18, 0, 0.45);

/**
 * The outline of a shape over a box (radii: {tl, tr, br, bl, rounded} where
 * the shape takes its corners from the layer). Every frame shape and shape
 * layer kind is known; a line is its box's horizontal middle. A box without a
 * positive size gives "".
 */
function outline(shape, b, radii = {}) {
  if (!(b.width > 0 && b.height > 0)) {
    if (!KNOWN_SHAPES.has(shape)) throw new Error(`Unhandled shape: ${shape}`);
    return '';
  }
  const minSide = Math.min(b.width, b.height);
  switch (shape) {
    case 'rect':
      return roundedRectPath(b, [radii.tl, radii.tr, radii.br, radii.bl]);
    case 'rounded': {
      const r = radii.rounded > 0 ? radii.rounded : 0.12 * minSide;
      return roundedRectPath(b, [radii.tl ?? r, radii.tr ?? r, radii.br ?? r, radii.bl ?? r]);
    }
    case 'arch': {
      const top = Math.min(b.width / 2, b.height);
      return roundedRectPath(b, [top, top, radii.br ?? 0, radii.bl ?? 0]);
    }
    case 'invertedArch': {
      const bottom = Math.min(b.width / 2, b.height);
      return roundedRectPath(b, [radii.tl ?? 0, radii.tr ?? 0, bottom, bottom]);
    }
    case 'pill': {
      const r = minSide / 2;
      return roundedRectPath(b, [r, r, r, r]);
    }
    case 'ellipse':
      return ellipsePath(b.x + b.width / 2, b.y + b.height / 2, b.width / 2, b.height / 2);
    case 'circle':
      return ellipsePath(b.x + b.width / 2, b.y + b.height / 2, minSide / 2, minSide / 2);
    case 'heart':
      return fractionCurves(b, ...HEART);
    case 'quatrefoil':
      return fractionCurves(b, ...QUATREFOIL);
    case 'hexagon':
      return fractionPolygon(b, [[0.5, 0], [1, 0.25], [1, 0.75], [0.5, 1], [0, 0.75], [0, 0.25]]);
    case 'diamond':
      return fractionPolygon(b, [[0.5, 0], [1, 0.5], [0.5, 1], [0, 0.5]]);
    case 'octagon': {
      const a = OCTAGON_CUT;
      return fractionPolygon(b, [[a, 0], [1 - a, 0], [1, a], [1, 1 - a], [1 - a, 1], [a, 1], [0, 1 - a], [0, a]]);
    }
    case 'star':
      return starPath(b);
    case 'parallelogram': {
      const s = SLANT * b.width;
      return polygonPath([[b.x + s, b.y], [b.x + b.width, b.y], [b.x + b.width - s, b.y + b.height], [b.x, b.y + b.height]]);
    }
    case 'trapezoid': {
      const s = SLANT * b.width;
      return polygonPath([[b.x + s, b.y], [b.x + b.width - s, b.y], [b.x + b.width, b.y + b.height], [b.x, b.y + b.height]]);
    }
    case 'line':
      return `M${pt(b.x, b.y + b.height / 2)} H${fmt(b.x + b.width)}`;
    default:
      throw new Error(`Unhandled shape: ${shape}`);
  }
}

const KNOWN_SHAPES = new Set([...FRAME_SHAPE_CYCLE, 'line']);

/**
 * SVG path text of a frame shape or shape layer kind over `box`, with the
 * shape's own corners (square rectangles, derived arch and pill radii).
 * Throws "Unhandled shape: <value>" for a name outside the lists.
 */
export function shapePath(shapeName, box) {
  return outline(shapeName, box);
}

/**
 * The outline of a photo frame over `box`. Radii that come from the layer
 * (`cornerRadius` and the per-corner values) are reduced by `inset` (the mat
 * width when `box` is the inner box); radii the shape derives are computed
 * from the box itself.
 */
export function frameShapePath(photo, box, inset = 0) {
  const shape = photo?.frameShape ?? 'rect';
  const base = num(photo?.cornerRadius, 0);
  const corner = (key) => Math.max(0, num(photo?.[key], base) - inset);
  const own = (key) => (isNum(photo?.[key]) ? Math.max(0, photo[key] - inset) : undefined);
  switch (shape) {
    case 'rect':
      return outline('rect', box, { tl: corner('cornerRadiusTL'), tr: corner('cornerRadiusTR'), br: corner('cornerRadiusBR'), bl: corner('cornerRadiusBL') });
    case 'rounded':
      return outline('rounded', box, {
        rounded: base > 0 ? Math.max(0, base - inset) : 0,
        tl: own('cornerRadiusTL'), tr: own('cornerRadiusTR'), br: own('cornerRadiusBR'), bl: own('cornerRadiusBL'),
      });
    case 'arch':
      return outline('arch', box, { br: own('cornerRadiusBR') ?? 0, bl: own('cornerRadiusBL') ?? 0 });
    case 'invertedArch':
      return outline('invertedArch', box, { tl: own('cornerRadiusTL') ?? 0, tr: own('cornerRadiusTR') ?? 0 });
    default:
      return outline(shape, box);
  }
}

/** The outline a layer clips the layers above it with (a photo's whole frame, a shape's path, else its box). */
export function layerOutlinePath(layer, box = boxOf(layer.transform)) {
  if (layer.type === 'photo') return frameShapePath(layer, box, 0);
  if (layer.type === 'shape') return shapePath(layer.shape === 'line' ? 'rect' : layer.shape, box);
  return shapePath('rect', box);
}

// ---------------------------------------------------------------------------
// Photos

/**
 * Where a photo sits in its frame: the frame box, the mat width, the inner
 * box and the picture's rectangle. `aspect` is the picture's width ÷ height
 * (1 when unknown).
 */
export function photoPlacement(photo, aspect) {
  const frame = boxOf(photo.transform);
  const inner = innerFrame({ ...photo, transform: frame });
  const gap = inner.x - frame.x;
  const a = isNum(aspect) && aspect > 0 ? aspect : 1;
  const innerBox = { x: inner.x, y: inner.y, width: inner.width, height: inner.height };
  const placed = coverPlacement(innerBox, a, photo);
  return {
    frame,
    gap,
    inner: innerBox,
    image: { x: placed.x, y: placed.y, width: placed.width, height: placed.height },
  };
}

/** The aspect of a photo asset (width ÷ height), 1 when unknown. */
export function assetAspect(asset) {
  const w = asset?.width;
  const h = asset?.height;
  return isNum(w) && isNum(h) && w > 0 && h > 0 ? w / h : 1;
}

/**
 * The region a popped-out subject may cover: the union of frame and picture,
 * cut at 65 % of the frame's height; null when nothing is left.
 */
export function subjectPopoutRegion(frame, image) {
  const u = unionBox(frame, image);
  const cut = frame.y + 0.65 * frame.height;
  const height = cut - u.y;
  if (!(height > 0) || !(u.width > 0)) return null;
  return { x: u.x, y: u.y, width: u.width, height };
}

/**
 * The fade of a photo frame as a gradient over `box` (user space): opacity 1
 * at `start`, 0 at `end`; null when the frame does not fade.
 */
export function fadeGradient(fade, box) {
  const direction = fade?.direction;
  if (!['down', 'up', 'left', 'right', 'center'].includes(direction)) return null;
  const start = clamp(num(fade.start, 0), 0, 0.99);
  const end = clamp(num(fade.end, 1), start + 0.01, 1);
  const stops = [{ offset: start, opacity: 1 }, { offset: end, opacity: 0 }];
  const { x, y, width: w, height: h } = box;
  if (direction === 'center') {
    return { kind: 'radial', cx: x + w / 2, cy: y + h / 2, r: 0.72 * Math.min(w, h), stops };
  }
  const lines = {
    down: [x, y, x, y + h],
    up: [x, y + h, x, y],
    right: [x, y, x + w, y],
    left: [x + w, y, x, y],
  };
  const [x1, y1, x2, y2] = lines[direction];
  return { kind: 'linear', x1, y1, x2, y2, stops };
}

/**
 * The eight pieces of a film border image of W × H source pixels drawn in
 * `inner`: corners of 15 % × 18 % of the source, all scaled by one factor;
 * edge strips stretched between them, overlapping each corner by 4 % of its
 * drawn size. Order: top, bottom, left, right strips, then the corners
 * top-left, top-right, bottom-left, bottom-right. Each piece: {source, dest}.
 */
export function filmBorderPieces(W, H, inner) {
  if (!(W > 0 && H > 0 && inner.width > 0 && inner.height > 0)) return [];
  const cw = W * 0.15;
  const ch = H * 0.18;
  const k = Math.min(inner.width / W, inner.height / H);
  const dw = cw * k;
  const dh = ch * k;
  const { x, y, width: iw, height: ih } = inner;
  const piece = (sx, sy, sw, sh, dx, dy, dW, dH) => ({ source: { x: sx, y: sy, width: sw, height: sh }, dest: { x: dx, y: dy, width: dW, height: dH } });
  const ox = 0.04 * dw;
  const oy = 0.04 * dh;
  const sox = 0.04 * cw;
  const soy = 0.04 * ch;
  return [
    piece(cw - sox, 0, W - 2 * cw + 2 * sox, ch, x + dw - ox, y, iw - 2 * dw + 2 * ox, dh),
    piece(cw - sox, H - ch, W - 2 * cw + 2 * sox, ch, x + dw - ox, y + ih - dh, iw - 2 * dw + 2 * ox, dh),
    piece(0, ch - soy, cw, H - 2 * ch + 2 * soy, x, y + dh - oy, dw, ih - 2 * dh + 2 * oy),
    piece(W - cw, ch - soy, cw, H - 2 * ch + 2 * soy, x + iw - dw, y + dh - oy, dw, ih - 2 * dh + 2 * oy),
    piece(0, 0, cw, ch, x, y, dw, dh),
    piece(W - cw, 0, cw, ch, x + iw - dw, y, dw, dh),
    piece(0, H - ch, cw, ch, x, y + ih - dh, dw, dh),
    piece(W - cw, H - ch, cw, ch, x + iw - dw, y + ih - dh, dw, dh),
  ];
}

// ---------------------------------------------------------------------------
// Effects

/** The effects of a layer that take part, outer glow first, each with its Gaussian σ. */
export function effectList(layer) {
  const out = [];
  const effects = layer?.layerEffects ?? {};
  for (const kind of ['outerGlow', 'dropShadow']) {
    const e = { ...DEFAULT_LAYER_EFFECTS[kind], ...(effects[kind] ?? {}) };
    const opacity = clamp(num(e.opacity, 0), 0, 1);
    if (e.enabled !== true || !(opacity > 0)) continue;
    const blur = Math.max(0, num(e.blur, 0));
    out.push({
      kind,
      color: typeof e.color === 'string' ? e.color : DEFAULT_LAYER_EFFECTS[kind].color,
      opacity,
      blur,
      sigma: blur / 2,
      spread: num(e.spread, 0),
      offsetX: kind === 'dropShadow' ? num(e.offsetX, 0) : 0,
      offsetY: kind === 'dropShadow' ? num(e.offsetY, 0) : 0,
    });
  }
  return out;
}

/** The box one effect covers: moved by its offset, grown by its spread and 1.5 × its blur. */
export function effectBox(box, effect) {
  return growBox(moveBox(box, effect.offsetX, effect.offsetY), Math.max(0, effect.spread) + 1.5 * effect.blur);
}

/** The union of the effects' boxes grown by one more unit; null without effects. */
export function effectBounds(box, effects) {
  if (effects.length === 0) return null;
  let u = null;
  for (const e of effects) u = unionBox(u, effectBox(box, e));
  return growBox(u, 1);
}

/** The colour and gradient overlays of a layer that take part. */
export function overlayList(layer) {
  const effects = layer?.layerEffects ?? {};
  const colour = { ...DEFAULT_LAYER_EFFECTS.colorOverlay, ...(effects.colorOverlay ?? {}) };
  const gradient = { ...DEFAULT_LAYER_EFFECTS.gradientOverlay, ...(effects.gradientOverlay ?? {}) };
  const out = {};
  if (colour.enabled === true && num(colour.opacity, 0) > 0) {
    out.color = { color: colour.color, opacity: clamp(colour.opacity, 0, 1), keepLuminance: colour.keepLuminance === true };
  }
  if (gradient.enabled === true && num(gradient.opacity, 0) > 0) {
    out.gradient = {
      startColor: gradient.startColor,
      endColor: gradient.endColor,
      opacity: clamp(gradient.opacity, 0, 1),
      angleDeg: num(gradient.angleDeg, 90),
    };
  }
  return out;
}

/** The line of a gradient overlay over `box` at `angleDeg` (0° left to right, 90° top to bottom). */
export function gradientOverlayLine(box, angleDeg) {
  const c = centreOf(box);
  const t = (angleDeg * Math.PI) / 180;
  const dx = (Math.cos(t) * box.width) / 2;
  const dy = (Math.sin(t) * box.height) / 2;
  return { x1: c.x - dx, y1: c.y - dy, x2: c.x + dx, y2: c.y + dy };
}

/** The output pixels a filter region covers once rotated with its layer about `pivotBox`'s centre. */
export function filterRegionPixels(box, rotation, pivotBox, pixelsPerUnit) {
  const b = rotatedBounds(box, rotation, pivotBox);
  return b.width * pixelsPerUnit * (b.height * pixelsPerUnit);
}

// ---------------------------------------------------------------------------
// Text bounds (the text engine itself lives in text-layout.js)

/** The largest font size of a text layer and its spans (at least 1). */
export function largestFontSize(layer) {
  let size = num(layer.fontSize, 0) > 0 ? layer.fontSize : 12;
  for (const span of Array.isArray(layer.spans) ? layer.spans : []) {
    if (num(span?.fontSize, 0) > size) size = span.fontSize;
  }
  return Math.max(1, size);
}

/** Outline strokes of a text layer that survive validation (see textExtras). */
function strokeSum(strokes) {
  return strokes.reduce((sum, s) => sum + s.width, 0);
}

/**
 * The box a text layer may paint in before its scale: its box grown by the
 * font size × 1.1, its strokes and its bend.
 */
export function unscaledTextBounds(layer, strokes) {
  const box = boxOf(layer.transform);
  const bend = clamp(num(layer.bend, 0), -100, 100);
  const bendGrowth = Math.abs(bend) >= 1 ? (Math.abs(bend) / 100) * (box.width / 2) : 0;
  return growBox(box, largestFontSize(layer) * 1.1 + strokeSum(strokes) + bendGrowth);
}

// ---------------------------------------------------------------------------
// Stacking and clipping

/** The layers of a spread in drawing order: ascending zIndex, equal values in list order. */
export function stackingOrder(spread) {
  const nodes = Array.isArray(spread?.nodes) ? spread.nodes : [];
  return nodes
    .map((node, index) => ({ node, index }))
    .sort((a, b) => num(a.node.zIndex, 0) - num(b.node.zIndex, 0) || a.index - b.index)
    .map((e) => e.node);
}

export const isVisible = (layer) => layer?.visible !== false;

/**
 * The clip base of every visible layer that clips to the layer below:
 * a map from layer id to the base layer. Hidden layers neither clip nor
 * serve as a base; a clipping layer with no base below is drawn unclipped.
 */
export function clipBases(spread) {
  const bases = new Map();
  let base = null;
  for (const layer of stackingOrder(spread)) {
    if (!isVisible(layer)) continue;
    if (layer.clipToBelow === true) {
      if (base) bases.set(layer.id, base);
    } else {
      base = layer;
    }
  }
  return bases;
}

const groupCache = new WeakMap();

/**
 * The spread's layers with photo groups and echoes resolved: an echo shows
 * the photo (and mirror flag) of the layer it follows; each member of a photo
 * group gets the crop values that put its part of the group's picture in
 * place. Cached per spread object and asset list.
 */
export function resolvePhotoGroups(spread, assets) {
  const nodes = Array.isArray(spread?.nodes) ? spread.nodes : [];
  const list = Array.isArray(assets) ? assets : [];
  const hit = spread && typeof spread === 'object' ? groupCache.get(spread) : undefined;
  if (hit && hit.assets === list) return hit.nodes;
  const resolved = resolveGroupsOf({ assets: list }, nodes);
  if (spread && typeof spread === 'object') groupCache.set(spread, { assets: list, nodes: resolved });
  return resolved;
}

// ---------------------------------------------------------------------------
// Background noise

/** The 32-bit FNV-1a hash of a text's UTF-16 code units. */
export function fnv1a32(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

/** The mulberry32 generator: each call answers a number in [0, 1). */
export function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 1831565813) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const NOISE_DOT_RADIUS = 0.6;
const MAX_NOISE_DOTS = 20000;

/** The box paper grain is scattered over: the page grown by 60 units (20 mm) on print surfaces. */
export function noiseBox(geometry) {
  const page = { x: 0, y: 0, width: geometry.size.width, height: geometry.size.height };
  return geometry.isPrint ? growBox(page, 60) : page;
}

const noiseCache = new Map();

/**
 * The grain dots of a spread: {dots: [{x, y}], count}; even-numbered dots
 * are dark, odd ones light. Seeded by the spread id, so a spread always gets
 * the same dots. Memoised per spread id and box.
 */
export function noiseDots(spreadId, box) {
  const key = `${spreadId}|${box.x},${box.y},${box.width},${box.height}`;
  const hit = noiseCache.get(key);
  if (hit) return hit;
  const count = Math.min(MAX_NOISE_DOTS, Math.round((box.width * box.height) / 900));
  const next = mulberry32((fnv1a32(String(spreadId)) ^ 1597463007) >>> 0);
  const dots = new Array(Math.max(0, count));
  for (let i = 0; i < dots.length; i += 1) {
    const x = box.x + next() * box.width;
    const y = box.y + next() * box.height;
    dots[i] = { x, y };
  }
  if (noiseCache.size > 64) noiseCache.delete(noiseCache.keys().next().value);
  noiseCache.set(key, dots);
  return dots;
}

// ---------------------------------------------------------------------------
// Blend modes

const BLEND_CSS = { normal: 'normal', multiply: 'multiply', screen: 'screen', overlay: 'overlay', softLight: 'soft-light', hardLight: 'hard-light' };

/** The CSS mix-blend-mode of a layer's blend mode (anything unknown is normal). */
export const cssBlendMode = (mode) => BLEND_CSS[mode] ?? 'normal';
