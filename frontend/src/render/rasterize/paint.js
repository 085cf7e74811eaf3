// Canvas painting shared by the layer kinds: the frame transform, rotation
// about a layer's centre, gradients, overlays, software glow and shadow, and
// compositing a layer canvas onto its target.

import {
  boxOf, centreOf, cssBlendMode, effectList, gradientOverlayLine, growBox, layerOutlinePath, overlayList,
} from '../geometry.js';
import { blurAlphaPlane, dilateAlphaPlane, effectPixels } from './alpha-planes.js';
import { allocCanvas, parseCssColor, readAlpha, releaseCanvas, writeColoredAlpha } from './canvases.js';
import { growRect, pixelRect, rectToBox } from './frame.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

/** Sets layout units as the coordinates of a canvas covering pixel rectangle `rect` of the frame. */
export function unitTransform(ctx, frame, rect) {
  ctx.setTransform(frame.sx, 0, 0, frame.sy, -frame.box.x * frame.sx - rect.left, -frame.box.y * frame.sy - rect.top);
}

/** Rotates the current transform by a layer's rotation about its box centre. */
export function rotateLayer(ctx, layer) {
  const r = layer.transform?.rotation;
  if (!isNum(r) || r === 0) return;
  const c = centreOf(boxOf(layer.transform));
  ctx.translate(c.x, c.y);
  ctx.rotate((r * Math.PI) / 180);
  ctx.translate(-c.x, -c.y);
}

/** A canvas gradient from the renderer's gradient record (stops as white at their opacities unless coloured). */
export function canvasGradient(ctx, grad) {
  const g = grad.kind === 'radial'
    ? ctx.createRadialGradient(grad.cx, grad.cy, 0, grad.cx, grad.cy, grad.r)
    : ctx.createLinearGradient(grad.x1, grad.y1, grad.x2, grad.y2);
  for (const s of grad.stops) g.addColorStop(Math.min(1, Math.max(0, s.offset)), s.color ?? `rgba(255,255,255,${s.opacity})`);
  return g;
}

/** The canvas composite operation of a blend mode (anything other than the five modes draws normally). */
export function compositeOperation(blendMode) {
  const css = cssBlendMode(blendMode);
  return ['multiply', 'screen', 'overlay', 'soft-light', 'hard-light'].includes(css) ? css : 'source-over';
}

/**
 * The colour and gradient overlays of a layer painted on its canvas (which
 * covers `rect`), onto what the canvas holds. `contentBounds` in units.
 */
export function paintOverlays(job, layer, ctx, rect, contentBounds) {
  const list = overlayList(layer);
  const { canvas } = ctx;
  if (list.color) {
    const { color, opacity, keepLuminance } = list.color;
    if (keepLuminance) {
      const copy = allocCanvas(canvas.width, canvas.height);
      try {
        copy.ctx.drawImage(canvas, 0, 0);
        copy.ctx.globalAlpha = opacity;
        copy.ctx.globalCompositeOperation = 'color';
        copy.ctx.fillStyle = color;
        copy.ctx.fillRect(0, 0, canvas.width, canvas.height);
        copy.ctx.globalAlpha = 1;
        copy.ctx.globalCompositeOperation = 'destination-in';
        copy.ctx.drawImage(canvas, 0, 0);
        ctx.save();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.globalCompositeOperation = 'copy';
        ctx.drawImage(copy.canvas, 0, 0);
        ctx.restore();
      } finally {
        releaseCanvas(copy.canvas);
      }
    } else {
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = opacity;
      ctx.globalCompositeOperation = 'source-atop';
      ctx.fillStyle = color;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.restore();
    }
  }
  if (list.gradient) {
    const { startColor, endColor, opacity, angleDeg } = list.gradient;
    ctx.save();
    unitTransform(ctx, job.frame, rect);
    rotateLayer(ctx, layer);
    const line = gradientOverlayLine(boxOf(layer.transform), angleDeg);
    const g = ctx.createLinearGradient(line.x1, line.y1, line.x2, line.y2);
    g.addColorStop(0, startColor);
    g.addColorStop(1, endColor);
    const area = growBox(contentBounds, 2);
    ctx.globalAlpha = opacity;
    ctx.globalCompositeOperation = 'source-atop';
    ctx.fillStyle = g;
    ctx.fillRect(area.x, area.y, area.width, area.height);
    ctx.restore();
  }
}

