// The application's photo jobs and library state, bound to its document store.
import { createStore } from 'zustand/vanilla';
import { documentStore } from '../document/store.js';
import { createPhotoJobs } from './import.js';
import { DEFAULT_QUERY, EMPTY_SELECTION } from './model.js';
import { readLibraryThumbSize } from '../prefs/keys.js';

export const THUMB_SIZE_KEY = 'nubo.library.thumbSize';
export const THUMB_MIN = 64;
export const THUMB_MAX = 260;
const THUMB_DEFAULT = 168;

function storedThumbSize() {
  try {
    return Math.round(readLibraryThumbSize());
  } catch {
    return THUMB_DEFAULT;
  }
}

/** Filters, selection, compare and the tile size of the library; all but the tile size reset with the album. */
export function createLibraryStore() {
  return createStore((set) => ({
    query: DEFAULT_QUERY,
    selection: EMPTY_SELECTION,
    thumbSize: storedThumbSize(),
    compareOpen: false,
    codesOpen: false,
    setQuery: (patch) => set((s) => ({ query: { ...s.query, ...patch } })),
    resetQuery: () => set({ query: DEFAULT_QUERY }),
    setSelection: (selection) => set({ selection }),
    setCompareOpen: (compareOpen) => set({ compareOpen }),
    setCodesOpen: (codesOpen) => set({ codesOpen }),
    setThumbSize: (value) => {
      const size = Math.min(THUMB_MAX, Math.max(THUMB_MIN, Math.round(value)));
      try {
        globalThis.localStorage?.setItem(THUMB_SIZE_KEY, String(size));
      } catch (error) {
        console.warn('Thumbnail size could not be stored', error);
      }
      set({ thumbSize: size });
    },
    reset: () => set({ query: DEFAULT_QUERY, selection: EMPTY_SELECTION, compareOpen: false, codesOpen: false }),
  }));
}

export const photoJobs = createPhotoJobs({ documentStore });
export const libraryStore = createLibraryStore();

let lastSession = documentStore.getState().sessionId;
documentStore.subscribe((s) => {
  if (s.sessionId === lastSession) return;
  lastSession = s.sessionId;
  libraryStore.getState().reset();
});
