// React bindings of the command registry for menus and buttons: the label,
// the key caps and whether a handler is registered (disabled while none is).

import { useEffect, useRef, useSyncExternalStore } from 'react';
import { hasCommandHandler, subscribeCommandHandlers } from './handlers.js';
import { commandLabel } from './labels.js';
import { registerEditRegion } from './edit-regions.js';

export function useCommandAvailable(id) {
  return useSyncExternalStore(subscribeCommandHandlers, () => hasCommandHandler(id), () => false);
}

/**
 * Registers a region's Edit handlers ({item: handler}, see
 * `registerEditRegion`) while the component is mounted and `shown`; the
 * latest render's handlers answer.
 */
export function useEditRegion(name, handlers, shown = true) {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    if (!shown) return undefined;
    const calls = Object.fromEntries(Object.keys(latest.current).map((item) => [item, (...args) => latest.current[item](...args)]));
    return registerEditRegion(name, calls);
  }, [name, shown]);
}

export { commandLabel };
