// Stored template documents: checking a page, spread or full-album template
// read from disk, resolving its image files, turning it into a layout ready
// to apply, and making a template from a spread or a whole album (photos
// out, names and date as placeholders, images extracted into files).
// Pure apart from the image reader and the preview's canvas.

import { createDefaultAdjustments } from '../color/adjustments.js';
import { isPlainObject, spreadGeometry, spreadSurfaceKind } from '../document/model.js';
import { bindTextLayers, readWeddingDate } from '../document/commands/names.js';
import { SvgSanitizeError, sanitizeSvg, serializeSanitizedSvg } from '../svg/sanitize.js';
import { refuseStoppedDrawing } from '../render/stopped-drawing.js';
import { DRAWING_LIMITS, SUMMED, limitsLeft } from '../svg/budget.js';
import { placeNode } from './apply.js';

export const TEMPLATE_FORMAT = 'nubo-template';
export const ALBUM_TEMPLATE_FORMAT = 'nubo-album-template';
export const TEMPLATE_VERSION = 1;
export const TEMPLATE_FILE_PREFIX = 'template-file:';
export const PREVIEW_FILE = 'preview.jpg';
export const SOURCE_KINDS = Object.freeze(['psd', 'pdf', 'spread', 'ai']);
const NODE_TYPES = ['photo', 'text', 'shape', 'element'];
const FILE_NAME = /^[A-Za-z0-9._-]+$/;
const DEFAULT_PAPER = '#f7f4ee';

export class TemplateFormatError extends Error {
  constructor(code, message, subject) {
    super(message);
    this.name = 'TemplateFormatError';
    this.code = code;
    if (subject !== undefined) this.subject = subject;
  }
}

/** A template image that may not leave the app (a web address, a file outside the user folders). */
export class TemplateAssetError extends Error {
  constructor(message, url) {
    super(message);
    this.name = 'TemplateAssetError';
    this.code = 'assetRejected';
    this.url = url;
  }
}

const invalid = (message) => new TemplateFormatError('invalid', message);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// What a template's geometry may be: sizes a print album or a screen surface
// can have, in millimetres, and layer positions and sizes in template units
// (3 per mm) within a wide margin around any canvas. Finite is not enough: a
// side of 1e308 mm or 5e-324 mm lays out as Infinity or zero.
export const TEMPLATE_MM_MIN = 0.1;
export const TEMPLATE_MM_MAX = 10_000;
export const TEMPLATE_UNITS_MAX = 1_000_000;
export const TEMPLATE_SIDE_MIN = 0.001;
export const TEMPLATE_ROTATION_MAX = 36_000;
const sizeMm = (v) => finite(v) && v >= TEMPLATE_MM_MIN && v <= TEMPLATE_MM_MAX;

// What a template may hold, from what a page can use: the layers of one page
// or spread (an imported design brings at most half as many, and their
// drawings share the spread's drawing total), the layers of all parts of a
// full-album template together. The library holds it to the same bounds,
// and its JSON to 64 MB, when it saves, imports or loads one.
export const TEMPLATE_LAYERS_MAX = 2_000;
export const TEMPLATE_LAYERS_IN_ALL_MAX = 20_000;

/** "tooLarge" with what is too much: `bound` "layers" or "layersInAll". */
function tooLarge(bound, message) {
  const error = new TemplateFormatError('tooLarge', message);
  error.bound = bound;
  return error;
}

/** A size refusal, marked so that the screens can say which bound it is. */
function badSize(message) {
  const error = invalid(message);
  error.bound = 'size';
  return error;
}

const layerCount = (part) => (isPlainObject(part) && Array.isArray(part.nodes) ? part.nodes.length : 0);

/**
 * Refuses a template past what a page can use, before anything of it is
 * copied or read: more than TEMPLATE_LAYERS_MAX layers in a page or spread,
 * or (full album) more than TEMPLATE_LAYERS_IN_ALL_MAX over all parts.
 */
