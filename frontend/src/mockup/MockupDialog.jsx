// The album mockup dialog: one page of the album as a photographed printed
// album in a scene, with paper, crease and shadow controls, exported as a
// 2400 × 1500 PNG.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ChevronLeft, ChevronRight, Download } from 'lucide-react';
import { Button, Dialog, EmptyState, FailureDetails, GestureSlider, IconButton, SegmentedControl, failureDetails } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { planWords } from '../export/texts.js';
import {
  DEFAULT_OPTIONS, MOCKUP_PAPERS, MOCKUP_PREVIEW_PX, MOCKUP_SCENES, SLIDER_MAX, SLIDER_MIN,
  coupleText, mockupPages, spreadHasFold, spreadLabel,
} from './geometry.js';
import { drawMockup } from './draw.js';
import { mockupTextsFor } from './texts.js';
import './mockup.css';

/** The page picture for the preview: {status, image, error} from `renderPreview`. */
function usePreviewImage(renderPreview, document, spread) {
  const [state, setState] = useState({ status: 'rendering', image: null, error: null, spreadId: null });
  useEffect(() => {
    if (!renderPreview || !spread) return undefined;
    let alive = true;
    const controller = new AbortController();
    setState((s) => (s.spreadId === spread.id && s.status === 'ready' ? s : { status: 'rendering', image: null, error: null, spreadId: spread.id }));
    Promise.resolve()
      .then(() => renderPreview(document, spread, MOCKUP_PREVIEW_PX, { signal: controller.signal }))
      .then((image) => alive && setState({ status: 'ready', image, error: null, spreadId: spread.id }),
        (error) => alive && setState({ status: 'failed', image: null, error, spreadId: spread.id }));
    return () => {
      alive = false;
      setTimeout(() => controller.abort(), 0);
    };
  }, [renderPreview, document, spread]);
  return state.spreadId === spread?.id ? state : { status: 'rendering', image: null, error: null };
}

/** The stage's canvas: the stage's size times the device pixel ratio, redrawn on every change. */
function Stage({ image, options, label }) {
  const boxRef = useRef(null);
  const canvasRef = useRef(null);
  const [box, setBox] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const el = boxRef.current;
    if (!el) return undefined;
    const measure = () => {
      const r = el.getBoundingClientRect();
      // The stage keeps the export's 16 : 10 within its box.
      const width = Math.max(1, Math.min(r.width, (r.height * 16) / 10));
      setBox({ width: Math.floor(width), height: Math.floor((width * 10) / 16) });
    };
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !image || box.width < 2) return;
    const dpr = window.devicePixelRatio || 1;
    const W = Math.round(box.width * dpr);
    const H = Math.round(box.height * dpr);
    if (canvas.width !== W) canvas.width = W;
    if (canvas.height !== H) canvas.height = H;
    drawMockup(canvas.getContext('2d'), W, H, image, options);
    canvas.dataset.drawn = `${options.scene}|${options.paper}|${options.spine}|${options.shadow}|${options.fold}`;
  }, [image, options, box]);
  return (
    <div className="mockup-stage-box" ref={boxRef}>
      <canvas ref={canvasRef} className="mockup-canvas" data-testid="mockup-stage" role="img" aria-label={label}
        style={{ width: `${box.width}px`, height: `${box.height}px` }} />
    </div>
  );
}

/**
 * `document`: the album; `currentSpreadId`: where to start. `services`:
 * {renderPreview(document, spread, width, {signal}) → drawable,
 * exportImage(request) → result|{status: 'cancelled'}}; `onExported(result)`,
 * `onFailed(error)` tell the outcome.
 */
