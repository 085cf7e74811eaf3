// Spread commands of the album: add, delete, duplicate, move and replace
// spreads, replace the whole album, page setup, guides, project details,
// photo assets and project resources.

import { createSpread, isPlainObject, isPrintKind, photoAssetProblem, roundGuideMm, spreadGeometry, spreadSizeFields, spreadSurfaceKind } from '../model.js';
import { newDocumentId } from '../ids.js';
import { photosInUse } from '../photo-uses.js';
import {
  albumSlots, clampPosition, copyLayers, fail, fieldsCommand, findSpread, isAlbumSpread, isEcho, isFiniteNumber,
  renumberNodes, spreadListCommand, spreadSwapCommand, validateSpreads,
} from './common.js';
import { finishSpreadUpdate } from './frames.js';
import { rewriteForDetails } from './names.js';

// ---------------------------------------------------------------------------
// Spread list

/** Adds an inner spread at a position among album spreads (default: the last slot). */
export function addInnerSpread(document, { position } = {}) {
  const spread = createSpread(document, 'innerSpread');
  const album = document.spreads.filter(isAlbumSpread);
  let spreads;
  if (album.length === 0) {
    spreads = [createSpread(document, 'frontCover'), ...document.spreads, spread, createSpread(document, 'backCover')];
  } else {
    const slots = albumSlots(album);
    const at = clampPosition(position, slots, slots[1]);
    spreads = document.spreads.slice();
    if (at < album.length) spreads.splice(spreads.indexOf(album[at]), 0, spread);
    else spreads.splice(spreads.indexOf(album[album.length - 1]) + 1, 0, spread);
  }
  return { command: spreadListCommand('historyAddSpread', document, spreads), spreadId: spread.id };
}

const isCover = (spread) => {
  const kind = spreadSurfaceKind(spread);
  return kind === 'frontCover' || kind === 'backCover';
};

export function removeSpread(document, spreadId) {
  const spread = findSpread(document, spreadId);
  if (isCover(spread)) fail('coverLocked', 'Covers cannot be removed');
  return spreadListCommand('historyRemoveSpread', document, document.spreads.filter((s) => s.id !== spreadId));
}

/** A copy of a spread (no colour memory, no label) with new ids and copied layers. */
export function copySpread(spread) {
  const copy = structuredClone(spread);
  delete copy.onlyInColour;
  delete copy.label;
  copy.id = newDocumentId('spread');
  copy.nodes = copyLayers(spread.nodes ?? []);
  return copy;
}

export function duplicateSpread(document, spreadId) {
  const spread = findSpread(document, spreadId);
  if (isCover(spread)) fail('coverLocked', 'Covers cannot be duplicated');
  const copy = copySpread(spread);
  const spreads = document.spreads.slice();
  spreads.splice(spreads.indexOf(spread) + 1, 0, copy);
  return { command: spreadListCommand('historyDuplicateSpread', document, spreads), spreadId: copy.id };
}

/** Moves an album spread; social and slide surfaces keep their places. */
export function moveSpread(document, spreadId, position) {
  const spread = findSpread(document, spreadId);
  if (!isAlbumSpread(spread)) fail('invalidSpreads', 'Only album spreads are ordered in the album');
  if (isCover(spread)) fail('coverLocked', 'Covers cannot be reordered');
  const album = document.spreads.filter(isAlbumSpread);
  const rest = album.filter((s) => s !== spread);
  const at = clampPosition(position, albumSlots(rest), albumSlots(rest)[1]);
  rest.splice(at, 0, spread);
  let next = 0;
  const spreads = document.spreads.map((s) => (isAlbumSpread(s) ? rest[next++] : s));
  return spreadListCommand('historyReorderSpread', document, spreads);
}

/** Puts a whole new record in place of a spread, through the update core. */
export function replaceSpread(document, next, label = 'historyEditSpread') {
  const old = document.spreads.find((s) => s.id === next?.id);
  if (!old) fail('spreadNotFound', `Spread ${next?.id} does not exist`);
  if (spreadSurfaceKind(old) !== spreadSurfaceKind(next)) fail('invalidSpreads', 'Replacing a spread cannot change its surface kind');
  let spread = { ...next, order: old.order, nodes: renumberNodes(next.nodes ?? []) };
  validateSpreads(document.spreads.map((s) => (s.id === spread.id ? spread : s)));
  spread = finishSpreadUpdate(document, old, spread);
  return spreadSwapCommand(label, old, spread);
}

