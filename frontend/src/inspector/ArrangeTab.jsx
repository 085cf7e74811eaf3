// The Arrange tab: align to a reference, the anchor layer, distribute and
// match, the grid gap between frames with seams, flips, stacking order and
// fitting to the page. Every button that would change nothing is disabled.
import { Button, SegmentedControl } from '../ui/index.js';
import { isPositionLocked, spreadSurfaceKind } from '../document/model.js';
import { slideFrame } from '../document/commands/social.js';
import { transformLayers } from '../document/commands/layers.js';
import { findSeams, seamGridTransforms, seamGapSummary } from '../canvas/seams.js';
import { fillBox, swapPhotosCommand } from '../canvas/actions.js';
import { LiveSlider, Section, useInspector } from './controls.jsx';
import { alignReference, alignTransforms, boxOf, distributeTransforms, flipTransforms, matchSizeTransforms, transformChanged } from './model.js';

const ALIGN_OPS = ['left', 'hcenter', 'right', 'top', 'vcenter', 'bottom'];

/**
 * The page box layers align to: the surface, or on a connected social
 * carousel the slide under the first selected layer's centre.
 */
function pageBox(spread, selected, geometry) {
  if (spreadSurfaceKind(spread) === 'social' && selected.length > 0) {
    const t = selected[0].transform;
    const slide = slideFrame(spread, { anchorX: t.x + t.width / 2 });
    if (slide) return slide;
  }
  return geometry ? { x: 0, y: 0, width: geometry.size.width, height: geometry.size.height } : boxOf(selected);
}

/** Whether "Fill …" would move or size the one layer: its box is not already the box to fill. */
function fillChanges(doc, spread, node, which) {
  if (!node || isPositionLocked(node)) return false;
  let box = null;
  try {
    box = fillBox(doc, spread, which, node);
  } catch {
    return false;
  }
  return Boolean(box) && transformChanged(node.transform, { ...box, rotation: node.transform.rotation ?? 0 });
}

/** A photo frame as the swap sees it: absent crop and mirror fields read as their defaults, keys in one order. */
function swapView(n) {
  const full = {
    ...n, contentScale: n.contentScale ?? 1, contentOffsetX: n.contentOffsetX ?? 0, contentOffsetY: n.contentOffsetY ?? 0, flipX: n.flipX === true, adjustments: n.adjustments ?? null,
  };
  return JSON.stringify(Object.keys(full).sort().map((k) => [k, full[k]]));
}

/** Whether swapping the photos of the two frames would change either of them (two frames of the same photo and crop would not). */
function swapChanges(doc, spread, photos) {
  if (photos.length !== 2) return false;
  try {
    const after = swapPhotosCommand(doc, spread.id, photos[0].id, photos[1].id).apply(doc).spreads.find((s) => s.id === spread.id);
    return photos.some((p) => swapView(after.nodes.find((n) => n.id === p.id)) !== swapView(p));
  } catch {
    return false;
  }
}

