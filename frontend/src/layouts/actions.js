// The editor actions of photo layouts and auto design: applying a layout to
// the open spread, cycling layouts, redesigning one spread, and auto design
// (wait for photo analysis, plan, review, commit). Each change is one
// document command with its history label; a refused or failed change is a
// toast and leaves the document as it was.
//
// They plug into the editor's action set with `registerLayoutEditorActions`.

import { createPhotoNode, isPositionLocked, spreadGeometry, spreadSurfaceKind } from '../document/model.js';
import { replaceAlbum, replaceSpread } from '../document/commands/spreads.js';
import { transformLayers } from '../document/commands/layers.js';
import { assignPhotosToFrames, automaticFit, innerFrame } from '../document/commands/frames.js';
import { isEcho, isNonEmptyText } from '../document/commands/common.js';
import { sampleLines } from '../document/commands/names.js';
import { fillText } from '../i18n/fill.js';
import { layoutForApply, layoutsFor, pageModeOf } from './presets.js';
import { detectAlbumGenre, genreById } from './genre.js';
import { layoutNamesFor, templateCatalog } from '../templates/catalog/catalog.js';
import { sharedCurationStore } from '../templates/catalog/marks.js';
import { TEMPLATE_LIBRARIES, bareCoverSides, dressPlanWithTemplates, readTemplateLibraries, templateIndex } from './template-design.js';
import {
  arrangementSignature, documentCategory, exactCandidatesSorted, framedContent, innerAspect, planLayoutAlbum, redistribute, slotBoxes,
} from './planner.js';
import { layoutTextsFor } from './texts.js';
import { autoDesignStore, endQuickDesign, quickDesignPhase, setQuickDesign } from '../editor-state/auto-design.js';

const plural = (n) => (n === 1 ? '' : 's');
const textsOf = (ctx) => layoutTextsFor(ctx.locale());

/** The name of a new empty photo frame (1-based slot index). */
export const photoFrameName = (n) => `Khung ảnh ${n}`;

// ---------------------------------------------------------------------------
// Applying a layout

const isMovable = (n) => n.type === 'photo' && n.isBackground !== true && !isEcho(n) && !isNonEmptyText(n.photoGroupId)
  && !isPositionLocked(n) && n.locked !== true && (n.lockMode ?? 'none') === 'none';

/** Photos not rejected and on no spread of the document, in photo-list order. */
export function unplacedPhotos(document) {
  const placed = new Set();
  for (const s of document.spreads) for (const n of s.nodes) if (n.type === 'photo' && isNonEmptyText(n.assetId)) placed.add(n.assetId);
  return document.assets.filter((a) => a.rejected !== true && !placed.has(a.id));
}

/**
 * The command that applies a layout record ({id, category, slotCount, slots
 * {x, y, w, h, r, s}}) to a spread: {command, removed (frames taken off)}.
 */
