// The canvas: the editing stage of the album and social workspaces. It shows
// the open spread at the zoom of the workspace state with rulers, print and
// user guides, the selection, snap lines, crop mode, the loupe and in-place
// text editing, and turns pointer, wheel and keyboard input into edit
// commands through the document store (one gesture, one undo step).

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
// The spread renderer's picture; the graded view (same properties) takes this name once it lands.
import { GradedSpreadSvg as SpreadPicture } from '../render/graded/GradedSpreadSvg.jsx';
import { spreadGeometry, spreadSurfaceKind, isPositionLocked } from '../document/model.js';
import { isPhotoFrame } from '../document/commands/frames.js';
import { widenSelectionToGroups } from '../document/commands/layers.js';
import { coverPlacement } from '../document/commands/frames.js';
import { assetAspect, clipBases } from '../render/geometry.js';
import { fillText } from '../i18n/fill.js';
import { Menu, timeLeftText } from '../ui/index.js';
import { feedback as defaultFeedback } from '../ui/feedback.js';
import { usePreferenceValue } from '../prefs/react.js';
import { uiCanvasBackdrop } from '../prefs/keys.js';
import { registerCommandHandler, runCommand } from '../commands/handlers.js';
import { editRegionProps } from '../commands/edit-regions.js';
import { useEditRegion } from '../commands/react.js';
import { matchShortcut, shortcutCaps, scopePasses, lookupCommand } from '../commands/registry.js';
import { activeElementOf, isTextField } from '../commands/focus.js';
import { canvasViewState as defaultView } from './view-state.js';
import { layerClipboard } from './clipboard.js';
import { createEditorActions, editorActionRegistry } from './actions.js';
import { createCanvasController } from './controller.js';
import {
  actualSizeZoom, effectiveZoom, fitZoom, pageOrigin, panForZoomAbout, screenToDoc, wheelFactor, wheelPan, wheelPixels, mmFactor, clampZoom,
  ZOOM_STEP, RULER_SIZE,
} from './viewport.js';
import { boxOfTransform, boundsOfBox, hitAt, hitBoxes, unionOfBoxes } from './hit.js';
import { cachedSeams } from './seams.js';
import { cropWindow } from './crop.js';
import { layerMenuRows, pageMenuRows, toolbarRows } from './menus.js';
import { Rulers, PrintGuides, UserGuides, SelectionOverlay, CropOverlay } from './overlays.jsx';
import { ViewBar, FloatingToolbar, CropBar, TextEditor, Loupe, QuickStart, EmptySlotCues, MissingMarkers, UndrawnMarkers } from './chrome.jsx';
import { useUndrawnLayers } from '../render/use-undrawn.js';
import { canvasTextsFor } from './texts.js';
import { LiveTextSwitchDialog } from '../design-import/live-text/LiveTextSwitchDialog.jsx';
import { switchTargetOf } from '../design-import/live-text/target.js';
import { draggedKind, readDragPayload, endDrag } from '../ui/drag-payload.js';
import { useSettled, useMissingResources } from '../editor-state/sources.js';
import { autoDesignActivity, autoDesignStore, quickDesignPhase } from '../editor-state/auto-design.js';
import { taskRegistry, taskTimeLeftMs } from '../editor-state/tasks.js';
import './canvas.css';

const MODAL_SELECTOR = 'dialog[open], [role="dialog"][aria-modal="true"], [role="alertdialog"]';
const ARROW_OWNERS = '[role="listbox"], [role="grid"], [role="tablist"], [role="radiogroup"], [role="slider"], input[type="range"], [data-arrow-keys]';
const BUTTONS = 'button, [role="button"], a[href], select, summary, [role="menuitem"], [role="checkbox"], [role="switch"], [role="tab"], [role="option"]';
const OUTSIDE = '[data-page-strip], [data-post-strip], [role="menu"], [role="dialog"], dialog, [data-album-overview]';

/**
 * The quick start, with the counts and time left of the work auto design
 * waits for (the status bar's own): its own component, so that a new count
 * redraws the quick start and not the stage.
 */
function BusyQuickStart({ texts, activity, quick, locale, ...props }) {
  const task = useStore(taskRegistry.store, (s) => {
    const id = activity === 'import' ? 'photo-import' : activity === 'analysis' ? 'photo-analysis' : null;
    return id ? s.tasks.find((t) => t.id === id) ?? null : null;
  });
  // The one time left is on the task that ends last.
  const analysis = useStore(taskRegistry.store, (s) => (activity ? s.tasks.find((t) => t.id === 'photo-analysis') ?? null : null));
  const last = analysis ?? task;
  const busy = quickStartBusy(texts, activity, quick, task);
  const left = last ? timeLeftText(taskTimeLeftMs(last), locale) : null;
  return <QuickStart texts={texts} busy={busy && left ? { ...busy, progress: busy.progress ? `${busy.progress} · ${left}` : left } : busy} {...props} />;
}

/** Quick start hidden for these documents in this window. */
const quickHidden = new Set();

/** The quick start's words while auto design has the album in hand: {title, progress}, or null. */
function quickStartBusy(t, activity, quick, task) {
  if (!activity) return null;
  const title = activity === 'planning' ? t.quickBusy.planning
    : activity === 'import' ? t.quickBusy.import : quick ? t.quickBusy.analysis : t.quickBusy.waiting;
  const counted = task && task.done !== null && task.total !== null;
  const progress = !task ? null : counted
    ? fillText(activity === 'import' ? t.importingCount : t.analysingCount, { done: task.done, total: task.total })
    : task.label;
  return { title, progress };
}

