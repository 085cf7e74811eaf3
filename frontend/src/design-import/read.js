// Reading a design file the user picked: the bytes from the core, then the
// PSD reader and its roles, or the PDF page.

/**
 * @param {string} path
 * @returns {Promise<object>} the prepared file `buildFromDesign` takes
 */
export async function readDesignFile(path) { // eslint-disable-line no-unused-vars
  throw new Error('Reading design files is not built yet');
}
