// Saved looks: grade patches the user named, kept in local storage under
// "nubo.looks.saved" as a JSON list of {id, name, patch}, newest first.

import { DIRECT_KEYS } from '../prefs/keys.js';
import { bumpLookLists } from './catalog.js';

export const SAVED_LOOKS_KEY = DIRECT_KEYS.looksSaved.key;

let kept = null;
let lastTime = -Infinity;

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const storage = () => globalThis.localStorage;
const asLook = ({ id, name, patch }) => ({ id, kind: 'saved', name, patch });

/** Forgets the list kept in memory (the next read goes to storage). */
export function forgetSavedLooks() {
  kept = null;
}

/** The saved looks, newest first; read from storage once, then kept. */
export function readSavedLooks(log = console) {
  if (kept) return kept;
  let list = [];
  try {
    const text = storage().getItem(SAVED_LOOKS_KEY);
    const value = text === null ? [] : JSON.parse(text);
    if (Array.isArray(value)) {
      list = value
        .filter((item) => isRecord(item) && typeof item.id === 'string' && typeof item.name === 'string' && isRecord(item.patch))
        .map(asLook);
    }
  } catch (error) {
    log.warn?.('Saved looks could not be read', error);
    list = [];
  }
  kept = list;
  return kept;
}

function write(list) {
  storage().setItem(SAVED_LOOKS_KEY, JSON.stringify(list.map(({ id, name, patch }) => ({ id, name, patch }))));
  kept = list;
  bumpLookLists();
}

/**
 * The patch a saved look keeps: no colour sync, no black-and-white memory,
 * and no `.cube` table (those live in projects only; the strength goes to 0).
 */
export function cleanSavedPatch(patch) {
  const out = { ...patch };
  delete out.syncLutId;
  delete out.syncStrength;
  delete out.colourBeforeBlackAndWhite;
  if (typeof out.lutId === 'string' && out.lutId.startsWith('cube:')) {
    delete out.lutId;
    out.lutIntensity = 0;
  }
  return out;
}

function newId(now) {
  // Two saves in one millisecond still get different ids.
  lastTime = Math.max(now, lastTime + 1);
  return `saved:${lastTime.toString(36)}`;
}

/** Saves a look in front of the list; a storage failure is thrown and nothing changes. */
export function saveLook(name, patch, now = Date.now()) {
  const look = { id: newId(now), kind: 'saved', name: String(name), patch: cleanSavedPatch(patch) };
  write([look, ...readSavedLooks()]);
  return look;
}

/** Removes a saved look; a storage failure is thrown and nothing changes. */
export function removeSavedLook(id) {
  write(readSavedLooks().filter((l) => l.id !== id));
}
