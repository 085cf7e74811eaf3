// The stage's controls: the view-control bar, the floating toolbar, the crop
// bar, the in-place text editor, the loupe, the quick-start panel, empty-slot
// cues, missing-resource markers and the spread-kind label.

import { notDrawnWhy } from '../svg/texts.js';
import { memo, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import {
  ChevronLeft, ChevronRight, LayoutTemplate, Ruler, Grid3x3, Scan, Search, ZoomOut, ZoomIn, Maximize, RectangleHorizontal,
  RotateCw, Shapes, ArrowLeftRight, Group, Ungroup, Anchor, PersonStanding, Layers, Crop, Type, Trash2, Palette,
} from 'lucide-react';
import { Button, IconButton, Tooltip, toastFootprint } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
// The spread renderer's picture; the graded view (same properties) takes this name once it lands.
import { GradedSpreadSvg as SpreadPicture } from '../render/graded/GradedSpreadSvg.jsx';
import { ZOOM_MAX, ZOOM_MIN } from './viewport.js';
import { toolbarPlacement, cropBarPlacement, clearOf } from './menus.js';
import { CROP_GUIDES } from './view-state.js';
import { textExtras } from '../render/text-layout.js';

// ---------------------------------------------------------------------------
// View-control bar

const sameBar = (a, b) => a.texts === b.texts && a.zoom === b.zoom && a.zoomMode === b.zoomMode && a.layoutAvailable === b.layoutAvailable
  && a.loupe === b.loupe && a.view.showRulers === b.view.showRulers && a.view.showGuides === b.view.showGuides
  && a.view.showPrintMarks === b.view.showPrintMarks;

/** The view-control bar; its callbacks act on stable stores, so it redraws only when what it shows changes. */
export const ViewBar = memo(function ViewBar({ texts, view, zoom, zoomMode, layoutAvailable, loupe, caps, onLayout, onToggle, onZoomOut, onZoomIn, onFit, onActual, notYet }) {
  const percent = Math.round(zoom * 100);
  const layoutTip = (label) => (layoutAvailable ? label : notYet(label));
  return (
    <div className="nubo-viewbar" role="toolbar" aria-label={texts.viewBar} data-canvas-chrome="" data-arrow-keys="" data-toast-keep-clear="">
      <IconButton icon={ChevronLeft} label={texts.layoutPrevious} tooltip={layoutTip(texts.layoutPrevious)} caps={caps('layout-previous')} size="compact" disabled={!layoutAvailable} onClick={() => onLayout(-1)} />
      <Tooltip text={layoutTip(texts.layoutButton)} caps={caps('layout-next')}>
        <Button size="compact" variant="ghost" icon={LayoutTemplate} disabled={!layoutAvailable} onClick={() => onLayout(1)}>{texts.layoutButton}</Button>
      </Tooltip>
      <IconButton icon={ChevronRight} label={texts.layoutNext} tooltip={layoutTip(texts.layoutNext)} caps={caps('layout-next')} size="compact" disabled={!layoutAvailable} onClick={() => onLayout(1)} />
      <span className="nubo-viewbar-divider" />
      <IconButton icon={Ruler} label={texts.rulers} caps={caps('toggle-rulers')} size="compact" pressed={view.showRulers} onClick={() => onToggle('showRulers')} />
      <IconButton icon={Grid3x3} label={texts.guides} caps={caps('toggle-guides')} size="compact" pressed={view.showGuides} onClick={() => onToggle('showGuides')} />
      <IconButton icon={Scan} label={texts.printMarks} size="compact" pressed={view.showPrintMarks} onClick={() => onToggle('showPrintMarks')} />
      <IconButton icon={Search} label={texts.loupe} caps={caps('toggle-loupe')} size="compact" pressed={loupe} onClick={() => onToggle('loupe')} />
      <span className="nubo-viewbar-divider" />
      <IconButton icon={ZoomOut} label={texts.zoomOut} caps={caps('zoom-out')} size="compact" disabled={zoom <= ZOOM_MIN} onClick={onZoomOut} />
      <span className="nubo-zoom-value" data-zoom-value="" aria-live="polite" aria-label={fillText(texts.zoomValue, { n: percent })}>{`${percent}%`}</span>
      <IconButton icon={ZoomIn} label={texts.zoomIn} caps={caps('zoom-in')} size="compact" disabled={zoom >= ZOOM_MAX} onClick={onZoomIn} />
      <IconButton icon={Maximize} label={texts.fit} caps={caps('fit')} size="compact" pressed={zoomMode === 'fit'} onClick={onFit} />
      <IconButton icon={RectangleHorizontal} label={texts.actualSize} caps={caps('actual-size')} size="compact" onClick={onActual} />
    </div>
  );
}, sameBar);

// ---------------------------------------------------------------------------
// Floating toolbar

const footprintNow = () => toastFootprint.getState().rect;

/**
 * The notices' column in the coordinates of the box that places the bar at
 * `ref` (its offset parent), or null while no notice stands over the canvas.
 */
function useNoticesBox(ref) {
  const rect = useSyncExternalStore(toastFootprint.subscribe, footprintNow, footprintNow);
  const [origin, setOrigin] = useState(null);
  useLayoutEffect(() => {
    const o = ref.current?.offsetParent?.getBoundingClientRect();
    const next = o ? { x: o.left, y: o.top } : null;
    if (next?.x !== origin?.x || next?.y !== origin?.y) setOrigin(next);
  });
  if (!rect || !origin) return null;
  return { left: rect.left - origin.x, top: rect.top - origin.y, right: rect.right - origin.x, bottom: rect.bottom - origin.y };
}

const TOOL_ICONS = {
  rotate90: RotateCw, frameShape: Shapes, swap: ArrowLeftRight, group: Group, ungroup: Ungroup, anchor: Anchor, depth: PersonStanding,
  clip: Layers, crop: Crop, editText: Type, delete: Trash2, syncColours: Palette,
};
const TOOL_LABELS = { ungroup: 'ungroupShort', group: 'groupShort', crop: 'cropShort' };

export function FloatingToolbar({ rows, box, viewport, texts, onRun, reasonText }) {
  const ref = useRef(null);
  const [size, setSize] = useState({ width: 420, height: 36 });
  useLayoutEffect(() => {
    const r = ref.current?.getBoundingClientRect();
    if (r && (Math.abs(r.width - size.width) > 0.5 || Math.abs(r.height - size.height) > 0.5)) setSize({ width: r.width, height: r.height });
  });
  const place = clearOf(toolbarPlacement(box, size, viewport), size, useNoticesBox(ref));
  return (
    <div ref={ref} className="nubo-toolbar" role="toolbar" aria-label={texts.toolbar} data-canvas-chrome="" data-arrow-keys=""
      style={{ left: Math.round(place.left), top: Math.round(place.top) }}>
      {rows.map((row) => (
        <IconButton key={row.id} icon={TOOL_ICONS[row.id] ?? Layers} label={texts[TOOL_LABELS[row.id] ?? row.id] ?? row.id} size="compact"
          tooltip={reasonText(row, texts[TOOL_LABELS[row.id] ?? row.id])} pressed={row.checked === undefined ? undefined : row.checked} disabled={!row.enabled}
          tone={row.id === 'delete' ? 'danger' : undefined} data-action={row.id} onClick={() => onRun(row)} side="top" />
      ))}
    </div>
  );
}

// ---------------------------------------------------------------------------
// Crop bar

export function CropBar({ box, viewport, texts, guide, onGuide, onReset, onCancel, onDone }) {
  const ref = useRef(null);
  const [size, setSize] = useState({ width: 560, height: 40 });
  useLayoutEffect(() => {
    const r = ref.current?.getBoundingClientRect();
    if (r && (Math.abs(r.width - size.width) > 0.5 || Math.abs(r.height - size.height) > 0.5)) setSize({ width: r.width, height: r.height });
  });
  const place = clearOf(cropBarPlacement(box, size, viewport), size, useNoticesBox(ref));
  return (
    <div ref={ref} className="nubo-crop-bar" role="toolbar" aria-label={texts.cropBar} data-canvas-chrome="" style={{ left: Math.round(place.left), top: Math.round(place.top) }}>
      <span className="nubo-crop-hint">{texts.cropHint}</span>
      <select className="fc-select nubo-crop-guide-select" aria-label={texts.cropGuide} value={guide} onChange={(e) => onGuide(e.target.value)}>
        {CROP_GUIDES.map((g) => <option key={g} value={g}>{texts.cropGuides[g]}</option>)}
      </select>
      <Button size="compact" onClick={onReset}>{texts.reset}</Button>
      <Button size="compact" onClick={onCancel}>{texts.cancel}</Button>
      <Button size="compact" variant="primary" onClick={onDone}>{texts.done}</Button>
    </div>
  );
}

// ---------------------------------------------------------------------------
// Text editor in place

/**
 * A plain-text editable box laid over the text layer with its font, size,
 * spacing, colour, alignment, capitals, vertical writing and features; the
 * whole text is selected on start. Input goes to `onInput`; blur or
 * Ctrl+Enter commits, Escape cancels.
 */
export function TextEditor({ node, origin, zoom, texts, onInput, onCommit, onCancel }) {
  const ref = useRef(null);
  const done = useRef(false);
  useLayoutEffect(() => {
    const el = ref.current;
    el.textContent = node.text ?? '';
    el.focus();
    const range = document.createRange();
    range.selectNodeContents(el);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    done.current = false;
  }, [node.id]);
  const t = node.transform;
  const extras = textExtras(node);
  const vertical = node.isVertical === true;
  const style = {
    left: origin.x + t.x * zoom,
    top: origin.y + t.y * zoom,
    width: t.width * zoom,
    height: t.height * zoom,
    transform: `rotate(${t.rotation ?? 0}deg) scale(${node.scaleX ?? 1}, ${node.scaleY ?? 1})`,
    fontFamily: `"${node.fontFamily}", sans-serif`,
    fontSize: (node.fontSize ?? 16) * zoom,
    fontWeight: node.fontWeight ?? 400,
    fontStyle: node.italic ? 'italic' : 'normal',
    letterSpacing: (node.letterSpacing ?? 0) * zoom,
    lineHeight: node.lineHeight ?? 1.25,
    color: node.color ?? '#231f1c',
    textAlign: node.align === 'justify' ? 'justify' : node.align ?? 'center',
    textTransform: node.allCaps ? 'uppercase' : 'none',
    writingMode: vertical ? 'vertical-rl' : 'horizontal-tb',
    fontFeatureSettings: extras.openTypeFeatures || 'normal',
  };
  const finish = (commit) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit();
    else onCancel();
  };
  return (
    <div ref={ref} className="nubo-text-editor" contentEditable="plaintext-only" suppressContentEditableWarning role="textbox" aria-multiline="true"
      aria-label={texts.textEditor} spellCheck={false} style={style} data-canvas-chrome="" data-editing-id={node.id}
      onInput={(e) => onInput(e.currentTarget.innerText)}
      onBlur={() => finish(true)}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape') {
          e.preventDefault();
          finish(false);
        } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
          e.preventDefault();
          finish(true);
        }
      }} />
  );
}

