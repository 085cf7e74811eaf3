// Colour values as the inspector and the contrast check read them.

/** "#rgb", "#rrggbb" in any case to "#rrggbb"; null for anything else. */
export function normaliseHex(text) {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/iu.exec(String(text ?? '').trim());
  if (!m) return null;
  const h = m[1].toLowerCase();
  return `#${h.length === 3 ? [...h].map((c) => c + c).join('') : h}`;
}
