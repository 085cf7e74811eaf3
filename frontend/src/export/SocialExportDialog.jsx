// The social post export dialog: scope, format, quality, prefix, the files,
// posting-order notes and the folder; the run is the album export's.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Dialog, SegmentedControl, TextField, Tooltip } from '../ui/index.js';
import { derivePosts } from '../document/commands/social.js';
import { exportTexts } from './texts.js';
import { planSocialExport } from './plan.js';
import { defaultPrefix, readSocialPrefs, writeSocialPrefs } from './presets.js';
import { FolderRow, QualityRow, ResultView, RunFooter, RunningView, useExportActions, useExportRun } from './ExportRunView.jsx';
import { defaultExportServices } from './host.js';
import './export-dialog.css';

const session = { folder: null };

export function SocialExportDialog({ open, onClose, document, currentPostId, selectedPostIds = [], renderer = null, sink, desktop, services: given, locale = 'vi' }) {
  const services = useMemo(() => ({ ...defaultExportServices(), ...(given ?? {}) }), [given]);
  const isDesktop = typeof desktop === 'boolean' ? desktop : services.desktop();
  const t = exportTexts(locale).dialog;
  const storage = services.storage();
  const [settings, setSettings] = useState(null);
  const exportDate = useRef(new Date());
  const run = useExportRun({ open });
  const actions = useExportActions({ run, services, sink, renderer, memory: session, pickerTitle: t.saveTo });
  const { folder, chooseFolder, reveal, revealError, setRevealError } = actions;
  const posts = useMemo(() => (document ? derivePosts(document) : []), [document]);
  const selected = selectedPostIds.filter((id) => posts.some((p) => p.postId === id));

  useEffect(() => {
    if (!open || !document) return;
    exportDate.current = new Date();
    const prefs = readSocialPrefs(storage);
    const applies = prefs.scope === 'all' || (prefs.scope === 'current' && currentPostId) || (prefs.scope === 'selected' && selected.length > 0);
    setSettings({
      scope: applies ? prefs.scope : selected.length > 1 ? 'selected' : 'all',
      format: prefs.format, jpegQuality: prefs.jpegQuality,
      fileNamePrefix: prefs.prefixByDocId[document.id] ?? defaultPrefix(document),
    });
    setRevealError(null);
  }, [open]);

  const planned = useMemo(() => (settings && document ? planSocialExport(document, {
    ...settings, currentPostId, selectedPostIds: selected, exportDate: exportDate.current, locale,
  }) : null), [document, settings, currentPostId, selected.join(','), locale]);

  if (!open || !settings || !document) return null;
  const plan = planned?.ok ? planned.plan : null;
  const update = (patch) => {
    const next = { ...settings, ...patch };
    setSettings(next);
    writeSocialPrefs(storage, next, document.id, next.fileNamePrefix, defaultPrefix(document));
  };
  let error = planned && !planned.ok ? planned.error : null;
  if (error?.code === 'noSpreads' && settings.scope === 'selected' && posts.length > 0) error = { code: 'noSelection' };
  const errorText = error ? (typeof t.socialErrors[error.code] === 'function' ? t.socialErrors[error.code](error) : t.socialErrors[error.code]) : null;

  const chosenPosts = plan ? posts.filter((p) => plan.files.some((f) => f.postId === p.postId)) : [];
  const notes = [];
  if (chosenPosts.some((p) => p.carousel)) notes.push(t.notes.carousel);
  if (chosenPosts.some((p) => p.pieces && /^fb|facebook/i.test(p.layoutId ?? p.presetId ?? ''))) notes.push(t.notes.facebook);
  if (chosenPosts.some((p) => p.pieces && /^ig|instagram/i.test(p.layoutId ?? p.presetId ?? ''))) notes.push(t.notes.instagram);

  const startExport = () => actions.start({ doc: document, plan, locale, kind: 'social' });

  const close = () => onClose?.();
  const prefixLength = settings.fileNamePrefix.length;
  const canExport = isDesktop && Boolean(plan) && Boolean(folder) && run.phase === 'options';

  const options = (
    <div className="export-form" data-testid="export-options">
      <p className="export-tip">{t.socialTip}</p>
      <div className="export-row">
        <span className="export-row-label">{t.scope}</span>
        <div className="export-row-body">
          <SegmentedControl label={t.scope} value={settings.scope} onChange={(scope) => update({ scope })} options={[
            { value: 'current', label: t.scopeOpenPost, disabled: !currentPostId },
            { value: 'selected', label: t.scopeSelected(selected.length), disabled: selected.length === 0 },
            { value: 'all', label: t.scopeAllPosts(posts.length) },
          ]} />
        </div>
      </div>
      <div className="export-row">
        <span className="export-row-label">{t.format}</span>
        <div className="export-row-body">
          <SegmentedControl label={t.format} value={settings.format} onChange={(format) => update({ format })} options={[
            { value: 'jpeg', label: t.formats.jpeg }, { value: 'png', label: t.formats.png },
          ]} />
        </div>
      </div>
      {settings.format === 'jpeg' && (
        <QualityRow t={t} value={settings.jpegQuality} onChange={(jpegQuality) => update({ jpegQuality })} locale={locale} />
      )}
      <div className="export-row">
        <span className="export-row-label">{t.fileNamePrefix}</span>
        <div className="export-row-body">
          <TextField aria-label={t.fileNamePrefix} value={settings.fileNamePrefix} onChange={(e) => update({ fileNamePrefix: e.target.value })} />
        </div>
      </div>
      {plan && (
        <ul className="export-file-list" data-testid="export-social-files">
          {plan.files.map((f) => (
            <li key={f.index} title={t.fileTip(f.fileName, f.widthPx, f.heightPx)}>{`${f.fileName.slice(prefixLength)} · ${f.widthPx} × ${f.heightPx} px`}</li>
          ))}
        </ul>
      )}
      {notes.length > 0 && <ul className="export-notes">{notes.map((n) => <li key={n}>{n}</li>)}</ul>}
      <FolderRow t={t} folder={folder} tip={t.socialFolderTip(plan?.folderName ?? '')} chooseLabel={t.chooseFolder} onChoose={chooseFolder} disabled={!isDesktop} />
      {errorText && <p className="export-error" role="alert" data-testid="export-plan-error">{errorText}</p>}
    </div>
  );
  const footer = run.phase === 'options' ? (
    <>
      {!isDesktop && <span className="export-footer-note">{t.desktopOnly}</span>}
      {isDesktop && !folder && <span className="export-footer-note">{t.chooseFolderFirst}</span>}
      <Button onClick={close}>{t.cancel}</Button>
      <Tooltip text={!isDesktop ? t.desktopOnlyTip : ''}>
        <Button variant="primary" disabled={!canExport} onClick={startExport} data-testid="export-start">{t.exportFiles(plan?.files.length ?? 0)}</Button>
      </Tooltip>
    </>
  ) : <RunFooter run={run} locale={locale} onClose={close} onReveal={reveal} />;

  return (
    <Dialog open={open} onClose={close} title={plan ? t.titleSocialFiles(plan.files.length) : t.titleSocial} width="lg" footer={footer} className="export-dialog" closeLabel={t.close}>
      {run.phase === 'options' && options}
      {run.phase === 'running' && <RunningView progress={run.progress} locale={locale} />}
      {(run.phase === 'done' || run.phase === 'cancelled' || run.phase === 'failed') && <ResultView run={run} locale={locale} document={document} revealError={revealError} />}
    </Dialog>
  );
}
