// The "Import template from Photoshop" dialog: a design file picked, read and
// built into a template review; the role of every Photoshop layer changed
// (the layout is rebuilt, keeping the user's keep and edit choices); the
// result applied to the open spread in one undo step or saved to My
// templates. A newer read, rebuild or save supersedes an older one; closing
// resets the dialog.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Button, Dialog, Select, TextField } from '../../ui/index.js';
import { FailureDetails } from '../../ui/failure-view.jsx';
import { isDesktopApp } from '../../invoke-core/bridge.js';
import { spreadSurfaceKind } from '../../document/model.js';
import { workspaceStore } from '../../editor-state/store.js';
import { applyTemplateToSpread, defaultTarget, unplacedPhotoIds } from '../../templates/apply.js';
import { renderTemplatePreview } from '../../templates/preview.js';
import { groupSuggestions, saveTemplate } from '../../templates/library.js';
import { isValidTemplateName, userTemplateCommands } from '../../invoke-core/user-templates.js';
import { TemplateReviewScreen } from '../review/ReviewScreen.jsx';
import { designImportErrorText, designImportTextsFor, fill, warningText } from '../texts.js';
import { defaultImportServices } from './services.js';
import { flattenedPreview } from './flattened.js';
import '../review/review.css';

const ROLE_ORDER = ['photo', 'background', 'decoration', 'text', 'ignore'];
const one = (value) => (Math.round(value * 10) / 10).toFixed(1);

function currentSpread(doc) {
  if (!doc) return null;
  const ws = workspaceStore.getState();
  return doc.spreads.find((s) => s.id === ws.currentSpreadId) ?? doc.spreads.find((s) => s.id === doc.currentSpreadId) ?? null;
}

function albumOf(doc) {
  return doc ? { pageWidthMm: doc.pageWidthMm, pageHeightMm: doc.pageHeightMm, bleedMm: doc.bleedMm } : null;
}

const baseName = (fileName) => String(fileName ?? '').replace(/\.[^.]*$/u, '');
const pageModeOf = (state) => state.build?.stored?.pageMode ?? state.review?.pageMode ?? 'single';

/** The layer rows of a read Photoshop file: the records with their role records, bottom first. */
function layerRows(prepared, roles) {
  const leaves = prepared?.read?.leaves ?? [];
  const byId = new Map((roles ?? []).map((r) => [r.layerId, r]));
  return leaves.map((layer) => ({ layer, role: byId.get(layer.id) ?? null }));
}

/** The initial state of a closed or freshly opened dialog. */
const IDLE = Object.freeze({ phase: 'idle', prepared: null, roles: [], overrides: {}, build: null, review: null, error: null, target: null, mode: 'keep' });

/**
 * Props: `open`, `onClose`, `documentStore`, `locale`, `isDesktop`,
 * `onSaved(item)` after a save, `services` (the reader, builder, review and
 * picker functions; the real ones by default), `commands` (My templates).
 */
