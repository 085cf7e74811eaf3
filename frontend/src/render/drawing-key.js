// The key of a drawing in the drawing journal: a 64-bit hash of its markup
// (two 32-bit lanes mixed per UTF-16 unit) and its length, as 1-64
// characters of 0-9, a-z and "-". Computed without parsing the markup, so a
// held drawing is recognised without being read. Not a defence against a
// forged collision: the worst a collision does is hold a drawing. Pure.

/** The key of `markup` (a string). */
export function drawingKey(markup) {
  const text = String(markup);
  let h1 = 0xdeadbeef ^ text.length;
  let h2 = 0x41c6ce57 ^ text.length;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  const hex = (n) => (n >>> 0).toString(16).padStart(8, '0');
  return `${hex(h2)}${hex(h1)}-${text.length.toString(36)}`;
}

/** Whether `key` has the journal's form. */
export const isDrawingKey = (key) => typeof key === 'string' && /^[0-9a-z-]{1,64}$/.test(key);
