// pdf.js as the page uses it: the library loaded on first use, the parsing in
// a module Worker of the app's own, standard fonts and character maps served
// from the app's own assets (nothing is fetched from elsewhere), and no eval.

/** Where the build puts pdf.js's standard fonts and character maps. */
export const PDFJS_ASSET_FOLDER = 'pdfjs';

let library = null;

/** The pdf.js module (its build with the fallbacks older engines need). */
export function loadPdfjs() {
  library ??= import('pdfjs-dist/legacy/build/pdf.mjs');
  return library;
}

function assetUrl(folder) {
  return new URL(`/${PDFJS_ASSET_FOLDER}/${folder}/`, globalThis.location?.href ?? import.meta.url).href;
}

/** The options every document is opened with. */
export function documentOptions(data) {
  return {
    data,
    isEvalSupported: false,
    enableXfa: false,
    useSystemFonts: false,
    standardFontDataUrl: assetUrl('standard_fonts'),
    cMapUrl: assetUrl('cmaps'),
    cMapPacked: true,
  };
}

/** A pdf.js worker over a fresh module Worker; `destroy()` ends both. */
export async function startPdfWorker(pdfjs) {
  const worker = new Worker(new URL('./pdf-worker.js', import.meta.url), { type: 'module', name: 'pdfjs' });
  const pdfWorker = new pdfjs.PDFWorker({ port: worker });
  return {
    pdfWorker,
    destroy() {
      pdfWorker.destroy();
      worker.terminate();
    },
  };
}