// ---------------------------------------------------------------------------
// Loupe

export const LOUPE_SIZE = 208;
export const LOUPE_FACTOR = 2.5;

/** The spread at 2.5 × the zoom centred on the pointer, with the position readout. */
export const Loupe = memo(function Loupe({ doc, spread, surface, zoom, pointer, docPoint, isPrint, dpr }) {
  const z = zoom * LOUPE_FACTOR;
  const left = pointer.x + 20;
  const top = pointer.y - 220;
  const tx = LOUPE_SIZE / 2 - docPoint.x * z;
  const ty = LOUPE_SIZE / 2 - docPoint.y * z;
  const readout = isPrint
    ? `${Math.round(docPoint.x / 3)} × ${Math.round(docPoint.y / 3)} mm`
    : `${Math.round(docPoint.x)} × ${Math.round(docPoint.y)} px`;
  return (
    <div className="nubo-loupe" style={{ left, top, width: LOUPE_SIZE, height: LOUPE_SIZE }} aria-hidden="true" data-canvas-chrome="">
      <div className="nubo-loupe-page" style={{ width: surface.width * z, height: surface.height * z, transform: `translate(${tx}px, ${ty}px)` }}>
        <LoupePicture doc={doc} spread={spread} ppu={z * dpr} />
      </div>
      <span className="nubo-loupe-readout">{readout}</span>
    </div>
  );
});

