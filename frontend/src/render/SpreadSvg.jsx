// A spread drawn live as an inline SVG element: the editor's centre, the
// loupe and small previews. Redrawn when its inputs change, when the set of
// loaded fonts changes and when a decoration's SVG finishes loading.
import { useId, useMemo, useSyncExternalStore } from 'react';
import { renderSpreadSvg } from './scene.js';
import { screenIdPrefix } from './geometry.js';
import { elementSvgVersion, subscribeElementSvgs } from './element-svg.js';
import { fontVersion, subscribeFontVersion } from '../fonts/registry.js';
import { domMeasurer } from './measurer.js';
import './spread-svg.css';

const SCREEN_LAYERS = Object.freeze({ background: 'full', depthOverlays: true });

export function SpreadSvg({
  document, spread, pixelsPerUnit = 1, photoHrefs, onFilterRegionTooLarge, purpose = 'screen', measurer, area = 'trim',
  className, style, 'aria-label': ariaLabel,
}) {
  const prefix = screenIdPrefix(useId());
  const fonts = useSyncExternalStore(subscribeFontVersion, fontVersion, fontVersion);
  const elements = useSyncExternalStore(subscribeElementSvgs, elementSvgVersion, elementSvgVersion);
  const scene = useMemo(() => {
    if (!document || !spread) return null;
    try {
      return renderSpreadSvg({
        doc: document,
        spread,
        area,
        layers: SCREEN_LAYERS,
        options: { idPrefix: prefix, pixelsPerUnit, purpose, measurer: measurer ?? domMeasurer(), photoHrefs, onFilterRegionTooLarge },
        rootProps: { role: 'img', 'aria-label': ariaLabel, className, style, width: '100%', height: '100%', 'data-spread-id': spread.id },
      });
    } catch (error) {
      console.error('The spread could not be drawn', error);
      return null;
    }
  }, [document, spread, area, prefix, pixelsPerUnit, purpose, measurer, photoHrefs, onFilterRegionTooLarge, ariaLabel, className, style, fonts, elements]);
  return scene;
}
