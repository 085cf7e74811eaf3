// Whether the picture of a raster decoration loads: the screen draws it as
// an SVG image element, which shows nothing and says nothing when its file
// is gone or damaged. Each address is tried once, in the background, with
// the page's image decoder; a version number rises when a try ends, so that
// the drawing plan and its screens follow. Where there is no image decoder
// (node), every picture counts as loaded.

const states = new Map();
const listeners = new Set();
let version = 0;

/** The number that rises whenever a picture's try ends. */
export const imageProbeVersion = () => version;

/** Calls `fn` whenever a picture's try ends; answers the unsubscribe function. */
export function subscribeImageProbes(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function settle(url, state) {
  states.set(url, state);
  version += 1;
  for (const fn of [...listeners]) fn(version);
}

/** "loading", "loaded" or "failed" for the picture at `url` (its first try starts here). */
export function imageState(url) {
  const known = states.get(url);
  if (known) return known;
  const Img = globalThis.Image;
  if (typeof Img !== 'function') return 'loaded';
  states.set(url, 'loading');
  const img = new Img();
  img.decoding = 'async';
  img.onload = () => settle(url, 'loaded');
  img.onerror = () => settle(url, 'failed');
  img.src = url;
  return 'loading';
}

/** Forgets every try (tests, and when pictures may have come back: a relinked folder). */
export function clearImageProbes() {
  states.clear();
}
