// Canvases of a drawing: allocation within the engine's limits, release,
// alpha read in strips, coloured alpha written back, colours parsed by the
// engine itself.

import { MAX_CANVAS_PIXELS } from './frame.js';
import { RenderError } from './errors.js';

const STRIP_ROWS = 256;

/** A new canvas of w × h with its 2D context; RenderError canvasTooLarge or canvasUnavailable. */
export function allocCanvas(width, height, { willRead = false } = {}) {
  const w = Math.round(width);
  const h = Math.round(height);
  if (!(w > 0 && h > 0) || w * h > MAX_CANVAS_PIXELS) {
    throw new RenderError('canvasTooLarge', `A ${w}×${h} px canvas exceeds the 268,435,456 px limit of the rendering engine`);
  }
  const doc = globalThis.document;
  const canvas = doc ? doc.createElement('canvas') : null;
  if (!canvas) throw new RenderError('canvasUnavailable', `Cannot allocate a ${w}×${h} px canvas`);
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d', willRead ? { willReadFrequently: true } : undefined);
  if (!ctx || canvas.width !== w || canvas.height !== h) {
    canvas.width = 0;
    canvas.height = 0;
    throw new RenderError('canvasUnavailable', `Cannot allocate a ${w}×${h} px canvas`);
  }
  return { canvas, ctx };
}

/** Gives a canvas's memory back at once. */
export function releaseCanvas(canvas) {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

/** Runs `fn` (canvas, ctx) on a new canvas that is released afterwards, whatever happens. */
export async function withCanvas(width, height, fn, options) {
  const { canvas, ctx } = allocCanvas(width, height, options);
  try {
    return await fn(canvas, ctx);
  } finally {
    releaseCanvas(canvas);
  }
}

/** The alpha plane of a canvas (Uint8Array, width × height), read in strips of 256 rows. */
export function readAlpha(ctx, width, height) {
  const plane = new Uint8Array(width * height);
  for (let y = 0; y < height; y += STRIP_ROWS) {
    const rows = Math.min(STRIP_ROWS, height - y);
    const data = ctx.getImageData(0, y, width, rows).data;
    const base = y * width;
    for (let i = 0, n = width * rows; i < n; i += 1) plane[base + i] = data[i * 4 + 3];
  }
  return plane;
}

/**
 * Writes `plane` into a canvas as a colour {r, g, b} with alpha
 * plane × `alpha` (0..1), in strips of 256 rows.
 */
export function writeColoredAlpha(ctx, plane, width, height, color, alpha) {
  for (let y = 0; y < height; y += STRIP_ROWS) {
    const rows = Math.min(STRIP_ROWS, height - y);
    const image = ctx.createImageData(width, rows);
    const data = image.data;
    const base = y * width;
    for (let i = 0, n = width * rows; i < n; i += 1) {
      const o = i * 4;
      data[o] = color.r;
      data[o + 1] = color.g;
      data[o + 2] = color.b;
      data[o + 3] = Math.round(plane[base + i] * alpha);
    }
    ctx.putImageData(image, 0, y);
  }
}

let probe = null;

/** A CSS colour as {r, g, b, a} (a in 0..1), read through the engine; black when unreadable. */
export function parseCssColor(text) {
  if (!probe) probe = globalThis.document?.createElement('canvas')?.getContext('2d') ?? null;
  const black = { r: 0, g: 0, b: 0, a: 1 };
  if (!probe || typeof text !== 'string') return black;
  probe.fillStyle = '#000000';
  probe.fillStyle = '#010203';
  const sentinel = probe.fillStyle;
  probe.fillStyle = text;
  const value = probe.fillStyle;
  if (value === sentinel && text.trim().toLowerCase() !== '#010203') return black;
  if (value.startsWith('#')) {
    return { r: parseInt(value.slice(1, 3), 16), g: parseInt(value.slice(3, 5), 16), b: parseInt(value.slice(5, 7), 16), a: 1 };
  }
  const m = /rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)(?:[,\s/]+([\d.]+))?\s*\)/.exec(value);
  if (!m) return black;
  return { r: Number(m[1]), g: Number(m[2]), b: Number(m[3]), a: m[4] === undefined ? 1 : Number(m[4]) };
}

/** One yield to the event loop: a message-channel round trip. */
export function yieldToLoop() {
  return new Promise((resolve) => {
    if (typeof MessageChannel === 'function') {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(0);
    } else {
      setTimeout(resolve, 0);
    }
  });
}

/** Encodes a canvas as a Blob (PNG unless told), or null when the engine gives none. */
export function canvasBlob(canvas, type = 'image/png', quality) {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob ?? null), type, quality);
    } catch {
      resolve(null);
    }
  });
}