export function applyLayoutCommand(document, spreadId, layout) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  if (!spread) throw Object.assign(new Error(`Spread ${spreadId} does not exist`), { name: 'DocumentCommandError', code: 'spreadNotFound' });
  const g = spreadGeometry(document, spread);
  const W = g.size.width;
  const H = g.size.height;
  const assets = new Map(document.assets.map((a) => [a.id, a]));
  const rating = (n) => (isNonEmptyText(n.assetId) ? assets.get(n.assetId)?.rating ?? 0 : -1);
  let movable = spread.nodes.filter(isMovable);
  const removed = new Set();
  if (movable.length > layout.slots.length) {
    const ranked = movable.map((n, i) => ({ n, i })).sort((a, b) => rating(b.n) - rating(a.n) || a.i - b.i);
    ranked.slice(layout.slots.length).forEach(({ n }) => removed.add(n.id));
    movable = movable.filter((n) => !removed.has(n.id));
  }
  const boxes = layout.slots.map((s) => ({ x: s.x * W, y: s.y * H, width: s.w * W, height: s.h * H, rotation: s.r ?? 0 }));
  const frames = boxes.map((b) => ({ aspect: b.width / b.height, area: b.width * b.height }));
  const candidates = movable.map((n) => {
    const asset = isNonEmptyText(n.assetId) ? assets.get(n.assetId) : null;
    return { id: n.id, width: asset?.width ?? n.transform.width, height: asset?.height ?? n.transform.height, rating: rating(n) };
  });
  const assigned = assignPhotosToFrames(frames, candidates, { hero: true });
  const byId = new Map(movable.map((n) => [n.id, n]));
  const fillList = unplacedPhotos(document);
  const radiusFor = (shape, own) => (shape === 'rounded' ? 0.015 * H : own);
  const slotNodes = boxes.map((box, i) => {
    const shape = layout.slots[i].s;
    const node = assigned[i] ? byId.get(assigned[i]) : null;
    if (node) {
      const out = { ...node, transform: { ...box }, frameShape: shape ?? node.frameShape, cornerRadius: shape ? radiusFor(shape, node.cornerRadius ?? 0) : node.cornerRadius };
      const asset = isNonEmptyText(node.assetId) ? assets.get(node.assetId) : null;
      if (asset) {
        const inner = innerFrame(out);
        const fit = automaticFit({
          asset, width: inner.width, height: inner.height, flipX: out.flipX === true, scale: out.contentScale ?? 1,
          foldX: spreadSurfaceKind(spread) === 'innerSpread' ? g.gutterX - inner.x : null, rotation: inner.rotation, shape: out,
        });
        Object.assign(out, fit);
      }
      return out;
    }
    const photo = fillList.shift() ?? null;
    const fresh = createPhotoNode({
      name: photo ? photo.name ?? '' : photoFrameName(i + 1),
      transform: { ...box },
      assetId: photo ? photo.id : '',
      frameShape: shape ?? 'rect',
      cornerRadius: shape ? radiusFor(shape, 0) : 0,
    });
    return photo ? { ...fresh, ...framedContent(document, spread, fresh, photo, true) } : fresh;
  });
  const slotIds = new Set(slotNodes.map((n) => n.id));
  const removedEchoes = new Set(spread.nodes.filter((n) => isEcho(n) && removed.has(n.echoOf)).map((n) => n.id));
  const keep = (n) => !removed.has(n.id) && !removedEchoes.has(n.id) && !slotIds.has(n.id);
  const photos = spread.nodes.filter((n) => n.type === 'photo' && keep(n));
  const nodes = [
    ...photos.filter((n) => n.isBackground === true || isEcho(n)),
    ...slotNodes,
    ...photos.filter((n) => n.isBackground !== true && !isEcho(n)),
    ...spread.nodes.filter((n) => n.type !== 'photo' && keep(n)),
  ];
  return { command: replaceSpread(document, { ...spread, nodes }, 'historyApplyLayout'), removed: removed.size };
}

function applyLayoutPreset(ctx, layout) {
  const spread = ctx.spread();
  if (!spread || !layout) return false;
  const t = textsOf(ctx);
  let removed = 0;
  const done = ctx.edit((d) => {
    const r = applyLayoutCommand(d, spread.id, layout);
    removed = r.removed;
    return r.command;
  });
  if (!done) return false;
  const title = fillText(t.applied, { n: layout.slotCount ?? layout.slots.length });
  if (removed > 0) ctx.notify.warning(title, fillText(t.tookOff, { n: removed, s: plural(removed) }));
  else ctx.notify.success(title);
  return true;
}

// ---------------------------------------------------------------------------
// Cycling layouts

const cyclePositions = new Map();

/**
 * The frames a layout cycle moves: photo layers that are not backgrounds.
 * A frame whose position is locked stays where it is and is not counted, as
 * when a layout is applied; counted, it would hold a slot it never moves
 * into and leave that slot empty.
 */
export const cycledFrames = (spread) => spread.nodes.filter((n) => n.type === 'photo' && n.isBackground !== true && !isPositionLocked(n));

/** Frames sorted by ln(aspect) and the candidates' slot boxes likewise: the transform each frame takes. */
export function cycleTransforms(document, spread, layout) {
  const g = spreadGeometry(document, spread);
  const assets = new Map(document.assets.map((a) => [a.id, a]));
  const frames = cycledFrames(spread)
    .map((n, i) => {
      const a = isNonEmptyText(n.assetId) ? assets.get(n.assetId) : null;
      const aspect = a ? a.width / a.height : n.transform.width / n.transform.height;
      return { n, i, k: Math.log(aspect) };
    })
    .sort((a, b) => a.k - b.k || a.i - b.i);
  const boxes = layout.slots.map((s, i) => ({ box: { x: s.x * g.size.width, y: s.y * g.size.height, width: s.w * g.size.width, height: s.h * g.size.height, rotation: s.rotation ?? 0 }, i }))
    .map((b) => ({ ...b, k: Math.log(b.box.width / b.box.height) }))
    .sort((a, b) => a.k - b.k || a.i - b.i);
  return new Map(frames.map((f, i) => [f.n.id, boxes[i].box]));
}

/** The next position in a cycle of `n` candidates from a remembered one (undefined at first). */
export function nextCyclePosition(previous, n, direction) {
  if (previous === undefined) return direction < 0 ? n - 1 : 0;
  return (((previous + (direction < 0 ? -1 : 1)) % n) + n) % n;
}

