// The size of a PDF's first page. pdf.js reads it from the page itself (its
// crop box within its media box, turned by /Rotate, wherever the page
// dictionary sits, object streams included). The plain text scan of the
// file's first bytes for a "CropBox" or "MediaBox" entry stays as the
// fallback when pdf.js gives no usable size.

import { PdfImportError } from '../errors.js';

export const SCAN_LIMIT_BYTES = 4_000_000;
const MM_PER_POINT = 25.4 / 72;

const NUMBER = String.raw`[+-]?(?:\d+\.?\d*|\.\d+)`;
const boxPattern = (name) => new RegExp(String.raw`/${name}\s*\[\s*(${NUMBER})\s+(${NUMBER})\s+(${NUMBER})\s+(${NUMBER})\s*\]`);

/** Bytes as Latin-1 text (one character per byte). */
function latin1(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, Math.min(bytes.length, at + 0x8000)));
  }
  return text;
}

/**
 * The first "CropBox", else the first "MediaBox", in the file's first
 * 4,000,000 bytes: {widthPt, heightPt}, or null when neither is there.
 */
export function scanPageBox(bytes) {
  const text = latin1(bytes.subarray(0, SCAN_LIMIT_BYTES));
  const found = boxPattern('CropBox').exec(text) ?? boxPattern('MediaBox').exec(text);
  if (!found) return null;
  const [x1, y1, x2, y2] = found.slice(1, 5).map(Number);
  return { widthPt: Math.abs(x2 - x1), heightPt: Math.abs(y2 - y1) };
}

/** True when `needle` (ASCII) occurs anywhere in `bytes`. */
function containsAscii(bytes, needle) {
  const first = needle.charCodeAt(0);
  for (let at = bytes.indexOf(first); at !== -1 && at + needle.length <= bytes.length; at = bytes.indexOf(first, at + 1)) {
    let i = 1;
    while (i < needle.length && bytes[at + i] === needle.charCodeAt(i)) i += 1;
    if (i === needle.length) return true;
  }
  return false;
}

/**
 * Whether the file declares a page box anywhere pdf.js could have read it:
 * pdf.js answers a letter-size page for a page without one, which is no size
 * the file gave.
 */
export function declaresPageBox(bytes) {
  return containsAscii(bytes, '/MediaBox') || containsAscii(bytes, '/CropBox') || containsAscii(bytes, '/ObjStm');
}

/** A page's `view` ([x1, y1, x2, y2] in points) and `rotate` as the size it shows. */
export function sizeFromView(view, rotate = 0) {
  if (!Array.isArray(view) || view.length !== 4 || !view.every(Number.isFinite)) return null;
  const w = Math.abs(view[2] - view[0]);
  const h = Math.abs(view[3] - view[1]);
  const quarter = ((Math.round(rotate / 90) % 4) + 4) % 4;
  return quarter % 2 === 1 ? { widthPt: h, heightPt: w } : { widthPt: w, heightPt: h };
}

/**
 * The first page's size in millimetres and points.
 * @param {Uint8Array} bytes the PDF file
 * @param {{view: number[], rotate: number}|null} page pdf.js's first page, or none
 * @returns {{widthMm, heightMm, widthPt, heightPt, from: 'pdfjs'|'scan'}}
 * @throws {PdfImportError} "noPageSize"
 */
export function firstPageSize(bytes, page) {
  let size = null;
  let from = 'pdfjs';
  if (page && declaresPageBox(bytes)) size = sizeFromView(page.view, page.rotate);
  if (!size) {
    size = scanPageBox(bytes);
    from = 'scan';
  }
  if (!size) throw new PdfImportError('noPageSize', 'The PDF has no readable page size');
  if (!(size.widthPt > 0 && size.heightPt > 0)) throw new PdfImportError('noPageSize', 'The PDF page size is empty');
  return { widthMm: size.widthPt * MM_PER_POINT, heightMm: size.heightPt * MM_PER_POINT, ...size, from };
}
