// Shared pieces of the document edit commands: commands that swap top-level
// fields or one spread, spread list checks, renumbering and layer copying.

import { DocumentCommandError } from '../errors.js';
import { newDocumentId } from '../ids.js';
import { isFullyLocked, isPlainObject, isValidTransform, spreadSurfaceKind } from '../model.js';

export const fail = (code, message) => {
  throw new DocumentCommandError(code, message);
};

export const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);
export const isNonEmptyText = (v) => typeof v === 'string' && v !== '';

export const isAlbumSpread = (spread) => {
  const kind = spreadSurfaceKind(spread);
  return kind === 'frontCover' || kind === 'backCover' || kind === 'innerSpread';
};

export function clamp(value, min, max) {
  return Math.min(max, Math.max(min, value));
}

/**
 * A command that replaces top-level fields of the document (`undefined`
 * removes a field); revert puts the old values back, or removes fields that
 * were absent. Fields it does not name (assets patched meanwhile, …) stay.
 */
export function fieldsCommand(label, document, changes) {
  const before = {};
  for (const key of Object.keys(changes)) {
    before[key] = Object.hasOwn(document, key) ? document[key] : undefined;
  }
  const write = (doc, values) => {
    const out = { ...doc };
    for (const [key, value] of Object.entries(values)) {
      if (value === undefined) delete out[key];
      else out[key] = value;
    }
    return out;
  };
  return {
    label,
    apply: (doc) => write(doc, changes),
    revert: (doc) => write(doc, before),
  };
}

/** A command that puts `next` in place of the spread with the same id; revert puts `previous` back. */
export function spreadSwapCommand(label, previous, next) {
  const swap = (doc, wanted) => ({
    ...doc,
    spreads: doc.spreads.map((spread) => (spread.id === wanted.id ? wanted : spread)),
  });
  return { label, apply: (doc) => swap(doc, next), revert: (doc) => swap(doc, previous) };
}

export function findSpread(document, spreadId) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  if (!spread) fail('spreadNotFound', `Spread ${spreadId} does not exist`);
  return spread;
}

export function requireNodesOnSpread(spread, ids) {
  const byId = new Map(spread.nodes.map((node) => [node.id, node]));
  for (const id of ids) {
    if (!byId.has(id)) fail('nodeNotFound', `Node ${id} is not on spread ${spread.id}`);
  }
  return byId;
}

export function requireTransform(node) {
  if (!isValidTransform(node.transform)) fail('invalidNodes', `Invalid transform for node ${node.id}`);
}

/** `zIndex` = position + 1; layers already right are kept as they are. */
export function renumberNodes(nodes) {
  let out = nodes;
  nodes.forEach((node, index) => {
    if (node.zIndex !== index + 1) {
      if (out === nodes) out = nodes.slice();
      out[index] = { ...node, zIndex: index + 1 };
    }
  });
  return out;
}

/** `order` = position, and layers renumbered; spreads already right are kept. */
export function renumberSpreads(spreads) {
  return spreads.map((spread, index) => {
    const nodes = renumberNodes(spread.nodes ?? []);
    if (spread.order === index && nodes === spread.nodes) return spread;
    return { ...spread, order: index, nodes };
  });
}

/** Checks a new spread list: unique ids, covers first and last, unique node ids. */
export function validateSpreads(spreads) {
  const spreadIds = new Set();
  const nodeIds = new Set();
  spreads.forEach((spread, index) => {
    if (spreadIds.has(spread.id)) fail('invalidSpreads', `Duplicate spread id ${spread.id}`);
    spreadIds.add(spread.id);
    const kind = spreadSurfaceKind(spread);
    if (kind === 'frontCover' && index !== 0) fail('invalidSpreads', 'The front cover must be the first spread');
    if (kind === 'backCover' && index !== spreads.length - 1) fail('invalidSpreads', 'The back cover must be the last spread');
    for (const node of spread.nodes ?? []) {
      if (nodeIds.has(node.id)) fail('invalidNodes', `Duplicate node id ${node.id}`);
      nodeIds.add(node.id);
    }
  });
}

