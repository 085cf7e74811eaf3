// The running, done, cancelled and failed states shared by the export dialogs,
// and the hook that runs an export plan with cancellation.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, FailureDetails, Progress, Slider, StateBadge, Tooltip } from '../ui/index.js';
import { exportErrorMessage } from './errors.js';
import { exportTexts } from './texts.js';
import { runExport } from './run.js';
import { qualityBand } from './presets.js';

/** The destination row of both dialogs: the chosen folder (its start cut when long) and the picker button. */
export function FolderRow({ t, folder, tip, chooseLabel, onChoose, disabled }) {
  return (
    <div className="export-row">
      <span className="export-row-label">{t.saveTo}</span>
      <div className="export-row-body export-inline">
        <span className="export-folder-path" title={folder ?? ''}><bdi dir="ltr">{folder ?? t.noFolder}</bdi></span>
        <Tooltip text={tip}>
          <Button size="compact" onClick={onChoose} disabled={disabled}>{chooseLabel}</Button>
        </Tooltip>
      </div>
    </div>
  );
}

/** The JPEG quality row of both dialogs: the 0–12 slider and its band's name. */
export function QualityRow({ t, value, onChange, locale }) {
  return (
    <div className="export-row">
      <span className="export-row-label">{t.jpegQuality}</span>
      <div className="export-row-body export-inline">
        <Slider label={t.jpegQuality} value={value} min={0} max={12} step={1} defaultValue={12} onChange={onChange} locale={locale} />
        <span className="export-band">{t.bands[qualityBand(value)]}</span>
      </div>
    </div>
  );
}

/** The bar's value and texts of an `ExportProgress`. */
export function progressDisplay(p, locale) {
  const t = exportTexts(locale).dialog.progress;
  if (!p) return { value: null, text: t.preparing, fileName: '' };
  const total = Math.max(1, p.total);
  const value = p.phase === 'cancelling' ? null : Math.min(1, (p.phase === 'writing' ? p.current - 1 : p.current) / total);
  const text = {
    preparing: t.preparing, rendering: t.exporting(p.current, p.total, p.label), writing: t.exporting(p.current, p.total, p.label),
    pdf: t.pdf, finishing: t.finishing, cancelling: t.cancelling,
  }[p.phase] ?? t.preparing;
  return { value, text, counter: `${Math.min(p.current, p.total)}/${p.total}`, fileName: p.fileName ?? '' };
}

const baseName = (path) => String(path ?? '').split('/').filter(Boolean).pop() ?? '';

/**
 * Runs exports for a dialog: {state ("options"|"running"|"done"|"cancelled"|
 * "failed"), progress, result, cancelling, start(args), cancel(), back()}.
 * Closing the dialog while running aborts the run.
 */
export function useExportRun({ open }) {
  const [state, setState] = useState({ phase: 'options', progress: null, result: null, cancelling: false });
  const controller = useRef(null);
  useEffect(() => {
    if (open) return undefined;
    controller.current?.abort();
    controller.current = null;
    setState({ phase: 'options', progress: null, result: null, cancelling: false });
    return undefined;
  }, [open]);
  useEffect(() => () => controller.current?.abort(), []);

  const start = useCallback(async (ctx, deps, runner = runExport) => {
    const c = new AbortController();
    controller.current = c;
    setState({ phase: 'running', progress: null, result: null, cancelling: false });
    let result;
    try {
      result = await runner({ ...ctx, signal: c.signal, onProgress: (p) => controller.current === c && setState((s) => ({ ...s, progress: p })) }, deps);
    } catch (error) {
      result = { status: 'failed', error, cleanupError: null };
    }
    if (controller.current !== c) return result;
    controller.current = null;
    setState({ phase: result.status, progress: null, result, cancelling: false });
    return result;
  }, []);
  const cancel = useCallback(() => {
    if (!controller.current) return;
    setState((s) => ({ ...s, cancelling: true }));
    controller.current.abort();
  }, []);
  const back = useCallback(() => setState({ phase: 'options', progress: null, result: null, cancelling: false }), []);
  const fail = useCallback((error) => setState({ phase: 'failed', progress: null, result: { status: 'failed', error, cleanupError: null }, cancelling: false }), []);
  return { ...state, start, cancel, back, fail };
}

/**
 * The folder, start and reveal actions of a dialog: the folder picked is kept
 * in `memory` for as long as the program runs and handed to the services'
 * `rememberFolder` for the next run; the renderer is loaded on the
 * first export when none is given.
 */
