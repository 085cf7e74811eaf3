// Applying a template layout to a spread: fitting it into the whole surface
// or one page, snapping its edges into the bleed and onto the gutter, moving
// the user's photos into its frames and filling the rest from unplaced
// photos, and the full-album apply that builds every album spread anew.
// Pure: loads in node; every change is one edit command.

import {
  createSpread, isFullyLocked, isPlainObject, spreadGeometry, spreadSurfaceKind,
} from '../document/model.js';
import { rescaleNode } from '../document/migration.js';
import {
  assignPhotosToFrames, faceFraming, keepFacesInAssignment, copyLayers, fail, findSpread, groupWindow, innerFrame, isEcho,
  isFiniteNumber, isNonEmptyText, photoContentLocked, renumberSpreads, requireTransform, updateSpread,
  bindTemplateLayers, slideshowsWithoutSpreads, resolvePhotoGroups,
} from '../document/commands/index.js';
import { faceCost, facesShown, tradeFramesForFaces } from '../document/face-coverage.js';

export const ASPECT_MISMATCH_NOTICE = 0.005;
export const TEMPLATE_TARGETS = Object.freeze(['surface', 'leftPage', 'rightPage']);
export const APPLY_MODES = Object.freeze(['keep', 'replace']);

const isPhoto = (n) => n?.type === 'photo';
const isBackgroundLayer = (n) => (n.type === 'photo' || n.type === 'element') && n.isBackground === true;
const isEmptyFrame = (n) => isPhoto(n) && n.isBackground !== true && !isEcho(n) && !isNonEmptyText(n.assetId);
const isFilledFrame = (n) => isPhoto(n) && n.isBackground !== true && !isEcho(n) && isNonEmptyText(n.assetId);
const unrotated = (t) => Math.abs(((t.rotation ?? 0) % 360 + 360) % 360) < 1e-6;

// ---------------------------------------------------------------------------
// Targets and fitting

/** "leftPage" when a single-page template meets an inner album spread, else "surface". */
export function defaultTarget(document, spread, templatePageMode) {
  return templatePageMode === 'single' && spreadSurfaceKind(spread) === 'innerSpread' ? 'leftPage' : 'surface';
}

/** The rectangle of a target on a spread, in spread units. */
export function targetRectangle(document, spread, target = 'surface') {
  const geometry = spreadGeometry(document, spread);
  const { width, height } = geometry.size;
  if (target === 'surface' || target === undefined) return { x: 0, y: 0, width, height };
  if (target !== 'leftPage' && target !== 'rightPage') fail('invalidSpreads', `Unknown template target ${target}`);
  if (spreadSurfaceKind(spread) !== 'innerSpread') fail('invalidSpreads', 'Page targets exist only on inner album spreads');
  const g = geometry.gutterX;
  return target === 'leftPage' ? { x: 0, y: 0, width: g, height } : { x: g, y: 0, width: width - g, height };
}

/**
 * How a layout sits in a target rectangle: scaled to fit (never stretched)
 * and centred. A node at (x, y) lands at (x·scale + dx, y·scale + dy).
 */
export function fitTemplate(layout, rect) {
  const w = layout?.width;
  const h = layout?.height;
  if (!isFiniteNumber(w) || !isFiniteNumber(h) || w <= 0 || h <= 0) fail('invalidNodes', 'A template needs a positive size');
  const scale = Math.min(rect.width / w, rect.height / h);
  const dx = rect.x + (rect.width - w * scale) / 2;
  const dy = rect.y + (rect.height - h * scale) / 2;
  const templateAspect = w / h;
  const targetAspect = rect.width / rect.height;
  return { rect: { ...rect }, scale, dx, dy, templateAspect, targetAspect, aspectMismatch: Math.abs(templateAspect / targetAspect - 1) };
}

