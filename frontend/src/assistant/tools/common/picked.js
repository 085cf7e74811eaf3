// Images the photographer picks for a tool (the font sample, the reference
// designs): checked for type and size, decoded before use, and held as an
// in-memory object address that the page releases when it replaces the image
// or closes. HEIC, HEIF and TIFF, which the web view cannot decode, are read
// through the photo import's decoders into a JPEG proxy.

import { fileUrl, isDesktopApp } from '../../../invoke-core/bridge.js';
import { pickOpenPaths } from '../../../invoke-core/frame.js';
import { createPhotoProxies } from '../../../photos/native.js';
import { newImportJobId, fileNameOf } from '../../../photos/model.js';
import { decodeImageBlob } from './canvas.js';

export const MAX_PICKED_BYTES = 40 * 1024 * 1024;

/** The accepted types, by MIME type, with the extensions that name them. */
export const PICKED_IMAGE_TYPES = Object.freeze({
  'image/jpeg': ['jpg', 'jpeg'],
  'image/png': ['png'],
  'image/webp': ['webp'],
  'image/gif': ['gif'],
  'image/bmp': ['bmp'],
  'image/heic': ['heic'],
  'image/heif': ['heif'],
  'image/tiff': ['tif', 'tiff'],
});
/** Types the web view cannot decode itself. */
export const NATIVE_DECODED_TYPES = Object.freeze(['image/heic', 'image/heif', 'image/tiff']);
/** The `accept` list of a file input. */
export const PICKED_IMAGE_ACCEPT = Object.keys(PICKED_IMAGE_TYPES).join(',');

/** A picked image that cannot be used; the page shows "This image could not be opened." */
export class PickedImageError extends Error {
  constructor(detail) {
    super(detail);
    this.name = 'PickedImageError';
    this.detail = detail;
  }
}

const TYPE_ALIASES = { 'image/jpg': 'image/jpeg', 'image/pjpeg': 'image/jpeg', 'image/x-ms-bmp': 'image/bmp', 'image/tif': 'image/tiff' };

/** The MIME type that a file name's extension names, or "". */
export function typeOfName(name) {
  const dot = String(name ?? '').lastIndexOf('.');
  if (dot < 0) return '';
  const ext = name.slice(dot + 1).toLowerCase();
  return Object.entries(PICKED_IMAGE_TYPES).find(([, exts]) => exts.includes(ext))?.[0] ?? '';
}

/** Checks a picked file's type and size; answers its (normalised) type or throws PickedImageError. */
export function checkPickedFile({ type, size }) {
  const raw = String(type ?? '').trim().toLowerCase();
  const normal = TYPE_ALIASES[raw] ?? raw;
  if (!PICKED_IMAGE_TYPES[normal]) throw new PickedImageError(`Unsupported file type ${raw === '' ? 'unknown' : raw}`);
  if (!(Number(size) <= MAX_PICKED_BYTES)) throw new PickedImageError('The file is larger than 40 MB');
  return normal;
}

async function decodable(blob) {
  try {
    const decoded = await decodeImageBlob(blob);
    const ok = decoded.width > 0 && decoded.height > 0;
    decoded.close?.();
    if (!ok) throw new Error('the image has no pixels');
  } catch (error) {
    throw new PickedImageError(`The image cannot be decoded: ${error?.message ?? String(error)}`);
  }
}

function held(name, blob, type) {
  const url = URL.createObjectURL(blob);
  let released = false;
  return {
    name,
    type,
    size: blob.size,
    url,
    release() {
      if (released) return;
      released = true;
      URL.revokeObjectURL(url);
    },
  };
}

/** A picked File (from a file input), checked and decoded, as a held image. */
export async function openPickedFile(file) {
  const type = checkPickedFile(file);
  await decodable(file);
  return held(file.name, file, type);
}

async function readLocal(path) {
  const answer = await fetch(fileUrl(path));
  if (!answer.ok) throw new PickedImageError(`The file could not be read (HTTP ${answer.status})`);
  const length = Number(answer.headers.get('content-length'));
  if (length > MAX_PICKED_BYTES) throw new PickedImageError('The file is larger than 40 MB');
  return answer.blob();
}

/**
 * A picked path (desktop app) as a held image. HEIC, HEIF and TIFF go through
 * the import decoders; the size limit is the original file's.
 */
export async function openPickedPath(path, deps = { createPhotoProxies, newImportJobId, readLocal }) {
  const name = fileNameOf(path);
  const type = typeOfName(name);
  if (!NATIVE_DECODED_TYPES.includes(type)) {
    const blob = await deps.readLocal(path);
    checkPickedFile({ type, size: blob.size });
    await decodable(blob);
    return held(name, blob, type);
  }
  checkPickedFile({ type, size: 0 });
  let answer;
  try {
    answer = await deps.createPhotoProxies(deps.newImportJobId(), [path]);
  } catch (error) {
    throw new PickedImageError(`The image could not be decoded: ${error?.message ?? String(error)}`);
  }
  const result = answer.results?.[0];
  if (!result || result.status !== 'ok') {
    throw new PickedImageError(`The image could not be decoded: ${result?.error?.message ?? 'no result'}`);
  }
  checkPickedFile({ type, size: result.photo.fileSizeBytes });
  const blob = await deps.readLocal(result.photo.proxyPath);
  await decodable(blob);
  return held(name, blob, type);
}

/**
 * Asks for images: the desktop app's file chooser (photo files) in the app,
 * else a file input. Answers the chosen entries (paths or Files), possibly
 * empty; `open` turns one into a held image.
 */
export async function chooseImages({ multiple = false, title = '' } = {}) {
  if (isDesktopApp()) {
    const paths = await pickOpenPaths({ kind: 'photoFiles', multiple, title });
    return paths.map((path) => ({ name: fileNameOf(path), open: () => openPickedPath(path) }));
  }
  const files = await new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = PICKED_IMAGE_ACCEPT;
    input.multiple = multiple;
    input.addEventListener('change', () => resolve([...(input.files ?? [])]), { once: true });
    input.addEventListener('cancel', () => resolve([]), { once: true });
    input.click();
  });
  return files.map((file) => ({ name: file.name, open: () => openPickedFile(file) }));
}

/** Releases held images (any of them may be null). */
export function releasePicked(...images) {
  for (const image of images.flat()) image?.release?.();
}
