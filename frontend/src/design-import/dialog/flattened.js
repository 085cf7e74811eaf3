// The picture of an untouched import saved with the template: the design's
// own flattened image (a Photoshop composite or the drawn PDF page), as a
// JPEG at most as large as any template picture.
import { ImageEncodeError, PREVIEW_EDGE, PREVIEW_QUALITY } from '../../templates/preview.js';

function sourceUrl(prepared) {
  if (prepared?.kind === 'psd') return typeof prepared.read?.composite === 'string' ? { url: prepared.read.composite, owned: false } : null;
  if (prepared?.png instanceof Uint8Array && prepared.png.length > 0) {
    return { url: URL.createObjectURL(new Blob([prepared.png], { type: 'image/png' })), owned: true };
  }
  return null;
}

/** JPEG bytes of the flattened image, or null when the file has none. */
export async function flattenedPreview(prepared) {
  const source = sourceUrl(prepared);
  if (!source) return null;
  try {
    const image = new Image();
    image.src = source.url;
    await image.decode();
    const factor = Math.min(1, PREVIEW_EDGE / Math.max(image.naturalWidth, image.naturalHeight));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(image.naturalWidth * factor));
    canvas.height = Math.max(1, Math.round(image.naturalHeight * factor));
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new ImageEncodeError('A 2D canvas is not available');
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(image, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise((resolve) => { canvas.toBlob(resolve, 'image/jpeg', PREVIEW_QUALITY); });
    if (!blob) throw new ImageEncodeError(`The canvas could not be encoded as image/jpeg (${canvas.width}×${canvas.height})`);
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    if (source.owned) URL.revokeObjectURL(source.url);
  }
}