function cycleLayout(ctx, direction = 1) {
  const spread = ctx.spread();
  if (!spread) return false;
  const t = textsOf(ctx);
  const doc = ctx.doc();
  const mode = pageModeOf(spreadSurfaceKind(spread));
  if (!spread.nodes.some((n) => n.type === 'photo' && n.isBackground !== true)) {
    ctx.notify.warning(t.noPhotosYet);
    return false;
  }
  const frames = cycledFrames(spread);
  // Locked frames stay where they are: with nothing else to move there is no layout to cycle through.
  const locked = spread.nodes.filter((n) => n.type === 'photo' && n.isBackground !== true && isPositionLocked(n)).length;
  if (frames.length === 0) {
    ctx.notify.warning(t.allFramesLocked);
    return false;
  }
  const g = spreadGeometry(doc, spread);
  const candidates = mode ? layoutsFor(mode, null, false, g.size.width / g.size.height).filter((p) => p.slotCount === frames.length) : [];
  if (candidates.length === 0) {
    const stay = locked === 0 ? undefined : locked === 1 ? t.lockedFrameStays : fillText(t.lockedFramesStay, { n: locked });
    ctx.notify.warning(fillText(t.noExactLayout, { n: frames.length, s: plural(frames.length) }), stay);
    return false;
  }
  const key = `${spread.id}:${frames.length}`;
  const at = nextCyclePosition(cyclePositions.get(key), candidates.length, direction);
  const done = ctx.edit((d) => transformLayers(d, spread.id, cycleTransforms(d, d.spreads.find((s) => s.id === spread.id), candidates[at])));
  if (!done) return false;
  cyclePositions.set(key, at);
  ctx.notify.success(fillText(t.cycled, { i: at + 1, n: candidates.length }));
  return true;
}

// ---------------------------------------------------------------------------
// Redesigning one spread

const refillCounters = new Map();

/** The redesign of one spread: {command, changed} or {noPhotos} / {noOtherWay}. */
export function refillSpreadCommand(document, spreadId, counter = 0) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  if (!spread) return { noPhotos: true };
  const kind = spreadSurfaceKind(spread);
  const frames = spread.nodes.filter((n) => n.type === 'photo' && n.isBackground !== true && !isEcho(n));
  const placedIds = [...new Set(frames.filter((n) => isNonEmptyText(n.assetId)).map((n) => n.assetId))];
  const assets = new Map(document.assets.map((a) => [a.id, a]));
  const photos = placedIds.map((id) => assets.get(id)).filter(Boolean);
  if (kind !== 'innerSpread' || photos.length === 0) return { noPhotos: true };
  const o = { prioritizeStarredInHeroSlot: true, smartFaceCrop: true };
  const constrained = frames.some((n) => n.locked === true || (n.lockMode ?? 'none') !== 'none' || isPositionLocked(n) || isNonEmptyText(n.photoGroupId));
  if (constrained) {
    const open = frames.filter((n) => !(n.locked === true || (n.lockMode ?? 'none') !== 'none'));
    const seen = new Set();
    const leaders = open.filter((n) => {
      if (!isNonEmptyText(n.photoGroupId)) return true;
      if (seen.has(n.photoGroupId)) return false;
      seen.add(n.photoGroupId);
      return true;
    });
    const mine = photos.filter((p) => leaders.some((n) => n.assetId === p.id));
    const cleared = { ...spread, nodes: spread.nodes.map((n) => (leaders.includes(n) ? { ...n, assetId: '' } : n)) };
    const nodes = redistribute(document, cleared, leaders.map((n) => ({ ...n, assetId: '' })), mine, o);
    return { command: replaceSpread(document, { ...spread, nodes }, 'historyAutoDesign'), changed: true };
  }
  const g = spreadGeometry(document, spread);
  const A = g.size.width / g.size.height;
  const list = exactCandidatesSorted(frames.length, documentCategory(document), A, photos);
  const current = arrangementSignature(frames.map((n) => ({
    x: n.transform.x / g.size.width, y: n.transform.y / g.size.height, w: n.transform.width / g.size.width, h: n.transform.height / g.size.height,
  })));
  // Arrangements are compared as placed (with the spread gap), as the frames are.
  const gap = document.spreadGapPx ?? 16;
  const placedSignature = (layout) => arrangementSignature(slotBoxes(layout, g.size.width, g.size.height, gap).map((b) => ({
    x: b.x / g.size.width, y: b.y / g.size.height, w: b.width / g.size.width, h: b.height / g.size.height,
  })));
  let chosen = null;
  let nextCounter = counter;
  for (let k = 0; k < list.length; k += 1) {
    const layout = list[(counter + k) % list.length];
    if (placedSignature(layout) !== current) {
      chosen = layout;
      nextCounter = (counter + k + 1) % list.length;
      break;
    }
  }
  let boxes;
  if (chosen) boxes = slotBoxes(chosen, g.size.width, g.size.height, gap);
  else {
    boxes = frames.map((n) => ({ ...n.transform, x: g.size.width - n.transform.x - n.transform.width, rotation: -(n.transform.rotation ?? 0) }));
    // A mirror that gives the same set of boxes (within the rounding of whole units) changes nothing.
    const near = (a, b) => ['x', 'y', 'width', 'height'].every((k) => Math.abs(a[k] - b[k]) <= 1.5) && Math.abs((a.rotation ?? 0) - (b.rotation ?? 0)) < 0.01;
    const left = frames.map((n) => n.transform);
    const same = boxes.every((b) => {
      const at = left.findIndex((t) => near(b, t));
      if (at < 0) return false;
      left.splice(at, 1);
      return true;
    });
    if (same) return { noOtherWay: true };
  }
  const moved = new Map(frames.map((n, i) => [n.id, { ...n, transform: { ...boxes[i] }, assetId: '' }]));
  const movedSpread = { ...spread, nodes: spread.nodes.map((n) => moved.get(n.id) ?? n) };
  const nodes = redistribute(document, movedSpread, [...moved.values()], photos, o);
  return { command: replaceSpread(document, { ...spread, nodes }, 'historyAutoDesign'), changed: true, counter: nextCounter };
}

