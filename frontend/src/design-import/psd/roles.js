// The role of every layer of a read PSD: photo frame, text, background,
// decoration or ignored, by the layer's kind, its name and its groups.

/**
 * @param {object} read the result of `readPsd`
 * @param {Record<string,string>} overrides layer id → role chosen by the user
 * @returns {Array<{layerId, role, reason, allowed, rasterisedText}>}
 */
export function assignRoles(read, overrides = {}) { // eslint-disable-line no-unused-vars
  throw new Error('Layer roles are not built yet');
}
