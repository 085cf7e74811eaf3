// Cleaning up images that an AI model drew: an opaque light or dark
// background becomes transparency, ornaments take a light tint, lettering is
// un-blended from its background and cropped to its ink. The pixel work is on
// plain RGBA buffers ({width, height, data}); the canvas part only decodes and
// encodes around it.

import { AiError } from '../../../invoke-core/ai/errors.js';
import { canvasOf, decodeImageBlob, drawableOf, imageBlobOf } from './canvas.js';

/** Alpha below this is dropped to fully transparent; the lettering crop keeps pixels at or above it. */
export const ALPHA_FLOOR = 18;
const CROP_MARGIN = 0.04;

const luminance = (r, g, b) => 0.299 * r + 0.587 * g + 0.114 * b;

/**
 * Whether the image sits on an opaque background (the first row's first and
 * last pixels more opaque than 240 on average), and if so whether it is light
 * or dark for the kind ("ornament" or "lettering"): 'light' | 'dark' | 'other'
 * | null (already transparent).
 */
export function backgroundOf(image, kind) {
  const { width, data } = image;
  const lastA = data[(width - 1) * 4 + 3];
  if ((data[3] + lastA) / 2 <= 240) return null;
  const l = luminance(data[0], data[1], data[2]);
  if (kind === 'lettering') return l > 128 ? 'light' : 'dark';
  if (l > 180) return 'light';
  if (l < 50) return 'dark';
  return 'other';
}

const hexRgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

/** Whether a "#rrggbb" colour is light (luminance above 180), as for ornament tints. */
export function isLightColour(hex) {
  if (typeof hex !== 'string' || !/^#[0-9a-f]{6}$/i.test(hex)) return false;
  return luminance(...hexRgb(hex)) > 180;
}

/**
 * Cleans the pixels in place and answers the image. Options: `kind`
 * ("ornament" | "lettering") and, for ornaments, `lightTint` ("#rrggbb" or
 * null) painted into every kept pixel.
 */
export function cleanUpPixels(image, { kind = 'ornament', lightTint = null } = {}) {
  const { data } = image;
  const background = backgroundOf(image, kind);
  const tint = lightTint ? hexRgb(lightTint) : null;
  if (background === 'light' || background === 'dark') {
    const bg = background === 'light' ? 255 : 0;
    for (let i = 0; i < data.length; i += 4) {
      const l = luminance(data[i], data[i + 1], data[i + 2]);
      const raw = background === 'light' ? 1.65 * Math.max(0, 250 - l) : 1.65 * Math.max(0, l - 12);
      let a = Math.min(255, Math.round(raw));
      if (a < ALPHA_FLOOR) a = 0;
      data[i + 3] = a;
      if (a === 0) {
        data[i] = 0; data[i + 1] = 0; data[i + 2] = 0;
      } else if (kind === 'lettering') {
        const f = a / 255;
        for (let c = 0; c < 3; c += 1) {
          data[i + c] = Math.min(255, Math.max(0, Math.round((data[i + c] - bg * (1 - f)) / f)));
        }
      } else if (tint) {
        data[i] = tint[0]; data[i + 1] = tint[1]; data[i + 2] = tint[2];
      }
    }
  } else if (kind === 'ornament' && tint) {
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] === 0) continue;
      data[i] = tint[0]; data[i + 1] = tint[1]; data[i + 2] = tint[2];
    }
  }
  return image;
}

/**
 * The lettering's crop box: the pixels with alpha of at least 18, plus a
 * margin of 4 % of the larger side of that box, kept inside the image.
 */
export function letteringCropBox(image) {
  const { width, height, data } = image;
  let left = width; let top = height; let right = -1; let bottom = -1;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (data[(y * width + x) * 4 + 3] < ALPHA_FLOOR) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (right < 0) throw new AiError('invalid-response', 'The generated lettering image is empty');
  const margin = Math.round(CROP_MARGIN * Math.max(right - left + 1, bottom - top + 1));
  const x0 = Math.max(0, left - margin);
  const y0 = Math.max(0, top - margin);
  const x1 = Math.min(width, right + 1 + margin);
  const y1 = Math.min(height, bottom + 1 + margin);
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/**
 * Decodes a generated image ({base64, mimeType}, a data address or a Blob),
 * cleans it up and answers {dataUrl (PNG), width, height}. Lettering is also
 * cropped to its ink.
 */
export async function cleanUpGeneratedImage(source, { kind = 'ornament', lightTint = null } = {}) {
  let bitmap;
  try {
    bitmap = await decodeImageBlob(await imageBlobOf(source));
  } catch (error) {
    throw new AiError('invalid-response', `The generated image cannot be decoded: ${error?.message ?? String(error)}`);
  }
  const { canvas, context } = canvasOf(bitmap.width, bitmap.height);
  context.drawImage(drawableOf(bitmap), 0, 0);
  bitmap.close?.();
  const image = context.getImageData(0, 0, canvas.width, canvas.height);
  cleanUpPixels(image, { kind, lightTint });
  let box = { x: 0, y: 0, width: canvas.width, height: canvas.height };
  if (kind === 'lettering') box = letteringCropBox(image);
  const out = canvasOf(box.width, box.height);
  out.context.putImageData(image, -box.x, -box.y);
  return { dataUrl: out.canvas.toDataURL('image/png'), width: box.width, height: box.height };
}
