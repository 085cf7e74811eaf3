// The picture of an untouched import saved with the template: the design's
// own flattened image (a Photoshop composite or the drawn PDF page), as a
// JPEG at most as large as any template picture.
import { ImageEncodeError, previewJpeg } from '../../render/preview-jpeg.js';

/** The flattened image as something a canvas draws ({picture, width, height, release}), or null. */
async function flattenedSource(prepared) {
  if (prepared?.kind === 'psd') {
    // The reader hands the pixels over as they are: no image file in between.
    const pixels = prepared.read?.composite;
    if (!pixels?.data || !(pixels.width > 0 && pixels.height > 0)) return null;
    const canvas = document.createElement('canvas');
    canvas.width = pixels.width;
    canvas.height = pixels.height;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new ImageEncodeError('A 2D canvas is not available');
    ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels.data.buffer, pixels.data.byteOffset, pixels.width * pixels.height * 4), pixels.width, pixels.height), 0, 0);
    return { picture: canvas, width: canvas.width, height: canvas.height, release: () => { canvas.width = 0; canvas.height = 0; } };
  }
  if (prepared?.png instanceof Uint8Array && prepared.png.length > 0) {
    const url = URL.createObjectURL(new Blob([prepared.png], { type: 'image/png' }));
    try {
      const image = new Image();
      image.src = url;
      await image.decode();
      return { picture: image, width: image.naturalWidth, height: image.naturalHeight, release: () => URL.revokeObjectURL(url) };
    } catch (error) {
      URL.revokeObjectURL(url);
      throw error;
    }
  }
  return null;
}

/** JPEG bytes of the flattened image, or null when the file has none. */
export async function flattenedPreview(prepared) {
  const source = await flattenedSource(prepared);
  if (!source) return null;
  try {
    return await previewJpeg(source.picture, source.width, source.height);
  } finally {
    source.release();
  }
}
