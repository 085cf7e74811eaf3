// The canvas's gestures and modes: the press decision, marquee, move with
// snapping, resize, rotation, group resize and rotation, seam and swap
// drags, guides, crop mode and in-place text editing. Every change runs
// through the document store: a gesture opens its transaction at the first
// change, previews on every move, and commits (one undo step) or cancels. An
// error while previewing cancels the gesture and is reported; the document
// stays as it was. No JSX here: the stage component feeds it pointer facts
// and draws from the stores.

import { transformLayers, editLayers, widenSelectionToGroups } from '../document/commands/layers.js';
import { addGuide, moveGuide, removeGuide } from '../document/commands/spreads.js';
import { isPositionLocked, isContentLocked } from '../document/model.js';
import { isVisible, assetAspect } from '../render/geometry.js';
import { photoContentLocked } from '../document/commands/frames.js';
import { boxOfTransform, boundsOfBox, centreOfBox, hitAt, hitBoxes, marqueeHits, rectFromPoints, unionOfBoxes, pointInBox } from './hit.js';
import { snapMove, snapResizeEdges, snapTargets, snapThreshold } from './snapping.js';
import { groupAngle, groupResize, groupRotate, resizeBox, rotationFor, groupFrameOf, MIN_SIZE } from './transforms.js';

const toMillionths = (v) => Math.round(v * 1e6) / 1e6;
import { cachedSeams, seamDragTransforms } from './seams.js';
import { cropDragged, cropRefusal, cropScaleLimit, cropScaled, cropWindow, clampCrop } from './crop.js';
import { nextCropGuide } from './view-state.js';
import { screenToDoc, wheelFactor } from './viewport.js';
import { clipBases } from '../render/geometry.js';
import { isTextBitmap } from '../design-import/live-text/target.js';

export const DRAG_THRESHOLD = 3;

