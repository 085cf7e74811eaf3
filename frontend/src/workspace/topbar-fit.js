// The editor's top bar gives way on narrow windows, one step at a time until
// nothing of its start or end zone runs past the zone: the workspace switcher
// drops its labels to icons, then the AI assistant button its label and the
// brand its word mark, then the save state its word, and last the couple's
// names ellipsize. The Export button and every other control stay whole.
import { useLayoutEffect, useState } from 'react';

/** The steps: 0 shows everything. */
export const TOP_BAR_STEPS = Object.freeze(['full', 'switcherIcons', 'compactButtons', 'saveIcon', 'namesShrink']);
const LAST = TOP_BAR_STEPS.length - 1;

/** Whether a child of a zone lies (partly) outside it; works for either end the zone packs towards. */
export function zoneOverflows(zone) {
  if (!zone) return false;
  const box = zone.getBoundingClientRect();
  const view = zone.ownerDocument?.defaultView;
  // A wrapper that draws no box of its own (a region boundary is one) lays
  // out its children as the zone's own: measure those.
  const outside = (parent) => {
    for (const child of parent.children) {
      if (view?.getComputedStyle(child).display === 'contents') {
        if (outside(child)) return true;
        continue;
      }
      const r = child.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5) return true;
    }
    return false;
  };
  return outside(zone);
}

/**
 * The step the bar at `ref` needs now. Measured before paint: a wider window
 * starts again from the full bar, and each step that still overflows moves on
 * to the next. `watch` lists what changes the bar's content (names, labels).
 */
export function useTopBarFit(ref, watch = []) {
  const [step, setStep] = useState(0);
  const [serial, setSerial] = useState(0);
  useLayoutEffect(() => {
    const bar = ref.current;
    if (!bar || typeof ResizeObserver === 'undefined') return undefined;
    let width = bar.getBoundingClientRect().width;
    const observer = new ResizeObserver(() => {
      const now = bar.getBoundingClientRect().width;
      if (Math.abs(now - width) < 0.5) return;
      width = now;
      setStep(0);
      setSerial((n) => n + 1);
    });
    observer.observe(bar);
    return () => observer.disconnect();
  }, [ref]);
  // New content: measure again from the full bar.
  useLayoutEffect(() => {
    setStep(0);
    setSerial((n) => n + 1);
  }, watch);
  useLayoutEffect(() => {
    const bar = ref.current;
    if (!bar || step >= LAST) return;
    const zones = bar.querySelectorAll('[data-fit-zone]');
    if ([...zones].some(zoneOverflows)) setStep(step + 1);
  }, [step, serial]);
  return step;
}
