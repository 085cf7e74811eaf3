// The client presentation: a full-window page-by-page show of the album for
// the couple, with auto-advance, page buttons and keys.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ChevronLeft, ChevronRight, Heart, Pause, Play } from 'lucide-react';
import { Button, Dialog, EmptyState, FailureDetails, Icon, IconButton, Select, failureDetails } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { matchShortcut } from '../commands/registry.js';
import { DEFAULT_INTERVAL, PRESENTATION_INTERVALS, PRESENTATION_RENDER_SIZE, movePage, pageLabel, presentationHeader, presentationPages, startIndex } from './pages.js';
import { presentationRenderer } from './render.js';
import { presentationTexts } from './texts.js';
import './presentation.css';

/**
 * The page's picture from `render(document, spread, size, {signal})`. The
 * picture shown stays while the same spread is drawn again (the document
 * changed elsewhere); the signal lets the renderer's cache know the picture
 * is no longer shown.
 */
function usePageImage(render, document, spread) {
  const [state, setState] = useState({ status: 'rendering', url: null, error: null, spreadId: null });
  useEffect(() => {
    if (!render || !spread) return undefined;
    let alive = true;
    const controller = new AbortController();
    setState((s) => (s.spreadId === spread.id && s.status === 'ready' ? s : { status: 'rendering', url: null, error: null, spreadId: spread.id }));
    Promise.resolve()
      .then(() => render(document, spread, PRESENTATION_RENDER_SIZE, { signal: controller.signal }))
      .then((url) => alive && setState({ status: 'ready', url, error: null, spreadId: spread.id }),
        (error) => alive && setState({ status: 'failed', url: null, error, spreadId: spread.id }));
    return () => {
      alive = false;
      // A task later, so that a new drawing of the same picture holds it first.
      setTimeout(() => controller.abort(), 0);
    };
  }, [render, document, spread]);
  return state.spreadId === spread?.id ? state : { status: 'rendering', url: null, error: null };
}

function Page({ document, spread, label, t }) {
  const { render, Live } = presentationRenderer();
  const image = usePageImage(render, document, spread);
  if (render) {
    if (image.status === 'rendering') return <EmptyState kind="loading" title={t.rendering} />;
    if (image.status === 'failed') return <EmptyState kind="error" title={t.renderFailed} message={<FailureDetails details={failureDetails(image.error)} />} />;
    return <img className="pres-image" src={image.url} alt={label} data-spread-id={spread.id} />;
  }
  if (Live) {
    return (
      <div className="pres-live" style={{ '--ratio': (spread.widthMm ?? spread.widthPx ?? 3) / (spread.heightMm ?? spread.heightPx ?? 2) }}>
        <Live document={document} spread={spread} aria-label={label} />
      </div>
    );
  }
  return <EmptyState kind="error" title={t.renderFailed} />;
}

/**
 * `document`: the album; `currentSpreadId`: where to start; `onSpread(id)`
 * makes a page the editor's current spread.
 */
export function PresentationDialog({ open, onClose, document, currentSpreadId, onSpread, locale = 'vi' }) {
  const t = presentationTexts[locale] ?? presentationTexts.vi;
  const pages = useMemo(() => presentationPages(document), [document]);
  // The first frame already shows the editor's spread, not the front cover.
  const [index, setIndex] = useState(() => startIndex(pages, currentSpreadId));
  const [auto, setAuto] = useState(false);
  const [interval, setIntervalSeconds] = useState(DEFAULT_INTERVAL);
  const count = pages.length;
  // The stage takes the focus, so that the arrow keys turn pages at once.
  const stageRef = useRef(null);

  useEffect(() => {
    if (!open) return;
    setIndex(startIndex(pages, currentSpreadId));
    setAuto(false);
    setIntervalSeconds(DEFAULT_INTERVAL);
  }, [open]);

  const go = (delta) => {
    if (count === 0) return;
    setIndex((i) => {
      const next = movePage(i, delta, count);
      onSpread?.(pages[next].id);
      return next;
    });
  };
  const jump = (i) => {
    setIndex(i);
    onSpread?.(pages[i].id);
  };

  useEffect(() => {
    if (!open || !auto || count < 2) return undefined;
    const timer = setInterval(() => go(1), interval * 1000);
    return () => clearInterval(timer);
  }, [open, auto, interval, count]);

  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event) => {
      // Keys typed into the interval drop-down are left to it.
      if (event.defaultPrevented || event.target?.tagName === 'SELECT') return;
      const row = matchShortcut(event, { scope: 'presentation' });
      if (!row) return;
      if (row.id === 'presentation-close' && event.key === 'Escape') return; // the dialog closes itself
      event.preventDefault();
      if (row.id === 'presentation-next') go(1);
      else if (row.id === 'presentation-previous') go(-1);
      else if (row.id === 'presentation-autoplay') { if (count >= 2) setAuto((a) => !a); }
      else if (row.id === 'presentation-close') onClose?.();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [open, count, onClose]);

  if (!open) return null;
  const spread = pages[Math.min(index, count - 1)];
  const header = presentationHeader(document);
  const label = spread ? pageLabel(document, spread, t) : '';
  const few = count < 2;
  return (
    <Dialog open onClose={onClose} title={t.title} width="full" closeLabel={t.close} className="pres-dialog" initialFocus={stageRef}>
      <div className="pres-root" data-testid="presentation">
        <div className="pres-header">
          <div className="pres-couple">
            <div className="pres-names">
              {header.names.map((name, i) => (
                <span key={name + i} className="pres-name">{i > 0 && <Icon icon={Heart} size={14} className="pres-heart" />}{name}</span>
              ))}
            </div>
            {header.details && <div className="pres-details">{header.details}</div>}
          </div>
          <div className="pres-controls">
            <Select label={t.interval} value={String(interval)} onChange={(v) => setIntervalSeconds(Number(v))}
              options={PRESENTATION_INTERVALS.map((n) => ({ value: String(n), label: fillText(t.intervalOption, { n }) }))} />
            <Button icon={auto ? Pause : Play} disabled={few} onClick={() => setAuto(!auto)}>{auto ? t.pause : t.autoAdvance}</Button>
          </div>
        </div>
        <div className="pres-stage" role="region" aria-label={t.stage} tabIndex={-1} ref={stageRef}>
          <IconButton icon={ChevronLeft} label={t.previous} disabled={few} onClick={() => go(-1)} />
          <div className="pres-page">
            {spread ? <Page document={document} spread={spread} label={label} t={t} /> : <EmptyState kind="empty" title={t.noPages} />}
          </div>
          <IconButton icon={ChevronRight} label={t.next} disabled={few} onClick={() => go(1)} />
        </div>
        <div className="pres-footer">
          {spread && <div className="pres-position" data-testid="presentation-position">{fillText(t.position, { label, index: index + 1, count })}</div>}
          <div className="pres-pages" role="group" aria-label={t.pages}>
            {pages.map((s, i) => (
              <Button key={s.id} variant={i === index ? 'primary' : 'ghost'} aria-current={i === index ? 'page' : undefined}
                onClick={() => jump(i)}>{pageLabel(document, s, t)}</Button>
            ))}
          </div>
          <div className="pres-hint">{t.hint}</div>
        </div>
      </div>
    </Dialog>
  );
}
