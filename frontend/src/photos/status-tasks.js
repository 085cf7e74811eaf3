// The status bar's tasks of the photo jobs (see followPhotoJobTasks).
import { photoTextsFor } from './texts.js';
import { taskRegistry } from '../editor-state/tasks.js';
import { autoDesignStore, quickDesignWaiting } from '../editor-state/auto-design.js';

/** Quick design waiting for the photo work, with the planning still to come after it: {planMs}, or null. */
const quickDesignWaitingFor = (s) => quickDesignWaiting(Math.max(s.progress?.total ?? 0, s.analysis.total + s.analysisAhead));

// The status bar is told of progress at most this often (a new task, a task
// that ends and a new label are told at once): each report redraws the bar
// and every view that shows the same counts.
const REPORT_MS = 1000;

/**
 * The status bar's tasks of the photo jobs: the import with its count and
 * "Cancel import", and the analysis with its count and Stop. While an import
 * hands its photos to the analysis as it reads them, they tell one story:
 * the analysis counts the photos still to be read, and one time left (that
 * of the import and the analysis together, and of quick design when it
 * waits for them) shows on the task that ends last.
 */
export function followPhotoJobTasks(jobs, { tasks = taskRegistry, locale = () => 'vi', quick = quickDesignWaitingFor, now = () => Date.now(), timers = globalThis } = {}) {
  let endImport = null;
  let endAnalysis = null;
  let timer = null;
  let lastAt = -Infinity;
  let shape = '';
  const publish = () => {
    timer = null;
    lastAt = now();
    const s = jobs.store.getState();
    const t = photoTextsFor(locale());
    const importing = s.stage !== 'idle';
    const analysing = s.analysis.running;
    const waiting = quick(s);
    const left = s.timeLeftMs === null ? null : s.timeLeftMs + (waiting?.planMs ?? 0);
    if (importing) {
      const processing = s.stage === 'processing' && s.progress;
      const label = s.stage === 'saving' ? t.saving : s.progress?.cancelling ? t.cancelling : s.stage === 'scanning' ? t.scanning : t.importItem;
      const report = {
        label, ...(processing ? { done: s.progress.done, total: s.progress.total } : { done: null, total: null }),
        timeLeftMs: analysing ? null : left,
      };
      if (!endImport) endImport = tasks.begin({ id: 'photo-import', ...report, stopLabel: t.cancelImport, onStop: () => jobs.cancelImportJob() });
      else tasks.report('photo-import', report);
    } else if (endImport) {
      endImport();
      endImport = null;
    }
    if (analysing) {
      const report = { done: s.analysis.done, total: s.analysis.total + s.analysisAhead, timeLeftMs: left };
      if (!endAnalysis) endAnalysis = tasks.begin({ id: 'photo-analysis', label: t.analysingItem, ...report, onStop: () => jobs.stopPhotoAnalysis() });
      else tasks.report('photo-analysis', report);
    } else if (endAnalysis) {
      endAnalysis();
      endAnalysis = null;
    }
  };
  const follow = () => {
    const s = jobs.store.getState();
    // What is shown, and under which words: a change there is told at once.
    const next = `${s.stage}|${s.progress?.cancelling === true}|${s.analysis.running}`;
    if (next !== shape || now() - lastAt >= REPORT_MS) {
      shape = next;
      if (timer !== null) timers.clearTimeout(timer);
      publish();
    } else if (timer === null) {
      timer = timers.setTimeout(publish, Math.max(0, lastAt + REPORT_MS - now()));
    }
  };
  follow();
  const off = jobs.store.subscribe(follow);
  const offQuick = autoDesignStore.subscribe((st, prev) => { if (st.quick !== prev.quick) follow(); });
  return () => {
    off();
    offQuick();
    if (timer !== null) timers.clearTimeout(timer);
    endImport?.();
    endAnalysis?.();
  };
}