/** Photos not rejected and on no spread, in the order of the document's photo list. */
export function unplacedPhotoIds(document) {
  const placed = new Set();
  for (const spread of document.spreads ?? []) {
    for (const node of spread.nodes ?? []) if (isPhoto(node) && isNonEmptyText(node.assetId)) placed.add(node.assetId);
    const bg = spread.background;
    if (bg?.type === 'image' && isNonEmptyText(bg.imageAssetId)) placed.add(bg.imageAssetId);
  }
  return (document.assets ?? []).filter((a) => a && a.rejected !== true && !placed.has(a.id)).map((a) => a.id);
}

// ---------------------------------------------------------------------------
// Placing the template's layers

/**
 * The metrics of a text bitmap's source text scaled in place: sizes, leading
 * and the boxes they were measured in, so that switching to live text later
 * sees the bitmap and its reference box at the same scale.
 */
function scaleSourceText(src, scale) {
  for (const k of ['fontSize', 'leading']) if (isFiniteNumber(src[k])) src[k] *= scale;
  for (const k of ['referenceBox', 'paragraphBox']) {
    const box = src[k];
    if (!isPlainObject(box)) continue;
    for (const d of ['width', 'height']) if (isFiniteNumber(box[d])) box[d] *= scale;
  }
  if (Array.isArray(src.runs)) {
    for (const run of src.runs) if (isPlainObject(run) && isFiniteNumber(run.fontSize)) run.fontSize *= scale;
  }
}

/** A layer scaled about the origin and moved (a copy). */
export function placeNode(node, scale, dx, dy) {
  const out = rescaleNode(structuredClone(node), scale, scale);
  out.transform.x += dx;
  out.transform.y += dy;
  if (out.type === 'text') {
    if (isPlainObject(out.textShadow)) {
      for (const k of ['blur', 'offsetX', 'offsetY']) if (isFiniteNumber(out.textShadow[k])) out.textShadow[k] *= scale;
    }
    if (isPlainObject(out.textStroke) && isFiniteNumber(out.textStroke.width)) out.textStroke.width *= scale;
    if (isPlainObject(out.sourceText)) scaleSourceText(out.sourceText, scale);
  } else if (out.type === 'shape') {
    for (const k of ['cornerRadius', 'strokeGap']) if (isFiniteNumber(out[k])) out[k] *= scale;
  }
  return out;
}

/** The edges the placed template box snaps to: {left, right, top, bottom} → {kind, at} or null. */
function snapEdges(box, geometry, target) {
  const { width: W, height: H } = geometry.size;
  const bleed = geometry.bleed;
  const tol = Math.max(bleed, 1);
  const right = box.x + box.width;
  const bottom = box.y + box.height;
  const snaps = { left: null, right: null, top: null, bottom: null };
  if (Math.abs(box.x) <= tol) snaps.left = { kind: 'outer', at: -bleed };
  if (Math.abs(right - W) <= tol) snaps.right = { kind: 'outer', at: W + bleed };
  if (Math.abs(box.y) <= tol) snaps.top = { kind: 'outer', at: -bleed };
  if (Math.abs(bottom - H) <= tol) snaps.bottom = { kind: 'outer', at: H + bleed };
  const g = geometry.gutterX;
  if (target === 'leftPage' && Math.abs(right - g) <= tol) snaps.right = { kind: 'gutter', at: g };
  if (target === 'rightPage' && Math.abs(box.x - g) <= tol) snaps.left = { kind: 'gutter', at: g };
  return snaps;
}

