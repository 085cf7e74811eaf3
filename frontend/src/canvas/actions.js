// The editor actions: what the canvas, its menus and toolbar, the shell's
// layer shortcuts, the page strip and the inspector run on the open spread
// and the current selection. Each runs one edit command through the
// document store (one undo step) and does nothing without a spread; a
// refused command is reported and leaves the document as it was.
//
// Extension points (later areas plug in here instead of editing this file):
// - `registerEditorAction(name, impl)`: adds an action, or replaces a built-in
//   one, for every action set of the window. `impl(ctx, ...args)` gets the
//   context below; the returned function unregisters it. The photo-layout,
//   auto-design, colour-match, look and template areas register `cycleLayout`,
//   `applyLayoutPreset`, the auto-design steps, `refillSpread`, `syncSelectedPhotoColors`, `matchPhotoColorsTo`,
//   `syncOpenSpreadColors`, `syncSpreadColors` and `redesignSpread` this way.
// - `registerDropHandler(kind, handler)`: what a canvas drop of a drag
//   payload {kind, data} does; `handler(ctx, payload, place)` with place
//   {x, y (document units, whole), targetId (the photo frame under the
//   point or null), side ("left" | "right" | null, the fold side)}. Photos
//   ("assets") drop through `dropAssets`; templates ("user-template",
//   "template") and looks ("browser-card") are registered by their areas.
// Context `ctx`: {documentStore, workspace, view, clipboard, notify, texts(),
// locale(), doc(), spread(), geometry(), selection(), selectedNodes(),
// edit(build, {select, success}), actions}.

import { createStore } from 'zustand/vanilla';
import { FRAME_SHAPE_CYCLE, rotatedBounds } from '../render/geometry.js';
import {
  addLayers, removeLayers, transformLayers, editLayers, reorderLayers, groupLayers, ungroupLayers, widenSelectionToGroups,
  canGroupLayers, canUngroupLayers,
} from '../document/commands/layers.js';
import { addInnerSpread, copySpread, moveSpread, updateSpread } from '../document/commands/spreads.js';
import {
  addEchoBackground, automaticFit, foldFor, innerFrame, isPhotoFrame, replaceFramePhoto, groupWindow,
} from '../document/commands/frames.js';
import { fail, isAlbumSpread, isEcho, isNonEmptyText, spreadListCommand, copyLayers, albumSlots } from '../document/commands/common.js';
import { readPostRecord, slideFrame } from '../document/commands/social.js';
import { socialState } from '../social/state.js';
import { createPhotoNode, DEFAULT_SPLIT_COLOR_B, isFullyLocked, isPositionLocked, spreadGeometry, spreadSurfaceKind } from '../document/model.js';
import { combineCommands } from '../document/history.js';
import { feedback as defaultFeedback } from '../ui/feedback.js';
import { currentLocale } from '../i18n/language.js';
import { fillText } from '../i18n/fill.js';
import { canvasViewState } from './view-state.js';
import { layerClipboard } from './clipboard.js';
import { canvasTextsFor } from './texts.js';
import { findSeams, seamGridTransforms } from './seams.js';
import { putResource } from '../document/commands/spreads.js';
import { sanitizeSvg } from '../svg/sanitize.js';
import { isTooComplex, svgErrorTexts, svgRemoveSentence } from '../svg/texts.js';
import { fileUrl } from '../invoke-core/bridge.js';
import { elementTextsFor } from '../elements/texts.js';
import {
  boxOffFaces, calendarInk, calendarLayer, inkForLuminance, insertionArea, luminanceOfLightness, presetText, sceneLightness, shapeLayer,
  sizedElementLayer, textPresetLayer, userAssetInsertion,
} from '../elements/insert.js';
import { pagesOfSpreads } from '../page-strip/model.js';
import { GRID_CELLS, createGridCache, gridsNeeded, sampleUnder } from '../render/text-contrast.js';
import { assetImageUrl } from '../render/graded/inputs.js';
import { visibleFaceRects } from '../document/face-coverage.js';

// ---------------------------------------------------------------------------
// Extension registry

const extensions = new Map();
const dropHandlers = new Map();
const registryStore = createStore(() => ({ version: 0 }));
const bump = () => registryStore.setState({ version: registryStore.getState().version + 1 });

/** Adds or replaces an action for every action set; answers the function that removes it again. */
export function registerEditorAction(name, impl) {
  if (typeof name !== 'string' || name === '' || typeof impl !== 'function') throw new Error('An editor action needs a name and a function');
  if (!extensions.has(name)) extensions.set(name, []);
  extensions.get(name).push(impl);
  bump();
  let done = false;
  return () => {
    if (done) return;
    done = true;
    const list = extensions.get(name);
    const at = list?.lastIndexOf(impl) ?? -1;
    if (at >= 0) list.splice(at, 1);
    if (list && list.length === 0) extensions.delete(name);
    bump();
  };
}

/** Sets what a canvas drop of payload kind `kind` does; answers the remover. */
export function registerDropHandler(kind, handler) {
  if (typeof handler !== 'function') throw new Error(`The drop handler of ${kind} is not a function`);
  if (!dropHandlers.has(kind)) dropHandlers.set(kind, []);
  dropHandlers.get(kind).push(handler);
  bump();
  return () => {
    const list = dropHandlers.get(kind);
    const at = list?.lastIndexOf(handler) ?? -1;
    if (at >= 0) list.splice(at, 1);
    if (list && list.length === 0) dropHandlers.delete(kind);
    bump();
  };
}

/** A store whose version changes when actions or drop handlers are registered (menus follow it). */
export const editorActionRegistry = registryStore;

const extensionOf = (name) => extensions.get(name)?.at(-1) ?? null;

