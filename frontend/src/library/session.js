// What the start screen needs from the project session: open a path, the
// open dialog, open a backup in place of its project, restore a backup as a
// copy, and the new-project dialog. The project session provides these when
// it mounts; until then the screen uses the persistence flows directly, with
// a leave guard that never discards unsaved work.

import { projectPersistence } from '../persistence/controller.js';
import { createProjectFlows } from '../persistence/flows.js';
import { projectStem, withProjectExtension } from '../persistence/paths.js';
import { pickSavePath } from '../invoke-core/frame.js';

let provided = null;
let fallback = null;
const noticeWatchers = new Set();

/**
 * The project session hands over its own functions ({openProjectAt,
 * openProjectDialog, openBackup, restoreBackupAsCopy, openNewProjectDialog});
 * missing ones fall back. Answers the function that takes them back.
 */
export function provideLibrarySession(session) {
  provided = session;
  return () => {
    if (provided === session) provided = null;
  };
}

/** Notices of the fallback flows (a failed open): the screen shows them in its banner. */
export function subscribeLibraryNotices(watcher) {
  noticeWatchers.add(watcher);
  return () => noticeWatchers.delete(watcher);
}

function fallbackSession() {
  if (fallback) return fallback;
  const persistence = projectPersistence();
  // Without the session's leave dialog, a failed save keeps the current album open.
  const askLeave = async () => 'cancel';
  const flows = createProjectFlows({
    persistence,
    askLeave,
    askBackup: async () => null,
    onNotice: (key, info) => noticeWatchers.forEach((w) => w(key, info)),
  });
  fallback = {
    openProjectAt: (path) => flows.openProjectAt(path),
    openProjectDialog: () => flows.openProjectDialog(),
    openFiles: (paths) => flows.openFiles(paths),
    openBackup: (backupPath, projectPath) =>
      persistence.leave('switch', () => persistence.openBackup(backupPath, projectPath), askLeave),
    async restoreBackupAsCopy(backupPath, projectPath) {
      const chosen = await pickSavePath({ kind: 'projectFile', defaultName: projectStem(projectPath), title: 'Save Nubo project' });
      if (!chosen) return false;
      return persistence.leave(
        'switch',
        () => persistence.restoreBackupAsCopy(backupPath, withProjectExtension(chosen)),
        askLeave,
      );
    },
  };
  return fallback;
}

let newProjectOpener = null;

/** Loads `openNewProjectDialog` from the new-project module when it is there. */
async function loadNewProjectOpener() {
  if (newProjectOpener) return newProjectOpener;
  const modules = import.meta.glob?.('../new-project/index.js') ?? {};
  const load = modules['../new-project/index.js'];
  if (!load) return null;
  const module = await load();
  newProjectOpener = typeof module.openNewProjectDialog === 'function' ? module.openNewProjectDialog : null;
  return newProjectOpener;
}

/** The session functions the screen calls. */
export function librarySession() {
  const base = fallbackSession();
  const own = provided ?? {};
  return {
    openProjectAt: own.openProjectAt ?? base.openProjectAt,
    openProjectDialog: own.openProjectDialog ?? base.openProjectDialog,
    openFiles: own.openFiles ?? base.openFiles,
    openBackup: own.openBackup ?? base.openBackup,
    restoreBackupAsCopy: own.restoreBackupAsCopy ?? base.restoreBackupAsCopy,
    async openNewProjectDialog(options) {
      const open = own.openNewProjectDialog ?? (await loadNewProjectOpener());
      if (!open) return false;
      return open(options);
    },
  };
}