export function checkTemplateLayers(value) {
  const parts = value?.format === ALBUM_TEMPLATE_FORMAT
    ? [value.frontCover, ...(Array.isArray(value.innerSpreads) ? value.innerSpreads : []), value.backCover]
    : [value];
  let all = 0;
  for (const part of parts) {
    const n = layerCount(part);
    if (n > TEMPLATE_LAYERS_MAX) throw tooLarge('layers', `Template holds ${n} layers in one page or spread; at most ${TEMPLATE_LAYERS_MAX} are allowed`);
    all += n;
  }
  if (all > TEMPLATE_LAYERS_IN_ALL_MAX) throw tooLarge('layersInAll', `Template holds ${all} layers in all; at most ${TEMPLATE_LAYERS_IN_ALL_MAX} are allowed`);
}

/**
 * The checks of a template about to be stored: its page size (each side at
 * least the smallest page) and its layers. Throws TemplateFormatError. The
 * bytes of its JSON are measured by the library, which has them as text.
 */
export function checkTemplateForSave({ pageMode, widthMm, heightMm, template }) {
  const album = pageMode === 'album';
  if (!sizeMm(widthMm) || !sizeMm(heightMm)) throw badSize(album ? 'Album template page size is invalid' : 'Template size is invalid');
  checkTemplateLayers(template);
}
const validTransform = (t) => ['x', 'y', 'width', 'height'].every((k) => finite(t[k]) && Math.abs(t[k]) <= TEMPLATE_UNITS_MAX)
  && t.width >= TEMPLATE_SIDE_MIN && t.height >= TEMPLATE_SIDE_MIN && finite(t.rotation) && Math.abs(t.rotation) <= TEMPLATE_ROTATION_MAX;

/** Runs a sanitising step; any failure of it (unsafe, damaged, undecodable) is `message`. */
function cleaned(fn, message) {
  try {
    return fn();
  } catch {
    throw invalid(message);
  }
}
const text = (v) => typeof v === 'string';

export const isTemplateFileName = (name) => text(name) && FILE_NAME.test(name) && !name.startsWith('.');

/** The file name of a "template-file:" reference, or null. */
export function templateFileOf(ref) {
  if (!text(ref) || !ref.startsWith(TEMPLATE_FILE_PREFIX)) return null;
  const name = ref.slice(TEMPLATE_FILE_PREFIX.length);
  return isTemplateFileName(name) ? name : null;
}

/** The image references a template may hold. */
export function isAllowedTemplateReference(ref) {
  if (!text(ref)) return false;
  if (ref === '') return true;
  if (ref.startsWith(TEMPLATE_FILE_PREFIX)) return templateFileOf(ref) !== null;
  // No way out of the vault folder: no parent steps, escapes or backslashes.
  if (ref.startsWith('/vault-assets/')) return !ref.includes('..') && !ref.includes('%') && !ref.includes('\\');
  return ref.startsWith('data:image/');
}

// ---------------------------------------------------------------------------
// Validation

/** The SVG markup a template's drawings may hold together before the rest is not read (as a spread's). */
export const TEMPLATE_MARKUP_MAX = 16 * 1024 * 1024;

/**
 * The drawing budget of one template: its drawings are read one by one,
 * each under what is left of the template's total (so one that does not fit
 * stops being read as soon as that is clear), their markup within
 * TEMPLATE_MARKUP_MAX. `take(markup, i, name, unsafeMessage)` answers the
 * sanitised result, or null when the drawing does not fit: with `refuse` a
 * drawing that does not fit refuses the template (TemplateFormatError
 * "tooComplex", subject the layer's name, `bound` what is too much, `scope`
 * "drawing" or "total"); otherwise it is left as it is (the spread draws it
 * as a marked placeholder). An unsafe or damaged drawing refuses the
 * template either way.
 */