export function MockupDialog({ open, onClose, document, currentSpreadId, locale = 'vi', services, onExported, onFailed }) {
  const t = mockupTextsFor(locale);
  const words = planWords(locale);
  const pages = useMemo(() => mockupPages(document), [document]);
  const [index, setIndex] = useState(() => Math.max(0, pages.findIndex((s) => s.id === currentSpreadId)));
  const [scene, setScene] = useState(DEFAULT_OPTIONS.scene);
  const [paper, setPaper] = useState(DEFAULT_OPTIONS.paper);
  const [spine, setSpine] = useState(DEFAULT_OPTIONS.spine);
  const [shadow, setShadow] = useState(DEFAULT_OPTIONS.shadow);
  const [status, setStatus] = useState('idle');
  // The caption's face: the preview is drawn again once it has loaded.
  const [fontReady, setFontReady] = useState(false);
  useEffect(() => {
    let alive = true;
    Promise.resolve(services?.loadFont?.()).finally(() => alive && setFontReady(true));
    return () => { alive = false; };
  }, [services]);
  const count = pages.length;
  const spread = count > 0 ? pages[Math.min(index, count - 1)] : null;
  const image = usePreviewImage(services?.renderPreview, document, spread);
  const couple = coupleText(document);
  const page = spread ? spreadLabel(document, spread, words) : '';
  const caption = couple ? `${couple} — ${page}` : page;
  const options = useMemo(() => ({ scene, paper, spine, shadow, fold: spread ? spreadHasFold(spread) : false, caption, fontReady }),
    [scene, paper, spine, shadow, spread, caption, fontReady]);

  if (!open) return null;
  const few = count < 2;
  const go = (delta) => setIndex((i) => (((i + delta) % count) + count) % count);
  const sceneWords = (id) => t.scenes[id] ?? [id, ''];

  const exportPng = async () => {
    if (!spread || status === 'exporting') return;
    setStatus('exporting');
    try {
      const result = await services.exportImage({
        document, spread, options, pageLabel: page, sceneName: sceneWords(scene)[0], chooseTitle: t.chooseFolder,
      });
      setStatus(result.status);
      if (result.status === 'done') onExported?.(result);
    } catch (error) {
      setStatus('failed');
      onFailed?.(error);
    }
  };

  let stage;
  if (!spread) stage = <EmptyState kind="empty" title={t.noPages} />;
  else if (image.status === 'rendering') stage = <EmptyState kind="loading" title={t.rendering} />;
  else if (image.status === 'failed') stage = <EmptyState kind="error" title={t.renderFailed} message={<FailureDetails details={failureDetails(image.error)} locale={locale} />} />;
  else stage = <Stage image={image.image} options={options} label={t.preview} />;

  return (
    <Dialog open onClose={onClose} title={t.title} description={couple || undefined} width="full" closeLabel={t.close} className="mockup-dialog">
      <div className="mockup-root" data-testid="mockup" data-status={status} data-spread-id={spread?.id ?? ''}>
        <div className="mockup-main">
          <div className="mockup-stage">{stage}</div>
          <div className="mockup-nav">
            <IconButton icon={ChevronLeft} label={t.previous} disabled={few} onClick={() => go(-1)} />
            <span className="mockup-counter" data-testid="mockup-counter">{spread ? fillText(t.counter, { page, i: index + 1, n: count }) : ''}</span>
            <IconButton icon={ChevronRight} label={t.next} disabled={few} onClick={() => go(1)} />
          </div>
        </div>
        <div className="mockup-side">
          <div className="mockup-group" role="radiogroup" aria-label={t.scene}>
            <div className="mockup-group-label">{t.scene}</div>
            {MOCKUP_SCENES.map((s) => {
              const [name, hint] = sceneWords(s.id);
              return (
                <button key={s.id} type="button" role="radio" aria-checked={scene === s.id} data-scene={s.id}
                  className={`mockup-scene${scene === s.id ? ' is-selected' : ''}`} onClick={() => setScene(s.id)}>
                  <span className="mockup-swatch" style={{ background: `radial-gradient(circle at 35% 25%, rgb(${s.inner.join(',')}), rgb(${s.middle.join(',')}) ${s.stop * 100}%, rgb(${s.outer.join(',')}))` }} />
                  <span className="mockup-scene-text"><span className="mockup-scene-name">{name}</span><span className="mockup-scene-hint">{hint}</span></span>
                </button>
              );
            })}
          </div>
          <SegmentedControl label={t.paper} value={paper} onChange={setPaper}
            options={MOCKUP_PAPERS.map((p) => ({ value: p.id, label: t.papers[p.id] }))} />
          <GestureSlider label={t.spine} value={spine} onChange={setSpine} min={SLIDER_MIN} max={SLIDER_MAX} unit="%" defaultValue={DEFAULT_OPTIONS.spine} locale={locale} />
          <GestureSlider label={t.shadow} value={shadow} onChange={setShadow} min={SLIDER_MIN} max={SLIDER_MAX} unit="%" defaultValue={DEFAULT_OPTIONS.shadow} locale={locale} />
          <Button variant="primary" icon={Download} data-testid="mockup-export" disabled={!spread || status === 'exporting'} onClick={exportPng}>
            {status === 'exporting' ? t.exporting : t.export}
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
