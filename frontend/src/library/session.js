// What the start screen needs from the project session: open a path, the
// open dialog, open a backup in place of its project, restore a backup as a
// copy, and the new-project dialog. They run on the application's project
// session (its flows and its leave dialog); a screen may hand over its own
// functions instead (tests).

import { projectSession } from '../session/session.js';
import { projectStem, withProjectExtension } from '../persistence/paths.js';
import { pickSavePath } from '../invoke-core/frame.js';

let provided = null;

/**
 * Hands over functions ({openProjectAt, openProjectDialog, openBackup,
 * restoreBackupAsCopy, openNewProjectDialog}) used instead of the session's;
 * missing ones stay the session's. Answers the function that takes them back.
 */
export function provideLibrarySession(session) {
  provided = session;
  return () => {
    if (provided === session) provided = null;
  };
}

/** The new-project dialog's opener, loaded on first use. */
async function loadNewProjectOpener() {
  const module = await import('../new-project/index.js');
  return module.openNewProjectDialog;
}

function sessionFunctions() {
  const { flows, persistence, askLeave } = projectSession();
  return {
    openProjectAt: (path) => flows.openProjectAt(path),
    openProjectDialog: () => flows.openProjectDialog(),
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
}

/** The session functions the screen calls. */
export function librarySession() {
  const own = provided ?? {};
  const shared = own.openProjectAt && own.openProjectDialog && own.openBackup && own.restoreBackupAsCopy ? {} : sessionFunctions();
  return {
    openProjectAt: own.openProjectAt ?? shared.openProjectAt,
    openProjectDialog: own.openProjectDialog ?? shared.openProjectDialog,
    openBackup: own.openBackup ?? shared.openBackup,
    restoreBackupAsCopy: own.restoreBackupAsCopy ?? shared.restoreBackupAsCopy,
    async openNewProjectDialog(options) {
      const open = own.openNewProjectDialog ?? (await loadNewProjectOpener());
      if (!open) return false;
      return open(options);
    },
  };
}
