// The screens' hook for a spread thumbnail (page strip, overview, library):
// requested whenever its key or the look-table version changes, held with its
// own abort signal, let go when the screen goes away or the key changes.

import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { lookRegistryVersion, subscribeLookRegistry } from '../../color/lut-registry.js';
import { spreadThumbnail, thumbnailKey } from './thumbnails.js';
import { decorationHoldVersion, subscribeElementSvgs } from '../element-svg.js';
import { isAbortError } from './errors.js';

/**
 * {thumbnail: {url, widthPx, heightPx, warnings} | null, error}: a thumbnail
 * of `spread` `widthPx` wide. `priority` puts it before others in the queue.
 */
export function useSpreadThumbnail(document, spread, widthPx, priority = false) {
  const version = useSyncExternalStore(subscribeLookRegistry, lookRegistryVersion, lookRegistryVersion);
  const holds = useSyncExternalStore(subscribeElementSvgs, decorationHoldVersion, decorationHoldVersion);
  const width = Math.max(16, Math.round(widthPx || 0));
  const key = useMemo(() => (document && spread ? thumbnailKey(document, spread, width, version, holds) : null), [document, spread, width, version, holds]);
  const [state, setState] = useState({ key: null, thumbnail: null, error: null });
  useEffect(() => {
    if (key === null) return undefined;
    const controller = new AbortController();
    spreadThumbnail(document, spread, width, { priority, signal: controller.signal }).then(
      (thumbnail) => setState({ key, thumbnail, error: null }),
      (error) => {
        if (!isAbortError(error)) setState({ key, thumbnail: null, error });
      },
    );
    return () => controller.abort();
    // The key stands for the document, the spread and the width.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state.key === key ? { thumbnail: state.thumbnail, error: state.error } : { thumbnail: null, error: null };
}
