// A spread drawn with its photos graded: `SpreadSvg` with the graded
// bitmaps of `useGradedPhotos` as its photo pictures. A graded photo is
// never shown ungraded: until a small graded picture is ready its frame is
// empty, and the full one replaces the small one when it is ready. Only
// when its grade fails does the photo show its proxy.
//
// The density the photos are graded at is `pixelsPerUnit` (device pixels
// per layout unit: zoom × device pixel ratio) when the caller knows it, as
// the canvas does. Without it the picture's drawn size is measured: device
// pixels across the drawn area ÷ its width in units, following a resize
// once it has rested for 250 ms. Either way it is also the density the
// renderer sizes filter regions by.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { SpreadSvg } from '../SpreadSvg.jsx';
import { gradedLayerIds, useGradedPhotos } from './use-graded-photos.js';
import { spreadPhotoGeometry } from './spread-photos.js';

/** How long a measured size must rest before the photos are graded again at it. */
export const DENSITY_SETTLE_MS = 250;

const positive = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

/** Device pixels per unit of a drawn spread picture (root `svg` with a view box), or 0. */
export function drawnDensity(svg) {
  const box = svg?.viewBox?.baseVal;
  if (!box || !(box.width > 0 && box.height > 0)) return 0;
  const rect = svg.getBoundingClientRect();
  const ratio = positive(globalThis.devicePixelRatio) ? globalThis.devicePixelRatio : 1;
  const density = Math.max(rect.width / box.width, rect.height / box.height) * ratio;
  // Four significant digits: a sub-pixel wobble of the layout is no new size.
  return density > 0 ? Number(density.toPrecision(4)) : 0;
}

/**
 * The measured density of the spread picture drawn just before `probe` (a
 * hidden element rendered after it): the first value at once, later ones
 * after DENSITY_SETTLE_MS without change. 0 until measured, or when off.
 */
function useDrawnDensity(probe, enabled) {
  const [density, setDensity] = useState(0);
  const observed = useRef({ svg: null, observer: null, timer: 0 });

  // The picture's element can be replaced (a failed drawing answers none):
  // after every render the observer follows the element that is there.
  useLayoutEffect(() => {
    const state = observed.current;
    const svg = enabled ? probe.current?.previousElementSibling : null;
    const picture = svg && svg.namespaceURI === 'http://www.w3.org/2000/svg' ? svg : null;
    if (picture === state.svg) return;
    state.observer?.disconnect();
    state.observer = null;
    state.svg = picture;
    if (!picture) return;
    const now = drawnDensity(picture);
    if (now > 0) setDensity(now);
    if (typeof ResizeObserver !== 'function') return;
    state.observer = new ResizeObserver(() => {
      clearTimeout(state.timer);
      state.timer = setTimeout(() => {
        const next = drawnDensity(state.svg);
        if (next > 0) setDensity(next);
      }, DENSITY_SETTLE_MS);
    });
    state.observer.observe(picture);
  });

  useEffect(() => () => {
    const state = observed.current;
    clearTimeout(state.timer);
    state.observer?.disconnect();
    state.observer = null;
    state.svg = null;
  }, []);

  return enabled ? density : 0;
}

/** The default report of a layer's grading error: once, until that layer's error clears. */
function logGradeError(layerId, error) {
  console.warn(`The grade of photo layer ${layerId} could not be applied; showing the original`, error);
}

/**
 * `SpreadSvg` with graded photos. Properties: those of `SpreadSvg`, and
 * - `pixelsPerUnit`: device pixels per layout unit; measured when left out;
 * - `geometry`: where photos sit, for `useGradedPhotos` (default the
 *   renderer's own, `spreadPhotoGeometry`);
 * - `onGradeError(layerId, error)`: called once per layer whose grade
 *   fails, again only after that layer's error has cleared (default: a
 *   warning in the log); the layer shows its proxy meanwhile.
 */
export function GradedSpreadSvg({ document, spread, pixelsPerUnit, geometry, onGradeError = logGradeError, ...spreadProps }) {
  const probe = useRef(null);
  const given = positive(pixelsPerUnit);
  const measured = useDrawnDensity(probe, !given);
  const density = given ? pixelsPerUnit : measured;
  // Nothing is graded before the density is known: graded frames stay empty meanwhile.
  const { hrefs, errors } = useGradedPhotos(document, density > 0 ? spread : null, density, geometry ? { geometry } : undefined);

  // Frames waiting for their graded picture draw none (`false`), those
  // whose grade failed their proxy (no entry).
  const assets = document?.assets;
  const graded = useMemo(() => gradedLayerIds(document, spread, geometry ?? spreadPhotoGeometry),
    // The document matters only through its assets.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [assets, spread, geometry]);
  const photoHrefs = useMemo(() => {
    const out = {};
    for (const id of graded) if (!(id in errors)) out[id] = false;
    return Object.assign(out, hrefs);
  }, [graded, hrefs, errors]);

  const reported = useRef(new Set());
  useEffect(() => {
    for (const id of [...reported.current]) if (!(id in errors)) reported.current.delete(id);
    for (const [id, error] of Object.entries(errors)) {
      if (reported.current.has(id)) continue;
      reported.current.add(id);
      onGradeError?.(id, error);
    }
  }, [errors, onGradeError]);

  return (
    <>
      <SpreadSvg {...spreadProps} document={document} spread={spread} pixelsPerUnit={density > 0 ? density : undefined} photoHrefs={photoHrefs} />
      {!given && <span ref={probe} hidden data-density-probe="" />}
    </>
  );
}
