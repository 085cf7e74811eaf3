// The project session's flows without their screens: opening (backups
// included), saving, Save As, new project, closing, quitting, opened files and
// the menu commands. Dialogs and notices come in as functions so that the
// screen that mounts the session decides how they look.

import { pickOpenPaths, pickSavePath, confirmQuit, takePendingOpenFiles } from '../invoke-core/frame.js';
import { refreshRecentMenu, clearRecentMenu } from '../commands/recent.js';
import { backupProjectOf, defaultProjectFileName, projectStem, withProjectExtension } from './paths.js';
import { failureCode } from './errors.js';
import { libraryCommands } from '../invoke-core/library.js';

/**
 * Options: `persistence` (the controller); `askLeave` ({reason, code,
 * lastSavedAtMs}) → "retry" | "cancel" | "leave"; `askBackup` ({backupPath,
 * projectPath}) → "restore" | "copy" | null; `onNotice` (key, {kind, code,
 * values}); `onProjectOpened` (path); `onNewProjectRequested` (); `createDocument`
 * (options) → document; `dialogTitles` () → {open, save} (the pickers' titles
 * in the interface language); and the native calls (replaceable in tests).
 */
export function createProjectFlows({
  persistence,
  askLeave,
  askBackup,
  onNotice = () => {},
  onProjectOpened = () => {},
  onNewProjectRequested = () => {},
  createDocument = null,
  invoke,
  pickOpen = pickOpenPaths,
  pickSave = pickSavePath,
  confirm = confirmQuit,
  takePending = takePendingOpenFiles,
  refreshRecent = () => refreshRecentMenu(),
  clearRecent = () => clearRecentMenu(),
  dialogTitles = () => ({ open: 'Open Nubo project', save: 'Save Nubo project' }),
  log = console,
}) {
  let dialogOpen = false;
  let quitting = false;

  const fail = (key, error) => onNotice(key, { kind: 'error', ...failureCode(error) });

  const guard = (reason, step) => persistence.leave(reason, step, (question) => askLeave(question));

  // Loads a project under the leave guard ("switch"); when one was opened,
  // refreshes Open Recent, tells `notice` (if any) and reports the project.
  async function switchTo(load, notice = null) {
    let opened = null;
    const went = await guard('switch', async () => {
      opened = await load();
    });
    if (!went || !opened) return false;
    await refreshRecent();
    if (notice) onNotice(notice, { kind: 'info' });
    onProjectOpened(opened.path);
    return true;
  }

  async function withDialog(run) {
    if (dialogOpen) return null;
    dialogOpen = true;
    try {
      return await run();
    } finally {
      dialogOpen = false;
    }
  }

  async function openProjectAt(path) {
    try {
      if (persistence.getState().filePath === path) {
        onProjectOpened(path);
        return true;
      }
      const backup = backupProjectOf(path);
      if (backup) return await openBackupFlow(path, backup.projectPath);
      return await switchTo(() => persistence.open(path));
    } catch (error) {
      fail('openFailed', error);
      return false;
    }
  }

  async function openBackupFlow(backupPath, projectPath) {
    const choice = await askBackup({ backupPath, projectPath });
    if (choice === 'restore') {
      return switchTo(() => persistence.openBackup(backupPath, projectPath), 'backupOpened');
    }
    if (choice === 'copy') {
      const chosen = await withDialog(() =>
        pickSave({ kind: 'projectFile', defaultName: projectStem(projectPath), title: dialogTitles().save }),
      );
      if (!chosen) return false;
      return switchTo(() => persistence.restoreBackupAsCopy(backupPath, withProjectExtension(chosen)), 'backupCopied');
    }
    return false;
  }

  const hasDocument = () => Boolean(persistence.currentDocument?.());

  async function save() {
    // Nothing is open (the library): Save and Save As have nothing to write.
    if (!hasDocument()) return false;
    if (!persistence.getState().filePath) return saveAs();
    try {
      persistence.forceNextThumbnail?.();
      const ok = await persistence.save();
      if (ok) await refreshRecent();
      else fail('saveFailed', { code: persistence.getState().lastError?.code ?? 'internal' });
      return ok;
    } catch (error) {
      fail('saveFailed', error);
      return false;
    }
  }

  async function saveAs(document = null) {
    try {
      const doc = document ?? persistence.currentDocument?.() ?? null;
      if (!doc) return false;
      const chosen = await withDialog(() =>
        pickSave({ kind: 'projectFile', defaultName: defaultProjectFileName(doc), title: dialogTitles().save }),
      );
      if (!chosen) return false;
      persistence.forceNextThumbnail?.();
      const ok = await persistence.saveAs(withProjectExtension(chosen));
      if (ok) await refreshRecent();
      else fail('saveFailed', { code: persistence.getState().lastError?.code ?? 'internal' });
      return ok;
    } catch (error) {
      fail('saveFailed', error);
      return false;
    }
  }

  const flows = {
    openProjectAt,
    save,
    saveAs,

    async openProjectDialog() {
      try {
        const paths = await withDialog(() => pickOpen({ kind: 'projectFile', title: dialogTitles().open }));
        if (!paths || paths.length === 0) return false;
        return await openProjectAt(paths[0]);
      } catch (error) {
        fail('openFailed', error);
        return false;
      }
    },

    async newProject(options) {
      try {
        return await switchTo(() => {
          const document = createDocument(options);
          return persistence.createAt(document, document.filePath ?? options.filePath);
        });
      } catch (error) {
        fail('saveFailed', error);
        return false;
      }
    },

    closeProject: () => guard('close', () => persistence.close()),
    leaveToDashboard: () => guard('close', () => {}),

    async requestQuit() {
      if (quitting) return false;
      quitting = true;
      try {
        const went = await guard('quit', () => {});
        if (!went) return false;
        await confirm();
        return true;
      } catch (error) {
        fail('quitFailed', error);
        return false;
      } finally {
        quitting = false;
      }
    },

    /** "app:open-files" and the pending files: the others join the library, the first opens. */
    async openFiles(paths) {
      if (!Array.isArray(paths) || paths.length === 0) return;
      for (const path of paths.slice(1)) {
        try {
          await libraryCommands(invoke).register(path);
        } catch (error) {
          onNotice('openFailed', { kind: 'error', path, ...failureCode(error) });
        }
      }
      await openProjectAt(paths[0]);
    },

    async drainPendingOpenFiles() {
      try {
        await flows.openFiles(await takePending());
      } catch (error) {
        log.warn?.('Could not read the files waiting to open', error);
      }
    },

    /** Runs a menu command of the session; false for ids it does not handle. */
    handleMenuCommand(id, payload = {}) {
      switch (id) {
        case 'save':
          save();
          return true;
        case 'save-as':
          saveAs();
          return true;
        case 'open-project':
          flows.openProjectDialog();
          return true;
        case 'new-project':
          onNewProjectRequested();
          return true;
        case 'open-recent':
          if (typeof payload?.path !== 'string' || payload.path === '') log.error?.('open-recent without a path');
          else openProjectAt(payload.path);
          return true;
        case 'clear-recent':
          clearRecent();
          return true;
        default:
          return false;
      }
    },
  };
  return flows;
}
