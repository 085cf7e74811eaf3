// The Elements tab's listing: its items (shapes, the two calendars, the
// vector decorations and the PNG entries of the overlay catalogue) filtered
// by category and by the search text within the display name. Pure.

import { foldText } from '../document/commands/names.js';
import { CALENDAR_IDS, SHAPE_ORDER, VECTOR_PRESETS, decorationNamesEn, pngClassOf } from './presets.js';
import { overlayName } from '../templates/catalog/texts.js';

/** Every item of the tab, in browser order: {id, kind, category, name, ...}. */
export function elementItems({ words, locale = 'vi', pngEntries = [], curation = null, curationMode = false }) {
  const items = SHAPE_ORDER.map((shape) => ({ id: `shape-${shape}`, kind: 'shape', category: 'shapes', shape, name: words.shapeNames[shape] }));
  for (const id of CALENDAR_IDS) {
    const kind = id === 'calendar-week' ? 'week' : 'month';
    items.push({ id, kind: 'calendar', category: 'calendar', calendarKind: kind, name: words.calendarNames[kind] });
  }
  for (const p of VECTOR_PRESETS) {
    items.push({ id: p.id, kind: 'svg', category: p.category, preset: p, name: locale === 'en' ? (decorationNamesEn[p.id] ?? p.name) : p.name });
  }
  for (const entry of pngEntries) {
    if (!curationMode && curation?.[entry.id] === 'rejected') continue;
    const pngClass = pngClassOf(entry);
    items.push({ id: entry.id, kind: 'png', category: pngClass, pngClass, entry, name: entry.displayName ?? pngEntryName(entry, locale) });
  }
  return items;
}

/** A PNG entry's name in the window's language: lettering keeps its text, ornaments and frames are translated. */
export const pngEntryName = (entry, locale = 'vi') => (entry.kind === 'typo' ? entry.name : overlayName(entry.name, locale));

/** Whether the overlay catalogue is needed for a category. */
export const needsPngCatalog = (category) => ['all', 'typo', 'ornament', 'light'].includes(category);

/** The items of a category (none for "mine") whose folded name holds the folded search text. */
export function filterElementItems(items, category, search = '') {
  if (category === 'mine') return [];
  const q = foldText(String(search ?? '').trim());
  return items.filter((item) => (category === 'all' || item.category === category) && (q === '' || foldText(item.name).includes(q)));
}

/** User assets whose folded name holds the folded search text. */
export function filterUserAssets(assets, search = '') {
  const q = foldText(String(search ?? '').trim());
  return q === '' ? assets : assets.filter((a) => foldText(a.name).includes(q));
}
