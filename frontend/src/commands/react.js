// React bindings of the command registry for menus and buttons: the label,
// the key caps and whether a handler is registered (disabled while none is).

import { useSyncExternalStore } from 'react';
import { hasCommandHandler, subscribeCommandHandlers } from './handlers.js';
import { commandLabel } from './labels.js';

export function useCommandAvailable(id) {
  return useSyncExternalStore(subscribeCommandHandlers, () => hasCommandHandler(id), () => false);
}

export { commandLabel };
