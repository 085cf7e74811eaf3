// Drawing a sanitised SVG (the result of `sanitizeSvg`) as DOM elements: each
// node is made with createElementNS, attributes with setAttribute and styles
// through the CSSOM, text as text nodes; markup is never parsed here. Every
// copy gets its own id prefix and every reference (href, url(#…)) is
// rewritten to it, so two copies of one drawing on a page never reach into
// each other, nor into the page's own ids: a reference to an id the drawing
// does not define points nowhere, as it would in the file alone.

import { SVG_NS, svgIdKey } from './sanitize.js';
import { colorOverrideMap, overriddenColor } from './colors.js';

const COLOR_KEYS = new Set(['fill', 'stroke', 'stop-color', 'flood-color', 'lighting-color']);

/** The id a drawing's `id` gets in a copy with `prefix`. */
export function prefixedSvgId(prefix, id) {
  return `${prefix}-${svgIdKey(id)}`;
}

/** A value with its url(#name) references moved to the copy's ids. */
export function rewriteSvgRefs(value, prefix) {
  return value.replace(/url\(#([^)\s]+)\)/g, (_, id) => `url(#${prefixedSvgId(prefix, id)})`);
}

/**
 * The attributes and style of one sanitised node as a copy shows them: ids
 * prefixed, references rewritten, colour overrides applied (a Map from the
 * normal form of a colour to its replacement).
 */
export function copyProps(node, prefix, overrides) {
  const attrs = {};
  for (const [name, raw] of Object.entries(node.attrs)) {
    let value = raw;
    if (name === 'id') value = prefixedSvgId(prefix, raw);
    else if (name === 'href') value = `#${prefixedSvgId(prefix, raw.slice(1))}`;
    else value = rewriteSvgRefs(raw, prefix);
    if (COLOR_KEYS.has(name)) value = overriddenColor(overrides, value);
    attrs[name] = value;
  }
  const style = {};
  for (const [name, raw] of Object.entries(node.style ?? {})) {
    let value = rewriteSvgRefs(raw, prefix);
    if (COLOR_KEYS.has(name)) value = overriddenColor(overrides, value);
    style[name] = value;
  }
  return { attrs, style };
}

let copies = 0;

/** A fresh id prefix for one copy of a drawing. */
export function newSvgIdPrefix(base = 'svg') {
  copies += 1;
  return `${base}${copies}`;
}

/**
 * An SVGSVGElement drawing `result`. Options: `idPrefix` (a fresh one when
 * left out), `colorOverrides` ({colour: replacement}), `document`.
 */
export function drawSanitizedSvg(result, { idPrefix = newSvgIdPrefix(), colorOverrides = null, document: doc = globalThis.document } = {}) {
  const overrides = colorOverrideMap(colorOverrides);
  const make = (node, isRoot) => {
    if (node.text !== undefined) return doc.createTextNode(node.text);
    const el = doc.createElementNS(SVG_NS, node.tag);
    const { attrs, style } = copyProps(node, idPrefix, overrides);
    for (const [name, value] of Object.entries(attrs)) {
      if (isRoot && (name === 'viewBox' || name === 'preserveAspectRatio')) continue;
      el.setAttribute(name, value);
    }
    for (const [name, value] of Object.entries(style)) el.style.setProperty(name, value);
    for (const child of node.children) el.appendChild(make(child, false));
    return el;
  };
  const svg = make(result.root, true);
  if (result.viewBox !== null) svg.setAttribute('viewBox', result.viewBox);
  svg.setAttribute('preserveAspectRatio', result.preserveAspectRatio);
  return svg;
}