/** Slideshow fields of the document without the clips of the removed spreads (only changed ones). */
export function slideshowsWithoutSpreads(document, removedIds) {
  const changes = {};
  if (removedIds.size === 0) return changes;
  const strip = (show) => {
    if (!isPlainObject(show) || !Array.isArray(show.clips)) return show;
    const clips = show.clips.filter((clip) => !(clip?.source?.kind === 'spread' && removedIds.has(clip.source.spreadId)));
    return clips.length === show.clips.length ? show : { ...show, clips };
  };
  if (isPlainObject(document.slideshow)) {
    const next = strip(document.slideshow);
    if (next !== document.slideshow) changes.slideshow = next;
  }
  if (Array.isArray(document.otherSlideshows)) {
    const next = document.otherSlideshows.map(strip);
    if (next.some((show, i) => show !== document.otherSlideshows[i])) changes.otherSlideshows = next;
  }
  return changes;
}

/**
 * The command that replaces the whole spread list: renumbered, validated, and
 * with the clips of removed spreads taken out of every slideshow.
 */
export function spreadListCommand(label, document, nextSpreads, extraChanges = {}) {
  const spreads = renumberSpreads(nextSpreads);
  validateSpreads(spreads);
  const kept = new Set(spreads.map((s) => s.id));
  const removed = new Set(document.spreads.filter((s) => !kept.has(s.id)).map((s) => s.id));
  return fieldsCommand(label, document, { spreads, ...slideshowsWithoutSpreads(document, removed), ...extraChanges });
}

/** Album slots of a spread list: [first, last] positions among album spreads for inner spreads. */
export function albumSlots(albumSpreads) {
  const first = albumSpreads.length > 0 && spreadSurfaceKind(albumSpreads[0]) === 'frontCover' ? 1 : 0;
  let last = albumSpreads.length;
  if (albumSpreads.length > 0 && spreadSurfaceKind(albumSpreads[albumSpreads.length - 1]) === 'backCover') last -= 1;
  return [first, Math.max(first, last)];
}

export function clampPosition(position, [min, max], fallback) {
  const value = isFiniteNumber(position) ? Math.round(position) : fallback;
  return clamp(value, min, max);
}

/** Copies layers with new ids; groups, photo groups and echoes are renewed among the copies. */
export function copyLayers(nodes) {
  const idMap = new Map();
  const counts = (key) => {
    const map = new Map();
    for (const node of nodes) if (isNonEmptyText(node[key])) map.set(node[key], (map.get(node[key]) ?? 0) + 1);
    return map;
  };
  const groupCounts = counts('groupId');
  const photoGroupCounts = counts('photoGroupId');
  const newGroups = new Map();
  const newPhotoGroups = new Map();
  for (const node of nodes) idMap.set(node.id, newDocumentId('node'));
  return nodes.map((node) => {
    const copy = structuredClone(node);
    copy.id = idMap.get(node.id);
    if (isNonEmptyText(node.groupId)) {
      if (groupCounts.get(node.groupId) >= 2) {
        if (!newGroups.has(node.groupId)) newGroups.set(node.groupId, newDocumentId('group'));
        copy.groupId = newGroups.get(node.groupId);
      } else delete copy.groupId;
    }
    if (isNonEmptyText(node.photoGroupId)) {
      if (photoGroupCounts.get(node.photoGroupId) >= 2) {
        if (!newPhotoGroups.has(node.photoGroupId)) newPhotoGroups.set(node.photoGroupId, newDocumentId('photogroup'));
        copy.photoGroupId = newPhotoGroups.get(node.photoGroupId);
      } else delete copy.photoGroupId;
    }
    if (isNonEmptyText(node.echoOf)) {
      if (idMap.has(node.echoOf)) copy.echoOf = idMap.get(node.echoOf);
      else delete copy.echoOf;
    }
    return copy;
  });
}

/** Groups (`groupId`) left with one member are dissolved. */
export function dissolveLonelyGroups(nodes) {
  const counts = new Map();
  for (const node of nodes) if (isNonEmptyText(node.groupId)) counts.set(node.groupId, (counts.get(node.groupId) ?? 0) + 1);
  return nodes.map((node) => {
    if (!isNonEmptyText(node.groupId) || counts.get(node.groupId) >= 2) return node;
    const { groupId, ...rest } = node;
    return rest;
  });
}

export const isEcho = (node) => node?.type === 'photo' && isNonEmptyText(node.echoOf);
export { isFullyLocked };