export function useExportActions({ run, services, sink, renderer, memory, pickerTitle }) {
  const [folder, setFolder] = useState(() => memory.folder ?? services.lastFolder?.() ?? null);
  const [revealError, setRevealError] = useState(null);
  const chooseFolder = async () => {
    try {
      const picked = await services.chooseFolder(pickerTitle);
      if (picked) {
        memory.folder = picked;
        services.rememberFolder?.(picked);
        setFolder(picked);
      }
    } catch (error) {
      setRevealError(error);
    }
  };
  const start = async (ctx) => {
    const loaded = renderer ?? (await services.loadRasterizer().catch((error) => ({ error })));
    if (loaded.error) {
      run.fail(loaded.error);
      return;
    }
    if (ctx.kind === 'psd') {
      // The PSD writer is loaded with the first PSD export only.
      const psd = await import('./psd/run.js').catch((error) => ({ error }));
      if (psd.error) {
        run.fail(psd.error);
        return;
      }
      const { rasterizeSpread, rasterizeBackground, rasterizeLayer } = loaded;
      await run.start({ ...ctx, baseDir: folder }, { renderer: { rasterizeSpread, rasterizeBackground, rasterizeLayer }, sink: sink ?? services.sink }, psd.runPsdExport);
      return;
    }
    await run.start(
      { ...ctx, baseDir: folder },
      {
        rasterizeSpread: loaded.rasterizeSpread, rasterizeSpreadInBands: loaded.rasterizeSpreadInBands, bands: services.bands,
        sink: sink ?? services.sink, resetLostContext: services.resetLostContext, recordUsage: services.recordUsage,
        inFlight: services.inFlight,
      },
    );
  };
  const reveal = async () => {
    setRevealError(null);
    try {
      await (sink ?? services.sink).reveal(run.result.dir);
    } catch (error) {
      setRevealError(error);
    }
  };
  return { folder, chooseFolder, start, reveal, revealError, setRevealError };
}

export function RunningView({ progress, locale }) {
  const d = progressDisplay(progress, locale);
  return (
    <div className="export-running" data-testid="export-progress">
      <Progress value={d.value} label={d.text} valueText={d.counter} />
      <p className="export-file-name">{d.fileName}</p>
    </div>
  );
}

/** An export error's sentence, with its technical text under Details. */
function ErrorLine({ error, locale, document, prefix = '', wrap = (m) => m, testId }) {
  const m = exportErrorMessage(error, locale, document);
  return (
    <div className="export-error" role="alert" data-testid={testId}>
      <p>{[prefix, wrap(m.message)].filter(Boolean).join(' ')}</p>
      <FailureDetails details={m.details} locale={locale} className="export-error-details" />
    </div>
  );
}

function JumpButton({ jump, onJump, label }) {
  if (!jump || !onJump) return null;
  return <Button size="compact" onClick={() => onJump(jump.spreadId, jump.nodeId)}>{label}</Button>;
}

export function ResultView({ run, locale, document, onJump, revealError }) {
  const t = exportTexts(locale).dialog;
  const r = run.result;
  if (!r) return null;
  if (r.status === 'cancelled') {
    return (
      <div className="export-result" data-testid="export-result" data-status="cancelled">
        <h3 className="export-result-title">{t.cancelled}</h3>
        <p>{t.cancelledBody}</p>
        {r.cleanupError && <ErrorLine error={r.cleanupError} locale={locale} document={document} prefix={t.cleanupFailed} />}
      </div>
    );
  }
  if (r.status === 'failed') {
    const m = exportErrorMessage(r.error, locale, document);
    return (
      <div className="export-result" data-testid="export-result" data-status="failed">
        <h3 className="export-result-title">{t.failed}</h3>
        <div className="export-error" role="alert" data-testid="export-error">
          <p>{m.message}</p>
          <FailureDetails details={m.details} locale={locale} className="export-error-details" />
        </div>
        <JumpButton jump={m.jump} onJump={onJump} label={t.showLayer} />
        {r.cleanupError && <ErrorLine error={r.cleanupError} locale={locale} document={document} prefix={t.cleanupFailed} />}
      </div>
    );
  }
  const failed = r.failedSpreads ?? [];
  const written = r.files.length;
  const warningText = (w) => (t.warnings[w.code] ?? ((s) => `${w.code}: ${s}`))(w.subject || w.nodeId || w.spreadId || '', w);
  const headline = r.incomplete ? t.incomplete : failed.length ? t.doneWithFailures(written, failed.length) : t.done;
  return (
    <div className="export-result" data-testid="export-result" data-status={r.incomplete ? 'incomplete' : 'done'}>
      <h3 className="export-result-title">{headline}</h3>
      {typeof r.layerCount === 'number' && (
        <p className="export-psd-note" data-testid="export-psd-note">
          {[written === 1 ? t.psdDone(r.layerCount) : t.psdFilesDone(written, r.layerCount), r.openedWith ? t.openedIn(r.openedWith) : ''].filter(Boolean).join(' · ')}
        </p>
      )}
      {r.openError && <ErrorLine error={r.openError} locale={locale} document={document} testId="export-open-error" />}
      {r.incomplete && <p>{t.doneWithFailures(written, failed.length)}</p>}
      {failed.length > 0 && (
        <div className="export-failed-panel" role="group" aria-label={t.failedPanel(failed.length)}>
          <p>{t.failedPanel(failed.length)}</p>
          <ul>
            {failed.map((f) => {
              const m = exportErrorMessage(f.error, locale, document);
              return (
                <li key={f.spreadId}>
                  {`${f.label}: ${m.message}`} <JumpButton jump={m.jump} onJump={onJump} label={t.show} />
                  <FailureDetails details={m.details} locale={locale} className="export-error-details" />
                </li>
              );
            })}
          </ul>
        </div>
      )}
      {r.pdfError && <ErrorLine error={r.pdfError} locale={locale} document={document} wrap={exportTexts(locale).errors.pdfFailed} />}
      <p className="export-folder">{t.filesInFolder(written, r.dir)}</p>
      <ul className="export-file-list">
        {r.files.map((f) => <li key={f}>{baseName(f)}</li>)}
      </ul>
      {r.warnings.length > 0 && (
        <div className="export-warnings">
          <p>{t.warningsTitle(r.warnings.length)}</p>
          <ul>{r.warnings.map((w, i) => <li key={i}>{warningText(w)}</li>)}</ul>
        </div>
      )}
      {(revealError ?? r.revealError) && <ErrorLine error={revealError ?? r.revealError} locale={locale} document={document} />}
    </div>
  );
}

