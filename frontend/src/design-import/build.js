// A read design (PSD, PDF or AI) turned into a template: size and page mode,
// frames, image layers and text bitmaps, warnings and counts.

/**
 * A prepared design file, as `readDesignFile` answers it:
 *   { kind: 'psd', fileName, read, roles }
 *   { kind: 'pdf' | 'ai', fileName, widthMm, heightMm, widthPx, heightPx, png: Uint8Array }
 *
 * @param {object} prepared
 * @param {Record<string,string>} overrides layer id → role
 * @param {{pageWidthMm, pageHeightMm, bleedMm}|null} album
 * @returns {{stored, nodeLayerIds, files, warnings, counts}}
 */
export async function buildFromDesign(prepared, overrides, album) { // eslint-disable-line no-unused-vars
  throw new Error('Building a template from a design is not built yet');
}
