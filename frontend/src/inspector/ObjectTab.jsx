// The Object tab: the page background with no selection; with one, the style
// row, photo quick actions, frame, border, subject, edge fade, shape,
// decoration colours, text in image, appearance, layer effects and position.
import { useMemo, useSyncExternalStore } from 'react';
import { Lock, Unlock, ScanText, UserRound } from 'lucide-react';
import { Button, Disclosure, IconButton, SegmentedControl, Switch, Tooltip } from '../ui/index.js';
import { useStore } from 'zustand';
import { isContentLocked, isPositionLocked, normalizeLayerEffects, createDefaultLayerEffects, isFullyLocked } from '../document/model.js';
import { isBlackAndWhiteGrade } from '../color/adjustments.js';
import { isEcho } from '../document/commands/common.js';
import {
  dissolvePhotoGroups, isPhotoFrame, makePhotoGroup, photoGroupProblem, toBlackAndWhite, toColour, toggleOnlyInColour,
} from '../document/commands/frames.js';
import { cropRefusal } from '../canvas/crop.js';
import { ActionButton, LiveCheck, LiveColour, LiveNumber, LiveSelect, LiveSlider, Section, useInspector } from './controls.jsx';
import {
  CORNER_KEYS, ROUNDABLE_SHAPES, SHAPE_ORDER, cornerRadiusMax, hasPerCorner, mixedValue, sizedTransform,
  rgbHex, shapeColourText, withColourOverride, withCornerRadius, withLockMode, withoutPerCorner,
} from './model.js';
import { isLetteringImage } from './recognition.js';
import { parseCssColor } from '../render/rasterize/canvases.js';
import { elementSvgRecord, elementSvgVersion, isSvgElement, subscribeElementSvgs } from '../render/element-svg.js';

const BLENDS = ['normal', 'multiply', 'screen', 'overlay', 'softLight', 'hardLight'];
const LOCKS = ['none', 'position', 'content', 'full'];
const FADES = ['none', 'down', 'up', 'left', 'right', 'center'];
const HEX = /^#[0-9a-f]{6}$/iu;

export function ObjectTab() {
  const c = useInspector();
  if (c.selected.length === 0) return <PageBackground />;
  const photos = c.selected.every((n) => n.type === 'photo');
  const shapes = c.selected.every((n) => n.type === 'shape');
  const elements = c.selected.every((n) => n.type === 'element');
  const lettering = c.selected.length === 1 && isLetteringImage(c.selected[0]);
  return (
    <div className="nubo-insp-tab" data-tab="object">
      <StyleRow />
      {photos && <PhotoActions />}
      {photos && <FrameSection />}
      {photos && <BorderSection />}
      {photos && <SubjectSection />}
      {photos && <FadeSection />}
      {shapes && <ShapeSection />}
      {elements && !lettering && <DecorationColours />}
      {lettering && <TextInImage />}
      <Appearance />
      <Effects />
      <PositionSize />
    </div>
  );
}

