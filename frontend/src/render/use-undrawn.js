// The decorations of a spread that are not drawn, for a screen: the drawing
// plan, followed as element SVGs finish loading.
import { useSyncExternalStore } from 'react';
import { elementSvgVersion, subscribeElementSvgs } from './element-svg.js';
import { imageProbeVersion, subscribeImageProbes } from './image-probe.js';
import { undrawnLayers } from './drawing-plan.js';

/** The plan's Map (layer id → entry) of `spread` at `ppu` device pixels per unit (null: at every density). */
export function useUndrawnLayers(spread, ppu = null) {
  useSyncExternalStore(subscribeElementSvgs, elementSvgVersion, elementSvgVersion);
  useSyncExternalStore(subscribeImageProbes, imageProbeVersion, imageProbeVersion);
  return spread ? undrawnLayers(spread, { ppu }) : EMPTY;
}

const EMPTY = new Map();
