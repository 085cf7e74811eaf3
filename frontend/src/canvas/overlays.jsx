// The drawn layers of the canvas above the page: rulers, print guides and
// the fold, user guides, snap lines, marquee, the selection with its handles,
// rotation grip and seam grips, the rotated group frame, the swap target and
// the crop overlay. Positions come in document units and are drawn in
// screen pixels of the viewport.

import { memo } from 'react';
import { fillText } from '../i18n/fill.js';
import { boxOfTransform, boxCorners, centreOfBox, rotatePoint, unionOfBoxes } from './hit.js';
import { handleCursor, handlePoints, showsEdgeHandles, HANDLE_SIZE, HANDLE_HIT, GRIP_RADIUS, GRIP_HIT } from './transforms.js';
import { RULER_SIZE, rulerTicks, guideValueText } from './viewport.js';
import { cropGuideLines } from './crop.js';
import { isPositionLocked } from '../document/model.js';

const f2 = (v) => Math.round(v * 100) / 100;
const pts = (list) => list.map((p) => `${f2(p.x)},${f2(p.y)}`).join(' ');

// ---------------------------------------------------------------------------
// Rulers

/**
 * The top and left rulers: ticks from the page's top-left trim corner, in
 * millimetres on print surfaces (zoom × 3 px per mm) and pixels elsewhere, a
 * band for the page's extent and the fold mark.
 */
export const Rulers = memo(function Rulers({ viewport, originX, originY, zoom, surfaceWidth, surfaceHeight, isPrint, fold, texts }) {
  const origin = { x: originX, y: originY };
  const surface = { width: surfaceWidth, height: surfaceHeight };
  const perValue = isPrint ? zoom * 3 : zoom;
  const top = rulerTicks(-origin.x / perValue, (viewport.width - origin.x) / perValue, perValue);
  const left = rulerTicks(-origin.y / perValue, (viewport.height - origin.y) / perValue, perValue);
  const pageW = surface.width * zoom;
  const pageH = surface.height * zoom;
  return (
    <>
      <div className="nubo-ruler-corner" data-canvas-chrome="" />
      <div className="nubo-ruler is-top" title={texts.rulerTop} data-canvas-hit="ruler" data-axis="horizontal" role="presentation">
        <svg width={viewport.width} height={RULER_SIZE} aria-hidden="true">
          <rect className="nubo-ruler-band" x={f2(origin.x)} y={0} width={f2(pageW)} height={RULER_SIZE} />
          {top.ticks.map((t) => {
            const x = f2(origin.x + t.value * perValue);
            return (
              <g key={t.value}>
                <line x1={x} x2={x} y1={RULER_SIZE} y2={RULER_SIZE - (t.major ? 8 : 4)} />
                {t.major && <text x={x + 2} y={10}>{t.value}</text>}
              </g>
            );
          })}
          {Number.isFinite(fold) && (
            <path className="nubo-ruler-fold" d={`M${f2(origin.x + fold * zoom - 4)} ${RULER_SIZE - 6} h8 l-4 6 z`}><title>{texts.fold}</title></path>
          )}
        </svg>
      </div>
      <div className="nubo-ruler is-left" title={texts.rulerLeft} data-canvas-hit="ruler" data-axis="vertical" role="presentation">
        <svg width={RULER_SIZE} height={viewport.height} aria-hidden="true">
          <rect className="nubo-ruler-band" x={0} y={f2(origin.y)} width={RULER_SIZE} height={f2(pageH)} />
          {left.ticks.map((t) => {
            const y = f2(origin.y + t.value * perValue);
            return (
              <g key={t.value}>
                <line y1={y} y2={y} x1={RULER_SIZE} x2={RULER_SIZE - (t.major ? 8 : 4)} />
                {t.major && <text transform={`translate(13 ${y - 2}) rotate(-90)`}>{t.value}</text>}
              </g>
            );
          })}
        </svg>
      </div>
    </>
  );
});

// ---------------------------------------------------------------------------
// Print guides and the fold

export function PrintGuides({ geometry, origin, zoom, showPrintMarks, showGuides }) {
  const W = geometry.size.width * zoom;
  const H = geometry.size.height * zoom;
  const b = geometry.bleed * zoom;
  const s = geometry.safe * zoom;
  const fold = geometry.gutterX;
  return (
    <g className="nubo-print-guides" transform={`translate(${f2(origin.x)} ${f2(origin.y)})`}>
      {showPrintMarks && geometry.bleed > 0 && <rect className="nubo-guide-bleed" x={-b} y={-b} width={W + 2 * b} height={H + 2 * b} />}
      {showPrintMarks && geometry.isPrint && <rect className="nubo-guide-trim" x={0} y={0} width={W} height={H} />}
      {showPrintMarks && geometry.safe > 0 && <rect className="nubo-guide-safe" x={s} y={s} width={Math.max(0, W - 2 * s)} height={Math.max(0, H - 2 * s)} />}
      {showGuides && Number.isFinite(fold) && <line className="nubo-guide-fold" x1={f2(fold * zoom)} x2={f2(fold * zoom)} y1={0} y2={H} />}
    </g>
  );
}

