// Canvas helpers of the grade: new canvases, high-quality scaled copies and
// pixel reads. Answer null where the page cannot allocate what is asked.

import { imageSize } from './grade-plan.js';

/** A new canvas of w × h, or null without a document. */
export function createCanvas(width, height) {
  const doc = globalThis.document;
  if (!doc) return null;
  const canvas = doc.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

/** A canvas of w × h holding `image` drawn with high-quality resampling; null when it cannot be allocated. */
export function scaledCanvas(image, width, height) {
  const canvas = createCanvas(width, height);
  const ctx = canvas?.getContext('2d');
  if (!ctx || canvas.width !== width || canvas.height !== height) return null;
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, 0, 0, width, height);
  return canvas;
}

/** The RGBA pixels {width, height, data} of an image at `width` × `height` (its own size by default). */
export function pixelsOf(image, width, height) {
  const [iw, ih] = imageSize(image);
  const w = width ?? iw;
  const h = height ?? ih;
  const canvas = createCanvas(w, h);
  const ctx = canvas?.getContext('2d', { willReadFrequently: true });
  if (!ctx) return null;
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, 0, 0, w, h);
  const data = ctx.getImageData(0, 0, w, h);
  releaseCanvas(canvas);
  return data;
}

/** Gives a canvas's memory back at once instead of waiting for collection. */
export function releaseCanvas(canvas) {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}