function templateDrawingBudget(refuse) {
  const total = Object.fromEntries(SUMMED.map((k) => [k, 0]));
  let markupRead = 0;
  const tooComplex = (i, name, bound, scope) => {
    const what = scope === 'drawing' ? 'a drawing over the drawing budget' : 'a drawing past the template\'s total drawing budget';
    const error = new TemplateFormatError('tooComplex', `Template layer ${i} has ${what} (${bound})`, name);
    error.bound = bound;
    error.scope = scope;
    return error;
  };
  return (markup, i, name, unsafeMessage) => {
    markupRead += markup.length;
    if (markupRead > TEMPLATE_MARKUP_MAX && markupRead > markup.length) {
      if (refuse) throw tooComplex(i, name, 'markup', 'total');
      return null;
    }
    const left = limitsLeft(total);
    let result;
    try {
      result = sanitizeSvg(markup, { limits: left });
    } catch (error) {
      if (!(error instanceof SvgSanitizeError) || error.code !== 'tooComplex') throw invalid(unsafeMessage);
      if (!refuse) return null;
      if (left[error.reason] === DRAWING_LIMITS[error.reason]) throw tooComplex(i, name, error.reason, 'drawing');
      // Over what is left: said as the drawing's own fault when it is over the budget on its own too.
      try {
        sanitizeSvg(markup);
      } catch (own) {
        if (own instanceof SvgSanitizeError && own.code === 'tooComplex') throw tooComplex(i, name, own.reason, 'drawing');
        throw invalid(unsafeMessage);
      }
      throw tooComplex(i, name, error.reason, 'total');
    }
    // The drawing that stopped the window the last time it was painted is not taken in again.
    if (refuse) {
      try {
        refuseStoppedDrawing(markup, result, name);
      } catch (error) {
        throw new TemplateFormatError('stoppedWindow', `Template layer ${i} holds the drawing that stopped the window`, name);
      }
    }
    for (const k of SUMMED) total[k] += result.cost[k];
    return result;
  };
}

/**
 * A deep copy of a valid single-page or spread template, without resource
 * ids. Its drawings are held to the drawing budget: with `drawings`
 * "refuse" (a template being saved or imported) one over it refuses the
 * template; with "keep" (a stored template being used) such a drawing is
 * kept unread and drawn as a marked placeholder. Either way the work is
 * bounded by the budget, however many heavy drawings the template holds.
 * `svgFiles` (a Map from template file name to markup) adds the SVG files
 * the layers refer to, read under the same budget (nothing is rewritten).
 */
export function validateTemplateDocument(value, { drawings = 'keep', svgFiles = null } = {}) {
  if (!isPlainObject(value) || value.format !== TEMPLATE_FORMAT) throw invalid('Not a Nubo template');
  if (!finite(value.version)) throw invalid('Template version is missing');
  if (value.version > TEMPLATE_VERSION) {
    throw new TemplateFormatError('newerVersion', `Template version ${value.version} is newer than this app`);
  }
  if (value.pageMode !== 'single' && value.pageMode !== 'spread') throw invalid('Template page mode is invalid');
  if (!sizeMm(value.widthMm) || !sizeMm(value.heightMm)) throw badSize('Template size is invalid');
  if (!isPlainObject(value.source) || !SOURCE_KINDS.includes(value.source.kind)) throw invalid('Template source is invalid');
  if (!Array.isArray(value.nodes)) throw invalid('Template layers are missing');
  checkTemplateLayers(value);
  const doc = structuredClone(value);
  const take = templateDrawingBudget(drawings === 'refuse');
  doc.nodes.forEach((node, i) => {
    if (!isPlainObject(node) || !text(node.id) || !NODE_TYPES.includes(node.type) || !isPlainObject(node.transform)) {
      throw invalid(`Template layer ${i} is invalid`);
    }
    if (!validTransform(node.transform)) throw invalid(`Template layer ${i} has an invalid position`);
    if (node.type === 'element') {
      if (!text(node.assetUrl) || !isAllowedTemplateReference(node.assetUrl)) throw invalid(`Template layer ${i} has an unsupported image reference`);
      const name = text(node.name) && node.name !== '' ? node.name : `${i + 1}`;
      if (isSvgDataUrl(node.assetUrl)) {
        const unsupported = `Template layer ${i} has an unsupported image reference`;
        const markup = cleaned(() => svgOfDataUrl(node.assetUrl), unsupported);
        const result = take(markup, i, name, unsupported);
        if (result) node.assetUrl = svgDataUrl(serializeSanitizedSvg(result));
      }
      // Inline drawings are read by the sanitiser here, once, so an unsafe one
      // refuses the template instead of waiting to be drawn; a runaway one is
      // read no further than the budget allows.
      if (text(node.svgContent) && node.svgContent.trim() !== '') {
        const result = take(node.svgContent, i, name, `Template layer ${i} has an unsafe SVG drawing`);
        if (result) node.svgContent = serializeSanitizedSvg(result);
      }
      const file = templateFileOf(node.assetUrl);
      if (file && svgFiles?.has(file)) take(svgFiles.get(file), i, name, `Template file ${file} is an unsafe SVG drawing`);
      delete node.resourceId;
    }
    if (node.type === 'text' && isPlainObject(node.rasterFallback)) {
      if (!text(node.rasterFallback.src) || !isAllowedTemplateReference(node.rasterFallback.src)) {
        throw invalid(`Template layer ${i} has an unsupported text bitmap reference`);
      }
      delete node.rasterFallback.resourceId;
    }
  });
  if (doc.background !== undefined) {
    if (!isPlainObject(doc.background) || !text(doc.background.value)) throw invalid('Template background is invalid');
    if (doc.background.type === 'image' && !isAllowedTemplateReference(doc.background.value)) {
      throw invalid('Template background has an unsupported image reference');
    }
    if (doc.background.type === 'image' && isSvgDataUrl(doc.background.value)) {
      doc.background.value = cleaned(() => sanitizedDataUrl(doc.background.value), 'Template background has an unsupported image reference');
    }
    delete doc.background.resourceId;
  }
  return doc;
}