// ---------------------------------------------------------------------------
// User guides

/** Focusable separators over the whole viewport, one per guide, and the one being dragged. */
export function UserGuides({ spread, origin, zoom, factor, isPrint, selectedGuide, draft, texts, locale, onFocusGuide }) {
  const lines = [];
  const add = (axis, index, mm, dragging = false, removing = false) => {
    const units = mm * factor;
    const vertical = axis === 'vertical';
    const pos = vertical ? origin.x + units * zoom : origin.y + units * zoom;
    const { value, unit } = guideValueText(mm, isPrint, factor, locale);
    const selected = selectedGuide?.axis === axis && selectedGuide.index === index;
    const classes = ['nubo-guide-line', vertical ? 'is-vertical' : 'is-horizontal', selected && 'is-selected', dragging && 'is-dragging', removing && 'is-removing'].filter(Boolean).join(' ');
    lines.push(
      <div key={`${axis}-${index}${dragging ? '-d' : ''}`} className={classes} role="separator" tabIndex={0}
        aria-orientation={vertical ? 'vertical' : 'horizontal'} aria-label={texts.guideLabel({ vertical, value, unit })} title={texts.guideLabel({ vertical, value, unit })}
        data-canvas-hit="guide" data-axis={axis} data-index={index} style={vertical ? { left: f2(pos) } : { top: f2(pos) }}
        onFocus={() => onFocusGuide?.({ axis, index })} />,
    );
  };
  const hide = (axis, index) => draft && draft.axis === axis && draft.index === index;
  (spread.verticalGuidesMm ?? []).forEach((mm, i) => { if (!hide('vertical', i)) add('vertical', i, mm); });
  (spread.horizontalGuidesMm ?? []).forEach((mm, i) => { if (!hide('horizontal', i)) add('horizontal', i, mm); });
  if (draft) add(draft.axis, draft.index, draft.position / factor, true, draft.overRuler);
  return <div className="nubo-guides" data-canvas-chrome="">{lines}</div>;
}

// ---------------------------------------------------------------------------
// Selection

const toScreen = (p, origin, zoom) => ({ x: origin.x + p.x * zoom, y: origin.y + p.y * zoom });

function Handles({ box, zoom, origin, rotation }) {
  const edges = showsEdgeHandles(box, zoom);
  const { handles, top, grip } = handlePoints(box, { zoom, edges });
  const sTop = toScreen(top, origin, zoom);
  const sGrip = toScreen(grip, origin, zoom);
  return (
    <g className="nubo-handles">
      <line className="nubo-grip-stem" x1={f2(sTop.x)} y1={f2(sTop.y)} x2={f2(sGrip.x)} y2={f2(sGrip.y)} />
      <circle className="nubo-grip" cx={f2(sGrip.x)} cy={f2(sGrip.y)} r={GRIP_RADIUS} />
      <circle className="nubo-hit" data-canvas-hit="grip" cx={f2(sGrip.x)} cy={f2(sGrip.y)} r={GRIP_HIT} style={{ cursor: 'grab' }} />
      {Object.entries(handles).map(([name, p]) => {
        const s = toScreen(p, origin, zoom);
        const cursor = handleCursor(name, rotation);
        return (
          <g key={name} transform={`translate(${f2(s.x)} ${f2(s.y)}) rotate(${f2(rotation)})`}>
            <rect className={`nubo-handle is-${cursor}`} data-handle-name={name} x={-HANDLE_SIZE / 2} y={-HANDLE_SIZE / 2} width={HANDLE_SIZE} height={HANDLE_SIZE} />
            <rect className="nubo-hit" data-canvas-hit="handle" data-handle={name} x={-HANDLE_HIT / 2} y={-HANDLE_HIT / 2} width={HANDLE_HIT} height={HANDLE_HIT} style={{ cursor }} />
          </g>
        );
      })}
    </g>
  );
}

/**
 * Outlines of the selected layers (locked and anchor marked), handles around
 * one unlocked layer or the group frame, seam grips, snap lines, marquee,
 * drop target and the rotated group frame.
 */
