// What the start screen needs from the project session: open a path, the
// open dialog, open a backup in place of its project, restore a backup as a
// copy, and the new-project dialog. They run on the application's project
// session (its flows and leave dialog) when the build has one; without it, on
// flows of their own whose leave guard never discards unsaved work. A screen
// may also hand over its own functions (tests).

import { projectPersistence } from '../persistence/controller.js';
import { createProjectFlows } from '../persistence/flows.js';
import { projectStem, withProjectExtension } from '../persistence/paths.js';
import { pickSavePath } from '../invoke-core/frame.js';

let provided = null;
let base = null;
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

function baseSession() {
  if (base) return base;
  const app = partners.appSession();
  const persistence = app?.persistence ?? projectPersistence();
  // Without the session's leave dialog, a failed save keeps the current album open.
  const askLeave = app?.askLeave ?? (async () => 'cancel');
  const flows =
    app?.flows ??
    createProjectFlows({
      persistence,
      askLeave,
      askBackup: async () => null,
      onNotice: (key, info) => noticeWatchers.forEach((w) => w(key, info)),
    });
  base = {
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
  return base;
}

// The areas the start screen works with when the build holds them: the
// new-project dialog (loaded on first use) and the application's project
// session. Filled by optional.js, which only the bundled page loads.
let partners = { loadNewProject: null, appSession: () => null };

export function setLibraryPartners(next) {
  partners = { ...partners, ...next };
}

/** True when the application's project session is part of the build (it then takes the opened files). */
export const hasAppSession = () => partners.appSession() !== null;

let newProjectOpener = null;

async function loadNewProjectOpener() {
  if (newProjectOpener) return newProjectOpener;
  if (!partners.loadNewProject) return null;
  const module = await partners.loadNewProject();
  newProjectOpener = typeof module.openNewProjectDialog === 'function' ? module.openNewProjectDialog : null;
  return newProjectOpener;
}

/** The session functions the screen calls. */
export function librarySession() {
  const shared = baseSession();
  const own = provided ?? {};
  return {
    openProjectAt: own.openProjectAt ?? shared.openProjectAt,
    openProjectDialog: own.openProjectDialog ?? shared.openProjectDialog,
    openFiles: own.openFiles ?? shared.openFiles,
    openBackup: own.openBackup ?? shared.openBackup,
    restoreBackupAsCopy: own.restoreBackupAsCopy ?? shared.restoreBackupAsCopy,
    async openNewProjectDialog(options) {
      const open = own.openNewProjectDialog ?? (await loadNewProjectOpener());
      if (!open) return false;
      return open(options);
    },
  };
}
