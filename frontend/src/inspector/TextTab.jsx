// The Text tab: style copy and reset, content, font (the picker with its
// favourites and recent fonts), size, weight, colour, toggles, paragraph and
// curve, outlines, shadows, readability and OpenType features of the selected
// live text layers, and what texts shown as images need.
import { useEffect, useState } from 'react';
import { Button, SegmentedControl, TextArea } from '../ui/index.js';
import { FontPicker } from '../fonts/FontPicker.jsx';
import { fontFacesOf } from '../fonts/registry.js';
import { familyEntries } from '../fonts/faces.js';
import { isContentLocked } from '../document/model.js';
import { textLayerName } from '../document/commands/layers.js';
import { fillMessage, fillNamesAndDate } from '../document/commands/names.js';
import { LiveCheck, LiveColour, LiveNumber, LiveSelect, LiveSlider, Section, useInspector } from './controls.jsx';
import { fontSizeUnit, mixedValue } from './model.js';
import { copyTextStyle, pasteTextStyle, resetTextStyle } from './text-style.js';
import { contrastFixes, createGridCache, gridsNeeded, textOnPhoto } from '../render/text-contrast.js';
import { OpenTypeSection, OutlineSection, ReadabilitySection, ShadowSection, TextImageNote } from './TextEffects.jsx';

// Luminance grids of photo thumbnails, kept for the window's life.
const grids = createGridCache();
const isLive = (n) => n.type === 'text' && n.useRasterFallback !== true;

let copiedTextStyle = null;

