// The feedback API screens use: success, warning, error and reportError.
import { toastStore } from './toast-queue.js';
import { describeDocumentError, DocumentCommandError, DocumentMigrationError } from '../document/errors.js';
import { currentLocale } from '../i18n/language.js';

/** The toast a thrown error becomes: {variant, title, message}. */
export function toastForError(error, title, { locale = 'vi', log = console } = {}) {
  const described = describeDocumentError(error, { locale, title });
  const isCommand = error instanceof DocumentCommandError || error?.name === 'DocumentCommandError';
  const isMigration = error instanceof DocumentMigrationError || error?.name === 'DocumentMigrationError';
  // Refused edits and unreadable documents are told by their title alone.
  if (isCommand && described.level === 'warning') return { variant: 'warning', title: described.title, message: null };
  if (isMigration) return { variant: 'error', title: described.title, message: null };
  log.error?.(error);
  return { variant: 'error', title: described.title, message: described.message };
}

export function createFeedback(store = toastStore, locale = () => {
  try { return currentLocale(); } catch { return 'vi'; }
}) {
  const show = (variant) => (title, message) => store.getState().show({ variant, title, message });
  return {
    success: show('success'),
    warning: show('warning'),
    error: show('error'),
    reportError: (error, title) => store.getState().show(toastForError(error, title, { locale: locale() })),
  };
}

export const feedback = createFeedback();
