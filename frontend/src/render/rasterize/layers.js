// Raster layers (raster elements and text drawn from its raster fallback)
// and vector layers whose glow, shadow or text shadows are too large for an
// SVG filter at print size: both drawn into a canvas of their own with the
// effects made in software.

import { boxOf, effectList, filterRegionPixels, growBox, moveBox, unionBox, FILTER_REGION_LIMIT } from '../geometry.js';
import { layerContentBounds, textBounds } from '../scene.js';
import { textExtras } from '../text-layout.js';
import { isSvgElement } from '../element-svg.js';
import { loadableDocumentUrl } from '../../document/urls.js';
import { loadImage } from '../graded/inputs.js';
import { allocCanvas, readAlpha, releaseCanvas } from './canvases.js';
import { growRect, pixelRect, rectToBox } from './frame.js';
import { effectsMargin, paintAlphaEffect, paintGeometricEffects, paintOverlays, rotateLayer, unitTransform } from './paint.js';
import { drawVector } from './vector.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

/** Whether a layer is drawn as vector markup: shapes, text without raster fallback, SVG decorations. */
export function isVectorLayer(layer) {
  if (layer.type === 'shape') return true;
  if (layer.type === 'text') return !textExtras(layer, null).useRasterFallback;
  if (layer.type === 'element') return isSvgElement(layer);
  return false;
}

const usesAlphaEffects = (layer) => layer.type === 'text' || layer.type === 'element' || (layer.type === 'shape' && layer.shape === 'line');
const textScale = (layer) => ({ x: isNum(layer.scaleX) ? layer.scaleX : 1, y: isNum(layer.scaleY) ? layer.scaleY : 1 });

/** The region of a text layer's shadows (as the scene sizes its filter), before rotation. */
function textShadowRegion(layer, extras) {
  const scale = textScale(layer);
  const content = textBounds(layer, extras);
  let region = content;
  for (const s of extras.textShadows) {
    region = unionBox(region, growBox(moveBox(content, s.offsetX * Math.abs(scale.x), s.offsetY * Math.abs(scale.y)), 1.5 * s.blur * Math.max(Math.abs(scale.x), Math.abs(scale.y))));
  }
  return growBox(region, 1);
}

/**
 * Whether a vector layer's effects must be made in software: it has a glow,
 * a shadow or text shadows, and one of their regions, rotated with the
 * layer, covers more than the filter limit at max(sx, sy).
 */
export function needsSoftwareEffects(layer, asset, ppu) {
  const box = boxOf(layer.transform);
  const rotation = layer.transform?.rotation ?? 0;
  const over = (region) => filterRegionPixels(region, rotation, box, ppu) > FILTER_REGION_LIMIT;
  const effects = effectList(layer);
  if (usesAlphaEffects(layer)) {
    if (effects.length > 0) {
      const content = layerContentBounds(layer, asset);
      let region = null;
      for (const e of effects) region = unionBox(region, growBox(moveBox(content, e.offsetX, e.offsetY), Math.max(0, e.spread) + 1.5 * e.blur));
      if (over(growBox(region, 1))) return true;
    }
    if (layer.type === 'text') {
      const extras = textExtras(layer, null);
      if (extras.textShadows.length > 0 && over(textShadowRegion(layer, extras))) return true;
    }
    return false;
  }
  return effects.some((e) => e.blur > 0 && over(growBox(growBox(moveBox(box, e.offsetX, e.offsetY), e.spread), 1.5 * e.blur + 1)));
}

/** A copy of the job's spread in which one layer is not rotated. */
function unrotated(job, layer) {
  const flat = { ...layer, transform: { ...layer.transform, rotation: 0 } };
  return { spread: { ...job.spread, nodes: job.spread.nodes.map((n) => (n.id === layer.id ? flat : n)) }, flat };
}

/** Draws a canvas covering pixel rectangle `sourceRect` (unrotated) onto a layer canvas with the layer's rotation. */
function drawRotated(job, layer, ctx, rect, source, sourceRect, offset = { x: 0, y: 0 }) {
  ctx.save();
  unitTransform(ctx, job.frame, rect);
  rotateLayer(ctx, layer);
  ctx.translate(offset.x, offset.y);
  const at = rectToBox(job.frame, sourceRect);
  ctx.drawImage(source, at.x, at.y, at.width, at.height);
  ctx.restore();
}

const VECTOR_PART = { omitCompositing: true, omitClipToBelow: true };

