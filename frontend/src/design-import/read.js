// Reading a design file the user picked: the bytes from the core, then the
// PSD reader and its roles, or the PDF page.

import { designFileCommands, designFileExtension } from './native.js';
import { readPsd } from './psd/read.js';
import { assignRoles } from './psd/roles.js';
import { readPdfFirstPage } from './pdf/read.js';

const DEFAULT_READERS = Object.freeze({ readPsd, assignRoles, readPdfFirstPage });

/**
 * @param {string} path
 * @param {{invoke?: Function, readers?: object}} [options] the command channel
 *   and the readers, for tests; the page's own by default
 * @returns {Promise<object>} the prepared file `buildFromDesign` takes
 */
export async function readDesignFile(path, { invoke, readers = DEFAULT_READERS } = {}) {
  const bytes = await designFileCommands(invoke).readFile(path);
  const fileName = String(path).split('/').pop();
  const kind = designFileExtension(path);
  if (kind === 'pdf' || kind === 'ai') {
    return readers.readPdfFirstPage(bytes, { fileName, kind });
  }
  const read = await readers.readPsd(bytes, { fileName });
  return { kind: 'psd', fileName, read, roles: readers.assignRoles(read) };
}