function PageBackground() {
  const { t, spread, editor, notify } = useInspector();
  const bg = spread.background ?? {};
  const image = bg.type === 'image';
  const set = (patch) => editor.spread(spread.id, (s) => ({ ...s, background: { ...(s.background ?? {}), ...patch(s.background ?? {}) } }));
  const twoPage = spread.surface === 'album' && !spread.isCover;
  return (
    <div className="nubo-insp-tab" data-tab="object">
      <Section title={t.pageBackground}>
        {image && (
          <div className="nubo-insp-row">
            <span>{t.backgroundIsPhoto}</span>
            <Button onClick={() => editor.spread(spread.id, (s) => {
              const { imageAssetId, assetUrl, ...rest } = s.background ?? {};
              return { ...s, background: { ...rest, type: 'color', value: HEX.test(rest.value ?? '') ? rest.value : '#FFFFFF' } };
            })}>{t.switchToColour}</Button>
          </div>
        )}
        {!image && <LiveColour id="bg-colour" label={t.backgroundColour} history="historyEditSpread" value={bg.value} onValue={(v) => set(() => ({ value: v }))} />}
        <Switch label={t.twoTone} checked={bg.isSplit === true} disabled={image}
          onChange={(on) => set((b) => ({ isSplit: on, ...(on && !b.splitColorB ? { splitColorB: '#FFFFFF' } : {}) }))} />
        {bg.isSplit === true && <LiveColour id="bg-split" label={t.rightHalf} history="historyEditSpread" value={bg.splitColorB} onValue={(v) => set(() => ({ splitColorB: v }))} />}
        <LiveSlider id="bg-noise" label={t.paperGrain} history="historyEditSpread" value={bg.noise ?? 0} min={0} max={1} scale={100} def={0} unit="%"
          onValue={(v) => set(() => ({ noise: v }))} />
        {twoPage && (
          <Button onClick={() => {
            const done = editor.run((d) => {
              const source = d.spreads.find((s) => s.id === spread.id).background;
              return {
                label: 'historyEditSpread',
                apply: (x) => ({ ...x, spreads: x.spreads.map((s) => (s.surface === 'album' && !s.isCover ? { ...s, background: structuredClone(source) } : s)) }),
                revert: () => d,
              };
            });
            if (done) notify.success(t.appliedAllInner);
          }}>{t.applyAllInner}</Button>
        )}
      </Section>
    </div>
  );
}

/** The default style of a layer: opacity 1, blend normal, no effect, photo border 0. */
const styleIsDefault = (n) => (n.opacity ?? 1) === 1 && (n.blendMode ?? 'normal') === 'normal'
  && !Object.values(normalizeLayerEffects(n.layerEffects)).some((e) => e.enabled) && (n.type !== 'photo' || (n.strokeWidth ?? 0) === 0);

function StyleRow() {
  const { t, selected, actions, editor, spread, ids } = useInspector();
  return (
    <div className="nubo-insp-style-row">
      <span className="nubo-insp-count">{t.editingLayers(selected.length)}</span>
      <div className="nubo-insp-buttons">
        <Button size="compact" disabled={selected.length !== 1} onClick={() => actions.copyLayerStyle(selected[0])}>{t.copyStyle}</Button>
        <Button size="compact" disabled={!actions.hasLayerStyle()} onClick={() => actions.pasteLayerStyle(ids)}>{t.pasteStyle}</Button>
        <Button size="compact" disabled={selected.every(styleIsDefault)}
          onClick={() => editor.all(spread.id, ids, 'historyEditLayers', (n) => ({
            ...n, opacity: 1, blendMode: 'normal', layerEffects: createDefaultLayerEffects(), ...(n.type === 'photo' ? { strokeWidth: 0 } : {}),
          }))}>{t.resetStyle}</Button>
      </div>
    </div>
  );
}