/** Actions another area brings; until it registers them they are not available. */
export const PLUGGED_ACTIONS = Object.freeze([
  'cycleLayout', 'refillSpread', 'redesignSpread', 'syncSelectedPhotoColors', 'matchPhotoColorsTo', 'syncOpenSpreadColors', 'syncSpreadColors',
  'applyLayoutPreset', 'prepareAutoDesign', 'cancelAutoDesignWait', 'planAutoDesign', 'planTemplateAutoDesign', 'commitAutoDesign', 'runAutoDesign',
]);

// ---------------------------------------------------------------------------
// Helpers

const FILL = { full: 'full', leftHalf: 'leftHalf', rightHalf: 'rightHalf' };
const ORDER = { up: 'forward', down: 'backward', top: 'front', bottom: 'back', forward: 'forward', backward: 'backward', front: 'front', back: 'back' };

/** The frame shape `step` places after `shape` in the cycle (an unknown shape counts as rect). */
export function nextFrameShape(shape, step = 1) {
  const at = Math.max(0, FRAME_SHAPE_CYCLE.indexOf(shape));
  const n = FRAME_SHAPE_CYCLE.length;
  return FRAME_SHAPE_CYCLE[(((at + step) % n) + n) % n];
}

/** The photo-group members of the chosen layers added (in layer order after the chosen ones). */
export function withPhotoGroupMembers(spread, ids) {
  const chosen = new Set(ids);
  const groups = new Set(spread.nodes.filter((n) => chosen.has(n.id) && isNonEmptyText(n.photoGroupId)).map((n) => n.photoGroupId));
  const out = [...ids];
  for (const n of spread.nodes) if (!chosen.has(n.id) && groups.has(n.photoGroupId)) out.push(n.id);
  return out;
}

const innerAspect = (node) => {
  const f = innerFrame(node);
  return f.height > 0 ? f.width / f.height : 1;
};

/** Whether two aspect ratios are within 2 % of each other (larger ÷ smaller − 1 ≤ 0.02). */
export const aspectsMatch = (a, b) => Math.max(a, b) / Math.min(a, b) - 1 <= 0.02;

/**
 * The command that swaps the photos of two frames: asset, name, mirror flag
 * and adjustments; crops kept (scale kept, offsets scaled by the frame sizes)
 * when the inner aspects match within 2 %, else a fresh automatic fit.
 */
export function swapPhotosCommand(document, spreadId, aId, bId) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  if (!spread) fail('spreadNotFound', `Spread ${spreadId} does not exist`);
  const a = spread.nodes.find((n) => n.id === aId);
  const b = spread.nodes.find((n) => n.id === bId);
  if (!a || !b) fail('nodeNotFound', `Node ${a ? bId : aId} is not on spread ${spreadId}`);
  if (!isPhotoFrame(a) || !isPhotoFrame(b)) fail('invalidNodes', 'Only two photo frames can swap their photos');
  const keep = aspectsMatch(innerAspect(a), innerAspect(b));
  const swapped = (target, source) => {
    const out = { ...target, assetId: source.assetId, name: source.name, adjustments: structuredClone(source.adjustments) };
    if (source.flipX === undefined) delete out.flipX;
    else out.flipX = source.flipX;
    const frame = innerFrame(target);
    if (keep) {
      const from = innerFrame(source);
      out.contentScale = source.contentScale ?? 1;
      out.contentOffsetX = (source.contentOffsetX ?? 0) * (from.width > 0 ? frame.width / from.width : 1);
      out.contentOffsetY = (source.contentOffsetY ?? 0) * (from.height > 0 ? frame.height / from.height : 1);
    } else {
      const asset = document.assets.find((x) => x.id === source.assetId);
      Object.assign(out, automaticFit({
        asset, width: frame.width, height: frame.height, flipX: source.flipX === true,
        foldX: foldFor(document, spread, frame), rotation: frame.rotation, shape: out,
      }));
    }
    return out;
  };
  return editLayers(document, spreadId, new Map([[aId, () => swapped(a, b)], [bId, () => swapped(b, a)]]), 'historyEditLayers');
}

/** The box "Fill page" gives: the whole surface (a connected carousel's slide), or the page left or right of the fold. */
export function fillBox(document, spread, which, node) {
  const g = spreadGeometry(document, spread);
  if (which === FILL.full) {
    const slide = spreadSurfaceKind(spread) === 'social' ? slideFrame(spread, { anchorX: node.transform.x + node.transform.width / 2 }) : null;
    return slide ?? { x: 0, y: 0, width: g.size.width, height: g.size.height };
  }
  if (!Number.isFinite(g.gutterX)) return null;
  return which === FILL.leftHalf
    ? { x: 0, y: 0, width: g.gutterX, height: g.size.height }
    : { x: g.gutterX, y: 0, width: g.size.width - g.gutterX, height: g.size.height };
}

/**
 * Photos dropped at a point: the distinct existing photos in the given order;
 * with a target frame the first replaces its photo (automatic fit over its
 * frame or group window) and the rest become a row of new frames centred on
 * the point. The row is sized by and kept inside the surface, or on a
 * connected carousel the slide under the point, as if that slide were a post
 * of its own. Answers {command, selected (ids), added (count)}.
 */