function refillSpread(ctx, spreadId) {
  const id = spreadId ?? ctx.spread()?.id;
  if (!id) return false;
  const t = textsOf(ctx);
  let outcome = null;
  const done = ctx.edit((d) => {
    outcome = refillSpreadCommand(d, id, refillCounters.get(id) ?? 0);
    if (!outcome.command) return null;
    return outcome.command;
  });
  if (outcome?.noPhotos) {
    ctx.notify.warning(t.spreadNoPhotos);
    return false;
  }
  if (outcome?.noOtherWay) {
    ctx.notify.warning(t.noOtherWay);
    return false;
  }
  if (!done) return false;
  if (outcome.counter !== undefined) refillCounters.set(id, outcome.counter);
  ctx.notify.success(t.spreadRedone);
  return true;
}

// ---------------------------------------------------------------------------
// Auto design

/** Panel options and their defaults. */
export const AUTO_DESIGN_DEFAULTS = Object.freeze({
  groupByExifTime: true, separateBlackAndWhite: true, prioritizeHighRatedLargeSlot: true, fillIntoExistingSpreads: false, smartFaceCrop: true,
  maxPhotosPerSpread: 4, minPhotosPerSpread: 2, designWith: 'layouts', onlyClientPicked: false, albumGenre: null,
});

// The genre chosen per document while the application runs.
const genreMemory = new Map();
export const rememberGenre = (documentId, genre) => genreMemory.set(documentId, genre);
export const rememberedGenre = (documentId) => genreMemory.get(documentId) ?? null;

export { autoDesignStore };

/**
 * A request from another screen: {target "layouts" | "templates", assetIds?,
 * runImmediately?, openReview?}. It is numbered so that the panel honours each once.
 */
export function requestAutoDesign(request) {
  const serial = autoDesignStore.getState().requestSerial + 1;
  autoDesignStore.setState({ request: { ...request, serial }, requestSerial: serial });
  for (const listener of requestListeners) listener(request);
  return serial;
}
const requestListeners = new Set();
/** Something to run when a request comes (the shell opens the Layouts tab). */
export function onAutoDesignRequest(listener) {
  requestListeners.add(listener);
  return () => requestListeners.delete(listener);
}
/** Takes the pending request once: the request, or null when it was honoured already. */
export function takeAutoDesignRequest(lastSerial) {
  const { request } = autoDesignStore.getState();
  if (!request || request.serial <= lastSerial) return null;
  return request;
}

let analyser = null;
/**
 * Sets what analyses photos: `analyse(ids, {signal})` → "done" | "cancelled"
 * | "failed", `progress()` → the analysis queue's {running, done, total} and
 * `subscribe(fn)` → its changes (the counts the status bar shows).
 */
export function setPhotoAnalyser(next) {
  analyser = next;
}
async function defaultAnalyser() {
  if (analyser) return analyser;
  const { photoJobs } = await import('../photos/instance.js');
  analyser = {
    analyse: (ids, opts) => photoJobs.analysePhotos(ids, { onlyMissing: true, first: true, ...opts }),
    progress: () => photoJobs.store.getState().analysis,
    subscribe: (fn) => photoJobs.store.subscribe((s, prev) => { if (s.analysis !== prev?.analysis) fn(s.analysis); }),
  };
  return analyser;
}

let waitController = null;

const needsAnalysis = (a) => Boolean(a.proxyPath) && (!a.saliency || (!a.saliency.sceneVector && !a.saliency.noScenePrint));

