// The preference store over the web view's local storage.
//
// A preference is defined once (id, storage key, default, decode, encode) and
// offers get / set / subscribe. Reads never fail: unreadable storage or a text
// that does not decode gives the default. A write that fails keeps the value
// in memory for the rest of the run and passes the error to the caller, whose
// screen says that it could not be stored. Every set dispatches the window
// event "nubo-preference-changed" with the storage key as its detail.

export const PREFERENCE_CHANGED = 'nubo-preference-changed';
const ID_PATTERN = /^[a-z][\w-]*\.[\w.-]+$/i;

const defaultEnv = {
  storage: () => globalThis.localStorage,
  target: () => globalThis.window ?? globalThis,
  log: () => console,
};
let env = { ...defaultEnv };
let generation = 0; // a new environment forgets values kept in memory
const warnedKeys = new Set();

/** Replaces where preferences are kept and announced (tests). */
export function setPreferenceEnvironment(overrides = {}) {
  env = { ...defaultEnv };
  if (overrides.storage) env.storage = () => overrides.storage;
  if (overrides.target) env.target = () => overrides.target;
  if (overrides.log) env.log = () => overrides.log;
  warnedKeys.clear();
  generation += 1;
}

function announce(storageKey) {
  const target = env.target();
  if (!target || typeof target.dispatchEvent !== 'function') return;
  target.dispatchEvent(new CustomEvent(PREFERENCE_CHANGED, { detail: storageKey }));
}

/**
 * Calls `listener` whenever a "nubo-preference-changed" event names one of the
 * keys, or a storage event from another document names one (or clears all).
 */
export function subscribeStorageKeys(keys, listener) {
  const target = env.target();
  if (!target || typeof target.addEventListener !== 'function') return () => {};
  const onChanged = (event) => {
    if (keys.includes(event.detail)) listener();
  };
  const onStorage = (event) => {
    if (event.key === null || keys.includes(event.key)) listener();
  };
  target.addEventListener(PREFERENCE_CHANGED, onChanged);
  target.addEventListener('storage', onStorage);
  return () => {
    target.removeEventListener(PREFERENCE_CHANGED, onChanged);
    target.removeEventListener('storage', onStorage);
  };
}

/**
 * Defines a preference. `decode(text)` answers the value or undefined when the
 * text is not acceptable; `encode(value)` answers the text to store, or null
 * to remove the key.
 */
export function definePreference({ id, storageKey, defaultValue, decode, encode = String }) {
  if (typeof id !== 'string' || !ID_PATTERN.test(id)) {
    throw new Error(`Preference key ${id} must be <area>.<name>`);
  }
  let memory = null; // { value, generation } after a failed write
  let cache = { text: undefined, value: defaultValue };

  const decodeText = (text) => {
    if (text === cache.text) return cache.value;
    let value;
    try {
      value = decode(text);
    } catch {
      value = undefined;
    }
    cache = { text, value: value === undefined ? defaultValue : value };
    return cache.value;
  };

  return Object.freeze({
    id,
    storageKey,
    defaultValue,
    get() {
      if (memory && memory.generation === generation) return memory.value;
      let text;
      try {
        text = env.storage().getItem(storageKey);
      } catch (error) {
        if (!warnedKeys.has(storageKey)) {
          warnedKeys.add(storageKey);
          env.log().warn?.(`Preference ${storageKey} is unreadable; using its default`, error);
        }
        return defaultValue;
      }
      if (text === null || text === undefined) return defaultValue;
      return decodeText(text);
    },
    set(value) {
      let failure = null;
      try {
        const text = encode(value);
        if (text === null) env.storage().removeItem(storageKey);
        else env.storage().setItem(storageKey, text);
        memory = null;
      } catch (error) {
        memory = { value, generation };
        failure = error;
      }
      announce(storageKey);
      if (failure) throw failure;
    },
    subscribe(listener) {
      return subscribeStorageKeys([storageKey], listener);
    },
  });
}

const registry = new Map();

/** Keeps a preference that other modules reach by its id alone. */
export function registerPreference(preference) {
  registry.set(preference.id, preference);
  return preference;
}

export function preferenceById(id) {
  const preference = registry.get(id);
  if (!preference) throw new Error(`Unknown preference ${id}`);
  return preference;
}

export const getPreference = (id) => preferenceById(id).get();
export const setPreference = (id, value) => preferenceById(id).set(value);
export const subscribePreference = (id, listener) => preferenceById(id).subscribe(listener);
