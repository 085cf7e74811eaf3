// Where the canvas takes resource states from, so the area that provides
// them plugs in without the stage knowing its module:
// `setResourceStateSource(store)`: a store whose state has `states`
// (resource id → "available" | "missing" | …), the open project's
// resources; missing decorations are marked on the stage.
// The page's photos are graded by the picture itself (GradedSpreadSvg).

import { useEffect, useState, useSyncExternalStore } from 'react';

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

/** The display URL the open project has for a resource, or null. */
export function resourceUrlOf(id) {
  return resourceStore?.getState().urls?.[id] ?? null;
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