export function dropAssetsCommand(document, spreadId, assetIds, x, y, targetId = null) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  if (!spread) fail('spreadNotFound', `Spread ${spreadId} does not exist`);
  const byId = new Map(document.assets.map((a) => [a.id, a]));
  const photos = [...new Set(assetIds)].map((id) => byId.get(id)).filter(Boolean);
  if (photos.length === 0) fail('assetNotFound', 'None of the dropped photos is in the project');
  const g = spreadGeometry(document, spread);
  const slide = spreadSurfaceKind(spread) === 'social' ? slideFrame(spread, { anchorX: x }) : null;
  const area = slide ?? { x: 0, y: 0, width: g.size.width, height: g.size.height };
  const W = area.width;
  const H = area.height;
  let rest = photos;
  const updaters = new Map();
  const target = targetId ? spread.nodes.find((n) => n.id === targetId && isPhotoFrame(n)) : null;
  if (target) {
    const asset = rest[0];
    rest = rest.slice(1);
    const members = isNonEmptyText(target.photoGroupId) ? spread.nodes.filter((n) => n.photoGroupId === target.photoGroupId) : [];
    const frame = members.length >= 2 ? groupWindow(members) : innerFrame(target);
    const content = automaticFit({
      asset, width: frame.width, height: frame.height, foldX: foldFor(document, spread, frame), rotation: frame.rotation, shape: members.length >= 2 ? null : target,
      members: members.length >= 2 ? members : null,
    });
    updaters.set(target.id, (n) => replaceFramePhoto(n, asset, content));
  }
  const added = [];
  if (rest.length > 0) {
    const gap = 0.01 * W;
    const w = Math.min(0.2 * W, (0.9 * W - gap * (rest.length - 1)) / rest.length);
    const sizes = rest.map((p) => ({ w, h: p.width > 0 && p.height > 0 ? Math.min(0.8 * H, (w * p.height) / p.width) : w }));
    const rowWidth = rest.length * w + gap * (rest.length - 1);
    let left = area.x + Math.min(Math.max(0, x - area.x - rowWidth / 2), Math.max(0, W - rowWidth));
    rest.forEach((asset, i) => {
      const { h } = sizes[i];
      const top = area.y + Math.min(Math.max(0, y - area.y - h / 2), Math.max(0, H - h));
      const transform = { x: left, y: top, width: w, height: h, rotation: 0 };
      left += w + gap;
      const node = createPhotoNode({ name: asset.name ?? '', transform, assetId: asset.id });
      const fold = foldFor(document, spread, transform);
      Object.assign(node, automaticFit({ asset, width: w, height: h, foldX: fold }));
      added.push(node);
    });
  }
  const builders = [];
  if (updaters.size > 0) builders.push((doc) => editLayers(doc, spreadId, updaters, 'historyEditLayers'));
  if (added.length > 0) builders.push((doc) => addLayers(doc, spreadId, added));
  const label = added.length > 0 ? 'historyAddLayers' : 'historyEditLayers';
  const command = builders.length === 1 ? builders[0](document) : combineCommands(document, label, builders);
  return { command, selected: added.length > 0 ? added.map((n) => n.id) : [target.id], added: added.length, placed: photos.length };
}


/**
 * Prepared layers added to a spread in one step, their resources first (a
 * resource the project already holds is kept as it is).
 */
export function addLayersCommand(document, spreadId, layers, resources = []) {
  const fresh = (resources ?? []).filter((r) => !(document.resources ?? []).some((x) => x?.id === r.id));
  if (fresh.length === 0) return addLayers(document, spreadId, layers);
  return combineCommands(document, 'historyAddLayers', [
    ...fresh.map((r) => (d) => putResource(d, r)),
    (d) => addLayers(d, spreadId, layers),
  ]);
}

// Previews read for the calendar's ink, kept by URL while the window runs.
const inkGrids = createGridCache();

const COUPLE_PRESETS = new Set(['coupleNames', 'date']);

/** The boxes of what a page already says: its shown texts and lettering pictures (rotated ones by their bounds). */
export function wordingOn(spread) {
  const worded = (n) => n.type === 'text' || (n.type === 'element' && /^typo\b/i.test(n.category ?? ''));
  return (spread?.nodes ?? []).filter((n) => n.visible !== false && worded(n) && n.transform)
    .map((n) => rotatedBounds(n.transform, n.transform.rotation ?? 0));
}

/**
 * The couple's names or date placed where they cover no face the page
 * shows and no text already on it, in warm white or near-black by what lies under them: the photos'
 * previews where they were read before, else each photo's mean lightness
 * from its analysis (read now, the previews serve the next insert).
 */
export function coupleTextPlaced(layer, spread, document, area, geometry, grids = inkGrids) {
  const box = boxOffFaces(layer.transform, area, visibleFaceRects(document, spread), geometry?.safe ?? 0, wordingOn(spread));
  const placed = { ...layer, transform: { ...layer.transform, x: box.x, y: box.y } };
  const top = spread.nodes.reduce((z, n) => Math.max(z, Number.isFinite(n.zIndex) ? n.zIndex : 0), 0);
  const probe = { id: 'ink-probe', type: 'text', transform: placed.transform, zIndex: top + 1 };
  const withProbe = { ...spread, nodes: [...spread.nodes, probe] };
  const assets = Array.isArray(document?.assets) ? document.assets : [];
  const byUrl = new Map();
  for (const n of spread.nodes) {
    const asset = n.type === 'photo' ? assets.find((a) => a.id === n.assetId) : null;
    const url = asset ? assetImageUrl(asset, 'thumb') : null;
    if (url) byUrl.set(url, asset);
  }
  const uniform = new Map();
  const env = {
    assets, width: geometry?.size?.width ?? 0, height: geometry?.size?.height ?? 0,
    grids: {
      get: (url) => {
        const read = grids.get(url);
        if (read) return read;
        if (!uniform.has(url)) {
          const L = sceneLightness(byUrl.get(url));
          uniform.set(url, L === null ? null : new Float32Array(GRID_CELLS * GRID_CELLS).fill(luminanceOfLightness(L)));
        }
        return uniform.get(url);
      },
    },
  };
  const under = sampleUnder(withProbe, probe, env);
  if (typeof Image !== 'undefined') grids.load?.(gridsNeeded(withProbe, [probe], assets))?.catch?.(() => {});
  const ink = under ? inkForLuminance(under.mean) : null;
  return ink ? { ...placed, color: ink } : placed;
}

/**
 * The mean luminance of what a box would sit on if it were placed on top of
 * the page (photos and paper), or null when a preview under it cannot be
 * read. `grids` is a cache with `load` and `get` (tests pass their own).
 */
