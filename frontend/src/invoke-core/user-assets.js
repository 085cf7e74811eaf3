// The user's own decorations, logos and lettering (the asset library of the
// core): each request built here and each answer checked before the Elements
// and Text tabs, the slideshow logo or the assistant use it. `invoke` is the
// command channel (the page's bridge unless a test passes its own).

import { call, isDesktopApp } from './bridge.js';
import { NativeError, desktopOnly, unexpectedResult } from './native-error.js';
import { pickOpenPaths } from './frame.js';

export const USER_ASSET_KINDS = Object.freeze(['element', 'logo', 'lettering']);
export const USER_ASSET_FORMATS = Object.freeze(['png', 'jpeg', 'webp', 'svg']);
/** The most files one import takes. */
export const MAX_IMPORT_FILES = 500;
export const NAME_MAX_CHARS = 120;

const sizeOk = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;

/** Whether an answer item is a user asset item as the library reports it. */
export function isUserAssetItem(item) {
  return item !== null && typeof item === 'object' && !Array.isArray(item) && typeof item.id === 'string'
    && USER_ASSET_KINDS.includes(item.kind) && typeof item.name === 'string'
    && typeof item.path === 'string' && item.path.startsWith('/')
    && sizeOk(item.widthPx) && sizeOk(item.heightPx) && USER_ASSET_FORMATS.includes(item.format);
}

/** Whether a name, trimmed, has 1 to 120 characters and no control characters. */
export function isValidAssetName(name) {
  if (typeof name !== 'string') return false;
  const t = name.trim();
  // eslint-disable-next-line no-control-regex
  return t.length >= 1 && [...t].length <= NAME_MAX_CHARS && !/[\u0000-\u001f\u007f-\u009f]/u.test(t);
}

function expectItem(command, answer) {
  if (!isUserAssetItem(answer)) throw unexpectedResult(command, answer);
  return answer;
}

function expectItems(command, answer) {
  if (!Array.isArray(answer) || !answer.every(isUserAssetItem)) throw unexpectedResult(command, answer);
  return answer;
}

function checkKind(command, kind) {
  if (!USER_ASSET_KINDS.includes(kind)) throw new NativeError(command, 'invalid_argument', `Unknown asset kind ${String(kind)}`);
}

export function userAssetCommands(invoke = call) {
  const run = async (command, args, check) => check(command, await invoke(command, args));
  return {
    /** `user_asset_list`: the items of one kind. */
    async list(kind) {
      checkKind('user_asset_list', kind);
      return run('user_asset_list', { kind }, expectItems);
    },
    /** `user_asset_import`: copies files into the library; an empty list makes no call. */
    async importFiles(paths, kind) {
      const command = 'user_asset_import';
      checkKind(command, kind);
      if (!Array.isArray(paths) || paths.length === 0) return [];
      if (paths.length > MAX_IMPORT_FILES) {
        throw new NativeError(command, 'invalid_argument', `At most ${MAX_IMPORT_FILES} files can be imported at once`);
      }
      return run(command, { request: { paths: [...paths], kind } }, expectItems);
    },
    /** `user_asset_rename`: the item under its new (trimmed) name. */
    async rename(id, name) {
      const command = 'user_asset_rename';
      if (!isValidAssetName(name)) {
        throw new NativeError(command, 'invalid_argument', `A name must have 1–${NAME_MAX_CHARS} characters and no control characters`);
      }
      return run(command, { id, name: name.trim() }, expectItem);
    },
    /** `user_asset_delete`: moves the file to the Trash. */
    moveToTrash(id) {
      return run('user_asset_delete', { id }, () => undefined);
    },
    /** `user_asset_save_generated`: adopts a generated image; a name that breaks the rule becomes "Asset". */
    async saveGenerated(path, name, kind) {
      const command = 'user_asset_save_generated';
      checkKind(command, kind);
      const chosen = isValidAssetName(name) ? name.trim() : 'Asset';
      return run(command, { request: { path, name: chosen, kind } }, expectItem);
    },
    /** `user_library_reset_corrupt_index` for the assets (or the templates): where the damaged index was kept. */
    resetCorruptIndex(library = 'assets') {
      if (library !== 'assets' && library !== 'templates') {
        throw new NativeError('user_library_reset_corrupt_index', 'invalid_argument', `Unknown library ${String(library)}`);
      }
      return run('user_library_reset_corrupt_index', { library }, (command, answer) => {
        if (typeof answer !== 'string') throw unexpectedResult(command, answer);
        return answer;
      });
    },
  };
}

/** The file picker for user assets (desktop only); the chosen paths, empty when cancelled. */
export async function pickUserAssetFiles(title, { desktop = isDesktopApp(), pick = pickOpenPaths } = {}) {
  if (!desktop) throw desktopOnly('pick_open_paths', 'Picking files is only available in the desktop app');
  return pick({ kind: 'userAssetFiles', multiple: true, title });
}
