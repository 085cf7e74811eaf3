// The project library commands of the core, each request built here and each
// answer checked before the start screen, the Open Recent menu or the
// project session use it. `invoke` is the command channel (the page's bridge
// unless a test passes its own).

import { call } from './bridge.js';
import { contractViolation } from './native-error.js';
import { isObject, isString } from './validators.js';

function expectEntry(command, answer) {
  if (!isObject(answer)) throw contractViolation(command, 'response is not an object');
  if (!isString(answer.path) || answer.path === '') throw contractViolation(command, 'path is not a non-empty string');
  return answer;
}

/** The start screen tolerates odd entries; the listing itself must be {projects: [], folders: []}. */
function expectListing(command, answer) {
  if (!isObject(answer)) throw contractViolation(command, 'response is not an object');
  if (!Array.isArray(answer.projects)) throw contractViolation(command, 'projects is not an array');
  if (answer.folders !== undefined && !Array.isArray(answer.folders)) throw contractViolation(command, 'folders is not an array');
  return { projects: answer.projects, folders: answer.folders ?? [] };
}

/** Backups of one project, [{path, slot, modifiedMs, sizeBytes}]. */
function expectBackups(command, answer) {
  if (!Array.isArray(answer)) throw contractViolation(command, 'response is not an array');
  answer.forEach((b, i) => {
    if (!isObject(b) || !isString(b.path)) throw contractViolation(command, `item ${i} has no path`);
  });
  return answer;
}

function expectPath(command, answer) {
  if (!isString(answer) || !answer.startsWith('/')) throw contractViolation(command, 'response is not an absolute path');
  return answer;
}

// Answers the front end does not read: anything but a failure is fine.
const ignored = () => undefined;

export function libraryCommands(invoke = call) {
  const run = async (command, args, check) => check(command, await invoke(command, args));
  return {
    /** `project_library_list`: {projects, folders}. */
    list: () => run('project_library_list', {}, expectListing),
    /** `project_library_register`: the library entry of a project file. */
    register: (path) => run('project_library_register', { path }, expectEntry),
    duplicate: (path, newName) => run('project_duplicate', { path, newName }, expectEntry),
    /** `project_rename`: the entry after the rename, with its new path. */
    rename: (path, newName) => run('project_rename', { path, newName }, expectEntry),
    moveToFolder: (paths, folderId) => run('project_library_move_to_folder', { paths: [...paths], folderId: folderId ?? null }, ignored),
    reveal: (path) => run('project_reveal_in_finder', { path }, ignored),
    forget: (paths) => run('project_library_forget', { paths: [...paths] }, ignored),
    moveToTrash: (path) => run('project_move_to_trash', { path }, ignored),
    createFolder: (name) => run('project_folder_create', { name }, ignored),
    renameFolder: (folderId, name) => run('project_folder_rename', { folderId, name }, ignored),
    deleteFolder: (folderId) => run('project_folder_delete', { folderId }, ignored),
    /** `project_library_reset_corrupt_index`: where the unreadable index was kept. */
    resetCorruptIndex: () => run('project_library_reset_corrupt_index', {}, expectPath),
    listBackups: (projectPath) => run('project_list_backups', { projectPath }, expectBackups),
    /** `project_library_set_thumbnail`: stores a PNG (base64) as a project's library picture; answers its path. */
    setThumbnail: (path, pngBase64) => run('project_library_set_thumbnail', { path, pngBase64 }, expectPath),
  };
}