export async function meanLuminanceUnder(spread, transform, document, geometry, grids = inkGrids) {
  const top = spread.nodes.reduce((z, n) => Math.max(z, Number.isFinite(n.zIndex) ? n.zIndex : 0), 0);
  const probe = { id: 'ink-probe', type: 'text', transform, zIndex: top + 1 };
  const withProbe = { ...spread, nodes: [...spread.nodes, probe] };
  const assets = Array.isArray(document?.assets) ? document.assets : [];
  try {
    await grids.load(gridsNeeded(withProbe, [probe], assets));
  } catch {
    return null;
  }
  const under = sampleUnder(withProbe, probe, { assets, grids, width: geometry?.size?.width ?? 0, height: geometry?.size?.height ?? 0 });
  return under ? under.mean : null;
}

/** Reads an SVG file's text; a failed answer throws "HTTP {status}". */
async function fetchSvgText(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.text();
}

/** The album spreads among a list of ids that are inner spreads, in album order. */
export function innerSpreadIds(document, ids) {
  const chosen = new Set(ids);
  return document.spreads.filter((s) => chosen.has(s.id) && spreadSurfaceKind(s) === 'innerSpread').map((s) => s.id);
}

/** Duplicates inner spreads in one step: each copy after its original, or all after `after` (in order). */
export function duplicateSpreadsCommand(document, ids, { after = null } = {}) {
  const chosen = innerSpreadIds(document, ids);
  if (chosen.length === 0) fail('coverLocked', 'Covers cannot be duplicated');
  const copies = new Map(chosen.map((id) => [id, copySpread(document.spreads.find((s) => s.id === id))]));
  let spreads = [];
  if (after) {
    for (const s of document.spreads) {
      spreads.push(s);
      if (s.id === after) spreads.push(...chosen.map((id) => copies.get(id)));
    }
    if (!document.spreads.some((s) => s.id === after)) spreads = [...document.spreads, ...copies.values()];
  } else {
    for (const s of document.spreads) {
      spreads.push(s);
      if (copies.has(s.id)) spreads.push(copies.get(s.id));
    }
  }
  return { command: spreadListCommand('historyDuplicateSpread', document, spreads), copyIds: chosen.map((id) => copies.get(id).id) };
}

/** Copies of spread records (new ids) put after the spread `after`, else after the last inner spread; one step. */
export function pasteSpreadsCommand(document, records, after = null) {
  const copies = records.filter((r) => spreadSurfaceKind(r) === 'innerSpread').map((r) => copySpread(r));
  if (copies.length === 0) fail('coverLocked', 'Covers cannot be duplicated');
  const album = document.spreads.filter(isAlbumSpread);
  let anchor = after && document.spreads.some((s) => s.id === after) ? after : null;
  if (!anchor) anchor = [...album].reverse().find((s) => spreadSurfaceKind(s) === 'innerSpread')?.id ?? album[0]?.id ?? null;
  const anchorSpread = document.spreads.find((s) => s.id === anchor);
  // a cover as the anchor: the copies go after the front cover, or before the back cover
  let at = document.spreads.indexOf(anchorSpread) + 1;
  if (anchorSpread && spreadSurfaceKind(anchorSpread) === 'backCover') at -= 1;
  const spreads = document.spreads.slice();
  spreads.splice(Math.max(0, at), 0, ...copies);
  return { command: spreadListCommand('historyDuplicateSpread', document, spreads), copyIds: copies.map((c) => c.id) };
}

/** Deletes inner spreads in one step; answers the slideshow clips that went with them. */
export function deleteSpreadsCommand(document, ids) {
  const chosen = new Set(innerSpreadIds(document, ids));
  if (chosen.size === 0) fail('coverLocked', 'Covers cannot be removed');
  let clips = 0;
  for (const show of [document.slideshow, ...(document.otherSlideshows ?? [])]) {
    for (const clip of show?.clips ?? []) if (clip?.source?.kind === 'spread' && chosen.has(clip.source.spreadId)) clips += 1;
  }
  return { command: spreadListCommand('historyRemoveSpread', document, document.spreads.filter((s) => !chosen.has(s.id))), removed: chosen.size, clips };
}

/**
 * Moves inner spreads (kept in their order) to a position among album
 * spreads, counted in the list without them; covers stay. Null when the
 * order would not change.
 */
export function moveSpreadsCommand(document, ids, position) {
  const chosen = new Set(innerSpreadIds(document, ids));
  if (chosen.size === 0) fail('coverLocked', 'Covers cannot be reordered');
  const album = document.spreads.filter(isAlbumSpread);
  const moving = album.filter((s) => chosen.has(s.id));
  const rest = album.filter((s) => !chosen.has(s.id));
  const [lo, hi] = albumSlots(rest);
  const at = Math.min(hi, Math.max(lo, Math.round(Number.isFinite(position) ? position : hi)));
  const next = [...rest.slice(0, at), ...moving, ...rest.slice(at)];
  if (next.every((s, i) => s === album[i])) return null;
  let k = 0;
  const spreads = document.spreads.map((s) => (isAlbumSpread(s) ? next[k++] : s));
  return spreadListCommand('historyReorderSpread', document, spreads);
}

// ---------------------------------------------------------------------------
// The action set

/**
 * The editor actions over a document store and a workspace store. `notify`
 * is the feedback API ({success, warning, error, reportError}); `locale` a
 * function answering the interface language.
 */