export function TextTab() {
  const { t, selected, spread, editor, print, lengths, locale } = useInspector();
  const texts = selected.filter((n) => n.type === 'text');
  if (texts.length === 0) return <p className="nubo-insp-empty">{t.selectText}</p>;
  const live = texts.filter(isLive);
  const ids = live.map((n) => n.id);
  const E = (updater) => editor.nodes(spread.id, ids, 'historyEditText', null, updater);
  const read = (f, def) => mixedValue(live, (n) => n[f] ?? def);
  const family = read('fontFamily', '');
  const size = read('fontSize', 0);
  const weight = read('fontWeight', 400);
  const colour = read('color', '#000000');
  const align = read('align', 'center');
  const entry = family.mixed ? null : familyEntries(fontFacesOf(family.value))[0] ?? null;
  const offered = entry?.weights ?? [];
  // The layer's own weight stays listed even where the family does not name it.
  const weights = offered.length > 1 && !weight.mixed && !offered.includes(weight.value) ? [...offered, weight.value].sort((a, b) => a - b) : offered;
  const hasItalic = entry?.hasItalic === true;
  const one = live.length === 1 ? live[0] : null;
  const raster = texts.filter((n) => !isLive(n));
  return (
    <div className="nubo-insp-tab" data-tab="text">
      <div className="nubo-insp-style-row">
        <span className="nubo-insp-count">{t.editingTexts(texts.length)}</span>
        <div className="nubo-insp-buttons">
          <Button size="compact" disabled={!one} onClick={() => { copiedTextStyle = copyTextStyle(one); }}>{t.copyTextStyle}</Button>
          <Button size="compact" disabled={!copiedTextStyle || live.length === 0} onClick={() => E((n) => pasteTextStyle(n, copiedTextStyle))}>{t.pasteTextStyle}</Button>
          <Button size="compact" disabled={live.length === 0} onClick={() => E(resetTextStyle)}>{t.resetTextStyle}</Button>
        </div>
      </div>
      <TextImageNote raster={raster} liveCount={live.length} />
      {live.length > 0 && (
        <>
          <Section title={t.content}>
            {one ? (
              <label className="nubo-insp-textarea">
                <span className="fc-sr-only">{t.textContent}</span>
                <TextArea aria-label={t.textContent} value={one.text} disabled={isContentLocked(one)} rows={3}
                  onChangeStart={() => editor.begin('text-content', 'historyEditText')}
                  onChange={(v) => E((n) => ({ ...n, text: v, name: n.name && n.name !== textLayerName(n.text) ? n.name : textLayerName(v) }))}
                  onChangeEnd={() => editor.end()} />
              </label>
            ) : <p className="nubo-insp-note">{t.selectOneText}</p>}
            <FillNamesButton ids={ids} />
          </Section>
          <Section title={t.font}>
            <div className="nubo-insp-font" data-mixed={family.mixed ? 'true' : undefined}>
              <FontPicker value={family.mixed ? '' : family.value} locale={locale} onChange={(f) => E((n) => ({ ...n, fontFamily: f }))} data-testid="inspector-font" />
            </div>
            <LiveNumber id="font-size" label={t.fontSize} history="historyEditText" value={size.value} mixed={size.mixed} unit={fontSizeUnit(print)} min={1} max={2000}
              onValue={(v) => E((n) => ({ ...n, fontSize: Math.min(2000, Math.max(1, v)) }))} />
            {weights.length > 1 && (
              <LiveSelect id="font-weight" label={t.weight} value={String(weight.value)} mixed={weight.mixed} options={weights.map((w) => ({ value: String(w), label: String(w) }))}
                onValue={(v) => E((n) => ({ ...n, fontWeight: Number(v) }))} />
            )}
            <LiveColour id="text-colour" label={t.textColour} history="historyEditText" value={colour.value} mixed={colour.mixed} onValue={(v) => E((n) => ({ ...n, color: v }))} />
            <ContrastButton ids={ids} />
            <div className="nubo-insp-toggles">
              {hasItalic && <Toggle field="italic" label={t.italic} live={live} E={E} />}
              <Toggle field="allCaps" label={t.allCaps} live={live} E={E} />
              <Toggle field="underline" label={t.underline} live={live} E={E} />
              <Toggle field="strikethrough" label={t.strikethrough} live={live} E={E} />
            </div>
          </Section>
          <Section title={t.paragraph}>
            <SegmentedControl label={t.paragraph} value={align.mixed ? null : align.value} size="compact" onChange={(v) => E((n) => ({ ...n, align: v }))}
              options={['left', 'center', 'right', 'justify'].map((a) => ({ value: a, label: t.aligns[a] }))} />
            <Slide id="line-height" label={t.lineHeight} field="lineHeight" def={1.25} min={0.5} max={3} step={0.05} live={live} E={E} />
            <LiveNumber id="letter-spacing" label={t.letterSpacing} history="historyEditText" value={read('letterSpacing', 0).value} mixed={read('letterSpacing', 0).mixed} unit={lengths}
              onValue={(v) => E((n) => ({ ...n, letterSpacing: v }))} />
            <Slide id="scale-x" label={t.horizontalScale} field="scaleX" def={1} min={0.01} max={3} step={1} scale={100} unit="%" live={live} E={E} />
            <LiveSelect id="kerning" label={t.kerning} value={read('fontKerning', 'normal').value} mixed={read('fontKerning', 'normal').mixed}
              options={['normal', 'none'].map((k) => ({ value: k, label: t.kernings[k] }))} onValue={(v) => E((n) => ({ ...n, fontKerning: v }))} />
            <Toggle field="isVertical" label={t.vertical} live={live} E={E} />
          </Section>
          <Section title={t.curve}>
            <Slide id="bend" label={t.bend} field="bend" def={0} min={-100} max={100} step={1} unit="%" live={live} E={E} disabled={live.some((n) => n.isVertical)} />
          </Section>
          <OpenTypeSection live={live} E={E} />
          <OutlineSection live={live} E={E} />
          <ShadowSection live={live} E={E} />
          <Readability live={live} E={E} />
        </>
      )}
    </div>
  );
}

function Toggle({ field, label, live, E }) {
  const v = mixedValue(live, (n) => n[field] === true);
  return <LiveCheck id={`text-${field}`} label={label} checked={v.value} mixed={v.mixed} onValue={(on) => E((n) => ({ ...n, [field]: on }))} />;
}