/** A placed layer stretched onto the snapped edges (photos and shapes) or grown outward (elements). */
function extendToSnaps(node, box, snaps) {
  if (node.type === 'text' || !unrotated(node.transform)) return node;
  const t = node.transform;
  const on = {
    left: snaps.left && t.x <= box.x + 1,
    right: snaps.right && t.x + t.width >= box.x + box.width - 1,
    top: snaps.top && t.y <= box.y + 1,
    bottom: snaps.bottom && t.y + t.height >= box.y + box.height - 1,
  };
  if (node.type === 'photo' || node.type === 'shape') {
    let x0 = t.x;
    let x1 = t.x + t.width;
    let y0 = t.y;
    let y1 = t.y + t.height;
    if (on.left) x0 = snaps.left.at;
    if (on.right) x1 = snaps.right.at;
    if (on.top) y0 = snaps.top.at;
    if (on.bottom) y1 = snaps.bottom.at;
    // A side crossing a gutter line is pulled back onto it.
    if (snaps.right?.kind === 'gutter' && x1 > snaps.right.at) x1 = snaps.right.at;
    if (snaps.left?.kind === 'gutter' && x0 < snaps.left.at) x0 = snaps.left.at;
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return node;
    if (x0 === t.x && x1 === t.x + t.width && y0 === t.y && y1 === t.y + t.height) return node;
    return { ...node, transform: { ...t, x: x0, y: y0, width: x1 - x0, height: y1 - y0 } };
  }
  if (node.type !== 'element') return node;
  const outer = (side) => on[side] && snaps[side].kind === 'outer';
  const want = {
    left: outer('left') ? Math.max(0, t.x - snaps.left.at) : 0,
    right: outer('right') ? Math.max(0, snaps.right.at - (t.x + t.width)) : 0,
    top: outer('top') ? Math.max(0, t.y - snaps.top.at) : 0,
    bottom: outer('bottom') ? Math.max(0, snaps.bottom.at - (t.y + t.height)) : 0,
  };
  const fx = (t.width + want.left + want.right) / t.width;
  const fy = (t.height + want.top + want.bottom) / t.height;
  const f = Math.max(fx, fy);
  if (f <= 1 + 1e-9) return node;
  const w = t.width * f;
  const h = t.height * f;
  const place = (start, size, grown, lo, hi) => {
    if (lo && !hi) return start + size - grown; // anchored on the far side
    if (hi && !lo) return start;
    return start + size / 2 - grown / 2;
  };
  const x = place(t.x, t.width, w, outer('left'), outer('right'));
  const y = place(t.y, t.height, h, outer('top'), outer('bottom'));
  return { ...node, transform: { ...t, x, y, width: w, height: h } };
}

// ---------------------------------------------------------------------------
// Photos into frames

const centre = (t) => ({ x: t.x + t.width / 2, y: t.y + t.height / 2 });

/** Reading order: top to bottom when the centres differ by more than half the smaller height, else left to right. */
export function readingOrder(a, b) {
  const ca = centre(a.box);
  const cb = centre(b.box);
  if (Math.abs(ca.y - cb.y) > Math.min(a.box.height, b.box.height) / 2) return ca.y - cb.y;
  return ca.x - cb.x;
}

/** One entry per photo group (or lone frame): {key, nodes, box}. */
function framesByGroup(nodes) {
  const out = [];
  const byGroup = new Map();
  for (const node of nodes) {
    if (isNonEmptyText(node.photoGroupId)) {
      if (!byGroup.has(node.photoGroupId)) {
        const entry = { key: node.photoGroupId, nodes: [] };
        byGroup.set(node.photoGroupId, entry);
        out.push(entry);
      }
      byGroup.get(node.photoGroupId).nodes.push(node);
    } else out.push({ key: node.id, nodes: [node] });
  }
  for (const entry of out) {
    entry.box = entry.nodes.length > 1 ? groupWindow(entry.nodes) : innerFrame(entry.nodes[0]);
  }
  return out;
}

const assetMap = (document) => new Map((document.assets ?? []).map((a) => [a.id, a]));

/** The automatic fit of a photo in an entry's frame (or a photo group's window), with what it keeps of the faces. */
function entryFraming(document, spread, entry, asset) {
  const box = entry.box;
  return faceFraming({
    asset, width: box.width, height: box.height, flipX: false,
    foldX: spreadSurfaceKind(spread) === 'innerSpread' ? spreadGeometry(document, spread).gutterX - box.x : null,
    rotation: box.rotation ?? 0,
    // A photo group shows the photo through its window: its members' outlines are not the window's.
    shape: entry.nodes.length === 1 ? entry.nodes[0] : null,
    members: entry.nodes.length > 1 ? entry.nodes : null,
  });
}

