// Hosts that several screens may render (the toast column, the session's
// dialogs): only the first one mounted of a kind shows anything, so the same
// toast or question never appears twice.

import { useEffect, useState, useSyncExternalStore } from 'react';

const mounted = new Map();
const watchers = new Set();
const changed = () => watchers.forEach((w) => w());

const subscribe = (w) => {
  watchers.add(w);
  return () => watchers.delete(w);
};

/** True while this component is the first mounted host of `kind` (any value usable as a Map key). */
export function useFirstHost(kind) {
  const [token] = useState(() => ({}));
  useEffect(() => {
    if (!mounted.has(kind)) mounted.set(kind, []);
    const list = mounted.get(kind);
    list.push(token);
    changed();
    return () => {
      const at = list.indexOf(token);
      if (at >= 0) list.splice(at, 1);
      if (list.length === 0) mounted.delete(kind);
      changed();
    };
  }, [kind, token]);
  return useSyncExternalStore(subscribe, () => mounted.get(kind)?.[0] === token, () => false);
}
