// The packaging run as the dialog sees it: one run at a time, from the
// folder choice to its outcome, with progress, cancel and the failure texts.

import { createStore } from 'zustand/vanilla';
import { fillText } from '../i18n/fill.js';
import { PackageJobError, runPackaging } from './job.js';
import { describeFailure, failureDetails } from '../ui/failure.js';

/**
 * `deps`: {isDesktop(), hasAlbum(), pickFolder(title) → path|null, invoke,
 * filePath(), flush(), fontCatalog, prepareFonts(), reveal(path), warn(message), texts(), log}.
 */
export function createPackagingController(deps) {
  let abort = null;
  const store = createStore((set, get) => ({
    phase: 'idle', // idle | running | done | failed
    progress: { done: 0, total: 0, current: null },
    cancelling: false,
    outcome: null,
    error: null,
    revealError: null,

    async start() {
      if (get().phase === 'running' || abort) return;
      const t = deps.texts();
      if (!deps.isDesktop()) return deps.warn(t.notDesktop);
      if (!deps.hasAlbum()) return deps.warn(t.noAlbum);
      abort = new AbortController();
      try {
        const baseDir = await deps.pickFolder(t.pickTitle);
        if (!baseDir) return;
        set({ phase: 'running', progress: { done: 0, total: 0, current: null }, cancelling: false, outcome: null, error: null, revealError: null });
        const outcome = await runPackaging({
          baseDir, invoke: deps.invoke, filePath: deps.filePath, flush: deps.flush, fontCatalog: deps.fontCatalog, prepareFonts: deps.prepareFonts,
          signal: abort.signal, log: deps.log, onProgress: (progress) => set({ progress }),
        });
        set({ phase: 'done', outcome });
      } catch (error) {
        const job = error instanceof PackageJobError ? error : new PackageJobError('copyFailed', error?.message ?? String(error));
        // A cancel whose clean-up worked simply closes the dialog.
        if (job.code === 'cancelled' && !job.cleanupError) set({ phase: 'idle', error: null });
        else set({ phase: 'failed', error: job });
      } finally {
        abort = null;
        set({ cancelling: false });
      }
    },

    cancel() {
      if (get().phase !== 'running' || !abort) return;
      set({ cancelling: true });
      abort.abort();
    },

    /** Closing while running cancels; otherwise the dialog goes away. */
    close() {
      if (get().phase === 'running') get().cancel();
      else set({ phase: 'idle', outcome: null, error: null, revealError: null });
    },

    async reveal() {
      const dir = get().outcome?.dir;
      if (!dir) return;
      try {
        await deps.reveal(dir);
        set({ revealError: null });
      } catch (error) {
        set({ revealError: error });
      }
    },
  }));
  return store;
}

/** The line under the progress bar. */
export function progressLine({ done, total, current }, t) {
  if (total === 0) return t.preparing;
  if (done >= total - 1 && !current) return t.writing;
  return fillText(t.copying, { done, total });
}

/**
 * The failure as the dialog says it: {message, details}. The code's words (the
 * general sentence for anything else) and a clean-up note; the cause in the
 * core's or the browser's own words goes under Details.
 */
export function failureText(error, t, locale = 'vi') {
  const own = error.code === 'copyFailed' ? (error.fileName ? fillText(t.failure.copyFailed, { file: error.fileName }) : t.failure.folderFailed)
    : t.failure[error.code] ?? null;
  let message = own ?? describeFailure(error, { locale }).message;
  if (error.cleanupError) message += fillText(t.cleanupFailed, { dir: error.dir ?? '' });
  const details = error.code === 'noProject' ? null : failureDetails(error.message ? { code: error.code, message: error.message } : error);
  return { message, details };
}
