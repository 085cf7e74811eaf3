// React bindings of the preference store.

import { useCallback, useSyncExternalStore } from 'react';
import { preferenceById } from './store.js';

/** The current value of a defined preference, re-read when it changes. */
export function usePreferenceValue(preference) {
  return useSyncExternalStore(preference.subscribe, preference.get, preference.get);
}

/** `usePreference(id)` for the registered preferences: [value, set]. */
export function usePreference(id) {
  const preference = preferenceById(id);
  const value = usePreferenceValue(preference);
  const set = useCallback((next) => preference.set(next), [preference]);
  return [value, set];
}