function PhotoActions() {
  const { t, selected, spread, editor, ids, workspace, view } = useInspector();
  const cropId = useStore(view, (s) => s.cropNodeId);
  const one = selected.length === 1 ? selected[0] : null;
  const replaceReason = !one || !isPhotoFrame(one) ? t.reasons.oneFrame : isContentLocked(one) ? t.reasons.contentLockedReplace : null;
  const refusal = one ? cropRefusal(one, spread.nodes) : 'one';
  const cropReason = !one ? t.reasons.oneFrame : refusal === 'position' ? t.reasons.positionLocked : refusal === 'content' ? t.reasons.contentLocked : refusal ? t.reasons.oneFrame : null;
  const bw = selected.every((n) => (n.adjustments?.saturation ?? 0) <= -100);
  const flipped = selected.every((n) => n.flipX === true);
  const allLocked = selected.every((n) => isContentLocked(n));
  return (
    <Section title={t.quickPhoto}>
      <div className="nubo-insp-buttons">
        <ActionButton label={t.replacePhoto} reason={replaceReason} tooltip={replaceReason ? undefined : t.replaceTip}
          onClick={() => workspace.getState().setLeftTab?.('photos')} />
        <ActionButton label={cropId === one?.id ? t.finishCrop : t.cropPhoto} reason={cropReason}
          onClick={() => view.getState().set({ cropNodeId: cropId === one?.id ? null : one.id })} />
        <ActionButton label={t.blackWhite} pressed={bw}
          onClick={() => editor.nodes(spread.id, ids, 'historyAdjustPhoto', null, (n) => ({ ...n, adjustments: bw ? toColour(n.adjustments) : toBlackAndWhite(n.adjustments) }))} />
        <ActionButton label={t.flipPhoto} pressed={flipped} reason={allLocked ? t.reasons.allContentLocked : null}
          onClick={() => editor.nodes(spread.id, ids, 'historyAdjustPhoto', null, (n) => {
            const { flipX, ...rest } = n;
            return { ...rest, ...(flipped ? {} : { flipX: true }), contentOffsetX: -(n.contentOffsetX ?? 0) || 0 };
          })} />
        <ActionButton label={t.joinFrames} reason={joinReason(t, spread, selected)} onClick={() => editor.run((d) => makePhotoGroup(d, spread.id, ids))} />
        <ActionButton label={t.separateFrames} reason={selected.some((n) => n.photoGroupId) ? null : t.reasons.notJoined}
          onClick={() => editor.run((d) => dissolvePhotoGroups(d, spread.id, ids))} />
        <OnlyInColour />
      </div>
    </Section>
  );
}

/** Why the selected frames cannot be joined into one photo group, or null. */
function joinReason(t, spread, selected) {
  if (selected.length < 2) return t.reasons.needTwoFrames;
  const group = selected[0].photoGroupId;
  const problem = photoGroupProblem(spread.nodes, selected);
  if (problem === 'notFrames') return t.reasons.framesOnly;
  if (problem === 'rotation') return t.reasons.sameRotation;
  if (group && selected.every((n) => n.photoGroupId === group)) return t.reasons.alreadyJoined;
  if (problem === 'locked') return t.reasons.frameLocked;
  return null;
}

/** The switch that keeps one photo (its group and echoes) in colour and the other photos on the page black and white. */
function OnlyInColour() {
  const { t, selected, spread, editor } = useInspector();
  const one = selected.length === 1 ? selected[0] : null;
  const memory = spread.onlyInColour;
  const kept = memory && spread.nodes.find((n) => n.id === memory.keptId);
  const sameKept = Boolean(one && kept && (kept.id === one.id || (one.photoGroupId && kept.photoGroupId === one.photoGroupId)));
  const on = sameKept && !isBlackAndWhiteGrade(kept.adjustments ?? {});
  const keptIds = new Set(one ? spread.nodes.filter((n) => n.id === one.id || (one.photoGroupId && n.photoGroupId === one.photoGroupId)).map((n) => n.id) : []);
  const hasOther = spread.nodes.some((n) => n.type === 'photo' && !keptIds.has(n.id) && !(isEcho(n) && keptIds.has(n.echoOf)));
  const reason = !one ? t.reasons.oneFrame : isEcho(one) ? t.reasons.echoFollows : !hasOther ? t.reasons.noOtherPhoto : null;
  return (
    <ActionButton label={on ? t.coloursBack : t.onlyInColour} reason={reason} pressed={on}
      onClick={() => editor.run((d) => toggleOnlyInColour(d, spread.id, one.id))} />
  );
}

