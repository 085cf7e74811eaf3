// What the photo jobs are doing: progress with "Cancel import", the last
// summary, the relink report and the issues that need attention; and the
// host that runs the originals watcher (the notices: notices.js).
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { Button, Progress } from '../ui/index.js';
import { photoTextsFor, photoErrorText } from './texts.js';
import { taskRegistry } from '../editor-state/tasks.js';
import { followPhotoJobTasks } from './status-tasks.js';

/** The running job's line: scanning, saving, or "Importing {done}/{total} photos" with its bar and cancel. */
export function ImportProgress({ jobs, locale, compact = false }) {
  const t = photoTextsFor(locale);
  const stage = useStore(jobs.store, (s) => s.stage);
  const progress = useStore(jobs.store, (s) => s.progress);
  if (stage === 'idle') return null;
  const text = stage === 'scanning' ? t.scanning : stage === 'saving' ? t.saving
    : progress ? t.importing(progress.done, progress.total) : t.scanning;
  const file = progress?.currentFile ?? null;
  return (
    <div className={`ph-progress${compact ? ' is-compact' : ''}`} role="status" data-testid="import-progress">
      <Progress value={stage === 'processing' && progress?.total ? progress.done / progress.total : null} label={text}
        valueText={stage === 'processing' && progress ? `${progress.done}/${progress.total}` : undefined} />
      {file && <span className="ph-progress-file" title={file}>{file.split('/').pop()}</span>}
      {(stage === 'scanning' || (stage === 'processing' && progress)) && (
        <Button size="compact" variant="ghost" disabled={progress?.cancelling === true} onClick={() => jobs.cancelImportJob()}>
          {progress?.cancelling ? t.cancelling : t.cancelImport}
        </Button>
      )}
    </div>
  );
}

/** The library's status area: progress, summary (with Auto design), relink report and issues. */
export function ImportStatus({ jobs, locale, autoDesign }) {
  const t = photoTextsFor(locale);
  const summary = useStore(jobs.store, (s) => s.summary);
  const issues = useStore(jobs.store, (s) => s.issues);
  const report = useStore(jobs.store, (s) => s.relinkReport);
  const [details, setDetails] = useState(false);
  return (
    <div className="ph-status">
      <ImportProgress jobs={jobs} locale={locale} />
      {(summary || report) && (
        <div className="ph-summary" role="status" data-testid="import-summary">
          <span>{summary ? t.imported(summary) : null}{summary && report ? ' · ' : ''}{report ? t.relinked(report) : null}</span>
          {summary?.skipped > 0 && <span className="ph-muted">{t.skipped(summary.skipped)}</span>}
          {summary && autoDesign}
          <Button size="compact" variant="ghost" onClick={() => jobs.dismissSummary()}>{t.dismiss}</Button>
        </div>
      )}
      {issues.length > 0 && (
        <div className="ph-issues" data-testid="import-issues">
          <div className="ph-issues-head">
            <span>{t.needAttention(issues.length)}</span>
            <Button size="compact" variant="ghost" onClick={() => setDetails(!details)}>{details ? t.hideDetails : t.showDetails}</Button>
            <Button size="compact" variant="ghost" onClick={() => { jobs.dismissIssues(); setDetails(false); }}>{t.dismiss}</Button>
          </div>
          {details && (
            <ul className="ph-issue-list">
              {issues.slice(0, 500).map((issue, i) => (
                <li key={`${issue.path}-${i}`} title={issue.path}>
                  <strong>{issue.name}</strong>{' '}
                  <span>{issue.kind === 'duplicate' ? t.duplicateOf(issue.existingName) : photoErrorText(issue, locale)}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

/** The originals watcher and the status bar's photo job tasks while the editor is up (the notices: `watchPhotoJobNotices`). */
export function PhotoJobsHost({ jobs, locale, isDesktop, tasks = taskRegistry }) {
  useEffect(() => (isDesktop ? jobs.startWatcher() : undefined), [jobs, isDesktop]);
  useEffect(() => followPhotoJobTasks(jobs, { tasks, locale: () => locale }), [jobs, locale, tasks]);
  return null;
}