export function updateSpread(document, spreadId, update, label = 'historyEditSpread') {
  const old = findSpread(document, spreadId);
  const next = update(old);
  if (next?.id !== spreadId) fail('invalidSpreads', 'A spread update cannot change its id');
  return replaceSpread(document, next, label);
}

/** Replaces the album spreads, keeping social and slide surfaces in their places. */
export function replaceAlbum(document, albumSpreads, label = 'historyAutoDesign') {
  if (!Array.isArray(albumSpreads) || albumSpreads.some((s) => !isAlbumSpread(s))) {
    fail('invalidSpreads', 'Only album spreads can replace the album');
  }
  const fronts = albumSpreads.filter((s) => spreadSurfaceKind(s) === 'frontCover');
  const inners = albumSpreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread');
  const backs = albumSpreads.filter((s) => spreadSurfaceKind(s) === 'backCover');
  const out = [];
  let frontsPlaced = false;
  let backsPlaced = false;
  let nextInner = 0;
  const hadFront = document.spreads.some((s) => spreadSurfaceKind(s) === 'frontCover');
  if (!hadFront) {
    out.push(...fronts);
    frontsPlaced = true;
  }
  for (const spread of document.spreads) {
    const kind = spreadSurfaceKind(spread);
    if (kind === 'frontCover') {
      if (!frontsPlaced) out.push(...fronts);
      frontsPlaced = true;
    } else if (kind === 'innerSpread') {
      if (nextInner < inners.length) out.push(inners[nextInner++]);
    } else if (kind === 'backCover') {
      out.push(...inners.slice(nextInner));
      nextInner = inners.length;
      if (!backsPlaced) out.push(...backs);
      backsPlaced = true;
    } else {
      out.push(spread);
    }
  }
  out.push(...inners.slice(nextInner));
  if (!backsPlaced) out.push(...backs);
  return spreadListCommand(label, document, out);
}

// ---------------------------------------------------------------------------
// Page setup

export const PAGE_SETUP_BOUNDS = Object.freeze({
  pageWidthMm: [100, 600],
  pageHeightMm: [100, 600],
  dpi: [150, 600],
  bleedMm: [0, 10],
  safeZoneMm: [0, 30],
});

const near = (a, b) => Math.abs(a - b) <= 0.01;

/** Scales a layer by fx, fy: position and size, photo offsets, font sizes by min(fx, fy). */
export function scaleLayerForPage(node, fx, fy) {
  const t = node.transform;
  const out = { ...node, transform: { ...t, x: t.x * fx, y: t.y * fy, width: t.width * fx, height: t.height * fy } };
  if (node.type === 'photo') {
    if (isFiniteNumber(node.contentOffsetX)) out.contentOffsetX = node.contentOffsetX * fx;
    if (isFiniteNumber(node.contentOffsetY)) out.contentOffsetY = node.contentOffsetY * fy;
  } else if (node.type === 'text') {
    const fm = Math.min(fx, fy);
    if (isFiniteNumber(node.fontSize)) out.fontSize = node.fontSize * fm;
    if (Array.isArray(node.spans)) {
      out.spans = node.spans.map((span) => (isFiniteNumber(span?.fontSize) ? { ...span, fontSize: span.fontSize * fm } : span));
    }
  }
  return out;
}