function FrameSection() {
  const { t, selected, spread, editor, ids, ui, setUi, lengths } = useInspector();
  const shape = mixedValue(selected, (n) => n.frameShape ?? 'rect');
  const roundable = selected.every((n) => ROUNDABLE_SHAPES.includes(n.frameShape ?? 'rect'));
  const T = cornerRadiusMax(selected);
  const radius = mixedValue(selected, (n) => n.cornerRadius ?? 0);
  const perCorner = ui.perCorner || selected.some(hasPerCorner);
  const E = (updater, label = 'historyEditLayers') => editor.nodes(spread.id, ids, label, null, updater);
  return (
    <Section title={t.photoFrame}>
      <LiveSelect id="frame-shape" label={t.frameShape} value={shape.value} mixed={shape.mixed}
        options={SHAPE_ORDER.map((s) => ({ value: s, label: t.shapes[s] }))} onValue={(v) => E((n) => ({ ...n, frameShape: v }))} />
      {roundable && (
        <>
          <LiveSlider id="corner-radius" label={t.cornerRadius} history="historyEditLayers" value={Math.min(radius.value, T)} mixed={radius.mixed}
            min={0} max={T} length={lengths} def={0} onValue={(v) => E((n) => withCornerRadius(n, v, T))} />
          <Switch label={t.perCorner} checked={perCorner} onChange={(on) => {
            setUi({ perCorner: on });
            if (!on) E(withoutPerCorner);
          }} />
          {perCorner && (
            <div className="nubo-insp-grid4">
              {CORNER_KEYS.map((k) => {
                const v = mixedValue(selected, (n) => n[k] ?? n.cornerRadius ?? 0);
                return (
                  <LiveNumber key={k} id={k} label={t.corners[k.slice(-2)]} history="historyEditLayers" value={v.value} mixed={v.mixed} unit={lengths} min={0} max={T}
                    onValue={(val) => E((n) => ({ ...n, [k]: Math.min(T, Math.max(0, val)) }))} />
                );
              })}
            </div>
          )}
        </>
      )}
    </Section>
  );
}

function BorderSection() {
  const { t, selected, spread, editor, ids, lengths } = useInspector();
  const E = (updater) => editor.nodes(spread.id, ids, 'historyEditLayers', null, updater);
  const width = mixedValue(selected, (n) => n.strokeWidth ?? 0);
  const colour = mixedValue(selected, (n) => n.strokeColor ?? '#ffffff');
  const gap = mixedValue(selected, (n) => n.strokeGap ?? 0);
  const T = cornerRadiusMax(selected);
  return (
    <Section title={t.borderMat}>
      <LiveNumber id="border-width" label={t.borderWidth} history="historyEditLayers" value={width.value} mixed={width.mixed} unit={lengths} min={0}
        onValue={(v) => E((n) => ({ ...n, strokeWidth: Math.max(0, v) }))} />
      <LiveColour id="border-colour" label={t.borderColour} history="historyEditLayers" value={colour.value} mixed={colour.mixed}
        onValue={(v) => E((n) => ({ ...n, strokeColor: v }))} />
      <LiveNumber id="inner-mat" label={t.innerMat} history="historyEditLayers" value={gap.value} mixed={gap.mixed} unit={lengths} min={0} max={T}
        onValue={(v) => E((n) => ({ ...n, strokeGap: Math.min(T, Math.max(0, v)) }))} />
    </Section>
  );
}

function SubjectSection() {
  const { t, selected, spread, editor, ids, doc, subject, isDesktop } = useInspector();
  const assetOf = (n) => doc.assets?.find((a) => a.id === n.assetId);
  const found = selected.every((n) => Boolean(assetOf(n)?.subjectCutoutUrl));
  const missing = selected.some((n) => !assetOf(n)?.subjectCutoutUrl);
  const busy = subject.busy(selected.map((n) => n.assetId));
  const label = busy ? t.findingSubject : found ? t.subjectFound : t.findSubject;
  const E = (updater) => editor.nodes(spread.id, ids, 'historyEditLayers', null, updater);
  const popout = mixedValue(selected, (n) => n.subjectPopout === true);
  const front = mixedValue(selected, (n) => n.depthSubjectOverlay === true);
  return (
    <Section title={t.subject}>
      <Tooltip text={isDesktop ? label : t.subjectDesktopOnly}>
        <Button icon={UserRound} className="nubo-find-subject" disabled={!isDesktop || busy} aria-pressed={found}
          onClick={() => subject.find(selected)}>{label}</Button>
      </Tooltip>
      <LiveCheck id="popout" label={t.popout} checked={popout.value} mixed={popout.mixed} disabled={missing && !popout.value}
        tooltip={missing && !popout.value ? t.popoutTip : undefined} onValue={(on) => E((n) => ({ ...n, subjectPopout: on }))} />
      <LiveCheck id="in-front" label={t.inFront} checked={front.value} mixed={front.mixed} disabled={missing && !front.value}
        tooltip={missing && !front.value ? t.inFrontTip : undefined} onValue={(on) => E((n) => ({ ...n, depthSubjectOverlay: on }))} />
    </Section>
  );
}

