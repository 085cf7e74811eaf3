// The SVG scene of one spread: background, layers in stacking order with
// their clip bases, photo frames, shapes, decorations, text and the four
// layer effects, then the depth overlays. It answers a React element tree
// (no JSX here, so node can render it to static markup); the editor draws it
// inline, export turns it into markup, the rasterizer draws pieces of it.

import { cloneElement, createElement, Fragment, isValidElement } from 'react';
import {
  FILTER_REGION_LIMIT, assetAspect, boxOf, centreOf, clipBases, cssBlendMode, effectBounds, effectList, fadeGradient,
  filmBorderPieces, filterRegionPixels, fmt, frameShapePath, growBox, isVisible, layerOutlinePath, moveBox, noiseBox,
  noiseDots, NOISE_DOT_RADIUS, overlayList, gradientOverlayLine, photoPlacement, resolvePhotoGroups, rotatedBounds,
  scaleBoxAboutCentre, sceneId, shapePath, spreadArea, spreadGeometry, stackingOrder, subjectPopoutRegion, unionBox,
  unscaledTextBounds,
} from './geometry.js';
import { layoutText, textExtras, textRuns } from './text-layout.js';
import { quotedFamily, domMeasurer } from './measurer.js';
import { admitElementDrawing, elementSvgRecord, isSvgElement, viewBoxRect } from './element-svg.js';
import { undrawnLayers } from './drawing-plan.js';
import { prefixedSvgId } from '../svg/draw.js';
import { colorOverrideMap, overriddenColor } from '../svg/colors.js';
import { loadableDocumentUrl } from '../document/urls.js';
import { findFilmOverlay, filmOverlayUrl } from './film-overlays.js';
import { assetImageUrl } from './graded/inputs.js';

const h = (type, props, ...children) =>
  createElement(type, props, ...children.flat(Infinity).filter((c) => c !== null && c !== undefined && c !== false));

/**
 * An element keyed by its layer: the page's elements then follow their
 * layers when layers come and go (a delete, its undo), instead of one
 * layer's elements being rewritten in place into the next one's, clip
 * and mask ids included, which the web view does not always redraw.
 */
const keyed = (element, key) => (isValidElement(element) ? cloneElement(element, { key }) : element);

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const url = (id) => `url(#${id})`;
const rectProps = (b) => ({ x: fmt(b.x), y: fmt(b.y), width: fmt(b.width), height: fmt(b.height) });

// ---------------------------------------------------------------------------
// Pictures

/** The picture of a photo asset the screen shows: its proxy (or thumbnail) file, else a stored URL. */
export const assetPictureUrl = (asset) => assetImageUrl(asset, 'proxy');

const cutoutUrl = (asset) => (typeof asset?.subjectCutoutUrl === 'string' ? loadableDocumentUrl(asset.subjectCutoutUrl) : null);

// ---------------------------------------------------------------------------
// Drawing context

function makeContext(input, geometry, areaBox) {
  const options = input.options ?? {};
  const layers = input.layers ?? {};
  const reported = new Set();
  const assets = new Map((Array.isArray(input.doc?.assets) ? input.doc.assets : []).map((a) => [a.id, a]));
  return {
    prefix: typeof options.idPrefix === 'string' ? options.idPrefix : 'x',
    ppu: isNum(options.pixelsPerUnit) && options.pixelsPerUnit > 0 ? options.pixelsPerUnit : 1,
    screen: (options.purpose ?? 'screen') === 'screen',
    measurer: options.measurer ?? domMeasurer(),
    photoHrefs: options.photoHrefs ?? null,
    vectorOnly: options.vectorOnly === true,
    part: layers.nodePart ?? 'all',
    omitCompositing: layers.omitCompositing === true,
    omitClipToBelow: layers.omitClipToBelow === true,
    assets,
    geometry,
    areaBox,
    tooLarge(layerId) {
      if (reported.has(layerId)) return;
      reported.add(layerId);
      options.onFilterRegionTooLarge?.(layerId);
    },
    fits(region, rotation, pivot) {
      return filterRegionPixels(region, rotation, pivot, this.ppu) <= FILTER_REGION_LIMIT;
    },
    id(...parts) {
      return sceneId(this.prefix, ...parts);
    },
  };
}

// ---------------------------------------------------------------------------
// Background

function background(ctx, spread, mode) {
  const bg = spread.background ?? {};
  const { areaBox, geometry } = ctx;
  const trim = { x: 0, y: 0, width: geometry.size.width, height: geometry.size.height };
  const parts = [];
  if (mode === 'full') {
    parts.push(h('rect', { ...rectProps(areaBox), fill: bg.type === 'color' && typeof bg.value === 'string' && bg.value !== '' ? bg.value : '#ffffff' }));
    if (bg.isSplit === true) {
      const half = trim.width / 2;
      const right = areaBox.x + areaBox.width;
      parts.push(h('rect', { ...rectProps({ x: half, y: areaBox.y, width: right - half, height: areaBox.height }), fill: bg.splitColorB || '#f3efe6' }));
    }
    if (bg.type === 'image' && typeof bg.imageAssetId === 'string' && bg.imageAssetId !== '' && !ctx.vectorOnly) {
      const asset = ctx.assets.get(bg.imageAssetId);
      const href = asset ? assetPictureUrl(asset) : null;
      if (href) parts.push(backgroundPicture(ctx, href, asset, trim));
    }
  }
  const noise = clamp(isNum(bg.noise) ? bg.noise : 0, 0, 1);
  if (noise > 0.0001) {
    const dots = noiseDots(spread.id, noiseBox(geometry));
    const dark = [];
    const light = [];
    dots.forEach((d, i) => (i % 2 === 0 ? dark : light).push(`M${fmt(d.x - NOISE_DOT_RADIUS)} ${fmt(d.y)}a${NOISE_DOT_RADIUS} ${NOISE_DOT_RADIUS} 0 1 0 ${NOISE_DOT_RADIUS * 2} 0a${NOISE_DOT_RADIUS} ${NOISE_DOT_RADIUS} 0 1 0 -${NOISE_DOT_RADIUS * 2} 0`));
    parts.push(h('g', { 'data-noise': '' },
      h('path', { d: dark.join(''), fill: '#000000', fillOpacity: fmt(noise * 0.16) }),
      h('path', { d: light.join(''), fill: '#ffffff', fillOpacity: fmt(noise * 0.14) })));
  }
  return h('g', { 'data-layer': 'background' }, ...parts);
}

