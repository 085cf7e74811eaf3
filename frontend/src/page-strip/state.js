// Per-window state of the page views: whether the album overview is open,
// the spreads copied in it, the document as it was before an open gesture
// (so thumbnails never redraw during one), and where spread thumbnails come
// from (`setSpreadThumbnailSource`: a hook (doc, spread, widthPx) → {url,
// error} standing in for the rasterizer's thumbnails, `useTileThumbnail`).

import { useRef, useSyncExternalStore } from 'react';
import { createStore } from 'zustand/vanilla';

export function createOverviewStore() {
  return createStore((set, get) => ({
    open: false,
    copied: [],
    setOpen: (open) => set({ open: Boolean(open) }),
    toggle: () => set({ open: !get().open }),
    copy: (spreads) => set({ copied: spreads.map((s) => structuredClone(s)) }),
  }));
}

/** The window's overview state. */
export const overviewStore = createOverviewStore();

/**
 * The document as it was before the open transaction: while a gesture runs
 * the views keep the document of its start. `same(kept, next)` lets a view
 * keep the document it has while the changes are none it shows.
 */
export function useStableDocument(documentStore, same = Object.is) {
  const kept = useRef(null);
  return useSyncExternalStore(documentStore.subscribe, () => {
    const s = documentStore.getState();
    const next = s.transactionActive && kept.current !== null ? kept.current : s.document;
    if (!same(kept.current, next)) kept.current = next;
    return kept.current;
  });
}

let thumbnailHook = null;

/** Sets the hook that draws spread thumbnails; it must be set before the views mount. */
export function setSpreadThumbnailSource(hook) {
  thumbnailHook = hook;
}

export const spreadThumbnailSource = () => thumbnailHook;
