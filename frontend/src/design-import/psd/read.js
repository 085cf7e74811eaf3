// Reading a PSD or PSB: the limits checked on the header before decoding, then
// the document parsed in a module Worker and walked into layer records.

/**
 * @param {Uint8Array|ArrayBuffer} bytes the whole file
 * @param {{fileName: string}} options
 * @returns {Promise<{widthPx, heightPx, dpi, layers, leaves, composite, issues, readerLog}>}
 *   `composite` is a PNG data URL of the flattened image, or null.
 * @throws {PsdReadError}
 */
export async function readPsd(bytes, options) { // eslint-disable-line no-unused-vars
  throw new Error('PSD reading is not built yet');
}