/** A piece of an image of W × H drawn into `dest` (source rectangle in the image's pixels). */
function imagePiece(href, W, H, source, dest, extra = {}) {
  return h('svg', {
    ...rectProps(dest), viewBox: `${fmt(source.x)} ${fmt(source.y)} ${fmt(source.width)} ${fmt(source.height)}`,
    preserveAspectRatio: 'none', overflow: 'hidden', ...extra,
  }, h('image', { href, x: 0, y: 0, width: W, height: H, preserveAspectRatio: 'none' }));
}

function backgroundPicture(ctx, href, asset, trim) {
  const a = assetAspect(asset);
  const W = isNum(asset.width) && asset.width > 0 ? asset.width : 1000;
  const H = W / a;
  const s = Math.max(trim.width / W, trim.height / H);
  const P = { width: W * s, height: H * s };
  P.x = trim.x + (trim.width - P.width) / 2;
  P.y = trim.y + (trim.height - P.height) / 2;
  const A = ctx.areaBox;
  const parts = [h('image', { href, ...rectProps(P), preserveAspectRatio: 'none' })];
  const left = P.x - A.x;
  const top = P.y - A.y;
  const right = A.x + A.width - (P.x + P.width);
  const bottom = A.y + A.height - (P.y + P.height);
  const piece = (sx, sy, sw, sh, dx, dy, dw, dh) => imagePiece(href, W, H, { x: sx, y: sy, width: sw, height: sh }, { x: dx, y: dy, width: dw, height: dh });
  if (left > 0) parts.push(piece(0, 0, 1, H, A.x, P.y, left, P.height));
  if (right > 0) parts.push(piece(W - 1, 0, 1, H, P.x + P.width, P.y, right, P.height));
  if (top > 0) parts.push(piece(0, 0, W, 1, P.x, A.y, P.width, top));
  if (bottom > 0) parts.push(piece(0, H - 1, W, 1, P.x, P.y + P.height, P.width, bottom));
  if (left > 0 && top > 0) parts.push(piece(0, 0, 1, 1, A.x, A.y, left, top));
  if (right > 0 && top > 0) parts.push(piece(W - 1, 0, 1, 1, P.x + P.width, A.y, right, top));
  if (left > 0 && bottom > 0) parts.push(piece(0, H - 1, 1, 1, A.x, P.y + P.height, left, bottom));
  if (right > 0 && bottom > 0) parts.push(piece(W - 1, H - 1, 1, 1, P.x + P.width, P.y + P.height, right, bottom));
  return h('g', { 'data-background-picture': '' }, ...parts);
}

// ---------------------------------------------------------------------------
// Effects and overlays

/** Drop shadow and glow as blurred copies of the layer's outline (photos and shapes other than lines). */
function geometricEffects(ctx, layer, box) {
  const out = [];
  const rotation = layer.transform?.rotation ?? 0;
  for (const e of effectList(layer)) {
    const shapeBox = growBox(moveBox(box, e.offsetX, e.offsetY), e.spread);
    if (!(shapeBox.width > 0 && shapeBox.height > 0)) continue;
    const d = layerOutlinePath(layer, shapeBox);
    let filter = null;
    let def = null;
    if (e.sigma > 0) {
      const region = growBox(shapeBox, 1.5 * e.blur + 1);
      if (!ctx.fits(region, rotation, box)) {
        ctx.tooLarge(layer.id);
        continue;
      }
      const id = ctx.id('fx', e.kind, layer.id);
      def = h('filter', { id, ...rectProps(region), filterUnits: 'userSpaceOnUse', colorInterpolationFilters: 'sRGB' },
        h('feGaussianBlur', { stdDeviation: fmt(e.sigma) }));
      filter = url(id);
    }
    out.push(h('g', { 'data-effect': e.kind }, def && h('defs', null, def), h('path', { d, fill: e.color, fillOpacity: fmt(e.opacity), filter })));
  }
  return out;
}

/** One filter that draws glow and shadow from the content's alpha (text, elements, lines); null when none fits. */
function alphaEffectFilter(ctx, layer, contentBounds) {
  const effects = effectList(layer);
  if (effects.length === 0) return null;
  const box = boxOf(layer.transform);
  const region = effectBounds(contentBounds, effects);
  if (!ctx.fits(region, layer.transform?.rotation ?? 0, box)) {
    ctx.tooLarge(layer.id);
    return null;
  }
  const id = ctx.id('afx', layer.id);
  const prims = [];
  const merged = [];
  effects.forEach((e, i) => {
    const tag = `${e.kind}${i}`;
    let source = 'SourceAlpha';
    if (e.spread > 0) {
      prims.push(h('feMorphology', { in: source, operator: 'dilate', radius: fmt(e.spread), result: `${tag}d` }));
      source = `${tag}d`;
    }
    if (e.sigma > 0) {
      prims.push(h('feGaussianBlur', { in: source, stdDeviation: fmt(e.sigma), result: `${tag}b` }));
      source = `${tag}b`;
    }
    prims.push(h('feOffset', { in: source, dx: fmt(e.offsetX), dy: fmt(e.offsetY), result: `${tag}o` }));
    prims.push(h('feFlood', { floodColor: e.color, floodOpacity: fmt(e.opacity), result: `${tag}f` }));
    prims.push(h('feComposite', { in: `${tag}f`, in2: `${tag}o`, operator: 'in', result: tag }));
    merged.push(tag);
  });
  prims.push(h('feMerge', null, ...merged.map((tag) => h('feMergeNode', { in: tag })), h('feMergeNode', { in: 'SourceGraphic' })));
  return { id, def: h('filter', { id, ...rectProps(region), filterUnits: 'userSpaceOnUse', colorInterpolationFilters: 'sRGB' }, ...prims) };
}