/** The footer of the run states; answers null while the options are shown. */
export function RunFooter({ run, locale, onClose, onReveal, onMinimise = null }) {
  const t = exportTexts(locale).dialog;
  if (run.phase === 'running') {
    return (
      <>
        {onMinimise && !run.cancelling && (
          <Tooltip text={t.keepEditingTip}>
            <Button onClick={onMinimise} data-testid="export-keep-editing">{t.keepEditing}</Button>
          </Tooltip>
        )}
        <Button variant="danger" onClick={run.cancel} disabled={run.cancelling}>{run.cancelling ? t.progress.cancelling : t.cancelExport}</Button>
      </>
    );
  }
  if (run.phase === 'done') {
    return (
      <>
        <Button onClick={onReveal}>{t.reveal}</Button>
        <Button variant="primary" onClick={onClose}>{t.close}</Button>
      </>
    );
  }
  if (run.phase === 'cancelled' || run.phase === 'failed') {
    return (
      <>
        <Button onClick={run.back}>{t.back}</Button>
        <Button variant="primary" onClick={onClose}>{t.close}</Button>
      </>
    );
  }
  return null;
}

/**
 * A run going on while its dialog is put away: a small panel at the foot of
 * the window, over the editor but holding nothing of it, with the progress,
 * the cancel button and the way back to the dialog; once the run ends, its
 * outcome until the user looks at it or closes the panel.
 */
export function RunPanel({ run, locale, onShow, onDismiss }) {
  const t = exportTexts(locale).dialog;
  const running = run.phase === 'running';
  const d = progressDisplay(run.progress, locale);
  const outcome = {
    done: run.result?.incomplete ? t.incomplete : run.result?.failedSpreads?.length ? t.doneWithFailures(run.result.files.length, run.result.failedSpreads.length) : t.done,
    cancelled: t.cancelled, failed: t.failed,
  }[run.phase];
  return (
    <div className="export-panel" role="region" aria-label={t.panelLabel} data-testid="export-panel" data-status={running ? 'running' : run.phase}>
      {running ? (
        <div role="status" aria-live="polite">
          <Progress value={run.cancelling ? null : d.value} label={run.cancelling ? t.progress.cancelling : d.text} valueText={d.counter} />
        </div>
      ) : <p className="export-panel-outcome" role="status">{outcome}</p>}
      <div className="export-panel-actions">
        <Button size="compact" onClick={onShow} data-testid="export-panel-show">{t.showExport}</Button>
        {running
          ? <Button size="compact" variant="danger" onClick={run.cancel} disabled={run.cancelling} data-testid="export-panel-cancel">{run.cancelling ? t.progress.cancelling : t.cancelExport}</Button>
          : <Button size="compact" onClick={onDismiss}>{t.dismiss}</Button>}
      </div>
    </div>
  );
}

export function SeverityBadge({ severity, locale }) {
  const t = exportTexts(locale).dialog.severity;
  const tone = severity === 'error' ? 'danger' : severity === 'warning' ? 'warning' : 'neutral';
  return <StateBadge tone={tone}>{t[severity]}</StateBadge>;
}
