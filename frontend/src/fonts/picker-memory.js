// The font picker's memory in local storage ("nubo.fonts.picker"):
// favourite families and up to eight recently used ones, newest first, both
// by family key. Read once; written on every change.

import { familyKey } from './faces.js';

export const PICKER_MEMORY_KEY = 'nubo.fonts.picker';
export const MAX_RECENT_FONTS = 8;

const keys = (v) => (Array.isArray(v) ? [...new Set(v.filter((k) => typeof k === 'string' && k !== '').map(familyKey))] : []);

/**
 * The memory over a storage: {get(), toggleFavorite(family), useFamily(family)}.
 * A read failure starts empty (reported once through `onError`); a write
 * failure keeps the change in memory and is reported.
 */
export function createPickerMemory({ storage = () => globalThis.localStorage, onError = () => {} } = {}) {
  let state = null;
  const read = () => {
    if (state) return state;
    state = { favorites: [], recent: [] };
    try {
      const text = storage()?.getItem(PICKER_MEMORY_KEY);
      if (text !== null && text !== undefined) {
        const parsed = JSON.parse(text);
        if (!parsed || typeof parsed !== 'object') throw new Error('not an object');
        state = { favorites: keys(parsed.favorites), recent: keys(parsed.recent).slice(0, MAX_RECENT_FONTS) };
      }
    } catch (error) {
      onError('read', error);
    }
    return state;
  };
  const write = (next) => {
    state = next;
    try {
      storage().setItem(PICKER_MEMORY_KEY, JSON.stringify(next));
    } catch (error) {
      onError('write', error);
    }
    return next;
  };
  return {
    get: read,
    toggleFavorite(family) {
      const key = familyKey(family);
      const { favorites, recent } = read();
      return write({ favorites: favorites.includes(key) ? favorites.filter((k) => k !== key) : [...favorites, key], recent });
    },
    useFamily(family) {
      const key = familyKey(family);
      const { favorites, recent } = read();
      return write({ favorites, recent: [key, ...recent.filter((k) => k !== key)].slice(0, MAX_RECENT_FONTS) });
    },
  };
}