/** The photos a plan concerns: the given ids, else the non-rejected ones (client picks only when asked). */
export function subsetOf(document, options, ids) {
  if (Array.isArray(ids) && ids.length > 0) {
    const wanted = new Set(ids);
    return document.assets.filter((a) => wanted.has(a.id)).map((a) => (a.rejected ? { ...a, rejected: false } : a));
  }
  const open = document.assets.filter((a) => a.rejected !== true);
  return options.onlyClientPicked ? open.filter((a) => a.clientPicked === true) : open;
}

/**
 * Waits until the photos a plan concerns are analysed. Answers "done" (or
 * "failed": the plan goes on without what is missing), "busy" when another
 * wait is under way, "cancelled" when the user stopped the wait or the album
 * it was for is gone, and "analysisStopped" when the analysis itself was
 * stopped (the status bar's Stop) while this album stays open: the plan then
 * goes on with the photos analysed so far. While waiting, the progress shown
 * is the analysis queue's own, so the panel and the status bar agree.
 */
async function prepareAutoDesign(ctx, options = {}, ids = null) {
  const o = { ...AUTO_DESIGN_DEFAULTS, ...options };
  const t = textsOf(ctx);
  if (!o.smartFaceCrop && !o.groupByExifTime) return 'done';
  if (waitController) {
    ctx.notify.warning(t.alreadyWaiting);
    return 'busy';
  }
  const doc = ctx.doc();
  if (!doc) return 'done';
  const missing = subsetOf(doc, o, ids).filter(needsAnalysis).map((a) => a.id);
  if (missing.length === 0) return 'done';
  const controller = new AbortController();
  waitController = controller;
  autoDesignStore.setState({ waiting: true, done: 0, total: missing.length });
  let stop = () => {};
  try {
    const a = await defaultAnalyser();
    const show = (progress) => {
      if (progress && progress.total > 0) autoDesignStore.setState({ done: Math.min(progress.done, progress.total), total: progress.total });
    };
    stop = a.subscribe?.(show) ?? (() => {});
    const analysed = a.analyse(missing, { signal: controller.signal });
    show(a.progress?.());
    const result = await analysed;
    if (controller.signal.aborted) return 'cancelled';
    if (result !== 'cancelled') return result;
    // The queue was reset under the wait: by Stop, or because another album opened.
    if (ctx.doc()?.id !== doc.id) return 'cancelled';
    // Quick design's own stop notice comes with the photo analysis' (which says the design goes on).
    if (options.quick !== true) ctx.notify.warning(t.analysisStopped, t.analysisStoppedDetail);
    return 'analysisStopped';
  } finally {
    stop();
    if (waitController === controller) waitController = null;
    autoDesignStore.setState({ waiting: false });
  }
}

/**
 * The panel's own stop: auto design is skipped, the photo work goes on. It
 * ends a wait for photo analysis, and a quick design still waiting for its
 * photos to be imported, which then does not run.
 */
function cancelAutoDesignWait(ctx) {
  const documentId = ctx.doc()?.id ?? null;
  const quickImport = quickDesignPhase(autoDesignStore.getState(), documentId) === 'import';
  if (!waitController && !quickImport) return false;
  if (waitController) {
    waitController.abort();
    waitController = null;
    autoDesignStore.setState({ waiting: false });
  }
  if (quickImport) {
    endQuickDesign(documentId);
    skippedQuickDesigns.add(documentId);
  }
  ctx.notify.success(textsOf(ctx).stopped);
  return true;
}

// Albums whose quick design was skipped before its photos were in: the request that follows the import is not honoured.
const skippedQuickDesigns = new Set();

const ALBUM_KINDS = ['frontCover', 'backCover', 'innerSpread'];

/** What a plan depends on: the document, its album spreads, page geometry and photo list. */
export function planStamp(document) {
  return JSON.stringify({
    id: document.id,
    spreads: document.spreads.filter((s) => ALBUM_KINDS.includes(spreadSurfaceKind(s))),
    page: ['pageWidthMm', 'pageHeightMm', 'dpi', 'bleedMm', 'safeZoneMm', 'spreadGapPx', 'spreadMarginPx'].map((k) => document[k]),
    photos: document.assets.map((a) => [a.id, a.rejected === true, a.clientPicked === true]),
  });
}

export class AutoDesignError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'AutoDesignError';
    this.code = code;
  }
}

/**
 * Plans auto design on a document (layout mode): the plan wrapped with its
 * source, or throws AutoDesignError. `options.sheets` (quick design of a new
 * album) is the number of inner spreads the album was made with: the plan
 * makes that many, or fewer when there are too few photos for them.
 */
