// The MP4 export dialog of the slide module: summary, file choice, the run
// with its progress and cancel, the result and the notes raised while drawing.

import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Dialog, FailureDetails, Progress, PathText } from '../ui/index.js';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { revealInFileManager } from '../invoke-core/frame.js';
import { defaultExportServices } from '../export/host.js';
import { openSlideshowOf } from '../document/commands/slideshow.js';
import { frameCount, fpsOf, frameSizeOf, formatTime, slideshowTimeline } from './timeline.js';
import { chooseVideoPath, nativeVideoPort, runVideoExport, VideoExportCancelled } from './video-export.js';
import { videoErrorDetail } from './video-error.js';
import { stageMusic } from './music.js';
import { videoFrameEncoder } from './frame-encoder.js';
import { slideTextsFor, slideWarningText } from './texts.js';

/**
 * services: {desktop(), choosePath(document, show, title), port, encoderOf(document, show, onWarning),
 * reveal(path), recordUsage(deltas), stageMusic(path)}; the app's own when not given.
 */
export function VideoExportDialog({ open, onClose, document, locale = 'vi', services: given = null }) {
  const t = slideTextsFor(locale);
  const services = useMemo(() => {
    const app = defaultExportServices();
    return {
      desktop: isDesktopApp,
      choosePath: (doc, show, title) => chooseVideoPath(doc, show, title),
      port: nativeVideoPort(),
      encoderOf: (doc, show, onWarning) => videoFrameEncoder(doc, show, onWarning),
      reveal: (path) => revealInFileManager(path),
      recordUsage: app.recordUsage,
      stageMusic: (path) => stageMusic(path),
      ...(given ?? {}),
    };
  }, [given]);
  const show = useMemo(() => (document ? openSlideshowOf(document) : null), [document]);
  const [state, setState] = useState({ phase: 'idle' });
  const [warnings, setWarnings] = useState([]);
  const controller = useRef(null);
  useEffect(() => { if (open) { setState({ phase: 'idle' }); setWarnings([]); } }, [open]);
  if (!open || !show) return null;
  const { totalMs } = slideshowTimeline(show);
  const fps = fpsOf(show);
  const frames = frameCount(totalMs, fps);
  const frame = frameSizeOf(show);
  const desktop = services.desktop();
  const musicCount = (show.music ?? []).length;

  const start = async () => {
    let outputPath;
    try {
      outputPath = await services.choosePath(document, show, t.exportTitle);
    } catch (error) {
      setState({ phase: 'failed', error });
      return;
    }
    if (!outputPath) return;
    const abort = new AbortController();
    controller.current = abort;
    const seen = new Set();
    setWarnings([]);
    setState({ phase: 'running', outputPath, progress: { phase: 'preparing', framesWritten: 0, totalFrames: frames }, cancelling: false });
    const onWarning = (w) => {
      const key = `${w.code}\u0000${w.subject}`;
      if (seen.has(key)) return;
      seen.add(key);
      setWarnings((list) => [...list, w]);
    };
    try {
      const result = await runVideoExport({
        timeline: show, outputPath, port: services.port, encoder: services.encoderOf(document, show, onWarning), signal: abort.signal,
        stageMusic: services.stageMusic,
        onProgress: (progress) => setState((s) => (s.phase === 'running' ? { ...s, progress } : s)),
      });
      setState({ phase: 'done', result });
      try {
        await services.recordUsage?.({ videosExported: 1 });
      } catch { /* usage counters never fail an export */ }
    } catch (error) {
      setState(error instanceof VideoExportCancelled ? { phase: 'cancelled' } : { phase: 'failed', error });
    } finally {
      controller.current = null;
    }
  };
  const cancel = () => {
    setState((s) => ({ ...s, cancelling: true }));
    controller.current?.abort();
  };
  const close = () => {
    if (state.phase === 'running') return cancel();
    setState({ phase: 'idle' });
    onClose();
    return null;
  };
  const reveal = async () => {
    try {
      await services.reveal(state.result.path);
    } catch (error) {
      setState({ phase: 'failed', error, title: t.showInFolder });
    }
  };

  let body;
  let footer;
  if (state.phase === 'running') {
    const p = state.progress;
    const text = p.phase === 'preparing' ? t.preparing : p.phase === 'finalizing' ? t.finalizing : t.encoding(p.framesWritten, p.totalFrames);
    body = (
      <>
        <PathText path={state.outputPath} />
        <Progress value={p.phase === 'preparing' ? null : p.framesWritten / Math.max(1, p.totalFrames)} label={text} valueText={`${p.framesWritten} / ${p.totalFrames}`} />
      </>
    );
    footer = <Button onClick={cancel} disabled={state.cancelling} data-testid="video-cancel">{state.cancelling ? t.cancelling : t.cancel}</Button>;
  } else if (state.phase === 'done') {
    const r = state.result;
    body = (
      <>
        <PathText path={r.path} />
        <p data-testid="video-done">{t.doneLine((r.durationMs / 1000).toFixed(1), (r.sizeBytes / 1048576).toFixed(1), r.audioCodec !== null)}</p>
      </>
    );
    footer = <><Button onClick={reveal}>{t.showInFolder}</Button><Button variant="primary" onClick={close}>{t.close}</Button></>;
  } else if (state.phase === 'cancelled') {
    body = <p data-testid="video-cancelled">{t.cancelled}</p>;
    footer = <Button onClick={close}>{t.close}</Button>;
  } else if (state.phase === 'failed') {
    const shownError = videoErrorDetail(state.error, t, locale);
    body = (
      <div role="alert" data-testid="video-failed">
        <p className="slide-export-failure">{state.title ?? t.failed}</p>
        <p>{shownError.message}</p>
        <FailureDetails details={shownError.details} locale={locale} />
        {!state.title && <p>{t.unchanged}</p>}
      </div>
    );
    footer = <Button onClick={close}>{t.close}</Button>;
  } else if (!desktop) {
    body = <p>{t.desktopOnlyExport}</p>;
    footer = <Button onClick={close}>{t.close}</Button>;
  } else {
    body = (
      <>
        <p className="slide-export-summary" data-testid="video-summary">{`${t.formats[show.format] ?? show.format} · ${formatTime(totalMs)} · ${t.musicCount(musicCount)}`}</p>
        <p className="slide-note">{t.exportTip(frame.width, frame.height, fps, frames)}</p>
        {frames === 0 && <p className="slide-note is-error" role="alert">{t.noClips}</p>}
      </>
    );
    footer = (
      <>
        <Button onClick={close}>{t.close}</Button>
        <Button variant="primary" disabled={frames === 0} onClick={start} data-testid="video-start">{t.chooseAndExport}</Button>
      </>
    );
  }
  return (
    <Dialog open onClose={close} title={t.exportTitle} width="md" footer={footer} className="slide-export-dialog" closeLabel={t.close}>
      <div className="slide-export-body">
        {body}
        {warnings.length > 0 && (
          <div className="slide-export-notes">
            <h3>{t.exportNotes}</h3>
            <ul>{warnings.map((w) => <li key={`${w.code}-${w.subject}`}>{slideWarningText(t, w)}</li>)}</ul>
          </div>
        )}
      </div>
    </Dialog>
  );
}
