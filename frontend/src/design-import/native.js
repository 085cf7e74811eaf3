// The core's `read_design_file`: the raw bytes of a PSD, PSB, AI or PDF file
// the user picked, after the core's path, grant, size and signature checks.
// `invoke` is the command channel (the page's bridge unless a test passes its own).

import { call } from '../invoke-core/bridge.js';
import { NativeError } from '../invoke-core/native-error.js';
import { expectBinary } from '../invoke-core/validators.js';

export const DESIGN_FILE_EXTENSIONS = Object.freeze(['psd', 'psb', 'ai', 'pdf']);

/** The lower-case extension of the last path component ('' when there is none). */
export function designFileExtension(path) {
  const name = String(path).split('/').pop();
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function designFileCommands(invoke = call) {
  return {
    /**
     * `read_design_file`: the file's bytes as a Uint8Array. `maxBytes`: the
     * reader's own limit; the core refuses a larger file ("file_too_large")
     * before any of its bytes are sent.
     */
    async readFile(path, { maxBytes } = {}) {
      const command = 'read_design_file';
      if (typeof path !== 'string' || !DESIGN_FILE_EXTENSIONS.includes(designFileExtension(path))) {
        throw new NativeError(command, 'invalid_argument', `Not a design file: ${path}`);
      }
      return expectBinary(command, await invoke(command, maxBytes ? { path, maxBytes } : { path }));
    },
  };
}
