// Proxies fetched ahead of the Photo info panel: the photos next to the focused
// one in the grid are read while the user looks at the current one, so the
// next arrow key finds its proxy's bytes in memory. They are not decoded here:
// in WebKitGTK, decoding each proxy whole ahead (img.decode()) made a move
// slower, not faster; the web view decodes the shown <img> for the size it is
// drawn at by itself. A few images are kept (the most recent last); older ones
// are let go.
import { useEffect } from 'react';

const KEEP = 6;
const kept = new Map();

/** Starts fetching the given image URLs (null entries are skipped). */
export function preloadImages(urls, keep = KEEP) {
  for (const url of urls) {
    if (typeof url !== 'string' || url === '') continue;
    const held = kept.get(url);
    kept.delete(url);
    if (held) {
      kept.set(url, held);
      continue;
    }
    // A proxy that fails to load shows its own fallback once it is focused.
    const img = new Image();
    img.src = url;
    kept.set(url, img);
  }
  while (kept.size > keep) kept.delete(kept.keys().next().value);
}

/** The URLs held, oldest first (for tests). */
export const preloadedImages = () => [...kept.keys()];

/** Preloads `urls` after each render that changes them. */
export function useProxyPreload(urls) {
  const key = urls.join('\n');
  useEffect(() => { preloadImages(urls); }, [key]);
}
