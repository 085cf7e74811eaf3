// The assistant's "Template from images" page: 1–3 reference designs and a
// description go to the provider, whose plan becomes a template review; the
// kept layers are applied to the open spread in one step or saved to My
// templates.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Dialog, Switch, TextArea, TextField, Tooltip } from '../../../ui/index.js';
import { isDesktopApp } from '../../../invoke-core/bridge.js';
import { fontFamilies } from '../../../fonts/registry.js';
import { groupSuggestions } from '../../../templates/library.js';
import { userTemplateCommands, isValidTemplateName } from '../../../invoke-core/user-templates.js';
import { renderTemplatePreview } from '../../../templates/preview.js';
import { TemplateReviewScreen } from '../../../design-import/review/ReviewScreen.jsx';
import { ACTION_PRICES, CostLine } from '../../credits/index.js';
import { askProvider, isHosted, pricedLabel, toolError } from '../common/run.js';
import { prepareImageForSending } from '../common/prepare.js';
import { PickedImageError, chooseImages, releasePicked } from '../common/picked.js';
import {
  MAX_DESCRIPTION, MAX_REFERENCES, REFERENCE_PARTS, SAMPLE_SEND_LIMIT, albumCouple, coupleLabel, pageModeOf, readTemplateAnswer,
  reviewFromAnswer, templateHostedInput, templatePrompt, layoutOfReview,
} from './model.js';
import { coupleOf } from '../copy/model.js';
import {
  saveLetteringToLibrary, saveReviewTemplate, spreadWithReview, stageReviewDrawings, surfaceSize, unsavedLettering,
} from './apply.js';
import { userAssetCommands } from '../../../invoke-core/user-assets.js';
import { drawItem, toImageMode, toTypedText, withDrawingState } from './drawing.js';
import { DrawingBar } from './DrawingBar.jsx';
import { sampleTextsOf } from './texts.js';
import '../common/tools.css';

const spreadOf = (ctx) => ctx.document?.spreads?.find((s) => s.id === ctx.spreadId) ?? null;
let nextRefId = 1;

function PartChips({ n, parts, onChange, t }) {
  const all = parts.length === 0 || parts.length === REFERENCE_PARTS.length;
  const toggle = (part) => onChange(parts.includes(part) ? parts.filter((p) => p !== part) : [...parts, part]);
  return (
    <div className="ai-tool-chips" role="group" aria-label={t.takeFrom(n)}>
      <button type="button" className="ai-tool-chip" aria-pressed={all} onClick={() => onChange([])}>{t.parts.all}</button>
      {REFERENCE_PARTS.map((part) => (
        <button key={part} type="button" className="ai-tool-chip" aria-pressed={!all && parts.includes(part)} onClick={() => toggle(part)}>
          {t.parts[part]}
        </button>
      ))}
    </div>
  );
}

function SaveDialog({ open, t, groups, busy, error, onSave, onClose }) {
  const [name, setName] = useState(t.defaultName);
  const [group, setGroup] = useState(groups[0] ?? '');
  const valid = isValidTemplateName(name);
  return (
    <Dialog open={open} onClose={onClose} title={t.saveTitle} description={t.saveNote} width="sm"
      footer={(
        <>
          <Button onClick={onClose}>{t.cancel}</Button>
          <Button variant="primary" disabled={!valid || busy} onClick={() => onSave(name.trim(), group.trim())}>{busy ? t.saving : t.saveButton}</Button>
        </>
      )}>
      <div className="ai-tool">
        <div className="ai-tool-field">
          <label htmlFor="ai-sample-save-name">{t.name}</label>
          <TextField id="ai-sample-save-name" value={name} maxLength={120} invalid={!valid} onChange={(e) => setName(e.target.value)} />
          {!valid && <p className="ai-tool-error">{t.nameInvalid}</p>}
        </div>
        <div className="ai-tool-field">
          <label htmlFor="ai-sample-save-group">{t.group}</label>
          <TextField id="ai-sample-save-group" value={group} list="ai-sample-groups" onChange={(e) => setGroup(e.target.value)} />
          <datalist id="ai-sample-groups">{groups.map((g) => <option key={g} value={g} />)}</datalist>
        </div>
        {error && <p className="ai-tool-error" role="alert">{error}</p>}
      </div>
    </Dialog>
  );
}

