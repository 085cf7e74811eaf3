// The Inspector's rules as data and pure functions: its per-window state,
// display units, mixed values, the corner-radius cap, arrangement maths
// (align, distribute, flip), decoration colour overrides, layer order after a
// drag and the reading of a text-recognition answer.

import { createStore } from 'zustand/vanilla';
import { isPositionLocked } from '../document/model.js';
import { sanitizeSvg } from '../svg/sanitize.js';
import { normaliseHex } from '../color/hex.js';

export const INSPECTOR_TABS = Object.freeze(['object', 'color', 'film', 'text', 'arrange', 'layers']);
export const LAYER_FILTERS = Object.freeze(['all', 'photo', 'text', 'shape', 'element']);
export const ALIGN_REFERENCES = Object.freeze(['selection', 'page', 'anchor']);
export const MIXED_EPSILON = 0.000001;

/** The per-window state (never saved). */
export function initialInspectorUi() {
  return { unit: 'mm', alignReference: null, layerFilter: 'all', perCorner: false, transformOpen: false };
}

export function createInspectorUiState() {
  return createStore((set) => ({
    ...initialInspectorUi(),
    set: (partial) => set(partial),
  }));
}

export const inspectorUiState = createInspectorUiState();

/** A tab name; an unknown one falls back to "object". */
export const inspectorTab = (tab) => (INSPECTOR_TABS.includes(tab) ? tab : 'object');

// ---------------------------------------------------------------------------
// Display units

/**
 * How lengths show: on print surfaces millimetres (units ÷ 3, step 0.1) or
 * document units ("u", step 1); on pixel surfaces pixels.
 */
export function lengthUnit(print, unit = 'mm') {
  if (!print) return { label: 'px', step: 1, toDisplay: (v) => v, toDisplayExact: (v) => v, fromDisplay: (v) => v };
  if (unit === 'units') return { label: 'u', step: 1, toDisplay: (v) => Math.round(v), toDisplayExact: (v) => v, fromDisplay: (v) => v };
  return { label: 'mm', step: 0.1, toDisplay: (v) => Math.round((v / 3) * 10) / 10, toDisplayExact: (v) => v / 3, fromDisplay: (v) => v * 3 };
}

/**
 * A length slider in the display unit: its range from the stored `min` and
 * `max` (the top rounded up to a whole step, so the track reaches a cap that
 * falls between two steps), its default, and both directions of the unit.
 */
export function lengthSliderView(length, { min, max, def }) {
  const up = (v) => Math.ceil(Number((length.toDisplayExact(v) / length.step).toFixed(9))) * length.step;
  return {
    step: length.step,
    unit: length.label,
    min: length.toDisplay(min),
    max: Number(up(max).toFixed(6)),
    def: def === undefined ? undefined : length.toDisplay(def),
    toDisplay: length.toDisplay,
    fromDisplay: length.fromDisplay,
  };
}

/** Font sizes: points on print surfaces (units ÷ 3 ÷ 25.4 × 72), pixels otherwise. */
export function fontSizeUnit(print) {
  if (!print) return { label: 'px', step: 0.5, toDisplay: (v) => Math.round(v * 10) / 10, fromDisplay: (v) => v };
  const k = 72 / (3 * 25.4);
  return { label: 'pt', step: 0.5, toDisplay: (v) => Math.round(v * k * 10) / 10, fromDisplay: (v) => v / k };
}

// ---------------------------------------------------------------------------
// Mixed values

const same = (a, b) => (typeof a === 'number' && typeof b === 'number' ? Math.abs(a - b) <= MIXED_EPSILON : JSON.stringify(a) === JSON.stringify(b));

/** The value of all targets: {value (the first target's), mixed}. */
export function mixedValue(nodes, read) {
  if (nodes.length === 0) return { value: undefined, mixed: false };
  const first = read(nodes[0]);
  return { value: first, mixed: nodes.some((n) => !same(read(n), first)) };
}

// ---------------------------------------------------------------------------
// Photo frames

export const ROUNDABLE_SHAPES = Object.freeze(['rect', 'rounded', 'arch', 'invertedArch']);
export const SHAPE_ORDER = Object.freeze([
  'rect', 'arch', 'circle', 'pill', 'heart', 'hexagon', 'diamond', 'star', 'octagon', 'parallelogram', 'trapezoid', 'quatrefoil', 'rounded', 'ellipse', 'invertedArch',
]);
export const CORNER_KEYS = Object.freeze(['cornerRadiusTL', 'cornerRadiusTR', 'cornerRadiusBR', 'cornerRadiusBL']);

