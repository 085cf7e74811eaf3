// Proxies decoded ahead of the Photo info panel: the photos next to the focused
// one in the grid are fetched and decoded while the user looks at the current
// one, so the next arrow key paints its proxy in the same frame. A few decoded
// images are kept (the most recent last); older ones are let go.
import { useEffect } from 'react';

const KEEP = 6;
const kept = new Map();

/** Starts fetching and decoding the given image URLs (null entries are skipped). */
export function preloadImages(urls, keep = KEEP) {
  for (const url of urls) {
    if (typeof url !== 'string' || url === '') continue;
    const held = kept.get(url);
    kept.delete(url);
    if (held) {
      kept.set(url, held);
      continue;
    }
    const img = new Image();
    img.decoding = 'async';
    img.src = url;
    // A proxy that fails to load shows its own fallback once it is focused.
    img.decode?.().catch(() => {});
    kept.set(url, img);
  }
  while (kept.size > keep) kept.delete(kept.keys().next().value);
}

/** The URLs held decoded, oldest first (for tests). */
export const preloadedImages = () => [...kept.keys()];

/** Preloads `urls` after each render that changes them. */
export function useProxyPreload(urls) {
  const key = urls.join('\n');
  useEffect(() => { preloadImages(urls); }, [key]);
}
