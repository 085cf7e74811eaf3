// The "Switch to live text" dialog: plans the switch of one text bitmap,
// shows how far the live text may sit from the bitmap, and replaces the layer
// in one undoable step. A failed plan changes nothing.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Button, Dialog, FailureDetails } from '../../ui/index.js';
import { bitmapTextToLiveText } from '../../document/commands/layers.js';
import { planLiveTextSwitch } from './plan.js';
import { deviationTexts, liveTextErrorText, liveTextTextsFor } from './texts.js';

const layerOf = (document, spreadId, nodeId) => document?.spreads?.find((s) => s.id === spreadId)?.nodes?.find((n) => n.id === nodeId) ?? null;

/** `target` {spreadId, nodeId} or null (closed). */
export function LiveTextSwitchDialog({ target, documentStore, locale = 'vi', onClose, plan: planSwitch = planLiveTextSwitch }) {
  const t = liveTextTextsFor(locale);
  const [state, setState] = useState({ status: 'idle' });
  const planned = useRef(null);
  // The layer as it is now: the switch is offered only while it is the one planned.
  const current = useStore(documentStore, (s) => (target ? layerOf(s.document, target.spreadId, target.nodeId) : null));

  useEffect(() => {
    if (!target) {
      setState({ status: 'idle' });
      return undefined;
    }
    let live = true;
    const document = documentStore.getState().document;
    planned.current = layerOf(document, target.spreadId, target.nodeId);
    setState({ status: 'working' });
    planSwitch(document, target.spreadId, target.nodeId).then(
      (plan) => live && setState({ status: 'ready', plan }),
      (error) => live && setState({ status: 'error', message: liveTextErrorText(error, locale), details: error?.message ?? String(error) }),
    );
    return () => { live = false; };
  }, [target?.spreadId, target?.nodeId]);

  const layerUnchanged = () => target && planned.current !== null
    && layerOf(documentStore.getState().document, target.spreadId, target.nodeId) === planned.current;

  const accept = () => {
    if (state.status !== 'ready') return;
    if (!layerUnchanged()) {
      setState((s) => ({ ...s, problem: t.changed, problemDetails: null }));
      return;
    }
    try {
      documentStore.getState().execute((d) => bitmapTextToLiveText(d, target.spreadId, target.nodeId, state.plan.node));
      onClose();
    } catch (error) {
      setState((s) => ({ ...s, problem: liveTextErrorText(error, locale), problemDetails: error?.message ?? String(error) }));
    }
  };

  const ready = state.status === 'ready';
  const unchanged = ready && current !== null && current === planned.current;
  const deviation = ready ? deviationTexts(state.plan.deviation, locale) : null;
  return (
    <Dialog open={Boolean(target)} onClose={onClose} title={t.title} description={t.description} closeLabel={t.keep} className="nubo-live-text-dialog"
      footer={(
        <>
          <Button onClick={onClose}>{t.keep}</Button>
          <Button variant="primary" disabled={!unchanged} onClick={accept} data-testid="live-text-accept">{t.accept}</Button>
        </>
      )}>
      {state.status === 'working' && <p role="status">{t.working}</p>}
      {state.status === 'error' && (
        <div role="alert" className="nubo-live-text-error">
          <p>{state.message}</p>
          <FailureDetails details={state.details} locale={locale} />
        </div>
      )}
      {ready && !unchanged && !state.problem && <p role="alert" className="nubo-live-text-error">{t.changed}</p>}
      {ready && (
        <div className="nubo-live-text-plan">
          <p data-testid="live-text-deviation">{deviation.line}</p>
          {deviation.warning && <p role="alert" className="nubo-live-text-warning">{deviation.warning}</p>}
        </div>
      )}
      {state.problem && (
        <div role="alert" className="nubo-live-text-error">
          <p>{state.problem}</p>
          <FailureDetails details={state.problemDetails} locale={locale} />
        </div>
      )}
    </Dialog>
  );
}