const MENU_CAPS = {
  copy: 'copy-layers', cut: 'cut-layers', paste: 'paste-layers', duplicate: 'duplicate-layers', rotate90: 'rotate-90', frameShape: 'frame-shape-next',
  swap: 'swap-photos', forward: 'layer-forward', backward: 'layer-backward', group: 'group-layers', ungroup: 'ungroup-layers', anchor: 'anchor-layer',
  clip: 'clip-to-below', delete: 'delete-layers', layoutNextMenu: 'layout-next', layoutPreviousMenu: 'layout-previous', selectAll: 'select-all',
  addFrame: 'add-photo-slot',
};

/** The page: the spread drawn by the renderer. Frozen while a move is shown by moving its drawn layers. */
const PagePicture = memo(function PagePicture({ doc, spread, ppu, label }) {
  return <SpreadPicture document={doc} spread={spread} pixelsPerUnit={ppu} aria-label={label} className="nubo-spread-fill" />;
});

const SVG_NS = 'http://www.w3.org/2000/svg';

/**
 * Copies the drawn layers `els` of the page picture `svg` into an SVG of the
 * same view box laid over it, each under the transform of its place in the
 * picture. Answers {lift, scale (screen px a unit)}, or null.
 */
function liftLayers(svg, els) {
  const box = svg?.viewBox?.baseVal;
  const rootCtm = svg?.getScreenCTM?.();
  if (!box || !box.width || !rootCtm || els.length === 0) return null;
  const lift = document.createElementNS(SVG_NS, 'svg');
  lift.setAttribute('class', 'nubo-lift');
  lift.setAttribute('aria-hidden', 'true');
  lift.setAttribute('data-canvas-lift', '');
  lift.setAttribute('viewBox', `${box.x} ${box.y} ${box.width} ${box.height}`);
  lift.setAttribute('preserveAspectRatio', svg.getAttribute('preserveAspectRatio') ?? 'xMidYMid meet');
  const toRoot = rootCtm.inverse();
  for (const el of els) {
    const parentCtm = el.parentNode?.getScreenCTM?.();
    const m = parentCtm ? toRoot.multiply(parentCtm) : null;
    const g = document.createElementNS(SVG_NS, 'g');
    if (m) g.setAttribute('transform', `matrix(${m.a} ${m.b} ${m.c} ${m.d} ${m.e} ${m.f})`);
    g.appendChild(el.cloneNode(true));
    lift.appendChild(g);
  }
  return { lift, scale: svg.getBoundingClientRect().width / box.width };
}

function useViewportSize(ref) {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const read = () => {
      const r = el.getBoundingClientRect();
      setSize((s) => (Math.abs(s.width - r.width) < 0.5 && Math.abs(s.height - r.height) < 0.5 ? s : { width: r.width, height: r.height }));
    };
    read();
    const ro = new ResizeObserver(read);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return size;
}

/**
 * The stage. `actions` are the editor actions (made over the stores when not
 * given); `overviewOpen()` says whether the album overview covers the stage
 * (its keys and commands then belong to the overview).
 */
