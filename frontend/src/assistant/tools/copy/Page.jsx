// The assistant's "Suggest copy" page: a direction and the first photo go to
// the provider, which answers three title and caption concepts; one of them is
// inserted on the spread as up to two text layers, away from faces.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Checkbox, TextField } from '../../../ui/index.js';
import { isFontAvailable } from '../../../fonts/registry.js';
import { ACTION_PRICES, CostLine } from '../../credits/index.js';
import { askProvider, isHosted, pricedLabel, toolError } from '../common/run.js';
import { preparePhotoForSending } from '../common/prepare.js';
import {
  COPY_SEND_LIMIT, conceptLayers, copyHostedInput, copyPrompt, firstPhotoWithProxy, readCopyConcepts, readPlacement, suggestedTextZone,
} from './model.js';
import { copyTextsOf } from './texts.js';
import '../common/tools.css';

const spreadOf = (ctx) => ctx.document?.spreads?.find((s) => s.id === ctx.spreadId) ?? null;

function ConceptCard({ concept, t, onInsert, disabled }) {
  return (
    <article className="ai-tool-card" aria-label={concept.conceptName || concept.title}>
      <h4>{concept.conceptName || concept.title}</h4>
      {concept.tone && <p className="ai-tool-note">{concept.tone}</p>}
      {concept.title && <p className="ai-tool-title">{concept.title}</p>}
      {concept.subtitle && <p>{concept.subtitle}</p>}
      {concept.caption && <p>{concept.caption}</p>}
      {concept.dateLine && <p>{concept.dateLine}</p>}
      <p className="ai-tool-note">
        <span className="ai-tool-swatch" style={{ background: concept.color }} aria-hidden="true" />
        {[concept.titleFont, concept.bodyFont].filter(Boolean).join(' / ')}
      </p>
      <Button variant="primary" size="compact" onClick={onInsert} disabled={disabled}>{t.insert}</Button>
    </article>
  );
}

export function Page({ ctx }) {
  const t = copyTextsOf(ctx.locale);
  const spread = spreadOf(ctx);
  const first = useMemo(() => (spread ? firstPhotoWithProxy(ctx.document, spread) : null), [ctx.document, spread]);
  const [brief, setBrief] = useState('');
  const [attach, setAttach] = useState(true);
  const [concepts, setConcepts] = useState([]);
  const [aiZone, setAiZone] = useState(null);
  const hosted = isHosted(ctx);
  const running = ctx.run?.state?.phase === 'running';
  const Footer = ctx.Footer;

  // A zone the AI suggested belongs to the spread it was asked for.
  useEffect(() => { setAiZone(null); }, [ctx.spreadId]);

  // The concepts and the suggested zone live on this page only: when the page
  // is left, the status line no longer speaks of them, and a run still asking
  // for them is stopped (its answer would have nowhere to go). A notice of
  // what was inserted stays true and stays.
  const run = useRef(ctx.run);
  run.current = ctx.run;
  const aboutThisPage = useRef(false);
  useEffect(() => () => {
    const phase = run.current?.state?.phase;
    if (phase === 'running') run.current.cancel();
    else if (phase === 'notice' && aboutThisPage.current) run.current.reset?.();
  }, []);

  const request = (signal) => ({
    input: () => copyHostedInput({ document: ctx.document, spread, brief, images: [], locale: ctx.locale }),
    prompt: () => copyPrompt(ctx.document, spread, brief),
    signal,
  });
  const photos = async () => (attach && first ? [await preparePhotoForSending(first.asset, COPY_SEND_LIMIT)] : []);

  const suggest = () => ctx.run.start(async (signal) => {
    if (!spread) return { kind: 'warning', text: t.noSpread };
    const images = await photos();
    const base = request(signal);
    const { answer, model } = await askProvider(ctx, {
      ...base, action: 'text_rewrite', images,
      input: () => copyHostedInput({ document: ctx.document, spread, brief, images, locale: ctx.locale }),
    });
    let list;
    try { list = readCopyConcepts(answer); } catch (error) { throw toolError(error, ctx); }
    setConcepts(list);
    aboutThisPage.current = true;
    return { kind: 'success', text: model && ctx.resultFrom ? ctx.resultFrom(model) : t.conceptsReady(list.length) };
  });

  const suggestZone = () => ctx.run.start(async (signal) => {
    if (!spread) return { kind: 'warning', text: t.noSpread };
    const images = await photos();
    const { answer } = await askProvider(ctx, {
      ...request(signal), action: 'text_suggest', images,
      input: () => copyHostedInput({ document: ctx.document, spread, brief, images, locale: ctx.locale }),
    });
    let placement;
    try { placement = readPlacement(answer); } catch (error) { throw toolError(error, ctx); }
    setAiZone(placement);
    aboutThisPage.current = true;
    const suggestion = typeof answer?.suggestion === 'string' ? answer.suggestion.trim() : '';
    return { kind: 'success', text: suggestion || t.zoneUpdated };
  });

  const insert = async (concept) => {
    if (!spread) { ctx.run.notice('warning', t.noSpread); return; }
    const zone = aiZone ?? suggestedTextZone(ctx.document, spread);
    aboutThisPage.current = false;
    let changed = false;
    try {
      changed = (await ctx.onAddNodes(conceptLayers(concept, zone, spread, isFontAvailable))) === true;
    } catch {
      changed = false;
    }
    if (changed) ctx.run.notice('success', t.inserted(concept.conceptName || concept.title));
    else ctx.run.notice('warning', ctx.notRecorded ?? t.notRecorded);
  };

  const providerName = ctx.providerName ?? '';
  return (
    <div className="ai-tool ai-tool-copy">
      <div className="ai-tool-field">
        <label htmlFor="ai-copy-direction">{t.direction}</label>
        <TextField id="ai-copy-direction" value={brief} placeholder={t.directionPlaceholder}
          onChange={(e) => setBrief(e.target.value)} />
      </div>
      {first && <Checkbox label={t.attach} checked={attach} onChange={setAttach} />}
      <p className="ai-tool-note">
        {ctx.disclosure
          ? ctx.disclosure(attach && first ? { name: first.asset.name, px: COPY_SEND_LIMIT } : 'text')
          : (attach && first ? t.sendsPhoto(providerName, first.asset.name, COPY_SEND_LIMIT) : t.sendsText(providerName))}
      </p>
      {hosted && <CostLine priceTenths={ACTION_PRICES.text_rewrite} locale={ctx.locale} />}
      {concepts.length > 0 && (
        <section aria-label={t.concepts} className="ai-tool-cards">
          {concepts.map((c) => (
            <ConceptCard key={c.id} concept={c} t={t} disabled={!spread} onInsert={() => insert(c)} />
          ))}
        </section>
      )}
      {Footer && (
        <Footer>
          {hosted && (
            <Button onClick={suggestZone} disabled={running || !spread}>{pricedLabel(t.suggestZone, ctx, 'text_suggest')}</Button>
          )}
          <Button variant="primary" onClick={suggest} disabled={running || !spread}>{pricedLabel(t.suggest, ctx, 'text_rewrite')}</Button>
        </Footer>
      )}
    </div>
  );
}
