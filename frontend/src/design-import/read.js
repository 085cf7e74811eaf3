// Reading a design file the user picked: the bytes from the core, then the
// PSD reader and its roles, or the PDF page.

import { designFileCommands, designFileExtension } from './native.js';
import { readPsd } from './psd/read.js';
import { assignRoles } from './psd/roles.js';
import { readPdfFirstPage } from './pdf/read.js';
import { MAX_FILE_BYTES } from './psd/limits.js';
import { PsdReadError } from './errors.js';
import { NativeError } from '../invoke-core/native-error.js';

const DEFAULT_READERS = Object.freeze({ readPsd, assignRoles, readPdfFirstPage });

/**
 * @param {string} path
 * @param {{invoke?: Function, readers?: object}} [options] the command channel
 *   and the readers, for tests; the page's own by default
 * @returns {Promise<object>} the prepared file `buildFromDesign` takes
 */
export async function readDesignFile(path, { invoke, readers = DEFAULT_READERS } = {}) {
  const kind = designFileExtension(path);
  const isPsd = kind === 'psd' || kind === 'psb';
  let bytes;
  try {
    // The PSD reader holds the whole file: the core refuses a larger one
    // before its bytes cross into the page.
    bytes = await designFileCommands(invoke).readFile(path, isPsd ? { maxBytes: MAX_FILE_BYTES } : {});
  } catch (error) {
    // Refused for its bytes, not its pixels: the screen names the file's limit.
    if (isPsd && error instanceof NativeError && error.code === 'file_too_large') {
      throw Object.assign(new PsdReadError('tooLarge', error.message), { fileLimitBytes: MAX_FILE_BYTES });
    }
    throw error;
  }
  const fileName = String(path).split('/').pop();
  if (kind === 'pdf' || kind === 'ai') {
    return readers.readPdfFirstPage(bytes, { fileName, kind });
  }
  const read = await readers.readPsd(bytes, { fileName });
  return { kind: 'psd', fileName, read, roles: readers.assignRoles(read) };
}