function FadeSection() {
  const { t, selected, spread, editor, ids } = useInspector();
  const dir = mixedValue(selected, (n) => n.fade?.direction ?? 'none');
  const start = mixedValue(selected, (n) => n.fade?.start ?? 0);
  const end = mixedValue(selected, (n) => n.fade?.end ?? 1);
  const none = dir.value === 'none' && !dir.mixed;
  const E = (patch) => editor.nodes(spread.id, ids, 'historyEditLayers', null, (n) => {
    const fade = { direction: 'none', start: 0, end: 1, ...(n.fade ?? {}) };
    return { ...n, fade: patch(fade) };
  });
  return (
    <Disclosure title={t.edgeFade} defaultOpen={!none}>
      <LiveSelect id="fade-direction" label={t.fadeDirection} value={dir.value} mixed={dir.mixed} options={FADES.map((f) => ({ value: f, label: t.fades[f] }))}
        onValue={(v) => E((f) => ({ ...f, direction: v }))} />
      <LiveSlider id="fade-start" label={t.fadeStart} history="historyEditLayers" value={start.value} mixed={start.mixed} min={0} max={1} scale={100} def={0} unit="%" disabled={none}
        onValue={(v) => E((f) => ({ ...f, start: Math.min(v, f.end) }))} />
      <LiveSlider id="fade-end" label={t.fadeEnd} history="historyEditLayers" value={end.value} mixed={end.mixed} min={0} max={1} scale={100} def={1} unit="%" disabled={none}
        onValue={(v) => E((f) => ({ ...f, end: Math.max(v, f.start) }))} />
    </Disclosure>
  );
}

/**
 * A shape colour as the colour well and its opacity. The well shows the
 * colour's own RGB, whatever CSS form it is stored in; picking a colour keeps
 * each layer's alpha (an empty, fully transparent fill becomes opaque), and
 * the opacity keeps each layer's colour.
 */
function ShapeColour({ id, label, opacityLabel, field }) {
  const { selected, spread, editor, ids } = useInspector();
  const E = (updater) => editor.nodes(spread.id, ids, 'historyEditLayers', null, updater);
  const text = mixedValue(selected, (n) => n[field] ?? '');
  const alpha = mixedValue(selected, (n) => parseCssColor(n[field] || 'transparent').a);
  const shown = parseCssColor(text.value || 'transparent');
  return (
    <div className="nubo-insp-shape-colour" data-control={`${id}-group`} data-alpha={alpha.mixed ? undefined : String(alpha.value)}>
      <LiveColour id={id} label={label} history="historyEditLayers" value={rgbHex(shown)} mixed={text.mixed}
        onValue={(v) => E((n) => {
          const a = parseCssColor(n[field] || 'transparent').a;
          return { ...n, [field]: shapeColourText(parseCssColor(v), a > 0 ? a : 1) };
        })} />
      <LiveSlider id={`${id}-opacity`} label={opacityLabel} history="historyEditLayers" value={alpha.value} mixed={alpha.mixed} min={0} max={1} scale={100} def={1} unit="%"
        onValue={(v) => E((n) => ({ ...n, [field]: shapeColourText(parseCssColor(n[field] || 'transparent'), v) }))} />
    </div>
  );
}