const isEmptyPhotoFrame = (n) => n.type === 'photo' && n.isBackground !== true && !(text(n.echoOf) && n.echoOf !== '');

/** Photo slots of a template: one per photo group, background photos and echo layers not counted. */
export function photoSlotCount(doc) {
  const groups = new Set();
  let count = 0;
  for (const node of doc?.nodes ?? []) {
    if (!isEmptyPhotoFrame(node)) continue;
    if (text(node.photoGroupId) && node.photoGroupId !== '') {
      if (groups.has(node.photoGroupId)) continue;
      groups.add(node.photoGroupId);
    }
    count += 1;
  }
  return count;
}

/** A valid full-album template; `spreadCount` and `totalPhotoSlots` are recounted. `options` as for one template. */
export function validateAlbumTemplateDocument(value, options = {}) {
  if (!isPlainObject(value) || value.format !== ALBUM_TEMPLATE_FORMAT) throw invalid('Not a Nubo full-album template');
  if (!finite(value.version)) throw invalid('Album template version is missing');
  if (value.version > TEMPLATE_VERSION) {
    throw new TemplateFormatError('newerVersion', `Album template version ${value.version} is newer than this app`);
  }
  if (!sizeMm(value.pageWidthMm) || !sizeMm(value.pageHeightMm)) {
    throw badSize('Album template page size is invalid');
  }
  if (!Array.isArray(value.innerSpreads) || value.innerSpreads.length === 0) throw invalid('Album template has no inner spreads');
  checkTemplateLayers(value);
  const innerSpreads = value.innerSpreads.map((part) => {
    const doc = validateTemplateDocument(part, options);
    if (doc.pageMode !== 'spread') throw invalid('Inner album template entry must be a spread');
    return doc;
  });
  const cover = (part, message) => {
    if (part === undefined || part === null) return undefined;
    const doc = validateTemplateDocument(part, options);
    if (doc.pageMode !== 'single') throw invalid(message);
    return doc;
  };
  const frontCover = cover(value.frontCover, 'Front cover template must be single-page');
  const backCover = cover(value.backCover, 'Back cover template must be single-page');
  const out = {
    format: ALBUM_TEMPLATE_FORMAT,
    version: value.version,
    pageWidthMm: value.pageWidthMm,
    pageHeightMm: value.pageHeightMm,
    spreadCount: innerSpreads.length,
    totalPhotoSlots: [frontCover, ...innerSpreads, backCover].filter(Boolean).map(photoSlotCount).reduce((a, b) => a + b, 0),
    innerSpreads,
  };
  if (frontCover) out.frontCover = frontCover;
  if (backCover) out.backCover = backCover;
  return out;
}

// ---------------------------------------------------------------------------
// Files and layouts

