// The Text tab: style copy and reset, content, font (the picker with its
// favourites and recent fonts), size, weight, colour, toggles, paragraph and
// curve of the selected live text layers.
import { Button, SegmentedControl, TextArea } from '../ui/index.js';
import { FontPicker } from '../fonts/FontPicker.jsx';
import { fontFacesOf } from '../fonts/registry.js';
import { familyEntries } from '../fonts/faces.js';
import { isContentLocked } from '../document/model.js';
import { textLayerName } from '../document/commands/layers.js';
import { LiveCheck, LiveColour, LiveNumber, LiveSelect, LiveSlider, Section, useInspector } from './controls.jsx';
import { fontSizeUnit, mixedValue } from './model.js';

const STYLE_KEYS = ['fontFamily', 'fontSize', 'fontWeight', 'color', 'align', 'italic', 'underline', 'strikethrough', 'allCaps', 'lineHeight', 'letterSpacing',
  'scaleX', 'scaleY', 'bend', 'fontKerning', 'fontFeatures', 'textStrokes', 'textShadows', 'scrimEnabled', 'scrimOpacity'];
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
  const raster = texts.length - live.length;
  return (
    <div className="nubo-insp-tab" data-tab="text">
      <div className="nubo-insp-style-row">
        <span className="nubo-insp-count">{t.editingTexts(texts.length)}</span>
        <div className="nubo-insp-buttons">
          <Button size="compact" disabled={!one} onClick={() => { copiedTextStyle = Object.fromEntries(STYLE_KEYS.filter((k) => one[k] !== undefined).map((k) => [k, structuredClone(one[k])])); }}>{t.copyTextStyle}</Button>
          <Button size="compact" disabled={!copiedTextStyle || live.length === 0} onClick={() => E((n) => ({ ...n, ...structuredClone(copiedTextStyle) }))}>{t.pasteTextStyle}</Button>
          <Button size="compact" disabled={live.length === 0} onClick={() => E((n) => {
            const out = { ...n, italic: false, underline: false, strikethrough: false, allCaps: false, lineHeight: 1.25, letterSpacing: 0, scaleX: 1, scaleY: 1, bend: 0 };
            for (const k of ['fontKerning', 'fontFeatures', 'textStrokes', 'textShadows', 'scrimEnabled', 'scrimOpacity']) delete out[k];
            return out;
          })}>{t.resetTextStyle}</Button>
        </div>
      </div>
      {live.length === 0 && raster > 0 && <p className="nubo-insp-note">{t.notYet}</p>}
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