export function planAutoDesignFor(document, options = {}, ids = null, plannerExtras = {}) {
  const o = { ...AUTO_DESIGN_DEFAULTS, ...options };
  const subset = subsetOf(document, o, ids);
  if (subset.length === 0 || !document.assets.some((a) => a.rejected !== true)) throw new AutoDesignError('noPhotos', 'The project has no photos to place yet');
  const genreId = o.albumGenre ?? rememberedGenre(document.id) ?? detectAlbumGenre(subset.map((a) => a.originalPath));
  const genre = genreById(genreId) ?? genreById('pre-wedding');
  const min = Math.max(1, o.minPhotosPerSpread ?? 2);
  const plan = planLayoutAlbum(document, subset, {
    mode: o.fillIntoExistingSpreads ? 'fillExistingSpreads' : 'buildNewSpreads',
    timeGapMinutes: genre.timeGapMinutes,
    protectDetailShots: genre.protectDetailShots,
    edgePhotosPerSpread: genre.edgePhotosPerSpread,
    minPhotosPerSpread: min,
    maxPhotosPerSpread: Math.max(o.maxPhotosPerSpread ?? 4, min),
    groupByTime: o.groupByExifTime,
    separateBlackAndWhite: o.separateBlackAndWhite,
    prioritizeStarredInHeroSlot: o.prioritizeHighRatedLargeSlot,
    smartFaceCrop: o.smartFaceCrop,
    ...(Number.isInteger(o.sheets) && o.sheets > 0 ? { targetSpreadCount: o.sheets } : {}),
    ...plannerExtras,
  });
  if (plan.placedCount === 0) throw new AutoDesignError('nothingPlaced', 'No photos left to place: the album stays as it is');
  const keptIds = new Set(plan.spreads.map((s) => s.id));
  const lostSlideshowClips = (document.slideshowSegments ?? []).filter((c) => isNonEmptyText(c?.spreadId) && document.spreads.some((s) => s.id === c.spreadId) && !keptIds.has(c.spreadId)).length;
  return {
    ...plan, mode: 'layouts', genre: genre.id, source: document, stamp: planStamp(document), options: o,
    assetIds: Array.isArray(ids) && ids.length > 0 ? ids.slice() : null, lostSlideshowClips,
  };
}

/** What a template-mode plan also depends on: the couple's names and date. */
const coupleStamp = (document) => JSON.stringify([document.groomName ?? '', document.brideName ?? '', document.weddingDate ?? '']);

/**
 * Plans auto design with templates: a layout plan (photos on bare covers a
 * one-photo template fits) whose spreads are then dressed with catalog
 * templates. catalog: {entries, libraries, marks, grids, names}.
 */
export function planTemplateAutoDesignFor(document, options = {}, ids = null, catalog = {}) {
  const o = { ...AUTO_DESIGN_DEFAULTS, ...options, designWith: 'templates' };
  const libraries = catalog.libraries ?? TEMPLATE_LIBRARIES;
  const index = templateIndex(catalog.entries ?? [], { libraries, marks: catalog.marks ?? {} });
  const base = planAutoDesignFor(document, o, ids, { photosOnBareCovers: bareCoverSides(document, index) });
  const genre = genreById(base.genre) ?? genreById('pre-wedding');
  const dressed = dressPlanWithTemplates(document, base.spreads, index, {
    preferred: genre.templateCategories, hero: o.prioritizeHighRatedLargeSlot, smartFaceCrop: o.smartFaceCrop,
    names: catalog.names, grids: catalog.grids ?? new Map(),
  });
  return {
    ...base, mode: 'templates', options: o, spreads: dressed.spreads, templates: dressed.templates,
    couple: coupleStamp(document), catalog: { entries: catalog.entries ?? [], key: index.key },
  };
}

/**
 * Whether a plan may still be committed on a document. A template-mode plan
 * also needs the same catalog (list, libraries and curation) and couple.
 */
export function planIsStale(plan, document, catalog = null) {
  if (!plan || !document || plan.source?.id !== document.id) return true;
  if (planStamp(document) !== plan.stamp) return true;
  if (plan.mode === 'templates') {
    if (plan.couple !== coupleStamp(document)) return true;
    if (!catalog || catalog.entries !== plan.catalog.entries) return true;
    const now = templateIndex(catalog.entries, { libraries: catalog.libraries ?? TEMPLATE_LIBRARIES, marks: catalog.marks ?? {} });
    if (now.key !== plan.catalog.key) return true;
  }
  const ids = new Set(document.assets.map((a) => a.id));
  return plan.spreads.some((s) => s.nodes.some((n) => n.type === 'photo' && isNonEmptyText(n.assetId) && !ids.has(n.assetId)));
}

