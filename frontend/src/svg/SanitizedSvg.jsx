// A sanitised SVG in a React tree (tiles of the Elements and Text tabs,
// previews): a span whose only child is the drawing made by
// `drawSanitizedSvg`, with its own id prefix per mounted copy.

import { useId, useLayoutEffect, useRef } from 'react';
import { drawSanitizedSvg } from './draw.js';

/** Props: `result` (from sanitizeSvg), optional `colorOverrides`, `className`, `label` (accessible name). */
export function SanitizedSvg({ result, colorOverrides = null, className, label }) {
  const host = useRef(null);
  const prefix = `s${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  useLayoutEffect(() => {
    const el = host.current;
    if (!el || !result) return undefined;
    const svg = drawSanitizedSvg(result, { idPrefix: prefix, colorOverrides, document: el.ownerDocument });
    svg.setAttribute('width', '100%');
    svg.setAttribute('height', '100%');
    svg.setAttribute('aria-hidden', 'true');
    el.replaceChildren(svg);
    return () => el.replaceChildren();
  }, [result, colorOverrides, prefix]);
  return <span ref={host} className={className} role={label ? 'img' : undefined} aria-label={label || undefined} />;
}