const LoupePicture = memo(function LoupePicture({ doc, spread, ppu }) {
  return <SpreadPicture document={doc} spread={spread} pixelsPerUnit={ppu} className="nubo-spread-fill" />;
});

// ---------------------------------------------------------------------------
// Quick start, cues, markers and the kind label

/**
 * The empty album's quick start: import buttons, or the two ways to design
 * once photos are in. While auto design already has the album in hand
 * (`busy`: {title, progress} — quick design waiting for the import or the
 * analysis, or a plan under way) it says so instead of offering to design.
 */
export function QuickStart({ texts, photoCount, onImportFolder, onImportPhotos, importAvailable, onTemplates, onLayouts, onHide, notYet, busy = null }) {
  const empty = photoCount === 0;
  const title = busy ? busy.title : empty ? texts.quickEmpty : texts.quickReady(photoCount);
  return (
    <div className="nubo-quick-start" role="region" aria-label={title} data-canvas-chrome="" data-toast-keep-clear="" data-quick-busy={busy ? '' : undefined}>
      <p className="nubo-quick-start-title">{title}</p>
      {busy?.progress ? <p className="nubo-quick-start-progress" role="status">{busy.progress}</p> : null}
      <div className="nubo-quick-start-actions">
        {busy ? null : empty ? (
          <>
            <Tooltip text={importAvailable ? texts.importFolder : notYet(texts.importFolder)}>
              <Button variant="primary" disabled={!importAvailable} onClick={onImportFolder}>{texts.importFolder}</Button>
            </Tooltip>
            <Tooltip text={importAvailable ? texts.importPhotos : notYet(texts.importPhotos)}>
              <Button disabled={!importAvailable} onClick={onImportPhotos}>{texts.importPhotos}</Button>
            </Tooltip>
          </>
        ) : (
          <>
            <Button variant="primary" onClick={onTemplates}>{texts.designTemplates}</Button>
            <Button onClick={onLayouts}>{texts.designLayouts}</Button>
          </>
        )}
        <Button variant="ghost" onClick={onHide}>{texts.hide}</Button>
      </div>
    </div>
  );
}

