// The lower sections of the Text tab: the note over texts shown as images,
// the outline and shadow lists, readability (the dark backing and the
// low-contrast badge) and the OpenType features the font offers.
import { Button, Disclosure, StateBadge, Tooltip } from '../ui/index.js';
import { fontFacesOf, isFontAvailable } from '../fonts/registry.js';
import { familyEntries, featureControls, featureValue, withFeatureValue } from '../fonts/faces.js';
import { unavailableTooltip } from '../commands/availability.js';
import { LiveCheck, LiveColour, LiveNumber, LiveSelect, LiveSlider, Section, useInspector } from './controls.jsx';
import { mixedValue } from './model.js';
import {
  movedItem, outlinesOf, removedItem, shadowsOf, withAddedOutline, withAddedShadow, withOutlineField, withOutlines, withShadowField, withShadows,
} from './text-style.js';
import './text-effects.css';

/** Texts shown as their template bitmap: what they need to become live text. */
export function TextImageNote({ raster, liveCount }) {
  const { t, locale } = useInspector();
  if (raster.length === 0) return null;
  if (liveCount > 0) return <p className="nubo-insp-note" data-testid="text-images-mixed">{t.textImagesMixed(raster.length)}</p>;
  const one = raster.length === 1 ? raster[0] : null;
  const source = one?.sourceText && typeof one.sourceText === 'object' ? one.sourceText : null;
  const fontName = typeof source?.fontName === 'string' && source.fontName.trim() !== '' ? source.fontName.trim() : null;
  return (
    <Section title={t.textImageTitle}>
      <div className="nubo-insp-text-image" data-testid="text-image">
        <p className="nubo-insp-note">{source || !one ? t.textImageBody : t.textImageFlat}</p>
        {source && (
          <p className="nubo-insp-font-needed">
            <span>{t.fontNeeded}: </span><strong>{fontName ?? t.unknownFont}</strong>{' '}
            <StateBadge tone={fontName && isFontAvailable(fontName) ? 'success' : 'warning'}>{fontName && isFontAvailable(fontName) ? t.installed : t.notInstalled}</StateBadge>
          </p>
        )}
        {source && (
          <Tooltip text={unavailableTooltip(t.switchToLive, locale)}>
            <span><Button size="compact" disabled aria-label={unavailableTooltip(t.switchToLive, locale)}>{t.switchToLive}</Button></span>
          </Tooltip>
        )}
      </div>
    </Section>
  );
}

/** The list of the first layer; edits at a place reach every layer that has an item there. */
function ListRow({ index, count, labels, onMove, onRemove, children }) {
  return (
    <div className="nubo-insp-list-item" data-index={index}>
      <div className="nubo-insp-list-head">
        <span>{labels.title}</span>
        <Button size="compact" disabled={index === 0} onClick={() => onMove(index, -1)}>{labels.back}</Button>
        <Button size="compact" disabled={index >= count - 1} onClick={() => onMove(index, 1)}>{labels.forward}</Button>
        <Button size="compact" onClick={() => onRemove(index)}>{labels.remove}</Button>
      </div>
      {children}
    </div>
  );
}

export function OutlineSection({ live, E }) {
  const { t, lengths } = useInspector();
  const list = outlinesOf(live[0]);
  const read = (i, f) => mixedValue(live, (n) => outlinesOf(n)[i]?.[f]);
  const minWidth = lengths.fromDisplay(lengths.step);
  return (
    <Disclosure title={t.outlines} defaultOpen={live.some((n) => outlinesOf(n).length > 0)}>
      <div className="nubo-insp-list" data-list="outlines">
        <p className="nubo-insp-note">{t.outlinesNote}</p>
        {list.map((_, i) => (
          <ListRow key={i} index={i} count={list.length} labels={{ title: t.outlineN(i + 1), back: t.moveInward, forward: t.moveOutward, remove: t.remove }}
            onMove={(at, d) => E((n) => withOutlines(n, movedItem(outlinesOf(n), at, d)))} onRemove={(at) => E((n) => withOutlines(n, removedItem(outlinesOf(n), at)))}>
            <LiveColour id={`outline-${i}-colour`} label={t.colour} history="historyEditText" value={read(i, 'color').value} mixed={read(i, 'color').mixed}
              onValue={(v) => E((n) => withOutlineField(n, i, 'color', v))} />
            <LiveNumber id={`outline-${i}-width`} label={t.outlineWidth} history="historyEditText" value={read(i, 'width').value} mixed={read(i, 'width').mixed} unit={lengths} min={minWidth}
              onValue={(v) => E((n) => withOutlineField(n, i, 'width', Math.max(minWidth, v)))} />
          </ListRow>
        ))}
        <Button size="compact" onClick={() => E(withAddedOutline)}>{t.addOutline}</Button>
      </div>
    </Disclosure>
  );
}

export function ShadowSection({ live, E }) {
  const { t, lengths } = useInspector();
  const list = shadowsOf(live[0]);
  const read = (i, f) => mixedValue(live, (n) => shadowsOf(n)[i]?.[f]);
  const field = (i, f, v) => E((n) => withShadowField(n, i, f, v));
  return (
    <Disclosure title={t.shadows} defaultOpen={live.some((n) => shadowsOf(n).length > 0)}>
      <div className="nubo-insp-list" data-list="shadows">
        <p className="nubo-insp-note">{t.shadowsNote}</p>
        {list.map((_, i) => (
          <ListRow key={i} index={i} count={list.length} labels={{ title: t.shadowN(i + 1), back: t.moveUp, forward: t.moveDown, remove: t.remove }}
            onMove={(at, d) => E((n) => withShadows(n, movedItem(shadowsOf(n), at, d)))} onRemove={(at) => E((n) => withShadows(n, removedItem(shadowsOf(n), at)))}>
            <LiveColour id={`shadow-${i}-colour`} label={t.colour} history="historyEditText" value={read(i, 'color').value} mixed={read(i, 'color').mixed} onValue={(v) => field(i, 'color', v)} />
            <LiveSlider id={`shadow-${i}-opacity`} label={t.opacity} history="historyEditText" value={read(i, 'opacity').value} mixed={read(i, 'opacity').mixed} min={0} max={1} scale={100} unit="%"
              onValue={(v) => field(i, 'opacity', Math.min(1, Math.max(0, v)))} />
            <LiveNumber id={`shadow-${i}-blur`} label={t.blur} history="historyEditText" value={read(i, 'blur').value} mixed={read(i, 'blur').mixed} unit={lengths} min={0}
              onValue={(v) => field(i, 'blur', Math.max(0, v))} />
            <LiveNumber id={`shadow-${i}-x`} label={t.offsetX} history="historyEditText" value={read(i, 'offsetX').value} mixed={read(i, 'offsetX').mixed} unit={lengths} onValue={(v) => field(i, 'offsetX', v)} />
            <LiveNumber id={`shadow-${i}-y`} label={t.offsetY} history="historyEditText" value={read(i, 'offsetY').value} mixed={read(i, 'offsetY').mixed} unit={lengths} onValue={(v) => field(i, 'offsetY', v)} />
          </ListRow>
        ))}
        <Button size="compact" onClick={() => E(withAddedShadow)}>{t.addShadow}</Button>
      </div>
    </Disclosure>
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