/** Calls fn(ref, set) for every image reference: element assets, text bitmaps, the background. */
function eachReference(nodes, background, fn) {
  for (const node of nodes) {
    if (node.type === 'element' && text(node.assetUrl)) fn(node.assetUrl, (v) => { node.assetUrl = v; }, node);
    if (node.type === 'text' && isPlainObject(node.rasterFallback) && text(node.rasterFallback.src)) {
      fn(node.rasterFallback.src, (v) => { node.rasterFallback.src = v; }, node.rasterFallback);
    }
  }
  if (isPlainObject(background) && background.type === 'image' && text(background.value) && !background.imageAssetId) {
    fn(background.value, (v) => { background.value = v; }, background);
  }
}

/** The distinct template file names a document refers to, in order of first mention. */
export function referencedTemplateFiles(doc) {
  const names = [];
  eachReference(structuredClone(doc.nodes ?? []), structuredClone(doc.background), (ref) => {
    const name = templateFileOf(ref);
    if (name && !names.includes(name)) names.push(name);
  });
  return names;
}

function decodeDataUrl(url) {
  const comma = url.indexOf(',');
  if (comma < 0) return null;
  const head = url.slice(5, comma);
  const body = url.slice(comma + 1);
  const mime = head.split(';')[0].toLowerCase();
  const bytes = /;base64$/i.test(head) ? Uint8Array.from(atob(body), (c) => c.charCodeAt(0)) : new TextEncoder().encode(decodeURIComponent(body));
  return { mime, bytes };
}

const isSvgDataUrl = (url) => /^data:image\/svg\+xml[;,]/i.test(url);

/** The markup of an SVG data URL. */
const svgOfDataUrl = (url) => new TextDecoder().decode(decodeDataUrl(url)?.bytes ?? new Uint8Array());

/** Markup as an SVG data URL (base64). */
function svgDataUrl(markup) {
  const bytes = new TextEncoder().encode(markup);
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return `data:image/svg+xml;base64,${btoa(bin)}`;
}

/** An SVG data URL as sanitised markup (base64 again); other data URLs as they are. */
export function sanitizedDataUrl(url) {
  if (!isSvgDataUrl(url)) return url;
  return svgDataUrl(serializeSanitizedSvg(sanitizeSvg(svgOfDataUrl(url))));
}

/**
 * `nodes` and `background` with each template file reference replaced by
 * lookup(name); a name without a file raises "missingFile". SVG data URLs
 * are sanitised on the way.
 */
export function resolveTemplateFiles(doc, lookup) {
  const nodes = structuredClone(doc.nodes ?? []);
  const background = doc.background === undefined ? undefined : structuredClone(doc.background);
  eachReference(nodes, background, (ref, set) => {
    const name = templateFileOf(ref);
    if (name) {
      const found = lookup(name);
      if (found === undefined || found === null) throw new TemplateFormatError('missingFile', `Template file ${name} is missing`, name);
      set(found);
    } else if (ref.startsWith('data:image/svg+xml')) {
      // One over the drawing budget stays as it is: the spread draws it as a marked placeholder.
      try {
        set(sanitizedDataUrl(ref));
      } catch (error) {
        if (!(error instanceof SvgSanitizeError && error.code === 'tooComplex')) throw error;
      }
    }
  });
  return { nodes, background };
}

/** A layout ready to apply: the canvas is 3 units per millimetre. */
export function toTemplateLayout(doc, resolved, provenance) {
  const layout = { pageMode: doc.pageMode, width: 3 * doc.widthMm, height: 3 * doc.heightMm, nodes: resolved.nodes, provenance };
  if (resolved.background !== undefined) layout.background = resolved.background;
  return layout;
}

/** Every part of a full-album template as a layout. */
export function resolveAlbumTemplate(album, name, lookup, provenance) {
  const part = (doc) => toTemplateLayout(doc, resolveTemplateFiles(doc, lookup), provenance);
  const out = { name, pageWidthMm: album.pageWidthMm, pageHeightMm: album.pageHeightMm, innerSpreads: album.innerSpreads.map(part) };
  if (album.frontCover) out.frontCover = part(album.frontCover);
  if (album.backCover) out.backCover = part(album.backCover);
  return out;
}

// ---------------------------------------------------------------------------
// Template from a spread

const SURFACES = { frontCover: 'cover', backCover: 'cover', innerSpread: 'album', social: 'social', slide: 'slide' };

