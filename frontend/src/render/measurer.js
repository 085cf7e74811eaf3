// The shared text measurer of the page: widths from one hidden SVG text
// element, ascent and descent from a 2D canvas measuring "Hg". Both caches
// are emptied whenever the loaded font set changes. Nothing touches the DOM
// until the first measurement, so the module loads in node.

import { fontVersion, subscribeFontVersion } from '../fonts/registry.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

/** The cache key of a measuring style. */
export function styleKey(style) {
  return [
    style.fontFamily, style.fontSize, style.fontWeight, style.italic ? 1 : 0, style.letterSpacing ?? 0,
    style.fontFeatureSettings ?? '', style.fontKerning ?? 'normal', style.vertical ? 1 : 0,
  ].join('|');
}

/** The CSS family list of a family name: quoted, quotes and backslashes removed. */
export const quotedFamily = (family) => `"${String(family ?? '').replace(/["\\]/g, '')}"`;

export function createDomMeasurer(doc = globalThis.document) {
  const widths = new Map();
  const metrics = new Map();
  let text = null;
  let ctx = null;
  let seenVersion = fontVersion();
  const fresh = () => {
    const v = fontVersion();
    if (v !== seenVersion) {
      seenVersion = v;
      widths.clear();
      metrics.clear();
    }
  };
  subscribeFontVersion(fresh);
  const element = () => {
    if (text && text.isConnected) return text;
    const svg = doc.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('width', '1');
    svg.setAttribute('height', '1');
    svg.style.cssText = 'position:absolute;left:-10000px;top:-10000px;width:1px;height:1px;visibility:hidden;overflow:hidden;pointer-events:none';
    text = doc.createElementNS(SVG_NS, 'text');
    text.setAttribute('xml:space', 'preserve');
    text.style.whiteSpace = 'pre';
    svg.appendChild(text);
    doc.body.appendChild(svg);
    return text;
  };
  return {
    width(content, style) {
      fresh();
      const key = `${styleKey(style)}#${content}`;
      const hit = widths.get(key);
      if (hit !== undefined) return hit;
      const el = element();
      el.style.fontFamily = quotedFamily(style.fontFamily);
      el.style.fontSize = `${style.fontSize}px`;
      el.style.fontWeight = String(style.fontWeight);
      el.style.fontStyle = style.italic ? 'italic' : 'normal';
      el.style.letterSpacing = `${style.letterSpacing ?? 0}px`;
      el.style.fontFeatureSettings = style.fontFeatureSettings || 'normal';
      el.style.fontKerning = style.fontKerning ?? 'normal';
      el.style.writingMode = style.vertical ? 'vertical-rl' : 'horizontal-tb';
      el.style.textOrientation = style.vertical ? 'upright' : 'mixed';
      el.textContent = content;
      let w = 0;
      try {
        w = el.getComputedTextLength();
      } catch {
        w = 0;
      }
      widths.set(key, w);
      return w;
    },
    metrics(style) {
      fresh();
      const key = [style.fontFamily, style.fontSize, style.fontWeight, style.italic ? 1 : 0].join('|');
      const hit = metrics.get(key);
      if (hit) return hit;
      if (!ctx) ctx = doc.createElement('canvas').getContext('2d');
      let ascent = 0;
      let descent = 0;
      if (ctx) {
        ctx.font = `${style.italic ? 'italic ' : ''}${style.fontWeight} ${style.fontSize}px ${quotedFamily(style.fontFamily)}`;
        const m = ctx.measureText('Hg');
        ascent = m.fontBoundingBoxAscent;
        descent = m.fontBoundingBoxDescent;
      }
      const out = {
        ascent: ascent > 0 ? ascent : 0.8 * style.fontSize,
        descent: descent > 0 ? descent : 0.2 * style.fontSize,
      };
      metrics.set(key, out);
      return out;
    },
    clear() {
      widths.clear();
      metrics.clear();
    },
  };
}

let shared = null;

/** The page's one measurer (made on first use). */
export function domMeasurer() {
  if (!shared) shared = createDomMeasurer();
  return shared;
}

/** Empties the shared measurer's caches (the rasterizer calls it once fonts have loaded). */
export function clearTextMeasurements() {
  shared?.clear();
}
