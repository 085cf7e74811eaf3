// The album export dialog: purpose and lab presets, scope, format, folder,
// the custom settings, preflight with jumps, and the run with its results.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Checkbox, Dialog, Disclosure, FailureDetails, NumberField, SegmentedControl, Select, TextField, Tooltip, failureDetails } from '../ui/index.js';
import { exportTexts } from './texts.js';
import { albumSpreads, planAlbumExport } from './plan.js';
import { blockingErrorCount, runPreflight } from './preflight.js';
import { checkPsdPlan } from './psd/check.js';
import { exportErrorMessage } from './errors.js';
import {
  BUILT_IN_PRESETS, applyPreset, bleedOf, initialAlbumSettings, keepPresetIfMatching, presetByKey, readAlbumPrefs,
  readUserPresets, removeUserPreset, saveUserPreset, settingsTip, planSummary, userPresetKey, writeAlbumPrefs,
} from './presets.js';
import {
  FolderRow, QualityRow, ResultView, RunFooter, RunningView, RunPanel, SeverityBadge, useExportActions, useExportRun,
} from './ExportRunView.jsx';
import { defaultExportServices } from './host.js';
import './export-dialog.css';

const RANGE_CODES = new Set(['rangeFormat', 'rangePositive', 'rangeLimit', 'rangeEmpty']);

// Remembered while the program runs (the folder is also stored, see useExportActions).
const session = { folder: null, customOpen: false };

/** Where an issue is: "<spread label> · <layer name or kind>". */
function issuePlace(document, issue, t, plan) {
  const spread = document.spreads.find((s) => s.id === issue.spreadId);
  const node = spread?.nodes?.find((n) => n.id === issue.nodeId);
  const file = plan?.files.find((f) => f.spreadId === issue.spreadId);
  const spreadLabel = file?.label ?? spread?.id ?? '';
  const layer = node?.name || t.nodeKinds[node?.type] || '';
  return layer ? `${spreadLabel} · ${layer}` : spreadLabel;
}

function issueMessage(issue, locale) {
  const entry = exportTexts(locale).issues[issue.code];
  return typeof entry === 'function' ? entry({ dpi: issue.effectiveDpi, subject: issue.subject, missing: issue.missing }) : entry ?? issue.code;
}

/**
 * `minimised`: the dialog is put away while its run goes on (`onMinimise`
 * asks for that; the run's panel shows instead, `onRestore` brings the
 * dialog back and `onDismiss` closes the panel once the run has ended).
 */
