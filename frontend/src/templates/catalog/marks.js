// The keep and reject marks of built-in templates and overlays, shared by
// every panel of the window that shows them (the Vault and the Elements
// tab's PNG entries), so a mark set in one shows in the other at once.

import { useEffect, useState } from 'react';
import { createCurationStore } from './catalog.js';

let shared = null;

/** The window's one mark store (made on first use). */
export function sharedCurationStore() {
  if (!shared) shared = createCurationStore();
  return shared;
}

/** [marks, store]: the current marks, kept up to date, and the store to set them. */
export function useCurationMarks(store = sharedCurationStore()) {
  const [marks, setMarks] = useState(() => store.marks());
  useEffect(() => store.subscribe((m) => setMarks(m)), [store]);
  return [marks, store];
}
