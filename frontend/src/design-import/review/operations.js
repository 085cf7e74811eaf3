// The changes the review screen makes to a template review. Each answers a
// new review and leaves the given one untouched; items are found by key.

const KEEPABLE = (item) => item.group !== 'unused' && item.node !== null && item.node !== undefined;

/** Template units (a third of a millimetre) per typographic point. */
export const UNITS_PER_POINT = (25.4 / 72) * 3;

function changeItem(review, key, change) {
  let found = false;
  const items = review.items.map((item) => {
    if (item.key !== key) return item;
    found = true;
    return change(item);
  });
  return found ? { ...review, items } : review;
}

/** Keeps or drops one item; unused items stay as they are. */
export function setItemKeep(review, key, keep) {
  return changeItem(review, key, (item) => (KEEPABLE(item) ? { ...item, keep: Boolean(keep) } : item));
}

/** Keeps or drops every item of a group other than "unused". */
export function setGroupKeep(review, group, keep) {
  if (group === 'unused') return review;
  return { ...review, items: review.items.map((item) => (item.group === group && KEEPABLE(item) ? { ...item, keep: Boolean(keep) } : item)) };
}

/**
 * Edits a text item: `text`, `fontFamily` (clears the font substitute) and
 * `fontSize` in template units (finite and above 0). The box grows to hold
 * at least size × line height × lines.
 */
export function editTextItem(review, key, { text, fontFamily, fontSize } = {}) {
  return changeItem(review, key, (item) => {
    if (item.node?.type !== 'text') return item;
    const node = { ...item.node };
    const next = { ...item, edited: true };
    if (typeof text === 'string') node.text = text;
    if (typeof fontFamily === 'string' && fontFamily.trim() !== '') {
      node.fontFamily = fontFamily;
      next.fontSubstitute = null;
    }
    if (fontSize !== undefined) {
      if (!Number.isFinite(fontSize) || fontSize <= 0) return item;
      node.fontSize = fontSize;
    }
    const lines = Math.max(1, String(node.text ?? '').split('\n').length);
    const needed = node.fontSize * (node.lineHeight ?? 1.25) * lines;
    if (node.transform && node.transform.height < needed) node.transform = { ...node.transform, height: needed };
    next.node = node;
    return next;
  });
}

/** Sets a photo item's frame shape. */
export function setFrameShape(review, key, shape) {
  return changeItem(review, key, (item) => (item.node?.type === 'photo' ? { ...item, edited: true, node: { ...item.node, frameShape: shape } } : item));
}

/** Sets the background to a plain colour and marks the background item edited. */
export function setBackgroundColour(review, colour) {
  return {
    ...review,
    background: { type: 'color', value: colour },
    items: review.items.map((item) => (item.group === 'background' ? { ...item, edited: true } : item)),
  };
}

/** True when every item is unused, or kept and not edited. */
export function isUntouched(review) {
  return review.items.every((item) => item.group === 'unused' || (item.keep && !item.edited));
}