/** The top of the corner radius over the targets: max(1, half the smallest side). */
export function cornerRadiusMax(nodes) {
  const sides = nodes.flatMap((n) => [n.transform.width, n.transform.height]);
  return Math.max(1, Math.min(...sides) / 2);
}

/** A common corner radius, capped, with the per-corner values cleared. */
export function withCornerRadius(node, radius, max) {
  const out = { ...node, cornerRadius: Math.min(max, Math.max(0, radius)) };
  for (const k of CORNER_KEYS) delete out[k];
  return out;
}

export const hasPerCorner = (node) => CORNER_KEYS.some((k) => typeof node[k] === 'number');

/** Switching per-corner off writes the common radius back. */
export const withoutPerCorner = (node) => withCornerRadius(node, node.cornerRadius ?? 0, Infinity);

// ---------------------------------------------------------------------------
// Arrangement

const box = (n) => n.transform;

/** The box around the given layers (unrotated). */
export function boxOf(nodes) {
  const xs = nodes.flatMap((n) => [box(n).x, box(n).x + box(n).width]);
  const ys = nodes.flatMap((n) => [box(n).y, box(n).y + box(n).height]);
  return { x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys) };
}

/** The default alignment reference: anchor when set, else the selection with two or more, else the page. */
export function alignReference(stored, { count, anchor }) {
  const available = { selection: count >= 2, page: true, anchor: Boolean(anchor) };
  if (stored && available[stored]) return stored;
  if (anchor) return 'anchor';
  return count >= 2 ? 'selection' : 'page';
}

/** New transforms (id → transform) aligning the layers to a reference box; the anchor and position-locked layers stay. */
export function alignTransforms(nodes, op, ref, { anchorId = null } = {}) {
  const out = new Map();
  for (const n of nodes) {
    if (n.id === anchorId || isPositionLocked(n)) continue;
    const t = { ...n.transform };
    if (op === 'left') t.x = ref.x;
    else if (op === 'hcenter') t.x = ref.x + (ref.width - t.width) / 2;
    else if (op === 'right') t.x = ref.x + ref.width - t.width;
    else if (op === 'top') t.y = ref.y;
    else if (op === 'vcenter') t.y = ref.y + (ref.height - t.height) / 2;
    else if (op === 'bottom') t.y = ref.y + ref.height - t.height;
    if (t.x !== n.transform.x || t.y !== n.transform.y) out.set(n.id, t);
  }
  return out;
}

/**
 * Equal gaps between three or more layers along an axis: sorted by position,
 * the first start and the last end stay; position-locked layers keep their
 * place but count in the gap.
 */
export function distributeTransforms(nodes, axis) {
  if (nodes.length < 3) return new Map();
  const [pos, size] = axis === 'vertical' ? ['y', 'height'] : ['x', 'width'];
  const sorted = [...nodes].sort((a, b) => a.transform[pos] - b.transform[pos]);
  const first = sorted[0].transform;
  const last = sorted[sorted.length - 1].transform;
  const span = last[pos] + last[size] - first[pos];
  const sizes = sorted.reduce((s, n) => s + n.transform[size], 0);
  const gap = (span - sizes) / (sorted.length - 1);
  const out = new Map();
  let at = first[pos];
  for (const n of sorted) {
    if (!isPositionLocked(n) && Math.abs(n.transform[pos] - at) > MIXED_EPSILON) out.set(n.id, { ...n.transform, [pos]: at });
    at += n.transform[size] + gap;
  }
  return out;
}

/** Whether a new transform differs from the layer's own (by more than the mixed-value tolerance). */
export function transformChanged(before, after) {
  return ['x', 'y', 'width', 'height', 'rotation'].some((k) => Math.abs((after[k] ?? 0) - (before[k] ?? 0)) > MIXED_EPSILON);
}

/** Every other layer takes the reference's width and/or height, keeping its centre; layers already that size are left out. */
export function matchSizeTransforms(nodes, reference, which) {
  const out = new Map();
  for (const n of nodes) {
    if (n.id === reference.id || isPositionLocked(n)) continue;
    const t = { ...n.transform };
    if (which !== 'height') { t.x += (t.width - reference.transform.width) / 2; t.width = reference.transform.width; }
    if (which !== 'width') { t.y += (t.height - reference.transform.height) / 2; t.height = reference.transform.height; }
    if (transformChanged(n.transform, t)) out.set(n.id, t);
  }
  return out;
}

