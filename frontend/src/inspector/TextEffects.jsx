// The lower sections of the Text tab: the note over texts shown as images,
// the outline and shadow lists, readability (the dark backing and the
// low-contrast badge) and the OpenType features the font offers.
import { Button, Disclosure, StateBadge, Tooltip } from '../ui/index.js';
import { allFontFaces, fontFacesOf, isFontAvailable } from '../fonts/registry.js';
import { resolveFontName } from '../design-import/live-text/fonts.js';
import { familyEntries, featureControls, featureValue, withFeatureValue } from '../fonts/faces.js';
import { hasCommandHandler, runCommand } from '../commands/handlers.js';
import { LiveCheck, LiveColour, LiveNumber, LiveSelect, LiveSlider, Section, useInspector } from './controls.jsx';
import { mixedValue } from './model.js';
import { movedItem, outlinesOf, removedItem, shadowsOf, withAddedOutline, withAddedShadow, withOutlines, withShadows } from './text-style.js';
import './text-effects.css';

/** Texts shown as their template bitmap: what they need to become live text. */
export function TextImageNote({ raster, liveCount }) {
  const { t, spread } = useInspector();
  if (raster.length === 0) return null;
  if (liveCount > 0) return <p className="nubo-insp-note" data-testid="text-images-mixed">{t.textImagesMixed(raster.length)}</p>;
  const one = raster.length === 1 ? raster[0] : null;
  const source = one?.sourceText && typeof one.sourceText === 'object' ? one.sourceText : null;
  const fontName = typeof source?.fontName === 'string' && source.fontName.trim() !== '' ? source.fontName.trim() : null;
  // Installed means what switching to live text finds: a PostScript name or
  // its family part with the style read from the rest.
  const installed = fontName !== null && resolveFontName(fontName, allFontFaces()) !== null;
  return (
    <Section title={t.textImageTitle}>
      <div className="nubo-insp-text-image" data-testid="text-image">
        <p className="nubo-insp-note">{source || !one ? t.textImageBody : t.textImageFlat}</p>
        {source && (
          <p className="nubo-insp-font-needed">
            <span>{t.fontNeeded}: </span><strong>{fontName ?? t.unknownFont}</strong>{' '}
            <StateBadge tone={installed ? 'success' : 'warning'}>{installed ? t.installed : t.notInstalled}</StateBadge>
          </p>
        )}
        {source && (hasCommandHandler('switch-text-to-live') ? (
          <Button size="compact" data-testid="switch-to-live" onClick={() => runCommand('switch-text-to-live', { spreadId: spread.id, nodeId: one.id })}>{t.switchToLive}</Button>
        ) : (
          // Without the canvas (which answers the command) the switch waits, greyed.
          <Button size="compact" disabled>{t.switchToLive}</Button>
        ))}
      </div>
    </Section>
  );
}

/**
 * A list of a text effect: the list of the first layer is shown; an edit at
 * a place reaches every layer that has an item there. `itemsOf` reads a
 * layer's list, `withItems` writes it, `added` adds the next item, and
 * `fields(i, read, set)` draws the controls of item i.
 */
function EffectList({ live, E, list: name, title, note, addLabel, rowLabels, itemsOf, withItems, added, fields }) {
  const { t } = useInspector();
  const items = itemsOf(live[0]);
  const read = (i, f) => mixedValue(live, (n) => itemsOf(n)[i]?.[f]);
  const set = (i, f, v) => E((n) => {
    const list = itemsOf(n);
    return i < list.length ? withItems(n, list.map((s, k) => (k === i ? { ...s, [f]: v } : s))) : n;
  });
  return (
    <Disclosure title={title} defaultOpen={live.some((n) => itemsOf(n).length > 0)}>
      <div className="nubo-insp-list" data-list={name}>
        <p className="nubo-insp-note">{note}</p>
        {items.map((_, i) => {
          const labels = rowLabels(i);
          return (
            <div key={i} className="nubo-insp-list-item" data-index={i}>
              <div className="nubo-insp-list-head">
                <span>{labels.title}</span>
                <Button size="compact" disabled={i === 0} onClick={() => E((n) => withItems(n, movedItem(itemsOf(n), i, -1)))}>{labels.back}</Button>
                <Button size="compact" disabled={i >= items.length - 1} onClick={() => E((n) => withItems(n, movedItem(itemsOf(n), i, 1)))}>{labels.forward}</Button>
                <Button size="compact" onClick={() => E((n) => withItems(n, removedItem(itemsOf(n), i)))}>{t.remove}</Button>
              </div>
              {fields(i, read, set)}
            </div>
          );
        })}
        <Button size="compact" onClick={() => E(added)}>{addLabel}</Button>
      </div>
    </Disclosure>
  );
}

export function OutlineSection({ live, E }) {
  const { t, lengths } = useInspector();
  const minWidth = lengths.fromDisplay(lengths.step);
  return (
    <EffectList live={live} E={E} list="outlines" title={t.outlines} note={t.outlinesNote} addLabel={t.addOutline}
      rowLabels={(i) => ({ title: t.outlineN(i + 1), back: t.moveInward, forward: t.moveOutward })}
      itemsOf={outlinesOf} withItems={withOutlines} added={withAddedOutline}
      fields={(i, read, set) => (
        <>
          <LiveColour id={`outline-${i}-colour`} label={t.colour} history="historyEditText" value={read(i, 'color').value} mixed={read(i, 'color').mixed} onValue={(v) => set(i, 'color', v)} />
          <LiveNumber id={`outline-${i}-width`} label={t.outlineWidth} history="historyEditText" value={read(i, 'width').value} mixed={read(i, 'width').mixed} unit={lengths} min={minWidth}
            onValue={(v) => set(i, 'width', Math.max(minWidth, v))} />
        </>
      )} />
  );
}

