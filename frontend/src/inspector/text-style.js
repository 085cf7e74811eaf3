// The text style of the Text tab as data: what "Copy text style" carries,
// what "Reset text style" clears, and the outline and shadow lists with
// their defaults (each sized after the layer's font size).

import { textExtras } from '../render/text-layout.js';

/** The style fields copied from one live text and pasted onto others. */
export const TEXT_STYLE_KEYS = Object.freeze([
  'fontFamily', 'fontSize', 'fontWeight', 'color', 'align', 'italic', 'underline', 'strikethrough', 'allCaps', 'lineHeight', 'letterSpacing',
  'scaleX', 'scaleY', 'bend', 'fontKerning', 'openTypeFeatures', 'strokes', 'textShadows', 'scrimEnabled', 'scrimOpacity',
]);

/** Fields removed by a reset or replaced by a paste (the older single outline included). */
const EXTRA_KEYS = Object.freeze(['fontKerning', 'openTypeFeatures', 'strokes', 'strokeWidth', 'strokeColor', 'textShadows', 'scrimEnabled', 'scrimOpacity']);

/** The style of one layer, deep-copied; an older single outline is carried as a list. */
export function copyTextStyle(node) {
  const style = Object.fromEntries(TEXT_STYLE_KEYS.filter((k) => node[k] !== undefined).map((k) => [k, structuredClone(node[k])]));
  if (style.strokes === undefined) {
    const strokes = outlinesOf(node);
    if (strokes.length > 0) style.strokes = strokes;
  }
  return style;
}

/** A copied style over a layer: extras the style lacks are removed, so the paste matches the source. */
export function pasteTextStyle(node, style) {
  const out = { ...node };
  for (const k of EXTRA_KEYS) delete out[k];
  return { ...out, ...structuredClone(style) };
}

/** Italic, underline, strikethrough and capitals off, spacing and scales back; font, size, colour and alignment stay. */
export function resetTextStyle(node) {
  const out = { ...node, italic: false, underline: false, strikethrough: false, allCaps: false, lineHeight: 1.25, letterSpacing: 0, scaleX: 1, scaleY: 1, bend: 0 };
  for (const k of EXTRA_KEYS) delete out[k];
  return out;
}

const sizeOf = (node) => (Number.isFinite(node.fontSize) && node.fontSize > 0 ? node.fontSize : 0);

/** The outlines of a layer (innermost first), an older single outline read as one. */
export const outlinesOf = (node) => textExtras(node, null).strokes;

/** The shadows of a layer (the first on top), with their defaults filled in. */
export const shadowsOf = (node) => textExtras(node, null).textShadows;

/** The next outline: black when the count is even, white when odd; width max(1, round(size × 0.04)). */
export function withAddedOutline(node) {
  const list = outlinesOf(node);
  const next = { color: list.length % 2 === 0 ? '#000000' : '#FFFFFF', width: Math.max(1, Math.round(sizeOf(node) * 0.04)) };
  const out = { ...node, strokes: [...list, next] };
  delete out.strokeWidth;
  delete out.strokeColor;
  return out;
}

/** A new shadow below the others: black, half opaque, blur 2p, offset (0, p) with p = max(1, round(size × 0.03)). */
export function withAddedShadow(node) {
  const p = Math.max(1, Math.round(sizeOf(node) * 0.03));
  return { ...node, textShadows: [...shadowsOf(node), { color: '#000000', opacity: 0.5, blur: 2 * p, offsetX: 0, offsetY: p }] };
}

/** The list moved one place (delta −1 or +1) or with an item removed; an empty list is dropped. */
export function movedItem(list, index, delta) {
  const to = index + delta;
  if (index < 0 || index >= list.length || to < 0 || to >= list.length) return list;
  const out = [...list];
  [out[index], out[to]] = [out[to], out[index]];
  return out;
}

export const removedItem = (list, index) => list.filter((_, i) => i !== index);

/** A layer with a new outline list (the older single outline dropped; an empty list removed). */
export function withOutlines(node, list) {
  const out = { ...node, strokes: list };
  delete out.strokeWidth;
  delete out.strokeColor;
  if (list.length === 0) delete out.strokes;
  return out;
}

export function withShadows(node, list) {
  const out = { ...node, textShadows: list };
  if (list.length === 0) delete out.textShadows;
  return out;
}