/**
 * The fits of one apply, kept per frame entry and photo, each with the face
 * cost of what its frames show (a photo group's gaps and every frame's
 * outline counted).
 */
function framingCache(document, spread) {
  const fits = new Map();
  return (entry, asset) => {
    const key = `${entry.key}\u0000${asset.id}`;
    let fit = fits.get(key);
    if (!fit) {
      fit = entryFraming(document, spread, entry, asset);
      const shown = entry.nodes.map((n) => ({ ...n, assetId: asset.id, ...fit.fields, flipX: false }));
      const frames = entry.nodes.length > 1 ? resolvePhotoGroups(document, shown) : shown;
      fit = { ...fit, cost: faceCost(facesShown(frames, asset)) };
      fits.set(key, fit);
    }
    return fit;
  };
}

/**
 * Photos for frames by the assignment rules; with `framing` (the apply's
 * fits), photos then trade frames where that keeps more faces whole.
 */
function assign(frames, photoIds, assets, hero, framing = null) {
  const photos = photoIds.map((id) => assets.get(id)).filter(Boolean)
    .map((a) => ({ id: a.id, width: a.width, height: a.height, rating: a.rating ?? 0 }));
  const slots = frames.map((f) => ({ aspect: f.box.width / f.box.height, area: f.box.width * f.box.height }));
  const ids = assignPhotosToFrames(slots, photos, { hero });
  if (!framing) return ids;
  const kept = keepFacesInAssignment(slots, photos, ids, (id, i) => framing(frames[i], assets.get(id)).kept, { hero });
  return tradeFramesForFaces(slots, kept, (id, i) => framing(frames[i], assets.get(id)).cost, { hero, photos });
}

/** The frames of one entry showing a photo; `named` also gives them the photo's name. */
function fillEntry(entry, asset, { framing, named }) {
  const fit = framing ? framing(entry, asset).fields : { contentScale: 1, contentOffsetX: 0, contentOffsetY: 0 };
  return entry.nodes.map((node) => {
    const out = { ...node, assetId: asset.id, ...fit };
    delete out.flipX;
    if (named && isNonEmptyText(asset.name ?? asset.fileName)) out.name = asset.name ?? asset.fileName;
    return out;
  });
}

// ---------------------------------------------------------------------------
// Applying to a spread

function coupleDetails(document) {
  return { groomName: document.groomName ?? '', brideName: document.brideName ?? '', weddingDate: document.weddingDate ?? '' };
}

/**
 * The edit command "historyApplyTemplate" that puts a template layout on a
 * spread. options: target ("surface", "leftPage", "rightPage"), mode
 * ("keep" or "replace"), fillAssetIds, smartFaceCrop (true),
 * prioritizeStarredInLargestFrame (false), locale (the album's language
 * for the words standing in for missing names and date; "vi"). The
 * command carries `fit`.
 */