function Slide({ id, label, field, def, min, max, step, scale = 1, unit, live, E, disabled }) {
  const v = mixedValue(live, (n) => n[field] ?? def);
  return <LiveSlider id={id} label={label} history="historyEditText" value={v.value} mixed={v.mixed} min={min} max={max} step={step} scale={scale} def={def} unit={unit}
    disabled={disabled} onValue={(x) => E((n) => ({ ...n, [field]: Math.min(max, Math.max(min, x)) }))} />;
}

/** Binds the album's names and wedding date into the selected texts, with the message of the outcome. */
function FillNamesButton({ ids }) {
  const { t, spread, editor, documentStore, notify, locale } = useInspector();
  const fill = () => {
    let result = null;
    try {
      result = fillNamesAndDate(documentStore.getState().document, spread.id, ids);
    } catch (error) {
      editor.reportError(error);
      return;
    }
    if (result.command) editor.run((d) => fillNamesAndDate(d, spread.id, ids).command);
    const text = fillMessage(result, locale);
    if (result.status === 'filled' || result.status === 'alreadyFilled') notify.success(text);
    else notify.warning(text);
  };
  return <Button size="compact" className="nubo-insp-fill-names" onClick={fill}>{t.fillNames}</Button>;
}

const assetsOf = (doc) => (Array.isArray(doc?.assets) ? doc.assets : []);

/** Recolours the selected live texts that read too weakly on their photos, in one step. */
function ContrastButton({ ids }) {
  const { t, spread, editor, documentStore, notify, geometry } = useInspector();
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      const before = documentStore.getState().document;
      const spreadNow = before.spreads.find((s) => s.id === spread.id);
      const targets = spreadNow.nodes.filter((n) => ids.includes(n.id));
      await grids.load(gridsNeeded(spreadNow, targets, assetsOf(before)));
      const doc = documentStore.getState().document;
      const current = doc.spreads.find((s) => s.id === spread.id);
      if (!current) return;
      const { updates, status } = contrastFixes(current, current.nodes.filter((n) => ids.includes(n.id) && isLive(n)), sampling(doc, geometry));
      if (status !== 'changed') {
        notify.warning({ notOnPhoto: t.contrastNoPhoto, suits: t.contrastSuits, unread: t.contrastUnread }[status]);
        return;
      }
      const ok = editor.nodes(spread.id, [...updates.keys()], 'historyTextContrast', null, (n) => {
        const u = updates.get(n.id);
        return u.spans ? { ...n, color: u.color, spans: u.spans } : { ...n, color: u.color };
      });
      if (ok) notify.success(t.contrastChanged(updates.size));
    } finally {
      setBusy(false);
    }
  };
  return <Button size="compact" className="nubo-insp-contrast" disabled={busy} onClick={run}>{t.lightOrDark}</Button>;
}

/** What the sampler needs besides the grids: the assets and the trim size (a split background divides its width). */
const sampling = (doc, geometry) => ({ assets: assetsOf(doc), grids, width: geometry?.size?.width ?? 0, height: geometry?.size?.height ?? 0 });

/** Readability with the low-contrast verdict of one text over a photo (its grids read in the background). */
function Readability({ live, E }) {
  const { doc, spread, geometry } = useInspector();
  const [, setLoaded] = useState(0);
  const one = live.length === 1 ? live[0] : null;
  const needed = one ? gridsNeeded(spread, [one], assetsOf(doc)) : [];
  const key = needed.map((g) => g.url).join('\n');
  useEffect(() => {
    let alive = true;
    if (key) grids.load(needed).then(() => alive && setLoaded((x) => x + 1));
    return () => { alive = false; };
  }, [key]);
  let contrast = null;
  if (one) {
    const v = textOnPhoto(spread, one, sampling(doc, geometry));
    if (v.status === 'judged') contrast = { low: v.recoloured !== null, ratio: v.ratio };
  }
  return <ReadabilitySection live={live} E={E} contrast={contrast} />;
}