function emptyFrame(node) {
  const out = { ...node, assetId: '', locked: false, lockMode: 'none', contentOffsetX: 0, contentOffsetY: 0, subjectPopout: false, depthSubjectOverlay: false };
  delete out.flipX;
  if (text(node.echoOf) && node.echoOf !== '') {
    out.adjustments = structuredClone(node.adjustments ?? createDefaultAdjustments());
  } else {
    out.contentScale = 1;
    out.adjustments = createDefaultAdjustments();
  }
  return out;
}

function clipToSurface(node, W, H) {
  if (node.type !== 'photo' && node.type !== 'shape') return node;
  const t = node.transform;
  if (Math.abs((((t.rotation ?? 0) % 360) + 360) % 360) > 1e-6) return node;
  const x0 = Math.max(0, t.x);
  const y0 = Math.max(0, t.y);
  const x1 = Math.min(W, t.x + t.width);
  const y1 = Math.min(H, t.y + t.height);
  if (x1 - x0 <= 1 || y1 - y0 <= 1) return node;
  return { ...node, transform: { ...t, x: x0, y: y0, width: x1 - x0, height: y1 - y0 } };
}

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The couple's names and date in one line of text replaced by placeholders; null when none is found. */
function nameLine(line, document) {
  let out = line;
  const swap = (value, token) => {
    if (!text(value) || value.trim().length < 2) return;
    out = out.replace(new RegExp(escapeRegExp(value.trim()), 'iu'), token);
  };
  swap(document.groomName, '{GROOM}');
  swap(document.brideName, '{BRIDE}');
  if (text(document.weddingDate) && readWeddingDate(document.weddingDate)) {
    const at = out.indexOf(document.weddingDate.trim());
    if (document.weddingDate.trim() !== '' && at >= 0) out = out.replace(document.weddingDate.trim(), '{DD}.{MM}.{YYYY}');
  }
  return out === line ? null : out;
}

function bindForTemplate(node, document) {
  if (node.type !== 'text' || node.useRasterFallback === true || !text(node.text)) return node;
  let bindings = Array.isArray(node.textBind) && node.textBind.length > 0 ? node.textBind : null;
  if (!bindings) bindings = bindTextLayers([node], 'placeholders').get(node.id) ?? null;
  if (!bindings) {
    const found = [];
    node.text.split('\n').forEach((line, i) => {
      const format = nameLine(line, document);
      if (format !== null) found.push({ line: i, format, value: line });
    });
    bindings = found.length > 0 ? found : null;
  }
  if (!bindings) return node;
  const lines = node.text.split('\n');
  const textBind = bindings.map((b) => {
    if (b.line >= 0 && b.line < lines.length) lines[b.line] = b.format;
    return { ...b, value: b.format };
  });
  return { ...node, text: lines.join('\n'), textBind, locked: false, lockMode: 'none' };
}

const EXTENSIONS = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/jpg': 'jpg', 'image/webp': 'webp', 'image/svg+xml': 'svg' };

/** The extension of image bytes from their first bytes, or null. */
export function sniffExtension(bytes) {
  if (bytes.length >= 8 && bytes[0] === 137 && bytes[1] === 80 && bytes[2] === 78 && bytes[3] === 71) return 'png';
  if (bytes.length >= 3 && bytes[0] === 255 && bytes[1] === 216 && bytes[2] === 255) return 'jpg';
  if (bytes.length >= 12 && bytes[0] === 0x52 && bytes[1] === 0x49 && bytes[8] === 0x57 && bytes[9] === 0x45) return 'webp';
  const head = new TextDecoder().decode(bytes.slice(0, 256)).trim().toLowerCase();
  if (head.startsWith('<svg') || (head.startsWith('<?xml') && head.includes('<svg'))) return 'svg';
  return null;
}

