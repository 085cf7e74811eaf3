// Element (decoration) SVGs as the renderer reads them: every markup goes
// through the SVG sanitiser, and the record the scene draws from is its
// result ({root, viewBox (text or null), preserveAspectRatio, colors,
// usesFilters, filterRegions, removed}); a cache of records per source
// ("inline:" + markup, "url:" + URL) whose URL loads are shared; and a version
// number that rises whenever a load finishes. Only app-served addresses,
// `blob:` and `data:` URLs are loaded. Pure apart from `fetch` for URL
// sources: loads in node.

import { isLoadableDocumentUrl } from '../document/urls.js';
import { SVG_MAX_CHARS, SvgSanitizeError, sanitizeSvg, serializeSanitizedSvg, walkSanitized } from '../svg/sanitize.js';
import { markupKey, sizeClass } from './drawing-journal.js';
import { drawingJournal } from './journal.js';

export const ELEMENT_SVG_MAX_BYTES = SVG_MAX_CHARS;

/** Reads SVG markup into the record the renderer draws (the sanitiser's result). */
export function parseElementSvg(markup) {
  return sanitizeSvg(markup);
}

export const walk = walkSanitized;

/** A viewBox text ("x y w h") as numbers; null unless it has a positive size. */
export function viewBoxRect(text) {
  if (typeof text !== 'string') return null;
  const [x, y, width, height] = text.trim().split(/[\s,]+/).map(Number);
  return [x, y, width, height].every(Number.isFinite) && width > 0 && height > 0 ? { x, y, width, height } : null;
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

// Records in the order of their last use. A drawing held in the layer itself
// (inline markup or a data URL) can be read again at any time, so the least
// recently used of them are let go once their markup together passes
// RECORDS_MARKUP_MAX: an album of many spreads does not keep every drawing it
// has shown read. A drawing fetched from an address is kept (fetched once).
const records = new Map();
const listeners = new Set();

/** What the kept records of in-layer drawings may hold, in characters of markup. */
export const RECORDS_MARKUP_MAX = 24 * 1024 * 1024;
let markupMax = RECORDS_MARKUP_MAX;
let heldMarkup = 0;

const rereadable = (key) => key.startsWith('inline:') || key.startsWith('url:data:');
const weightOf = (key) => (rereadable(key) ? key.length : 0);

/** The record of `key`, made the most recently used. */
function lookUp(key) {
  const hit = records.get(key);
  if (hit !== undefined && rereadable(key)) {
    records.delete(key);
    records.set(key, hit);
  }
  return hit;
}

function put(key, record) {
  if (records.has(key)) heldMarkup -= weightOf(key);
  records.delete(key);
  records.set(key, record);
  heldMarkup += weightOf(key);
  for (const old of records.keys()) {
    if (heldMarkup <= markupMax) break;
    if (old === key || !rereadable(old)) continue;
    records.delete(old);
    heldMarkup -= weightOf(old);
  }
}

/** Sets what the kept records of in-layer drawings may hold (tests; RECORDS_MARKUP_MAX otherwise). */
export function limitElementSvgRecords(chars = RECORDS_MARKUP_MAX) {
  markupMax = chars;
}

/** {records, markup}: how many records are kept and the markup of the in-layer ones (diagnostics and tests). */
export const elementSvgCacheStats = () => ({ records: records.size, markup: heldMarkup });
let version = 0;

function bump() {
  version += 1;
  for (const fn of [...listeners]) fn(version);
}

/** The number that rises whenever an element SVG finishes loading, or decorations are held or drawn again. */
export const elementSvgVersion = () => version;

// Held decorations: an album opened again after its page ran out of memory,
// crashed or stopped answering draws none of its decorations (each is a
// marked placeholder) until the user asks to draw them again; they are then
// let go one at a time (`releaseHeldDecoration`), so one that stops the
// window again is the only one painting when it does.
let held = false;
const released = new Set();
let holdVersion = 0;
let journalHeld = 0;

/** A number that rises whenever what is held changes (by the album's hold or the drawing journal): thumbnails depend on it. */
export const decorationHoldVersion = () => holdVersion;

/** Whether the decorations are held (not drawn), apart from those let go one by one. */
export const decorationsHeld = () => held;

/** Holds the decorations (`on` true) or draws them all again; screens redraw. */
export function holdDecorations(on) {
  const had = released.size > 0;
  released.clear();
  if (held === Boolean(on)) {
    if (had) holdVersion += 1;
    return;
  }
  held = Boolean(on);
  holdVersion += 1;
  bump();
}

/** Lets one held decoration be drawn (by its `heldDecorationId`); screens redraw. */
export function releaseHeldDecoration(id) {
  if (!held || released.has(id)) return;
  released.add(id);
  holdVersion += 1;
  bump();
}

/**
 * The id by which a decoration is held and let go: its drawing's journal
 * key (the same drawing on several layers goes at once), or its picture's
 * address; null when it has neither.
 */
export function heldDecorationId(layer) {
  if (isSvgElement(layer)) return elementDrawingKey(layer);
  return typeof layer.assetUrl === 'string' && layer.assetUrl !== '' ? `picture:${layer.assetUrl}` : null;
}

/** Whether a decoration is held now (all are while held, but those let go). */
export const isDecorationHeld = (layer) => held && !released.has(heldDecorationId(layer));

// A drawing held by the journal (it was painting when the window or the
// program stopped) is not read; one drawn again is read afresh.
drawingJournal.subscribe(() => {
  if (drawingJournal.heldVersion() !== journalHeld) {
    journalHeld = drawingJournal.heldVersion();
    holdVersion += 1;
  }
  for (const [key, record] of records) {
    if (record.status === 'error' && record.code === 'stoppedWindow' && !drawingJournal.stoppedEntry(record.drawingKey)) {
      records.delete(key);
      heldMarkup -= weightOf(key);
    }
  }
  bump();
});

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

/** The error record of a failed load or a refused drawing: its message, and the sanitiser's code and bound when it refused. */
function errorRecord(error) {
  const record = { status: 'error', message: String(error?.message ?? error) };
  if (error instanceof SvgSanitizeError) {
    record.code = error.code;
    if (error.detail) record.detail = error.detail;
    if (error.reason) Object.assign(record, { reason: error.reason, limit: error.limit });
  } else record.code = 'loadFailed';
  return record;
}

/** The record of a drawing the journal holds: not read, drawn as a marked placeholder. */
const stoppedRecord = (drawingKey) => ({
  status: 'error', code: 'stoppedWindow', drawingKey, message: 'This drawing was being painted when the window stopped',
});

function settle(key, load) {
  try {
    const markup = load();
    const drawingKey = markupKey(markup);
    if (drawingJournal.stoppedEntry(drawingKey)) put(key, stoppedRecord(drawingKey));
    else put(key, { status: 'ready', ...parseElementSvg(markup), drawingKey });
  } catch (error) {
    put(key, errorRecord(error));
  }
}

/**
 * The record of an element layer's SVG: {status "ready", root, viewBox,
 * preserveAspectRatio, usesFilters, filterRegions, cost}, {status "loading"}
 * while a URL loads, {status "error", message, code} (code "loadFailed" or
 * the sanitiser's, with its `reason` and `limit` when the drawing is too
 * complex), or null when the layer has no SVG source. A URL is fetched once;
 * data URLs are decoded in place.
 */
export function elementSvgRecord(layer, fetchText = defaultFetchText) {
  const key = elementSvgKey(layer);
  if (key === null) return null;
  const hit = lookUp(key);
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
    put(key, { status: 'error', code: 'loadFailed', message: `The address ${url.slice(0, 80)} is not loaded` });
    return records.get(key);
  }
  const loading = { status: 'loading' };
  put(key, loading);
  loading.promise = Promise.resolve()
    .then(() => fetchText(url))
    .then(
      (markup) => settle(key, () => markup),
      (error) => put(key, errorRecord(error)),
    )
    .finally(bump);
  return loading;
}

