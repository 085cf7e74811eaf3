// The template review: what the user sees and changes before a design (or an
// assistant's plan) becomes a template. Every operation returns a new review
// and leaves the one it was given alone; nothing here touches the page.
//
// A review (`TemplateReview`):
//   { source, pageMode, widthMm, heightMm, background, items, files, summary }
//   - `background`: a background record ({type: 'color', value, isSplit, noise, …}) or null;
//   - `files`: [{fileName, bytes: Uint8Array}] the images the nodes refer to
//     by "template-file:" (the build's "layer-N.png");
//   - `summary`: {counts, warnings} of the build (or what the caller puts there).
// An item:
//   { key, group, keep, label: {kind: 'layer', name}, node, edited,
//     fontSubstitute, ornament, lettering, layer: {id, role} | null }
//   - `group`: "photo", "text", "ornament", "background" or "unused";
//   - `ornament`: the drawing state of an ornament, or null:
//       { status: 'planned' | 'drawing' | 'drawn' | 'failed', description, style, tint,
//         svg (sanitised markup) | png (a PNG data URL), error }
//   - `lettering`: the drawing state of a text drawn as an image, or null:
//       { mode: 'typed' | 'image', status, png (a PNG data URL), error }
// A background item (group "background", node null, key "background")
// stands for `review.background` when the review has one.

import { FRAME_SHAPES } from '../document/model.js';
import {
  TEMPLATE_FILE_PREFIX, TEMPLATE_FORMAT, TEMPLATE_VERSION, referencedTemplateFiles, resolveTemplateFiles, toTemplateLayout, validateTemplateDocument,
} from '../templates/document.js';
import { base64 } from './psd/png.js';

export const REVIEW_GROUPS = Object.freeze(['photo', 'text', 'ornament', 'background', 'unused']);
export const LETTERING_MODES = Object.freeze(['typed', 'image']);
const BACKGROUND_KEY = 'background';

const isPlain = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function groupOf(node, role) {
  if (node.type === 'photo') return 'photo';
  if (node.type === 'text') return 'text';
  if (role === 'background' || node.isBackground === true) return 'background';
  return 'ornament';
}

const item = (fields) => ({
  keep: true, edited: false, fontSubstitute: null, ornament: null, lettering: null, layer: null, ...fields,
});

/**
 * The review of a build. `layers` is the layer list of the design (the read
 * PSD's leaves; empty for a PDF page); `previous` is the review being
 * replaced after a role change: items with the same key keep their keep
 * flag, their edited state and an edited frame shape or text.
 */
export function reviewFromBuild(build, layers = [], previous = null) {
  const stored = build.stored;
  const roleOf = new Map((build.roles ?? []).map((r) => [r.layerId, r.role]));
  const layerById = new Map((layers ?? []).map((l) => [l.id, l]));
  const items = [];
  const used = new Set();
  stored.nodes.forEach((node, i) => {
    const layerId = build.nodeLayerIds?.[i];
    const layer = layerId !== undefined ? layerById.get(layerId) : undefined;
    const role = layer ? roleOf.get(layer.id) ?? null : null;
    if (layer) used.add(layer.id);
    items.push(item({
      key: layerId ?? node.id,
      group: groupOf(node, role),
      label: { kind: 'layer', name: layer ? layer.name : node.name },
      node: structuredClone(node),
      layer: layer ? { id: layer.id, role } : null,
    }));
  });
  if (isPlain(stored.background)) {
    items.push(item({ key: BACKGROUND_KEY, group: 'background', label: { kind: 'layer', name: 'Background' }, node: null }));
  }
  for (const layer of layers ?? []) {
    if (used.has(layer.id)) continue;
    items.push(item({ key: layer.id, group: 'unused', keep: false, label: { kind: 'layer', name: layer.name }, node: null, layer: { id: layer.id, role: roleOf.get(layer.id) ?? null } }));
  }
  if (previous) {
    const before = new Map(previous.items.map((it) => [it.key, it]));
    items.forEach((it, i) => {
      const old = before.get(it.key);
      if (!old) return;
      const next = { ...it, edited: old.edited };
      if (it.group !== 'unused' && old.group !== 'unused') next.keep = old.keep;
      if (old.edited && old.node && it.node && old.node.type === it.node.type) {
        if (it.node.type === 'photo') next.node = { ...it.node, frameShape: old.node.frameShape };
        if (it.node.type === 'text') {
          next.node = { ...old.node, id: it.node.id };
          next.fontSubstitute = old.fontSubstitute;
        }
      }
      items[i] = next;
    });
  }
  return {
    source: structuredClone(stored.source),
    pageMode: stored.pageMode,
    widthMm: stored.widthMm,
    heightMm: stored.heightMm,
    background: isPlain(stored.background) ? structuredClone(stored.background) : (previous?.background ?? null),
    items,
    files: [...(build.files ?? [])],
    summary: { counts: { ...build.counts }, warnings: [...(build.warnings ?? [])] },
  };
}

