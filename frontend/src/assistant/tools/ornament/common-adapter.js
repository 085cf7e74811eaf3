// What these tools take from the shared tool utilities: reading a JSON
// answer, preparing an image for sending, checking a picked image, cleaning up
// a generated ornament and staging a generated image. Kept here, thin, until
// the shared folder carries them; the pages import only this file.

import { AiError } from '../../../invoke-core/ai/errors.js';

/** A failed answer check: the provider's answer cannot be used. */
export const answerError = (detail, provider = null) => new AiError('invalid-response', detail, { provider });

/** The JSON object of an answer: trimmed, a fenced block unwrapped, first "{" to last "}". */
export function readJsonObject(text, provider = null) {
  let body = String(text ?? '').trim();
  const fence = /^```(?:json)?\s*\n?([\s\S]*?)\n?```$/i.exec(body);
  if (fence) body = fence[1].trim();
  const start = body.indexOf('{');
  const end = body.lastIndexOf('}');
  let value;
  try {
    if (start < 0 || end < start) throw new SyntaxError('no object found');
    value = JSON.parse(body.slice(start, end + 1));
  } catch (error) {
    throw answerError(`The answer is not valid JSON: ${error.message}`, provider);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw answerError('The answer is not a JSON object', provider);
  return value;
}

/** A number in [min, max]; a non-number takes the default. */
export function clampNumber(value, min, max, fallback) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

/** A trimmed string, or '' for anything else. */
export const trimmedText = (value) => (typeof value === 'string' ? value.trim() : '');

export const PICKED_IMAGE_TYPES = Object.freeze([
  'image/jpeg', 'image/png', 'image/webp', 'image/gif', 'image/bmp', 'image/heic', 'image/heif', 'image/tiff',
]);
export const PICKED_IMAGE_MAX_BYTES = 40 * 1024 * 1024;

export class PickedImageError extends Error {
  constructor(message) {
    super(message);
    this.name = 'PickedImageError';
  }
}

/** Checks a picked file's type and size; throws PickedImageError. */
export function checkPickedImage(file) {
  const type = typeof file?.type === 'string' ? file.type.toLowerCase() : '';
  if (!PICKED_IMAGE_TYPES.includes(type)) throw new PickedImageError(`Unsupported file type ${type || 'unknown'}`);
  if (!(file.size <= PICKED_IMAGE_MAX_BYTES)) throw new PickedImageError('The file is larger than 40 MB');
  return file;
}

/** The size an image is drawn at for sending: longer side at most `limit`, never enlarged, at least 1 px. */
export function sendSize(width, height, limit) {
  const k = Math.min(1, limit / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) };
}

/** A Blob or image address drawn to a canvas at most `limit` px long, as JPEG 0.86: {mimeType, base64, width, height}. */
export async function prepareImage(source, limit) {
  const blob = typeof source === 'string' ? await (await fetch(source)).blob() : source;
  const bitmap = await createImageBitmap(blob);
  try {
    const size = sendSize(bitmap.width, bitmap.height, limit);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const g = canvas.getContext('2d');
    g.imageSmoothingQuality = 'high';
    g.drawImage(bitmap, 0, 0, size.width, size.height);
    const dataUrl = canvas.toDataURL('image/jpeg', 0.86);
    return { mimeType: 'image/jpeg', base64: dataUrl.slice(dataUrl.indexOf(',') + 1), ...size };
  } finally {
    bitmap.close?.();
  }
}

const luminance = (r, g, b) => 0.299 * r + 0.587 * g + 0.114 * b;

/** "#rrggbb" as [r, g, b]. */
export const hexRgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
export const hexLuminance = (hex) => luminance(...hexRgb(hex));

/**
 * Cleans up a generated ornament in place (RGBA bytes): an opaque light or
 * dark background becomes transparent by luminance, faint pixels are dropped,
 * and `lightTint` ("#rrggbb" or null) paints every kept pixel.
 */
export function cleanUpOrnament({ data, width }, lightTint = null) {
  const tint = lightTint ? hexRgb(lightTint) : null;
  const last = 4 * (width - 1);
  const opaque = (data[3] + data[last + 3]) / 2 > 240;
  if (opaque) {
    const L = luminance(data[0], data[1], data[2]);
    const mode = L > 180 ? 'light' : L < 50 ? 'dark' : null;
    for (let i = 0; i < data.length; i += 4) {
      if (mode) {
        const l = luminance(data[i], data[i + 1], data[i + 2]);
        let a = Math.min(255, Math.round(1.65 * Math.max(0, mode === 'light' ? 250 - l : l - 12)));
        if (a < 18) a = 0;
        data[i + 3] = a;
      }
      if (tint && data[i + 3] > 0) [data[i], data[i + 1], data[i + 2]] = tint;
    }
  } else if (tint) {
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0) [data[i], data[i + 1], data[i + 2]] = tint;
  }
  return { data, width };
}

const STAGED_EXTENSIONS = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp' };

/**
 * Writes an image held as a data address to the project's staging folder;
 * answers {path} or null when it is not a PNG, JPEG or WebP data address or
 * staging fails (the caller keeps the inline image). `stage` stands in for
 * the native command in tests.
 */
export async function stageDataUrl(dataUrl, { stage, log = console } = {}) {
  const match = /^data:(image\/(?:png|jpeg|webp));base64,([A-Za-z0-9+/=]+)$/.exec(dataUrl ?? '');
  if (!match) return null;
  const bytes = Uint8Array.from(atob(match[2]), (c) => c.charCodeAt(0));
  try {
    const staged = await stage(bytes, STAGED_EXTENSIONS[match[1]]);
    return { path: staged.path, extension: STAGED_EXTENSIONS[match[1]] };
  } catch (error) {
    log.warn?.('Could not stage AI ornament PNG on disk; keeping inline image', error);
    return null;
  }
}

/** A text request to the chosen provider; answers the answer's text. */
export async function askText(provider, prompt, { images = [], json = false, signal } = {}) {
  const answer = await provider.generateText(prompt, { images, json, signal });
  return typeof answer?.value === 'string' ? answer.value : JSON.stringify(answer?.value ?? '');
}

/** An image request to the chosen provider; answers {base64, mimeType}. */
export async function askImage(provider, prompt, { width, height, transparent = true, images = [], signal } = {}) {
  const answer = await provider.generateImage(prompt, { width, height, transparent, images, signal });
  return answer?.value;
}

/** A hosted action; answers its `result` object. */
export async function askHosted(provider, action, input, { signal } = {}) {
  const answer = await provider.runProxy(action, input, signal);
  return answer?.result;
}

const MAX_IMAGE_CHARS = 60 * 1024 * 1024;

/** A generated image decoded to RGBA pixels: {data, width, height}; throws with the decoder's reason. */
export async function decodeGenerated({ base64, mimeType }) {
  if (typeof base64 !== 'string' || base64.length > MAX_IMAGE_CHARS) throw new Error('the image data is missing or too large');
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], { type: mimeType }));
  try {
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    g.drawImage(bitmap, 0, 0);
    return g.getImageData(0, 0, bitmap.width, bitmap.height);
  } finally {
    bitmap.close?.();
  }
}

/** RGBA pixels as a PNG data address. */
export function pixelsToPngDataUrl(imageData) {
  const canvas = document.createElement('canvas');
  canvas.width = imageData.width;
  canvas.height = imageData.height;
  canvas.getContext('2d').putImageData(imageData, 0, 0);
  return canvas.toDataURL('image/png');
}
