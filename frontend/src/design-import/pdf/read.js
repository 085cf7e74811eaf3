// The first page of a PDF (or a PDF-compatible Illustrator file): its size
// from the file, drawn at 300 dpi by pdf.js in a module Worker.

import { PdfImportError } from '../errors.js';
import { firstPageSize } from './page-size.js';
import { documentOptions, loadPdfjs, startPdfWorker } from './pdfjs.js';

export const RENDER_DPI = 300;
export const MAX_RENDER_SIDE_PX = 8000;

/** The scale (pixels per point) and pixel size of a page drawn at 300 dpi, longer side capped. */
export function renderSize(widthPt, heightPt) {
  let scale = RENDER_DPI / 72;
  const longer = Math.max(widthPt, heightPt) * scale;
  if (longer > MAX_RENDER_SIDE_PX) scale *= MAX_RENDER_SIDE_PX / longer;
  return {
    scale,
    widthPx: Math.min(MAX_RENDER_SIDE_PX, Math.max(1, Math.round(widthPt * scale))),
    heightPx: Math.min(MAX_RENDER_SIDE_PX, Math.max(1, Math.round(heightPt * scale))),
  };
}

/** pdf.js's refusal of a document as this import's error. */
function openingError(error) {
  if (error?.name === 'PasswordException') {
    return new PdfImportError('passwordProtected', 'The PDF is protected by a password');
  }
  return new PdfImportError('unreadable', `The PDF could not be read: ${error?.message ?? String(error)}`);
}

/** "renderUnavailable" with the engine's own words kept as `detail`. */
function cannotDraw(error) {
  const out = new PdfImportError('renderUnavailable', 'This web view cannot draw PDF pages');
  out.detail = error?.message ?? String(error);
  return out;
}

function makeCanvas(widthPx, heightPx) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(widthPx, heightPx);
  if (typeof document !== 'undefined') {
    const canvas = document.createElement('canvas');
    canvas.width = widthPx;
    canvas.height = heightPx;
    return canvas;
  }
  return null;
}

async function pngBytes(canvas) {
  const blob = typeof canvas.convertToBlob === 'function'
    ? await canvas.convertToBlob({ type: 'image/png' })
    : await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new PdfImportError('renderUnavailable', 'A 2D canvas is not available');
  return new Uint8Array(await blob.arrayBuffer());
}

/**
 * Opens a PDF with pdf.js and answers its first page, and `close()` that ends
 * the loading. Refusals: a password, no pages, unreadable bytes.
 */
export async function openFirstPage(pdfjs, bytes, extra = {}) {
  // pdf.js hands its data to the worker: the caller's bytes stay whole.
  const task = pdfjs.getDocument({ ...documentOptions(bytes.slice()), ...extra });
  const close = () => task.destroy();
  try {
    const pdf = await task.promise;
    if (!(pdf.numPages >= 1)) throw new PdfImportError('noPages', 'The PDF has no pages');
    return { pdf, page: await pdf.getPage(1), close };
  } catch (error) {
    await close();
    throw error instanceof PdfImportError ? error : openingError(error);
  }
}

/**
 * @param {Uint8Array} bytes
 * @param {{fileName: string, kind: 'pdf'|'ai'}} options
 * @returns {Promise<{kind, fileName, widthMm, heightMm, widthPx, heightPx, png: Uint8Array}>}
 * @throws {PdfImportError}
 */
export async function readPdfFirstPage(bytes, options) {
  const { fileName, kind = 'pdf' } = options ?? {};
  let pdfjs;
  let worker;
  try {
    pdfjs = await loadPdfjs();
    worker = await startPdfWorker(pdfjs);
  } catch (error) {
    throw cannotDraw(error);
  }
  try {
    const { page, close } = await openFirstPage(pdfjs, bytes, { worker: worker.pdfWorker });
    try {
      const size = await firstPageSize(bytes, page);
      const { scale, widthPx, heightPx } = renderSize(size.widthPt, size.heightPt);
      const canvas = makeCanvas(widthPx, heightPx);
      const context = canvas?.getContext('2d');
      if (!context) throw new PdfImportError('renderUnavailable', 'A 2D canvas is not available');
      const viewport = page.getViewport({ scale });
      // The canvas is whole pixels: the last fraction of a pixel is stretched in.
      const transform = [widthPx / viewport.width, 0, 0, heightPx / viewport.height, 0, 0];
      try {
        await page.render({ canvasContext: context, canvas, viewport, transform, intent: 'print', background: '#ffffff' }).promise;
      } catch (error) {
        throw cannotDraw(error);
      }
      const png = await pngBytes(canvas);
      return { kind: kind === 'ai' ? 'ai' : 'pdf', fileName, widthMm: size.widthMm, heightMm: size.heightMm, widthPx, heightPx, png };
    } finally {
      await close();
    }
  } finally {
    worker.destroy();
  }
}
