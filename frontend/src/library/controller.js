// The start screen's state and actions: loading the library (stale answers
// ignored), the screen state (search, sort, view, folder, selection, copied
// paths, banners, the one open dialog) and the library and file actions,
// each followed by a reload.

import { createStore } from 'zustand/vanilla';
import { fileUrl, isDesktopApp } from '../invoke-core/bridge.js';
import { setRecentMenu } from '../invoke-core/frame.js';
import { libraryCommands } from '../invoke-core/library.js';
import { recentMenuItems } from '../commands/recent.js';
import { readRecentMenuClearedAtMs } from '../prefs/keys.js';
import { documentStore } from '../document/store.js';
import { projectPersistence } from '../persistence/controller.js';
import { failureCode } from '../persistence/errors.js';
import { formatText } from '../i18n/fill.js';
import { currentLocale } from '../i18n/language.js';
import { libraryTexts } from './texts.js';
import {
  SORTS,
  VIEWS,
  displayName,
  emptySelection,
  filterItems,
  libraryFromListing,
  nameCollator,
  pruneSelection,
  shownFolderId,
  sortBackups,
  sortItems,
} from './model.js';
import { librarySession } from './session.js';

/** Flushes the open album; fails with the save's error when something stays unsaved. */
async function flushOpenProject() {
  const persistence = projectPersistence();
  if (await persistence.flush()) return;
  throw persistence.getState().lastError ?? { code: 'internal', message: 'The open project could not be saved' };
}

async function updateRecentMenu(projects, log) {
  try {
    await setRecentMenu(recentMenuItems(projects, readRecentMenuClearedAtMs(log, globalThis.localStorage)));
  } catch (error) {
    log.warn?.('Could not update the Open Recent menu', error);
  }
}

/**
 * The project open in the editor: the file the session loaded the album from
 * (after a backup restore that is the project, not the backup), else the
 * document's own path.
 */
function openProjectPath() {
  const document = documentStore.getState().document;
  if (!document) return null;
  return projectPersistence().getState().filePath ?? document.filePath ?? null;
}

const initialScreen = {
  search: '',
  sort: 'recent',
  view: 'grid',
  activeFolderId: null,
  selection: emptySelection,
  copiedPaths: [],
  actionError: null,
  info: null,
  dialog: null,
};

/**
 * Options (all replaceable in tests): `invoke`, `isDesktop`, `openPath` () →
 * the path of the project open in the editor, `flushOpen` () (throws when the
 * open project could not be saved), `session` () → the session functions,
 * `updateRecent` (projects), `locale` (), `assetUrl`.
 */