function extensionOfUrl(url) {
  const m = /\.([A-Za-z0-9]+)(?:[?#].*)?$/.exec(decodeURIComponent(url.split('?')[0]));
  if (!m) return null;
  const e = m[1].toLowerCase();
  return e === 'jpeg' ? 'jpg' : ['png', 'jpg', 'webp', 'svg'].includes(e) ? e : null;
}

const keptAsIs = (ref) => ref === '' || ref.startsWith('/vault-assets/') || ref.startsWith('/luts/') || ref.startsWith('/music/') || ref.startsWith(TEMPLATE_FILE_PREFIX);

/** SVG bytes sanitised before they are stored. */
function cleanFileBytes(ext, bytes) {
  if (ext !== 'svg') return bytes;
  return new TextEncoder().encode(serializeSanitizedSvg(sanitizeSvg(new TextDecoder().decode(bytes))));
}

/** Reads one reference: {ext, bytes} or null when it makes no file. */
async function readReference(ref, readImage) {
  if (ref.startsWith('data:')) {
    const decoded = decodeDataUrl(ref);
    const ext = decoded && EXTENSIONS[decoded.mime];
    return ext ? { ext, bytes: cleanFileBytes(ext, decoded.bytes) } : null;
  }
  if (/^https?:/i.test(ref) && !ref.startsWith('http://asset.localhost/') && !ref.startsWith('https://asset.localhost/')) {
    throw new TemplateAssetError('A template cannot hold an image from a web address', ref);
  }
  if (typeof readImage !== 'function') return null;
  const answer = await readImage(ref);
  if (!answer) return null;
  const bytes = answer.bytes instanceof Uint8Array ? answer.bytes : new Uint8Array(answer.bytes);
  const ext = extensionOfUrl(ref) ?? EXTENSIONS[String(answer.contentType ?? '').split(';')[0].trim().toLowerCase()] ?? sniffExtension(bytes);
  return ext ? { ext, bytes: cleanFileBytes(ext, bytes) } : null;
}

/**
 * Images of the nodes and background extracted as files "image-N.ext" and
 * their references rewritten; `readImage` null reads data URLs only.
 */
async function extractImages(nodes, background, readImage, files) {
  const byRef = new Map();
  const refs = [];
  eachReference(nodes, background, (ref) => {
    if (!keptAsIs(ref) && !refs.includes(ref)) refs.push(ref);
  });
  for (const ref of refs) {
    if (readImage === null && !ref.startsWith('data:')) continue;
    const file = await readReference(ref, readImage);
    if (!file) continue;
    const fileName = `image-${files.length + 1}.${file.ext}`;
    files.push({ fileName, bytes: file.bytes });
    byRef.set(ref, fileName);
  }
  eachReference(nodes, background, (ref, set, holder) => {
    if (byRef.has(ref)) set(TEMPLATE_FILE_PREFIX + byRef.get(ref));
    if (holder !== background || !holder.imageAssetId) delete holder.resourceId;
  });
}

function spreadSizeMm(document, spread) {
  const geometry = spreadGeometry(document, spread);
  if (geometry.isPrint) return { geometry, widthMm: geometry.trimMm.width, heightMm: geometry.trimMm.height };
  return { geometry, widthMm: (geometry.size.width / document.dpi) * 25.4, heightMm: (geometry.size.height / document.dpi) * 25.4 };
}

function templateParts(document, spread) {
  const { geometry, widthMm, heightMm } = spreadSizeMm(document, spread);
  const W = geometry.size.width;
  const H = geometry.size.height;
  const scale = (3 * widthMm) / W;
  const nodes = (spread.nodes ?? []).map((node) => {
    let out = structuredClone(node);
    if (out.type === 'photo') out = emptyFrame(out);
    out = clipToSurface(out, W, H);
    out = bindForTemplate(out, document);
    return scale === 1 ? out : placeNode(out, scale, 0, 0);
  });
  let background;
  const bg = spread.background;
  if (isPlainObject(bg)) {
    if (bg.type !== 'image') background = structuredClone(bg);
    else if (!bg.imageAssetId) background = structuredClone(bg);
  }
  const stored = {
    format: TEMPLATE_FORMAT,
    version: TEMPLATE_VERSION,
    pageMode: geometry.pageCount === 2 ? 'spread' : 'single',
    widthMm,
    heightMm,
    source: { kind: 'spread' },
    nodes,
  };
  if (background) stored.background = background;
  return stored;
}

const summary = (stored, spread, files) => ({
  stored,
  files,
  surface: SURFACES[spreadSurfaceKind(spread)],
  frameCount: stored.nodes.filter((n) => n.type === 'photo').length,
});

/** A template made from a spread: {stored, files, surface, frameCount}. */
export async function templateFromSpread(document, spread, readImage) {
  const stored = templateParts(document, spread);
  const files = [];
  await extractImages(stored.nodes, stored.background, readImage, files);
  return summary(validateTemplateDocument(stored, { drawings: 'refuse' }), spread, files);
}

/** The same for the "Save layout" summary: only images held as data URLs are extracted. */
export function templateFromSpreadSync(document, spread) {
  const stored = templateParts(document, spread);
  const files = [];
  const refs = new Map();
  eachReference(stored.nodes, stored.background, (ref) => {
    if (!ref.startsWith('data:') || refs.has(ref)) return;
    const decoded = decodeDataUrl(ref);
    const ext = decoded && EXTENSIONS[decoded.mime];
    if (!ext) return;
    const fileName = `image-${files.length + 1}.${ext}`;
    files.push({ fileName, bytes: decoded.bytes });
    refs.set(ref, fileName);
  });
  eachReference(stored.nodes, stored.background, (ref, set, holder) => {
    if (refs.has(ref)) set(TEMPLATE_FILE_PREFIX + refs.get(ref));
    if (holder !== stored.background) delete holder.resourceId;
  });
  return summary(stored, spread, files);
}

// ---------------------------------------------------------------------------
// Full-album templates

const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

function coverShows(spread) {
  if (!spread) return false;
  if ((spread.nodes ?? []).length > 0) return true;
  const bg = spread.background;
  return !(isPlainObject(bg) && bg.type === 'color' && String(bg.value).toLowerCase() === DEFAULT_PAPER);
}

/** A full-album template of the document's covers and inner spreads, with one pool of files. */
export async function albumTemplateFromDocument(document, readImage) {
  const album = (document.spreads ?? []).filter((s) => ['frontCover', 'backCover', 'innerSpread'].includes(spreadSurfaceKind(s)));
  const front = album.find((s) => spreadSurfaceKind(s) === 'frontCover');
  const back = album.find((s) => spreadSurfaceKind(s) === 'backCover');
  const inner = album.filter((s) => spreadSurfaceKind(s) === 'innerSpread');
  if (inner.length === 0) throw invalid('Album has no inner spreads to save as a full-album template');
  const pool = [];
  const part = async (spread) => {
    const made = await templateFromSpread(document, spread, readImage);
    const rename = new Map();
    for (const file of made.files) {
      const ext = file.fileName.split('.').pop();
      const same = pool.find((p) => p.fileName.split('.').pop() === ext && sameBytes(p.bytes, file.bytes));
      if (same) rename.set(file.fileName, same.fileName);
      else {
        const fileName = `image-${pool.length + 1}.${ext}`;
        pool.push({ fileName, bytes: file.bytes });
        rename.set(file.fileName, fileName);
      }
    }
    eachReference(made.stored.nodes, made.stored.background, (ref, set, holder) => {
      const name = templateFileOf(ref);
      if (name && rename.has(name)) {
        set(TEMPLATE_FILE_PREFIX + rename.get(name));
        delete holder.resourceId;
      }
    });
    return made.stored;
  };
  const frontCover = coverShows(front) ? await part(front) : undefined;
  const innerSpreads = [];
  for (const s of inner) innerSpreads.push(await part(s));
  const backCover = coverShows(back) ? await part(back) : undefined;
  const stored = validateAlbumTemplateDocument({
    format: ALBUM_TEMPLATE_FORMAT,
    version: TEMPLATE_VERSION,
    pageWidthMm: document.pageWidthMm,
    pageHeightMm: document.pageHeightMm,
    spreadCount: innerSpreads.length,
    totalPhotoSlots: 0,
    innerSpreads,
    ...(frontCover ? { frontCover } : {}),
    ...(backCover ? { backCover } : {}),
  }, { drawings: 'refuse' });
  return {
    stored, files: pool, spreadCount: stored.spreadCount, totalPhotoSlots: stored.totalPhotoSlots, hasFrontCover: !!frontCover, hasBackCover: !!backCover,
  };
}
