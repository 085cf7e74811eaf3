// Document object ids: "<prefix>-<uuid v4>".

export const ID_PREFIXES = Object.freeze([
  'doc', 'spread', 'node', 'group', 'photogroup', 'post', 'slideshow', 'clip', 'stext', 'music',
]);

const PREFIX_SET = new Set(ID_PREFIXES);

/** Makes a new id for a document object, such as "node-6f1c…". */
export function newDocumentId(prefix) {
  if (!PREFIX_SET.has(prefix)) {
    throw new TypeError(`Unknown document id prefix ${prefix}`);
  }
  const source = globalThis.crypto;
  if (!source || typeof source.randomUUID !== 'function') {
    throw new Error('crypto.randomUUID is unavailable; cannot create document ids');
  }
  return `${prefix}-${source.randomUUID()}`;
}
