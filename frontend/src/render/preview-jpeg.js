// The small JPEG picture saved with a template or an imported design: a
// drawn picture scaled to at most PREVIEW_EDGE px on its long side, over
// white, encoded at PREVIEW_QUALITY.

export const PREVIEW_EDGE = 640;
export const PREVIEW_QUALITY = 0.88;

export class ImageEncodeError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ImageEncodeError';
  }
}

function encodeJpeg(canvas) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (!blob) reject(new ImageEncodeError(`The canvas could not be encoded as image/jpeg (${canvas.width}×${canvas.height})`));
      else blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject);
    }, 'image/jpeg', PREVIEW_QUALITY);
  });
}

/** JPEG bytes of `picture` (anything a canvas draws) of width × height px, scaled down to the preview edge. */
export async function previewJpeg(picture, width, height) {
  const factor = Math.min(1, PREVIEW_EDGE / Math.max(width, height));
  const out = globalThis.document.createElement('canvas');
  out.width = Math.max(1, Math.round(width * factor));
  out.height = Math.max(1, Math.round(height * factor));
  try {
    const ctx = out.getContext('2d');
    if (!ctx) throw new ImageEncodeError('A 2D canvas is not available');
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, out.width, out.height);
    ctx.drawImage(picture, 0, 0, out.width, out.height);
    return await encodeJpeg(out);
  } finally {
    out.width = 0;
    out.height = 0;
  }
}