export function AlbumExportDialog({
  open, onClose, document, currentSpreadId, renderer = null, onJumpToIssue, sink, desktop, services: given, locale = 'vi',
  minimised = false, onMinimise = null, onRestore, onDismiss,
}) {
  const services = useMemo(() => ({ ...defaultExportServices(), ...(given ?? {}) }), [given]);
  const isDesktop = typeof desktop === 'boolean' ? desktop : services.desktop();
  const t = exportTexts(locale).dialog;
  const storage = services.storage();
  const [userPresets, setUserPresets] = useState([]);
  const [presetError, setPresetError] = useState(null);
  const [settings, setSettings] = useState(null);
  const [saving, setSaving] = useState(null);
  const [originals, setOriginals] = useState({ status: 'idle', map: null, error: null });
  const exportDate = useRef(new Date());
  const run = useExportRun({ open: open || minimised });
  const actions = useExportActions({ run, services, sink, renderer, memory: session, pickerTitle: t.saveTo });
  const { folder, chooseFolder, reveal, revealError, setRevealError } = actions;

  // A new opening: the date, the presets and the remembered settings.
  useEffect(() => {
    if (!open) return;
    exportDate.current = new Date();
    const read = readUserPresets(storage);
    setUserPresets(read.presets);
    setPresetError(read.error);
    setSettings(initialAlbumSettings(document, readAlbumPrefs(storage), read.presets));
    setSaving(null);
    setRevealError(null);
  }, [open]);

  // The originals check, once per opening, in the desktop app only.
  useEffect(() => {
    if (!open || !isDesktop || !document || typeof services.checkOriginals !== 'function') return undefined;
    let live = true;
    setOriginals({ status: 'checking', map: null, error: null });
    Promise.resolve()
      .then(() => services.checkOriginals(document))
      .then((map) => live && setOriginals({ status: 'done', map, error: null }))
      .catch((error) => {
        console.warn('The originals check of the export dialog failed', error);
        if (live) setOriginals({ status: 'failed', map: null, error });
      });
    return () => { live = false; };
  }, [open]);

  const fontTest = useMemo(() => (open ? services.fontTest?.() ?? null : null), [open]);
  const planSettings = settings && {
    scope: settings.scope, currentSpreadId, range: settings.range, includeCovers: settings.scope === 'current' ? false : settings.includeCovers,
    unit: settings.format === 'psd' ? 'spread' : settings.unit, format: settings.format === 'psd' ? 'png' : settings.format,
    jpegQuality: settings.jpegQuality, dpi: settings.dpi, bleedMm: bleedOf(settings), cropMarks: settings.format === 'psd' ? false : settings.cropMarks,
    fileNamePrefix: settings.fileNamePrefix, exportDate: exportDate.current, locale,
  };
  const planned = useMemo(() => (settings && document ? planAlbumExport(document, planSettings) : null), [document, JSON.stringify(planSettings)]);
  const issues = useMemo(() => {
    if (!open || !document || !settings) return [];
    const map = originals.map;
    return runPreflight(document, {
      originalStatus: map ? (id) => map.get(id) : null, isFontAvailable: fontTest, exportDpi: settings.dpi,
      resourceStatus: services.resourceStatus, decorationOf: services.decorationOf,
    });
  }, [open, document, settings?.dpi, originals.map, fontTest]);

  if (minimised) return <RunPanel run={run} locale={locale} onShow={onRestore} onDismiss={onDismiss} />;
  if (!open || !settings || !document) return null;

  const plan = planned?.ok ? planned.plan : null;
  const planError = planned && !planned.ok ? planned.error : null;
  const planSpreads = plan ? new Set(plan.files.map((f) => f.spreadId)) : null;
  const shownIssues = planSpreads ? issues.filter((i) => planSpreads.has(i.spreadId)) : issues;
  const isPsd = settings.format === 'psd';
  const blocking = isPsd ? 0 : blockingErrorCount(shownIssues);
  const psdCheck = isPsd && plan ? checkPsdPlan(document, plan, locale) : null;
  const psdMessage = psdCheck && !psdCheck.ok ? exportErrorMessage(psdCheck.error, locale, document).message : null;
  const canOpenPsd = Boolean(plan) && plan.files.length === 1;
  const fileCount = plan ? plan.files.length + (plan.pdfFileName ? 1 : 0) : 0;
  const openSpread = document.spreads.find((s) => s.id === currentSpreadId);
  const openIsAlbum = Boolean(openSpread) && albumSpreads(document).all.includes(openSpread);

  const update = (patch) => {
    const next = keepPresetIfMatching({ ...settings, ...patch }, userPresets);
    setSettings(next);
    writeAlbumPrefs(storage, next);
  };
  const choosePreset = (key) => {
    if (key === '__save') {
      setSaving('');
      setPresetError(null);
      return;
    }
    const preset = presetByKey(key, userPresets);
    if (!preset) return update({ presetKey: null });
    const next = applyPreset(settings, preset);
    setSettings(next);
    writeAlbumPrefs(storage, next);
  };
  const savePreset = () => {
    try {
      const { preset, presets } = saveUserPreset(storage, saving, settings);
      setUserPresets(presets);
      setSaving(null);
      const next = { ...settings, presetKey: userPresetKey(preset) };
      setSettings(next);
      writeAlbumPrefs(storage, next);
    } catch (error) {
      setPresetError(error?.code ?? 'storageWriteFailed');
    }
  };
  const removePreset = (preset) => {
    try {
      setUserPresets(removeUserPreset(storage, preset.id));
      update({ presetKey: null });
    } catch (error) {
      setPresetError(error?.code ?? 'storageWriteFailed');
    }
  };
  const startExport = () => (isPsd
    ? actions.start({ doc: document, plan, locale, kind: 'psd', openInPhotoshop: settings.openInPhotoshop && canOpenPsd })
    : actions.start({ doc: document, plan, locale, kind: 'album', revealWhenDone: false }));

  const jump = (spreadId, nodeId) => onJumpToIssue?.(spreadId, nodeId);

  const selectedUser = settings.presetKey?.startsWith('user:') ? presetByKey(settings.presetKey, userPresets) : null;
  const presetOptions = [
    ...BUILT_IN_PRESETS.map((p) => ({ value: p.key, label: t.presetLabels[p.key] })),
    ...userPresets.map((p) => ({ value: userPresetKey(p), label: p.name })),
    { value: '__custom', label: t.custom, disabled: Boolean(settings.presetKey) },
    { value: '__save', label: t.saveSettings },
  ];
  const rangeError = planError && RANGE_CODES.has(planError.code) ? planError : null;
  const otherError = planError && !RANGE_CODES.has(planError.code) ? planError : null;
  const errorText = (e) => {
    const entry = t.planErrors[e.code];
    return typeof entry === 'function' ? entry(e) : entry ?? e.code;
  };
  const counts = { error: 0, warning: 0 };
  for (const i of shownIssues) if (i.severity in counts) counts[i.severity] += 1;
  const preflightTitle = [counts.error ? t.errorsCount(counts.error) : '', counts.warning ? t.warningsCount(counts.warning) : ''].filter(Boolean).join(' · ')
    || (originals.status === 'checking' ? t.checkingOriginals : t.readyToPrint);

  let footerNote = null;
  if (!isDesktop) footerNote = t.desktopOnly;
  else if (blocking > 0) footerNote = t.errorsLeft(blocking);
  else if (!folder) footerNote = t.chooseFolderFirst;
  const canExport = isDesktop && Boolean(plan) && Boolean(folder) && blocking === 0 && run.phase === 'options' && (!isPsd || psdCheck?.ok === true);
  const exportLabel = settings.format === 'psd' ? (fileCount === 1 ? t.exportPsd : t.exportPsdFiles(fileCount)) : t.exportFiles(fileCount);
  const close = () => onClose?.();

  const options = (
    <div className="export-form" data-testid="export-options">
      <div className="export-row">
        <span className="export-row-label">{t.purpose}</span>
        <div className="export-row-body">
          <div className="export-inline">
            <Select label={t.purpose} value={saving !== null ? '__save' : settings.presetKey ?? '__custom'} options={presetOptions} onChange={choosePreset} />
            {selectedUser && <Button size="compact" onClick={() => removePreset(selectedUser)}>{t.removePreset(selectedUser.name)}</Button>}
          </div>
          {saving !== null && (
            <div className="export-inline">
              <TextField aria-label={t.labName} placeholder={t.labName} maxLength={60} value={saving} autoFocus
                onChange={(e) => setSaving(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && saving.trim()) { e.preventDefault(); savePreset(); }
                  if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); setSaving(null); }
                }} />
              <Button size="compact" variant="primary" disabled={!saving.trim()} onClick={savePreset}>{t.save}</Button>
            </div>
          )}
          <p className="export-tip" data-testid="export-settings-tip">{settingsTip(settings, locale)}</p>
          {presetError && <p className="export-error" role="alert">{t.presetErrors[presetError]}</p>}
        </div>
      </div>

      <div className="export-row">
        <span className="export-row-label">{t.scope}</span>
        <div className="export-row-body">
          <SegmentedControl label={t.scope} value={settings.scope} onChange={(scope) => update({ scope })} options={[
            { value: 'all', label: t.scopeAll }, { value: 'custom', label: t.scopeCustom }, { value: 'current', label: t.scopeCurrent, disabled: !openIsAlbum },
          ]} />
          {settings.scope === 'custom' && (
            <TextField aria-label={t.scopeCustom} placeholder={t.rangePlaceholder} value={settings.range} onChange={(e) => setSettings({ ...settings, range: e.target.value })} />
          )}
          {rangeError && <p className="export-error" data-testid="export-range-error">{errorText(rangeError)}</p>}
          <Checkbox label={t.includeCover} checked={settings.scope === 'current' ? false : settings.includeCovers} disabled={settings.scope === 'current'}
            onChange={(includeCovers) => update({ includeCovers })} />
        </div>
      </div>

      <div className="export-row">
        <span className="export-row-label">{t.format}</span>
        <div className="export-row-body">
          <SegmentedControl label={t.format} value={settings.format} onChange={(format) => update({ format })} options={[
            { value: 'jpeg', label: t.formats.jpeg }, { value: 'png', label: t.formats.png }, { value: 'pdf', label: t.formats.pdf },
            { value: 'psd', label: t.formats.psd },
          ]} />
          {settings.format === 'pdf' && <p className="export-tip">{t.pdfNote}</p>}
          {isPsd && (
            <Tooltip text={t.openInPhotoshopTip}>
              <span><Checkbox label={t.openInPhotoshop} checked={settings.openInPhotoshop && canOpenPsd} disabled={!canOpenPsd}
                onChange={(openInPhotoshop) => update({ openInPhotoshop })} /></span>
            </Tooltip>
          )}
          {psdMessage && <p className="export-error" role="alert" data-testid="export-psd-error">{psdMessage}</p>}
        </div>
      </div>

      <FolderRow t={t} folder={folder} tip={t.chooseTip(plan?.folderName ?? '')} chooseLabel={t.choose} onChoose={chooseFolder} disabled={!isDesktop} />

      <details className="export-custom" open={session.customOpen} onToggle={(e) => { session.customOpen = e.currentTarget.open; }}>
        <summary>{t.customSection}</summary>
        <div className="export-row">
          <span className="export-row-label">{t.imageFiles}</span>
          <div className="export-row-body">
            <Tooltip text={t.unitTip}>
              <span><SegmentedControl label={t.imageFiles} value={settings.format === 'psd' ? 'spread' : settings.unit} onChange={(unit) => update({ unit })} options={[
                { value: 'spread', label: t.perSpread }, { value: 'page', label: t.singlePages, disabled: settings.format === 'psd' },
              ]} /></span>
            </Tooltip>
          </div>
        </div>
        <div className="export-row">
          <span className="export-row-label">{t.dpi}</span>
          <div className="export-row-body"><NumberField label={t.dpi} value={settings.dpi} min={72} max={1200} step={1} onChange={(dpi) => update({ dpi })} /></div>
        </div>
        {(settings.format === 'jpeg' || settings.format === 'pdf') && (
          <QualityRow t={t} value={settings.jpegQuality} onChange={(jpegQuality) => update({ jpegQuality })} locale={locale} />
        )}
        <div className="export-row">
          <span className="export-row-label">{t.bleed}</span>
          <div className="export-row-body export-inline">
            <SegmentedControl label={t.bleed} value={settings.bleedChoice} onChange={(bleedChoice) => update({ bleedChoice })} options={[
              { value: 'none', label: t.bleedNone }, { value: '3', label: t.bleed3 }, { value: '5', label: t.bleed5 }, { value: 'custom', label: t.bleedCustom },
            ]} />
            {settings.bleedChoice === 'custom' && (
              <NumberField label={t.bleedMm} value={settings.customBleedMm} min={0} max={20} step={0.5} unit="mm" onChange={(v) => update({ customBleedMm: Math.round(v * 10) / 10 })} />
            )}
          </div>
        </div>
        <div className="export-row">
          <span className="export-row-label">{t.cropMarks}</span>
          <div className="export-row-body">
            <SegmentedControl label={t.cropMarks} value={settings.format !== 'psd' && settings.cropMarks ? 'on' : 'off'} onChange={(v) => update({ cropMarks: v === 'on' })} options={[
              { value: 'off', label: t.off }, { value: 'on', label: t.on, disabled: settings.format === 'psd' },
            ]} />
          </div>
        </div>
        <div className="export-row">
          <span className="export-row-label">{t.fileName}</span>
          <div className="export-row-body">
            <Tooltip text={t.example(isPsd ? (plan?.files[0]?.fileName ?? '').replace(/\.[^.]*$/, '.psd') : plan?.files[0]?.fileName ?? '')}>
              <TextField aria-label={t.fileName} value={settings.fileNamePrefix} onChange={(e) => setSettings({ ...settings, fileNamePrefix: e.target.value })} />
            </Tooltip>
          </div>
        </div>
      </details>

      {otherError && <p className="export-error" role="alert" data-testid="export-plan-error">{errorText(otherError)}</p>}
      {originals.status === 'failed' && (
        <div className="export-error" role="alert" data-testid="export-originals-failed">
          <p>{t.originalsFailed} {t.originalsFailedHint}</p>
          <FailureDetails details={failureDetails(originals.error)} locale={locale} className="export-error-details" />
        </div>
      )}

      <Disclosure key={`${counts.error > 0}`} title={`${t.preflight}: ${preflightTitle}`} defaultOpen={counts.error > 0}>
        {shownIssues.length === 0 ? <p className="export-tip">{t.noProblems}</p> : (
          <ul className="export-issues" data-testid="export-issues">
            {shownIssues.map((issue, i) => (
              <li key={`${issue.spreadId}-${issue.nodeId}-${issue.code}-${i}`} className={`export-issue is-${issue.severity}`}>
                <SeverityBadge severity={issue.severity} locale={locale} />
                <span className="export-issue-text">
                  <span className="export-issue-message">{issueMessage(issue, locale)}</span>
                  <span className="export-issue-place">{issuePlace(document, issue, t, plan)}</span>
                </span>
                {onJumpToIssue && <Button size="compact" onClick={() => jump(issue.spreadId, issue.nodeId)}>{t.show}</Button>}
              </li>
            ))}
          </ul>
        )}
      </Disclosure>
    </div>
  );

  const footer = run.phase === 'options' ? (
    <>
      {footerNote && <span className="export-footer-note" data-testid="export-footer-note">{footerNote}</span>}
      <Button onClick={close}>{t.cancel}</Button>
      <Tooltip text={!isDesktop ? t.desktopOnlyTip : plan ? planSummary(plan, locale, settings.unit) : ''}>
        <Button variant="primary" disabled={!canExport} onClick={startExport} data-testid="export-start">{exportLabel}</Button>
      </Tooltip>
    </>
  ) : <RunFooter run={run} locale={locale} onClose={close} onReveal={reveal} onMinimise={onMinimise} />;

  return (
    <Dialog open={open} onClose={close} title={plan ? t.titleAlbumFiles(fileCount) : t.titleAlbum} width="lg" footer={footer} className="export-dialog" closeLabel={t.close}>
      {run.phase === 'options' && options}
      {run.phase === 'running' && <RunningView progress={run.progress} locale={locale} />}
      {(run.phase === 'done' || run.phase === 'cancelled' || run.phase === 'failed') && (
        <ResultView run={run} locale={locale} document={document} onJump={onJumpToIssue ? jump : null} revealError={revealError} />
      )}
    </Dialog>
  );
}