const sentenceOf = (ctx, error) => {
  const t = textsOf(ctx);
  if (error?.code === 'noPhotos') return t.noPhotos;
  if (error?.code === 'nothingPlaced') return t.nothingPlaced;
  if (error?.code === 'stale') return t.stale;
  return null;
};

/**
 * The catalog as it stands now: list (once loaded), chosen libraries,
 * curation marks, and the names its layers get in the window's language.
 */
function catalogNow(options = {}, entries = templateCatalog.peek(), locale = 'vi') {
  const libraries = Array.isArray(options.templateLibraries) && options.templateLibraries.length > 0 ? options.templateLibraries : readTemplateLibraries();
  return { entries, libraries, marks: sharedCurationStore().marks(), names: layoutNamesFor(locale) };
}

// Preview luminance grids read for template text contrast, kept for the window's life.
let gridCache = null;
async function gridsFor(plan, document) {
  if (typeof globalThis.document === 'undefined' || typeof Image === 'undefined') return null;
  const { createGridCache, gridsNeeded } = await import('../render/text-contrast.js');
  if (!gridCache) gridCache = createGridCache();
  const items = [];
  for (const s of plan.spreads) {
    const texts = s.nodes.filter((n) => n.type === 'text' && n.templateSource);
    if (texts.length > 0) items.push(...gridsNeeded(s, texts, document.assets));
  }
  await gridCache.load(items);
  return gridCache;
}

async function planTemplateAutoDesign(ctx, options = {}, ids = null) {
  const doc = ctx.doc();
  if (!doc) return null;
  autoDesignStore.setState({ planning: true });
  try {
    let catalog;
    try {
      catalog = catalogNow(options, await templateCatalog.get(), ctx.locale());
    } catch (error) {
      ctx.notify.failure(textsOf(ctx).catalogFailed, error);
      return null;
    }
    const current = ctx.doc();
    let plan = planTemplateAutoDesignFor(current, options, ids, catalog);
    // Texts over photos are recoloured once their previews are read.
    const grids = await gridsFor(plan, current);
    if (grids) plan = planTemplateAutoDesignFor(current, options, ids, { ...catalog, grids });
    if (options.albumGenre) rememberGenre(current.id, options.albumGenre);
    return plan;
  } catch (error) {
    const sentence = sentenceOf(ctx, error);
    if (sentence) ctx.notify.warning(sentence);
    else ctx.notify.failure(textsOf(ctx).planFailed, error);
    return null;
  } finally {
    autoDesignStore.setState({ planning: false });
  }
}

function planAutoDesign(ctx, options = {}, ids = null) {
  if (options.designWith === 'templates') return planTemplateAutoDesign(ctx, options, ids);
  const doc = ctx.doc();
  if (!doc) return null;
  autoDesignStore.setState({ planning: true });
  try {
    const plan = planAutoDesignFor(doc, options, ids);
    if (options.albumGenre) rememberGenre(doc.id, options.albumGenre);
    return plan;
  } catch (error) {
    const sentence = sentenceOf(ctx, error);
    if (sentence) ctx.notify.warning(sentence);
    else ctx.notify.failure(textsOf(ctx).planFailed, error);
    return null;
  } finally {
    autoDesignStore.setState({ planning: false });
  }
}