/**
 * Draws one software effect made from an alpha plane (a canvas `source`
 * covering pixel rectangle `sourceRect`, unrotated) onto a layer canvas
 * covering `rect`: dilated by the spread when `dilate`, blurred, coloured,
 * placed with the layer's rotation at the effect's offset.
 */
export function paintAlphaEffect(job, layer, ctx, rect, plane, sourceRect, effect, { dilate = true, offsetScale = { x: 1, y: 1 }, blurScale = 1 } = {}) {
  const { frame } = job;
  const px = effectPixels({ ...effect, blur: effect.blur * blurScale }, frame.sx, frame.sy);
  const w = sourceRect.width;
  const h = sourceRect.height;
  const work = dilate && (px.dx > 0 || px.dy > 0) ? dilateAlphaPlane(plane, w, h, px.dx, px.dy) : Uint8Array.from(plane);
  blurAlphaPlane(work, w, h, px.sigmaX, px.sigmaY);
  const colour = parseCssColor(effect.color);
  const alpha = Math.min(1, Math.max(0, colour.a * effect.opacity));
  const painted = allocCanvas(w, h);
  try {
    writeColoredAlpha(painted.ctx, work, w, h, colour, alpha);
    ctx.save();
    unitTransform(ctx, frame, rect);
    rotateLayer(ctx, layer);
    ctx.translate((effect.offsetX ?? 0) * offsetScale.x, (effect.offsetY ?? 0) * offsetScale.y);
    const at = rectToBox(frame, sourceRect);
    ctx.drawImage(painted.canvas, at.x, at.y, at.width, at.height);
    ctx.restore();
  } finally {
    releaseCanvas(painted.canvas);
  }
}

/** The largest margin the effects of a layer need, in pixels. */
export function effectsMargin(job, effects, blurScale = 1) {
  return effects.reduce((m, e) => Math.max(m, effectPixels({ ...e, blur: e.blur * blurScale }, job.frame.sx, job.frame.sy).margin), 0);
}

/**
 * Geometric glow and shadow of a photo or shape layer drawn in software on
 * its canvas: per effect the outline over the box grown by the spread, filled
 * black, blurred, coloured, drawn with the rotation at the offset.
 */
export function paintGeometricEffects(job, layer, ctx, rect) {
  const box = boxOf(layer.transform);
  for (const effect of effectList(layer)) {
    if (job.signal?.aborted) return;
    const grown = growBox(box, effect.spread);
    if (!(grown.width > 0 && grown.height > 0)) continue;
    const px = effectPixels(effect, job.frame.sx, job.frame.sy);
    const base = pixelRect(job.frame, grown, { clamp: false });
    if (!base) continue;
    const source = growRect(base, px.margin);
    const shape = allocCanvas(source.width, source.height, { willRead: true });
    try {
      unitTransform(shape.ctx, job.frame, source);
      shape.ctx.fillStyle = '#000000';
      shape.ctx.fill(new Path2D(layerOutlinePath(layer, grown)));
      const plane = readAlpha(shape.ctx, source.width, source.height);
      paintAlphaEffect(job, layer, ctx, rect, plane, source, effect, { dilate: false });
    } finally {
      releaseCanvas(shape.canvas);
    }
  }
}

/**
 * Composites a layer canvas (covering `rect` of the frame from its top left)
 * onto a target canvas covering `targetRect`: clipped by its clip base's
 * outline (with the base's rotation), at its opacity, with its blend mode
 * when compositing. `area` (default `rect`) is the part of `rect` drawn.
 */
export function compositeLayer(job, layer, target, targetRect, source, rect, { compositing = true, area = rect } = {}) {
  const base = job.clipBases.get(layer.id);
  target.save();
  if (base) {
    unitTransform(target, job.frame, targetRect);
    rotateLayer(target, base);
    target.clip(new Path2D(layerOutlinePath(base)));
  }
  target.setTransform(1, 0, 0, 1, 0, 0);
  target.globalAlpha = isNum(layer.opacity) ? Math.min(1, Math.max(0, layer.opacity)) : 1;
  target.globalCompositeOperation = compositing ? compositeOperation(layer.blendMode) : 'source-over';
  target.drawImage(source, area.left - rect.left, area.top - rect.top, area.width, area.height,
    area.left - targetRect.left, area.top - targetRect.top, area.width, area.height);
  target.restore();
}