export function CanvasStage({
  documentStore, workspace, dialogs, view = defaultView, actions: givenActions, locale = 'vi', isDesktop = false, module = 'album',
  notify = defaultFeedback, overviewOpen = () => false,
}) {
  const t = canvasTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  const transactionActive = useStore(documentStore, (s) => s.transactionActive);
  const ws = useStore(workspace);
  const v = useStore(view);
  const loupeActive = useStore(dialogs, (s) => s.loupeActive);
  // What auto design is busy with for this album, and the counts the status bar shows for it.
  const designActivity = useStore(autoDesignStore, (s) => autoDesignActivity(s, doc?.id));
  const designQuick = useStore(autoDesignStore, (s) => quickDesignPhase(s, doc?.id) !== null);
  const backdrop = usePreferenceValue(uiCanvasBackdrop);
  const missing = useMissingResources();
  useSyncExternalStore(editorActionRegistry.subscribe, () => editorActionRegistry.getState().version);
  const actions = useMemo(
    () => givenActions ?? createEditorActions({ documentStore, workspace, dialogs, view, clipboard: layerClipboard, notify, locale: () => locale }),
    [givenActions, documentStore, workspace, dialogs, view, notify, locale],
  );
  const viewportRef = useRef(null);
  const pageRef = useRef(null);
  const viewport = useViewportSize(viewportRef);
  const [frozen, setFrozen] = useState(null);
  const [menu, setMenu] = useState(null);
  const [hover, setHover] = useState(null);
  const [, setQuickVersion] = useState(0);

  const spread = doc?.spreads?.find((s) => s.id === ws.currentSpreadId) ?? null;
  let geometry = null;
  let geometryError = false;
  if (spread) {
    try {
      geometry = spreadGeometry(doc, spread);
    } catch {
      geometryError = true;
    }
  }
  const surface = geometry?.size ?? { width: 1, height: 1 };
  const fit = fitZoom(viewport, surface);
  const zoom = effectiveZoom({ zoomMode: ws.zoomMode, zoom: ws.zoom, fitZoom: fit });
  const origin = pageOrigin(viewport, surface, zoom, ws.pan);
  const factor = mmFactor(spread);
  const dpr = typeof window !== 'undefined' ? Math.min(3, window.devicePixelRatio || 1) : 1;
  const density = useSettled(zoom * dpr, 250);
  // The decorations the page leaves undrawn at this density: marked on the page and told to the Layers tab.
  const planSpread = frozen?.spread ?? spread;
  const undrawn = useUndrawnLayers(planSpread, density);
  useEffect(() => {
    workspace.getState().reportUndrawn(planSpread?.id ?? null, undrawn);
  }, [workspace, planSpread?.id, undrawn]);

  // The latest facts for the controller and handlers, read from the stores.
  const live = useRef({});
  live.current = { viewport, surface, geometry, factor, zoom, origin, module };
  const frame = useCallback(() => {
    const d = documentStore.getState().document;
    const w = workspace.getState();
    const s = d?.spreads?.find((x) => x.id === w.currentSpreadId) ?? null;
    let g = null;
    try {
      g = s ? spreadGeometry(d, s) : null;
    } catch {
      g = null;
    }
    const surf = g?.size ?? { width: 1, height: 1 };
    const vp = live.current.viewport;
    const z = effectiveZoom({ zoomMode: w.zoomMode, zoom: w.zoom, fitZoom: fitZoom(vp, surf) });
    return { viewport: vp, zoom: z, origin: pageOrigin(vp, surf, z, w.pan), doc: d, spread: s, geometry: g, factor: mmFactor(s), isPrint: g?.isPrint ?? false };
  }, [documentStore, workspace]);

  // The fast picture of a move: the drawn groups of the moving layers are
  // copied into a picture of their own over the page, which a CSS transform
  // shifts (the web view moves it without painting the page again); the
  // originals are hidden meanwhile. A layer clipped to one that stays is
  // shifted in place instead, inside its base's clip. The page redraws once
  // at the end.
  const fast = useRef({ saved: [], shifted: [], lift: null, scale: 1 });
  const liveHooks = useMemo(() => ({
    start(d, s, ids) {
      const root = pageRef.current;
      const moving = new Set(ids);
      const bases = clipBases(s);
      const lifted = new Set();
      const shifted = [];
      for (const id of ids) {
        const sel = `[data-node-id="${CSS.escape(id)}"], [data-depth-overlay-for="${CSS.escape(id)}"]`;
        root?.querySelectorAll(sel).forEach((el) => {
          const wrapper = el.closest('[data-clip-wrapper-for]');
          if (!wrapper) lifted.add(el);
          else if (moving.has(bases.get(wrapper.getAttribute('data-clip-wrapper-for'))?.id)) lifted.add(wrapper);
          else shifted.push(el);
        });
      }
      const lift = liftLayers(root?.querySelector('svg[role="img"]'), [...lifted]);
      const inPlace = lift ? shifted : [...lifted, ...shifted];
      fast.current.shifted = inPlace.map((el) => [el, el.getAttribute('transform')]);
      fast.current.saved = lift ? [...lifted].map((el) => [el, el.style.visibility]) : [];
      fast.current.lift = lift;
      if (lift) {
        root.appendChild(lift.lift);
        fast.current.scale = lift.scale;
        for (const [el] of fast.current.saved) el.style.visibility = 'hidden';
      }
      setFrozen({ doc: d, spread: s });
    },
    move(dx, dy) {
      const { lift } = fast.current.lift ?? {};
      if (lift) lift.style.transform = `translate(${dx * fast.current.scale}px, ${dy * fast.current.scale}px)`;
      for (const [el, original] of fast.current.shifted) el.setAttribute('transform', `translate(${dx} ${dy})${original ? ` ${original}` : ''}`);
    },
    end() {
      for (const [el, visibility] of fast.current.saved) el.style.visibility = visibility;
      for (const [el, original] of fast.current.shifted) {
        if (original === null) el.removeAttribute('transform');
        else el.setAttribute('transform', original);
      }
      fast.current.lift?.lift.remove();
      fast.current.saved = [];
      fast.current.shifted = [];
      fast.current.lift = null;
      setFrozen(null);
    },
  }), []);

  const controller = useMemo(() => createCanvasController({
    documentStore, workspace, view, actions, frame, live: liveHooks, report: (e) => notify.reportError(e),
  }), [documentStore, workspace, view, actions, frame, liveHooks, notify]);

  // Fit zoom to the workspace.
  useEffect(() => {
    if (geometry && viewport.width > 0) workspace.getState().reportFitZoom(fit);
  }, [fit, geometry !== null, viewport.width > 0]);

  // Leaving the spread ends what runs on it.
  const lastSpread = useRef(ws.currentSpreadId);
  useEffect(() => {
    if (lastSpread.current !== ws.currentSpreadId) {
      lastSpread.current = ws.currentSpreadId;
      controller.leaveSpread();
      setMenu(null);
    }
  }, [ws.currentSpreadId, controller]);
  useEffect(() => {
    controller.checkCropLayer(spread);
  }, [spread, controller]);
  // A new document or a closed editor leaves no mode behind.
  useEffect(() => () => {
    controller.cancelGesture();
    controller.commitCrop();
    controller.commitText();
    view.getState().set({ cropNodeId: null, editingTextId: null, gesture: null, snapGuides: [], marquee: null, dropTargetId: null, groupFrame: null, guideDraft: null, selectedGuide: null, spaceHeld: false });
  }, [controller]);

  // ---------------------------------------------------------------------------
  // Zoom

  const zoomTo = useCallback((next, anchor) => {
    const f = live.current;
    const w = workspace.getState();
    const z1 = clampZoom(next);
    const a = anchor ?? { x: f.viewport.width / 2, y: f.viewport.height / 2 };
    const pan = panForZoomAbout(a, f.viewport, f.surface, f.zoom, z1, w.pan);
    w.setZoom(z1);
    w.setPan(pan);
  }, [workspace]);

  const zoomCommands = useMemo(() => ({
    fit: () => workspace.getState().fitToView(),
    actual: () => {
      workspace.getState().setZoom(actualSizeZoom(live.current.geometry?.isPrint ?? false));
      workspace.getState().setPan({ x: 0, y: 0 });
    },
    zoomIn: () => zoomTo(live.current.zoom * ZOOM_STEP),
    zoomOut: () => zoomTo(live.current.zoom / ZOOM_STEP),
  }), [workspace, zoomTo]);

  // ---------------------------------------------------------------------------
  // Commands of the registry handled here

  const layoutAvailable = actions.available('cycleLayout');
  useEffect(() => {
    const nudge = (step) => (arg) => {
      const d = arg ?? { dx: 0, dy: 0 };
      actions.nudgeSelected(d.dx * step, d.dy * step);
    };
    const handlers = {
      fit: zoomCommands.fit,
      'actual-size': zoomCommands.actual,
      'zoom-in': zoomCommands.zoomIn,
      'zoom-out': zoomCommands.zoomOut,
      'toggle-rulers': () => view.getState().toggle('showRulers'),
      'toggle-guides': () => view.getState().toggle('showGuides'),
      'cancel-gesture': () => controller.cancelGesture() || (controller.cropping ? controller.cancelCrop() : workspace.getState().clearSelection()),
      'copy-layers': () => actions.copySelected(),
      'cut-layers': () => actions.cutSelected(),
      'paste-layers': () => actions.pasteLayers(),
      'nudge-layers': nudge(1),
      'nudge-layers-far': nudge(10),
      'crop-confirm': () => controller.commitCrop(),
      'crop-guide-next': () => controller.nextCropGuide(),
      'pan-view': () => view.getState().set({ spaceHeld: !view.getState().spaceHeld }),
      'duplicate-layers': () => actions.duplicateSelected(),
      'delete-layers': () => actions.deleteSelected(),
      'layer-forward': () => actions.reorderSelected('up'),
      'layer-backward': () => actions.reorderSelected('down'),
      'clip-to-below': () => actions.toggleSelectedClip(),
      'group-layers': () => actions.groupSelected(),
      'ungroup-layers': () => actions.ungroupSelected(),
      'rotate-90': () => actions.rotateSelected90(),
      'frame-shape-next': () => actions.cycleSelectedFrameShape(1),
      'frame-shape-previous': () => actions.cycleSelectedFrameShape(-1),
      'swap-photos': () => actions.swapSelectedPhotos(),
      'anchor-layer': () => actions.toggleAnchorOnSelection(),
      'add-photo-slot': () => actions.addPhotoSlot(),
      'toggle-loupe': () => dialogs.getState().toggleLoupe(),
      // The selected text bitmap, or the one the caller names.
      'switch-text-to-live': (target) => {
        const w = workspace.getState();
        const chosen = switchTargetOf(documentStore.getState().document, target ?? { spreadId: w.currentSpreadId, nodeIds: w.selectedNodeIds });
        if (chosen) view.getState().set({ liveTextSwitch: chosen });
      },
    };
    if (layoutAvailable) {
      handlers['layout-next'] = () => actions.cycleLayout(1);
      handlers['layout-previous'] = () => actions.cycleLayout(-1);
    }
    const offs = Object.entries(handlers).map(([id, h]) => registerCommandHandler(id, h));
    return () => offs.forEach((off) => off());
  }, [actions, controller, zoomCommands, view, workspace, dialogs, layoutAvailable, documentStore]);

  // T and the page menu's "Add text": a heading text on the page, edited in place at once.
  const addTextAndEdit = () => {
    const id = actions.insertTextPreset('heading');
    if (id) controller.startTextEdit(id);
  };

  // ---------------------------------------------------------------------------
  // Keyboard

  useEffect(() => {
    const blocked = (e) => {
      if (e.isComposing) return true;
      if (dialogs.getState().openDialog !== null || document.querySelector(MODAL_SELECTOR)) return true;
      if (overviewOpen()) return true;
      const active = activeElementOf(document);
      if (isTextField(active)) return true;
      if (active?.closest?.(OUTSIDE)) return true;
      return false;
    };
    const onKeyDown = (e) => {
      if (e.defaultPrevented || blocked(e)) return;
      const scope = live.current.module;
      const row = matchShortcut(e, { scope, handledBy: 'canvas' });
      const active = activeElementOf(document);
      const isArrowish = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End'].includes(e.key);
      if (isArrowish && active?.closest?.(ARROW_OWNERS)) return;
      if ((e.key === 'Enter' || e.key === ' ') && active?.closest?.(BUTTONS)) return;
      if (e.key === 'Escape' && controller.gesture) {
        e.preventDefault();
        controller.cancelGesture();
        return;
      }
      if (controller.cropping) {
        if (row?.id === 'crop-confirm') controller.commitCrop();
        else if (row?.id === 'cancel-gesture') controller.cancelCrop();
        else if (row?.id === 'crop-guide-next') controller.nextCropGuide();
        else if (!matchShortcut(e, { scope, sources: ['page', 'edit'], handledBy: 'shell' })) return;
        e.preventDefault();
        return;
      }
      if (controller.gesture || controller.editing || documentStore.getState().transactionActive) return;
      if ((e.key === 'Delete' || e.key === 'Backspace') && view.getState().selectedGuide && !e.ctrlKey && !e.metaKey) {
        e.preventDefault();
        controller.removeSelectedGuide();
        return;
      }
      if (!row && e.code === 'KeyT' && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && ['album', 'social'].includes(scope)) {
        e.preventDefault();
        addTextAndEdit();
        return;
      }
      if (!row) return;
      const arrow = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.code ?? e.key] ?? { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[e.key];
      switch (row.id) {
        case 'nudge-layers':
        case 'nudge-layers-far': {
          const step = row.id === 'nudge-layers' ? 1 : 10;
          e.preventDefault();
          if (workspace.getState().selectedNodeIds.length > 0) actions.nudgeSelected(arrow[0] * step, arrow[1] * step);
          return;
        }
        case 'toggle-rulers':
        case 'toggle-guides':
          e.preventDefault();
          runCommand(row.id);
          return;
        case 'cancel-gesture':
          if (workspace.getState().selectedNodeIds.length > 0) {
            e.preventDefault();
            workspace.getState().clearSelection();
          } else if (view.getState().selectedGuide) {
            view.getState().set({ selectedGuide: null });
          }
          return;
        case 'pan-view':
          e.preventDefault();
          if (!view.getState().spaceHeld) view.getState().set({ spaceHeld: true });
          return;
        default:
          break;
      }
    };
    const onKeyUp = (e) => {
      if (e.code === 'Space' || e.key === ' ') if (view.getState().spaceHeld) view.getState().set({ spaceHeld: false });
    };
    const onBlur = () => view.getState().spaceHeld && view.getState().set({ spaceHeld: false });
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [actions, controller, dialogs, documentStore, notify, overviewOpen, view, workspace]);

  // Select All, Copy, Cut and Paste of the Edit menu (and their keys) while
  // the canvas has the focus, or the album's page itself: the layers of the
  // current spread, never in the middle of a crop, gesture, text edit or
  // transaction. Copied layers stay in the window's layer clipboard; the
  // system clipboard is left as it was.
  const midGesture = () => controller.cropping || controller.gesture || controller.editing || documentStore.getState().transactionActive;
  const selectAllLayers = () => {
    const state = workspace.getState();
    const current = documentStore.getState().document?.spreads?.find((sp) => sp.id === state.currentSpreadId);
    state.selectNodes((current?.nodes ?? []).map((n) => n.id));
  };
  useEditRegion('canvas', {
    'select-all': () => { if (!midGesture()) selectAllLayers(); },
    copy: () => { if (!midGesture()) actions.copySelected(); },
    cut: () => { if (!midGesture()) actions.cutSelected(); },
    paste: () => { if (!midGesture()) actions.pasteLayers(); },
  });

  // ---------------------------------------------------------------------------
  // Pointer

  const pointOf = (e) => {
    const r = viewportRef.current.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const onPointerDown = (e) => {
    if (menu) setMenu(null);
    const hitEl = e.target.closest?.('[data-canvas-hit]');
    if (!hitEl && e.target.closest?.('[data-canvas-chrome]')) return;
    if (e.button !== 0 && e.button !== 1) return;
    const p = pointOf(e);
    let target = null;
    if (hitEl) {
      const kind = hitEl.dataset.canvasHit;
      target = { kind, name: hitEl.dataset.handle, axis: hitEl.dataset.axis, index: Number(hitEl.dataset.index), id: hitEl.dataset.seamId };
    }
    const started = controller.press({ ...p, button: e.button, shift: e.shiftKey, mod: e.ctrlKey || e.metaKey, alt: e.altKey, target });
    if (started) {
      e.preventDefault();
      viewportRef.current.focus({ preventScroll: true });
      try {
        e.currentTarget.setPointerCapture(e.pointerId);
      } catch {
        // the pointer may be gone already
      }
    }
  };
  const onPointerMove = (e) => {
    const p = pointOf(e);
    if (controller.gesture) controller.move({ ...p, shift: e.shiftKey, mod: e.ctrlKey || e.metaKey, alt: e.altKey });
    else if (loupeActive) setHover(p);
  };
  const onPointerUp = () => controller.release();
  const onPointerCancel = () => controller.cancelGesture();

  // Wheel: zoom with Ctrl, scale the photo in crop mode, else pan.
  useEffect(() => {
    const el = viewportRef.current;
    if (!el) return undefined;
    const onWheel = (e) => {
      if (e.target.closest?.('[data-canvas-chrome]') && !e.target.closest?.('.nubo-guides')) return;
      e.preventDefault();
      const f = live.current;
      const delta = wheelPixels(e, f.viewport);
      if (controller.cropping) {
        controller.cropWheel(delta.y);
        return;
      }
      if (e.ctrlKey || e.metaKey) {
        const r = el.getBoundingClientRect();
        zoomTo(f.zoom * wheelFactor(delta.y), { x: e.clientX - r.left, y: e.clientY - r.top });
        return;
      }
      workspace.getState().setPan(wheelPan(workspace.getState().pan, delta, e.shiftKey));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [controller, workspace, zoomTo, spread !== null]);

  const inViewport = (p) => p.x >= 0 && p.y >= 0 && p.x <= viewport.width && p.y <= viewport.height;
  const onDoubleClick = (e) => {
    if (e.target.closest?.('[data-canvas-chrome]') || !spread || !geometry || !inViewport(pointOf(e))) return;
    const d = screenToDoc(pointOf(e), origin, zoom);
    const hit = hitAt(hitBoxes(spread), d);
    if (!hit) return;
    const node = spread.nodes.find((n) => n.id === hit.id);
    if (node.type === 'photo' && isPhotoFrame(node) && !node.assetId) {
      workspace.getState().selectNodes([node.id]);
      const w = workspace.getState();
      if (!w.panels.left || w.panels.leftCollapsed) w.togglePanelCollapsed('left');
      w.setLeftTab('photos');
      if ((doc.assets ?? []).length === 0 && isDesktop && actions.available('importPhotos')) actions.run('importPhotos');
    } else if (node.type === 'photo' && !isPositionLocked(node)) {
      controller.enterCrop(node.id);
    } else if (node.type === 'text') {
      controller.startTextEdit(node.id);
    }
  };

  const onContextMenu = (e) => {
    e.preventDefault();
    if (!spread || !geometry || documentStore.getState().transactionActive || !inViewport(pointOf(e))) return;
    if (e.target.closest?.('[data-canvas-chrome]') && !e.target.closest?.('.nubo-guides')) return;
    const d = screenToDoc(pointOf(e), origin, zoom);
    const hit = hitAt(hitBoxes(spread), d);
    if (hit) {
      if (!workspace.getState().selectedNodeIds.includes(hit.id)) workspace.getState().selectNodes(widenSelectionToGroups(spread, [hit.id]));
      setMenu({ kind: 'layer', x: e.clientX, y: e.clientY });
    } else {
      setMenu({ kind: 'page', x: e.clientX, y: e.clientY });
    }
  };

  // Drops from the browser panels.
  const dropPlace = (e) => {
    const d = screenToDoc(pointOf(e), origin, zoom);
    const hit = spread ? hitAt(hitBoxes(spread).filter((b) => b.type === 'photo'), d) : null;
    const node = hit ? spread.nodes.find((n) => n.id === hit.id) : null;
    const fold = geometry?.gutterX;
    return {
      x: Math.round(d.x), y: Math.round(d.y), targetId: node && isPhotoFrame(node) ? node.id : null,
      side: Number.isFinite(fold) ? (d.x < fold ? 'left' : 'right') : null,
    };
  };
  const onDragOver = (e) => {
    const kind = draggedKind(e.dataTransfer);
    if (!kind || !spread || !actions.acceptsDrop(kind === 'unknown' ? 'assets' : kind)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    if (kind === 'assets' || kind === 'browser-card' || kind === 'unknown') {
      const target = dropPlace(e).targetId;
      if (view.getState().dropTargetId !== target) view.getState().set({ dropTargetId: target });
    }
  };
  const onDragLeave = () => view.getState().dropTargetId && view.getState().set({ dropTargetId: null });
  const onDrop = (e) => {
    const payload = readDragPayload(e.dataTransfer);
    view.getState().set({ dropTargetId: null });
    if (!payload || !spread) return;
    e.preventDefault();
    actions.drop(payload, dropPlace(e));
    endDrag();
  };

  // ---------------------------------------------------------------------------
  // Menus

  const caps = (id) => {
    try {
      return scopePasses(lookupCommand(id), module) ? shortcutCaps(id, locale) ?? [] : [];
    } catch {
      return [];
    }
  };
  const notYet = (label) => fillText(t.notYet, { label });
  /** A menu item's hint: why it is disabled, in a few words. */
  const hintText = (row) => {
    if (row.reason === 'notYet' || row.reason === 'position' || row.reason === 'content') return t.reasons[row.reason];
    return undefined;
  };
  const reasonText = (row, shown) => {
    const label = shown ?? t[row.id] ?? row.id;
    if (row.reason === 'notYet') return notYet(label);
    if (row.reason === 'position' || row.reason === 'content') return fillText(t.reasonWithAction, { action: label, reason: t.reasons[row.reason] });
    return label;
  };
  const menuFacts = () => ({
    doc, spread, selection: workspace.getState().selectedNodeIds, anchorId: workspace.getState().anchorNodeId,
    clipboardEmpty: layerClipboard.isEmpty, available: (name) => actions.available(name), backdrop,
  });
  const runRow = (row) => {
    const sel = workspace.getState().selectedNodeIds;
    switch (row.action) {
      case 'editText':
        controller.startTextEdit(sel[0]);
        return;
      case 'switchTextToLive':
        runCommand('switch-text-to-live', { spreadId: spread.id, nodeId: sel[0] });
        return;
      case 'addText':
        addTextAndEdit();
        return;
      case 'crop':
        controller.enterCrop(sel[0]);
        return;
      case 'selectAll':
        selectAllLayers();
        return;
      case 'setBackdrop':
        try {
          uiCanvasBackdrop.set(row.args[0]);
        } catch {
          notify.warning(t.backdrop);
        }
        return;
      default:
        actions.run(row.action, ...(row.args ?? []));
    }
  };
  const toItem = (row) => {
    if (row.separator) return { separator: true };
    const label = row.backdrop ? t.backdrops[row.backdrop] : t[row.id] ?? row.id;
    return {
      id: row.id, label, caps: MENU_CAPS[row.id] ? caps(MENU_CAPS[row.id]) : undefined, checked: row.checked, disabled: !row.enabled, danger: row.danger,
      hint: row.enabled ? undefined : hintText(row),
      submenu: row.submenu?.map(toItem), onSelect: () => runRow(row),
    };
  };
  const menuItems = () => {
    if (!spread) return [];
    if (menu.kind === 'layer') return layerMenuRows(menuFacts()).map(toItem);
    const rows = pageMenuRows(menuFacts());
    const at = rows.findIndex((r) => r.backdrop);
    const items = rows.map(toItem);
    items.splice(at, 0, { heading: t.backdrop });
    return items;
  };

  // ---------------------------------------------------------------------------
  // Drawing

  const stageStyle = { '--nubo-stage-backdrop': undefined };
  if (!spread || geometryError) {
    return (
      <div className="nubo-stage" data-canvas="" aria-label={t.stage} style={stageStyle} {...editRegionProps('canvas')}>
        <div className="nubo-stage-main">
          <div className="nubo-viewport is-empty" ref={viewportRef} tabIndex={-1}>
            <p className="nubo-stage-message" role="status">{geometryError ? t.invalidGeometry : t.noSpread}</p>
          </div>
        </div>
      </div>
    );
  }

  const kind = spreadSurfaceKind(spread);
  const selection = ws.selectedNodeIds.filter((id) => spread.nodes.some((n) => n.id === id));
  const cropNode = v.cropNodeId ? spread.nodes.find((n) => n.id === v.cropNodeId) : null;
  const textNode = v.editingTextId ? spread.nodes.find((n) => n.id === v.editingTextId) : null;
  const seams = selection.length > 1 && v.gesture === null && !cropNode && !textNode && !v.groupFrame
    ? cachedSeams(spread, selection, geometry.gutterX) : [];
  const pageDoc = frozen?.doc ?? doc;
  const pageSpread = frozen?.spread ?? spread;
  const quickKey = doc?.id ?? '';
  const albumEmpty = (doc.spreads ?? []).filter((s) => ['frontCover', 'backCover', 'innerSpread'].includes(spreadSurfaceKind(s))).every((s) => (s.nodes ?? []).length === 0);
  const usablePhotos = (doc.assets ?? []).filter((a) => a.rejected !== true).length;
  const showQuick = geometry.isPrint && albumEmpty && !quickHidden.has(quickKey) && (usablePhotos > 0 || isDesktop) && !v.gesture;
  const showToolbar = selection.length > 0 && !v.gesture && !cropNode && !textNode;
  let selectionScreenBox = null;
  if (showToolbar) {
    const u = unionOfBoxes(selection.map((id) => spread.nodes.find((n) => n.id === id)).filter((n) => n.visible !== false).map((n) => boxOfTransform(n.transform)));
    if (u) selectionScreenBox = { x: origin.x + u.x * zoom, y: origin.y + u.y * zoom, width: u.width * zoom, height: u.height * zoom };
  }
  let crop = null;
  if (cropNode) {
    const win = cropWindow(cropNode, spread.nodes);
    const asset = doc.assets.find((a) => a.id === cropNode.assetId);
    const placed = coverPlacement(win, assetAspect(asset), cropNode);
    const b = boundsOfBox(win);
    crop = { win, image: { x: placed.x, y: placed.y, width: placed.width, height: placed.height }, box: { x: origin.x + b.x * zoom, y: origin.y + b.y * zoom, width: b.width * zoom, height: b.height * zoom } };
  }
  const hideStyle = textNode ? `[data-canvas-page] [data-node-id="${CSS.escape(textNode.id)}"]{visibility:hidden}` : null;
  const hoverDoc = hover ? screenToDoc(hover, origin, zoom) : null;
  const showLoupe = loupeActive && hover && hoverDoc && !v.gesture && !cropNode && !textNode
    && hoverDoc.x >= 0 && hoverDoc.y >= 0 && hoverDoc.x <= surface.width && hoverDoc.y <= surface.height;
  const cursor = v.gesture === 'pan' ? 'grabbing' : v.spaceHeld ? 'grab' : undefined;
  const hideGuides = Boolean(cropNode || textNode);

  return (
    <div className={`nubo-stage${v.showRulers ? ' has-rulers' : ''}`} data-canvas="" data-spread-id={spread.id} aria-label={t.stage} style={stageStyle} {...editRegionProps('canvas')}>
      <div className="nubo-stage-main" onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp}
        onPointerCancel={onPointerCancel} onPointerLeave={() => loupeActive && setHover(null)} onDoubleClick={onDoubleClick} onContextMenu={onContextMenu}>
        {v.showRulers && (
          <Rulers viewport={viewport} originX={origin.x} originY={origin.y} zoom={zoom} surfaceWidth={surface.width} surfaceHeight={surface.height}
            isPrint={geometry.isPrint} fold={geometry.gutterX} texts={t} />
        )}
        <div className="nubo-viewport" ref={viewportRef} tabIndex={-1} style={{ cursor }} data-gesture={v.gesture ?? ''}
          onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
          <div className="nubo-page" ref={pageRef} data-canvas-page="" style={{
            left: Math.round(origin.x * 100) / 100, top: Math.round(origin.y * 100) / 100, width: surface.width * zoom, height: surface.height * zoom,
          }}>
            <PagePicture doc={pageDoc} spread={pageSpread} ppu={density} label={t.kinds[kind]} />
            {hideStyle && <style>{hideStyle}</style>}
          </div>
          <MissingMarkers spread={spread} origin={origin} zoom={zoom} texts={t} missing={missing} />
          <UndrawnMarkers spread={pageSpread} undrawn={undrawn} origin={origin} zoom={zoom} texts={t} locale={locale} missing={missing} />
          <EmptySlotCues spread={spread} origin={origin} zoom={zoom} texts={t} />
          <svg className="nubo-overlay" width={viewport.width} height={viewport.height} aria-hidden="true">
            <PrintGuides geometry={geometry} origin={origin} zoom={zoom} showPrintMarks={v.showPrintMarks} showGuides={v.showGuides} />
            {crop && <CropOverlay window={crop.win} image={crop.image} origin={origin} zoom={zoom} viewport={viewport} guide={v.cropGuide} />}
            <SelectionOverlay spread={spread} selection={selection} anchorId={ws.anchorNodeId} origin={origin} zoom={zoom} viewport={viewport}
              gesture={v.gesture} showHandles={!cropNode && !textNode} groupFrame={v.groupFrame} seams={seams} snapGuides={v.snapGuides}
              marquee={v.marquee} dropTargetId={v.dropTargetId} texts={t} />
          </svg>
          {v.showGuides && !hideGuides && (
            <UserGuides spread={spread} origin={origin} zoom={zoom} factor={factor} isPrint={geometry.isPrint} selectedGuide={v.selectedGuide}
              draft={v.guideDraft} texts={t} locale={locale} onFocusGuide={(g) => view.getState().set({ selectedGuide: g })} />
          )}
          {!v.showGuides && v.guideDraft && (
            <UserGuides spread={{ verticalGuidesMm: [], horizontalGuidesMm: [] }} origin={origin} zoom={zoom} factor={factor} isPrint={geometry.isPrint}
              selectedGuide={null} draft={v.guideDraft} texts={t} locale={locale} />
          )}
          {crop && (
            <CropBar box={crop.box} viewport={viewport} texts={t} guide={v.cropGuide}
              onGuide={(g) => view.getState().set({ cropGuide: g })} onReset={() => controller.cropReset()}
              onCancel={() => controller.cancelCrop()} onDone={() => controller.commitCrop()} />
          )}
          {textNode && (
            <TextEditor node={textNode} origin={origin} zoom={zoom} texts={t}
              onInput={(text) => controller.textInput(text)} onCommit={() => controller.commitText()} onCancel={() => controller.cancelText()} />
          )}
          {showToolbar && selectionScreenBox && (
            <FloatingToolbar rows={toolbarRows(menuFacts())} box={selectionScreenBox} viewport={viewport} texts={t}
              reasonText={reasonText} onRun={runRow} />
          )}
          {showLoupe && (
            <Loupe doc={doc} spread={spread} surface={surface} zoom={zoom} pointer={hover} docPoint={hoverDoc} isPrint={geometry.isPrint} dpr={dpr} />
          )}
          <div className="nubo-kind-label" data-canvas-chrome="" style={{ left: Math.max(8, origin.x), top: Math.max(4, origin.y - 22) }}>{t.kinds[kind]}</div>
          {showQuick && (
            <BusyQuickStart texts={t} photoCount={usablePhotos} importAvailable={actions.available('importPhotos')} notYet={notYet}
              activity={designActivity} quick={designQuick} locale={locale}
              onImportFolder={() => actions.run('importFolder')} onImportPhotos={() => actions.run('importPhotos')}
              onTemplates={() => { workspace.getState().setLeftTab('templates'); }}
              onLayouts={() => { workspace.getState().setLeftTab('layouts'); }}
              onHide={() => { quickHidden.add(quickKey); setQuickVersion((n) => n + 1); }} />
          )}
        </div>
      </div>
      <ViewBar texts={t} view={v} zoom={zoom} zoomMode={ws.zoomMode} layoutAvailable={layoutAvailable} loupe={loupeActive} caps={caps} notYet={notYet}
        onLayout={(step) => actions.cycleLayout(step)}
        onToggle={(field) => (field === 'loupe' ? dialogs.getState().toggleLoupe() : view.getState().toggle(field))}
        onZoomOut={zoomCommands.zoomOut} onZoomIn={zoomCommands.zoomIn} onFit={zoomCommands.fit} onActual={zoomCommands.actual} />
      {menu && (
        <Menu anchor={{ left: menu.x, top: menu.y, width: 0, height: 0 }} point label={menu.kind === 'layer' ? t.layerActions : t.pageActions}
          items={menuItems()} minWidth={240} onClose={() => setMenu(null)} />
      )}
      <LiveTextSwitchDialog target={v.liveTextSwitch} documentStore={documentStore} locale={locale}
        onClose={() => view.getState().set({ liveTextSwitch: null })} />
    </div>
  );
}