export function applyTemplateToSpread(document, spreadId, layout, options = {}) {
  const {
    target = 'surface', mode = 'keep', fillAssetIds = [], smartFaceCrop = true, prioritizeStarredInLargestFrame = false, locale = 'vi',
  } = options;
  if (mode !== 'keep' && mode !== 'replace') fail('invalidNodes', `Unknown apply mode ${mode}`);
  const spread = findSpread(document, spreadId);
  const geometry = spreadGeometry(document, spread);
  const rect = targetRectangle(document, spread, target);
  const fit = fitTemplate(layout, rect);
  const box = { x: fit.dx, y: fit.dy, width: layout.width * fit.scale, height: layout.height * fit.scale };
  const snaps = snapEdges(box, geometry, target);
  const provenance = isPlainObject(layout.provenance) ? layout.provenance : { kind: 'userTemplate' };

  let placed = copyLayers(Array.isArray(layout.nodes) ? layout.nodes : []).map((node) => {
    const moved = extendToSnaps(placeNode(node, fit.scale, fit.dx, fit.dy), box, snaps);
    const sourceLayerName = isNonEmptyText(node.templateSource?.sourceLayerName) ? node.templateSource.sourceLayerName : (node.name ?? '');
    const out = { ...moved, templateSource: { ...provenance, sourceLayerName } };
    requireTransform(out);
    return out;
  });
  placed = bindTemplateLayers(placed, coupleDetails(document), { mode: provenance.kind === 'vaultTemplate' ? 'catalogue' : 'placeholders', locale });

  // Layers in play: not locked, content free, centre on the target.
  const inside = (t) => {
    const c = centre(t);
    return c.x >= rect.x && c.x < rect.x + rect.width && c.y >= rect.y && c.y < rect.y + rect.height;
  };
  const inPlay = (n) => !isFullyLocked(n) && !(isPhoto(n) && photoContentLocked(n, spread.nodes)) && inside(n.transform);
  const removed = new Set();
  const ownFrames = [];
  for (const node of spread.nodes) {
    if (!inPlay(node)) continue;
    if (mode === 'replace' || node.templateSource) removed.add(node.id);
    else if (isFilledFrame(node)) ownFrames.push(node);
  }
  const candidateNodes = [...spread.nodes.filter((n) => removed.has(n.id) && isFilledFrame(n)), ...ownFrames];
  const candidates = framesByGroup(candidateNodes);
  // One candidate per photo: a photo seen in two removed frames moves once.
  const seenPhotos = new Set();
  const movable = candidates.filter((c) => {
    const id = c.nodes[0].assetId;
    if (seenPhotos.has(id)) return false;
    seenPhotos.add(id);
    return true;
  }).sort(readingOrder);

  const assets = assetMap(document);
  const frames = framesByGroup(placed.filter(isEmptyFrame)).sort(readingOrder);
  const filled = new Map(); // node id → filled node
  const framing = smartFaceCrop ? framingCache(document, spread) : null;
  const moved = assign(frames, movable.map((c) => c.nodes[0].assetId), assets, prioritizeStarredInLargestFrame, framing);
  const movedIds = new Set();
  frames.forEach((frame, i) => {
    const id = moved[i];
    if (!id) return;
    movedIds.add(id);
    for (const n of fillEntry(frame, assets.get(id), { framing, named: false })) filled.set(n.id, n);
  });
  // The frames the moved photos came from go, with every member of their groups.
  for (const c of candidates) if (movedIds.has(c.nodes[0].assetId)) for (const n of c.nodes) removed.add(n.id);

  const remaining = spread.nodes.filter((n) => !removed.has(n.id));
  const onSpread = new Set([...remaining.filter(isPhoto).map((n) => n.assetId), ...movedIds]);
  const emptyLeft = frames.filter((f) => !filled.has(f.nodes[0].id));
  if (emptyLeft.length > 0) {
    const pool = [];
    for (const id of fillAssetIds) {
      if (pool.length >= emptyLeft.length) break;
      if (assets.has(id) && !onSpread.has(id) && !pool.includes(id)) pool.push(id);
    }
    const chosen = assign(emptyLeft, pool, assets, prioritizeStarredInLargestFrame, framing);
    emptyLeft.forEach((frame, i) => {
      const id = chosen[i];
      if (!id) return;
      for (const n of fillEntry(frame, assets.get(id), { framing, named: true })) filled.set(n.id, n);
    });
  }
  placed = placed.map((n) => filled.get(n.id) ?? n);

  let lead = 0;
  while (lead < remaining.length && isBackgroundLayer(remaining[lead])) lead += 1;
  const nodes = [...remaining.slice(0, lead), ...placed, ...remaining.slice(lead)];
  const background = target === 'surface' && isPlainObject(layout.background) ? structuredClone(layout.background) : spread.background;

  const command = updateSpread(document, spreadId, (old) => ({ ...old, nodes, background }), 'historyApplyTemplate');
  command.fit = fit;
  return command;
}

