// The rows of the font picker: group headers and fonts, filtered and
// grouped; and which rows a scrolled list builds. Pure.

import { familyKey, matchesFontQuery } from './faces.js';
import { foldText } from '../i18n/fold.js';

export const PICKER_ROW_HEIGHT = 32;
export const PICKER_OVERSCAN = 6;
export const CATEGORY_ORDER = Object.freeze(['script', 'serif', 'sans', 'display', 'mono']);

/**
 * Rows for the family entries: without a filter "Favourites", "Recently
 * used", then the categories; with one (query, category, Vietnamese only,
 * favourites only) only the category groups. Rows: {kind "header", group} or
 * {kind "font", group, entry}.
 */
export function pickerRows(entries, { query = '', category = 'all', vietnameseOnly = false, favoritesOnly = false, favorites = [], recent = [] } = {}) {
  const favs = new Set(favorites.map(familyKey));
  const filtered = query.trim() !== '' || category !== 'all' || vietnameseOnly || favoritesOnly;
  const keep = entries.filter((e) => (query.trim() === '' || matchesFontQuery(e.family, query))
    && (category === 'all' || e.category === category)
    && (!vietnameseOnly || e.supportsVietnamese === true)
    && (!favoritesOnly || favs.has(e.key)));
  const rows = [];
  const group = (name, list) => {
    if (list.length === 0) return;
    rows.push({ kind: 'header', group: name });
    for (const entry of list) rows.push({ kind: 'font', group: name, entry });
  };
  if (!filtered) {
    const byKey = new Map(entries.map((e) => [e.key, e]));
    group('favorites', [...favs].map((k) => byKey.get(k)).filter(Boolean).sort((a, b) => (a.family < b.family ? -1 : 1)));
    group('recent', recent.map((k) => byKey.get(familyKey(k))).filter(Boolean));
  }
  for (const c of CATEGORY_ORDER) group(c, keep.filter((e) => e.category === c));
  return rows;
}

/** The rows a list scrolled to `scrollTop` builds: [first, last) with 6 rows more above and below. */
export function visibleRowRange(scrollTop, height, count, rowHeight = PICKER_ROW_HEIGHT, overscan = PICKER_OVERSCAN) {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + overscan);
  return [first, Math.max(first, last)];
}

/** The next font row from `index` in direction `step` (headers skipped); -1 when none. */
export function nextFontRow(rows, index, step) {
  for (let i = index + step; i >= 0 && i < rows.length; i += step) if (rows[i].kind === 'font') return i;
  return -1;
}

/**
 * The family that Enter in the search box picks: the one font left, or the
 * one whose name is what was typed (without regard to accents and case)
 * when a longer name matches too ("Inter" among "Inter" and "Inter Tight");
 * null otherwise, and always without a typed search.
 */
export function searchChoice(rows, query) {
  const typed = foldText(query).trim();
  if (typed === '') return null;
  const families = [...new Map(rows.filter((r) => r.kind === 'font').map((r) => [r.entry.key, r.entry.family])).values()];
  if (families.length === 1) return families[0];
  const exact = families.filter((f) => foldText(f).trim() === typed);
  return exact.length === 1 ? exact[0] : null;
}

const PANEL_WIDTH = 320;
const GAP = 8;

/** The picker panel beside its trigger (right, else left) with an 8 px gap, 320 px wide, min(560, window − 16) high. */
export function placeFontPanel(anchor, view) {
  const height = Math.min(560, view.height - 16);
  let left = anchor.left + anchor.width + GAP;
  if (left + PANEL_WIDTH > view.width - GAP) left = anchor.left - GAP - PANEL_WIDTH;
  left = Math.max(GAP, Math.min(left, view.width - GAP - PANEL_WIDTH));
  const top = Math.max(GAP, Math.min(anchor.top, view.height - GAP - height));
  return { left, top, width: PANEL_WIDTH, height };
}