/** A transform grown so that it covers the box (rotated ones keep centre and rotation). */
export function coverBox(transform, box) {
  const rotation = transform.rotation ?? 0;
  if (Math.abs(rotation) <= 1e-9) {
    const x0 = Math.min(transform.x, box.x);
    const y0 = Math.min(transform.y, box.y);
    const x1 = Math.max(transform.x + transform.width, box.x + box.width);
    const y1 = Math.max(transform.y + transform.height, box.y + box.height);
    return { ...transform, x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  }
  const cx = transform.x + transform.width / 2;
  const cy = transform.y + transform.height / 2;
  const r = (rotation * Math.PI) / 180;
  let hw = transform.width / 2;
  let hh = transform.height / 2;
  for (const [px, py] of [[box.x, box.y], [box.x + box.width, box.y], [box.x, box.y + box.height], [box.x + box.width, box.y + box.height]]) {
    const dx = px - cx;
    const dy = py - cy;
    const lx = dx * Math.cos(-r) - dy * Math.sin(-r);
    const ly = dx * Math.sin(-r) + dy * Math.cos(-r);
    hw = Math.max(hw, Math.abs(lx));
    hh = Math.max(hh, Math.abs(ly));
  }
  return { ...transform, x: cx - hw, y: cy - hh, width: 2 * hw, height: 2 * hh };
}

const bleedBox = (geometry) => ({
  x: -geometry.bleed, y: -geometry.bleed, width: geometry.size.width + 2 * geometry.bleed, height: geometry.size.height + 2 * geometry.bleed,
});

const boxEquals = (t, box) => Math.abs(t.rotation ?? 0) <= 0.01 && near(t.x, box.x) && near(t.y, box.y) && near(t.width, box.width) && near(t.height, box.height);

/** Changes the page size, dpi, bleed and safe zone; layers and guides follow the page. */
export function pageSetup(document, values) {
  const next = {};
  const bad = [];
  for (const [key, [min, max]] of Object.entries(PAGE_SETUP_BOUNDS)) {
    const value = values?.[key] === undefined ? document[key] : values[key];
    if (!isFiniteNumber(value) || value < min || value > max) bad.push(key);
    next[key] = value;
  }
  if (bad.length > 0) fail('invalidProjectInfo', `Page setup out of range: ${bad.join(', ')}`);
  const fx = next.pageWidthMm / document.pageWidthMm;
  const fy = next.pageHeightMm / document.pageHeightMm;
  const scaled = fx !== 1 || fy !== 1;
  const bleedChanged = next.bleedMm !== document.bleedMm;
  const newDoc = { ...document, ...next };
  const spreads = document.spreads.map((spread) => {
    const kind = spreadSurfaceKind(spread);
    if (!isPrintKind(kind)) return spread;
    const out = { ...spread, ...spreadSizeFields(newDoc, kind) };
    if (scaled || bleedChanged) {
      const oldBox = bleedBox(spreadGeometry(document, spread));
      const newBox = bleedBox(spreadGeometry(newDoc, out));
      out.nodes = spread.nodes.map((node) => {
        const moved = scaled ? scaleLayerForPage(node, fx, fy) : node;
        if (!isEcho(node)) return moved;
        if (boxEquals(node.transform, oldBox)) return { ...moved, transform: { ...moved.transform, ...newBox, rotation: 0 } };
        return { ...moved, transform: coverBox(moved.transform, newBox) };
      });
    }
    if (scaled) {
      out.verticalGuidesMm = (spread.verticalGuidesMm ?? []).map((g) => roundGuideMm(g * fx));
      out.horizontalGuidesMm = (spread.horizontalGuidesMm ?? []).map((g) => roundGuideMm(g * fy));
    }
    return out;
  });
  return fieldsCommand('historyEditPageSetup', document, { ...next, spreads });
}

// ---------------------------------------------------------------------------
// Guides

const guideKey = (axis) => (axis === 'vertical' ? 'verticalGuidesMm' : 'horizontalGuidesMm');

function requireAxis(axis) {
  if (axis !== 'vertical' && axis !== 'horizontal') fail('invalidSpreads', `Unknown guide direction ${axis}`);
}

function requireGuidePosition(value) {
  if (!isFiniteNumber(value)) fail('invalidSpreads', `Invalid guide position ${value}`);
  return roundGuideMm(value);
}

function editGuides(document, spreadId, axis, edit) {
  requireAxis(axis);
  const spread = findSpread(document, spreadId);
  const key = guideKey(axis);
  const guides = edit((spread[key] ?? []).slice(), spread);
  return spreadSwapCommand('historyEditGuides', spread, { ...spread, [key]: guides });
}

function requireGuide(spread, axis, guides, n) {
  if (!Number.isInteger(n) || n < 0 || n >= guides.length) fail('invalidSpreads', `Spread ${spread.id} has no ${axis} guide ${n}`);
}

export function addGuide(document, spreadId, axis, positionMm) {
  const value = requireGuidePosition(positionMm);
  return editGuides(document, spreadId, axis, (guides) => [...guides, value]);
}

export function moveGuide(document, spreadId, axis, n, positionMm) {
  const value = requireGuidePosition(positionMm);
  return editGuides(document, spreadId, axis, (guides, spread) => {
    requireGuide(spread, axis, guides, n);
    guides[n] = value;
    return guides;
  });
}

export function removeGuide(document, spreadId, axis, n) {
  return editGuides(document, spreadId, axis, (guides, spread) => {
    requireGuide(spread, axis, guides, n);
    guides.splice(n, 1);
    return guides;
  });
}

// ---------------------------------------------------------------------------
// Project details and resources

export const PROJECT_INFO_KEYS = Object.freeze(['name', 'brideName', 'groomName', 'weddingDate', 'location']);

/** Changes project details; bound texts and wedding calendars follow names and date. */
export function editProjectInfo(document, info) {
  const changes = {};
  for (const [key, value] of Object.entries(info ?? {})) {
    if (!PROJECT_INFO_KEYS.includes(key)) fail('invalidProjectInfo', `Unknown project detail ${key}`);
    if (typeof value !== 'string') fail('invalidProjectInfo', `Project ${key} must be text`);
    if (value !== document[key]) changes[key] = value;
  }
  const spreads = rewriteForDetails(document, { ...document, ...changes });
  if (spreads !== document.spreads) changes.spreads = spreads;
  return fieldsCommand('historyEditProjectInfo', document, changes);
}

/** Adds a resource, or replaces the one with the same id (the new one goes last). */
export function putResource(document, resource) {
  if (!isPlainObject(resource) || typeof resource.id !== 'string' || resource.id === '') fail('invalidProjectInfo', 'A resource needs an id');
  const list = Array.isArray(document.resources) ? document.resources.filter((r) => r.id !== resource.id) : [];
  return fieldsCommand('historyEditLayers', document, { resources: [...list, resource] });
}

// ---------------------------------------------------------------------------
// Photo assets

const FILE_INFO_KEYS = Object.freeze([
  'originalPath', 'width', 'height', 'proxyPath', 'thumbPath', 'proxyWidth', 'proxyHeight', 'contentHash',
  'fileSizeBytes', 'lastModifiedMs', 'capturedAt',
]);

function requireAsset(asset) {
  const problem = photoAssetProblem(asset);
  if (problem) fail('invalidAsset', problem);
}

export function addPhotos(document, assets) {
  if (!Array.isArray(assets) || assets.length === 0) fail('invalidAsset', 'No photos to add');
  const ids = new Set(document.assets.map((a) => a.id));
  for (const asset of assets) {
    requireAsset(asset);
    if (ids.has(asset.id)) fail('invalidAsset', `Photo ${asset.id} already exists`);
    ids.add(asset.id);
  }
  const added = new Set(assets.map((a) => a.id));
  return {
    label: 'historyEditPhotos',
    apply: (doc) => ({ ...doc, assets: [...doc.assets, ...assets] }),
    revert: (doc) => ({ ...doc, assets: doc.assets.filter((a) => !added.has(a.id)) }),
  };
}

export function removePhotos(document, ids) {
  if (!Array.isArray(ids) || ids.length === 0) fail('invalidAsset', 'No photos to remove');
  const present = new Map(document.assets.map((a, i) => [a.id, i]));
  for (const id of ids) if (!present.has(id)) fail('assetNotFound', `Photo ${id} does not exist`);
  const used = photosInUse(document, ids);
  if (used.length > 0) fail('invalidAsset', `${used.length} photo(s) are still used and cannot be removed: ${used.join(', ')}`);
  const removed = ids.map((id) => ({ index: present.get(id), asset: document.assets[present.get(id)] })).sort((a, b) => a.index - b.index);
  const gone = new Set(ids);
  return {
    label: 'historyEditPhotos',
    apply: (doc) => ({ ...doc, assets: doc.assets.filter((a) => !gone.has(a.id)) }),
    revert: (doc) => {
      const assets = doc.assets.slice();
      for (const { index, asset } of removed) assets.splice(Math.min(index, assets.length), 0, asset);
      return { ...doc, assets };
    },
  };
}

function assetMapCommand(document, nextById) {
  const before = new Map(document.assets.filter((a) => nextById.has(a.id)).map((a) => [a.id, a]));
  const swap = (doc, map) => ({ ...doc, assets: doc.assets.map((a) => map.get(a.id) ?? a) });
  return { label: 'historyEditPhotos', apply: (doc) => swap(doc, nextById), revert: (doc) => swap(doc, before) };
}

export function updatePhotos(document, updaters) {
  const entries = updaters instanceof Map ? [...updaters] : Object.entries(updaters ?? {});
  const byId = new Map(document.assets.map((a) => [a.id, a]));
  const next = new Map();
  for (const [id, update] of entries) {
    const asset = byId.get(id);
    if (!asset) fail('assetNotFound', `Photo ${id} does not exist`);
    const updated = update(asset);
    if (updated?.id !== id) fail('invalidAsset', `Updater changed the id of photo ${id}`);
    if (!Number.isInteger(updated.rating) || updated.rating < 0 || updated.rating > 5) {
      fail('invalidAsset', `Rating of photo ${id} must be an integer from 0 to 5`);
    }
    next.set(id, updated);
  }
  return assetMapCommand(document, next);
}

function mergeFileInfo(asset, info) {
  const out = { ...asset };
  for (const key of FILE_INFO_KEYS) if (info[key] !== undefined) out[key] = info[key];
  if (typeof info.name === 'string' && info.name !== '') out.name = info.name;
  const contentChanged = !asset.contentHash || !info.contentHash || asset.contentHash !== info.contentHash
    || asset.width !== out.width || asset.height !== out.height;
  if (contentChanged) {
    delete out.saliency;
    delete out.subjectCutoutUrl;
  }
  return out;
}

/** Points photos at other files (id → file info). */
export function relinkPhotos(document, infos) {
  const entries = infos instanceof Map ? [...infos] : Object.entries(infos ?? {});
  if (entries.length === 0) fail('invalidAsset', 'No photos to relink');
  const byId = new Map(document.assets.map((a) => [a.id, a]));
  const next = new Map();
  for (const [id, info] of entries) {
    const asset = byId.get(id);
    if (!asset) fail('assetNotFound', `Photo ${id} does not exist`);
    const merged = mergeFileInfo(asset, info ?? {});
    requireAsset(merged);
    next.set(id, merged);
  }
  return assetMapCommand(document, next);
}

/**
 * A system patch (not undoable) writing refreshed file info into photos that
 * still have the path and hash the refresh was computed for.
 * @param {Array<{id, info, originalPath, contentHash}>} updates
 */
export function refreshedPhotoFilesPatch(updates) {
  if (!Array.isArray(updates) || updates.length === 0) fail('invalidAsset', 'No photo files to update');
  for (const update of updates) {
    if (typeof update?.originalPath !== 'string' || update.originalPath === '') {
      fail('invalidAsset', `Photo ${update?.id} has no file the update was computed for`);
    }
    const problem = photoAssetProblem({ rating: 0, ...update.info, id: update.id });
    if (problem) fail('invalidAsset', problem);
  }
  return (doc) => {
    let changed = false;
    const assets = doc.assets.map((asset) => {
      const update = updates.find((u) => u.id === asset.id);
      if (!update || asset.originalPath !== update.originalPath || (asset.contentHash ?? null) !== (update.contentHash ?? null)) return asset;
      const merged = mergeFileInfo(asset, update.info);
      if (FILE_INFO_KEYS.every((k) => merged[k] === asset[k]) && merged.name === asset.name
        && merged.saliency === asset.saliency && merged.subjectCutoutUrl === asset.subjectCutoutUrl) return asset;
      changed = true;
      return merged;
    });
    return changed ? { ...doc, assets } : doc;
  };
}