// ---------------------------------------------------------------------------
// Operations

function replaceItem(review, key, change) {
  let found = false;
  const items = review.items.map((it) => {
    if (it.key !== key) return it;
    found = true;
    return change(it);
  });
  if (!found) throw new Error(`Unknown review item ${key}`);
  return { ...review, items };
}

/** Keeps or drops one item; unused layers stay out (answered unchanged). */
export function setItemKept(review, key, keep) {
  return replaceItem(review, key, (it) => (it.group === 'unused' ? it : { ...it, keep: keep === true }));
}

/** Keeps or drops every item of a group other than "unused". */
export function setGroupKept(review, group, keep) {
  if (group === 'unused' || !REVIEW_GROUPS.includes(group)) return review;
  return { ...review, items: review.items.map((it) => (it.group === group ? { ...it, keep: keep === true } : it)) };
}

/**
 * Edits a text item: `text`, `fontFamily` (clears the font substitute) and
 * `fontSize` (finite, above 0). The box grows to hold size × line height ×
 * lines. A text shown as its bitmap turns live: the bitmap no longer shows
 * what was typed.
 */
export function editTextItem(review, key, { text, fontFamily, fontSize } = {}) {
  if (fontSize !== undefined && !(Number.isFinite(fontSize) && fontSize > 0)) throw new Error(`Invalid font size ${fontSize}`);
  return replaceItem(review, key, (it) => {
    if (it.group !== 'text' || !it.node || it.node.type !== 'text') throw new Error(`Review item ${key} is not a text`);
    const node = { ...it.node, transform: { ...it.node.transform } };
    let fontSubstitute = it.fontSubstitute;
    if (typeof text === 'string') node.text = text;
    if (typeof fontFamily === 'string' && fontFamily.trim() !== '') {
      node.fontFamily = fontFamily;
      fontSubstitute = null;
    }
    if (fontSize !== undefined) node.fontSize = fontSize;
    const lines = String(node.text ?? '').split('\n').length;
    const needed = node.fontSize * (node.lineHeight ?? 1.2) * lines;
    if (node.transform.height < needed) node.transform.height = needed;
    if (node.useRasterFallback === true && (node.text !== it.node.text || node.fontFamily !== it.node.fontFamily || node.fontSize !== it.node.fontSize)) {
      node.useRasterFallback = false;
    }
    return { ...it, node, fontSubstitute, edited: true };
  });
}

/** Sets a photo item's frame shape. */
export function setFrameShape(review, key, shape) {
  if (!FRAME_SHAPES.includes(shape)) throw new Error(`Unknown frame shape ${shape}`);
  return replaceItem(review, key, (it) => {
    if (it.group !== 'photo' || !it.node) throw new Error(`Review item ${key} is not a photo frame`);
    return { ...it, node: { ...it.node, frameShape: shape }, edited: true };
  });
}

/** Sets the description an ornament is drawn from. */
export function setOrnamentDescription(review, key, description) {
  return replaceItem(review, key, (it) => {
    if (it.group !== 'ornament') throw new Error(`Review item ${key} is not an ornament`);
    return { ...it, ornament: { status: 'planned', ...(it.ornament ?? {}), description: String(description ?? '') } };
  });
}

