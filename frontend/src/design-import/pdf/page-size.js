// The size of a PDF's first page: the box the file gives its first page
// (read from the file's own page tree, page-box.js), else pdf.js's reading
// when it is not its stand-in letter page, else the plain text scan of the
// file's first bytes for a "CropBox" or "MediaBox" entry. A box that is
// missing, empty or no four numbers is refused, never read as a letter page.

import { PdfImportError } from '../errors.js';
import { readFirstPageBox } from './page-box.js';

export const SCAN_LIMIT_BYTES = 4_000_000;
const MM_PER_POINT = 25.4 / 72;

// The largest page a PDF writer makes without a user unit: 200 inches a side.
// A box beyond it (or one written with hundreds of digits) is no album page.
export const PAGE_MAX_PT = 14_400;
export const PAGE_MIN_PT = 1;

/** Bytes as Latin-1 text (one character per byte). */
function latin1(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, Math.min(bytes.length, at + 0x8000)));
  }
  return text;
}

const isPdfSpace = (c) => c === 32 || c === 9 || c === 10 || c === 13 || c === 12 || c === 0;
const isDigit = (c) => c >= 48 && c <= 57;

/**
 * The number written at `at` (sign, digits, one point): {value, end}, or null.
 * Read once, left to right: a run of digits costs its length, however long.
 */
function readNumber(text, at) {
  let i = at;
  const c = text.charCodeAt(i);
  if (c === 43 || c === 45) i += 1;
  const digitsFrom = i;
  while (isDigit(text.charCodeAt(i))) i += 1;
  let digits = i - digitsFrom;
  if (text.charCodeAt(i) === 46) {
    i += 1;
    const fraction = i;
    while (isDigit(text.charCodeAt(i))) i += 1;
    digits += i - fraction;
  }
  if (digits === 0) return null;
  return { value: Number(text.slice(at, i)), end: i };
}

/** The box written after the name that ends at `at` ("[" and four numbers, "]"), or null. */
function readBox(text, at) {
  let i = at;
  while (isPdfSpace(text.charCodeAt(i))) i += 1;
  if (text.charCodeAt(i) !== 91) return null;
  i += 1;
  const values = [];
  for (let k = 0; k < 4; k += 1) {
    const spaceFrom = i;
    while (isPdfSpace(text.charCodeAt(i))) i += 1;
    if (k > 0 && i === spaceFrom) return null;
    const number = readNumber(text, i);
    if (number === null) return null;
    values.push(number.value);
    i = number.end;
  }
  while (isPdfSpace(text.charCodeAt(i))) i += 1;
  return text.charCodeAt(i) === 93 ? values : null;
}

/** The first box named `name` ("/CropBox [x1 y1 x2 y2]") in the text, or null. */
function findBox(text, name) {
  const needle = `/${name}`;
  for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length)) {
    const box = readBox(text, at + needle.length);
    if (box !== null) return box;
  }
  return null;
}

/**
 * The first "CropBox", else the first "MediaBox", in the file's first
 * 4,000,000 bytes: {widthPt, heightPt}, or null when neither is there. The
 * size may be out of any range (numbers of hundreds of digits read as
 * Infinity); `firstPageSize` decides.
 */
export function scanPageBox(bytes) {
  const text = latin1(bytes.subarray(0, SCAN_LIMIT_BYTES));
  const found = findBox(text, 'CropBox') ?? findBox(text, 'MediaBox');
  if (!found) return null;
  const [x1, y1, x2, y2] = found;
  return { widthPt: Math.abs(x2 - x1), heightPt: Math.abs(y2 - y1) };
}

/** What pdf.js answers for a page whose box is missing or unusable (its letter-size stand-in). */
export const PDFJS_STAND_IN_VIEW = Object.freeze([0, 0, 612, 792]);
const isStandIn = (view) => Array.isArray(view) && view.length === 4 && view.every((v, i) => v === PDFJS_STAND_IN_VIEW[i]);

/** A page's `view` ([x1, y1, x2, y2] in points) and `rotate` as the size it shows (beyond any range when a side is infinite). */
export function sizeFromView(view, rotate = 0) {
  if (!Array.isArray(view) || view.length !== 4 || !view.every((v) => typeof v === 'number' && !Number.isNaN(v))) return null;
  const w = Math.abs(view[2] - view[0]);
  const h = Math.abs(view[3] - view[1]);
  const quarter = ((Math.round(rotate / 90) % 4) + 4) % 4;
  return quarter % 2 === 1 ? { widthPt: h, heightPt: w } : { widthPt: w, heightPt: h };
}

const noPageSize = () => new PdfImportError('noPageSize', 'The PDF has no readable page size');
const emptyPageSize = () => new PdfImportError('noPageSize', 'The PDF page size is empty');

/**
 * The first page's size in millimetres and points.
 * @param {Uint8Array} bytes the PDF file
 * @param {{view: number[], rotate: number}|null} page pdf.js's first page, or none
 * @returns {Promise<{widthMm, heightMm, widthPt, heightPt, from: 'file'|'pdfjs'|'scan'}>}
 * @throws {PdfImportError} "noPageSize" (also for a size beyond 1 to 14,400 points a side)
 */
export async function firstPageSize(bytes, page) {
  const read = await readFirstPageBox(bytes);
  if (read?.problem === 'empty') throw emptyPageSize();
  if (read?.problem === 'unreadable') throw noPageSize();
  let size = null;
  let from = 'file';
  if (read) size = sizeFromView(read.box, read.rotate);
  // The file's structure could not be followed: pdf.js's reading serves
  // unless it is its stand-in, which the text scan may still confirm.
  if (!size && page && !isStandIn(page.view)) {
    size = sizeFromView(page.view, page.rotate);
    from = 'pdfjs';
  }
  if (!size) {
    size = scanPageBox(bytes);
    from = 'scan';
  }
  if (!size) throw noPageSize();
  if (size.widthPt === 0 || size.heightPt === 0) throw emptyPageSize();
  const inRange = (pt) => Number.isFinite(pt) && pt >= PAGE_MIN_PT && pt <= PAGE_MAX_PT;
  if (!inRange(size.widthPt) || !inRange(size.heightPt)) {
    throw new PdfImportError('noPageSize', `The PDF page size is out of range (${size.widthPt} × ${size.heightPt} pt; ${PAGE_MIN_PT} to ${PAGE_MAX_PT} pt a side)`);
  }
  return { widthMm: size.widthPt * MM_PER_POINT, heightMm: size.heightPt * MM_PER_POINT, ...size, from };
}
