// The colour match section of the Looks tab: up to five reference photos,
// the run that matches the chosen photos of the page to them, one card per
// candidate method with a preview and how close it comes, the strength of
// the applied look as one gesture, and "Save as a look". Below them, colour
// sync of the page's photos with one another (the same actions the canvas
// and page menus run), with the running job's progress and its stop.

import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Plus, X, Wand2, Blend } from 'lucide-react';
import { Button, IconButton, Slider } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { matchMethodLabel, matchMethodTip } from '../color/match-id.js';
import { assetImageUrl } from '../render/graded/index.js';
import { isEcho } from '../document/commands/common.js';
import { isFullyLocked } from '../document/model.js';
import { GradedPreview } from '../looks/GradedPreview.jsx';
import { saveLook } from '../looks/saved-looks.js';
import { planColourMatch, isCancelled } from './plan.js';
import { applyMatchMethod, matchStrengthCommand, matchStrengthValue } from './match-edits.js';
import { MAX_REFERENCES } from './reference-match.js';
import { ReferencePicker, hasProxy, photoName } from './ReferencePicker.jsx';
import { canSyncOpenSpreadColors, selectionSyncState, syncOpenSpreadColors, syncSelectedPhotoColors } from './actions.js';
import { colourSyncJob, colourSyncProgressText } from './sync.js';
import { colourTextsFor } from './texts.js';

const withoutExtension = (name) => name.replace(/\.[^./]*$/, '');

/** The name "Save as a look" gives: "Like {first reference}[ +{others}] · {method label}". */
export function matchLookName(referenceNames, method, locale = 'vi') {
  const t = colourTextsFor(locale);
  const first = withoutExtension(referenceNames[0] ?? '');
  const more = referenceNames.length > 1 ? ` +${referenceNames.length - 1}` : '';
  return `${fillText(t.likeName, { name: `${first}${more}` })} · ${matchMethodLabel(method, locale)}`;
}

/** What a failed run tells: the match texts for the known refusals, else the failure itself (the notice puts it into words, its technical text under Details). */
function failureText(error, t) {
  if (error?.text?.key && t[error.text.key]) return fillText(t[error.text.key], error.text.values ?? {});
  return error;
}

function CandidateCard({ candidate, index, result, chosen, locale, preview, onChoose }) {
  const t = colourTextsFor(locale);
  const label = matchMethodLabel(candidate.method, locale);
  const id = result.plan.lutIds[result.previewNodeId]?.[candidate.method] ?? null;
  const closeness = fillText(t.closeness, { closeness: Math.round(candidate.closeness) });
  return (
    <div role="listitem" className="br-match-card-item">
      <button type="button" className={`br-match-card${chosen ? ' is-chosen' : ''}`} aria-pressed={chosen} disabled={!id}
        title={`${label} — ${matchMethodTip(candidate.method, locale)}`} data-method={candidate.method} onClick={() => onChoose(candidate.method)}>
        {preview.sourceUrl && id ? (
          <GradedPreview sourceUrl={preview.sourceUrl} asset={preview.asset} adjustments={{ ...(preview.grade ?? {}), lutId: id, lutIntensity: 100 }}
            failureLog={`Colour match preview ${id.slice(0, 16)} failed`} failedText={t.previewFailed} alt={label} />
        ) : <div className="br-preview" data-state="empty" />}
        <span className="br-match-card-label">{label}</span>
        <span className="br-match-card-note">{index === 0 ? `${t.recommended} · ${closeness}` : closeness}</span>
      </button>
    </div>
  );
}

/**
 * Props: documentStore, locale, isDesktop, notify, spread (the open one),
 * targets (the Looks tab's photo layers), noun (the surface's word),
 * compute (stands in for the backend in tests).
 */
