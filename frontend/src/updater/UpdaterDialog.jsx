// The updater dialog: check for a newer release, see what it brings and
// install it; the native side downloads, verifies, swaps and restarts.
import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { TriangleAlert } from 'lucide-react';
import { BrandMark, Button, Dialog, EmptyState, FailureDetails, Icon, Progress, StateBadge, describeFailure } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { dateLocaleTag } from '../i18n/locales.js';
import { formatUpdateSize, progressPercent } from './model.js';
import { updaterTexts } from './texts.js';
import './updater.css';

function releaseDate(text, locale) {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return new Intl.DateTimeFormat(dateLocaleTag(locale), { dateStyle: 'medium' }).format(date);
}

function Warning({ children }) {
  return <p className="upd-warning" role="note"><Icon icon={TriangleAlert} size={14} />{children}</p>;
}

/**
 * `store`: the updater store; `dirty`: whether the open document has unsaved
 * changes; `onCheckFailed` / `onInstallFailed` report the failures of a check
 * or an installation started here. `checkRequest` grows with every request
 * to open the dialog (the menu command, the settings menu, Preferences):
 * each starts a check, also when a release is already known, so that what
 * the dialog says is never older than the request.
 */
export function UpdaterDialog({ store, open, onClose, locale = 'vi', dirty = false, isDesktop = false, onCheckFailed, onInstallFailed, checkRequest = 0 }) {
  const t = updaterTexts[locale] ?? updaterTexts.vi;
  const { status, info, progress, error } = useStore(store);
  const installing = status === 'installing';

  const check = () => store.getState().check().catch((e) => onCheckFailed?.(e));
  const answered = useRef(checkRequest);
  useEffect(() => {
    if (!open || !isDesktop) return;
    const requested = answered.current !== checkRequest;
    answered.current = checkRequest;
    if (requested || ['idle', 'upToDate', 'error'].includes(store.getState().status)) check();
  }, [open, isDesktop, checkRequest]);

  const available = status === 'available';
  const current = info?.currentVersion ?? null;
  const badge = available && info?.version ? <StateBadge tone="warning">v{info.version}</StateBadge>
    : current ? <StateBadge tone="success">v{current}</StateBadge> : null;

  let body;
  if (!isDesktop) {
    body = <EmptyState kind="unavailable" title={t.unavailable} />;
  } else if (status === 'checking') {
    body = <p className="upd-line" role="status">{t.checking}</p>;
  } else if (installing) {
    const percent = progressPercent(progress);
    body = (
      <div className="upd-install" role="status">
        <p className="upd-line upd-strong">{t.phase[progress?.phase ?? 'downloading']}</p>
        <Progress value={percent === null ? null : percent / 100} label={t.progressLabel} showHead={false}
          valueText={percent === null ? undefined : fillText(t.progressText, {
            downloaded: formatUpdateSize(progress.downloaded), total: formatUpdateSize(progress.total), percent,
          })} />
        {percent !== null && (
          <p className="upd-line upd-muted">{fillText(t.progressText, {
            downloaded: formatUpdateSize(progress.downloaded), total: formatUpdateSize(progress.total), percent,
          })}</p>
        )}
      </div>
    );
  } else if (available) {
    body = (
      <div className="upd-available">
        <p className="upd-line upd-strong">{fillText(t.available, { version: info.version })}</p>
        <p className="upd-line upd-muted">{fillText(t.current, { current })}</p>
        {info.pubDate && <p className="upd-line upd-muted">{fillText(t.released, { date: releaseDate(info.pubDate, locale) })}</p>}
        {info.downloadSize !== null && info.packageKind && (
          <p className="upd-line upd-muted">{fillText(t.downloadSize, { size: formatUpdateSize(info.downloadSize), kind: t.kind[info.packageKind] })}</p>
        )}
        <h3 className="upd-heading">{t.whatsNew}</h3>
        <p className="upd-notes">{info.notes?.trim() ? info.notes : t.defaultNotes}</p>
        {dirty && <Warning>{t.unsaved}</Warning>}
        {info.installBlockReason && <Warning>{t.blocked[info.installBlockReason]}</Warning>}
      </div>
    );
  } else if (status === 'error') {
    const failure = describeFailure(error, { locale, sentences: t.failures });
    body = (
      <div className="upd-error" role="alert">
        <p className="upd-line upd-strong">{t.errorTitle}</p>
        <p className="upd-line upd-muted">{failure.message}</p>
        <FailureDetails details={failure.details} locale={locale} />
      </div>
    );
  } else {
    body = (
      <div className="upd-uptodate">
        <p className="upd-line upd-strong">{t.upToDate}</p>
        <p className="upd-line upd-muted">{fillText(t.upToDateBody, { current: current ?? '' })}</p>
      </div>
    );
  }

  const install = () => store.getState().install().catch((e) => onInstallFailed?.(e));
  const footer = (
    <>
      {!installing && <Button onClick={onClose}>{available ? t.later : t.close}</Button>}
      {isDesktop && !installing && !available && <Button disabled={status === 'checking'} onClick={check}>{t.checkAgain}</Button>}
      {isDesktop && available && info?.canInstall && (
        <Button variant="primary" disabled={dirty || installing} onClick={install}>{t.updateRestart}</Button>
      )}
    </>
  );

  return (
    <Dialog open={open} onClose={installing ? undefined : onClose} title={t.title} width="sm" closeLabel={t.close}
      showClose={!installing} footer={footer} className="upd-dialog">
      <div className="upd-head" data-testid="updater-head"><BrandMark size={16} />{badge}</div>
      {body}
    </Dialog>
  );
}