function commitAutoDesign(ctx, plan) {
  const t = textsOf(ctx);
  const catalog = plan?.mode === 'templates' && templateCatalog.peek() ? catalogNow(plan.options) : null;
  const doc = ctx.doc();
  if (planIsStale(plan, doc, catalog)) {
    ctx.notify.warning(t.stale);
    return { ok: false, stale: true };
  }
  let failure = null;
  let changed = false;
  try {
    changed = ctx.documentStore.getState().execute((d) => replaceAlbum(d, plan.spreads, 'historyAutoDesign'));
  } catch (error) {
    failure = error;
  }
  if (failure) {
    ctx.notify.failure(t.commitFailed, failure);
    return { ok: false };
  }
  const after = ctx.doc();
  const firstInner = after.spreads.find((s) => spreadSurfaceKind(s) === 'innerSpread') ?? after.spreads[0];
  if (firstInner) ctx.workspace.getState().openSpread?.(firstInner.id);
  const m = plan.spreads.length;
  const title = fillText(t.laidOut, { n: plan.placedCount, m });
  const details = [];
  if (plan.keptLockedSpreads > 0) {
    const k = plan.keptLockedSpreads;
    details.push(fillText(t.keptLocked, { n: k, s: plural(k), them: k === 1 ? ` ${t.itIs}`.trimEnd() : ` ${t.theyAre}`.trimEnd() }).replace(/ {2,}/g, ' '));
  }
  // Quick design lays a new album out on the sheets it was made with, and says so when they hold fewer photos than there are, or when too few photos made fewer sheets.
  const sheets = Number.isInteger(plan.options?.sheets) && plan.options.sheets > 0 ? plan.options.sheets : null;
  const inner = plan.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread').length;
  if (sheets !== null && inner < sheets) {
    details.push(fillText(t.sheetsFewer, {
      m: inner, ms: plural(inner), pages: inner * 2, sheets, n: plan.placedCount + plan.leftoverCount, min: Math.max(1, plan.options.minPhotosPerSpread ?? 2),
    }));
  }
  if (plan.leftoverCount > 0 && sheets !== null && inner >= sheets) {
    const n = plan.leftoverCount;
    details.push(fillText(t.sheetsHold, { n, s: plural(n), v: n === 1 ? 'is' : 'are', sheets, ss: plural(sheets), pages: sheets * 2, placed: plan.placedCount }));
  } else if (plan.leftoverCount > 0) details.push(fillText(plan.leftoverCount === 1 ? t.leftoverOne : t.leftoverMany, { n: plan.leftoverCount }));
  if (plan.lostSlideshowClips > 0) details.push(fillText(t.clipsRemoved, { n: plan.lostSlideshowClips }));
  const unread = plan.templates?.unreadPreviews ?? 0;
  if (unread > 0) details.push(fillText(t.unreadPreviews, { n: unread, s: plural(unread), them: unread === 1 ? t.it : t.them }));
  const samples = sampleTextOf(after, new Set(plan.spreads.map((s) => s.id)));
  if (samples.layers > 0) {
    const key = samples.names && samples.date ? 'sampleBoth' : samples.names ? 'sampleNames' : 'sampleDate';
    details.push(fillText(t[key], { n: samples.layers, s: plural(samples.layers), v: samples.layers === 1 ? 's' : '' }));
  }
  if (details.length > 0) ctx.notify.warning(title, details.join(' · '));
  else ctx.notify.success(title);
  return { ok: true, changed };
}

/**
 * The text layers of the given spreads that still show a template's sample
 * couple or date because the album lacks them: {layers, names, date}.
 */
export function sampleTextOf(document, spreadIds) {
  const out = { layers: 0, names: false, date: false };
  for (const spread of document?.spreads ?? []) {
    if (!spreadIds.has(spread.id)) continue;
    for (const node of spread.nodes ?? []) {
      const lines = sampleLines(node, document).filter((l) => l.names || l.date);
      if (lines.length === 0) continue;
      out.layers += 1;
      if (lines.some((l) => l.names)) out.names = true;
      if (lines.some((l) => l.date)) out.date = true;
    }
  }
  return out;
}

/**
 * Prepare, plan and commit without review (quick design and the menu's
 * commands). Quick design's phase follows along, so that the canvas and
 * the panel say what it waits for.
 */
async function runAutoDesign(ctx, options = {}, ids = null) {
  const documentId = ctx.doc()?.id ?? null;
  const quick = options.quick === true;
  // Quick design skipped with the panel's button while its photos came in does not run.
  if (quick && skippedQuickDesigns.delete(documentId)) return false;
  if (quick) setQuickDesign(documentId, 'analysis');
  try {
    // Stop on the analysis while the photos came in: the design goes on with what was analysed (the notice of the stop said so).
    const prepared = quick && options.analysisStopped === true ? 'analysisStopped' : await prepareAutoDesign(ctx, options, ids);
    if (prepared === 'cancelled' || prepared === 'busy') return false;
    if (quick) setQuickDesign(documentId, 'planning');
    const plan = await planAutoDesign(ctx, options, ids);
    if (!plan) return false;
    return commitAutoDesign(ctx, plan).ok;
  } finally {
    if (quick) endQuickDesign(documentId);
  }
}

/**
 * Quick design of a new album is announced when its photos start
 * importing: from then on the screens say it comes, and nothing offers to
 * design the album meanwhile. Answers the function that withdraws it (the
 * import brought no photos, or failed).
 */
export function announceQuickDesign(documentId) {
  setQuickDesign(documentId, 'import');
  return () => endQuickDesign(documentId);
}

/** The actions by the names the editor's action set knows them by. */
export const layoutEditorActions = Object.freeze({
  applyLayoutPreset, cycleLayout, refillSpread, redesignSpread: refillSpread,
  prepareAutoDesign, cancelAutoDesignWait, planAutoDesign, planTemplateAutoDesign, commitAutoDesign, runAutoDesign,
});

/** Plugs the layout and auto-design actions into the editor's registry; answers the remover. */
export function registerLayoutEditorActions(registerEditorAction) {
  const offs = Object.entries(layoutEditorActions).map(([name, impl]) => registerEditorAction(name, impl));
  return () => offs.forEach((off) => off());
}

export { layoutForApply, innerAspect };