/** A vector layer with software effects, drawn into a new canvas covering `rect`. */
export async function drawSoftwareVectorLayer(job, layer, rect) {
  const effects = effectList(layer);
  const out = allocCanvas(rect.width, rect.height);
  const temps = [];
  const temp = (w, h, options) => {
    const c = allocCanvas(w, h, options);
    temps.push(c.canvas);
    return c;
  };
  try {
    if (!usesAlphaEffects(layer)) {
      paintGeometricEffects(job, layer, out.ctx, rect);
      await drawVector(job, out.ctx, 0, 0, { nodeIds: [layer.id], part: 'body', ...VECTOR_PART, rect });
      return out.canvas;
    }
    const { spread, flat } = unrotated(job, layer);
    const extras = layer.type === 'text' ? textExtras(layer, null) : null;
    const scale = textScale(layer);
    const maxScale = Math.max(Math.abs(scale.x), Math.abs(scale.y));
    const shadows = extras ? extras.textShadows : [];
    const shadowMargin = shadows.reduce((m, s) => Math.max(m, effectsMargin(job, [{ blur: s.blur * maxScale, spread: 0 }])), 0)
      + Math.ceil(shadows.reduce((m, s) => Math.max(m, Math.abs(s.offsetX * scale.x) * job.frame.sx, Math.abs(s.offsetY * scale.y) * job.frame.sy), 0));
    const margin = Math.max(effectsMargin(job, effects), shadowMargin);
    const base = pixelRect(job.frame, layerContentBounds(flat, null), { clamp: false });
    if (!base) return out.canvas;
    const contentRect = growRect(base, margin);
    // The content without rotation: text gets its scrim, its shadows (last
    // under first) and its copies; other layers their content part.
    const content = temp(contentRect.width, contentRect.height, { willRead: true });
    if (layer.type === 'text') {
      if (layer.scrimEnabled === true) {
        await drawVector(job, content.ctx, 0, 0, { spread, nodeIds: [layer.id], part: 'scrim', ...VECTOR_PART, rect: contentRect });
      }
      const copies = temp(contentRect.width, contentRect.height, { willRead: true });
      await drawVector(job, copies.ctx, 0, 0, { spread, nodeIds: [layer.id], part: 'copies', ...VECTOR_PART, rect: contentRect });
      if (shadows.length > 0) {
        const plane = readAlpha(copies.ctx, contentRect.width, contentRect.height);
        for (const s of [...shadows].reverse()) {
          const shadow = { ...s, spread: 0, blur: s.blur * maxScale };
          paintAlphaEffect(job, flat, content.ctx, contentRect, plane, contentRect, shadow, { dilate: false, offsetScale: scale });
        }
      }
      content.ctx.drawImage(copies.canvas, 0, 0);
    } else {
      await drawVector(job, content.ctx, 0, 0, { spread, nodeIds: [layer.id], part: 'content', ...VECTOR_PART, rect: contentRect });
    }
    if (effects.length > 0) {
      const plane = readAlpha(content.ctx, contentRect.width, contentRect.height);
      for (const effect of effects) paintAlphaEffect(job, layer, out.ctx, rect, plane, contentRect, effect);
    }
    if (layer.type === 'text') {
      drawRotated(job, layer, out.ctx, rect, content.canvas, contentRect);
      paintOverlays(job, layer, out.ctx, rect, layerContentBounds(layer, null));
    } else {
      await drawVector(job, out.ctx, 0, 0, { nodeIds: [layer.id], part: 'body', ...VECTOR_PART, rect });
    }
    return out.canvas;
  } catch (error) {
    releaseCanvas(out.canvas);
    throw error;
  } finally {
    for (const c of temps) releaseCanvas(c);
  }
}

/** Where a raster picture of w × h sits in a box: "contain" (aspect kept, centred) or "fill". */
export function rasterPlacement(box, w, h, fit) {
  if (fit === 'fill' || !(w > 0 && h > 0)) return { ...box };
  const k = Math.min(box.width / w, box.height / h);
  const width = w * k;
  const height = h * k;
  return { x: box.x + (box.width - width) / 2, y: box.y + (box.height - height) / 2, width, height };
}

/** A raster layer drawn into a new canvas covering `rect`, or null when its picture cannot be had. */
export async function drawRasterLayer(job, layer, rect) {
  const isText = layer.type === 'text';
  const src = isText ? textExtras(layer, null).rasterFallback?.src : loadableDocumentUrl(layer.assetUrl, job.log);
  let image = null;
  try {
    if (!src) throw new Error('no loadable address');
    image = await loadImage(src);
  } catch (error) {
    job.log.warn?.(`Layer ${layer.name ?? layer.id} image could not be loaded`, error);
    job.warn('imageUnavailable', layer.id, typeof src === 'string' && src !== '' ? src.slice(0, 200) : String(layer.assetUrl ?? 'image'));
    return null;
  }
  const w = image.naturalWidth ?? image.width;
  const h = image.naturalHeight ?? image.height;
  return paintPlacedPicture(job, layer, rect, image, rasterPlacement(boxOf(layer.transform), w, h, isText ? 'fill' : 'contain'));
}

/**
 * A picture drawn over `placed` (layout units) into a new canvas covering
 * `rect`, as the scene draws a layer: the picture with the layer's rotation,
 * its colour and gradient overlays over the picture alone, and its glow and
 * shadow made in software from the picture's alpha, under it.
 */
export function paintPlacedPicture(job, layer, rect, image, placed) {
  const effects = effectList(layer);
  const out = allocCanvas(rect.width, rect.height);
  let flat = null;
  try {
    out.ctx.save();
    unitTransform(out.ctx, job.frame, rect);
    rotateLayer(out.ctx, layer);
    out.ctx.imageSmoothingQuality = 'high';
    out.ctx.drawImage(image, placed.x, placed.y, placed.width, placed.height);
    out.ctx.restore();
    paintOverlays(job, layer, out.ctx, rect, boxOf(layer.transform));
    if (effects.length > 0) {
      const base = pixelRect(job.frame, placed, { clamp: false });
      if (base) {
        const sourceRect = growRect(base, effectsMargin(job, effects));
        flat = allocCanvas(sourceRect.width, sourceRect.height, { willRead: true });
        unitTransform(flat.ctx, job.frame, sourceRect);
        flat.ctx.drawImage(image, placed.x, placed.y, placed.width, placed.height);
        const plane = readAlpha(flat.ctx, sourceRect.width, sourceRect.height);
        releaseCanvas(flat.canvas);
        flat = null;
        // Each effect goes under what is drawn: the shadow first, then the glow beneath it.
        out.ctx.save();
        out.ctx.globalCompositeOperation = 'destination-over';
        for (const effect of [...effects].reverse()) paintAlphaEffect(job, layer, out.ctx, rect, plane, sourceRect, effect);
        out.ctx.restore();
      }
    }
    return out.canvas;
  } catch (error) {
    releaseCanvas(out.canvas);
    throw error;
  } finally {
    releaseCanvas(flat?.canvas);
  }
}