/** The photos a spread shows: its filled photo layers (echoes show their source's) and an image background. */
function photosOnSpread(spread) {
  const ids = [];
  for (const node of spread?.nodes ?? []) if (isPhoto(node) && !isEcho(node) && isNonEmptyText(node.assetId)) ids.push(node.assetId);
  const bg = spread?.background;
  if (bg?.type === 'image' && isNonEmptyText(bg.imageAssetId)) ids.push(bg.imageAssetId);
  return ids;
}

/**
 * The photos that were on a spread before an edit and are not on it after
 * (a template with fewer frames than the spread had photos): [{id, name}] in
 * the order the spread showed them. They stay among the album's photos.
 */
export function photosThatLeft(before, after, spreadId) {
  const was = photosOnSpread(before?.spreads?.find((s) => s.id === spreadId));
  const now = new Set(photosOnSpread(after?.spreads?.find((s) => s.id === spreadId)));
  const assets = new Map((after?.assets ?? before?.assets ?? []).map((a) => [a.id, a]));
  const out = [];
  for (const id of new Set(was)) {
    if (now.has(id)) continue;
    const asset = assets.get(id);
    out.push({ id, name: asset?.name ?? asset?.fileName ?? asset?.originalPath?.split('/').pop() ?? id });
  }
  return out;
}

// ---------------------------------------------------------------------------
// Full-album templates

const orientation = (aspect) => (aspect < 0.88 ? 'portrait' : aspect > 1.15 ? 'landscape' : 'square');

const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

/** Photos for filling, dated ones first by capture time, then by name in natural number order. */
export function fillPool(document, { onlyClientPicked = false } = {}) {
  const photos = (document.assets ?? []).filter((a) => a && a.rejected !== true && (!onlyClientPicked || a.clientPicked === true));
  const time = (a) => {
    const v = a.captureTimeMs ?? (typeof a.captureTime === 'string' ? Date.parse(a.captureTime) : a.captureTime);
    return isFiniteNumber(v) ? v : null;
  };
  const name = (a) => String(a.fileName ?? a.name ?? a.originalPath?.split('/').pop() ?? a.id);
  return photos.slice().sort((a, b) => {
    const ta = time(a);
    const tb = time(b);
    if (ta !== null && tb !== null && ta !== tb) return ta - tb;
    if ((ta === null) !== (tb === null)) return ta === null ? 1 : -1;
    return collator.compare(name(a), name(b));
  });
}

/** Indices of `count` items taken evenly from `size`. */
const evenly = (size, count) => Array.from({ length: count }, (_, k) => Math.floor(((k + 0.5) * size) / count));

/** The photos for the inner spreads: all when few, else evenly or by rating levels; pool order kept. */
export function choosePhotos(pool, needed, prioritizeStarred) {
  if (pool.length <= needed) return pool.slice();
  if (!prioritizeStarred) return evenly(pool.length, needed).map((i) => pool[i]);
  const chosen = new Set();
  for (let level = 5; level >= 0 && chosen.size < needed; level -= 1) {
    const ofLevel = pool.filter((p) => (p.rating ?? 0) === level);
    const still = needed - chosen.size;
    if (ofLevel.length <= still) ofLevel.forEach((p) => chosen.add(p));
    else evenly(ofLevel.length, still).forEach((i) => chosen.add(ofLevel[i]));
  }
  return pool.filter((p) => chosen.has(p));
}

/** Empty frames of a layout counted one per photo group. */
export function layoutSlotCount(layout) {
  return framesByGroup((layout?.nodes ?? []).filter(isEmptyFrame)).length;
}

function layoutFrameAspects(layout) {
  return framesByGroup((layout?.nodes ?? []).filter(isEmptyFrame)).sort(readingOrder).map((f) => f.box.width / f.box.height);
}

/**
 * Builds a new album from a resolved full-album template: {spreads (the whole
 * new spread list), albumSpreads, placedPhotoCount, totalSlotCount, lostSlideshowClipIds}.
 */
