// The packaging dialog: running (progress and cancel), done (what went
// where) and failed (why, and what is left on disk).
import { Fragment } from 'react';
import { useStore } from 'zustand';
import { Button, Dialog, FailureDetails, Progress, failureDetails } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { failureText, progressLine } from './controller.js';
import { packagingTexts } from './texts.js';
import './packaging.css';

const list = (items) => items.join(', ');

function Done({ outcome, revealError, t, locale }) {
  const summary = fillText(t.originals, { n: outcome.originals }) + (outcome.music > 0 ? fillText(t.songs, { m: outcome.music }) : '') + '.';
  return (
    <div className="pkg-done" data-testid="package-done">
      <p className="pkg-line pkg-strong">{t.doneTitle}</p>
      <p className="pkg-line pkg-path">{fillText(t.folder, { dir: outcome.dir })}</p>
      <p className="pkg-line">{summary}</p>
      <p className="pkg-line">{outcome.fonts.length ? fillText(t.fontsIncluded, { families: list(outcome.fonts) }) : t.noFonts}</p>
      {outcome.systemFonts.length > 0 && <p className="pkg-line pkg-muted">{fillText(t.systemFonts, { families: list(outcome.systemFonts) })}</p>}
      {outcome.missingFiles.length > 0 && (
        <div className="pkg-note">
          <p className="pkg-line">{fillText(t.missingFiles, { n: outcome.missingFiles.length })}</p>
          <ul className="pkg-list">{outcome.missingFiles.map((name, i) => <li key={`${name}-${i}`}>{name}</li>)}</ul>
        </div>
      )}
      {outcome.missingFonts.length > 0 && <p className="pkg-line pkg-note">{fillText(t.missingFonts, { families: list(outcome.missingFonts) })}</p>}
      {revealError && (
        <div className="pkg-line pkg-error" role="alert">
          <p>{t.revealFailed}</p>
          <FailureDetails details={failureDetails(revealError)} locale={locale} />
        </div>
      )}
    </div>
  );
}

export function PackageDialog({ controller, locale = 'vi' }) {
  const t = packagingTexts[locale] ?? packagingTexts.vi;
  const { phase, progress, cancelling, outcome, error, revealError } = useStore(controller);
  if (phase === 'idle') return null;
  const state = controller.getState();
  const running = phase === 'running';
  let body;
  let footer;
  if (running) {
    const value = progress.total > 0 ? progress.done / progress.total : null;
    body = (
      <div className="pkg-running" role="status">
        <Progress value={value} label={t.progressLabel} valueText={`${progress.done}/${progress.total}`} showHead={false} />
        <p className="pkg-line pkg-strong" data-testid="package-progress-line">{progressLine(progress, t)}</p>
        {progress.current && <p className="pkg-line pkg-muted pkg-current">{progress.current}</p>}
      </div>
    );
    footer = <Button key="cancel" variant="danger" disabled={cancelling} onClick={() => state.cancel()}>{cancelling ? t.cancelling : t.cancel}</Button>;
  } else if (phase === 'done') {
    body = <Done outcome={outcome} revealError={revealError} t={t} locale={locale} />;
    footer = (
      <Fragment key="done">
        <Button key="reveal" onClick={() => state.reveal()}>{t.reveal}</Button>
        <Button key="close" variant="primary" onClick={() => state.close()}>{t.close}</Button>
      </Fragment>
    );
  } else {
    body = (
      <div className="pkg-failed" role="alert" data-testid="package-failed">
        <p className="pkg-line pkg-strong">{t.failedTitle}</p>
        <p className="pkg-line">{failureText(error, t, locale).message}</p>
        <FailureDetails details={failureText(error, t, locale).details} locale={locale} />
      </div>
    );
    footer = <Button key="close-failed" variant="primary" onClick={() => state.close()}>{t.close}</Button>;
  }
  return (
    <Dialog open onClose={() => state.close()} title={t.title} description={t.description} width="sm" closeLabel={t.close} footer={footer}
      className="pkg-dialog">
      {body}
    </Dialog>
  );
}
