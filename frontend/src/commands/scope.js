// Which shortcut scope is current: the start screen's, or the workspace the
// editor tells while it is shown. Shortcut matching and the edit routing read
// it.

import { START_SCOPE } from './registry.js';

let scopeProvider = () => START_SCOPE;

/** Who tells the current scope (the editor while it is shown); answers the restore function. */
export function setShortcutScope(provider) {
  const previous = scopeProvider;
  scopeProvider = provider;
  return () => {
    if (scopeProvider === provider) scopeProvider = previous;
  };
}

export const currentShortcutScope = () => scopeProvider();