export function SelectionOverlay({
  spread, selection, anchorId, origin, zoom, viewport, gesture, showHandles, groupFrame, seams, snapGuides, marquee, dropTargetId, texts,
}) {
  const byId = new Map(spread.nodes.map((n) => [n.id, n]));
  const selected = selection.map((id) => byId.get(id)).filter((n) => n && n.visible !== false);
  const outlines = selected.map((n) => {
    const corners = boxCorners(boxOfTransform(n.transform)).map((p) => toScreen(p, origin, zoom));
    const mods = `${isPositionLocked(n) ? ' is-locked' : ''}${n.id === anchorId ? ' is-anchor' : ''}`;
    return (
      <g key={n.id} data-selected-id={n.id}>
        <polygon className={`nubo-sel-contrast${mods}`} points={pts(corners)} />
        <polygon className={`nubo-sel-outline${mods}`} points={pts(corners)} />
      </g>
    );
  });
  let handles = null;
  const handlesAllowed = showHandles && (gesture === null || gesture === 'resize' || gesture === 'rotate');
  if (handlesAllowed && selected.length === 1 && !isPositionLocked(selected[0])) {
    const box = boxOfTransform(selected[0].transform);
    handles = <Handles box={box} zoom={zoom} origin={origin} rotation={box.rotation} />;
  } else if (handlesAllowed && selected.length > 1 && selected.some((n) => !isPositionLocked(n))) {
    const box = unionOfBoxes(selected.filter((n) => !isPositionLocked(n)).map((n) => boxOfTransform(n.transform)));
    if (!groupFrame) {
      handles = (
        <>
          <polygon className="nubo-group-frame" points={pts(boxCorners(box).map((p) => toScreen(p, origin, zoom)))} />
          <Handles box={box} zoom={zoom} origin={origin} rotation={0} />
        </>
      );
    }
  }
  const seamGrips = (seams ?? []).map((seam) => {
    const longest = seam.segments.reduce((a, s) => (s[1] - s[0] > a[1] - a[0] ? s : a), seam.segments[0]);
    if ((longest[1] - longest[0]) * zoom < 28) return null;
    const mid = (longest[0] + longest[1]) / 2;
    const vertical = seam.axis === 'vertical';
    const c = toScreen(vertical ? { x: seam.position, y: mid } : { x: mid, y: seam.position }, origin, zoom);
    const [w, h] = vertical ? [4, 16] : [16, 4];
    const [hw, hh] = vertical ? [14, 24] : [24, 14];
    const cursor = vertical ? 'ew-resize' : 'ns-resize';
    return (
      <g key={seam.id} className="nubo-seam">
        <rect className="nubo-seam-grip" x={f2(c.x - w / 2)} y={f2(c.y - h / 2)} width={w} height={h} rx={2} />
        <rect className="nubo-hit" data-canvas-hit="seam" data-seam-id={seam.id} x={f2(c.x - hw / 2)} y={f2(c.y - hh / 2)} width={hw} height={hh} style={{ cursor }}>
          <title>{texts.seamGrip}</title>
        </rect>
      </g>
    );
  });
  const drop = dropTargetId ? byId.get(dropTargetId) : null;
  return (
    <>
      {(snapGuides ?? []).map((line, i) => (line.axis === 'x'
        ? <line key={`s${i}`} className="nubo-snap-guide" x1={f2(origin.x + line.position * zoom)} x2={f2(origin.x + line.position * zoom)} y1={0} y2={viewport.height} />
        : <line key={`s${i}`} className="nubo-snap-guide" y1={f2(origin.y + line.position * zoom)} y2={f2(origin.y + line.position * zoom)} x1={0} x2={viewport.width} />))}
      {outlines}
      {drop && <polygon className="nubo-sel-drop" points={pts(boxCorners(boxOfTransform(drop.transform)).map((p) => toScreen(p, origin, zoom)))} />}
      {groupFrame && <polygon className="nubo-group-frame is-rotating" points={pts(boxCorners(groupFrame).map((p) => toScreen(p, origin, zoom)))} />}
      {handles}
      {gesture === null && seamGrips}
      {marquee && (
        <rect className="nubo-marquee" x={f2(origin.x + marquee.x * zoom)} y={f2(origin.y + marquee.y * zoom)} width={f2(marquee.width * zoom)} height={f2(marquee.height * zoom)} />
      )}
    </>
  );
}

// ---------------------------------------------------------------------------
// Crop

/** Dims everything outside the frame, outlines the whole photo rotated with the frame, draws the composition guide. */
export function CropOverlay({ window: win, image, origin, zoom, viewport, guide }) {
  const corners = boxCorners(win).map((p) => toScreen(p, origin, zoom));
  // the photo's rectangle turns about the window's centre with the frame
  const c = centreOfBox(win);
  const photoCorners = image
    ? [
      { x: image.x, y: image.y }, { x: image.x + image.width, y: image.y },
      { x: image.x + image.width, y: image.y + image.height }, { x: image.x, y: image.y + image.height },
    ].map((p) => toScreen(rotatePoint(p, c, win.rotation ?? 0), origin, zoom))
    : null;
  const lines = cropGuideLines(guide).map(([x1, y1, x2, y2], i) => {
    const a = toScreen(rotatePoint({ x: win.x + x1 * win.width, y: win.y + y1 * win.height }, c, win.rotation ?? 0), origin, zoom);
    const b = toScreen(rotatePoint({ x: win.x + x2 * win.width, y: win.y + y2 * win.height }, c, win.rotation ?? 0), origin, zoom);
    return <line key={i} className="nubo-crop-guide" x1={f2(a.x)} y1={f2(a.y)} x2={f2(b.x)} y2={f2(b.y)} />;
  });
  return (
    <g className="nubo-crop-overlay" data-crop-guide={guide}>
      <path className="nubo-crop-dim" fillRule="evenodd" d={`M0 0H${viewport.width}V${viewport.height}H0Z M${pts(corners).replace(/ /g, ' L')}Z`} />
      {photoCorners && <polygon className="nubo-crop-photo" points={pts(photoCorners)} />}
      <polygon className="nubo-crop-frame" points={pts(corners)} />
      {lines}
    </g>
  );
}

export { fillText };