/** A text to store from the in-place editor: one trailing line break dropped. */
export function editorText(raw) {
  const text = String(raw ?? '').replace(/\r\n?/g, '\n');
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

/**
 * Whether a move of these layers can be shown by moving their drawn groups
 * instead of redrawing the spread: no photo groups, and no layer above
 * clipped to one of them.
 */
export function movesAsPicture(spread, ids) {
  const moving = new Set(ids);
  for (const n of spread.nodes) if (moving.has(n.id) && typeof n.photoGroupId === 'string' && n.photoGroupId !== '') return false;
  for (const [clipped, base] of clipBases(spread)) if (moving.has(base.id) && !moving.has(clipped)) return false;
  return true;
}

/**
 * The controller of one canvas. deps: {documentStore, workspace, view,
 * actions, frame() → {viewport {width, height}, zoom, origin, doc, spread,
 * geometry, factor, isPrint}, live (the page's fast-move hooks:
 * start(doc, spread, ids), move(dx, dy), end()), report(error), onDoubleEmpty}.
 */
export function createCanvasController(deps) {
  const { documentStore, workspace, view } = deps;
  let g = null; // the gesture in progress
  let crop = null; // {nodeId, spreadId, limit, window, aspect, fields, changed}
  let text = null; // {nodeId, spreadId, changed}

  const store = () => documentStore.getState();
  const ws = () => workspace.getState();
  const vs = () => view.getState();
  const frame = () => deps.frame();

  function fail(error) {
    if (store().transactionActive) store().cancel();
    deps.report?.(error);
  }

  function ensureTransaction(label) {
    if (!store().transactionActive) store().begin(label);
  }

  function preview(label, build) {
    try {
      ensureTransaction(label);
      store().preview(build);
      return true;
    } catch (error) {
      abortGesture(error);
      return false;
    }
  }

  function endVisuals() {
    vs().set({ snapGuides: [], marquee: null, dropTargetId: null, groupFrame: null, guideDraft: null, gesture: crop ? 'crop' : null });
  }

  function abortGesture(error) {
    const was = g;
    g = null;
    if (was?.fast) deps.live?.end(false);
    if (store().transactionActive && !crop && !text) store().cancel();
    else if (store().transactionActive && crop && was?.kind === 'crop') {
      store().cancel();
      crop = null;
      vs().set({ cropNodeId: null });
    }
    endVisuals();
    if (error) deps.report?.(error);
  }

  const docPoint = (p) => {
    const f = frame();
    return screenToDoc(p, f.origin, f.zoom);
  };

  function spreadNow() {
    return frame().spread;
  }

  function visibleSelected(spread) {
    const chosen = new Set(ws().selectedNodeIds);
    return spread.nodes.filter((n) => chosen.has(n.id) && isVisible(n));
  }

  // -------------------------------------------------------------------------
  // Crop mode

  function enterCrop(nodeId) {
    const spread = spreadNow();
    if (!spread || text || (store().transactionActive && !crop)) return false;
    const node = spread.nodes.find((n) => n.id === nodeId);
    if (!node || cropRefusal(node, spread.nodes)) return false;
    if (crop) commitCrop();
    const asset = frame().doc.assets.find((a) => a.id === node.assetId);
    crop = {
      nodeId, spreadId: spread.id, limit: cropScaleLimit(node.contentScale), window: cropWindow(node, spread.nodes), aspect: assetAspect(asset),
      fields: { contentScale: node.contentScale ?? 1, contentOffsetX: node.contentOffsetX ?? 0, contentOffsetY: node.contentOffsetY ?? 0 },
    };
    ws().selectNodes([nodeId]);
    vs().set({ cropNodeId: nodeId, gesture: 'crop', editingTextId: null });
    return true;
  }

  function applyCrop(fields) {
    if (!crop) return;
    const same = ['contentScale', 'contentOffsetX', 'contentOffsetY'].every((k) => Math.abs((fields[k] ?? 0) - (crop.fields[k] ?? 0)) < 1e-9);
    if (same && !store().transactionActive) return;
    const { nodeId, spreadId } = crop;
    try {
      ensureTransaction('historyAdjustPhoto');
      store().preview((base) => editLayers(base, spreadId, new Map([[nodeId, (n) => ({ ...n, ...fields })]]), 'historyAdjustPhoto'));
      crop.fields = fields;
    } catch (error) {
      cancelCrop();
      deps.report?.(error);
    }
  }

  function commitCrop() {
    if (!crop) return;
    crop = null;
    if (store().transactionActive) store().commit();
    vs().set({ cropNodeId: null, gesture: g ? vs().gesture : null });
  }

  function cancelCrop() {
    if (!crop) return;
    crop = null;
    if (store().transactionActive) store().cancel();
    vs().set({ cropNodeId: null, gesture: null });
  }

  function cropWheel(dy) {
    if (!crop) return;
    applyCrop(cropScaled(crop.window, crop.aspect, crop.fields, wheelFactor(dy), crop.limit));
  }

  function cropReset() {
    if (!crop) return;
    applyCrop(clampCrop(crop.window, crop.aspect, { contentScale: 1, contentOffsetX: 0, contentOffsetY: 0 }, crop.limit));
  }

  // -------------------------------------------------------------------------
  // Text editing in place

  function startTextEdit(nodeId) {
    const spread = spreadNow();
    if (!spread || store().transactionActive) return false;
    const node = spread.nodes.find((n) => n.id === nodeId);
    if (!node || node.type !== 'text' || isContentLocked(node)) return false;
    if (crop) commitCrop();
    if (node.useRasterFallback === true) {
      if (isTextBitmap(node)) vs().set({ liveTextSwitch: { spreadId: spread.id, nodeId } });
      return false;
    }
    text = { nodeId, spreadId: spread.id };
    ws().selectNodes([nodeId]);
    vs().set({ editingTextId: nodeId, cropNodeId: null });
    return true;
  }

  function textInput(raw) {
    if (!text) return;
    const value = editorText(raw);
    const { nodeId, spreadId } = text;
    try {
      ensureTransaction('historyEditText');
      store().preview((base) => editLayers(base, spreadId, new Map([[nodeId, (n) => ({ ...n, text: value })]]), 'historyEditText'));
    } catch (error) {
      text = null;
      if (store().transactionActive) store().cancel();
      vs().set({ editingTextId: null });
      deps.report?.(error);
    }
  }

  function commitText() {
    if (!text) return;
    text = null;
    if (store().transactionActive) store().commit();
    vs().set({ editingTextId: null });
  }

  function cancelText() {
    if (!text) return;
    text = null;
    if (store().transactionActive) store().cancel();
    vs().set({ editingTextId: null });
  }

  // -------------------------------------------------------------------------
  // Press decision

  /**
   * A press on the stage. info: {x, y (viewport px), button, shift, mod
   * (Ctrl or ⌘), alt, target: {kind: "handle" | "grip" | "seam" | "ruler" |
   * "guide", name, axis, index, id} or null}. Answers whether a gesture started.
   */
  function press(info) {
    if (g) return false;
    const f = frame();
    const spread = f.spread;
    const p = { x: info.x, y: info.y };
    const d = screenToDoc(p, f.origin, f.zoom);
    // 1. pan
    if (info.button === 1 || vs().spaceHeld) {
      g = { kind: 'pan', start: p, startPan: { ...ws().pan } };
      vs().set({ gesture: 'pan' });
      return true;
    }
    if (info.button !== 0 || !spread || !f.geometry) return false;
    // guides: from a ruler (new) or a guide line
    if (info.target?.kind === 'ruler' || info.target?.kind === 'guide') {
      if (store().transactionActive) return false;
      const axis = info.target.axis;
      const isNew = info.target.kind === 'ruler';
      if (isNew && !vs().showGuides) vs().set({ showGuides: true });
      const list = axis === 'vertical' ? spread.verticalGuidesMm ?? [] : spread.horizontalGuidesMm ?? [];
      const index = isNew ? list.length : info.target.index;
      g = { kind: 'guide', axis, isNew, index, spreadId: spread.id, moved: false, start: p, startMm: isNew ? null : list[index] };
      vs().set({ gesture: 'guide', selectedGuide: isNew ? null : { axis, index }, guideDraft: isNew ? { axis, position: axis === 'vertical' ? d.x : d.y, index, overRuler: true } : null });
      return true;
    }
    // 2. crop mode
    if (crop) {
      const node = spread.nodes.find((n) => n.id === crop.nodeId);
      const inside = node && (pointInBox(d, boxOfTransform(node.transform)) || pointInBox(d, { ...crop.window, rotation: crop.window.rotation ?? 0 }));
      if (inside || info.target?.kind === 'crop') {
        g = { kind: 'crop', start: d, fields: { ...crop.fields } };
        return true;
      }
      commitCrop();
    }
    if (text) commitText();
    if (store().transactionActive) return false;
    const selected = ws().selectedNodeIds;
    // 3. seam grip
    if (info.target?.kind === 'seam' && selected.length > 1) {
      const seam = cachedSeams(spread, selected, f.geometry.gutterX).find((s) => s.id === info.target.id);
      if (seam) {
        g = { kind: 'seam', seam, start: d, spreadId: spread.id, base: spread };
        vs().set({ gesture: 'resize' });
        return true;
      }
    }
    // 4. handles
    if (info.target?.kind === 'handle' || info.target?.kind === 'grip') {
      const sel = visibleSelected(spread);
      if (sel.length > 1) {
        const movable = sel.filter((n) => !isPositionLocked(n));
        if (movable.length > 0) {
          const box = groupFrameOf(movable.map((n) => boxOfTransform(n.transform)));
          const layers = movable.map((n) => ({ id: n.id, transform: { ...n.transform } }));
          if (info.target.kind === 'grip') {
            g = { kind: 'grotate', frame: box, centre: centreOfBox(box), press: d, layers, spreadId: spread.id };
            vs().set({ gesture: 'rotate', groupFrame: { ...box, rotation: 0 } });
          } else {
            g = { kind: 'gresize', frame: box, handle: info.target.name, layers, spreadId: spread.id, ids: new Set(layers.map((l) => l.id)) };
            vs().set({ gesture: 'resize' });
          }
          return true;
        }
      } else if (sel.length === 1 && !isPositionLocked(sel[0])) {
        const node = sel[0];
        const box = boxOfTransform(node.transform);
        if (info.target.kind === 'grip') {
          g = { kind: 'rotate', id: node.id, box, centre: centreOfBox(box), press: d, spreadId: spread.id };
          vs().set({ gesture: 'rotate' });
        } else {
          g = { kind: 'resize', id: node.id, box, handle: info.target.name, spreadId: spread.id };
          vs().set({ gesture: 'resize' });
        }
        return true;
      }
    }
    const boxes = hitBoxes(spread);
    const hit = hitAt(boxes, d);
    // 5. marquee from empty canvas
    if (!hit) {
      const additive = info.shift || info.mod;
      const before = [...selected];
      if (!additive) ws().clearSelection();
      g = { kind: 'marquee', start: d, startScreen: p, additive, before, active: false, boxes };
      vs().set({ gesture: 'marquee' });
      return true;
    }
    const node = spread.nodes.find((n) => n.id === hit.id);
    // 6. swap drag
    if (info.alt && node.type === 'photo') {
      ws().selectNodes([node.id]);
      g = { kind: 'swap', source: node.id, boxes, spreadId: spread.id };
      vs().set({ gesture: 'swap' });
      return true;
    }
    // 7. selection
    let remember = null;
    if (info.shift || info.mod) {
      ws().selectNodes(widenSelectionToGroups(spread, [node.id]), 'toggle');
      if (!ws().selectedNodeIds.includes(node.id)) return false;
    } else if (selected.includes(node.id)) {
      if (selected.length > 1) remember = node.id;
    } else {
      ws().selectNodes(widenSelectionToGroups(spread, [node.id]));
    }
    // 8. move
    const chosen = new Set(ws().selectedNodeIds);
    const moving = spread.nodes.filter((n) => chosen.has(n.id) && !isPositionLocked(n));
    g = {
      kind: 'move', startScreen: p, start: d, remember, started: false, spreadId: spread.id,
      layers: moving.map((n) => ({ id: n.id, transform: { ...n.transform } })),
      bounds: unionOfBoxes(moving.map((n) => boxOfTransform(n.transform))),
      fast: false,
    };
    return true;
  }

  // -------------------------------------------------------------------------
  // Moves

  function targetsFor(spread, exclude) {
    const f = frame();
    return snapTargets({ geometry: f.geometry, spread, showGuides: vs().showGuides, factor: f.factor, exclude });
  }

  function move(info) {
    if (!g) return;
    const f = frame();
    const p = { x: info.x, y: info.y };
    const d = screenToDoc(p, f.origin, f.zoom);
    const threshold = snapThreshold(f.zoom, info.mod);
    switch (g.kind) {
      case 'pan':
        ws().setPan({ x: g.startPan.x + p.x - g.start.x, y: g.startPan.y + p.y - g.start.y });
        break;
      case 'marquee': {
        if (!g.active && Math.abs(p.x - g.startScreen.x) < DRAG_THRESHOLD && Math.abs(p.y - g.startScreen.y) < DRAG_THRESHOLD) return;
        g.active = true;
        const rect = rectFromPoints(g.start, d);
        const spread = f.spread;
        const found = widenSelectionToGroups(spread, marqueeHits(g.boxes, rect));
        const ids = g.additive ? [...g.before, ...found.filter((id) => !g.before.includes(id))] : found;
        ws().selectNodes(ids);
        vs().set({ marquee: rect });
        break;
      }
      case 'move': {
        if (!g.started) {
          if (Math.abs(p.x - g.startScreen.x) < DRAG_THRESHOLD && Math.abs(p.y - g.startScreen.y) < DRAG_THRESHOLD) return;
          if (g.layers.length === 0) return;
          g.started = true;
          const spread = f.spread;
          g.targets = targetsFor(spread, new Set(g.layers.map((l) => l.id)));
          vs().set({ gesture: 'move' });
          if (deps.live && movesAsPicture(spread, g.layers.map((l) => l.id))) {
            g.fast = true;
            deps.live.start(f.doc, spread, g.layers.map((l) => l.id));
          }
        }
        const snapped = snapMove(g.bounds, d.x - g.start.x, d.y - g.start.y, g.targets, threshold);
        // Positions to a millionth of a unit: an edge snapped to the fold lies on it, not a rounding error beside it.
        const map = new Map(g.layers.map((l) => [l.id, { ...l.transform, x: toMillionths(l.transform.x + snapped.dx), y: toMillionths(l.transform.y + snapped.dy) }]));
        if (!preview('historyTransformLayers', (base) => transformLayers(base, g.spreadId, map))) return;
        if (g?.fast) deps.live.move(snapped.dx, snapped.dy);
        vs().set({ snapGuides: snapped.lines });
        break;
      }
      case 'resize': {
        const keepAspect = info.shift || vs().lockAspect;
        let box = resizeBox(g.box, g.handle, d, { keepAspect, fromCentre: info.alt, min: MIN_SIZE });
        let lines = [];
        if (Math.abs(g.box.rotation ?? 0) < 1e-9 && !keepAspect && !info.alt) {
          const snapped = snapResizeEdges(box, g.handle, targetsFor(f.spread, new Set([g.id])), threshold, MIN_SIZE);
          box = snapped.box;
          lines = snapped.lines;
        }
        vs().set({ snapGuides: lines });
        if (!store().transactionActive && ['x', 'y', 'width', 'height'].every((k) => Math.abs(box[k] - g.box[k]) < 1e-9)) return;
        preview('historyTransformLayers', (base) => transformLayers(base, g.spreadId, new Map([[g.id, box]])));
        break;
      }
      case 'rotate': {
        const rotation = rotationFor(g.box.rotation, g.centre, g.press, d, { stepped: info.shift });
        if (!store().transactionActive && rotation === (g.box.rotation ?? 0)) return;
        preview('historyTransformLayers', (base) => transformLayers(base, g.spreadId, new Map([[g.id, { ...g.box, rotation }]])));
        break;
      }
      case 'gresize': {
        const keepAspect = info.shift || vs().lockAspect;
        let next = resizeBox({ ...g.frame, rotation: 0 }, g.handle, d, { keepAspect, fromCentre: info.alt, min: MIN_SIZE });
        let lines = [];
        if (!keepAspect && !info.alt) {
          const snapped = snapResizeEdges(next, g.handle, targetsFor(f.spread, g.ids), threshold, MIN_SIZE);
          next = snapped.box;
          lines = snapped.lines;
        }
        vs().set({ snapGuides: lines });
        const map = groupResize(g.frame, next, g.layers);
        preview('historyTransformLayers', (base) => transformLayers(base, g.spreadId, map));
        break;
      }
      case 'grotate': {
        const angle = groupAngle(g.centre, g.press, d, { stepped: info.shift });
        vs().set({ groupFrame: { ...g.frame, rotation: angle } });
        if (!store().transactionActive && angle === 0) return;
        preview('historyTransformLayers', (base) => transformLayers(base, g.spreadId, groupRotate(g.centre, angle, g.layers)));
        break;
      }
      case 'seam': {
        const travel = g.seam.axis === 'vertical' ? d.x - g.start.x : d.y - g.start.y;
        const map = seamDragTransforms(g.base, g.seam, travel);
        if (!map) return;
        preview('historyTransformLayers', (doc) => transformLayers(doc, g.spreadId, map));
        break;
      }
      case 'swap': {
        const hit = hitAt(g.boxes, d);
        const target = hit && hit.type === 'photo' && hit.id !== g.source ? hit.id : null;
        if (vs().dropTargetId !== target) vs().set({ dropTargetId: target });
        break;
      }
      case 'crop': {
        if (!crop) return;
        applyCrop(cropDragged(crop.window, crop.aspect, g.fields, d.x - g.start.x, d.y - g.start.y, crop.limit));
        break;
      }
      case 'guide': {
        const position = g.axis === 'vertical' ? d.x : d.y;
        const overRuler = g.axis === 'vertical' ? p.x < 0 : p.y < 0;
        if (!g.isNew && !g.moved && Math.abs(p.x - g.start.x) < 1 && Math.abs(p.y - g.start.y) < 1) return;
        g.moved = true;
        g.position = position;
        g.overRuler = overRuler;
        vs().set({ guideDraft: { axis: g.axis, position, index: g.index, overRuler } });
        break;
      }
      default:
        break;
    }
  }

  // -------------------------------------------------------------------------
  // Release and cancel

  function release() {
    if (!g) return;
    const was = g;
    g = null;
    try {
      switch (was.kind) {
        case 'move':
          if (!was.started) {
            if (was.remember) ws().selectNodes([was.remember]);
            break;
          }
          if (was.fast) deps.live.end(true);
          if (store().transactionActive) store().commit();
          break;
        case 'resize':
        case 'rotate':
        case 'gresize':
        case 'grotate':
        case 'seam':
          if (store().transactionActive) store().commit();
          break;
        case 'swap': {
          const target = vs().dropTargetId;
          if (target) deps.actions.swapPhotos(was.source, target);
          break;
        }
        case 'guide':
          finishGuide(was);
          break;
        default:
          break;
      }
    } catch (error) {
      if (store().transactionActive && !crop && !text) store().cancel();
      deps.report?.(error);
    }
    endVisuals();
  }

  function finishGuide(was) {
    const f = frame();
    if (!f.spread || f.spread.id !== was.spreadId) return;
    const factor = f.factor;
    const run = (build) => {
      try {
        store().execute(build);
        return true;
      } catch (error) {
        deps.report?.(error);
        return false;
      }
    };
    if (was.isNew) {
      if (!was.moved || was.overRuler) {
        vs().set({ selectedGuide: null });
        return;
      }
      if (run((doc) => addGuide(doc, was.spreadId, was.axis, was.position / factor))) vs().set({ selectedGuide: { axis: was.axis, index: was.index } });
      return;
    }
    if (!was.moved) {
      vs().set({ selectedGuide: { axis: was.axis, index: was.index } });
      return;
    }
    if (was.overRuler) {
      if (run((doc) => removeGuide(doc, was.spreadId, was.axis, was.index))) vs().set({ selectedGuide: null });
      return;
    }
    if (run((doc) => moveGuide(doc, was.spreadId, was.axis, was.index, was.position / factor))) vs().set({ selectedGuide: { axis: was.axis, index: was.index } });
  }

  /** Pointer cancel or Escape: the gesture's transaction is cancelled, a marquee restores the selection. */
  function cancelGesture() {
    if (!g) return false;
    const was = g;
    g = null;
    if (was.fast) deps.live.end(false);
    if (was.kind === 'marquee') ws().selectNodes(was.before);
    if (was.kind === 'crop') {
      // a crop drag ends; crop mode stays with its earlier changes
      endVisuals();
      return true;
    }
    if (store().transactionActive && !crop && !text) store().cancel();
    endVisuals();
    return true;
  }

  /** Leaving the spread: a gesture ends with commit, crop commits, text closes, a guide drag is abandoned. */
  function leaveSpread() {
    if (g?.kind === 'guide') {
      g = null;
      vs().set({ selectedGuide: null });
      endVisuals();
    } else if (g) {
      release();
    }
    vs().set({ selectedGuide: null });
    if (crop) commitCrop();
    if (text) commitText();
  }

  /** The cropped layer disappeared: the crop is cancelled. */
  function checkCropLayer(spread) {
    if (crop && !spread?.nodes.some((n) => n.id === crop.nodeId)) cancelCrop();
    if (text && !spread?.nodes.some((n) => n.id === text.nodeId)) cancelText();
  }

  function removeSelectedGuide() {
    const sel = vs().selectedGuide;
    const spread = spreadNow();
    if (!sel || !spread) return false;
    try {
      store().execute((doc) => removeGuide(doc, spread.id, sel.axis, sel.index));
      vs().set({ selectedGuide: null });
      return true;
    } catch (error) {
      deps.report?.(error);
      return false;
    }
  }

  return {
    press,
    move,
    release,
    cancelGesture,
    leaveSpread,
    checkCropLayer,
    removeSelectedGuide,
    enterCrop,
    commitCrop,
    cancelCrop,
    cropWheel,
    cropReset,
    nextCropGuide: () => vs().set({ cropGuide: nextCropGuide(vs().cropGuide) }),
    startTextEdit,
    textInput,
    commitText,
    cancelText,
    get gesture() { return g?.kind ?? null; },
    get cropping() { return crop; },
    get editing() { return text; },
    cropRefusalOf: (node, nodes) => cropRefusal(node, nodes),
    photoContentLocked,
  };
}
