// Wrappers of the commands the application frame uses: file pickers, opened
// files, the native menu, the quit guard, the application folders and staged
// generated images.

import { call, invokeRawCommand, isDesktopApp } from './bridge.js';
import { NativeError, desktopOnly, unexpectedResult } from './native-error.js';
import {
  expectNull,
  expectRecord,
  expectStringArray,
  isAbsolutePath,
  isNumber,
  isSha256Hex,
  isString,
} from './validators.js';

export const OPEN_DIALOG_KINDS = Object.freeze([
  'projectFile',
  'photoFiles',
  'photoFolder',
  'packageFolder',
  'audioFiles',
  'logoFile',
  'exportFolder',
  'userAssetFiles',
  'templateArchive',
  'designFile',
  'fontFiles',
]);
export const SAVE_DIALOG_KINDS = Object.freeze(['projectFile', 'videoMp4', 'templateArchive']);
export const MENU_LOCALES = Object.freeze(['vi', 'en']);
export const PROJECT_EXTENSION = '.nubo';
export const STAGED_IMAGE_EXTENSIONS = Object.freeze(['png', 'jpg', 'webp']);

/** A request record holding only the fields that have a value. */
function compact(request) {
  const out = {};
  for (const [key, value] of Object.entries(request ?? {})) {
    if (value !== undefined && value !== null) out[key] = value;
  }
  return out;
}

function checkKind(command, kind, kinds) {
  if (!kinds.includes(kind)) {
    throw new NativeError(command, 'invalid_argument', `Unknown dialog kind ${String(kind)}`);
  }
}

/** `pick_open_paths`: the chosen paths, empty when the user cancelled. */
export async function pickOpenPaths(request) {
  const command = 'pick_open_paths';
  checkKind(command, request?.kind, OPEN_DIALOG_KINDS);
  const answer = await call(command, { request: compact(request) });
  return expectStringArray(command, answer, 'pick_open_paths response is not a string array');
}

/** `pick_save_path`: the chosen path, or null when the user cancelled. */
export async function pickSavePath(request) {
  const command = 'pick_save_path';
  checkKind(command, request?.kind, SAVE_DIALOG_KINDS);
  const answer = await call(command, { request: compact(request) });
  if (answer !== null && !isString(answer)) {
    throw new NativeError(command, 'contract_violation', 'pick_save_path response is not a string or null');
  }
  return answer;
}

export async function takePendingOpenFiles() {
  const command = 'take_pending_open_files';
  const answer = await call(command, {});
  if (!Array.isArray(answer) || !answer.every(isAbsolutePath)) throw unexpectedResult(command, answer);
  return [...answer];
}

export async function setRecentMenu(items) {
  const command = 'set_recent_menu';
  expectNull(command, await call(command, {
    items: items.map((item) => ({ path: item.path, title: item.title })),
  }));
}

export async function setMenuLocale(locale) {
  if (!MENU_LOCALES.includes(locale)) {
    throw new NativeError('set_menu_locale', 'invalid_argument', `Unknown menu locale ${String(locale)}`);
  }
  expectNull('set_menu_locale', await call('set_menu_locale', { locale }));
}

/** `set_menu_unavailable`: the menu command ids whose items the native menu shows disabled. */
export async function setMenuUnavailable(ids) {
  expectNull('set_menu_unavailable', await call('set_menu_unavailable', { ids: [...ids] }));
}

export const EDIT_MENU_ITEMS = Object.freeze(['select-all', 'cut', 'copy', 'paste']);

/** `set_edit_menu`: the Edit items the page's focused region answers; the native menu greys the others. */
export async function setEditMenu(answered) {
  const command = 'set_edit_menu';
  const ok = Array.isArray(answered) && answered.every((id) => EDIT_MENU_ITEMS.includes(id)) && new Set(answered).size === answered.length;
  if (!ok) throw new NativeError(command, 'invalid_argument', `Not a list of Edit menu items: ${JSON.stringify(answered)}`);
  const answer = await call(command, { answered: [...answered] });
  if (answer !== null) throw unexpectedResult(command, answer);
}

export async function confirmQuit() {
  expectNull('confirm_quit', await call('confirm_quit', {}));
}

/**
 * `reveal_in_finder`: shows a file or folder in the file manager. `invoke`
 * stands in for the command channel in tests.
 */
export async function revealInFileManager(path, invoke = call) {
  const command = 'reveal_in_finder';
  if (!isAbsolutePath(path)) throw new NativeError(command, 'invalid_argument', 'The path to show must be absolute');
  return expectNull(command, await invoke(command, { path }));
}

export const APP_PATH_KEYS = Object.freeze([
  'cacheDir',
  'dataDir',
  'proxyDir',
  'thumbDir',
  'cutoutDir',
  'psdExtractDir',
  'projectThumbnailDir',
  'exportSourceDir',
  'customFontDir',
]);

/** `get_app_paths`: the nine application folders, each an absolute path. */
export async function getAppPaths() {
  const command = 'get_app_paths';
  const answer = await call(command, {});
  return expectRecord(command, answer, Object.fromEntries(APP_PATH_KEYS.map((k) => [k, isAbsolutePath])));
}

/**
 * `project_stage_generated`: stages a generated image (bytes with its bare
 * extension) and answers {path, sha256, byteLength}.
 */
export async function projectStageGenerated(bytes, extension) {
  const command = 'project_stage_generated';
  const answer = await invokeRawCommand(command, bytes, { 'x-nubo-ext': extension });
  return expectRecord(command, answer, {
    path: isAbsolutePath,
    sha256: isSha256Hex,
    byteLength: isNumber,
  });
}

/**
 * The default project file name made from an album name: trimmed; "/", "\",
 * ":", control characters and DEL become "-"; leading dots removed; at most
 * 120 UTF-16 units, trimmed again; "Album" when nothing is left.
 */
export function defaultProjectFileName(albumName) {
  let name = String(albumName ?? '').trim();
  name = name.replace(/[/\\:\u0000-\u001f\u007f]/g, '-');
  name = name.replace(/^\.+/, '');
  name = name.slice(0, 120).trim();
  // A name such as ". ." would still begin with a dot after the trim: keep
  // removing so the proposed name is never hidden or "." itself.
  while (name.startsWith('.')) name = name.replace(/^\.+/, '').trim();
  return name === '' ? 'Album' : name;
}

/** Appends ".nubo" unless the path already ends in it (letters in any case). */
export function withProjectExtension(path) {
  return path.toLowerCase().endsWith(PROJECT_EXTENSION) ? path : `${path}${PROJECT_EXTENSION}`;
}

/** Asks for a project to open; the first chosen path, or null. */
export async function chooseProjectToOpen(title) {
  if (!isDesktopApp()) throw desktopOnly('dialog_open');
  const paths = await pickOpenPaths({ kind: 'projectFile', multiple: false, title });
  return paths.length > 0 ? paths[0] : null;
}

/** Asks where to save a project; the path with ".nubo", or null. */
export async function chooseProjectSavePath(albumName, title) {
  if (!isDesktopApp()) throw desktopOnly('dialog_save');
  const path = await pickSavePath({
    kind: 'projectFile',
    defaultName: defaultProjectFileName(albumName),
    title,
  });
  return path === null ? null : withProjectExtension(path);
}

/** Asks for an export folder; the folder, or null. */
export async function chooseExportFolder(title) {
  if (!isDesktopApp()) {
    throw desktopOnly('dialog_open', 'Choosing a folder is only available in the desktop app');
  }
  const paths = await pickOpenPaths({ kind: 'exportFolder', title });
  return paths.length > 0 ? paths[0] : null;
}
