// Reading a PSD or PSB: the limits checked on the header before decoding, then
// the document parsed in a module Worker and walked into layer records.

import { PsdReadError } from '../errors.js';
import { checkPsdLimits } from './limits.js';
import { decodePsd } from './decode.js';

function startWorker() {
  try {
    return new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  } catch {
    return null; // no module workers here: the page reads the file itself
  }
}

function inWorker(worker, bytes, options) {
  return new Promise((resolve, reject) => {
    const finish = () => worker.terminate();
    worker.onmessage = (event) => {
      finish();
      const answer = event.data;
      if (answer.ok) resolve(answer.read);
      else if (answer.name === 'PsdReadError') reject(new PsdReadError(answer.code, answer.message));
      else reject(new PsdReadError('parseFailed', `The Photoshop file could not be read: ${answer.message}`));
    };
    worker.onerror = (event) => {
      finish();
      event.preventDefault?.();
      reject(new PsdReadError('parseFailed', `The Photoshop file could not be read: ${event.message || 'the reader stopped'}`));
    };
    worker.postMessage({ bytes, options });
  });
}

/**
 * @param {Uint8Array|ArrayBuffer} bytes the whole file
 * @param {{fileName: string, skipComposite?: boolean}} options
 * @returns {Promise<{widthPx, heightPx, dpi, layers, leaves, composite, issues, readerLog, pixels}>}
 *   `composite` is the flattened image as RGBA pixels {width, height, data}
 *   (averaged down to at most 4096 px on its longer side), or null. `layers`
 *   is the tree of layer records, `leaves` its non-group layers bottom first.
 *   `pixels` maps a layer id to its RGBA pixels {box, data} and the id
 *   followed by "#mask" to its mask (one byte a pixel in the red channel of
 *   RGBA); `buildFromDesign` draws the template's images from it.
 * @throws {PsdReadError}
 */
export async function readPsd(bytes, options = {}) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  checkPsdLimits(data);
  const decodeOptions = { skipComposite: options.skipComposite === true };
  const worker = typeof Worker === 'function' ? startWorker() : null;
  if (worker) return inWorker(worker, data, decodeOptions);
  return decodePsd(data, decodeOptions);
}
