// The project session without React: the flows of the persistence package
// wired to the screens that use it. The first screen that attaches wires the
// session menu commands, "app:quit-requested" and the opened-files inbox; the
// last one to go unwires them. The leave and backup questions wait in a small
// store until the mounted dialog host answers them.

import { createStore } from 'zustand/vanilla';
import { subscribeNative } from '../invoke-core/bridge.js';
import { libraryCommands } from '../invoke-core/library.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { createDocument as createAlbumDocument } from '../document/model.js';
import { projectPersistence } from '../persistence/controller.js';
import { createProjectFlows } from '../persistence/flows.js';
import { failureCode } from '../persistence/errors.js';
import { currentLocale } from '../i18n/language.js';
import { toastStore } from '../ui/toast-queue.js';
import { failureDetails } from '../ui/failure.js';
import { openedFiles } from '../bootstrap/frame-steps.js';
import { noticeText, textsOf } from './texts.js';

export const NOT_MOUNTED_MESSAGE = 'useProjectSession is not mounted, so the project dialogs cannot be shown';

/** The menu commands the session answers while a screen uses it. */
export const SESSION_MENU_COMMANDS = Object.freeze(['save', 'save-as', 'open-project', 'open-recent', 'clear-recent']);

const NOTICE_VARIANTS = { error: 'error', warning: 'warning', info: 'success', success: 'success' };

const safeLocale = () => {
  try {
    return currentLocale();
  } catch {
    return 'vi';
  }
};

/**
 * The toast kit's default notice: the text in the toast's title; a failure's
 * own code and words (the loader's message with the damaged field's path,
 * the core's text) under Details.
 */
export function toastNotice(store = toastStore, locale = safeLocale) {
  return (text, kind, info = {}) => {
    const details = kind === 'error' || kind === 'warning' ? failureDetails(info.code ? { code: info.code, message: info.message } : null) : null;
    return store.getState().show({ variant: NOTICE_VARIANTS[kind] ?? 'success', title: text, ...(details ? { details, locale: locale() } : {}) });
  };
}

/**
 * Options: `persistence`, `invoke`, the flows' replaceable native calls
 * (`pickOpen`, `pickSave`, `confirm`, `refreshRecent`, `clearRecent`),
 * `inbox` (the opened-files inbox), `listen` (name, fn) → unsubscribe
 * (synchronous),
 * `registerHandler` (the command handler stack), `createDocument`,
 * `locale` () and `log`.
 */
export function createProjectSession({
  persistence = projectPersistence(),
  invoke,
  inbox = openedFiles,
  listen = subscribeNative,
  registerHandler = registerCommandHandler,
  createDocument = createAlbumDocument,
  locale = safeLocale,
  defaultNotice = toastNotice(),
  log = console,
  ...flowDeps
} = {}) {
  const ui = createStore(() => ({ question: null }));
  /**
   * Screens using the session, the latest last: notices and callbacks go to
   * the latest. Each is kept as given, so a screen can answer its current
   * callbacks through getters.
   */
  const consumers = [];
  let unwire = null;

  const top = () => consumers[consumers.length - 1] ?? null;

  function ask(question) {
    if (consumers.length === 0) return Promise.reject(new Error(NOT_MOUNTED_MESSAGE));
    // A new question replaces an unanswered one; the old one counts as cancelled.
    ui.getState().question?.resolve(question.kind === 'backup' ? null : 'cancel');
    return new Promise((resolve) => ui.setState({ question: { ...question, resolve } }));
  }

  function notify(key, info = {}) {
    const text = noticeText(key, info, locale());
    const kind = info.kind ?? 'info';
    const onNotice = top()?.onNotice;
    try {
      if (onNotice) onNotice(text, kind, { key, ...info });
      else defaultNotice(text, kind, { key, ...info });
    } catch (error) {
      log.error?.('Could not show a notice', error);
    }
  }

  const flows = createProjectFlows({
    persistence,
    invoke,
    createDocument: (options) => options?.document ?? createDocument(options),
    askLeave: (question) => ask({ kind: 'leave', ...question }),
    askBackup: (question) => ask({ kind: 'backup', ...question }),
    onNotice: notify,
    dialogTitles: () => {
      const t = textsOf(locale());
      return { open: t.openDialogTitle, save: t.saveDialogTitle };
    },
    onProjectOpened: (path) => top()?.onProjectOpened?.(path),
    onNewProjectRequested: () => {
      const handler = [...consumers].reverse().find((c) => c.onNewProjectRequested)?.onNewProjectRequested;
      if (handler) handler();
      else log.warn?.('No screen takes "new-project" now');
    },
    log,
    ...flowDeps,
  });

  function wire() {
    const offs = SESSION_MENU_COMMANDS.map((id) =>
      registerHandler(id, (argument) => {
        flows.handleMenuCommand(id, argument ?? {});
      }),
    );
    const quitOff = listen('app:quit-requested', () => flows.requestQuit());
    const detachInbox = inbox?.attach({
      open: (path) => flows.openProjectAt(path),
      register: (path) => libraryCommands(invoke).register(path),
      openFailed: (error) => notify('openFailed', { kind: 'error', ...failureCode(error) }),
    });
    return () => {
      quitOff?.();
      detachInbox?.();
      offs.forEach((off) => off());
    };
  }

  const session = {
    flows,
    persistence,
    ui,

    /** A screen starts using the session; answers its detach function. */
    attach(consumer = {}) {
      const entry = consumer ?? {};
      consumers.push(entry);
      if (consumers.length === 1) unwire = wire();
      // "new-project" belongs to the screen that asks for it (the new-project
      // dialog keeps its own handler below the session's otherwise).
      const offNew = entry.handlesNewProject
        ? registerHandler('new-project', () => flows.handleMenuCommand('new-project'))
        : null;
      return () => {
        const at = consumers.indexOf(entry);
        if (at < 0) return;
        offNew?.();
        consumers.splice(at, 1);
        if (consumers.length === 0) {
          unwire?.();
          unwire = null;
          // Nobody is left to answer: an open question counts as cancelled.
          const q = ui.getState().question;
          if (q) {
            ui.setState({ question: null });
            q.resolve(q.kind === 'backup' ? null : 'cancel');
          }
        }
      };
    },
    /** The dialog's answer to the open question. */
    answer(choice) {
      const q = ui.getState().question;
      if (!q) return;
      ui.setState({ question: null });
      q.resolve(choice);
    },
    isMounted: () => consumers.length > 0,
    /** The leave dialog's question {reason, code, lastSavedAtMs} for other screens' leave guards. */
    askLeave: (q) => ask({ kind: 'leave', ...q }),
    notify,
  };
  return session;
}

let shared = null;

/** The application's project session, made on first use. */
export function projectSession() {
  if (!shared) shared = createProjectSession();
  return shared;
}
