// The first page of a PDF (or a PDF-compatible Illustrator file): its size
// from the file, drawn at 300 dpi by pdf.js in a module Worker.

/**
 * @param {Uint8Array} bytes
 * @param {{fileName: string, kind: 'pdf'|'ai'}} options
 * @returns {Promise<{kind, fileName, widthMm, heightMm, widthPx, heightPx, png: Uint8Array}>}
 * @throws {PdfImportError}
 */
export async function readPdfFirstPage(bytes, options) { // eslint-disable-line no-unused-vars
  throw new Error('PDF reading is not built yet');
}
