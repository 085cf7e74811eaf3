// Element (decoration) SVGs as the renderer reads them: a small, strict
// reader that keeps an allow-list of elements and attributes and gives the
// record the scene draws from ({root, viewBox, preserveAspectRatio,
// usesFilters, filterRegions}); a cache of records per source
// ("inline:" + markup, "url:" + URL) whose URL loads are shared; and a version
// number that rises whenever a load finishes. The full sanitiser of the
// elements library replaces `parseElementSvg` when it lands; the record
// shape stays. Pure apart from `fetch` for URL sources: loads in node.

import { isLoadableDocumentUrl } from './urls.js';

export const ELEMENT_SVG_MAX_BYTES = 8 * 1024 * 1024;

export class ElementSvgError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ElementSvgError';
    this.code = 'invalidSvg';
  }
}

const ALLOWED_TAGS = new Set([
  'svg', 'g', 'defs', 'symbol', 'use', 'path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon',
  'text', 'tspan', 'textPath', 'linearGradient', 'radialGradient', 'stop', 'clipPath', 'mask', 'pattern',
  'filter', 'feGaussianBlur', 'feOffset', 'feFlood', 'feComposite', 'feMerge', 'feMergeNode', 'feBlend',
  'feColorMatrix', 'feMorphology', 'feDropShadow', 'feComponentTransfer', 'feFuncR', 'feFuncG', 'feFuncB',
  'feFuncA', 'feTurbulence', 'feDisplacementMap', 'title', 'desc',
]);
const DROPPED_SUBTREES = new Set(['script', 'style', 'foreignObject', 'image', 'iframe', 'audio', 'video', 'animate', 'set', 'animateTransform', 'animateMotion']);

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
function decodeEntities(text) {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (all, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
    }
    return ENTITIES[name.toLowerCase()] ?? all;
  });
}

/** Style text → {property: value} with hyphenated names kept. */
export function parseStyle(text) {
  const out = {};
  for (const part of String(text).split(';')) {
    const i = part.indexOf(':');
    if (i <= 0) continue;
    const key = part.slice(0, i).trim().toLowerCase();
    const value = part.slice(i + 1).trim();
    if (key !== '' && value !== '') out[key] = value;
  }
  return out;
}