function ShapeSection() {
  const { t, selected, spread, editor, ids, lengths } = useInspector();
  const E = (updater) => editor.nodes(spread.id, ids, 'historyEditLayers', null, updater);
  const width = mixedValue(selected, (n) => n.strokeWidth ?? 0);
  return (
    <Section title={t.shapeSection}>
      <ShapeColour id="shape-fill" label={t.fill} opacityLabel={t.fillOpacity} field="fill" />
      <ShapeColour id="shape-stroke" label={t.stroke} opacityLabel={t.strokeOpacity} field="stroke" />
      <LiveNumber id="shape-stroke-width" label={t.strokeWidth} history="historyEditLayers" value={width.value} mixed={width.mixed} unit={lengths} min={0}
        onValue={(v) => E((n) => ({ ...n, strokeWidth: Math.max(0, v) }))} />
    </Section>
  );
}

/**
 * The colours of an element's SVG as the sanitiser collected them, read
 * through the renderer's element SVG cache (one load per source,
 * app-served addresses only).
 */
function useSvgColours(node) {
  useSyncExternalStore(subscribeElementSvgs, elementSvgVersion, elementSvgVersion);
  const record = node && isSvgElement(node) ? elementSvgRecord(node) : null;
  return useMemo(() => {
    if (!node) return { status: 'idle', colours: [] };
    if (!record) return { status: 'none', colours: [] };
    if (record.status === 'loading') return { status: 'reading', colours: [] };
    if (record.status === 'error') return { status: 'error', colours: [] };
    return { status: 'ready', colours: [...(record.colors ?? [])] };
  }, [node, record]);
}

function DecorationColours() {
  const { t, selected, spread, editor } = useInspector();
  const one = selected.length === 1 ? selected[0] : null;
  const { status, colours } = useSvgColours(one);
  if (!one) return <Section title={t.decorationColours}><p className="nubo-insp-note">{t.selectOneDecoration}</p></Section>;
  if (status === 'none' || status === 'idle') return null;
  const E = (updater) => editor.nodes(spread.id, [one.id], 'historyEditLayers', null, updater);
  return (
    <Section title={t.decorationColours}>
      {status === 'reading' && <p className="nubo-insp-note">{t.readingDecoration}</p>}
      {status === 'error' && <p className="nubo-insp-note">{t.decorationUnreadable}</p>}
      {status === 'ready' && colours.length === 0 && <p className="nubo-insp-note">{t.noRecolour}</p>}
      {colours.map((c, i) => (
        <div key={c} className="nubo-insp-row">
          <LiveColour id={`deco-${c}`} label={t.colourN(i + 1)} history="historyEditLayers" value={one.colorOverrides?.[c] ?? c}
            onValue={(v) => E((n) => withColourOverride(n, c, v))} />
          <Button size="compact" disabled={!one.colorOverrides?.[c]} onClick={() => E((n) => withColourOverride(n, c, c))}>{t.restoreColour}</Button>
        </div>
      ))}
      {colours.length > 0 && (
        <Button size="compact" disabled={!one.colorOverrides} onClick={() => E((n) => {
          const { colorOverrides, ...rest } = n;
          return rest;
        })}>{t.restoreAll}</Button>
      )}
    </Section>
  );
}

function TextInImage() {
  const { t, selected, isDesktop, openRecognition } = useInspector();
  const node = selected[0];
  const reason = !isDesktop ? t.desktopOnly : isFullyLocked(node) ? t.locks.full : null;
  return (
    <Section title={t.textInImage}>
      <p className="nubo-insp-note">{t.mayBeLettering}</p>
      <ActionButton label={t.convertEditable} icon={ScanText} reason={reason} onClick={() => openRecognition(node.id)} />
    </Section>
  );
}

