// The persistence controller: keeps the open album in step with its project
// file. Saves run one at a time through a serial queue; autosave writes 1200 ms
// after the last user change; a backup tick every five minutes writes a backup
// of a changed document. Results that arrive after the document was replaced
// (a new store session) are dropped.

import { createStore } from 'zustand/vanilla';
import { projectFileCommands } from './native.js';
import { documentStore, isDocumentDirty } from '../document/store.js';
import { loadDocumentJson } from '../document/migration.js';
import { IMAGE_RESOURCE_FOLDER } from '../document/model.js';
import { PersistenceError, persistenceInfo, toPersistenceError } from './errors.js';
import { isBackupPath } from './paths.js';
import { createProjectThumbnails } from './project-thumbnail.js';

export const AUTOSAVE_DELAY_MS = 1200;
export const BACKUP_INTERVAL_MS = 300_000;

const NO_PATH_INFO = Object.freeze({
  operation: 'save',
  path: null,
  code: 'no_path',
  message: 'The document was never saved to a file',
});

const initialPublished = () => ({
  filePath: null,
  saving: false,
  lastError: null,
  backupError: null,
  backupNote: null,
  lastSavedAtMs: null,
  indexWarning: null,
  autosavePaused: false,
});

/** The header's save status: "empty", "saving", "error", "dirty" or "saved", tested in that order. */
export function saveStatus(persistence, documentState) {
  if (!documentState.document) return 'empty';
  if (persistence.saving) return 'saving';
  const dirty = isDocumentDirty(documentState);
  if (persistence.lastError && dirty) return 'error';
  if (dirty || !persistence.filePath) return 'dirty';
  return 'saved';
}

/** Every resource id the document mentions outside its resource list. */
function mentionedResourceIds(document, ids) {
  const found = new Set();
  const walk = (value) => {
    if (typeof value === 'string') {
      if (ids.has(value)) found.add(value);
    } else if (Array.isArray(value)) {
      for (const item of value) walk(item);
    } else if (value !== null && typeof value === 'object') {
      for (const item of Object.values(value)) walk(item);
    }
  };
  for (const [key, value] of Object.entries(document)) {
    if (key !== 'resources') walk(value);
  }
  return found;
}

/** Drops resources nothing in the document refers to. */
export function dropUnreferencedResources(document) {
  if (!Array.isArray(document.resources) || document.resources.length === 0) return document;
  const ids = new Set(document.resources.map((r) => r.id));
  const used = mentionedResourceIds(document, ids);
  if (used.size === ids.size) return document;
  return { ...document, resources: document.resources.filter((r) => used.has(r.id)) };
}

function imageArchivePaths(document) {
  const out = [];
  const seen = new Set();
  for (const r of Array.isArray(document?.resources) ? document.resources : []) {
    if (r?.kind !== 'image' || typeof r.archivePath !== 'string' || seen.has(r.archivePath)) continue;
    seen.add(r.archivePath);
    out.push(r);
  }
  return out;
}

/**
 * Makes a controller. Options: `store` (the document store), `invoke` (the
 * command call), `currentSpreadId` () → the spread open in the editor or null,
 * `imageLoads` (path) → Promise<boolean> (the embedded-files hook: whether a
 * source file loads as an image), `prepare` (document) → document (puts back
 * references that temporary URLs replaced), `afterOpen` ({path, entries}) →
 * runs once a project was opened (resources), and the two intervals.
 */
