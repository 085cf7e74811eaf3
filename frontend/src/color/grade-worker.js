// The grading worker: grades the pictures the screens show when the page's
// WebGL is drawn in software, so that the page's own thread stays free for
// clicks and keys. Each message is one grade (see grade-request.js); the
// answer is the picture encoded as asked (a Blob) or as an ImageBitmap, or
// the failure's code and message.

import { runGradeRequest } from './grade-request.js';

/** The pixels of a sent picture (an ImageBitmap) at w × h, resampled as the page's canvas does. */
function read(image, width = image.width, height = image.height) {
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw Object.assign(new Error(`Cannot allocate a ${width}×${height} canvas`), { code: 'too_large' });
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, 0, 0, width, height);
  return ctx.getImageData(0, 0, width, height);
}

function closeAll(request) {
  for (const image of [request.source, request.mask?.image, request.textures?.leak?.image, request.textures?.dust?.image]) image?.close?.();
}

self.onmessage = async ({ data }) => {
  const { id, request, encode } = data;
  try {
    const pixels = runGradeRequest(request, read);
    closeAll(request);
    const canvas = new OffscreenCanvas(pixels.width, pixels.height);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw Object.assign(new Error(`Cannot allocate a ${pixels.width}×${pixels.height} canvas`), { code: 'too_large' });
    ctx.putImageData(new ImageData(pixels.data, pixels.width, pixels.height), 0, 0);
    if (encode) {
      const blob = await canvas.convertToBlob({ type: encode.type, quality: encode.quality });
      self.postMessage({ id, blob });
    } else {
      const bitmap = canvas.transferToImageBitmap();
      self.postMessage({ id, bitmap }, [bitmap]);
    }
  } catch (error) {
    closeAll(request);
    self.postMessage({ id, error: { code: typeof error?.code === 'string' ? error.code : 'internal', message: error?.message ?? String(error) } });
  }
};