const UNSAFE_VALUE = /url\(\s*(?!#)|expression\(|javascript:|image-set|cross-fade|@import/i;

function keepAttribute(name, value) {
  const lower = name.toLowerCase();
  if (lower.startsWith('on')) return false;
  if (lower === 'href' || lower === 'xlink:href') return value.trim().startsWith('#');
  if (lower === 'style') return true;
  return !UNSAFE_VALUE.test(value);
}

/**
 * Reads SVG markup into the record the renderer draws. Refuses input over
 * 8 MiB, a DOCTYPE, markup that is not well formed, and a root other than svg.
 */
export function parseElementSvg(markup) {
  const text = String(markup);
  if (text.length > ELEMENT_SVG_MAX_BYTES) throw new ElementSvgError('The SVG is larger than 8 MiB');
  if (/<!DOCTYPE/i.test(text)) throw new ElementSvgError('The SVG has a DOCTYPE');
  const re = /<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<!\[CDATA\[([\s\S]*?)\]\]>|<\/\s*([A-Za-z_][\w:.-]*)\s*>|<([A-Za-z_][\w:.-]*)((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|([^<]+)|(<)/g;
  const attrRe = /([^\s=/>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
  const stack = [{ tag: '#doc', children: [], dropped: false }];
  let m;
  while ((m = re.exec(text)) !== null) {
    const top = stack[stack.length - 1];
    if (m[9]) throw new ElementSvgError('The SVG is not well formed');
    if (m[1] !== undefined) {
      if (!top.dropped && top.tag !== '#doc') top.children.push({ text: m[1] });
    } else if (m[2]) {
      const name = m[2].replace(/^svg:/, '');
      if (top.tag !== name) throw new ElementSvgError(`The SVG closes <${name}> where <${top.tag}> is open`);
      stack.pop();
    } else if (m[3]) {
      const tag = m[3].replace(/^svg:/, '');
      const attrs = {};
      let style = {};
      let a;
      attrRe.lastIndex = 0;
      while ((a = attrRe.exec(m[4] ?? '')) !== null) {
        const value = decodeEntities(a[2] ?? a[3] ?? '');
        if (!keepAttribute(a[1], value)) continue;
        if (a[1] === 'style') {
          style = Object.fromEntries(Object.entries(parseStyle(value)).filter(([, v]) => !UNSAFE_VALUE.test(v)));
        } else attrs[a[1]] = value;
      }
      const dropped = top.dropped || DROPPED_SUBTREES.has(tag) || !ALLOWED_TAGS.has(tag);
      const node = { tag, attrs, style, children: [], dropped };
      if (!dropped) top.children.push(node);
      if (!m[5]) stack.push(node);
    } else if (m[6] !== undefined) {
      if (!top.dropped && top.tag !== '#doc' && top.tag !== 'svg' && /\S/.test(m[6])) top.children.push({ text: decodeEntities(m[6]) });
      else if (top.tag === '#doc' && /\S/.test(m[6])) throw new ElementSvgError('The SVG is not well formed');
    }
  }
  if (stack.length !== 1) throw new ElementSvgError('The SVG is not well formed');
  const roots = stack[0].children.filter((c) => c.tag);
  if (roots.length !== 1 || roots[0].tag !== 'svg') throw new ElementSvgError('The file is not an SVG');
  const root = strip(roots[0]);
  const viewBox = readViewBox(root.attrs.viewBox, root.attrs);
  const filterRegions = [];
  walk(root, (n) => {
    if (n.tag === 'filter') filterRegions.push(filterRegion(n.attrs));
  });
  let usesFilters = false;
  walk(root, (n) => {
    if (n.attrs?.filter || n.style?.filter) usesFilters = true;
  });
  return {
    root,
    viewBox,
    preserveAspectRatio: root.attrs.preserveAspectRatio || 'xMidYMid meet',
    usesFilters: usesFilters && filterRegions.length > 0,
    filterRegions,
  };
}

function strip(node) {
  if (node.text !== undefined) return { text: node.text };
  return { tag: node.tag, attrs: node.attrs, style: node.style, children: node.children.map(strip) };
}

export function walk(node, fn) {
  if (!node || node.text !== undefined) return;
  fn(node);
  for (const child of node.children) walk(child, fn);
}

function readViewBox(text, attrs) {
  const parts = typeof text === 'string' ? text.trim().split(/[\s,]+/).map(Number) : [];
  if (parts.length === 4 && parts.every(Number.isFinite) && parts[2] > 0 && parts[3] > 0) {
    return { x: parts[0], y: parts[1], width: parts[2], height: parts[3] };
  }
  const w = parseFloat(attrs.width);
  const h = parseFloat(attrs.height);
  return w > 0 && h > 0 ? { x: 0, y: 0, width: w, height: h } : null;
}

/** A filter region's size: a percentage, or a plain number relative to the box in bounding-box units. */
function filterSize(text, units) {
  const t = typeof text === 'string' ? text.trim() : '';
  const n = parseFloat(t);
  if (t === '' || !Number.isFinite(n)) return { value: 1.2, relative: true };
  if (t.endsWith('%')) return { value: n / 100, relative: true };
  return { value: n, relative: units === 'objectBoundingBox' };
}

function filterRegion(attrs) {
  const units = attrs.filterUnits === 'userSpaceOnUse' ? 'userSpaceOnUse' : 'objectBoundingBox';
  return { units, width: filterSize(attrs.width, units), height: filterSize(attrs.height, units) };
}

// ---------------------------------------------------------------------------
// Sources and cache

const svgObjectUrls = new Set();

/** Marks an object URL as holding SVG (an element made from a dropped or pasted SVG file). */
export function registerSvgObjectUrl(url) {
  svgObjectUrls.add(url);
}

/** Whether an element layer's picture is SVG (else it is drawn as an image). */
export function isSvgElement(layer) {
  if (typeof layer.svgContent === 'string' && layer.svgContent !== '') return true;
  const url = typeof layer.assetUrl === 'string' ? layer.assetUrl : '';
  if (/^data:image\/svg\+xml[;,]/i.test(url)) return true;
  if (/\.svg$/i.test(url.split(/[?#]/)[0])) return true;
  if (typeof layer.resourceId === 'string' && /\.svg$/i.test(layer.resourceId)) return true;
  return svgObjectUrls.has(url);
}

/** The cache key of an element's SVG source, or null when it has none. */
export function elementSvgKey(layer) {
  if (typeof layer.svgContent === 'string' && layer.svgContent !== '') return `inline:${layer.svgContent}`;
  const url = typeof layer.assetUrl === 'string' ? layer.assetUrl : '';
  return url !== '' && isSvgElement(layer) ? `url:${url}` : null;
}

const records = new Map();
const listeners = new Set();
let version = 0;

function bump() {
  version += 1;
  for (const fn of [...listeners]) fn(version);
}

/** The number that rises whenever an element SVG finishes loading. */
export const elementSvgVersion = () => version;

/** Calls `fn` whenever an element SVG finishes loading; answers the unsubscribe function. */
export function subscribeElementSvgs(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function decodeDataUrl(url) {
  const comma = url.indexOf(',');
  const head = url.slice(0, comma);
  const body = url.slice(comma + 1);
  if (/;base64$/i.test(head)) {
    const bytes = Uint8Array.from(atob(body), (c) => c.charCodeAt(0));
    return new TextDecoder().decode(bytes);
  }
  return decodeURIComponent(body);
}

function settle(key, load) {
  try {
    records.set(key, { status: 'ready', ...parseElementSvg(load()) });
  } catch (error) {
    records.set(key, { status: 'error', message: String(error?.message ?? error) });
  }
}

/**
 * The record of an element layer's SVG: {status "ready", root, viewBox,
 * preserveAspectRatio, usesFilters, filterRegions}, {status "loading"} while
 * a URL loads, {status "error", message}, or null when the layer has no SVG
 * source. A URL is fetched once; data URLs are decoded in place.
 */
export function elementSvgRecord(layer, fetchText = defaultFetchText) {
  const key = elementSvgKey(layer);
  if (key === null) return null;
  const hit = records.get(key);
  if (hit) return hit;
  if (key.startsWith('inline:')) {
    settle(key, () => layer.svgContent);
    return records.get(key);
  }
  const url = key.slice(4);
  if (url.startsWith('data:')) {
    settle(key, () => decodeDataUrl(url));
    return records.get(key);
  }
  if (!isLoadableDocumentUrl(url)) {
    records.set(key, { status: 'error', message: `The address ${url.slice(0, 80)} is not loaded` });
    return records.get(key);
  }
  const loading = { status: 'loading' };
  records.set(key, loading);
  loading.promise = Promise.resolve()
    .then(() => fetchText(url))
    .then(
      (markup) => settle(key, () => markup),
      (error) => records.set(key, { status: 'error', message: String(error?.message ?? error) }),
    )
    .finally(bump);
  return loading;
}

async function defaultFetchText(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const text = await response.text();
  if (text.length > ELEMENT_SVG_MAX_BYTES) throw new ElementSvgError('The SVG is larger than 8 MiB');
  return text;
}

/** Forgets every record (tests). */
export function clearElementSvgs() {
  records.clear();
}