/** Merges `patch` into an ornament's (kind "ornament") or a lettering's (kind "lettering") drawing state. */
export function updateDrawing(review, key, kind, patch) {
  if (kind !== 'ornament' && kind !== 'lettering') throw new Error(`Unknown drawing kind ${kind}`);
  return replaceItem(review, key, (it) => {
    if (kind === 'ornament' && it.group !== 'ornament') throw new Error(`Review item ${key} is not an ornament`);
    if (kind === 'lettering' && it.group !== 'text') throw new Error(`Review item ${key} is not a text`);
    const base = kind === 'lettering' ? { mode: 'typed', status: 'planned' } : { status: 'planned' };
    return { ...it, [kind]: { ...base, ...(it[kind] ?? {}), ...patch } };
  });
}

/** Sets whether a text goes on the page typed ("typed") or drawn as an image ("image"). */
export function setLetteringMode(review, key, mode) {
  if (!LETTERING_MODES.includes(mode)) throw new Error(`Unknown lettering mode ${mode}`);
  return updateDrawing(review, key, 'lettering', { mode });
}

/** A plain background colour (not split); the background item is marked edited. */
export function setBackgroundColor(review, color) {
  if (typeof color !== 'string' || !/^#[0-9a-f]{6}$/i.test(color)) throw new Error(`Invalid background colour ${color}`);
  const background = { type: 'color', value: color.toLowerCase(), isSplit: false, noise: review.background?.noise ?? 0 };
  const has = review.items.some((it) => it.key === BACKGROUND_KEY && it.node === null);
  const items = has
    ? review.items.map((it) => (it.key === BACKGROUND_KEY && it.node === null ? { ...it, edited: true } : it))
    : [...review.items, item({ key: BACKGROUND_KEY, group: 'background', label: { kind: 'layer', name: 'Background' }, node: null, edited: true })];
  return { ...review, background, items };
}

/** Untouched: every item is unused, or kept and not edited. */
export function isReviewUntouched(review) {
  return review.items.every((it) => it.group === 'unused' || (it.keep && !it.edited));
}

// ---------------------------------------------------------------------------
// Storing

function pngOfDataUrl(url) {
  const m = /^data:image\/png;base64,([A-Za-z0-9+/=\s]*)$/i.exec(String(url ?? ''));
  if (!m) return null;
  const body = m[1].replace(/\s+/g, '');
  if (typeof Buffer !== 'undefined') return new Uint8Array(Buffer.from(body, 'base64'));
  return Uint8Array.from(atob(body), (c) => c.charCodeAt(0));
}

/** Width and height of PNG bytes, from the header. */
function pngSize(bytes) {
  if (bytes.length < 24 || bytes[0] !== 137 || bytes[1] !== 80) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

function svgAspect(markup) {
  const m = /viewBox\s*=\s*["']\s*[-\d.eE+]+[\s,]+[-\d.eE+]+[\s,]+([\d.eE+]+)[\s,]+([\d.eE+]+)/.exec(String(markup ?? ''));
  const w = m ? Number(m[1]) : NaN;
  const h = m ? Number(m[2]) : NaN;
  return w > 0 && h > 0 ? w / h : null;
}

/** The box of aspect `aspect` fitted inside `t`, centred. */
function fitted(t, aspect) {
  if (!(aspect > 0)) return { ...t };
  let width = t.width;
  let height = width / aspect;
  if (height > t.height) {
    height = t.height;
    width = height * aspect;
  }
  return { ...t, x: t.x + (t.width - width) / 2, y: t.y + (t.height - height) / 2, width, height };
}

function letteringSource(node) {
  const size = node.fontSize;
  return {
    origin: 'template',
    text: node.text,
    fontName: node.fontFamily,
    fontSize: size,
    color: node.color,
    align: node.align === 'justify' ? 'left' : node.align,
    trackingEm: (node.letterSpacing ?? 0) / size,
    leading: size * (node.lineHeight ?? 1.2),
    vertical: node.isVertical === true,
    allCaps: node.allCaps === true,
    horizontalScale: node.scaleX ?? 1,
    verticalScale: node.scaleY ?? 1,
    rotationDeg: 0,
    referenceBox: { width: node.transform.width, height: node.transform.height },
    anchor: null,
    paragraphBox: { width: node.transform.width, height: node.transform.height },
    runs: [{ start: 0, end: node.text.length, fontName: node.fontFamily, fontSize: size, color: node.color, fauxBold: false, fauxItalic: node.italic === true }],
  };
}

/**
 * The stored template of a review and its files: the kept items' nodes in
 * order (drawn ornaments as fitted elements, drawn lettering as text
 * bitmaps), the background when its item is kept, then the build files still
 * referenced followed by the new drawings ("ornament-N.png", "lettering-N.png").
 * @returns {{stored, files: Array<{fileName, bytes: Uint8Array}>}}
 */
export function storedFromReview(review) {
  const nodes = [];
  const drawings = [];
  let ornaments = 0;
  let letterings = 0;
  for (const it of review.items) {
    if (!it.keep || !it.node) continue;
    let node = structuredClone(it.node);
    const drawing = it.ornament;
    if (it.group === 'ornament' && drawing && (drawing.svg || drawing.png)) {
      if (drawing.svg) {
        node = { ...node, type: 'element', assetUrl: '', svgContent: drawing.svg, transform: fitted(node.transform, svgAspect(drawing.svg)) };
      } else {
        const bytes = pngOfDataUrl(drawing.png);
        if (!bytes) throw new Error('A drawn ornament is not a data URL');
        ornaments += 1;
        const fileName = `ornament-${ornaments}.png`;
        drawings.push({ fileName, bytes });
        const size = pngSize(bytes);
        node = { ...node, type: 'element', assetUrl: TEMPLATE_FILE_PREFIX + fileName, transform: fitted(node.transform, size ? size.width / size.height : null) };
        delete node.svgContent;
      }
    } else if (it.group === 'text' && node.type === 'text' && it.lettering?.mode === 'image' && it.lettering.png) {
      const bytes = pngOfDataUrl(it.lettering.png);
      if (!bytes) throw new Error('A drawn lettering image is not a data URL');
      letterings += 1;
      const fileName = `lettering-${letterings}.png`;
      drawings.push({ fileName, bytes });
      const size = pngSize(bytes) ?? { width: 0, height: 0 };
      node = {
        ...node,
        useRasterFallback: true,
        rasterFallback: { src: TEMPLATE_FILE_PREFIX + fileName, widthPx: size.width, heightPx: size.height },
        sourceText: letteringSource(node),
      };
    }
    nodes.push(node);
  }
  const backgroundItem = review.items.find((it) => it.key === BACKGROUND_KEY && it.node === null);
  const stored = {
    format: TEMPLATE_FORMAT,
    version: TEMPLATE_VERSION,
    pageMode: review.pageMode,
    widthMm: review.widthMm,
    heightMm: review.heightMm,
    source: structuredClone(review.source),
    nodes,
  };
  if (isPlain(review.background) && (!backgroundItem || backgroundItem.keep)) stored.background = structuredClone(review.background);
  const valid = validateTemplateDocument(stored, { drawings: 'refuse' });
  const referenced = new Set(referencedTemplateFiles(valid));
  const files = [...review.files.filter((f) => referenced.has(f.fileName)), ...drawings];
  return { stored: valid, files };
}

const MIME = { png: 'image/png', jpg: 'image/jpeg', webp: 'image/webp', svg: 'image/svg+xml' };

/**
 * The review as a layout ready to apply (3 units per mm), its images as data
 * URLs. `provenance` defaults to {kind: "psdImport", templateName: the file name}.
 */
export function layoutFromReview(review, provenance) {
  const { stored, files } = storedFromReview(review);
  const byName = new Map(files.map((f) => [f.fileName, f]));
  const resolved = resolveTemplateFiles(stored, (name) => {
    const file = byName.get(name);
    if (!file) return null;
    return `data:${MIME[name.split('.').pop().toLowerCase()] ?? 'image/png'};base64,${base64(file.bytes)}`;
  });
  return toTemplateLayout(stored, resolved, provenance ?? { kind: 'psdImport', templateName: review.source?.fileName ?? '' });
}