/** "+ Add photo" over every visible empty photo frame at least 64 × 40 px on screen. */
export function EmptySlotCues({ spread, origin, zoom, texts }) {
  return spread.nodes
    .filter((n) => n.type === 'photo' && n.visible !== false && !n.assetId && n.isBackground !== true
      && n.transform.width * zoom >= 64 && n.transform.height * zoom >= 40)
    .map((n) => {
      const t = n.transform;
      return (
        <div key={n.id} className="nubo-empty-slot" data-empty-slot={n.id} aria-hidden="true" style={{
          left: origin.x + t.x * zoom, top: origin.y + t.y * zoom, width: t.width * zoom, height: t.height * zoom,
          transform: t.rotation ? `rotate(${t.rotation}deg)` : undefined,
        }}><span>{texts.addPhoto}</span></div>
      );
    });
}

/** "{name} is not on this computer" over element layers whose resource is missing. */
export function MissingMarkers({ spread, origin, zoom, texts, missing }) {
  if (!missing || missing.size === 0) return null;
  return spread.nodes
    .filter((n) => n.type === 'element' && n.visible !== false && typeof n.resourceId === 'string' && missing.has(n.resourceId))
    .map((n) => {
      const t = n.transform;
      return (
        <div key={n.id} className="nubo-missing" data-missing-id={n.id} role="note" style={{
          left: origin.x + t.x * zoom, top: origin.y + t.y * zoom, width: t.width * zoom, height: t.height * zoom,
        }}><span>{fillText(texts.missing, { name: n.name || n.id })}</span></div>
      );
    });
}

/**
 * The names of the decorations the page leaves undrawn, each on the foot of
 * its box (the page draws the box hatched, with a warning sign), and why in
 * the tooltip.
 */
export function UndrawnMarkers({ spread, undrawn, origin, zoom, texts, locale, missing = null }) {
  if (!spread || !undrawn || undrawn.size === 0) return null;
  // A picture whose file is missing from this computer is named by its own marker.
  return spread.nodes
    .filter((n) => undrawn.has(n.id) && !(typeof n.resourceId === 'string' && missing?.has(n.resourceId)))
    .map((n) => {
      const t = n.transform;
      const why = notDrawnWhy(undrawn.get(n.id), locale);
      return (
        <div key={n.id} className="nubo-undrawn" data-undrawn-id={n.id} role="note" title={why} style={{
          left: origin.x + t.x * zoom, top: origin.y + (t.y + t.height) * zoom, width: Math.max(t.width * zoom, 120),
        }}><span><strong>{n.name || texts.decoration}</strong> · {texts.notDrawn}</span></div>
      );
    });
}