export function ShadowSection({ live, E }) {
  const { t, lengths } = useInspector();
  return (
    <EffectList live={live} E={E} list="shadows" title={t.shadows} note={t.shadowsNote} addLabel={t.addShadow}
      rowLabels={(i) => ({ title: t.shadowN(i + 1), back: t.moveUp, forward: t.moveDown })}
      itemsOf={shadowsOf} withItems={withShadows} added={withAddedShadow}
      fields={(i, read, set) => (
        <>
          <LiveColour id={`shadow-${i}-colour`} label={t.colour} history="historyEditText" value={read(i, 'color').value} mixed={read(i, 'color').mixed} onValue={(v) => set(i, 'color', v)} />
          <LiveSlider id={`shadow-${i}-opacity`} label={t.opacity} history="historyEditText" value={read(i, 'opacity').value} mixed={read(i, 'opacity').mixed} min={0} max={1} scale={100} unit="%"
            onValue={(v) => set(i, 'opacity', Math.min(1, Math.max(0, v)))} />
          <LiveNumber id={`shadow-${i}-blur`} label={t.blur} history="historyEditText" value={read(i, 'blur').value} mixed={read(i, 'blur').mixed} unit={lengths} min={0}
            onValue={(v) => set(i, 'blur', Math.max(0, v))} />
          <LiveNumber id={`shadow-${i}-x`} label={t.offsetX} history="historyEditText" value={read(i, 'offsetX').value} mixed={read(i, 'offsetX').mixed} unit={lengths} onValue={(v) => set(i, 'offsetX', v)} />
          <LiveNumber id={`shadow-${i}-y`} label={t.offsetY} history="historyEditText" value={read(i, 'offsetY').value} mixed={read(i, 'offsetY').mixed} unit={lengths} onValue={(v) => set(i, 'offsetY', v)} />
        </>
      )} />
  );
}

/**
 * The dark backing and, for one text over a photo that the contrast rule
 * would recolour, the "Low contrast" badge. `contrast` is {low, ratio} or null.
 */
export function ReadabilitySection({ live, E, contrast }) {
  const { t } = useInspector();
  const on = mixedValue(live, (n) => n.scrimEnabled === true);
  const strength = mixedValue(live, (n) => (Number.isFinite(n.scrimOpacity) ? n.scrimOpacity : 0.52));
  const ratio = Number.isFinite(contrast?.ratio) ? (Math.round(contrast.ratio * 10) / 10).toFixed(1) : null;
  return (
    <Disclosure title={t.readability} defaultOpen={false}>
      {contrast?.low && (
        <Tooltip text={t.lowContrastTip(ratio)}>
          <span className="nubo-insp-low-contrast" data-testid="low-contrast" tabIndex={0} aria-label={`${t.lowContrast}. ${t.lowContrastTip(ratio)}`}>
            <StateBadge tone="warning">{t.lowContrast}</StateBadge>
          </span>
        </Tooltip>
      )}
      <LiveCheck id="scrim-enabled" label={t.darkBacking} checked={on.value} mixed={on.mixed} onValue={(v) => E((n) => ({ ...n, scrimEnabled: v }))} />
      <LiveSlider id="scrim-opacity" label={t.backingStrength} history="historyEditText" value={strength.value} mixed={strength.mixed} min={0} max={1} scale={100} def={0.52} unit="%"
        onValue={(v) => E((n) => ({ ...n, scrimOpacity: Math.min(1, Math.max(0, v)) }))} />
    </Disclosure>
  );
}

/** The message instead of feature boxes, or null when the font offers features to show. */
export function openTypeState(live) {
  const family = mixedValue(live, (n) => String(n.fontFamily ?? '').trim().toLowerCase());
  if (family.mixed) return { message: 'otMixed', controls: [] };
  const name = live[0]?.fontFamily;
  if (!name || !isFontAvailable(name)) return { message: 'otMissing', controls: [] };
  const entry = familyEntries(fontFacesOf(name))[0];
  if (!entry || entry.features === null) return { message: 'otUnread', controls: [] };
  const controls = featureControls(entry.features);
  return controls.length === 0 ? { message: 'otNone', controls } : { message: null, controls };
}

export function OpenTypeSection({ live, E }) {
  const { t } = useInspector();
  const { message, controls } = openTypeState(live);
  const nameOf = (tag) => t.features[tag] ?? t.stylisticSet(Number(tag.slice(2)));
  const setFeature = (tag, v) => E((n) => {
    const list = withFeatureValue(n.openTypeFeatures, tag, v);
    const out = { ...n, openTypeFeatures: list };
    if (list.length === 0) delete out.openTypeFeatures;
    return out;
  });
  return (
    <Section title={t.openType}>
      {message ? <p className="nubo-insp-note" data-testid="opentype-message">{t[message]}</p> : (
        <div className="nubo-insp-features">
          {controls.map(({ tag, indexed }) => {
            const v = mixedValue(live, (n) => featureValue(n.openTypeFeatures, tag));
            return (
              <div key={tag} className="nubo-insp-feature" data-feature={tag}>
                <LiveCheck id={`feature-${tag}`} label={nameOf(tag)} checked={v.value > 0} mixed={v.mixed} onValue={(on) => setFeature(tag, on ? 1 : 0)} />
                {indexed && v.value > 0 && !v.mixed && (
                  <LiveSelect id={`feature-${tag}-variant`} label={t.variant(nameOf(tag))} value={String(Math.min(20, v.value))}
                    options={Array.from({ length: 20 }, (_, k) => ({ value: String(k + 1), label: String(k + 1) }))} onValue={(x) => setFeature(tag, Number(x))} />
                )}
              </div>
            );
          })}
        </div>
      )}
    </Section>
  );
}
