// The looks the Looks tab offers: one-tap tones, the twenty built-in looks,
// the film and analog looks read from the application's resources, `.cube`
// files and .xmp presets loaded while the window runs, and saved looks. A
// look is {id, kind, patch, name?, fileName?, cubeText?}; its patch is laid
// over a photo's grade when it is applied.

import { createStore } from 'zustand/vanilla';
import { builtInLooks, builtInLook } from '../color/built-in-looks.js';
import {
  filmLooks, analogLooks, VAULT_PREFIX, vaultFolderOf, loadedCubeLooks, subscribeLookLists, vaultLookText,
} from '../color/lut-registry.js';
import { isMatchIdText } from '../color/match-id.js';

/** One-tap tones: plain grade patches. */
export const tonePresets = Object.freeze([
  Object.freeze({
    id: 'warmGold', name: Object.freeze({ en: 'Warm gold', vi: 'Vàng ấm' }),
    patch: Object.freeze({
      temperature: 22, tint: 4, vibrance: 16, highlights: -15, shadows: 18, skinSmoothing: 35, skinToneWarmth: 14,
      lutId: 'kodak-portra-400', lutIntensity: 100,
    }),
  }),
  Object.freeze({
    id: 'koreanIvory', name: Object.freeze({ en: 'Korean ivory', vi: 'Ngà Hàn Quốc' }),
    patch: Object.freeze({
      exposure: 0.2, temperature: -6, tint: 8, saturation: -8, highlights: -20, shadows: 24, skinSmoothing: 48, skinToneWarmth: 18,
      lutId: 'korea-pure-ivory', lutIntensity: 100,
    }),
  }),
  Object.freeze({
    id: 'fineArtFilm', name: Object.freeze({ en: 'Fine art film', vi: 'Phim fine art' }),
    patch: Object.freeze({ contrast: 14, clarity: 12, temperature: 10, lutId: 'fineart-champagne', lutIntensity: 100 }),
  }),
]);

const TONES = new Map(tonePresets.map((t) => [t.id, t]));
const VAULT_NAMES = new Map([...filmLooks, ...analogLooks].map((l) => [`${VAULT_PREFIX}${l.id}`, l.name]));
const lang = (locale) => (locale === 'en' ? 'en' : 'vi');

export const toneLook = (tone) => ({ id: tone.id, kind: 'tone', patch: { ...tone.patch } });
export const builtInLookRecord = (entry) => ({ id: entry.id, kind: 'lut', patch: { lutId: entry.id, lutIntensity: 100 } });

/** The look record of a film or analog look ("cube:vault/<id>"); the table text once known. */
export function vaultLook(lookId) {
  const text = vaultLookText(lookId);
  return {
    id: lookId, kind: 'vault', patch: { lutId: lookId, lutIntensity: 100 }, fileName: `${lookId.slice(VAULT_PREFIX.length)}.cube`,
    ...(text !== null ? { cubeText: text } : {}),
  };
}

export const filmLookRecords = () => filmLooks.map((l) => vaultLook(`${VAULT_PREFIX}${l.id}`));
export const analogLookRecords = () => analogLooks.map((l) => vaultLook(`${VAULT_PREFIX}${l.id}`));
export const builtInLookRecords = () => builtInLooks.map(builtInLookRecord);
export const toneLookRecords = () => tonePresets.map(toneLook);

/** The name a look is shown under. */
export function lookDisplayName(look, locale = 'vi') {
  const l = lang(locale);
  switch (look?.kind) {
    case 'tone': return TONES.get(look.id)?.name[l] ?? look.id;
    case 'saved': return look.name || look.id;
    case 'cube':
    case 'xmp': return look.fileName || look.id;
    case 'vault': return VAULT_NAMES.get(look.id)?.[l] ?? look.id;
    default: return builtInLook(look?.id)?.name[l] ?? look?.id ?? '';
  }
}

/**
 * The name of the look a photo's `lutId` points at, for the inspector: the
 * built-in's longer catalogue name where it has one, the film or analog
 * name, the `.cube` name, "match" for a colour-match id (the caller words
 * it), else the id.
 */
export function lutIdDisplayName(lutId, locale = 'vi') {
  if (typeof lutId !== 'string' || lutId === '') return null;
  const builtIn = builtInLook(lutId);
  if (builtIn) return builtIn.longName ?? builtIn.name[lang(locale)];
  if (vaultFolderOf(lutId)) return VAULT_NAMES.get(lutId)[lang(locale)];
  if (isMatchIdText(lutId)) return 'match';
  if (lutId.startsWith('cube:')) return lutId.slice(5);
  return lutId;
}

// ---------------------------------------------------------------------------
// Imported .xmp presets (kept while the window runs) and list changes

let xmpLooks = [];
/** A store whose `version` changes whenever a look list changes (loaded, imported, saved, deleted). */
export const lookListsStore = createStore(() => ({ version: 0 }));
export const bumpLookLists = () => lookListsStore.setState({ version: lookListsStore.getState().version + 1 });
subscribeLookLists(bumpLookLists);

const baseName = (fileName, ext) => String(fileName ?? '').replace(new RegExp(`\\${ext}$`, 'i'), '').trim();

/** An imported .xmp preset as a look: id "xmp:" + its file name without ".xmp" (any case), or "xmp:preset". */
export function addXmpLook(fileName, patch) {
  const name = baseName(fileName, '.xmp');
  const look = { id: `xmp:${name === '' ? 'preset' : name}`, kind: 'xmp', patch: { ...patch }, fileName };
  xmpLooks = [look, ...xmpLooks.filter((l) => l.id !== look.id)];
  bumpLookLists();
  return look;
}

/** The imported .xmp presets, newest first. */
export const importedXmpLooks = () => xmpLooks;
/** The loaded `.cube` looks, newest first. */
export const loadedLutLooks = () => loadedCubeLooks();