function Appearance() {
  const { t, selected, spread, editor, ids } = useInspector();
  const E = (updater) => editor.all(spread.id, ids, 'historyEditLayers', updater);
  const opacity = mixedValue(selected, (n) => n.opacity ?? 1);
  const blend = mixedValue(selected, (n) => n.blendMode ?? 'normal');
  const lock = mixedValue(selected, (n) => (n.locked === true ? 'full' : n.lockMode ?? 'none'));
  const clip = mixedValue(selected, (n) => n.clipToBelow === true);
  return (
    <Section title={t.appearance}>
      <LiveSlider id="opacity" label={t.opacity} history="historyEditLayers" value={opacity.value} mixed={opacity.mixed} min={0} max={1} scale={100} def={1} unit="%"
        onValue={(v) => E((n) => ({ ...n, opacity: Math.min(1, Math.max(0, v)) }))} />
      <LiveSelect id="blend" label={t.blend} value={blend.value} mixed={blend.mixed} options={BLENDS.map((b) => ({ value: b, label: t.blends[b] }))}
        onValue={(v) => E((n) => ({ ...n, blendMode: v }))} />
      <LiveSelect id="lock" label={t.lock} value={lock.value} mixed={lock.mixed} options={LOCKS.map((l) => ({ value: l, label: t.locks[l] }))}
        onValue={(v) => E((n) => withLockMode(n, v))} />
      <LiveCheck id="clip" label={t.clipBelow} checked={clip.value} mixed={clip.mixed} onValue={(on) => E((n) => ({ ...n, clipToBelow: on }))} />
    </Section>
  );
}

const EFFECT_FIELDS = {
  dropShadow: [['color', 'colour'], ['opacity', 'pct'], ['blur', 'len'], ['offsetX', 'len'], ['offsetY', 'len'], ['spread', 'len']],
  outerGlow: [['color', 'colour'], ['opacity', 'pct'], ['blur', 'len'], ['spread', 'len']],
  colorOverlay: [['color', 'colour'], ['opacity', 'pct'], ['keepLuminance', 'bool']],
  gradientOverlay: [['startColor', 'colour'], ['endColor', 'colour'], ['opacity', 'pct'], ['angleDeg', 'deg']],
};
const FIELD_LABEL = { color: 'colour', opacity: 'opacity', blur: 'blur', offsetX: 'offsetX', offsetY: 'offsetY', spread: 'spread', keepLuminance: 'keepLuminance', startColor: 'startColour', endColor: 'endColour', angleDeg: 'angle' };

function Effects() {
  const { t, selected, spread, editor, ids, lengths } = useInspector();
  const effects = selected.map((n) => normalizeLayerEffects(n.layerEffects));
  const anyOn = effects.some((e) => Object.values(e).some((x) => x.enabled));
  const E = (kind, patch) => editor.all(spread.id, ids, 'historyEditLayers', (n) => {
    const all = normalizeLayerEffects(n.layerEffects);
    return { ...n, layerEffects: { ...all, [kind]: { ...all[kind], ...patch } } };
  });
  return (
    <Disclosure title={t.layerEffects} defaultOpen={anyOn}>
      {Object.entries(EFFECT_FIELDS).map(([kind, fields]) => {
        const on = mixedValue(effects.map((e, i) => ({ e, id: i })), (x) => x.e[kind].enabled);
        const read = (f) => mixedValue(effects.map((e) => ({ e })), (x) => x.e[kind][f]);
        return (
          <div key={kind} className="nubo-insp-effect" data-effect={kind}>
            <LiveCheck id={`${kind}-on`} label={t.effects[kind]} checked={on.value} mixed={on.mixed} onValue={(v) => E(kind, { enabled: v })} />
            {on.value && !on.mixed && fields.map(([f, type]) => {
              const v = read(f);
              const id = `${kind}-${f}`;
              const label = t[FIELD_LABEL[f]];
              if (type === 'colour') return <LiveColour key={f} id={id} label={label} history="historyEditLayers" value={v.value} mixed={v.mixed} onValue={(x) => E(kind, { [f]: x })} />;
              if (type === 'pct') return <LiveSlider key={f} id={id} label={label} history="historyEditLayers" value={v.value} mixed={v.mixed} min={0} max={1} scale={100} unit="%" onValue={(x) => E(kind, { [f]: x })} />;
              if (type === 'deg') return <LiveSlider key={f} id={id} label={label} history="historyEditLayers" value={v.value} mixed={v.mixed} min={0} max={360} unit="°" onValue={(x) => E(kind, { [f]: x })} />;
              if (type === 'bool') return <LiveCheck key={f} id={id} label={label} checked={v.value} mixed={v.mixed} onValue={(x) => E(kind, { [f]: x })} />;
              const nonNegative = f === 'blur' || f === 'spread';
              return <LiveNumber key={f} id={id} label={label} history="historyEditLayers" value={v.value} mixed={v.mixed} unit={lengths} min={nonNegative ? 0 : undefined}
                onValue={(x) => E(kind, { [f]: nonNegative ? Math.max(0, x) : x })} />;
            })}
          </div>
        );
      })}
    </Disclosure>
  );
}

