// What activating or dropping an Elements or Text tab tile does: the item
// goes to its insert action. Tiles drag the payload kind "element-item"
// ({itemId} for built-in items, {entry} for PNG entries, {userAsset} for the
// user's own files, {textPreset} for text presets).

import { registerDropHandler } from '../canvas/actions.js';
import { elementTextsFor } from './texts.js';
import { pngEntryInsertion, vectorPresetInsertion } from './insert.js';
import { VECTOR_PRESETS, decorationNamesEn, pngClassOf } from './presets.js';
import { pngEntryName } from './listing.js';

/** Runs the insert action of a listed item. */
export function insertElementItem(actions, item) {
  if (item.kind === 'shape') return actions.insertShape(item.shape);
  if (item.kind === 'calendar') return actions.insertCalendar(item.calendarKind);
  if (item.kind === 'svg') return actions.insertSizedElement(vectorPresetInsertion(item.preset, item.name));
  if (item.kind === 'png') return actions.insertSizedElement(pngEntryInsertion(item.entry, item.pngClass, item.name));
  if (item.kind === 'user') return actions.insertUserAsset(item.asset);
  if (item.kind === 'text') return actions.insertTextPreset(item.presetId);
  return false;
}

/** The listed item a drag payload names, or null. */
export function itemOfPayload(data, locale = 'vi') {
  if (data?.userAsset) return { kind: 'user', asset: data.userAsset };
  if (data?.textPreset) return { kind: 'text', presetId: data.textPreset };
  if (data?.entry) return { kind: 'png', entry: data.entry, pngClass: pngClassOf(data.entry), name: pngEntryName(data.entry, locale) };
  const id = String(data?.itemId ?? '');
  if (id.startsWith('shape-')) return { kind: 'shape', shape: id.slice(6) };
  if (id === 'calendar-week' || id === 'calendar-month') return { kind: 'calendar', calendarKind: id.slice(9) };
  const preset = VECTOR_PRESETS.find((p) => p.id === id);
  if (preset) return { kind: 'svg', preset, name: locale === 'en' ? decorationNamesEn[id] : preset.name };
  return null;
}

/** Lets the canvas take tiles dropped from the Elements and Text tabs; answers the remover. */
export function registerElementDrops() {
  return registerDropHandler('element-item', (ctx, payload) => {
    const item = itemOfPayload(payload.data, ctx.locale());
    if (item) insertElementItem(ctx.actions, item, elementTextsFor(ctx.locale()));
  });
}
