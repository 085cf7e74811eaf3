// The review's drawing bar: the ornaments and the texts set as images are
// drawn side by side, each with its state, a redraw and a stop; the estimate
// and what leaves the computer are said before anything is sent.
import { Button, SegmentedControl } from '../../../ui/index.js';
import { formatCredits } from '../../credits/model.js';
import { drawingEstimate, letteringDpi, pendingDrawings } from './drawing.js';
import { unsavedLettering } from './apply.js';

export function DrawingBar({ review, t, hosted, locale, providerName, drawing, desktop, onDraw, onStopAll, onStop, onMode, onSaveLettering }) {
  const pending = pendingDrawings(review);
  const estimate = drawingEstimate(pending);
  const running = review.items.filter((i) => (i.ornament ?? i.lettering)?.status === 'drawing').length;
  const parts = [estimate.ornaments ? t.ornamentsCount(estimate.ornaments) : '', estimate.texts ? t.textCount(estimate.texts) : ''].filter(Boolean).join(', ');
  let label = estimate.texts && estimate.ornaments ? t.drawBoth : estimate.texts ? t.drawTexts : t.drawOrnaments;
  if (hosted && estimate.ornaments) label = `${label} (${formatCredits(estimate.ornaments * 20, locale)} cr)`;
  const lettering = review.items.some((i) => i.keep && i.group === 'text' && i.lettering?.mode === 'image');
  const unsaved = unsavedLettering(review);
  const drawable = review.items.filter((i) => i.keep && (i.group === 'ornament' || (i.group === 'text' && i.lettering)));
  return (
    <section className="ai-tool-card" aria-label={t.drawingTitle} data-testid="ai-drawing-bar">
      <h4>{t.drawingTitle}</h4>
      <ul className="ai-tool-drawings">
        {drawable.map((item) => {
          const state = item.group === 'ornament' ? item.ornament : item.lettering;
          const status = state?.status ?? 'planned';
          const dpi = item.group === 'text' && status === 'drawn' && item.node.rasterFallback
            ? letteringDpi(item.node.rasterFallback.widthPx, item.node.transform.width) : null;
          return (
            <li key={item.key} data-key={item.key} data-status={status}>
              <strong>{item.label.name}</strong>
              {item.group === 'text' && (
                <SegmentedControl size="compact" label={t.howOnPage(item.node.text)} value={item.lettering.mode}
                  options={[{ value: 'typed', label: t.typed }, { value: 'image', label: t.asImage }]}
                  onChange={(mode) => onMode(item.key, mode)} />
              )}
              {(item.group === 'ornament' || item.lettering.mode === 'image') && (
                <span className="ai-tool-note" title={state?.error ?? undefined}>
                  {t.itemStates[status] ?? t.itemStates.idle}{state?.error ? `: ${state.error}` : ''}
                </span>
              )}
              {status === 'drawing' && <Button size="compact" onClick={() => onStop(item.key)}>{t.stop}</Button>}
              {(status === 'drawn' || status === 'failed') && <Button size="compact" onClick={() => onDraw([item])}>{t.redraw}</Button>}
              {item.group === 'text' && item.lettering.mode === 'image' && item.lettering.smallWarning && <p className="ai-tool-note">{t.smallWarning}</p>}
              {item.group === 'text' && status === 'drawn' && <p className="ai-tool-note">{t.checkSpelling}</p>}
              {item.group === 'text' && status === 'drawn' && (item.lettering.saved
                ? <span className="ai-tool-note">{t.savedToLettering}</span>
                : <Button size="compact" disabled={!desktop} onClick={() => onSaveLettering([item])}>{t.saveLetteringOne}</Button>)}
              {item.group === 'text' && status === 'drawn' && <Button size="compact" onClick={() => onMode(item.key, 'typed')}>{t.useTyped}</Button>}
              {dpi !== null && dpi < 200 && <p className="ai-tool-note">{t.lowDpi(dpi)}</p>}
              {item.group === 'ornament' && status !== 'drawn' && <p className="ai-tool-note">{t.keptWithoutDrawing}</p>}
            </li>
          );
        })}
      </ul>
      <p className="ai-tool-note">{lettering ? t.sendsLettering(providerName) : t.sendsOrnaments(providerName)}</p>
      {running > 0 ? <p className="ai-tool-note" role="status">{t.drawingItems(running)}</p> : null}
      {pending.length === 0 && running === 0 ? <p className="ai-tool-note">{t.nothingToDraw}</p> : null}
      <div className="ai-tool-row">
        {pending.length > 0 && <span>{t.drawParts(parts)}{t.about(estimate.low, estimate.high)}</span>}
        <Button variant="primary" disabled={pending.length === 0 || drawing === false} onClick={() => onDraw(pending)}>{label}</Button>
        {running > 0 && <Button onClick={onStopAll}>{t.stopDrawing}</Button>}
        {unsaved.length > 0 && <Button disabled={!desktop} onClick={() => onSaveLettering(unsaved)}>{t.saveLetteringAll(unsaved.length)}</Button>}
      </div>
    </section>
  );
}