export function ColourMatchSection({ documentStore, workspace, locale = 'vi', isDesktop = false, notify, spread, targets, noun, compute }) {
  const t = colourTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  useStore(workspace, (s) => s.selectedNodeIds); // the sync buttons follow the selection
  const syncJob = useStore(colourSyncJob, (s) => s.job);
  const [references, setReferences] = useState([]);
  const [result, setResult] = useState(null);
  const [strength, setStrength] = useState(100);
  const [running, setRunning] = useState(false);
  const [picking, setPicking] = useState(false);
  const run = useRef(null);
  const gesture = useRef(false);
  useEffect(() => () => run.current?.abort(), []);

  const assets = new Map((doc?.assets ?? []).map((a) => [a.id, a]));
  const referenceAssets = references.map((id) => assets.get(id)).filter(Boolean);
  const store = () => documentStore.getState();

  const reportFailure = (error) => {
    if (isCancelled(error)) return;
    if (error?.code === 'desktop-only') notify.warning(t.matchFailed, t.matchDesktopOnly);
    else notify.error(t.matchFailed, failureText(error, t));
  };

  const applyMethod = (res, method, message) => {
    let count = 0;
    const changed = store().execute((d) => {
      const built = applyMatchMethod(d, res.spreadId, res.plan.lutIds, method, strength);
      count = built.count;
      return built.command;
    });
    const label = matchMethodLabel(method, locale);
    if (message === 'matched') notify.success(count === 1 ? fillText(t.matchedOne, { label }) : fillText(t.matched, { n: count, label }));
    else notify.success(count === 1 ? fillText(t.methodAppliedOne, { label }) : fillText(t.methodApplied, { n: count, label }));
    return changed;
  };

  const startMatch = async () => {
    if (referenceAssets.length === 0) {
      notify.warning(t.noReferences);
      return;
    }
    const layers = targets.filter((n) => !(n.isBackground === true && isEcho(n)) && !isFullyLocked(n));
    if (layers.length === 0) {
      notify.warning(fillText(t.noTargets, { noun }));
      return;
    }
    const withProxy = layers.filter((n) => hasProxy(assets.get(n.assetId)))
      .map((n) => ({ nodeId: n.id, assetId: n.assetId, proxyPath: assets.get(n.assetId).proxyPath }));
    if (withProxy.length === 0) {
      notify.warning(t.noProxy);
      return;
    }
    const controller = new AbortController();
    run.current?.abort();
    run.current = controller;
    setRunning(true);
    try {
      const refs = referenceAssets.map((a) => ({ name: photoName(a), proxyPath: a.proxyPath }));
      const plan = await planColourMatch(refs, withProxy, { signal: controller.signal, desktop: isDesktop, ...(compute ? { compute } : {}) });
      if (controller.signal.aborted) return;
      const first = spread.nodes.find((n) => n.id === withProxy[0].nodeId);
      const next = {
        spreadId: spread.id, plan, method: plan.candidates[0]?.method ?? 'reinhard_color', saved: [],
        previewNodeId: withProxy[0].nodeId, previewAssetId: withProxy[0].assetId, previewGrade: first?.adjustments ?? null,
        referenceNames: refs.map((r) => r.name),
      };
      applyMethod(next, next.method, 'matched');
      setResult(next);
    } catch (error) {
      reportFailure(error);
    } finally {
      if (run.current === controller) run.current = null;
      setRunning(false);
    }
  };

  const choose = (method) => {
    if (!result) return;
    try {
      applyMethod(result, method, 'applied');
      setResult({ ...result, method });
    } catch (error) {
      reportFailure(error);
    }
  };

  const strengthEdit = (value) => (d) => matchStrengthCommand(d, result.spreadId, result.plan.lutIds, result.method, value);
  const changeStrength = (value) => {
    setStrength(value);
    if (!result) return;
    try {
      if (gesture.current) store().preview(strengthEdit(value));
      else store().execute(strengthEdit(value));
    } catch (error) {
      if (gesture.current) {
        gesture.current = false;
        store().cancel();
      }
      notify.error(t.matchFailed, error, { locale });
    }
  };

  const saveAsLook = () => {
    const method = result.method;
    const name = matchLookName(result.referenceNames, method, locale);
    try {
      saveLook(name, { lutId: result.plan.lutIds[result.previewNodeId][method], lutIntensity: matchStrengthValue(strength) });
      setResult({ ...result, saved: [...result.saved, method] });
      notify.success(fillText(t.lookSaved, { name }));
    } catch (error) {
      notify.error(t.lookSaveFailed, error, { locale });
    }
  };

  const previewAsset = result ? assets.get(result.previewAssetId) ?? null : null;
  const preview = { sourceUrl: assetImageUrl(previewAsset, 'thumb'), asset: previewAsset, grade: result?.previewGrade ?? null };

  // Colour sync: the page's photos with one another, or the selected ones.
  const syncCtx = { documentStore, workspace, notify, colourSyncDeps: { desktop: isDesktop, locale: () => locale, ...(compute ? { compute } : {}) } };
  const canSyncPage = Boolean(doc && spread) && canSyncOpenSpreadColors(syncCtx);
  const selectionSync = doc && spread ? selectionSyncState(syncCtx) : { shown: false, ready: false };
  const runSync = (action) => action(syncCtx).catch((error) => notify.error(t.syncFailed, error, { locale }));

  return (
    <section className="br-looks-section br-match" data-section="match" aria-label={t.sectionTitle}>
      <h3 className="br-looks-heading">{t.sectionTitle}</h3>
      <div className="br-match-references" role="list">
        {referenceAssets.map((asset) => (
          <div key={asset.id} role="listitem" className="br-match-reference" title={photoName(asset)} data-asset-id={asset.id}>
            {assetImageUrl(asset, 'thumb') && <img src={assetImageUrl(asset, 'thumb')} alt={photoName(asset)} draggable={false} />}
            <IconButton size="compact" icon={X} label={fillText(t.removeReference, { name: photoName(asset) })} className="br-match-remove"
              onClick={() => { setReferences(references.filter((id) => id !== asset.id)); setResult(null); }} />
          </div>
        ))}
        {referenceAssets.length < MAX_REFERENCES && (
          <IconButton icon={Plus} label={t.addReferences} className="br-match-add" onClick={() => setPicking(true)} />
        )}
      </div>
      <Button variant="primary" size="compact" icon={Wand2} fullWidth className="br-match-run" disabled={referenceAssets.length === 0 || running}
        onClick={startMatch}>
        {running ? t.running : t.run}
      </Button>
      {result && (
        <>
          <div className="br-card-grid br-match-cards" role="list">
            {result.plan.candidates.map((candidate, index) => (
              <CandidateCard key={candidate.method} candidate={candidate} index={index} result={result} locale={locale} preview={preview}
                chosen={candidate.method === result.method} onChoose={choose} />
            ))}
          </div>
          <Slider label={t.strength} unit="%" min={0} max={100} value={strength} defaultValue={100} tooltip={t.strengthTip} locale={locale}
            onChangeStart={() => {
              try {
                store().begin('historyAdjustPhoto');
                gesture.current = true;
              } catch (error) {
                notify.error(t.matchFailed, error, { locale });
              }
            }}
            onChange={changeStrength}
            onChangeEnd={() => {
              if (!gesture.current) return;
              gesture.current = false;
              store().commit();
            }} />
          {!result.saved.includes(result.method) && (
            <Button size="compact" className="br-match-save" onClick={saveAsLook}>{t.saveAsLook}</Button>
          )}
        </>
      )}
      <div className="br-match-sync" role="group" aria-label={t.menuSyncColours}>
        {selectionSync.shown && (
          <Button size="compact" icon={Blend} className="br-match-sync-selection" disabled={!selectionSync.ready || syncJob !== null}
            onClick={() => runSync(syncSelectedPhotoColors)}>{t.menuSyncColours}</Button>
        )}
        <Button size="compact" icon={Blend} className="br-match-sync-page" disabled={!canSyncPage || syncJob !== null}
          onClick={() => runSync(syncOpenSpreadColors)}>{t.menuSyncPage}</Button>
        {syncJob && <span className="br-match-sync-progress" role="status">{syncJob.cancelling ? t.stopping : colourSyncProgressText(syncJob, locale)}</span>}
      </div>
      <ReferencePicker open={picking} assets={doc?.assets ?? []} current={references} locale={locale}
        onCancel={() => setPicking(false)}
        onPick={(list) => {
          setPicking(false);
          const same = list.length === references.length && list.every((id, i) => id === references[i]);
          if (!same) {
            setReferences(list);
            setResult(null);
          }
        }} />
    </section>
  );
}