/** Colour and gradient overlays masked by the content (referenced by `contentId`). */
function overlays(ctx, layer, contentId, contentBounds, key = layer.id) {
  const list = overlayList(layer);
  if (!list.color && !list.gradient) return null;
  const area = growBox(contentBounds, 2);
  const maskId = ctx.id('omask', key);
  const defs = [h('mask', { id: maskId, ...rectProps(area), maskUnits: 'userSpaceOnUse', style: { maskType: 'alpha' } }, h('use', { href: `#${contentId}` }))];
  const parts = [];
  if (list.color) {
    parts.push(h('rect', { ...rectProps(area), fill: list.color.color, fillOpacity: fmt(list.color.opacity), style: list.color.keepLuminance ? { mixBlendMode: 'color' } : undefined }));
  }
  if (list.gradient) {
    const gid = ctx.id('ograd', key);
    const line = gradientOverlayLine(boxOf(layer.transform), list.gradient.angleDeg);
    defs.push(h('linearGradient', { id: gid, gradientUnits: 'userSpaceOnUse', x1: fmt(line.x1), y1: fmt(line.y1), x2: fmt(line.x2), y2: fmt(line.y2) },
      h('stop', { offset: '0', stopColor: list.gradient.startColor }), h('stop', { offset: '1', stopColor: list.gradient.endColor })));
    parts.push(h('rect', { ...rectProps(area), fill: url(gid), fillOpacity: fmt(list.gradient.opacity) }));
  }
  return h('g', { 'data-overlays': '' }, h('defs', null, ...defs), h('g', { mask: url(maskId) }, ...parts));
}

// ---------------------------------------------------------------------------
// Photos

function fadeMask(ctx, layer, over, key) {
  const grad = fadeGradient(layer.fade, boxOf(layer.transform));
  if (!grad) return null;
  const gid = ctx.id(key, 'grad', layer.id);
  const mid = ctx.id(key, layer.id);
  const stops = grad.stops.map((s) => h('stop', { offset: fmt(s.offset), stopColor: '#ffffff', stopOpacity: String(s.opacity) }));
  const gradient = grad.kind === 'radial'
    ? h('radialGradient', { id: gid, gradientUnits: 'userSpaceOnUse', cx: fmt(grad.cx), cy: fmt(grad.cy), r: fmt(grad.r) }, ...stops)
    : h('linearGradient', { id: gid, gradientUnits: 'userSpaceOnUse', x1: fmt(grad.x1), y1: fmt(grad.y1), x2: fmt(grad.x2), y2: fmt(grad.y2) }, ...stops);
  return {
    id: mid,
    defs: [gradient, h('mask', { id: mid, ...rectProps(over), maskUnits: 'userSpaceOnUse' }, h('rect', { ...rectProps(over), fill: url(gid) }))],
  };
}

function pictureElement(href, image, flipX, extra = {}) {
  const transform = flipX ? `matrix(-1 0 0 1 ${fmt(2 * image.x + image.width)} 0)` : undefined;
  return h('image', { href, ...rectProps(image), preserveAspectRatio: 'none', transform, ...extra });
}

function cutoutMask(ctx, id, href, image, flipX) {
  return h('mask', { id, style: { maskType: 'alpha' }, maskUnits: 'userSpaceOnUse', ...rectProps(image) }, pictureElement(href, image, flipX));
}

/**
 * The picture a caller gives for a photo layer: a URL, `undefined` when it
 * gives none (the proxy shows), or `false` while a graded picture is still
 * being made: the frame then stays empty rather than show the photo ungraded.
 */
function photoHrefOf(hrefs, id) {
  if (!hrefs || !Object.hasOwn(hrefs, id)) return undefined;
  const href = hrefs[id];
  return typeof href === 'string' && href !== '' ? href : false;
}

function photoParts(ctx, layer) {
  const asset = typeof layer.assetId === 'string' ? ctx.assets.get(layer.assetId) : undefined;
  const p = photoPlacement(layer, assetAspect(asset));
  const outer = frameShapePath(layer, p.frame, 0);
  const inner = frameShapePath(layer, p.inner, p.gap);
  const href = asset ? photoHrefOf(ctx.photoHrefs, layer.id) ?? assetPictureUrl(asset) : null;
  const cutout = layer.subjectPopout === true || layer.depthSubjectOverlay === true ? cutoutUrl(asset) : null;
  return { asset, p, outer, inner, href, cutout };
}