export function applyFullAlbumTemplate(document, album, options = {}) {
  const { fillPhotos = false, onlyClientPicked = false, smartFaceCrop = true, prioritizeStarred = true, locale = 'vi' } = options;
  if (!Array.isArray(album?.innerSpreads) || album.innerSpreads.length === 0) {
    fail('invalidSpreads', 'A full-album template requires at least one inner spread');
  }
  let pool = fillPhotos ? fillPool(document, { onlyClientPicked }) : [];
  const aspectOf = (a) => Math.max(1, a.width) / Math.max(1, a.height);
  const coverPhotos = { front: [], back: [] };
  for (const side of ['front', 'back']) {
    const layout = side === 'front' ? album.frontCover : album.backCover;
    if (!layout) continue;
    for (const frameAspect of layoutFrameAspects(layout)) {
      let best = null;
      let bestCost = Infinity;
      for (const p of pool) {
        const cost = (prioritizeStarred ? -10 * (p.rating ?? 0) : 0) + (orientation(aspectOf(p)) === orientation(frameAspect) ? 0 : 1);
        if (cost < bestCost) {
          best = p;
          bestCost = cost;
        }
      }
      if (!best) break;
      coverPhotos[side].push(best.id);
      pool = pool.filter((p) => p !== best);
    }
  }
  const innerNeeds = album.innerSpreads.map(layoutSlotCount);
  const inner = choosePhotos(pool, innerNeeds.reduce((a, b) => a + b, 0), prioritizeStarred);
  let next = 0;
  const innerPhotos = innerNeeds.map((n) => {
    const out = inner.slice(next, next + n).map((p) => p.id);
    next += n;
    return out;
  });

  // Each part is applied to a blank spread of its kind in a scratch document.
  const build = (kind, layout, photos) => {
    const blank = createSpread(document, kind);
    if (kind === 'innerSpread') blank.verticalGuidesMm = [document.pageWidthMm];
    if (!layout) return blank;
    const scratch = { ...document, spreads: [blank] };
    const command = applyTemplateToSpread(scratch, blank.id, layout, {
      target: 'surface', mode: 'replace', fillAssetIds: photos, smartFaceCrop, prioritizeStarredInLargestFrame: prioritizeStarred, locale,
    });
    return command.apply(scratch).spreads[0];
  };
  const albumSpreads = [
    build('frontCover', album.frontCover, coverPhotos.front),
    ...album.innerSpreads.map((layout, k) => build('innerSpread', layout, innerPhotos[k])),
    build('backCover', album.backCover, coverPhotos.back),
  ];
  const kept = (document.spreads ?? []).filter((s) => {
    const kind = spreadSurfaceKind(s);
    return kind === 'social' || kind === 'slide';
  });
  const spreads = renumberSpreads([...albumSpreads, ...kept]);

  const placedIds = new Set();
  for (const s of albumSpreads) for (const n of s.nodes) if (isFilledFrame(n)) placedIds.add(n.assetId);
  const totalSlotCount = [album.frontCover, ...album.innerSpreads, album.backCover].filter(Boolean).map(layoutSlotCount).reduce((a, b) => a + b, 0);
  const removed = new Set((document.spreads ?? []).filter((s) => !kept.includes(s)).map((s) => s.id));
  const changes = slideshowsWithoutSpreads(document, removed);
  const lostSlideshowClipIds = [];
  const clipsOf = (show) => (Array.isArray(show?.clips) ? show.clips : []);
  for (const show of [document.slideshow, ...(document.otherSlideshows ?? [])]) {
    for (const clip of clipsOf(show)) if (clip?.source?.kind === 'spread' && removed.has(clip.source.spreadId)) lostSlideshowClipIds.push(clip.id);
  }
  return { spreads, albumSpreads, placedPhotoCount: placedIds.size, totalSlotCount, lostSlideshowClipIds, slideshowChanges: changes };
}

export { templateTextContrast, templateTextContrastCommand } from './text-contrast.js';