export function ArrangeTab() {
  const c = useInspector();
  const { t, selected, spread, editor, workspace, actions, ui, setUi, geometry, anchorId, lengths, doc } = c;
  if (selected.length === 0) return <p className="nubo-insp-empty">{t.selectArrange}</p>;
  const anchor = selected.find((n) => n.id === anchorId) ?? null;
  const reference = alignReference(ui.alignReference, { count: selected.length, anchor });
  const page = pageBox(spread, selected, geometry);
  const refBox = reference === 'anchor' ? anchor.transform : reference === 'selection' ? boxOf(selected) : page;
  const move = (map) => map.size > 0 && editor.run((d) => transformLayers(d, spread.id, map));
  const button = (label, map, key) => <Button key={key ?? label} size="compact" disabled={map.size === 0} onClick={() => move(map)}>{label}</Button>;
  const paint = spread.nodes.map((n) => n.id);
  const chosen = new Set(selected.map((n) => n.id));
  const belowUnselected = paint.some((id, i) => chosen.has(id) && paint.slice(i + 1).some((x) => !chosen.has(x)));
  const aboveUnselected = paint.some((id, i) => chosen.has(id) && paint.slice(0, i).some((x) => !chosen.has(x)));
  const matchRef = anchor ?? spread.nodes.find((n) => chosen.has(n.id));
  const flipBox = reference === 'page' || selected.length === 1 ? page : boxOf(selected);
  const seams = selected.length >= 2 ? actions.selectionSeams() : [];
  const gap = seamGapSummary(seams);
  const photos = selected.filter((n) => n.type === 'photo');
  const one = selected.length === 1 ? selected[0] : null;
  const fold = geometry?.gutterX ?? null;
  const equalizes = seams.length > 0 && ['vertical', 'horizontal'].some((axis) => seamGridTransforms(spread, seams, axis, 'equalize', 0, fold).size > 0);
  return (
    <div className="nubo-insp-tab" data-tab="arrange">
      <Section title={t.align}>
        <SegmentedControl label={t.alignTo} value={reference} size="compact" onChange={(v) => setUi({ alignReference: v })}
          options={[
            { value: 'selection', label: t.refs.selection, disabled: selected.length < 2 },
            { value: 'page', label: t.refs.page },
            { value: 'anchor', label: t.refs.anchor, disabled: !anchor },
          ]} />
        <div className="nubo-insp-buttons">
          {ALIGN_OPS.map((op) => button(t.alignOps[op], alignTransforms(selected, op, refBox, { anchorId: reference === 'anchor' ? anchor?.id : null }), op))}
        </div>
        <div className="nubo-insp-row">
          <span>{anchor ? t.anchorName(anchor.name || anchor.type) : t.noAnchor}</span>
          {anchor
            ? <Button size="compact" onClick={() => workspace.getState().setAnchorNode(null)}>{t.clearAnchor}</Button>
            : <Button size="compact" disabled={selected.length < 2} onClick={() => workspace.getState().setAnchorNode(selected[selected.length - 1].id)}>{t.makeAnchor}</Button>}
        </div>
      </Section>
      <Section title={t.distributeMatch}>
        <div className="nubo-insp-buttons">
          {button(t.distributeH, distributeTransforms(selected, 'horizontal'))}
          {button(t.distributeV, distributeTransforms(selected, 'vertical'))}
          {button(t.matchWidth, selected.length > 1 ? matchSizeTransforms(selected, matchRef, 'width') : new Map())}
          {button(t.matchHeight, selected.length > 1 ? matchSizeTransforms(selected, matchRef, 'height') : new Map())}
          {button(t.matchSize, selected.length > 1 ? matchSizeTransforms(selected, matchRef, 'both') : new Map())}
        </div>
      </Section>
      {seams.length > 0 && (
        <Section title={t.frameSpacing}>
          <LiveSlider id="grid-gap" label={t.gridGap} history="historyTransformLayers" value={gap.gap} mixed={gap.mixed} min={0} max={120}
            length={lengths} def={24}
            onValue={(v) => {
              const fold = geometry?.gutterX ?? null;
              const ids = selected.map((n) => n.id);
              editor.run((d) => {
                const s = d.spreads.find((x) => x.id === spread.id);
                // The seams of the spread the gesture started from: previews always build from it.
                const seams = findSeams(s, ids, fold);
                const map = new Map([...seamGridTransforms(s, seams, 'vertical', 'gap', v, fold), ...seamGridTransforms(s, seams, 'horizontal', 'gap', v, fold)]);
                return transformLayers(d, spread.id, map);
              });
            }} />
          <Button size="compact" disabled={!equalizes} onClick={() => { actions.equalizeSeams('vertical'); actions.equalizeSeams('horizontal'); }}>{t.equalize}</Button>
        </Section>
      )}
      <Section title={t.flipRotate}>
        <div className="nubo-insp-buttons">
          {button(t.flipH, flipTransforms(selected, flipBox, 'horizontal'))}
          {button(t.flipV, flipTransforms(selected, flipBox, 'vertical'))}
          <Button size="compact" disabled={selected.every(isPositionLocked)} onClick={() => actions.rotateSelected90()}>{t.rotate90}</Button>
        </div>
      </Section>
      <Section title={t.stacking}>
        <div className="nubo-insp-buttons">
          <Button size="compact" disabled={!belowUnselected} onClick={() => actions.reorderSelected('forward')}>{t.forward}</Button>
          <Button size="compact" disabled={!aboveUnselected} onClick={() => actions.reorderSelected('backward')}>{t.backward}</Button>
          <Button size="compact" disabled={!belowUnselected} onClick={() => actions.reorderSelected('front')}>{t.front}</Button>
          <Button size="compact" disabled={!aboveUnselected} onClick={() => actions.reorderSelected('back')}>{t.back}</Button>
          <Button size="compact" disabled={!actions.checks.canGroup()} onClick={() => actions.groupSelected()}>{t.group}</Button>
          <Button size="compact" disabled={!actions.checks.canUngroup()} onClick={() => actions.ungroupSelected()}>{t.ungroup}</Button>
        </div>
      </Section>
      <Section title={t.fitPage}>
        <div className="nubo-insp-buttons">
          <Button size="compact" disabled={!fillChanges(doc, spread, one, 'full')} onClick={() => actions.fillPage('full')}>{t.fillSurface}</Button>
          <Button size="compact" disabled={!fillChanges(doc, spread, one, 'leftHalf')} onClick={() => actions.fillPage('leftHalf')}>{t.fillLeft}</Button>
          <Button size="compact" disabled={!fillChanges(doc, spread, one, 'rightHalf')} onClick={() => actions.fillPage('rightHalf')}>{t.fillRight}</Button>
          <Button size="compact" disabled={selected.length !== 2 || !swapChanges(doc, spread, photos)} onClick={() => actions.swapSelectedPhotos()}>{t.swapTwo}</Button>
        </div>
      </Section>
    </div>
  );
}
