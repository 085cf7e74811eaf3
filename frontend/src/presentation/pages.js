// The client presentation's pure parts: its pages, their labels, the header
// line and moving between pages.

import { spreadPageNumbers, spreadSurfaceKind } from '../document/model.js';

export const PRESENTATION_INTERVALS = Object.freeze([3, 4, 6, 8]);
export const DEFAULT_INTERVAL = 4;
export const PRESENTATION_RENDER_SIZE = 2000;

const isAlbumSpread = (s) => s?.surface === undefined || s?.surface === null || s?.surface === 'album';

/** The album's spreads (every spread when the document has none). */
export function presentationPages(doc) {
  const spreads = Array.isArray(doc?.spreads) ? doc.spreads : [];
  const album = spreads.filter(isAlbumSpread);
  return album.length > 0 ? album : spreads;
}

/** Where the presentation starts: the editor's current spread, else the first page. */
export function startIndex(pages, currentSpreadId) {
  const at = pages.findIndex((s) => s.id === currentSpreadId);
  return at >= 0 ? at : 0;
}

/** The index after `delta` steps, wrapping around at both ends. */
export function movePage(index, delta, count) {
  if (count <= 0) return 0;
  return (((index + delta) % count) + count) % count;
}

/** "Front cover", "Back cover", "{left}–{right}", else the spread's number. */
export function pageLabel(doc, spread, texts) {
  const kind = spreadSurfaceKind(spread);
  if (kind === 'frontCover') return texts.frontCover;
  if (kind === 'backCover') return texts.backCover;
  if (kind === 'innerSpread') {
    const [left, right] = spreadPageNumbers(doc, spread.id);
    if (left !== undefined) return `${left}–${right}`;
  }
  return String((doc?.spreads ?? []).findIndex((s) => s.id === spread.id) + 1);
}

/** {names: [groom, bride] without empty ones, details: "date · location" or ""}. */
export function presentationHeader(doc) {
  const names = [doc?.groomName, doc?.brideName].map((n) => (typeof n === 'string' ? n.trim() : '')).filter(Boolean);
  const details = [doc?.weddingDate, doc?.location].map((n) => (typeof n === 'string' ? n.trim() : '')).filter(Boolean).join(' · ');
  return { names, details };
}