export function createLibraryController({
  invoke,
  isDesktop = isDesktopApp,
  openPath = openProjectPath,
  flushOpen = flushOpenProject,
  session = librarySession,
  updateRecent = null,
  locale = currentLocale,
  assetUrl = fileUrl,
  log = console,
} = {}) {
  const commands = libraryCommands(invoke);
  const store = createStore(() => ({
    load: { status: isDesktop() ? 'loading' : 'desktopOnly' },
    projects: [],
    folders: [],
    ...initialScreen,
  }));
  const get = () => store.getState();
  const set = (patch) => store.setState(patch);
  let latest = 0;
  let collator = null;
  let collatorLocale = null;
  const texts = () => libraryTexts[locale()] ?? libraryTexts.vi;

  function sorter() {
    const l = locale();
    if (collator === null || collatorLocale !== l) {
      collator = nameCollator(l);
      collatorLocale = l;
    }
    return collator;
  }

  /** The items shown, in their order. */
  function shown(state = get()) {
    const folderId = shownFolderId(state.activeFolderId, state.folders);
    return sortItems(filterItems(state.projects, { folderId, search: state.search }), state.sort, sorter());
  }

  /** Applies a patch and keeps only shown items selected. */
  function setScreen(patch) {
    set(patch);
    const state = get();
    const selection = pruneSelection(state.selection, shown(state).map((i) => i.key));
    if (selection !== state.selection) set({ selection });
  }

  const itemsOf = (paths) => {
    const byPath = new Map(get().projects.map((p) => [p.path, p]));
    return paths.map((p) => byPath.get(p)).filter(Boolean);
  };

  async function load() {
    if (!isDesktop()) {
      set({ load: { status: 'desktopOnly' } });
      return;
    }
    const id = ++latest;
    let answer;
    try {
      answer = await commands.list();
    } catch (error) {
      if (id !== latest) return;
      const { code, message } = failureCode(error);
      set({ load: code === 'index_corrupt' ? { status: 'corrupt' } : { status: 'error', code, message } });
      return;
    }
    if (id !== latest) return;
    const library = libraryFromListing(answer, assetUrl);
    const patch = { load: { status: 'ready' }, ...library };
    if (!library.folders.some((f) => f.id === get().activeFolderId)) patch.activeFolderId = null;
    setScreen(patch);
    if (updateRecent) updateRecent(answer.projects ?? []);
    else updateRecentMenu(Array.isArray(answer?.projects) ? answer.projects : [], log);
  }

  /** Clears the action error, runs the commands, shows a failure, reloads in every case. */
  async function runAction(run) {
    set({ actionError: null });
    try {
      return await run();
    } catch (error) {
      set({ actionError: failureCode(error) });
      return undefined;
    } finally {
      await load();
    }
  }

  /**
   * Runs an open from the screen. When it does not end in an open project (the
   * file vanished, it could not be read, the person cancelled), the screen
   * stays and the library is read again, so its items show what the backend
   * now knows (a vanished file as missing) rather than what they showed before.
   */
  async function openThenRead(run) {
    let opened = false;
    try {
      opened = await run();
      return opened;
    } finally {
      if (!opened) await load();
    }
  }

  async function duplicatePaths(paths) {
    const items = itemsOf(paths);
    const open = openPath();
    if (open !== null && items.some((i) => i.path === open)) await flushOpen();
    const t = texts();
    for (const item of items) {
      await commands.duplicate(item.path, formatText(t.duplicateName, { name: displayName(item) }));
    }
  }

  const controller = {
    store,
    getState: get,
    shown,
    load,

    retry() {
      set({ load: { status: 'loading' } });
      return load();
    },

    // ----- screen state

    setSearch: (search) => setScreen({ search }),
    setSort: (sort) => SORTS.includes(sort) && setScreen({ sort }),
    setView: (view) => VIEWS.includes(view) && set({ view }),
    setActiveFolder: (activeFolderId) => setScreen({ activeFolderId }),
    setSelection: (selection) => set({ selection }),
    clearSelection: () => set({ selection: emptySelection }),
    dismissActionError: () => set({ actionError: null }),
    dismissInfo: () => set({ info: null }),
    openDialog: (dialog) => set({ dialog }),
    closeDialog: () => set({ dialog: null }),
    /** The selected items, in the shown order. */
    selectedItems() {
      const keys = new Set(get().selection.keys);
      return shown().filter((i) => keys.has(i.key));
    },
    openPath,

    // ----- opening

    async open(item) {
      set({ actionError: null });
      if (!item.exists) {
        set({ actionError: { code: 'not_found', message: item.path } });
        await load();
        return false;
      }
      return openThenRead(() => session().openProjectAt(item.path));
    },
    openDialogToPick: () => openThenRead(() => session().openProjectDialog()),
    newProject: (options) => session().openNewProjectDialog(options),

    // ----- item actions

    rename: (item, newName) =>
      runAction(async () => {
        const { path } = await commands.rename(item.path, newName);
        set({ selection: { keys: [path], anchor: path, focus: path } });
      }),
    duplicate: (paths) => runAction(() => duplicatePaths(paths)),
    moveToFolder: (paths, folderId) =>
      runAction(() => commands.moveToFolder(paths, folderId)),
    reveal: (item) => runAction(() => commands.reveal(item.path)),
    forget: (paths) => runAction(() => commands.forget(paths)),
    trash: (paths) =>
      runAction(async () => {
        for (const path of paths) await commands.moveToTrash(path);
      }),

    copy() {
      set({ copiedPaths: controller.selectedItems().map((i) => i.path) });
    },
    /** Duplicates the copied projects that still exist (read afresh from the library). */
    paste() {
      const copied = get().copiedPaths;
      if (copied.length === 0) return Promise.resolve();
      return runAction(async () => {
        const fresh = libraryFromListing(await commands.list(), assetUrl);
        const existing = new Set(fresh.projects.filter((p) => p.exists).map((p) => p.path));
        set({ projects: fresh.projects, folders: fresh.folders });
        const still = copied.filter((p) => existing.has(p));
        if (still.length > 0) await duplicatePaths(still);
      });
    },

    // ----- folders

    createFolder: (name) => runAction(() => commands.createFolder(name)),
    renameFolder: (folderId, name) => runAction(() => commands.renameFolder(folderId, name)),
    deleteFolder: (folderId) =>
      runAction(async () => {
        await commands.deleteFolder(folderId);
        if (get().activeFolderId === folderId) setScreen({ activeFolderId: null });
      }),

    // ----- damaged index and backups

    resetIndex: () =>
      runAction(async () => {
        const path = await commands.resetCorruptIndex();
        set({ info: { key: 'corruptResetDone', values: { path: String(path) } } });
      }),
    async listBackups(projectPath) {
      return sortBackups(await commands.listBackups(projectPath));
    },
    openBackup: (backupPath, projectPath) => openThenRead(() => session().openBackup(backupPath, projectPath)),
    restoreBackupAsCopy: (backupPath, projectPath) => openThenRead(() => session().restoreBackupAsCopy(backupPath, projectPath)),
  };
  return controller;
}