function photoContent(ctx, layer, contentId) {
  if (ctx.vectorOnly) return null;
  const { p, outer, inner, href, cutout } = photoParts(ctx, layer);
  const defs = [];
  const body = [];
  if (p.gap > 0) body.push(h('path', { d: outer, fill: 'rgba(255,255,255,0.92)' }));
  const clipId = ctx.id('pclip', layer.id);
  defs.push(h('clipPath', { id: clipId }, h('path', { d: inner })));
  const popRegion = layer.subjectPopout === true && cutout ? subjectPopoutRegion(p.frame, p.image) : null;
  const fade = fadeMask(ctx, layer, popRegion ? unionBox(p.frame, popRegion) : p.frame, 'pfade');
  if (fade) defs.push(...fade.defs);
  const picture = [];
  if (href) picture.push(pictureElement(href, p.image, layer.flipX === true));
  else if (ctx.screen) picture.push(h('path', { d: inner, fill: '#333333' }));
  const border = findFilmOverlay(layer.adjustments?.filmBorder, 'border');
  if (border) {
    const bHref = filmOverlayUrl(border.id);
    for (const piece of filmBorderPieces(border.width, border.height, p.inner)) {
      picture.push(imagePiece(bHref, border.width, border.height, piece.source, piece.dest));
    }
  }
  body.push(h('g', { clipPath: url(clipId), mask: fade ? url(fade.id) : undefined }, ...picture));
  if (isNum(layer.strokeWidth) && layer.strokeWidth > 0) {
    body.push(h('path', { d: outer, fill: 'none', stroke: layer.strokeColor || '#ffffff', strokeWidth: fmt(layer.strokeWidth) }));
  }
  if (popRegion && href) {
    const popClip = ctx.id('ppop', layer.id);
    const cutMask = ctx.id('pcut', layer.id);
    defs.push(h('clipPath', { id: popClip }, h('path', { d: inner }), h('rect', rectProps(popRegion))));
    defs.push(cutoutMask(ctx, cutMask, cutout, p.image, layer.flipX === true));
    body.push(h('g', { 'data-popout': '', clipPath: url(popClip), mask: fade ? url(fade.id) : undefined },
      h('g', { mask: url(cutMask) }, pictureElement(href, p.image, layer.flipX === true))));
  }
  return h('g', { id: contentId }, h('defs', null, ...defs), ...body);
}

/** The content bounds of a photo layer: its box grown by half its stroke and 1, with the pop-out region. */
function photoContentBounds(ctx, layer) {
  const box = boxOf(layer.transform);
  let bounds = growBox(box, Math.max(0, isNum(layer.strokeWidth) ? layer.strokeWidth : 0) / 2 + 1);
  if (layer.subjectPopout === true) {
    const { p, cutout } = photoParts(ctx, layer);
    const region = cutout ? subjectPopoutRegion(p.frame, p.image) : null;
    if (region) bounds = unionBox(bounds, region);
  }
  return bounds;
}

// ---------------------------------------------------------------------------
// Shapes

function shapeContent(layer, contentId) {
  const box = boxOf(layer.transform);
  if (layer.shape === 'line') {
    const width = isNum(layer.strokeWidth) && layer.strokeWidth !== 0 ? clamp(layer.strokeWidth, 1, 40) : 1;
    return h('path', { id: contentId, d: shapePath('line', box), fill: 'none', stroke: layer.stroke || layer.fill || '#000000', strokeWidth: fmt(width), strokeLinecap: 'butt' });
  }
  const stroked = isNum(layer.strokeWidth) && layer.strokeWidth > 0;
  return h('path', {
    id: contentId,
    d: shapePath(layer.shape, box),
    fill: layer.fill ? layer.fill : 'none',
    stroke: stroked ? layer.stroke || '#000000' : undefined,
    strokeWidth: stroked ? fmt(layer.strokeWidth) : undefined,
  });
}

// ---------------------------------------------------------------------------
// Decorations

const ATTRIBUTE_NAMES = { 'xlink:href': 'href', 'xml:space': 'xmlSpace', 'xml:lang': 'xmlLang', class: 'className' };
const CAMEL = (name) => ATTRIBUTE_NAMES[name] ?? (name.includes(':') ? null : name.replace(/-([a-z])/g, (_, c) => c.toUpperCase()));
const COLOR_KEYS = new Set(['fill', 'stroke', 'stop-color', 'flood-color', 'lighting-color']);
const ROOT_SKIP = new Set(['id', 'x', 'y', 'width', 'height', 'viewBox', 'preserveAspectRatio', 'transform', 'xmlns', 'xmlns:xlink', 'version']);
const FILTER_TAG = /^(filter|fe[A-Z])/;

