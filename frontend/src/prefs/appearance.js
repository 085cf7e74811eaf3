// Applies the appearance preferences (surface tone, canvas backdrop) as data
// attributes of the document root, without animated colour changes: for one
// frame every transition is switched off.

import { subscribeStorageKeys } from './store.js';
import { uiCanvasBackdrop, uiSurfaceTone } from './keys.js';

export const BACKDROP_COLOURS = Object.freeze({
  white: '#FFFFFF',
  lightGray: '#C4C4C4',
  mediumGray: '#767676',
  darkGray: '#333333',
  black: '#000000',
});
export const NO_TRANSITION_CSS = '*,*::before,*::after{transition:none !important}';

/** Applies the current values; answers whether anything changed. */
export function applyAppearance(doc = globalThis.document, raf = globalThis.requestAnimationFrame) {
  const tone = uiSurfaceTone.get();
  const backdrop = uiCanvasBackdrop.get();
  const root = doc.documentElement;
  if (root.getAttribute('data-surface-tone') === tone && root.getAttribute('data-canvas-backdrop') === backdrop) {
    return false;
  }
  const style = doc.createElement('style');
  style.textContent = NO_TRANSITION_CSS;
  doc.head.appendChild(style);
  root.setAttribute('data-surface-tone', tone);
  root.setAttribute('data-canvas-backdrop', backdrop);
  void root.offsetHeight; // force a layout with transitions off
  const remove = () => style.remove();
  if (typeof raf === 'function') raf(remove);
  else setTimeout(remove, 0);
  return true;
}

/** Applies now and on every change of either preference; answers the stop function. */
export function startAppearance(doc = globalThis.document, raf = globalThis.requestAnimationFrame) {
  applyAppearance(doc, raf);
  return subscribeStorageKeys([uiSurfaceTone.storageKey, uiCanvasBackdrop.storageKey], () => applyAppearance(doc, raf));
}
