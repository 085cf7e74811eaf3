// The font commands of the core (scan, import, read), each request built here
// and each answer checked before the font registry or packaging use it.
// `invoke` is the command channel (the page's bridge unless a test passes its own).

import { call } from '../invoke-core/bridge.js';
import { NativeError, contractViolation } from '../invoke-core/native-error.js';
import { expectFontBytes } from '../invoke-core/validators.js';

const isInt = (v) => Number.isInteger(v);

/** Checks an answer of the scan or the import: an array of face records. */
export function checkFontItems(command, answer) {
  if (!Array.isArray(answer)) throw contractViolation(command, 'response is not an array');
  return answer.map((item, i) => {
    const ok = item && typeof item === 'object'
      && typeof item.family === 'string' && typeof item.style === 'string' && typeof item.fullName === 'string'
      && typeof item.filePath === 'string' && typeof item.format === 'string' && typeof item.supportsVietnamese === 'boolean'
      && typeof item.category === 'string'
      && (item.featureTags === undefined || (Array.isArray(item.featureTags) && item.featureTags.every((t) => typeof t === 'string')))
      && (item.postScriptName === undefined || typeof item.postScriptName === 'string')
      && (item.weight === undefined || (isInt(item.weight) && item.weight >= 1 && item.weight <= 1000))
      && (item.italic === undefined || typeof item.italic === 'boolean');
    if (!ok) throw contractViolation(command, `item ${i} has an unexpected shape`);
    if (item.faceIndex !== undefined && !(isInt(item.faceIndex) && item.faceIndex >= 0)) {
      throw contractViolation(command, `item ${i} has an invalid faceIndex`);
    }
    return item;
  });
}

const NOT_A_FONT = /^(\/.*?) is not a usable font: /;

export function fontCommands(invoke = call) {
  return {
    /** `scan_system_and_custom_fonts`: the faces of the system, user, imported and extra folders. */
    async scan(extraDirs = null) {
      const command = 'scan_system_and_custom_fonts';
      return checkFontItems(command, await invoke(command, { extraDirs: extraDirs === null ? null : [...extraDirs] }));
    },
    /** `font_import_files`: copies font files into the program's fonts folder; answers their faces. */
    async importFiles(paths) {
      const command = 'font_import_files';
      let answer;
      try {
        answer = await invoke(command, { paths: [...paths] });
      } catch (error) {
        // The core names the file it could not read as a font first: "<path> is not a usable font: <why>".
        const named = error?.code === 'decode_failed' && typeof error.message === 'string' ? NOT_A_FONT.exec(error.message) : null;
        if (named) Object.assign(error, { reason: 'notAFont', subject: named[1] });
        throw error;
      }
      return checkFontItems(command, answer);
    },
    /** `read_font_file`: the bytes of an installed font file. */
    async readFile(path) {
      const command = 'read_font_file';
      if (typeof path !== 'string' || !path.startsWith('/')) throw new NativeError(command, 'invalid_argument', 'Font path must be absolute');
      const bytes = expectFontBytes(command, await invoke(command, { path }));
      if (bytes.length === 0) throw new NativeError(command, 'decode_failed', `Empty font file ${path}`);
      return bytes;
    },
  };
}