// Every reference is moved to the layer's ids, also one to an id the drawing
// does not define: it then points nowhere, as in the file alone, instead of
// at an id of the page.
function rewriteRefs(value, env) {
  return value.replace(/url\(\s*#([^)\s]+)\s*\)/g, (all, id) => `url(#${prefixedSvgId(env.prefix, id)})`);
}

function elementChildren(node, ctx, env) {
  return node.children.map((child) => {
    if (child.text !== undefined) return child.text;
    if (env.stripFilters && FILTER_TAG.test(child.tag)) return null;
    return h(child.tag, elementProps(child, env), ...elementChildren(child, ctx, env));
  });
}

function elementProps(node, env, skip = null) {
  const props = {};
  for (const [name, raw] of Object.entries(node.attrs)) {
    if (skip?.has(name)) continue;
    if (env.stripFilters && name === 'filter') continue;
    const key = CAMEL(name);
    if (!key) continue;
    let value = raw;
    if (name === 'id') value = prefixedSvgId(env.prefix, raw);
    else if (name === 'href' || name === 'xlink:href') value = `#${prefixedSvgId(env.prefix, value.slice(1))}`;
    else value = rewriteRefs(value, env);
    if (COLOR_KEYS.has(name)) value = overriddenColor(env.colors, value);
    props[key] = value;
  }
  const style = {};
  for (const [name, raw] of Object.entries(node.style ?? {})) {
    if (env.stripFilters && name === 'filter') continue;
    let value = rewriteRefs(raw, env);
    if (COLOR_KEYS.has(name)) value = overriddenColor(env.colors, value);
    style[CAMEL(name) ?? name] = value;
  }
  if (Object.keys(style).length > 0) props.style = style;
  return props;
}

/** The largest filter area of a decoration scaled to its layer, in output pixels. */
export function elementFilterPixels(record, box, ppu) {
  let largest = 0;
  const vb = viewBoxRect(record.viewBox);
  const absScale = vb ? Math.max(box.width / vb.width, box.height / vb.height) : 1;
  for (const r of record.filterRegions) {
    const w = r.width.relative ? r.width.value * box.width : r.width.value * absScale;
    const hgt = r.height.relative ? r.height.value * box.height : r.height.value * absScale;
    largest = Math.max(largest, w * ppu * (hgt * ppu));
  }
  return largest;
}

function elementContent(ctx, layer, contentId) {
  const box = boxOf(layer.transform);
  if (!isSvgElement(layer)) {
    if (ctx.vectorOnly) return null;
    const href = loadableDocumentUrl(layer.assetUrl);
    return href ? h('image', { id: contentId, href, ...rectProps(box), preserveAspectRatio: 'xMidYMid meet' }) : null;
  }
  const record = elementSvgRecord(layer);
  if (!record || record.status !== 'ready') return null;
  // On screen, a drawing not yet known to paint in time at this size waits for the drawing journal's mark (a
  // moment); the rasterizer's job had its drawings marked before it made the scene.
  if (!ctx.vectorOnly && !admitElementDrawing(typeof layer.name === 'string' ? layer.name : '', record, Math.abs(box.width * box.height) * ctx.ppu * ctx.ppu)) return null;
  let stripFilters = false;
  if (record.usesFilters && elementFilterPixels(record, box, ctx.ppu) > FILTER_REGION_LIMIT) {
    stripFilters = true;
    ctx.tooLarge(layer.id);
  }
  const env = { prefix: ctx.id('dec', layer.id), colors: colorOverrideMap(layer.colorOverrides), stripFilters };
  const vb = viewBoxRect(record.viewBox);
  return h('svg', {
    id: contentId,
    ...elementProps(record.root, env, ROOT_SKIP),
    ...rectProps(box),
    viewBox: vb ? `${fmt(vb.x)} ${fmt(vb.y)} ${fmt(vb.width)} ${fmt(vb.height)}` : undefined,
    preserveAspectRatio: record.preserveAspectRatio,
    overflow: 'visible',
  }, ...elementChildren(record.root, ctx, env));
}

// ---------------------------------------------------------------------------
// Text

const decoration = (style) => [style.underline && 'underline', style.strikethrough && 'line-through'].filter(Boolean).join(' ') || undefined;

function runSpans(line, fill) {
  return line.runs.map((run) => h('tspan', {
    fontFamily: quotedFamily(run.style.fontFamily),
    fontSize: `${fmt(run.style.fontSize)}px`,
    fontWeight: String(run.style.fontWeight),
    fontStyle: run.style.italic ? 'italic' : 'normal',
    textDecoration: decoration(run.style),
    fill: fill ?? run.style.color,
  }, run.text));
}

function textCopy(ctx, layer, layout, extras, paint, key) {
  const vertical = layout.vertical;
  const style = {
    letterSpacing: `${fmt(isNum(layer.letterSpacing) ? layer.letterSpacing : 0)}px`,
    fontFeatureSettings: extras.openTypeFeatures || undefined,
    fontKerning: extras.fontKerning,
    whiteSpace: 'pre',
    writingMode: vertical ? 'vertical-rl' : undefined,
    textOrientation: vertical ? 'upright' : undefined,
    paintOrder: paint.stroke ? 'stroke fill markers' : undefined,
  };
  const strokeProps = paint.stroke
    ? { stroke: paint.stroke, strokeWidth: fmt(paint.strokeWidth), strokeLinejoin: 'round', strokeLinecap: 'round' }
    : {};
  const textProps = { xmlSpace: 'preserve', style, ...strokeProps, 'data-copy': key };
  if (layout.arc) {
    const arc = layout.arc;
    const pathId = ctx.id('tpath', layer.id, key);
    const d = `M${fmt(arc.from.x)} ${fmt(arc.from.y)} A${fmt(arc.radius)} ${fmt(arc.radius)} 0 0 ${arc.sweep} ${fmt(arc.to.x)} ${fmt(arc.to.y)}`;
    const runs = layout.lines.flatMap((l) => runSpans(l, paint.fill));
    return h('g', { transform: `translate(${fmt(layout.box.x)} ${fmt(layout.box.y)})` },
      h('defs', null, h('path', { id: pathId, d })),
      h('text', { ...textProps, textAnchor: arc.anchor }, h('textPath', { href: `#${pathId}`, startOffset: arc.startOffset }, ...runs)));
  }
  const lines = layout.lines.filter((l) => l.runs.some((r) => r.text !== ''));
  return h('text', textProps, ...lines.map((line) => h('tspan', {
    x: fmt(line.x),
    y: fmt(line.y),
    textAnchor: line.anchor,
    textLength: line.justify ? fmt(layout.box.width) : undefined,
    lengthAdjust: line.justify ? 'spacing' : undefined,
  }, ...runSpans(line, paint.fill))));
}

/** The outline copies (outermost first) and the fill copy of a text layer. */
function textCopies(ctx, layer, layout, extras) {
  const strokes = extras.strokes;
  const copies = [];
  for (let i = strokes.length - 1; i >= 1; i -= 1) {
    const width = 2 * strokes.slice(0, i + 1).reduce((sum, s) => sum + s.width, 0);
    copies.push(textCopy(ctx, layer, layout, extras, { fill: strokes[i].color, stroke: strokes[i].color, strokeWidth: width }, `outline${i}`));
  }
  const s0 = strokes[0];
  copies.push(textCopy(ctx, layer, layout, extras, s0 ? { fill: null, stroke: s0.color, strokeWidth: 2 * s0.width } : { fill: null }, 'fill'));
  return copies;
}

function scrim(ctx, layer) {
  const box = growBox(boxOf(layer.transform), 18, 12);
  const id = ctx.id('scrim', layer.id);
  const opacity = isNum(layer.scrimOpacity) ? clamp(layer.scrimOpacity, 0, 1) : 0.52;
  return h('g', { 'data-scrim': '' },
    h('defs', null, h('radialGradient', { id, cx: '50%', cy: '50%', r: '70.71%' },
      h('stop', { offset: '0', stopColor: '#0a0a0b', stopOpacity: fmt(opacity) }),
      h('stop', { offset: '0.78', stopColor: '#0a0a0b', stopOpacity: '0' }))),
    h('rect', { ...rectProps(box), fill: url(id) }));
}

function textShadowFilter(ctx, layer, extras, scale) {
  if (extras.textShadows.length === 0) return null;
  let region = unscaledTextBounds(layer, extras.strokes);
  for (const s of extras.textShadows) region = unionBox(region, growBox(moveBox(region, s.offsetX, s.offsetY), 1.5 * s.blur));
  region = growBox(region, 1);
  const box = boxOf(layer.transform);
  if (!ctx.fits(scaleBoxAboutCentre(region, Math.abs(scale.x), Math.abs(scale.y)), layer.transform?.rotation ?? 0, box)) {
    ctx.tooLarge(layer.id);
    return null;
  }
  const id = ctx.id('tshadow', layer.id);
  const prims = [];
  extras.textShadows.forEach((s, i) => {
    prims.push(h('feGaussianBlur', { in: 'SourceAlpha', stdDeviation: fmt(s.blur / 2), result: `b${i}` }));
    prims.push(h('feOffset', { in: `b${i}`, dx: fmt(s.offsetX), dy: fmt(s.offsetY), result: `o${i}` }));
    prims.push(h('feFlood', { floodColor: s.color, floodOpacity: fmt(s.opacity), result: `f${i}` }));
    prims.push(h('feComposite', { in: `f${i}`, in2: `o${i}`, operator: 'in', result: `s${i}` }));
  });
  const order = extras.textShadows.map((_, i) => `s${i}`).reverse();
  prims.push(h('feMerge', null, ...order.map((r) => h('feMergeNode', { in: r })), h('feMergeNode', { in: 'SourceGraphic' })));
  return { id, def: h('filter', { id, ...rectProps(region), filterUnits: 'userSpaceOnUse', colorInterpolationFilters: 'sRGB' }, ...prims) };
}

/** The text bounds of a layer: grown for size, strokes and bend, then scaled about the box centre. */
export function textBounds(layer, extras = textExtras(layer)) {
  const sx = isNum(layer.scaleX) ? layer.scaleX : 1;
  const sy = isNum(layer.scaleY) ? layer.scaleY : 1;
  return scaleBoxAboutCentre(unscaledTextBounds(layer, extras.strokes), Math.abs(sx), Math.abs(sy));
}

function textContent(ctx, layer, contentId, part) {
  const box = boxOf(layer.transform);
  const extras = textExtras(layer);
  if (extras.useRasterFallback) {
    if (ctx.vectorOnly || part === 'scrim') return null;
    return h('image', { id: contentId, href: extras.rasterFallback.src, ...rectProps(box), preserveAspectRatio: 'none' });
  }
  const withScrim = layer.scrimEnabled === true && (part === 'all' || part === 'body' || part === 'scrim');
  const withText = part !== 'scrim';
  const scale = { x: isNum(layer.scaleX) ? layer.scaleX : 1, y: isNum(layer.scaleY) ? layer.scaleY : 1 };
  let text = null;
  if (withText) {
    const layout = layoutText(layer, ctx.measurer, extras);
    const shadow = part === 'all' ? textShadowFilter(ctx, layer, extras, scale) : null;
    const c = centreOf(box);
    const transform = scale.x !== 1 || scale.y !== 1
      ? `translate(${fmt(c.x)} ${fmt(c.y)}) scale(${fmt(scale.x)} ${fmt(scale.y)}) translate(${fmt(-c.x)} ${fmt(-c.y)})`
      : undefined;
    text = h('g', { transform },
      shadow && h('defs', null, shadow.def),
      h('g', { filter: shadow ? url(shadow.id) : undefined }, ...textCopies(ctx, layer, layout, extras)));
  }
  return h('g', { id: contentId }, withScrim && scrim(ctx, layer), text);
}

// ---------------------------------------------------------------------------
// Layers

/** The content bounds of a layer (what overlays and alpha effects cover). */
export function layerContentBounds(layer, asset, ctx = null) {
  const box = boxOf(layer.transform);
  switch (layer.type) {
    case 'text':
      return textBounds(layer);
    case 'shape':
      return growBox(box, Math.max(1, isNum(layer.strokeWidth) ? layer.strokeWidth : 0));
    case 'photo': {
      if (ctx) return photoContentBounds(ctx, layer);
      let bounds = growBox(box, Math.max(0, isNum(layer.strokeWidth) ? layer.strokeWidth : 0) / 2 + 1);
      if (layer.subjectPopout === true && typeof asset?.subjectCutoutUrl === 'string' && asset.subjectCutoutUrl !== '') {
        const p = photoPlacement(layer, assetAspect(asset));
        const region = subjectPopoutRegion(p.frame, p.image);
        if (region) bounds = unionBox(bounds, region);
      }
      return bounds;
    }
    default:
      return box;
  }
}

/**
 * The box a layer paints, axis-aligned after its rotation: content bounds,
 * grown for glow and shadow and for text shadows (scaled with the text).
 */
export function layerVisualBounds(layer, asset) {
  const content = layerContentBounds(layer, asset);
  let bounds = effectBounds(content, effectList(layer)) ?? content;
  if (layer.type === 'text') {
    const extras = textExtras(layer);
    const sx = Math.abs(isNum(layer.scaleX) ? layer.scaleX : 1);
    const sy = Math.abs(isNum(layer.scaleY) ? layer.scaleY : 1);
    for (const s of extras.textShadows) {
      bounds = unionBox(bounds, growBox(moveBox(content, s.offsetX * sx, s.offsetY * sy), 1.5 * s.blur * Math.max(sx, sy)));
    }
  }
  return rotatedBounds(bounds, layer.transform?.rotation ?? 0, boxOf(layer.transform));
}

const usesAlphaEffects = (layer) => layer.type === 'text' || layer.type === 'element' || (layer.type === 'shape' && layer.shape === 'line');

function layerBody(ctx, layer, part, contentId) {
  switch (layer.type) {
    case 'photo':
      return photoContent(ctx, layer, contentId);
    case 'shape':
      return shapeContent(layer, contentId);
    case 'element':
      return elementContent(ctx, layer, contentId);
    case 'text':
      return textContent(ctx, layer, contentId, part);
    default:
      return null;
  }
}

function rotationOf(layer) {
  const r = layer.transform?.rotation;
  if (!isNum(r) || r === 0) return undefined;
  const c = centreOf(boxOf(layer.transform));
  return `rotate(${fmt(r)} ${fmt(c.x)} ${fmt(c.y)})`;
}

function compositing(ctx, layer, overlaysOn) {
  const style = {};
  let opacity;
  if (!ctx.omitCompositing) {
    const o = isNum(layer.opacity) ? clamp(layer.opacity, 0, 1) : 1;
    if (o < 1) opacity = fmt(o);
    const blend = cssBlendMode(layer.blendMode);
    if (blend !== 'normal') style.mixBlendMode = blend;
  }
  if (overlaysOn) style.isolation = 'isolate';
  return { opacity, style: Object.keys(style).length > 0 ? style : undefined };
}

/**
 * The mark of a decoration that is not drawn (refused, failed, over the
 * spread's budget): its box hatched and outlined, a warning sign in the
 * middle. Screen only; sizes on screen stay the same at every zoom.
 */
function undrawnPlaceholder(ctx, layer, entry) {
  const box = boxOf(layer.transform);
  const px = 1 / ctx.ppu;
  const hatch = ctx.id('undrawn', layer.id);
  const side = Math.max(Math.min(box.width, box.height) * 0.4, 0) || 0;
  const sign = Math.min(side, 56 * px);
  const c = centreOf(box);
  const top = c.y - sign * 0.45;
  const tri = `M${fmt(c.x)} ${fmt(top)}L${fmt(c.x + sign * 0.52)} ${fmt(top + sign * 0.9)}L${fmt(c.x - sign * 0.52)} ${fmt(top + sign * 0.9)}Z`;
  return h('g', { 'data-node-id': layer.id, 'data-node-type': layer.type, 'data-undrawn': entry.reason, transform: rotationOf(layer) },
    h('defs', null, h('pattern', { id: hatch, patternUnits: 'userSpaceOnUse', width: fmt(12 * px), height: fmt(12 * px), patternTransform: 'rotate(45)' },
      h('rect', { width: fmt(12 * px), height: fmt(12 * px), fill: 'rgba(250,246,238,0.82)' }),
      h('rect', { width: fmt(4 * px), height: fmt(12 * px), fill: 'rgba(179,38,30,0.22)' }))),
    h('rect', { ...rectProps(box), fill: url(hatch), stroke: '#b3261e', strokeWidth: fmt(2 * px), strokeDasharray: `${fmt(8 * px)} ${fmt(5 * px)}` }),
    sign > 0 && h('g', { 'data-undrawn-sign': '' },
      h('path', { d: tri, fill: '#b3261e', stroke: '#b3261e', strokeWidth: fmt(sign * 0.08), strokeLinejoin: 'round' }),
      h('rect', { x: fmt(c.x - sign * 0.05), y: fmt(top + sign * 0.28), width: fmt(sign * 0.1), height: fmt(sign * 0.34), rx: fmt(sign * 0.04), fill: '#ffffff' }),
      h('circle', { cx: fmt(c.x), cy: fmt(top + sign * 0.74), r: fmt(sign * 0.065), fill: '#ffffff' })));
}

function renderLayer(ctx, layer, bases) {
  const part = ctx.part;
  const undrawn = layer.type === 'element' ? ctx.undrawn.get(layer.id) : undefined;
  if (undrawn) return ctx.screen && !ctx.vectorOnly && part === 'all' ? undrawnPlaceholder(ctx, layer, undrawn) : null;
  const box = boxOf(layer.transform);
  const geometric = layer.type === 'photo' || (layer.type === 'shape' && layer.shape !== 'line');
  const attrs = { 'data-node-id': layer.id, 'data-node-type': layer.type, transform: rotationOf(layer) };
  let group;
  if (part === 'effects') {
    if (!geometric) return null;
    group = h('g', attrs, ...geometricEffects(ctx, layer, box));
  } else {
    const contentId = ctx.id('content', layer.id);
    const body = layerBody(ctx, layer, part, contentId);
    if (part === 'content' || part === 'scrim' || part === 'copies') {
      group = h('g', attrs, body);
    } else {
      const asset = layer.type === 'photo' ? ctx.assets.get(layer.assetId) : undefined;
      const bounds = layerContentBounds(layer, asset, ctx);
      const list = overlayList(layer);
      const overlaysOn = Boolean(list.color || list.gradient) && body !== null;
      const withEffects = part === 'all';
      const alpha = withEffects && usesAlphaEffects(layer) && body !== null ? alphaEffectFilter(ctx, layer, bounds) : null;
      const comp = compositing(ctx, layer, overlaysOn);
      group = h('g', { ...attrs, opacity: comp.opacity, style: comp.style },
        alpha && h('defs', null, alpha.def),
        withEffects && geometric && geometricEffects(ctx, layer, box),
        h('g', { filter: alpha ? url(alpha.id) : undefined }, body),
        overlaysOn && overlays(ctx, layer, contentId, bounds));
    }
  }
  const base = ctx.omitClipToBelow ? null : bases.get(layer.id);
  return base ? clipWrapper(ctx, layer.id, base, group) : group;
}

function clipWrapper(ctx, layerId, base, child, key = layerId) {
  const id = ctx.id('clip', key);
  return h('g', { 'data-clip-wrapper-for': layerId, clipPath: url(id) },
    h('defs', null, h('clipPath', { id }, h('path', { d: layerOutlinePath(base), transform: rotationOf(base) }))),
    child);
}

function depthOverlay(ctx, layer, bases) {
  const { p, inner, href, cutout } = photoParts(ctx, layer);
  if (!href || !cutout) return null;
  const popRegion = layer.subjectPopout === true ? subjectPopoutRegion(p.frame, p.image) : null;
  const clipId = ctx.id('dclip', layer.id);
  const maskId = ctx.id('dcut', layer.id);
  const subjectId = ctx.id('dsubject', layer.id);
  const fade = fadeMask(ctx, layer, popRegion ? unionBox(p.frame, popRegion) : p.frame, 'dfade');
  const list = overlayList(layer);
  const overlaysOn = Boolean(list.color || list.gradient);
  const comp = compositing(ctx, layer, overlaysOn);
  const subject = h('g', { id: subjectId, clipPath: url(clipId), mask: fade ? url(fade.id) : undefined },
    h('g', { mask: url(maskId) }, pictureElement(href, p.image, layer.flipX === true)));
  const group = h('g', { 'data-depth-overlay-for': layer.id, transform: rotationOf(layer), opacity: comp.opacity, style: comp.style },
    h('defs', null,
      h('clipPath', { id: clipId }, h('path', { d: inner }), popRegion && h('rect', rectProps(popRegion))),
      cutoutMask(ctx, maskId, cutout, p.image, layer.flipX === true),
      fade && fade.defs),
    subject,
    overlaysOn && overlays(ctx, layer, subjectId, p.frame, `depth-${layer.id}`));
  const base = ctx.omitClipToBelow ? null : bases.get(layer.id);
  return base ? clipWrapper(ctx, layer.id, base, group, `depth-${layer.id}`) : group;
}

// ---------------------------------------------------------------------------
// The scene

/** The fonts the text layers of a spread draw with: [{family, weight, italic, text}], one per styled run. */
export function fontRequestsOf(spread) {
  const out = [];
  for (const layer of Array.isArray(spread?.nodes) ? spread.nodes : []) {
    if (layer?.type !== 'text' || !isVisible(layer) || textExtras(layer, null).useRasterFallback) continue;
    for (const run of textRuns(layer)) out.push({ family: run.style.fontFamily, weight: run.style.fontWeight, italic: run.style.italic, text: run.text });
  }
  return out;
}

/**
 * The SVG scene of a spread as a React element tree. Input: {doc, spread,
 * area, layers (LayerSelection), options (RenderOptions), viewport,
 * widthPx, heightPx, extraHeight, css, clipToArea, trailing, rootProps}.
 */
export function renderSpreadSvg(input) {
  const { doc, spread } = input;
  const geometry = spreadGeometry(doc, spread);
  const areaBox = spreadArea(geometry, input.area === 'bleed' ? 'bleed' : 'trim');
  const ctx = makeContext(input, geometry, areaBox);
  ctx.undrawn = undrawnLayers(spread, { ppu: ctx.ppu });
  const selection = input.layers ?? {};
  const viewport = input.viewport ?? areaBox;
  const extraHeight = isNum(input.extraHeight) ? input.extraHeight : 0;
  const nodes = resolvePhotoGroups(spread, doc?.assets);
  const resolved = { ...spread, nodes };
  const bases = clipBases(resolved);
  const wanted = selection.nodeIds ? new Set(selection.nodeIds) : null;
  const visible = stackingOrder(resolved).filter((n) => isVisible(n) && (!wanted || wanted.has(n.id)));
  const depth = selection.depthOverlays === true && !ctx.vectorOnly
    ? visible.filter((n) => n.type === 'photo' && n.depthSubjectOverlay === true && cutoutUrl(ctx.assets.get(n.assetId)))
    : [];
  const bgMode = selection.background ?? 'full';
  const pageClip = ctx.id('page');
  const clip = input.clipToArea !== false;
  return h('svg', {
    xmlns: 'http://www.w3.org/2000/svg',
    viewBox: `${fmt(viewport.x)} ${fmt(viewport.y)} ${fmt(viewport.width)} ${fmt(viewport.height + extraHeight)}`,
    width: input.widthPx,
    height: input.heightPx,
    preserveAspectRatio: 'none',
    ...(input.rootProps ?? {}),
  },
  h('defs', null,
    typeof input.css === 'string' && input.css !== '' ? h('style', null, input.css) : null,
    h('clipPath', { id: pageClip }, h('rect', rectProps(areaBox)))),
  h('g', { clipPath: clip ? url(pageClip) : undefined, style: { isolation: 'isolate' } },
    bgMode !== 'none' && keyed(background(ctx, spread, bgMode), 'background'),
    ...visible.map((layer) => keyed(renderLayer(ctx, layer, bases), `layer:${layer.id}`)),
    ...depth.map((layer) => keyed(depthOverlay(ctx, layer, bases), `depth:${layer.id}`))),
  input.trailing ?? null);
}

export { Fragment };
