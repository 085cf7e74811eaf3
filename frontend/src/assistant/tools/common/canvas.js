// Decoding and drawing images in the page, shared by the image preparation
// and the clean-up of generated images.

/** A canvas of the size with its 2D context. */
export function canvasOf(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new Error('No 2D canvas is available');
  return { canvas, context };
}

/** The bytes of standard base64 text. */
export function base64Bytes(base64) {
  const text = atob(String(base64).replace(/\s+/g, ''));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** Standard base64 text of bytes. */
export function bytesBase64(bytes) {
  let text = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
  }
  return btoa(text);
}

const DATA_URL = /^data:([a-z0-9.+/-]+);base64,(.*)$/is;

/** {mimeType, base64} of a base64 data address, or null. */
export function parseDataUrl(url) {
  const m = DATA_URL.exec(String(url ?? ''));
  return m ? { mimeType: m[1].toLowerCase(), base64: m[2] } : null;
}

/** A Blob of an image given as a Blob, {base64, mimeType}, a data address or a loadable address. */
export async function imageBlobOf(source) {
  if (typeof Blob !== 'undefined' && source instanceof Blob) return source;
  if (source && typeof source === 'object' && typeof source.base64 === 'string') {
    return new Blob([base64Bytes(source.base64)], { type: source.mimeType || '' });
  }
  if (typeof source === 'string') {
    const inline = parseDataUrl(source);
    if (inline) return new Blob([base64Bytes(inline.base64)], { type: inline.mimeType });
    const answer = await fetch(source);
    if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
    return answer.blob();
  }
  throw new Error('No image was given');
}

/** Decodes an image Blob to something a canvas draws ({width, height, close?}). */
export async function decodeImageBlob(blob) {
  if (typeof createImageBitmap === 'function') {
    try {
      return await createImageBitmap(blob);
    } catch (error) {
      if (typeof Image !== 'function') throw error;
    }
  }
  const url = URL.createObjectURL(blob);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    return { width: image.naturalWidth, height: image.naturalHeight, image, close() {}, drawable: image };
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** What drawImage takes for a decoded image. */
export const drawableOf = (decoded) => decoded.drawable ?? decoded;