async function defaultFetchText(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status} for ${url}`);
  const text = await response.text();
  if (text.length > ELEMENT_SVG_MAX_BYTES) throw new SvgSanitizeError('SVG markup is too large', { code: 'tooLarge' });
  return text;
}

/** The record of an element layer's SVG if one is already made, else null (never starts a load or a parse). */
export function peekElementSvgRecord(layer) {
  const key = elementSvgKey(layer);
  return key === null ? null : lookUp(key) ?? null;
}

/**
 * The markup of an element layer's SVG when it is in the layer itself
 * (inline, or a data URL), else null; `setElementSvgResult` keeps a
 * sanitiser result for it (or its refusal), read elsewhere under stricter
 * bounds.
 */
export function inlineElementSvg(layer) {
  const key = elementSvgKey(layer);
  if (key === null) return null;
  if (key.startsWith('inline:')) return layer.svgContent;
  const url = key.slice(4);
  if (!url.startsWith('data:')) return null;
  try {
    return decodeDataUrl(url);
  } catch {
    return null;
  }
}

export function setElementSvgResult(layer, result) {
  const key = elementSvgKey(layer);
  if (key !== null && !records.has(key)) {
    put(key, result instanceof Error ? errorRecord(result) : { status: 'ready', ...result, drawingKey: elementDrawingKey(layer) });
  }
}

const dataUrlKeys = new Map();

/**
 * The journal key of an element layer's drawing, without reading it: from
 * the markup the layer holds (inline or a data URL), or from its loaded
 * record for a drawing fetched from an address (null until it is loaded).
 */
export function elementDrawingKey(layer) {
  const key = elementSvgKey(layer);
  if (key === null) return null;
  if (key.startsWith('inline:')) return markupKey(layer.svgContent);
  const url = key.slice(4);
  if (url.startsWith('data:')) {
    let found = dataUrlKeys.get(url);
    if (found === undefined) {
      try {
        found = markupKey(decodeDataUrl(url));
      } catch {
        found = null;
      }
      if (dataUrlKeys.size >= 500) dataUrlKeys.delete(dataUrlKeys.keys().next().value);
      dataUrlKeys.set(url, found);
    }
    return found;
  }
  return records.get(key)?.drawingKey ?? null;
}

/** The journal key of a read drawing's sanitised form (the same drawing reached by another road), kept with it. */
export function sanitizedDrawingKey(record) {
  if (!record.sanitizedKey) record.sanitizedKey = markupKey(serializeSanitizedSvg(record));
  return record.sanitizedKey;
}

/**
 * Whether a read drawing (`record`, of a layer named `name`) may be painted
 * now over `pixels` device pixels; when it may not yet, the drawing journal
 * marks it and the screens redraw once it may (see drawing-journal.js).
 */
export function admitElementDrawing(name, record, pixels) {
  if (drawingJournal.phase() === 'off' || !record?.drawingKey) return true;
  return drawingJournal.admit({ key: record.drawingKey, altOf: () => sanitizedDrawingKey(record), name, cls: sizeClass(pixels) });
}

/**
 * For drawings painted later than they are handed over (the rasterizer):
 * waits until every one of `drawings` ([{name, record, pixels}]) may be
 * painted; answers the function to call once they are painted.
 */
export function admitElementDrawingsHeld(drawings) {
  if (drawingJournal.phase() === 'off') return Promise.resolve(() => {});
  const entries = drawings.filter((d) => d.record?.drawingKey).map(({ name, record, pixels }) => ({
    key: record.drawingKey, altOf: () => sanitizedDrawingKey(record), name, cls: sizeClass(pixels),
  }));
  return entries.length === 0 ? Promise.resolve(() => {}) : drawingJournal.admitHeld(entries);
}

/**
 * The held entry ({key, alt, name, alone}) of a drawing given by its
 * markup and, once read, its sanitised result; null when it is not held.
 * What an import of a drawing asks before it takes it in.
 */
export function stoppedDrawing(markup, result = null) {
  const key = markupKey(markup);
  return drawingJournal.stoppedEntry(key, result ? markupKey(serializeSanitizedSvg(result)) : null);
}

/** Forgets every record (tests). */
export function clearElementSvgs() {
  records.clear();
  heldMarkup = 0;
}