const turn = (deg) => {
  const r = ((-deg % 360) + 360) % 360;
  return r === 0 ? 0 : r;
};

/** Mirrors each layer inside a box: x' = 2·box.x + box.width − x − width, rotation' = −rotation mod 360; a layer the mirror leaves as it is is left out. */
export function flipTransforms(nodes, ref, axis) {
  const out = new Map();
  for (const n of nodes) {
    if (isPositionLocked(n)) continue;
    const t = { ...n.transform };
    if (axis === 'horizontal') t.x = 2 * ref.x + ref.width - t.x - t.width;
    else t.y = 2 * ref.y + ref.height - t.y - t.height;
    t.rotation = turn(t.rotation ?? 0);
    if (transformChanged(n.transform, t)) out.set(n.id, t);
  }
  return out;
}

// The side that follows the aspect lock loses the float's leftovers: a value
// within a billionth of one with six decimals is that value, so a size typed
// and then typed back gives the old side again, not 929.0000000000001.
function followingSide(v) {
  const near = Math.round(v * 1e6) / 1e6;
  return Math.abs(near - v) < 1e-9 ? near : v;
}

/** A new size with the aspect lock: the other side scales by the same factor. */
export function sizedTransform(t, field, value, lockAspect) {
  const out = { ...t, [field]: value };
  if (lockAspect && t.width > 0 && t.height > 0) {
    if (field === 'width') out.height = followingSide(t.height * (value / t.width));
    if (field === 'height') out.width = followingSide(t.width * (value / t.height));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Layers list

/**
 * The complete order (bottom first) after dragging `moving` above or below
 * the row of `targetId`; null when nothing changes.
 */
export function orderAfterDrag(nodes, moving, targetId, below) {
  if (moving.includes(targetId)) return null;
  const chosen = new Set(moving);
  const rest = nodes.filter((n) => !chosen.has(n.id)).map((n) => n.id);
  const moved = nodes.filter((n) => chosen.has(n.id)).map((n) => n.id);
  const at = rest.indexOf(targetId);
  if (at < 0) return null;
  // Rows list the top layer first: "above the row" is later in paint order.
  const insert = below ? at : at + 1;
  const next = [...rest.slice(0, insert), ...moved, ...rest.slice(insert)];
  const before = nodes.map((n) => n.id);
  return next.every((id, i) => id === before[i]) ? null : next;
}

/** The lock toggle: any lock unlocks (mode "none"), an unlocked layer locks fully. */
export function toggledLock(node) {
  const locked = node.locked === true || (node.lockMode && node.lockMode !== 'none');
  return locked ? { ...node, locked: false, lockMode: 'none' } : { ...node, locked: true, lockMode: 'full' };
}

/** Choosing a lock mode; `locked` is true exactly for "full". */
export const withLockMode = (node, mode) => ({ ...node, lockMode: mode, locked: mode === 'full' });

// ---------------------------------------------------------------------------
// Shape colours

const hex2 = (v) => Math.max(0, Math.min(255, Math.round(v))).toString(16).padStart(2, '0');

/** The colour well's "#rrggbb" of a colour {r, g, b} (its alpha left aside). */
export function rgbHex({ r, g, b }) {
  return `#${hex2(r)}${hex2(g)}${hex2(b)}`;
}

/**
 * A shape colour written back: "#rrggbb" when opaque, else "rgba(r, g, b, a)"
 * with the alpha to three decimals, so a translucent fill stays translucent
 * when its colour is picked and an opaque one stays a plain hex colour.
 */
export function shapeColourText(rgb, alpha = 1) {
  const a = Math.max(0, Math.min(1, Math.round(Number(alpha) * 1000) / 1000));
  if (!(a < 1)) return rgbHex(rgb);
  const c = (v) => Math.max(0, Math.min(255, Math.round(v)));
  return `rgba(${c(rgb.r)}, ${c(rgb.g)}, ${c(rgb.b)}, ${a})`;
}

// ---------------------------------------------------------------------------
// Decoration colours

/** "#rgb", "#rrggbb" in any case to "#rrggbb"; null for anything else (kept in color/hex.js). */
export { normaliseHex };

/**
 * The colours a decoration can be recoloured by: what the sanitiser collects
 * from its paints (hex, the named colours and rgb()/rgba()) as "#rrggbb", in
 * order of first use. Markup the sanitiser refuses has none.
 */
export function svgColours(markup) {
  try {
    return [...sanitizeSvg(String(markup ?? '')).colors];
  } catch {
    return [];
  }
}

/** Sets one colour override; the original colour removes the entry, an empty map is removed. */
export function withColourOverride(node, original, chosen) {
  const from = normaliseHex(original);
  const to = normaliseHex(chosen);
  const map = { ...(node.colorOverrides ?? {}) };
  if (!to || to === from) delete map[from];
  else map[from] = to;
  const out = { ...node, colorOverrides: map };
  if (Object.keys(map).length === 0) delete out.colorOverrides;
  return out;
}

// ---------------------------------------------------------------------------
// Text recognition

export const LOW_CONFIDENCE = 0.5;
export const VIETNAMESE_RECOGNISER = 'vi-VT';

export const hasLowConfidence = (lines) => (lines ?? []).some((l) => typeof l.confidence === 'number' && l.confidence < LOW_CONFIDENCE);
export const readsVietnamese = (languages) => Array.isArray(languages) && languages.includes(VIETNAMESE_RECOGNISER);

/** Vietnamese letters: a combining mark U+0300–U+036F after decomposition, or Đ/đ. */
export const hasVietnameseLetters = (text) => /[\u0300-\u036f]|[Đđ]/u.test(String(text ?? '').normalize('NFD'));

const CATEGORY_RANK = ['script', 'display', 'serif', 'sans', 'mono'];
const rankOf = (c) => {
  const i = CATEGORY_RANK.indexOf(c);
  return i < 0 ? CATEGORY_RANK.length : i;
};

/** Fonts ordered by category (script, display, serif, sans, mono), then family. */
export function orderFonts(fonts) {
  return [...fonts].sort((a, b) => rankOf(a.category) - rankOf(b.category) || a.family.localeCompare(b.family));
}

/** The suggested font: the first of the lowest score (Vietnamese support × 5 + category position). */
export function suggestFont(text, fonts) {
  const vi = hasVietnameseLetters(text);
  let best = null;
  let bestScore = Infinity;
  for (const f of orderFonts(fonts)) {
    const support = f.vietnamese === true ? 0 : f.vietnamese === false ? 2 : 1;
    const score = (vi ? support * 5 : 0) + rankOf(f.category);
    if (score < bestScore) { best = f; bestScore = score; }
  }
  return best;
}

const spreadOf = (values) => Math.max(...values) - Math.min(...values);

/** The alignment of recognised lines: centre, else left, else right. */
export function linesAlignment(lines) {
  if (!lines?.length) return 'center';
  const lefts = lines.map((l) => l.x);
  const rights = lines.map((l) => l.x + l.width);
  const centres = lines.map((l) => l.x + l.width / 2);
  const [c, l, r] = [spreadOf(centres), spreadOf(lefts), spreadOf(rights)];
  if (c <= l && c <= r) return 'center';
  return l <= r ? 'left' : 'right';
}

/**
 * The target box of the new text: the recognised image fitted into the layer
 * box, narrowed to the horizontal extent of the lines (normalised 0..1 of the image).
 */
export function recognisedTextBox(layer, image, lines) {
  const scale = Math.min(layer.width / image.width, layer.height / image.height);
  const w = image.width * scale;
  const h = image.height * scale;
  const x0 = layer.x + (layer.width - w) / 2;
  const y0 = layer.y + (layer.height - h) / 2;
  if (!lines?.length) return { x: x0, y: y0, width: w, height: h };
  const left = Math.min(...lines.map((l) => l.x));
  const right = Math.max(...lines.map((l) => l.x + l.width));
  return { x: x0 + left * w, y: y0, width: Math.max(0, (right - left) * w), height: h };
}

/** A font size that fits `measured` (the text's size at 100) into the box times 0.97; null when none. */
export function fittedFontSize(measured, target) {
  if (!(measured?.width > 0) || !(measured?.height > 0) || !(target.width > 0) || !(target.height > 0)) return null;
  const size = 100 * Math.min(target.width / measured.width, target.height / measured.height) * 0.97;
  return Number.isFinite(size) && size > 0 ? size : null;
}