export function createEditorActions({
  documentStore, workspace, dialogs = null, view = canvasViewState, clipboard = layerClipboard, notify = defaultFeedback,
  locale = () => { try { return currentLocale(); } catch { return 'vi'; } }, social = socialState,
} = {}) {
  // The copied layer style lives in the dialog store when there is one (it is cleared with the session).
  let ownStyle = null;
  const getStyle = () => (dialogs ? dialogs.getState().copiedStyle : ownStyle);
  const setStyle = (style) => (dialogs ? dialogs.getState().setCopiedStyle(style) : (ownStyle = style));
  const texts = () => canvasTextsFor(locale());
  const doc = () => documentStore.getState().document;
  const spread = () => {
    const d = doc();
    const id = workspace.getState().currentSpreadId;
    return d?.spreads?.find((s) => s.id === id) ?? null;
  };
  const geometry = () => {
    const s = spread();
    try {
      return s ? spreadGeometry(doc(), s) : null;
    } catch {
      return null;
    }
  };
  const selection = () => {
    const s = spread();
    if (!s) return [];
    const ids = new Set(s.nodes.map((n) => n.id));
    return workspace.getState().selectedNodeIds.filter((id) => ids.has(id));
  };
  const selectedNodes = () => {
    const s = spread();
    if (!s) return [];
    const byId = new Map(s.nodes.map((n) => [n.id, n]));
    return selection().map((id) => byId.get(id));
  };
  const report = (error) => notify.reportError(error);
  // The slide of a connected carousel the social stage shows (0 when none is remembered).
  const viewedSlide = (s) => {
    const index = social?.getState().connectedSlide?.[readPostRecord(s).postId];
    return Number.isInteger(index) ? index : 0;
  };
  // Where inserted content goes (see `insertionArea`), the slide in view included.
  const areaFor = (s, options = {}) => insertionArea(doc(), s, selection(), { viewedSlide: viewedSlide(s), ...options });

  /**
   * Runs one edit; a refusal is reported and answers false. `build` may answer
   * a command or {command, ...}; the whole result is answered on success.
   */
  function edit(build) {
    let extra = null;
    try {
      const changed = documentStore.getState().execute((d) => {
        const result = build(d);
        extra = result;
        return result;
      });
      return { changed, result: extra };
    } catch (error) {
      report(error);
      return null;
    }
  }

  const ctx = {
    documentStore, workspace, dialogs, view, clipboard, notify, texts, locale, doc, spread, geometry, selection, selectedNodes, edit,
  };

  const builtIn = {
    copySelected() {
      const s = spread();
      if (!s) return false;
      const ids = withPhotoGroupMembers(s, selection());
      if (ids.length === 0) return false;
      const chosen = new Set(ids);
      clipboard.copy(s.nodes.filter((n) => chosen.has(n.id)));
      notify.success(texts().copied(clipboard.count));
      return true;
    },

    cutSelected() {
      const s = spread();
      if (!s) return false;
      const nodes = selectedNodes().filter((n) => !isFullyLocked(n));
      if (nodes.length === 0) return false;
      const ids = withPhotoGroupMembers(s, nodes.map((n) => n.id));
      const chosen = new Set(ids);
      clipboard.copy(s.nodes.filter((n) => chosen.has(n.id) && !isFullyLocked(n)));
      const done = edit((d) => removeLayers(d, s.id, nodes.map((n) => n.id)));
      if (done) workspace.getState().clearSelection();
      return Boolean(done);
    },

    pasteLayers() {
      const s = spread();
      if (!s) return false;
      if (clipboard.isEmpty) {
        notify.warning(texts().nothingCopied);
        return false;
      }
      const { layers } = clipboard.take(s.id);
      const done = edit((d) => addLayers(d, s.id, layers));
      if (!done) {
        clipboard.giveBack(s.id);
        return false;
      }
      workspace.getState().selectNodes(layers.map((n) => n.id));
      notify.success(texts().pasted(layers.length));
      return true;
    },

    duplicateSelected() {
      const s = spread();
      if (!s) return false;
      const nodes = selectedNodes();
      if (nodes.length === 0) {
        notify.warning(texts().duplicateNeedsLayer);
        return false;
      }
      const g = geometry();
      const shift = Math.max(1, Math.round(0.02 * Math.min(g?.size.width ?? 0, g?.size.height ?? 0)));
      const copies = copyLayers(nodes).map((n) => ({ ...n, transform: { ...n.transform, x: n.transform.x + shift, y: n.transform.y + shift } }));
      const done = edit((d) => addLayers(d, s.id, copies));
      if (done) workspace.getState().selectNodes(copies.map((n) => n.id));
      return Boolean(done);
    },

    nudgeSelected(dx, dy) {
      const s = spread();
      if (!s) return false;
      const nodes = selectedNodes().filter((n) => !isPositionLocked(n));
      if (nodes.length === 0) return false;
      const map = new Map(nodes.map((n) => [n.id, { ...n.transform, x: n.transform.x + dx, y: n.transform.y + dy }]));
      return Boolean(edit((d) => transformLayers(d, s.id, map)));
    },

    deleteSelected() {
      const s = spread();
      if (!s) return false;
      const ids = selectedNodes().filter((n) => !isFullyLocked(n)).map((n) => n.id);
      if (ids.length === 0) return false;
      const done = edit((d) => removeLayers(d, s.id, ids));
      if (done) workspace.getState().clearSelection();
      return Boolean(done);
    },

    reorderSelected(direction) {
      const s = spread();
      const ids = selection();
      if (!s || ids.length === 0) return false;
      return Boolean(edit((d) => reorderLayers(d, s.id, ids, ORDER[direction] ?? direction)));
    },

    rotateSelected90() {
      const s = spread();
      if (!s) return false;
      const nodes = selectedNodes().filter((n) => !isPositionLocked(n));
      if (nodes.length === 0) return false;
      const map = new Map(nodes.map((n) => [n.id, { ...n.transform, rotation: (((n.transform.rotation ?? 0) + 90) % 360 + 360) % 360 }]));
      return Boolean(edit((d) => transformLayers(d, s.id, map)));
    },

    cycleSelectedFrameShape(step = 1) {
      const s = spread();
      if (!s) return false;
      const photos = selectedNodes().filter((n) => n.type === 'photo');
      if (photos.length === 0) return false;
      const map = new Map(photos.map((n) => [n.id, (node) => ({ ...node, frameShape: nextFrameShape(node.frameShape, step) })]));
      return Boolean(edit((d) => editLayers(d, s.id, map, 'historyEditLayers')));
    },

    swapSelectedPhotos() {
      const s = spread();
      if (!s) return false;
      const photos = selectedNodes().filter(isPhotoFrame);
      if (photos.length !== 2 || selection().length !== 2) {
        notify.warning(texts().swapNeedsTwo);
        return false;
      }
      return api.swapPhotos(photos[0].id, photos[1].id);
    },

    swapPhotos(a, b) {
      const s = spread();
      if (!s) return false;
      const done = edit((d) => swapPhotosCommand(d, s.id, a, b));
      if (done) notify.success(texts().swapped);
      return Boolean(done);
    },

    fillPage(which = FILL.full) {
      const s = spread();
      const first = selectedNodes()[0];
      if (!s || !first) return false;
      const box = fillBox(doc(), s, which, first);
      if (!box) {
        notify.warning(texts().halfNeedsFold);
        return false;
      }
      return Boolean(edit((d) => transformLayers(d, s.id, new Map([[first.id, { ...box, rotation: first.transform.rotation ?? 0 }]]))));
    },

    toggleSelectedClip() {
      const s = spread();
      const nodes = selectedNodes();
      if (!s || nodes.length === 0) return false;
      const map = new Map(nodes.map((n) => [n.id, (node) => ({ ...node, clipToBelow: node.clipToBelow !== true })]));
      return Boolean(edit((d) => editLayers(d, s.id, map, 'historyEditLayers')));
    },

    groupSelected() {
      const s = spread();
      if (!s) return false;
      const ids = selection();
      if (ids.length < 2) {
        notify.warning(texts().groupNeedsTwo);
        return false;
      }
      const done = edit((d) => groupLayers(d, s.id, ids));
      if (!done) return false;
      const after = spread();
      const members = after.nodes.filter((n) => n.groupId === done.result.groupId).map((n) => n.id);
      workspace.getState().selectNodes(members);
      notify.success(texts().grouped(members.length));
      return true;
    },

    ungroupSelected() {
      const s = spread();
      const ids = selection();
      if (!s || ids.length === 0) return false;
      const groups = new Set(s.nodes.filter((n) => ids.includes(n.id) && isNonEmptyText(n.groupId)).map((n) => n.groupId));
      const members = s.nodes.filter((n) => groups.has(n.groupId)).map((n) => n.id);
      const done = edit((d) => ungroupLayers(d, s.id, ids));
      if (!done) return false;
      workspace.getState().selectNodes(members);
      notify.success(texts().ungrouped);
      return true;
    },

    toggleAnchorOnSelection(id = null) {
      const ws = workspace.getState();
      const target = id ?? selection()[0];
      if (!target) return false;
      ws.setAnchorNode(ws.anchorNodeId === target ? null : target);
      return true;
    },

    toggleDepthOverlay(id) {
      const s = spread();
      if (!s) return false;
      return Boolean(edit((d) => editLayers(d, s.id, new Map([[id, (n) => ({ ...n, depthSubjectOverlay: n.depthSubjectOverlay !== true })]]), 'historyEditLayers')));
    },

    toggleEchoBackground(id) {
      const s = spread();
      if (!s) return false;
      const echoes = s.nodes.filter((n) => isEcho(n) && n.echoOf === id).map((n) => n.id);
      if (echoes.length > 0) {
        return Boolean(edit((d) => {
          const sp = d.spreads.find((x) => x.id === s.id);
          // Echoes are position-locked, never fully: the plain removal takes them.
          return removeLayers(d, sp.id, echoes);
        }));
      }
      return Boolean(edit((d) => addEchoBackground(d, s.id, id, { name: texts().echoName })));
    },

    toggleSplitBackground() {
      const s = spread();
      if (!s) return false;
      return Boolean(edit((d) => updateSpread(d, s.id, (sp) => {
        const bg = { ...(sp.background ?? {}) };
        bg.isSplit = bg.isSplit !== true;
        if (bg.isSplit && !isNonEmptyText(bg.splitColorB)) bg.splitColorB = DEFAULT_SPLIT_COLOR_B;
        return { ...sp, background: bg };
      }, 'historyEditSpread')));
    },

    copyLayerStyle(layer) {
      const node = typeof layer === 'string' ? spread()?.nodes.find((n) => n.id === layer) : layer;
      if (!node) return false;
      setStyle({
        layerEffects: structuredClone(node.layerEffects),
        blendMode: node.blendMode,
        opacity: node.opacity,
        photo: node.type === 'photo' ? { strokeWidth: node.strokeWidth, strokeColor: node.strokeColor } : null,
      });
      notify.success(fillText(texts().styleCopied, { name: node.name || node.type }));
      return true;
    },

    pasteLayerStyle(ids = selection()) {
      const s = spread();
      const style = getStyle();
      if (!s || !style || ids.length === 0) return false;
      const map = new Map(ids.map((id) => [id, (n) => {
        const out = { ...n, layerEffects: structuredClone(style.layerEffects), blendMode: style.blendMode, opacity: style.opacity };
        if (n.type === 'photo' && style.photo) Object.assign(out, style.photo);
        return out;
      }]));
      const done = edit((d) => editLayers(d, s.id, map, 'historyEditLayers'));
      if (done) notify.success(texts().stylePasted);
      return Boolean(done);
    },

    hasLayerStyle: () => getStyle() !== null,


    // Inserting content (Elements and Text tabs, the T key, drops)

    /**
     * What every insertion starts from: the open spread, the texts and the
     * area content goes into. Without an open spread the user is told and
     * nothing is returned.
     */
    insertionTarget(options = {}) {
      const s = spread();
      const words = elementTextsFor(locale());
      if (!s) {
        notify.warning(words.noOpen(words.nounPage));
        return null;
      }
      return { spread: s, words, area: areaFor(s, options) };
    },

    /** Prepared layers (and their resources) added in one step and selected. */
    addLayers(layers, resources = []) {
      const s = spread();
      if (!s || !Array.isArray(layers) || layers.length === 0) return false;
      const done = edit((d) => addLayersCommand(d, s.id, layers, resources));
      if (done) workspace.getState().selectNodes(layers.map((n) => n.id));
      return Boolean(done);
    },

    /**
     * A decoration sized to the target area: {name, category, url | svg,
     * aspect, widthOfPage, maxHeightOfPage, blendMode, resource}. Inline SVG
     * must pass the sanitiser first.
     */
    insertSizedElement(item) {
      const target = api.insertionTarget();
      if (!target) return false;
      const { words, area } = target;
      if (item.svg) {
        try {
          sanitizeSvg(item.svg);
        } catch (error) {
          // A drawing over the drawing budget is told what is too much, in the window's language.
          if (isTooComplex(error)) {
            const told = svgErrorTexts(error, locale());
            notify.failure(told.title, error, { sentences: () => told.message });
          } else notify.failure(words.unsafeSvg, error, { sentences: () => svgRemoveSentence(error, locale()) });
          return false;
        }
      }
      let layer;
      try {
        layer = sizedElementLayer({ ...item, resourceId: item.resource?.id ?? item.resourceId ?? null }, area);
      } catch (error) {
        report(error);
        return false;
      }
      if (!api.addLayers([layer], item.resource ? [item.resource] : [])) return false;
      notify.success(words.inserted);
      return true;
    },

    insertShape(shape) {
      const target = api.insertionTarget();
      if (!target) return false;
      const { words, area } = target;
      const layer = shapeLayer(shape, area, words.shapeLayerName(words.shapeNames[shape] ?? shape));
      if (!api.addLayers([layer])) return false;
      notify.success(words.inserted);
      return true;
    },

    /**
     * A wedding calendar ("week" or "month"); without a wedding date, the
     * document preferences open. Its ink is light or dark by what lies under
     * it: photos and paper, read from the photos' previews.
     */
    async insertCalendar(kind = 'month', { meanLuminance = null } = {}) {
      const target = api.insertionTarget({ carousel: false });
      if (!target) return false;
      const { spread: s, words, area } = target;
      const name = words.calendarNames[kind] ?? words.calendarNames.month;
      const probe = calendarLayer(doc(), kind, area, { words, name });
      if (!probe) {
        notify.warning(words.noDate);
        dialogs?.getState().openPreferences?.('document');
        return false;
      }
      const mean = meanLuminance ?? await meanLuminanceUnder(s, probe.transform, doc(), geometry());
      // The page may have changed while the previews were read.
      if (spread()?.id !== s.id) return false;
      const layer = calendarLayer(doc(), kind, area, { ink: calendarInk(mean), words, name });
      if (!layer || !api.addLayers([layer])) return false;
      notify.success(words.inserted);
      return true;
    },

    /** A live text layer from a preset of the Text tab; the inspector shows its Text tab. */
    insertTextPreset(presetId = 'heading') {
      const target = api.insertionTarget();
      if (!target) return null;
      const { words, area } = target;
      const g = geometry();
      let layer;
      try {
        const text = presetText(presetId, doc(), words);
        layer = textPresetLayer(presetId, { area, isPrint: g?.isPrint !== false, safe: g?.safe ?? 0, text, name: words.presetLabels[presetId] ?? text });
        if (COUPLE_PRESETS.has(presetId)) layer = coupleTextPlaced(layer, target.spread, doc(), area, g);
      } catch (error) {
        report(error);
        return null;
      }
      if (!api.addLayers([layer])) return null;
      workspace.getState().setRightTab?.('text');
      return layer.id;
    },

    /** One of the user's own decorations, logos or lettering; SVG files are read and sanitised first. */
    async insertUserAsset(asset) {
      const words = elementTextsFor(locale());
      const plan = userAssetInsertion(asset);
      if (plan.svgPath) {
        let markup;
        try {
          markup = await fetchSvgText(fileUrl(plan.svgPath));
        } catch (error) {
          notify.error(words.unsafeSvg, error);
          return false;
        }
        return api.insertSizedElement({ ...plan, svg: markup });
      }
      return api.insertSizedElement(plan);
    },

    /** Photos into the single selected frame (else new frames) at the target area's centre. */
    placeAssets(assetIds) {
      const s = spread();
      if (!s) return false;
      const area = areaFor(s);
      const frames = selectedNodes().filter(isPhotoFrame);
      const target = selection().length === 1 && frames.length === 1 ? frames[0].id : null;
      return api.dropAssets(assetIds, area.x + area.width / 2, area.y + area.height / 2, target);
    },

    /** Photos as new frames at the target area's centre. */
    addAssetsAsFrames(assetIds) {
      const s = spread();
      if (!s) return false;
      const area = areaFor(s);
      return api.dropAssets(assetIds, area.x + area.width / 2, area.y + area.height / 2, null);
    },

    dropAssets(assetIds, x, y, targetId = null) {
      const s = spread();
      if (!s) return false;
      const done = edit((d) => dropAssetsCommand(d, s.id, assetIds, x, y, targetId));
      if (!done) return false;
      workspace.getState().selectNodes(done.result.selected);
      notify.success(texts().placed(done.result.placed));
      return true;
    },

    addPhotoSlot() {
      const s = spread();
      const d = doc();
      if (!s) return false;
      const assets = d.assets ?? [];
      if (assets.length === 0) {
        notify.warning(texts().noPhotos);
        return false;
      }
      const usable = assets.filter((a) => a.rejected !== true);
      const pool = usable.length > 0 ? usable : assets;
      const asset = pool[s.nodes.length % pool.length];
      const g = geometry();
      // A carousel's slide by the insertion rule, else the whole surface (never a page of a spread).
      const area = spreadSurfaceKind(s) === 'social' ? areaFor(s) : { x: 0, y: 0, width: g.size.width, height: g.size.height };
      const transform = { x: area.x + 0.34 * area.width, y: area.y + 0.22 * area.height, width: 0.28 * area.width, height: 0.56 * area.height, rotation: 0 };
      const node = createPhotoNode({ name: asset.name ?? '', transform, assetId: asset.id });
      Object.assign(node, automaticFit({ asset, width: transform.width, height: transform.height, foldX: foldFor(d, s, transform) }));
      const done = edit((dd) => addLayers(dd, s.id, [node]));
      if (done) workspace.getState().selectNodes([node.id]);
      return Boolean(done);
    },

    /** The seams of the selection (the inspector's grid section shows their gap). */
    selectionSeams() {
      const s = spread();
      return s ? findSeams(s, selection(), geometry()?.gutterX ?? null) : [];
    },

    /** Equal cells along the seams of an axis ("vertical" or "horizontal"), gaps kept. */
    equalizeSeams(axis = 'vertical') {
      const s = spread();
      if (!s) return false;
      const map = seamGridTransforms(s, api.selectionSeams(), axis, 'equalize', 0, geometry()?.gutterX ?? null);
      if (map.size === 0) return false;
      return Boolean(edit((d) => transformLayers(d, s.id, map)));
    },

    /** One gap (units) between the frames along the seams of an axis. */
    setSeamGap(axis = 'vertical', gap = 0) {
      const s = spread();
      if (!s) return false;
      const map = seamGridTransforms(s, api.selectionSeams(), axis, 'gap', gap, geometry()?.gutterX ?? null);
      if (map.size === 0) return false;
      return Boolean(edit((d) => transformLayers(d, s.id, map)));
    },

    // Page strip and overview
    selectSpread(id) {
      workspace.getState().openSpread(id);
      return true;
    },

    addSpread() {
      if (!doc()) return false;
      const from = workspace.getState().currentSpreadId;
      const done = edit((d) => addInnerSpread(d));
      if (done) workspace.getState().openSpread(done.result.spreadId, { from });
      return Boolean(done);
    },

    addSpreadAt(index) {
      if (!doc()) return false;
      const from = workspace.getState().currentSpreadId;
      const done = edit((d) => addInnerSpread(d, { position: index }));
      if (done) workspace.getState().openSpread(done.result.spreadId, { from });
      return Boolean(done);
    },

    duplicateSpreads(ids, options = {}) {
      if (!doc()) return null;
      const done = edit((d) => duplicateSpreadsCommand(d, ids, options));
      if (!done) return null;
      const copies = done.result.copyIds;
      workspace.getState().openSpread(copies[copies.length - 1]);
      return copies;
    },

    pasteSpreads(records, after = null) {
      if (!doc() || !Array.isArray(records) || records.length === 0) return null;
      const done = edit((d) => pasteSpreadsCommand(d, records, after));
      if (!done) return null;
      const copies = done.result.copyIds;
      workspace.getState().openSpread(copies[copies.length - 1]);
      return copies;
    },

    deleteSpreads(ids) {
      if (!doc()) return false;
      const done = edit((d) => deleteSpreadsCommand(d, ids));
      if (!done) return false;
      const { removed, clips } = done.result;
      if (clips > 0) notify.warning(texts().deletedPages(pagesOfSpreads(removed)), texts().clipsRemoved(clips));
      return true;
    },

    reorderSpreads(from, to) {
      const d = doc();
      if (!d) return false;
      const album = d.spreads.filter(isAlbumSpread);
      const spreadAt = album[from];
      if (!spreadAt) return false;
      return Boolean(edit((dd) => moveSpread(dd, spreadAt.id, to)));
    },

    moveSpreads(ids, position) {
      if (!doc()) return false;
      let moved = false;
      const done = edit((d) => {
        const command = moveSpreadsCommand(d, ids, position);
        moved = command !== null;
        return command ?? { label: 'historyReorderSpread', apply: (x) => x, revert: (x) => x };
      });
      return Boolean(done) && moved;
    },
  };

  // Checks the menus use, as data.
  const checks = {
    canGroup: () => {
      const s = spread();
      return Boolean(s) && canGroupLayers(s, selection());
    },
    canUngroup: () => {
      const s = spread();
      return Boolean(s) && canUngroupLayers(s, selection());
    },
    widen: (ids) => {
      const s = spread();
      return s ? widenSelectionToGroups(s, ids) : ids;
    },
  };

  const api = {
    ctx,
    checks,
    /** Whether an action exists now (built in or registered). */
    available(name) {
      return Boolean(extensionOf(name)) || (typeof builtIn[name] === 'function' && !PLUGGED_ACTIONS.includes(name));
    },
    /** Runs an action by name; an action that is not available says so and answers false. */
    run(name, ...args) {
      const ext = extensionOf(name);
      if (ext) {
        try {
          return ext(ctx, ...args);
        } catch (error) {
          report(error);
          return false;
        }
      }
      if (typeof builtIn[name] === 'function') return builtIn[name](...args);
      notify.warning(texts().notAvailable);
      return false;
    },
    /** Runs the drop handler of a payload's kind; answers whether one took it. */
    drop(payload, place) {
      const handler = dropHandlers.get(payload?.kind)?.at(-1);
      if (handler) {
        try {
          handler(ctx, payload, place);
        } catch (error) {
          report(error);
        }
        return true;
      }
      if (payload?.kind === 'assets' && Array.isArray(payload.data?.assetIds)) {
        return api.run('dropAssets', payload.data.assetIds, place.x, place.y, place.targetId ?? null);
      }
      return false;
    },
    acceptsDrop: (kind) => dropHandlers.has(kind) || kind === 'assets',
  };
  for (const name of [...Object.keys(builtIn), ...PLUGGED_ACTIONS]) {
    if (name === 'hasLayerStyle') {
      api.hasLayerStyle = builtIn.hasLayerStyle;
      continue;
    }
    api[name] = (...args) => api.run(name, ...args);
  }
  ctx.actions = api;
  return api;
}