export function DesignImportDialog({ open, onClose, documentStore, locale = 'vi', isDesktop, onSaved, services: given, commands: givenCommands, libraryItems = [] }) {
  const t = designImportTextsFor(locale);
  const desktop = isDesktop ?? isDesktopApp();
  const services = useMemo(() => ({ ...defaultImportServices, ...given }), [given]);
  const commands = useMemo(() => givenCommands ?? userTemplateCommands(), [givenCommands]);
  const doc = useStore(documentStore, (s) => s.document);
  const [state, setState] = useState(IDLE);
  const [status, setStatus] = useState(null);
  const [naming, setNaming] = useState(null);
  const serial = useRef(0);

  useEffect(() => {
    if (!open) {
      serial.current += 1;
      setState(IDLE);
      setStatus(null);
      setNaming(null);
    }
  }, [open]);

  /**
   * Runs one step; only the newest step's outcome lands. `fileName` names the
   * file a failure is about when it is not yet the prepared one (a read).
   */
  const step = async (phase, work, { fileName } = {}) => {
    const mine = (serial.current += 1);
    setState((s) => ({ ...s, phase, error: null }));
    setStatus(null);
    try {
      const next = await work();
      if (mine !== serial.current) return false;
      setState((s) => ({ ...s, ...next, phase: 'ready' }));
      return true;
    } catch (error) {
      if (mine !== serial.current) return false;
      console.warn('Design import failed', error); // eslint-disable-line no-console
      setState((s) => ({ ...s, phase: 'error', error: designImportErrorText(error, locale, { fileName: fileName ?? s.prepared?.fileName ?? '' }) }));
      return false;
    }
  };

  const buildReview = async (prepared, overrides, previous) => {
    const d = documentStore.getState().document;
    const build = await services.buildFromDesign(prepared, overrides, albumOf(d));
    const roles = prepared.kind !== 'psd' ? [] : build.roles ?? services.assignRoles(prepared.read, overrides);
    const review = services.reviewFromBuild(build, prepared.read?.leaves ?? [], previous);
    return { roles, build, review };
  };

  const choose = async () => {
    if (!desktop) return;
    let path;
    try {
      path = await services.pickDesignFile({ title: t.pickerTitle, filterName: t.pickerFilter });
    } catch (error) {
      setState((s) => ({ ...s, phase: 'error', error: designImportErrorText(error, locale) }));
      return;
    }
    if (!path) return;
    await step('reading', async () => {
      const prepared = await services.readDesignFile(path);
      const built = await buildReview(prepared, {}, null);
      const d = documentStore.getState().document;
      const spread = currentSpread(d);
      const target = spread ? defaultTarget(d, spread, built.build?.stored?.pageMode ?? built.review?.pageMode) : null;
      return { prepared, overrides: {}, ...built, target, mode: 'keep' };
    }, { fileName: String(path).split('/').pop() });
  };

  const changeRole = (layerId, role) => {
    const overrides = { ...state.overrides, [layerId]: role };
    const { prepared, review } = state;
    step('rebuilding', async () => ({ overrides, ...(await buildReview(prepared, overrides, review)) }));
  };

  const provenance = () => ({ kind: 'psdImport', templateName: state.prepared?.fileName ?? '' });

  const apply = () => {
    const d = documentStore.getState().document;
    const spread = currentSpread(d);
    if (!spread || !state.review) return;
    try {
      const layout = services.layoutFromReview(state.review, provenance());
      const inner = spreadSurfaceKind(spread) === 'innerSpread' && layout.pageMode === 'single';
      const target = inner ? state.target ?? 'leftPage' : 'surface';
      const changed = documentStore.getState().execute((cur) => applyTemplateToSpread(cur, spread.id, layout, {
        target, mode: state.mode, fillAssetIds: unplacedPhotoIds(cur), locale,
      }));
      if (changed) setStatus({ text: t.applied });
    } catch (error) {
      const { title, details } = designImportErrorText(error, locale);
      setStatus({ error: true, text: `${t.applyFailed} ${title}`, details });
    }
  };

  const openSave = () => {
    const d = documentStore.getState().document;
    const suggestions = groupSuggestions(d, currentSpread(d), libraryItems);
    setNaming({ name: baseName(state.prepared?.fileName), group: suggestions[0] ?? '', suggestions });
  };

  const save = async () => {
    const name = naming.name.trim();
    const { group } = naming;
    const { review, prepared } = state;
    setNaming(null);
    const mine = (serial.current += 1);
    setState((s) => ({ ...s, phase: 'saving', error: null }));
    setStatus(null);
    try {
      const out = services.storedFromReview(review);
      const stored = out.stored ?? out.template;
      let preview = null;
      try {
        preview = services.isReviewUntouched(review) ? await flattenedPreview(prepared) : null;
        if (!preview) preview = await renderTemplatePreview(services.layoutFromReview(review, provenance()), { name }, { locale });
      } catch (error) {
        console.warn('The template preview could not be drawn', error); // eslint-disable-line no-console
      }
      const item = await saveTemplate(commands, {
        name, group, pageMode: stored.pageMode, widthMm: stored.widthMm, heightMm: stored.heightMm, template: stored, files: out.files ?? [], preview,
      });
      if (mine !== serial.current) return;
      setState((s) => ({ ...s, phase: 'ready' }));
      setStatus({ text: fill(t.saved, { name }) });
      onSaved?.(item);
    } catch (error) {
      if (mine !== serial.current) return;
      const { title, details } = designImportErrorText(error, locale);
      setState((s) => ({ ...s, phase: 'ready' }));
      setStatus({ error: true, text: `${t.saveFailed} ${title}`, details });
    }
  };

  const busy = state.phase === 'reading' || state.phase === 'rebuilding' || state.phase === 'saving';
  const spread = currentSpread(doc);
  const psd = state.prepared?.kind === 'psd';
  const rows = psd ? layerRows(state.prepared, state.roles) : [];
  const rowByKey = new Map(rows.map((r) => [r.layer.id, r]));

  const roleSelector = (item) => {
    const row = rowByKey.get(item.layer?.id ?? item.key);
    if (!row) return null;
    const allowed = ROLE_ORDER.filter((r) => (row.role?.allowed ?? ROLE_ORDER).includes(r));
    const detail = [t.kinds[row.layer.kind] ?? row.layer.kind, t.reasons[row.role?.reason] ?? row.role?.reason].filter(Boolean).join(' · ');
    return (
      <div className="dir-role" data-layer-role={row.layer.id}>
        <Select label={fill(t.roleOf, { layer: row.layer.name })} value={row.role?.role ?? 'ignore'} disabled={busy}
          onChange={(role) => changeRole(row.layer.id, role)} options={allowed.map((r) => ({ value: r, label: t.roleNames[r] }))} />
        <span className="dir-item-detail">{detail}</span>
      </div>
    );
  };

  const review = state.review;
  const counts = state.build?.counts ?? {};
  const source = review?.source ?? state.build?.stored?.source ?? {};
  const readerLog = state.prepared?.read?.readerLog ?? [];
  const warnings = state.build?.warnings ?? [];
  const pageMode = pageModeOf(state);
  const pageChoice = spread && spreadSurfaceKind(spread) === 'innerSpread' && pageMode === 'single';

  const aside = review ? (
    <div className="dir-sections">
      <section className="dir-section" aria-labelledby="dir-preview-head">
        <h3 id="dir-preview-head">{t.previewSection}</h3>
        <p data-testid="import-size">{fill(t.sizeLine, {
          mode: t.modes[pageMode] ?? pageMode, w: one(review.widthMm), h: one(review.heightMm), pw: source.widthPx ?? '', ph: source.heightPx ?? '',
        })}</p>
        <p data-testid="import-counts">{fill(t.countsLine, {
          frames: counts.photoFrames ?? 0, images: counts.imageLayers ?? 0, texts: counts.rasterTextLayers ?? 0, ignored: counts.ignored ?? 0,
        })}</p>
        {!psd ? <p>{t.pdfNote}</p> : null}
        {psd ? (
          <details>
            <summary>{`${t.readerLog} · ${readerLog.length}`}</summary>
            <ul>{readerLog.map((line, i) => <li key={i}>{line}</li>)}</ul>
          </details>
        ) : null}
      </section>
      <section className="dir-section" aria-labelledby="dir-apply-head">
        <h3 id="dir-apply-head">{t.whenApplying}</h3>
        {spread ? (
          <div className="dir-choices">
            {pageChoice ? (
              <Select label={t.page} value={state.target ?? 'leftPage'} onChange={(target) => setState((s) => ({ ...s, target }))}
                options={['leftPage', 'rightPage', 'surface'].map((v) => ({ value: v, label: t.pages[v] }))} />
            ) : null}
            <Select label={t.applyMode} value={state.mode} onChange={(mode) => setState((s) => ({ ...s, mode }))}
              options={['keep', 'replace'].map((v) => ({ value: v, label: t.applyModes[v] }))} />
          </div>
        ) : <p>{t.noSpread}</p>}
      </section>
      <section className="dir-section" aria-labelledby="dir-warn-head" data-testid="import-warnings">
        <h3 id="dir-warn-head">{t.warnings}</h3>
        {warnings.length === 0 ? <p>{t.noWarnings}</p> : <ul>{warnings.map((w, i) => <li key={i}>{warningText(w, locale)}</li>)}</ul>}
      </section>
    </div>
  ) : null;

  const phaseText = { reading: t.reading, rebuilding: t.rebuilding, saving: t.saving }[state.phase];
  const footer = (
    <>
      <Button onClick={choose} disabled={!desktop || busy} title={desktop ? undefined : t.desktopOnly} data-action="choose-design">
        {review ? t.chooseAnother : t.chooseFile}
      </Button>
      <Button onClick={openSave} disabled={!review || busy} data-action="save-design">{t.save}</Button>
      <Button variant="primary" onClick={apply} disabled={!review || busy || !spread} data-action="apply-design">{t.apply}</Button>
    </>
  );

  return (
    <>
      <Dialog open={open} onClose={onClose} title={t.title} description={t.intro} className="dir-dialog" width="lg" closeLabel={t.close} footer={footer}>
        <div className="dir-body" data-phase={state.phase} data-testid="design-import">
          {!desktop ? <p role="status">{t.desktopOnly}</p> : null}
          {desktop && state.phase === 'idle' && !review ? <p>{t.idle}</p> : null}
          {phaseText ? <p className="dir-status" role="status" aria-live="polite">{phaseText}</p> : null}
          {state.phase === 'error' && state.error ? (
            <div className="dir-error" role="alert">
              <p>{state.error.title}</p>
              <FailureDetails details={state.error.details} locale={locale} />
              <Button size="compact" onClick={() => setState((s) => ({ ...s, phase: s.review ? 'ready' : 'idle', error: null }))}>{t.close}</Button>
            </div>
          ) : null}
          {status ? (
            <div className={`dir-status${status.error ? ' dir-error' : ''}`} role={status.error ? 'alert' : 'status'}>
              <span>{status.text}</span>
              <FailureDetails details={status.details} locale={locale} />
            </div>
          ) : null}
          {review ? (
            <TemplateReviewScreen review={review} locale={locale} disabled={busy} layoutOf={services.layoutFromReview}
              onChange={(next) => setState((s) => ({ ...s, review: next }))} aside={aside} itemExtra={psd ? roleSelector : null} />
          ) : null}
        </div>
      </Dialog>
      <SaveNameDialog t={t} naming={naming} onChange={setNaming} onClose={() => setNaming(null)} onSave={save} />
    </>
  );
}

function SaveNameDialog({ t, naming, onChange, onClose, onSave }) {
  const ok = naming ? isValidTemplateName(naming.name) : false;
  const listId = 'dir-group-suggestions';
  return (
    <Dialog open={Boolean(naming)} onClose={onClose} title={t.saveTitle} width="sm" closeLabel={t.cancel}
      footer={<><Button onClick={onClose}>{t.cancel}</Button><Button variant="primary" disabled={!ok} onClick={onSave}>{t.saveButton}</Button></>}>
      {naming ? (
        <>
          <label className="dir-field"><span>{t.name}</span>
            <TextField aria-label={t.name} value={naming.name} maxLength={120} onChange={(e) => onChange({ ...naming, name: e.target.value })} />
            {!ok ? <span className="dir-error" role="alert">{t.nameRule}</span> : null}
          </label>
          <label className="dir-field"><span>{t.group}</span>
            <TextField aria-label={t.group} value={naming.group} maxLength={120} list={listId} onChange={(e) => onChange({ ...naming, group: e.target.value })} />
            <datalist id={listId} aria-label={t.suggestedGroups}>{naming.suggestions.map((g) => <option key={g} value={g} />)}</datalist>
          </label>
        </>
      ) : null}
    </Dialog>
  );
}
