// The document store: the open album document, its history and the flags the
// screens read (undo/redo labels, dirty state, session). Built on a zustand
// vanilla store so it runs without React; components read it with `useStore`.

import { createStore } from 'zustand/vanilla';
import { DocumentReplacedError, describeDocumentError } from './errors.js';
import { EditHistory, commandOf } from './history.js';

/** The document is dirty when its state differs from the saved one or a gesture is open. */
export function isDocumentDirty(state) {
  return state.document !== null && (state.stateId !== state.savedStateId || state.transactionActive);
}

/**
 * Makes a document store. The application uses the one `documentStore` below;
 * tests make their own.
 */
export function createDocumentStore({ maxDepth } = {}) {
  const history = new EditHistory(maxDepth === undefined ? {} : { maxDepth });
  /** Background edits waiting for the open gesture to end. */
  let queue = [];
  let drainScheduled = false;
  let draining = false;

  const historyFlags = () => ({
    stateId: history.currentStateId,
    canUndo: history.canUndo,
    canRedo: history.canRedo,
    undoLabel: history.undoLabel,
    redoLabel: history.redoLabel,
    transactionActive: history.isTransactionActive,
  });

  const api = createStore(() => ({
    document: null,
    revision: 0,
    savedRevision: 0,
    stateId: history.currentStateId,
    savedStateId: history.currentStateId,
    canUndo: false,
    canRedo: false,
    undoLabel: null,
    redoLabel: null,
    transactionActive: false,
    sessionId: 0,
    lastChange: 'load',
  }));
  const { getState, setState } = api;

  function publish(document, lastChange = 'user') {
    const state = getState();
    const changed = document !== state.document;
    setState({
      document,
      revision: changed ? state.revision + 1 : state.revision,
      ...(changed ? { lastChange } : {}),
      ...historyFlags(),
    });
  }

  function rejectQueue() {
    const pending = queue;
    queue = [];
    for (const item of pending) item.reject(new DocumentReplacedError());
  }

  function requireDocument() {
    const { document } = getState();
    if (!document) throw new Error('No document is open');
    return document;
  }

  function drainQueue() {
    if (draining) return;
    draining = true;
    try {
      while (queue.length > 0 && !history.isTransactionActive && getState().document) {
        const item = queue.shift();
        try {
          item.resolve(runExecute(item.build));
        } catch (error) {
          item.reject(error);
        }
      }
    } finally {
      draining = false;
    }
  }

  function scheduleDrain() {
    if (drainScheduled) return;
    drainScheduled = true;
    queueMicrotask(() => {
      drainScheduled = false;
      drainQueue();
    });
  }

  function runExecute(build) {
    let document = requireDocument();
    let committed = false;
    if (history.isTransactionActive) {
      const result = history.commit(document);
      committed = result.changed;
      publish(result.doc);
      document = result.doc;
    }
    const command = commandOf(build(document));
    const result = history.execute(document, command);
    publish(result.doc);
    return result.changed || committed;
  }

  const actions = {
    /** Opens a document; `saved` false marks it as never saved in this form. */
    load(document, { saved = true } = {}) {
      rejectQueue();
      history.clear();
      const state = getState();
      const revision = state.revision + 1;
      setState({
        document,
        revision,
        savedRevision: saved ? revision : -1,
        savedStateId: saved ? history.currentStateId : -1,
        sessionId: state.sessionId + 1,
        lastChange: 'load',
        ...historyFlags(),
      });
    },

    close() {
      rejectQueue();
      history.clear();
      const state = getState();
      setState({
        document: null,
        revision: state.revision + 1,
        savedStateId: history.currentStateId,
        sessionId: state.sessionId + 1,
        lastChange: 'load',
        ...historyFlags(),
      });
    },

    /** Builds a command from the current document and runs it; true when the document changed. */
    execute(build) {
      try {
        return runExecute(build);
      } finally {
        scheduleDrain();
      }
    },

    /** Runs now, or after the open gesture ends; rejected when the album is closed or replaced first. */
    executeBackground(build) {
      if (!getState().document) return Promise.reject(new DocumentReplacedError());
      if (!history.isTransactionActive) {
        try {
          return Promise.resolve(actions.execute(build));
        } catch (error) {
          return Promise.reject(error);
        }
      }
      return new Promise((resolve, reject) => {
        queue.push({ build, resolve, reject });
      });
    },

    undo() {
      const { document } = getState();
      if (!document) return false;
      const result = history.undo(document);
      publish(result.doc);
      drainQueue();
      return result.changed;
    },

    redo() {
      const { document } = getState();
      if (!document) return false;
      const result = history.redo(document);
      publish(result.doc);
      drainQueue();
      return result.changed;
    },

    /** Opens a gesture: previews show live and the commit lands as one step. */
    begin(label) {
      const base = history.begin(requireDocument(), label);
      publish(base);
    },

    preview(build) {
      publish(history.preview(build));
    },

    commit() {
      const { document } = getState();
      if (!document || !history.isTransactionActive) return false;
      const result = history.commit(document);
      publish(result.doc);
      drainQueue();
      return result.changed;
    },

    cancel() {
      const base = history.cancel();
      if (base) publish(base);
      else setState(historyFlags());
      drainQueue();
    },

    /**
     * A change the program makes on its own (relink, refreshed proxies): not an
     * undo step. With `preserveSaved`, a clean project stays clean.
     */
    applySystemUpdate(patch, { preserveSaved = false } = {}) {
      const before = getState();
      const document = requireDocument();
      const wasClean = !isDocumentDirty(before);
      const patched = history.applySystemPatch(document, patch);
      if (patched === document) return false;
      publish(patched, 'system');
      // Every state id was renamed, so the old saved id matches nothing now
      // unless the caller asks to keep a clean project clean.
      if (preserveSaved && wasClean) setState({ savedStateId: history.currentStateId });
      return true;
    },

    /** Remembers what was written to disk: the given revision and state id, or the current ones. */
    markSaved(target) {
      const state = getState();
      setState({
        savedRevision: target?.revision ?? state.revision,
        savedStateId: target?.stateId ?? state.stateId,
      });
    },

    /** The history list: undo steps from the oldest, then redo steps. */
    historyEntries() {
      return history.entries;
    },
  };

  api.setState(actions);
  return Object.assign(api, actions);
}

/** The application's one document store. */
export const documentStore = createDocumentStore();

/**
 * Runs an edit for a screen: any thrown error goes to `report` (the feedback
 * API's shape: {level, title, message}) and the result is false.
 */
export function runDocumentEdit(store, build, { report, title, locale } = {}) {
  try {
    return store.execute(build);
  } catch (error) {
    const shown = describeDocumentError(error, { title, locale });
    if (shown.level === 'error' && error?.name !== 'DocumentMigrationError') console.error(error);
    if (report) report(shown, error);
    return false;
  }
}