export function createProjectPersistence({
  store = documentStore,
  invoke,
  currentSpreadId = () => null,
  imageLoads = async () => false,
  prepare = (document) => document,
  afterOpen = null,
  afterSave = null,
  autosaveDelayMs = AUTOSAVE_DELAY_MS,
  backupIntervalMs = BACKUP_INTERVAL_MS,
  log = console,
} = {}) {
  const files_ = projectFileCommands(invoke);
  const published = createStore(initialPublished);
  const get = () => published.getState();
  const set = (patch) => published.setState(patch);

  let session = 0;
  let queue = Promise.resolve();
  let inFlight = 0;
  let timer = null;
  let userChanged = false;
  let pauses = 0;
  let backupPending = false;
  let backupToken = null;
  let backupsDisabled = false;
  /** @type {{path: string, entries: Set<string>} | null} */
  let archive = null;
  let referenced = new Set();
  let unsubscribe = null;
  let backupTimer = null;
  let thumbnailForced = false;

  // Tells the project's thumbnail about a save that changed the file.
  function saved(document, path, modifiedMs, previousMs) {
    if (!afterSave || modifiedMs === previousMs) return;
    const forced = thumbnailForced;
    thumbnailForced = false;
    try {
      afterSave({ document, path, forced });
    } catch (error) {
      log.error?.(error);
    }
  }

  function noteReferenced(document) {
    for (const r of imageArchivePaths(document)) referenced.add(r.archivePath);
  }

  function recomputeSaving() {
    if (get().saving !== inFlight > 0) set({ saving: inFlight > 0 });
  }

  // ----- saved form

  function savedForm(document, path, { ownSpread = false } = {}) {
    const prepared = dropUnreferencedResources(prepare(document));
    const spread = ownSpread ? null : currentSpreadId();
    return {
      ...prepared,
      schemaVersion: 1,
      currentSpreadId: spread ?? prepared.currentSpreadId ?? null,
      filePath: path,
    };
  }

  async function embeddedFilesFor(document, entries) {
    const files = [];
    const sent = new Set();
    for (const r of imageArchivePaths(document)) {
      if (entries.has(r.archivePath) || typeof r.sourcePath !== 'string') continue;
      let loads = false;
      try {
        loads = await imageLoads(r.sourcePath);
      } catch {
        loads = false;
      }
      if (loads) {
        files.push({ archiveRelPath: r.archivePath, sourceDiskPath: r.sourcePath });
        sent.add(r.archivePath);
      }
    }
    return { files, sent };
  }

  // ----- autosave

  function clearTimer() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  function canAutosave() {
    const st = store.getState();
    const p = get();
    return (
      userChanged &&
      pauses === 0 &&
      p.filePath !== null &&
      p.lastError === null &&
      inFlight === 0 &&
      st.document !== null &&
      !st.transactionActive &&
      st.stateId !== st.savedStateId
    );
  }

  function armAutosave() {
    clearTimer();
    if (!canAutosave()) return;
    timer = setTimeout(() => {
      timer = null;
      if (canAutosave()) enqueueSave({ kind: 'current', autosave: true }).catch((error) => log.error?.(error));
    }, autosaveDelayMs);
  }

  // ----- store changes

  function resetSession() {
    session += 1;
    clearTimer();
    userChanged = false;
    backupPending = false;
    backupToken = null;
    backupsDisabled = false;
    archive = null;
    referenced = new Set();
    noteReferenced(store.getState().document);
    set({ ...initialPublished(), saving: inFlight > 0, autosavePaused: pauses > 0 });
  }

  function onStoreChange(state, prev) {
    if (state.sessionId !== prev.sessionId) {
      resetSession();
      return;
    }
    if (state.stateId !== prev.stateId) {
      backupPending = true;
      noteReferenced(state.document);
      if (state.lastChange === 'user') userChanged = true;
      if (get().lastError !== null) set({ lastError: null });
    }
    if (
      state.stateId !== prev.stateId ||
      state.transactionActive !== prev.transactionActive ||
      state.savedStateId !== prev.savedStateId
    ) {
      armAutosave();
    }
  }

  function waitNoTransaction() {
    if (!store.getState().transactionActive) return Promise.resolve();
    return new Promise((resolve) => {
      const stop = store.subscribe((state) => {
        if (!state.transactionActive) {
          stop();
          resolve();
        }
      });
    });
  }

  // ----- the queue

  function enqueue(task) {
    inFlight += 1;
    recomputeSaving();
    clearTimer();
    const run = queue.then(task).finally(() => {
      inFlight -= 1;
      recomputeSaving();
    });
    queue = run.catch(() => {});
    return run;
  }

  function enqueueSave(options) {
    const mySession = session;
    return enqueue(() => runSave(options, mySession)).finally(() => {
      if (mySession === session) armAutosave();
    });
  }

  async function runSave({ kind, path = null, autosave = false }, mySession) {
    await waitNoTransaction();
    if (mySession !== session) return false;
    const st = store.getState();
    if (!st.document) return false;
    const target = kind === 'saveAs' ? path : get().filePath;
    if (!target) {
      set({ lastError: { ...NO_PATH_INFO } });
      return false;
    }
    if (kind === 'current' && st.stateId === st.savedStateId && (autosave || get().lastError === null)) return true;

    const revision = st.revision;
    const stateId = st.stateId;
    const document = savedForm(st.document, target);
    const documentJson = JSON.stringify(document);
    try {
      const entries = archive?.entries ?? new Set();
      const { files, sent } = await embeddedFilesFor(document, entries);
      const images = imageArchivePaths(document);
      const keepEmbedded = images.map((r) => r.archivePath).filter((p) => entries.has(p) && !sent.has(p));
      const removeEmbedded =
        kind === 'saveAs'
          ? [...entries].filter((e) => e.startsWith(IMAGE_RESOURCE_FOLDER) && !referenced.has(e) && !sent.has(e))
          : [];
      let carryOver = { kind: 'none' };
      if (archive && archive.path === target) carryOver = { kind: 'target' };
      else if (archive) carryOver = { kind: 'archive', path: archive.path };
      const answer = await files_.save({ archivePath: target, documentJson, embeddedFiles: files, keepEmbedded, removeEmbedded, carryOver, revision });
      if (mySession !== session) return false;
      store.markSaved({ revision, stateId });
      archive = { path: answer.archivePath, entries: new Set(answer.embeddedEntries) };
      backupsDisabled = false;
      const previousMs = get().lastSavedAtMs;
      set({
        filePath: answer.archivePath,
        lastError: null,
        lastSavedAtMs: answer.modifiedMs,
        indexWarning: answer.indexWarning,
        backupNote: noteFor(answer.archivePath, answer.indexWarning),
      });
      saved(st.document, answer.archivePath, answer.modifiedMs, previousMs);
      return true;
    } catch (error) {
      if (mySession === session) set({ lastError: persistenceInfo('save', target, error) });
      return false;
    }
  }

  function noteFor(path, indexWarning) {
    if (isBackupPath(path)) return 'isBackup';
    if (indexWarning) return 'notInLibrary';
    return null;
  }

  // ----- backups

  async function backupTick() {
    if (backupToken !== null || backupsDisabled || !backupPending) return;
    const p = get();
    const st = store.getState();
    if (p.backupNote !== null || !st.document || !p.filePath || st.transactionActive) return;
    if (!archive || archive.path !== p.filePath) return;
    const mySession = session;
    const token = {};
    backupToken = token;
    backupPending = false;
    const projectPath = p.filePath;
    try {
      await files_.writeBackup(projectPath, savedForm(st.document, projectPath));
      if (mySession === session) set({ backupError: null });
    } catch (error) {
      if (mySession === session) {
        backupPending = true;
        const info = persistenceInfo('backup', projectPath, error);
        if (info.code === 'not_found' || info.code === 'index_corrupt') backupsDisabled = true;
        set({ backupError: info });
      }
    } finally {
      if (backupToken === token) backupToken = null;
    }
  }

  // ----- opening

  async function readProject(path) {
    try {
      const answer = await files_.load(path);
      const { doc, upgraded } = loadDocumentJson(answer.documentJson);
      return { answer, doc, upgraded };
    } catch (error) {
      throw toPersistenceError('open', path, error);
    }
  }

  // Loads a document read from (or just written to) the archive the backend
  // answered with; `filePath` is where the next save goes (the archive itself
  // unless a backup stands in for its project).
  function loadInto(doc, answer, { filePath = answer.archivePath, saved }) {
    const { archivePath, embeddedEntries: entries, indexWarning, modifiedMs } = answer;
    store.load(doc, { saved });
    archive = { path: archivePath, entries: new Set(entries) };
    backupPending = !saved;
    set({
      filePath,
      lastSavedAtMs: modifiedMs,
      indexWarning,
      backupNote: noteFor(filePath, indexWarning),
    });
    const opened = { path: filePath, archivePath, entries: [...entries], session };
    if (afterOpen) {
      Promise.resolve()
        .then(() => afterOpen(opened, { isCurrent: () => opened.session === session }))
        .catch((error) => log.error?.('Project resources could not be restored', error));
    }
    return opened;
  }

  const controller = {
    /** The published state (a zustand vanilla store). */
    state: published,
    getState: get,
    subscribe: published.subscribe,
    currentDocument: () => store.getState().document,

    start() {
      if (unsubscribe) return controller.stop;
      unsubscribe = store.subscribe(onStoreChange);
      backupTimer = setInterval(() => {
        backupTick().catch((error) => log.error?.(error));
      }, backupIntervalMs);
      armAutosave();
      return controller.stop;
    },

    stop() {
      unsubscribe?.();
      unsubscribe = null;
      if (backupTimer !== null) clearInterval(backupTimer);
      backupTimer = null;
      clearTimer();
    },

    async open(path) {
      const { answer, doc, upgraded } = await readProject(path);
      return loadInto(doc, answer, { saved: !upgraded });
    },

    /** Loads a backup in place of its project, unsaved: the next save writes it into the project file. */
    async openBackup(backupPath, projectPath) {
      const { answer, doc } = await readProject(backupPath);
      return loadInto(doc, answer, { filePath: projectPath, saved: false });
    },

    /** Saves a backup as a new project at `newPath` and opens that copy. */
    async restoreBackupAsCopy(backupPath, newPath) {
      const { answer, doc } = await readProject(backupPath);
      const entries = new Set(answer.embeddedEntries);
      return writeNew(doc, newPath, {
        keepEmbedded: imageArchivePaths(dropUnreferencedResources(doc))
          .map((r) => r.archivePath)
          .filter((p) => entries.has(p)),
        carryOver: { kind: 'archive', path: answer.archivePath },
        sendFiles: false,
      });
    },

    /** Saves a new document at `path` and opens it. */
    async createAt(document, path) {
      return writeNew(document, path, { keepEmbedded: [], carryOver: { kind: 'none' }, sendFiles: true });
    },

    save() {
      if (!get().filePath) {
        return Promise.reject(
          new PersistenceError({
            operation: 'save',
            path: null,
            code: 'no_path',
            message: 'The document has no file path yet; use saveAs',
          }),
        );
      }
      const st = store.getState();
      if (st.document && !isDocumentDirty(st) && get().lastError === null) return controller.idle().then(() => true);
      return enqueueSave({ kind: 'current' });
    },

    saveAs(path) {
      return enqueueSave({ kind: 'saveAs', path });
    },

    /** The next save refreshes the project's thumbnail even when one was made a moment ago (an explicit Save). */
    forceNextThumbnail() {
      thumbnailForced = true;
    },

    /** Commits an open gesture, waits for the queue and saves what is left; true when nothing is unsaved. */
    async flush() {
      if (store.getState().transactionActive) store.commit();
      await controller.idle();
      const st = store.getState();
      if (!st.document || !isDocumentDirty(st)) return true;
      const ok = await enqueueSave({ kind: 'current' });
      return ok && !isDocumentDirty(store.getState());
    },

    pauseAutosave() {
      pauses += 1;
      set({ autosavePaused: true });
      clearTimer();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        pauses -= 1;
        set({ autosavePaused: pauses > 0 });
        armAutosave();
      };
    },

    close() {
      store.close();
    },

    idle() {
      return queue;
    },

    /**
     * Runs `step` after making sure nothing is lost: saves, and when that fails
     * asks `ask` ({reason, code, lastSavedAtMs}) → "retry" | "cancel" | "leave".
     * Answers false when the user cancelled; else the step's own result.
     */
    async leave(reason, step, ask) {
      const release = controller.pauseAutosave();
      try {
        for (;;) {
          let ok;
          try {
            ok = await controller.flush();
          } catch (error) {
            log.error?.(error);
            ok = false;
          }
          if (ok) break;
          const p = get();
          const choice = await ask({
            reason,
            code: p.lastError?.code ?? 'internal',
            lastSavedAtMs: p.lastSavedAtMs,
          });
          if (choice === 'retry') continue;
          if (choice === 'leave') break;
          return false;
        }
        await step();
        return true;
      } finally {
        release();
      }
    },

    /** Writes a backup now when the tick's conditions hold (the interval calls this). */
    backupNow: () => backupTick(),
  };

  function writeNew(document, path, { keepEmbedded, carryOver, sendFiles }) {
    const run = enqueue(async () => {
      try {
        const form = savedForm(document, path, { ownSpread: true });
        const { files } = sendFiles ? await embeddedFilesFor(form, new Set()) : { files: [] };
        const answer = await files_.save({
          archivePath: path,
          documentJson: JSON.stringify(form),
          embeddedFiles: files,
          keepEmbedded,
          removeEmbedded: [],
          carryOver,
          revision: 0,
        });
        return { answer, form };
      } catch (error) {
        throw toPersistenceError('save', path, error);
      }
    });
    return run.then(({ answer, form }) => {
      const opened = loadInto({ ...form, filePath: answer.archivePath }, answer, { saved: true });
      saved(store.getState().document, answer.archivePath, answer.modifiedMs, null);
      return opened;
    });
  }

  return controller;
}

let shared = null;
const hooks = {
  currentSpreadId: () => null,
  imageLoads: async () => false,
  prepare: (document) => document,
  afterOpen: null,
};
let thumbnails = null;

/**
 * Fills the application controller's hooks (the open spread, the
 * embedded-files check, the prepare hook and the resources step after an
 * open); the screens and the resource registry set them when they load.
 */
export function setPersistenceHooks(next) {
  for (const key of Object.keys(hooks)) if (next[key] !== undefined) hooks[key] = next[key];
}

/** The application's controller, made and started on first use. */
export function projectPersistence() {
  if (!shared) {
    shared = createProjectPersistence({
      currentSpreadId: () => hooks.currentSpreadId(),
      imageLoads: (path) => hooks.imageLoads(path),
      prepare: (document) => hooks.prepare(document),
      afterOpen: (opened, ctx) => hooks.afterOpen?.(opened, ctx),
      afterSave: ({ document, path, forced }) => {
        thumbnails ??= createProjectThumbnails();
        thumbnails.request({ document, path, force: forced }).catch(() => {});
      },
    });
    shared.start();
  }
  return shared;
}