function PositionSize() {
  const { t, selected, spread, editor, ids, ui, setUi, lengths, print, view } = useInspector();
  const lockAspect = useStore(view, (s) => s.lockAspect);
  const movable = selected.filter((n) => !isPositionLocked(n));
  const locked = movable.length === 0;
  const E = (updater) => editor.nodes(spread.id, ids, 'historyTransformLayers', (n) => !isPositionLocked(n), (n) => ({ ...n, transform: updater(n.transform) }));
  const field = (f) => mixedValue(selected, (n) => n.transform[f] ?? 0);
  const min = lengths.fromDisplay(lengths.step);
  const number = (f, label) => {
    const v = field(f);
    const sized = f === 'width' || f === 'height';
    return (
      <LiveNumber key={f} id={`transform-${f}`} label={label} history="historyTransformLayers" value={v.value} mixed={v.mixed} unit={lengths} disabled={locked}
        min={sized ? min : undefined}
        onValue={(x) => E((tr) => (sized ? sizedTransform(tr, f, Math.max(min, x), lockAspect) : { ...tr, [f]: x }))} />
    );
  };
  const rotation = field('rotation');
  return (
    <section className="nubo-insp-section nubo-insp-transform">
      <button type="button" className="nubo-insp-disclosure" aria-expanded={ui.transformOpen} onClick={() => setUi({ transformOpen: !ui.transformOpen })}>
        {t.positionSize}
      </button>
      {ui.transformOpen && (
        <div className="nubo-insp-transform-body">
          {print && (
            <SegmentedControl label={t.unitChooser} value={ui.unit} size="compact" onChange={(v) => setUi({ unit: v })}
              options={[{ value: 'mm', label: t.unitMm }, { value: 'units', label: t.unitUnits }]} />
          )}
          {locked && <p className="nubo-insp-note">{t.positionLocked}</p>}
          <div className="nubo-insp-grid2">
            {number('x', t.posX)}
            {number('y', t.posY)}
            {number('width', t.width)}
            {number('height', t.height)}
          </div>
          <IconButton icon={lockAspect ? Lock : Unlock} label={lockAspect ? t.unlockAspect : t.lockAspect} aria-pressed={lockAspect}
            className="nubo-insp-aspect" onClick={() => view.getState().set({ lockAspect: !lockAspect })} />
          <LiveNumber id="transform-rotation" label={t.rotation} history="historyTransformLayers" value={rotation.value} mixed={rotation.mixed} disabled={locked}
            unit={{ label: '°', step: 1, toDisplay: (v) => Math.round(v * 10) / 10, fromDisplay: (v) => v }} min={-360} max={360}
            onValue={(x) => E((tr) => ({ ...tr, rotation: Math.max(-360, Math.min(360, x)) }))} />
        </div>
      )}
    </section>
  );
}
