// The feedback API screens use: success, warning, error, failure and reportError.
import { toastStore } from './toast-queue.js';
import { describeDocumentError, DocumentCommandError, DocumentMigrationError } from '../document/errors.js';
import { currentLocale } from '../i18n/language.js';
import { describeFailure } from './failure.js';

const isFailure = (value) => value !== null && typeof value === 'object';

/**
 * The toast of a failure: the title, the sentence for the error in the
 * locale and its technical text for Details; the technical text is logged.
 */
export function toastForFailure(title, error, { locale = 'vi', sentences = null, variant = 'error', log = console } = {}) {
  const described = describeFailure(error, { locale, sentences });
  if (described.details) log.warn?.(`${title}: ${described.details}`);
  const toast = { variant, title, message: described.message };
  if (described.details) Object.assign(toast, { details: described.details, locale });
  return toast;
}

/** The toast a thrown error becomes: {variant, title, message[, details, locale]}. */
export function toastForError(error, title, { locale = 'vi', log = console } = {}) {
  const described = describeDocumentError(error, { locale, title });
  const isCommand = error instanceof DocumentCommandError || error?.name === 'DocumentCommandError';
  const isMigration = error instanceof DocumentMigrationError || error?.name === 'DocumentMigrationError';
  // Refused edits and unreadable documents are told by their title alone.
  if (isCommand && described.level === 'warning') return { variant: 'warning', title: described.title, message: null };
  if (isMigration) return { variant: 'error', title: described.title, message: null };
  log.error?.(error);
  return toastForFailure(described.title, error, { locale, log: {} });
}

export function createFeedback(store = toastStore, locale = () => {
  try { return currentLocale(); } catch { return 'vi'; }
}, log = console) {
  const show = (variant) => (title, message, { sentences = null, locale: given = null } = {}) => {
    // A failure handed over as it was thrown is put into words here (with an
    // area's own `sentences` by code first, in the screen's `locale` when it
    // passes one); the screen's own texts pass through.
    if (isFailure(message)) {
      return store.getState().show(toastForFailure(title, message, { locale: given ?? locale(), variant, sentences, log }));
    }
    return store.getState().show({ variant, title, message });
  };
  return {
    success: show('success'),
    warning: show('warning'),
    error: show('error'),
    /** An error toast for a failure, with an area's more precise `sentences` by code. */
    failure: (title, error, { sentences = null, locale: given = null } = {}) =>
      store.getState().show(toastForFailure(title, error, { locale: given ?? locale(), sentences, log })),
    reportError: (error, title) => store.getState().show(toastForError(error, title, { locale: locale(), log })),
  };
}

export const feedback = createFeedback();
