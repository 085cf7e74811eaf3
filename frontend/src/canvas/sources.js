// Where the canvas takes pictures and resource states from, so the areas
// that provide them plug in without the stage knowing their modules:
// - `usePagePhotos(doc, spread, density)`: graded picture URLs per photo
//   layer ({hrefs, errors}); until graded bitmaps are wired in, the
//   renderer's own proxies ({hrefs: undefined, errors: {}}).
// - `setResourceStateSource(store)`: a store whose state has `states`
//   (resource id → "available" | "missing" | …), the open project's
//   resources; missing decorations are marked on the stage.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';

const NO_PHOTOS = Object.freeze({ hrefs: undefined, errors: Object.freeze({}) });

let photoSource = null;

/** Sets the hook that grades the page's photos: (doc, spread, density) → {hrefs, errors}. */
export function setPagePhotoSource(hook) {
  photoSource = hook;
}

/** The page's picture URLs; the hook must be set before the stage mounts (hooks keep their order). */
export function usePagePhotos(doc, spread, density) {
  const hook = useRef(photoSource).current;
  return hook ? hook(doc, spread, density) : NO_PHOTOS;
}

/** A value that follows `value` once it has not changed for `ms` milliseconds. */
export function useSettled(value, ms = 250) {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    if (value === settled) return undefined;
    const id = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(id);
  }, [value, ms, settled]);
  return settled;
}

let resourceStore = null;
const watchers = new Set();

export function setResourceStateSource(store) {
  resourceStore = store;
  watchers.forEach((w) => w());
}

const EMPTY = new Set();
let lastStates = null;
let lastMissing = EMPTY;

function missingOf(states) {
  if (states === lastStates) return lastMissing;
  lastStates = states;
  lastMissing = new Set(Object.entries(states ?? {}).filter(([, s]) => s === 'missing').map(([id]) => id));
  return lastMissing;
}

/** The ids of the project's resources that are missing. */
export function useMissingResources() {
  return useSyncExternalStore(
    (cb) => {
      watchers.add(cb);
      const off = resourceStore?.subscribe(cb);
      return () => {
        watchers.delete(cb);
        off?.();
      };
    },
    () => (resourceStore ? missingOf(resourceStore.getState().states) : EMPTY),
    () => EMPTY,
  );
}
