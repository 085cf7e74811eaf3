// How large a layered Photoshop file of a spread will be, and which container
// (PSD or the large-document PSB) it needs; worked out before anything is
// drawn so that a file that could never be written is refused at once.

import { refusedSizeMb, sizeLimitMb } from '../../i18n/sizes.js';

/** The writer's limit for one file. */
export const PSD_LIMIT_BYTES = 4294967296;
/** The largest side the small container holds. */
export const PSD_MAX_SIDE_PX = 30000;
/** The largest size the small container holds (its section lengths are 32-bit signed in practice). */
export const PSD_MAX_BYTES = 2147483647;

/**
 * The largest single buffer the web view builds, measured once in WebKitGTK
 * 2.50 under Xvfb: an ArrayBuffer of 2^32 bytes is built, one of 2^33 is
 * refused. Not measured by the tests: building it can take 4 GiB of memory.
 * No piece of a file may exceed it; the pixels of one layer read from its
 * canvas are the largest piece held.
 */
export const LARGEST_BUFFER_BYTES = 4294967296;

export class PsdTooLargeError extends Error {
  /** estimate {widthPx, heightPx, bytes, container}; limitBytes the limit passed. */
  constructor(estimate, limitBytes = PSD_LIMIT_BYTES) {
    const mb = refusedSizeMb(estimate.bytes);
    const limit = sizeLimitMb(limitBytes);
    super(`The PSD would be about ${mb} MB, over the ${limit} MB limit of the file writer; lower the DPI or export this page as JPG`);
    this.name = 'PsdTooLargeError';
    this.reason = 'nativeLimit';
    this.estimate = estimate;
    this.bytes = estimate.bytes;
    this.limitBytes = limitBytes;
  }
}

/** One compressed plane of w × h with run-length rows (worst case, raw rows plus run headers). */
function plane(w, h, countBytes) {
  return w * h + Math.ceil(w / 128) * h + h * countBytes + 2;
}

/** One plane of a single colour: every row one run per 128 pixels. */
function flatPlane(w, h, countBytes) {
  return Math.ceil(w / 128) * 2 * h + h * countBytes + 2;
}

function estimateFor(container, input) {
  const k = container === 'psb' ? 4 : 2;
  const W = input.widthPx;
  const H = input.heightPx;
  let bytes = input.flatBackground ? 4 * flatPlane(W, H, k) : 4 * plane(W, H, k);
  for (const layer of input.layers ?? []) {
    const one = 4 * plane(layer.widthPx, layer.heightPx, k) + 512;
    bytes += layer.depthOverlay ? 2 * one : one;
  }
  return bytes + 4 * plane(W, H, k) + 65536;
}

/**
 * {container "psd"|"psb", bytes} of a spread of widthPx × heightPx with the
 * given background and visible layers ({widthPx, heightPx, depthOverlay}).
 */
export function estimatePsdSize(input) {
  const psd = estimateFor('psd', input);
  if (input.widthPx > PSD_MAX_SIDE_PX || input.heightPx > PSD_MAX_SIDE_PX || psd > PSD_MAX_BYTES) {
    return { container: 'psb', bytes: estimateFor('psb', input) };
  }
  return { container: 'psd', bytes: psd };
}
