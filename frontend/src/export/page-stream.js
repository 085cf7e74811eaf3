// Page files encoded by the core from the drawn spread's pixels. Each file's
// crop is read back in bands of rows and sent raw; the core encodes the rows
// as they arrive, on the file's white margin with its crop marks. The page
// never encodes a print-sized picture nor holds a whole file: encoding a page
// on the page's own thread stood it still for seconds each time.

import { jpegQualityFactor } from './plan.js';
import { checkSignal } from './cancel.js';

/** The most bytes one band of rows carries to the core. */
export const PAGE_BAND_BYTES = 4 * 1024 * 1024;

/** Rows of a crop `width` pixels wide in one band. */
export const rowsPerBand = (width) => Math.max(1, Math.floor(PAGE_BAND_BYTES / (Math.max(1, width) * 4)));

/** The core's record of a plan file: where its crop goes in it, its encoding and marks. */
export function pageRequest(file, jpegQuality) {
  const png = file.encoding === 'png';
  return {
    fileName: file.fileName,
    format: png ? 'png' : 'jpeg',
    dpi: file.dpi,
    quality: png ? null : Math.round(jpegQualityFactor(jpegQuality) * 100),
    widthPx: file.widthPx,
    heightPx: file.heightPx,
    content: { x: file.contentX, y: file.contentY, width: file.crop.width, height: file.crop.height },
    marks: file.marks
      ? { strokePx: file.marks.strokePx, segments: file.marks.segments.map(({ x1, y1, x2, y2 }) => ({ x1, y1, x2, y2 })) }
      : null,
  };
}

/**
 * The page files of one drawing, encoded by the core: `begin()` opens them,
 * `send(ctx, top, height)` hands over the spread's rows [top, top + height)
 * that `ctx` holds from its own row `at` (0 for a band, `top` for the whole
 * spread), rows crossing each file's crop in order; every file must have all
 * its rows before the run writes it (`sink.writePage`).
 */
export function pageStreams({ sink, jobId, files, jpegQuality, signal }) {
  const sent = new Map(files.map((f) => [f.fileName, 0]));
  return {
    async begin() {
      for (const file of files) {
        checkSignal(signal);
        await sink.beginPage(jobId, pageRequest(file, jpegQuality));
      }
    },
    async send(ctx, top, height, at = top) {
      for (const file of files) {
        const { crop } = file;
        const from = Math.max(top, crop.y + sent.get(file.fileName));
        const to = Math.min(top + height, crop.y + crop.height);
        for (let y = from; y < to;) {
          checkSignal(signal);
          const rows = Math.min(rowsPerBand(crop.width), to - y);
          const pixels = ctx.getImageData(crop.x, y - top + at, crop.width, rows).data;
          const row = y - crop.y;
          await sink.pageRows(jobId, file.fileName, row, rows, new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength));
          sent.set(file.fileName, row + rows);
          y += rows;
        }
      }
    },
    /** Whether every file has all its rows. */
    complete: () => files.every((f) => sent.get(f.fileName) === f.crop.height),
  };
}
