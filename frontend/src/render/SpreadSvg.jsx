// A spread drawn live as an inline SVG element: the editor's centre, the
// loupe and small previews. Redrawn when its inputs change, when the set of
// loaded fonts changes and when a decoration's SVG finishes loading.
import { useEffect, useId, useMemo, useSyncExternalStore } from 'react';
import { renderSpreadSvg, fontRequestsOf } from './scene.js';
import { screenIdPrefix } from './geometry.js';
import { elementSvgVersion, subscribeElementSvgs } from './element-svg.js';
import { imageProbeVersion, subscribeImageProbes } from './image-probe.js';
import { fontVersion, subscribeFontVersion } from '../fonts/registry.js';
import { ensureFontsLoaded, scanInstalledFonts } from '../fonts/loading.js';
import { isDesktopApp } from '../invoke-core/bridge.js';
import '../fonts/web-fonts.css';
import { domMeasurer } from './measurer.js';
import './spread-svg.css';

const tried = new Set();

/**
 * Loads the fonts a spread's text uses; a family the registry does not know
 * yet starts the installed-font scan once (a document may name fonts of this
 * computer). Failures are logged: the text is drawn with a fallback.
 */
function loadSpreadFonts(spread) {
  const requests = fontRequestsOf(spread).filter((r) => !tried.has(`${r.family}|${r.weight}|${r.italic}|${r.text}`));
  if (requests.length === 0) return;
  for (const r of requests) tried.add(`${r.family}|${r.weight}|${r.italic}|${r.text}`);
  ensureFontsLoaded(requests)
    .then(({ missing }) => {
      if (missing.length === 0 || !isDesktopApp()) return undefined;
      for (const r of requests) if (missing.includes(r.family)) tried.delete(`${r.family}|${r.weight}|${r.italic}|${r.text}`);
      return scanInstalledFonts();
    })
    .catch((error) => console.warn('Fonts of the spread could not be loaded', error));
}

const SCREEN_LAYERS = Object.freeze({ background: 'full', depthOverlays: true });

export function SpreadSvg({
  document, spread, pixelsPerUnit = 1, photoHrefs, onFilterRegionTooLarge, purpose = 'screen', measurer, area = 'trim',
  className, style, 'aria-label': ariaLabel,
}) {
  const prefix = screenIdPrefix(useId());
  const fonts = useSyncExternalStore(subscribeFontVersion, fontVersion, fontVersion);
  const elements = useSyncExternalStore(subscribeElementSvgs, elementSvgVersion, elementSvgVersion);
  const pictures = useSyncExternalStore(subscribeImageProbes, imageProbeVersion, imageProbeVersion);
  useEffect(() => {
    loadSpreadFonts(spread);
  }, [spread, fonts]);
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
  }, [document, spread, area, prefix, pixelsPerUnit, purpose, measurer, photoHrefs, onFilterRegionTooLarge, ariaLabel, className, style, fonts, elements, pictures]);
  return scene;
}