export function Page({ ctx }) {
  const t = sampleTextsOf(ctx.locale);
  const spread = spreadOf(ctx);
  const pageMode = pageModeOf(spread);
  const couple = useMemo(() => albumCouple(ctx.document), [ctx.document]);
  const [refs, setRefs] = useState([]);
  const [pickError, setPickError] = useState(null);
  const [description, setDescription] = useState('');
  const [useCouple, setUseCouple] = useState(true);
  const [review, setReview] = useState(null);
  const [view, setView] = useState('inputs');
  const [asked, setAsked] = useState(null); // {count, description} of the analysis shown
  const [saving, setSaving] = useState(null); // null | {busy, error}
  const hosted = isHosted(ctx);
  const running = ctx.run?.state?.phase === 'running';
  const Footer = ctx.Footer;
  const drawings = useRef(new Map()); // item key → AbortController
  const reviewRef = useRef(review);
  reviewRef.current = review;
  useEffect(() => () => { for (const c of drawings.current.values()) c.abort(); }, []);

  // Picked images are released when replaced and when the page closes.
  const held = useRef([]);
  held.current = refs;
  useEffect(() => () => releasePicked(held.current.map((r) => r.image)), []);

  const addReferences = async () => {
    setPickError(null);
    let entries;
    try {
      entries = await chooseImages({ multiple: true, title: t.addReferences });
    } catch (error) {
      setPickError({ text: t.pickFailed, detail: error?.message ?? String(error) });
      return;
    }
    const room = MAX_REFERENCES - held.current.length;
    if (entries.length > room) setPickError({ text: t.tooMany });
    const added = [];
    for (const entry of entries.slice(0, Math.max(0, room))) {
      try {
        added.push({ id: nextRefId++, image: await entry.open(), parts: [] });
      } catch (error) {
        setPickError({ text: t.pickFailed, detail: error instanceof PickedImageError ? error.detail : (error?.message ?? String(error)) });
      }
    }
    setRefs((list) => {
      const kept = [...list, ...added].slice(0, MAX_REFERENCES);
      releasePicked([...list, ...added].slice(MAX_REFERENCES).map((r) => r.image));
      return kept;
    });
  };
  const removeReference = (id) => setRefs((list) => {
    releasePicked(list.filter((r) => r.id === id).map((r) => r.image));
    return list.filter((r) => r.id !== id);
  });
  const setParts = (id, parts) => setRefs((list) => list.map((r) => (r.id === id ? { ...r, parts } : r)));
  const appendQuick = (text) => setDescription((d) => (d.trim() ? `${d.trimEnd()} ${text}` : text).slice(0, MAX_DESCRIPTION));

  const analyse = () => ctx.run.start(async (signal) => {
    if (!spread) return { kind: 'warning', text: t.noSpreadToApply };
    if (!refs.length) return { kind: 'warning', text: t.needReference };
    const { width, height } = surfaceSize(spread);
    const references = refs.map((r) => ({ parts: r.parts }));
    const sentCouple = useCouple && coupleLabel(couple) ? couple : null;
    const images = await Promise.all(refs.map((r) => prepareImageForSending(r.image.url, SAMPLE_SEND_LIMIT)));
    const request = { references, pageMode, aspect: width / height, couple: sentCouple, description, locale: ctx.locale };
    const { answer } = await askProvider(ctx, {
      action: 'layout_from_ref', images, signal,
      input: () => templateHostedInput({ ...request, coupleRecord: coupleOf(ctx.document), images }),
      prompt: () => templatePrompt(request),
    });
    let next;
    try {
      const plan = readTemplateAnswer(answer, { imageCount: images.length });
      next = reviewFromAnswer(plan, { width, height, pageMode, families: fontFamilies(), imageCount: images.length, locale: ctx.locale });
    } catch (error) {
      throw toolError(error, ctx);
    }
    setReview(next);
    setAsked({ count: images.length, description: description.trim() });
    setView('review');
    return { kind: 'success', text: t.planned(next.items.length) };
  });

  const updateItem = (key, state, drawn = null) => setReview((r) => (r ? withDrawingState(r, key, state, drawn) : r));
  const stopItem = (key) => {
    drawings.current.get(key)?.abort();
    drawings.current.delete(key);
  };
  const draw = (items) => {
    for (const item of items) {
      stopItem(item.key);
      const controller = new AbortController();
      drawings.current.set(item.key, controller);
      updateItem(item.key, { status: 'drawing', error: null });
      drawItem(ctx.provider, item, { hosted, references: refs.map((r) => r.image), signal: controller.signal })
        .then((drawn) => {
          if (controller.signal.aborted) return;
          updateItem(item.key, { status: 'drawn', error: null }, drawn);
        })
        .catch((error) => {
          const folded = toolError(error, ctx);
          updateItem(item.key, { status: controller.signal.aborted ? 'planned' : 'failed', error: controller.signal.aborted ? null : folded.detail || folded.kind });
        })
        .finally(() => { if (drawings.current.get(item.key) === controller) drawings.current.delete(item.key); });
    }
  };
  const stopAll = () => {
    for (const key of [...drawings.current.keys()]) {
      stopItem(key);
      updateItem(key, { status: 'planned', error: null });
    }
  };
  const setMode = (key, mode) => {
    if (mode === 'typed') stopItem(key);
    setReview((r) => (mode === 'image' ? toImageMode(r, key) : toTypedText(r, key)));
  };
  // Dropping an item stops its drawing.
  const onReviewChange = (next) => {
    for (const item of next.items) if (!item.keep && drawings.current.has(item.key)) stopItem(item.key);
    setReview(next);
  };

  const saveLettering = async (items, { quiet = false } = {}) => {
    if (!items.length || !isDesktopApp()) return true;
    try {
      const { review: next, names } = await saveLetteringToLibrary(reviewRef.current, items, { commands: userAssetCommands() });
      setReview((r) => (r ? { ...r, items: r.items.map((i) => next.items.find((n) => n.key === i.key && n.lettering?.saved) ?? i) } : r));
      if (!quiet) ctx.run.notice('success', names.length === 1 ? t.savedLetteringOne(names[0]) : t.savedLetteringMany(names.length));
      return true;
    } catch {
      ctx.run.notice('warning', t.letteringSaveFailed);
      return false;
    }
  };

  const apply = async () => {
    if (!spread || !review) { ctx.run.notice('warning', t.noSpreadToApply); return; }
    let changed = false;
    try {
      const { review: staged, resources } = await stageReviewDrawings(review);
      const next = spreadWithReview(ctx.document, spread.id, staged, ctx.locale);
      changed = (await ctx.onUpdateSpread(spread.id, () => next, resources)) === true;
    } catch {
      changed = false;
    }
    ctx.run.notice(changed ? 'success' : 'warning', changed ? t.applied : t.applyFailed);
    if (changed && (await saveLettering(unsavedLettering(reviewRef.current), { quiet: true }))) ctx.run.notice('success', t.applied);
  };

  const save = async (name, group) => {
    setSaving({ busy: true, error: null });
    try {
      await saveReviewTemplate(userTemplateCommands(), review, { name, group, renderPreview: (l, s) => renderTemplatePreview(l, s, { locale: ctx.locale }) });
      setSaving(null);
      ctx.run.notice('success', t.saved(name));
      await saveLettering(unsavedLettering(reviewRef.current), { quiet: true });
    } catch {
      setSaving({ busy: false, error: t.saveFailed });
    }
  };

  const discard = () => { stopAll(); setReview(null); setAsked(null); setView('inputs'); };
  const providerName = ctx.providerName ?? '';
  const desktop = isDesktopApp();

  if (view === 'review' && review) {
    const groups = groupSuggestions(ctx.document, spread);
    const { width, height } = surfaceSize(spread ?? { widthPx: review.widthMm * 3, heightPx: review.heightMm * 3 });
    const plan = (
      <section aria-label={t.planTitle} className="ai-tool-card">
        <h4>{t.planTitle}</h4>
        <p className="ai-tool-note">{t.referenceCount(asked?.count ?? refs.length)}</p>
        <p>{asked?.description || t.noDescription}</p>
        <div className="ai-tool-row"><Button size="compact" onClick={() => setView('inputs')}>{t.editDescription}</Button></div>
        <h4>{t.aiPlans}</h4>
        {review.summary && typeof review.summary === 'string' && <p>{review.summary}</p>}
        <p className="ai-tool-note">{pageMode === 'spread' ? t.pageSpread : t.pageSingle}</p>
        <p className="ai-tool-note">{t.applyNote}</p>
      </section>
    );
    const bar = (
      <DrawingBar review={review} t={t} hosted={hosted} locale={ctx.locale} providerName={providerName}
        desktop={desktop} onSaveLettering={(items) => saveLettering(items)}
        onDraw={draw} onStop={(key) => { stopItem(key); updateItem(key, { status: 'planned', error: null }); }} onStopAll={stopAll} onMode={setMode} />
    );
    return (
      <div className="ai-tool ai-tool-sample">
        <TemplateReviewScreen review={review} onChange={onReviewChange} locale={ctx.locale} header={plan} aside={bar}
          layoutOf={(r) => layoutOfReview(r, width, height)} />
        {saving && (
          <SaveDialog open t={t} groups={groups} busy={saving.busy} error={saving.error}
            onSave={save} onClose={() => setSaving(null)} />
        )}
        {Footer && (
          <Footer>
            <Button onClick={discard}>{t.cancel}</Button>
            <Tooltip text={desktop ? t.save : t.desktopOnly}>
              <Button onClick={() => setSaving({ busy: false, error: null })} disabled={!desktop || running}>{t.save}</Button>
            </Tooltip>
            <Button variant="primary" onClick={apply} disabled={running || !spread}>{t.apply}</Button>
          </Footer>
        )}
      </div>
    );
  }

  return (
    <div className="ai-tool ai-tool-sample">
      <div className="ai-tool-field">
        <span className="ai-tool-label">{t.references}</span>
        <div className="ai-tool-refs">
          {refs.map((r, i) => (
            <div key={r.id} className="ai-tool-ref">
              <img src={r.image.url} alt={r.image.name} />
              <div className="ai-tool-field">
                <span className="ai-tool-label">{t.takeFrom(i + 1)}</span>
                <PartChips n={i + 1} parts={r.parts} t={t} onChange={(parts) => setParts(r.id, parts)} />
              </div>
              <Button size="compact" onClick={() => removeReference(r.id)} aria-label={t.remove(i + 1)}>×</Button>
            </div>
          ))}
        </div>
        <div className="ai-tool-row">
          <Button onClick={addReferences} disabled={refs.length >= MAX_REFERENCES}>{t.addReferences}</Button>
        </div>
        {pickError && (
          <p className="ai-tool-error" role="alert">
            {pickError.text}
            {pickError.detail && <details><summary>{t.details}</summary>{pickError.detail}</details>}
          </p>
        )}
      </div>
      <div className="ai-tool-field">
        <Tooltip text={t.describeTip}><label htmlFor="ai-sample-description">{t.describe}</label></Tooltip>
        <TextArea id="ai-sample-description" value={description} maxLength={MAX_DESCRIPTION}
          onChange={(v) => setDescription(v.slice(0, MAX_DESCRIPTION))} />
        <div className="ai-tool-chips">
          {t.quick.map((q) => <button key={q} type="button" className="ai-tool-chip" onClick={() => appendQuick(q)}>{q}</button>)}
        </div>
      </div>
      {coupleLabel(couple) && <Switch label={t.useCouple(coupleLabel(couple))} checked={useCouple} onChange={setUseCouple} />}
      <p className="ai-tool-note">{pageMode === 'spread' ? t.pageSpread : t.pageSingle}</p>
      <p className="ai-tool-note">{refs.length ? t.sendsImages(providerName, refs.length) : t.noImage}</p>
      {hosted && <CostLine priceTenths={ACTION_PRICES.layout_from_ref} locale={ctx.locale} />}
      {Footer && (
        <Footer>
          {review && <Button onClick={() => setView('review')}>{t.backToPlan}</Button>}
          <Button variant="primary" onClick={analyse} disabled={running || !refs.length || !spread}>
            {pricedLabel(review ? t.analyseAgain : t.analyse, ctx, 'layout_from_ref')}
          </Button>
        </Footer>
      )}
    </div>
  );
}
