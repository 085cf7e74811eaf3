// Notices of the photo jobs: an import's summary, a job's failure and a
// stopped analysis. They are raised for as long as the window lives, not only
// while the editor is up: a job that ends as the album closes (an import that
// then adds nothing) says so on the screen the user lands on.

import { feedback } from '../ui/feedback.js';
import { autoDesignStore } from '../editor-state/auto-design.js';
import { photoErrorText, photoTextsFor } from './texts.js';

/**
 * Turns the jobs' new summaries and errors into notices; `locale()` is read
 * at each notice. Answers the function that stops.
 */
export function watchPhotoJobNotices(jobs, { locale = () => 'vi', notify = feedback } = {}) {
  return jobs.store.subscribe((s, prev) => {
    const t = photoTextsFor(locale());
    if (s.summary && s.summary !== prev.summary) {
      const notice = s.summary.failed || s.summary.cancelled ? notify.warning : notify.success;
      notice(t.imported(s.summary), s.summary.skipped > 0 ? t.skipped(s.summary.skipped) : null);
    }
    if (s.analysisStop && s.analysisStop !== prev.analysisStop) {
      const { done, total, importing } = s.analysisStop;
      // Quick design waiting for these photos goes on with what was analysed.
      const quick = ['import', 'analysis'].includes(autoDesignStore.getState().quick?.phase);
      notify.warning(t.analysisStopped(done, total), quick ? t.analysisStoppedQuick : importing ? t.analysisStoppedImporting : t.analysisStoppedRest);
    }
    if (s.error && s.error !== prev.error) {
      notify.error(t.couldNotComplete, photoErrorText(s.error, locale()));
      jobs.dismissError();
    }
  });
}
