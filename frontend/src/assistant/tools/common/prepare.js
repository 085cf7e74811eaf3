// Images prepared for sending to an AI provider: scaled so the longer side is
// at most the tool's limit (never enlarged, at least 1 px a side) and encoded
// as JPEG at quality 0.86. Photos go from their editing proxies.

import { assetImageUrl } from '../../../render/graded/inputs.js';
import { bytesBase64, canvasOf, decodeImageBlob, drawableOf, imageBlobOf } from './canvas.js';

export const SEND_JPEG_QUALITY = 0.86;
export const SEND_MIME_TYPE = 'image/jpeg';

/** The longer-side limit of each tool, in pixels. */
export const SEND_LIMITS = Object.freeze({ copy: 768, 'sample-layout': 1280, 'find-font': 1024 });

/** The size an image of width × height is sent at under the limit. */
export function sendSize(width, height, limit) {
  const w = Math.max(1, Number(width) || 1);
  const h = Math.max(1, Number(height) || 1);
  const scale = Math.min(1, limit / Math.max(w, h));
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

async function canvasJpeg(canvas) {
  const blob = await new Promise((resolve, reject) => {
    canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('The image could not be encoded'))), SEND_MIME_TYPE, SEND_JPEG_QUALITY);
  });
  return new Uint8Array(await blob.arrayBuffer());
}

/**
 * An image (a Blob, {base64, mimeType}, a data address or a loadable address)
 * as {mimeType "image/jpeg", base64, width, height} under the limit.
 */
export async function prepareImageForSending(source, limit) {
  const decoded = await decodeImageBlob(await imageBlobOf(source));
  const size = sendSize(decoded.width, decoded.height, limit);
  const { canvas, context } = canvasOf(size.width, size.height);
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, size.width, size.height);
  context.imageSmoothingQuality = 'high';
  context.drawImage(drawableOf(decoded), 0, 0, size.width, size.height);
  decoded.close?.();
  const bytes = await canvasJpeg(canvas);
  return { mimeType: SEND_MIME_TYPE, base64: bytesBase64(bytes), width: size.width, height: size.height };
}

/** The address of a photo's editing proxy, or null when it has none. */
export const photoProxyUrl = (asset) => (asset?.proxyPath || asset?.previewUrl ? assetImageUrl(asset, 'proxy') : null);

/** A photo asset prepared from its editing proxy. */
export async function preparePhotoForSending(asset, limit) {
  const url = photoProxyUrl(asset);
  if (!url) throw new Error(`The photo ${asset?.name ?? ''} has no editing preview`);
  return prepareImageForSending(url, limit);
}
