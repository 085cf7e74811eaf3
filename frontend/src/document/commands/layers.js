// Layer commands on one spread: add, delete, transform, edit, order, group and
// ungroup, and turning bitmap texts or image elements into live text.

import { newDocumentId } from '../ids.js';
import { isPositionLocked, isValidTransform } from '../model.js';
import { dissolveLonelyGroups, fail, findSpread, isEcho, isFullyLocked, isNonEmptyText, requireNodesOnSpread, requireTransform } from './common.js';
import { updateSpreadNodes } from './frames.js';

export function addLayers(document, spreadId, nodes) {
  findSpread(document, spreadId);
  const ids = new Set(document.spreads.flatMap((s) => (s.nodes ?? []).map((n) => n.id)));
  for (const node of nodes) {
    if (ids.has(node.id)) fail('invalidNodes', `Duplicate node id ${node.id}`);
    ids.add(node.id);
    requireTransform(node);
  }
  const spread = findSpread(document, spreadId);
  return updateSpreadNodes(document, spreadId, [...spread.nodes, ...nodes], 'historyAddLayers');
}

export function removeLayers(document, spreadId, ids) {
  const spread = findSpread(document, spreadId);
  const gone = new Set(ids);
  const nodes = dissolveLonelyGroups(spread.nodes.filter((n) => !gone.has(n.id) || isFullyLocked(n)));
  return updateSpreadNodes(document, spreadId, nodes, 'historyRemoveLayers');
}

/** New transforms (id → transform); position-locked layers keep theirs. */
export function transformLayers(document, spreadId, transforms) {
  const spread = findSpread(document, spreadId);
  const entries = transforms instanceof Map ? [...transforms] : Object.entries(transforms);
  requireNodesOnSpread(spread, entries.map(([id]) => id));
  const wanted = new Map();
  for (const [id, transform] of entries) {
    if (!isValidTransform(transform)) fail('invalidNodes', `Invalid transform for node ${id}`);
    wanted.set(id, transform);
  }
  const nodes = spread.nodes.map((n) => (wanted.has(n.id) && !isPositionLocked(n) ? { ...n, transform: { rotation: 0, ...wanted.get(n.id) } } : n));
  return updateSpreadNodes(document, spreadId, nodes, 'historyTransformLayers');
}

/** Edits layers with updaters (id → function of the layer). */
export function editLayers(document, spreadId, updaters, label = 'historyEditLayers') {
  const spread = findSpread(document, spreadId);
  const entries = updaters instanceof Map ? [...updaters] : Object.entries(updaters);
  const byId = requireNodesOnSpread(spread, entries.map(([id]) => id));
  const next = new Map();
  for (const [id, update] of entries) {
    const old = byId.get(id);
    const updated = update(next.get(id) ?? old);
    if (updated?.id !== id || updated.type !== old.type) fail('invalidNodes', `Updater changed id or type of node ${id}`);
    requireTransform(updated);
    next.set(id, updated);
  }
  const nodes = spread.nodes.map((n) => next.get(n.id) ?? n);
  return updateSpreadNodes(document, spreadId, nodes, label);
}

/** Moves layers "front", "back", "forward" or "backward". */
export function reorderLayers(document, spreadId, ids, direction) {
  const spread = findSpread(document, spreadId);
  requireNodesOnSpread(spread, ids);
  const chosen = new Set(ids);
  let nodes = spread.nodes.slice();
  if (direction === 'front') nodes = [...nodes.filter((n) => !chosen.has(n.id)), ...nodes.filter((n) => chosen.has(n.id))];
  else if (direction === 'back') nodes = [...nodes.filter((n) => chosen.has(n.id)), ...nodes.filter((n) => !chosen.has(n.id))];
  else if (direction === 'forward') {
    for (let i = nodes.length - 2; i >= 0; i -= 1) {
      if (chosen.has(nodes[i].id) && !chosen.has(nodes[i + 1].id)) [nodes[i], nodes[i + 1]] = [nodes[i + 1], nodes[i]];
    }
  } else if (direction === 'backward') {
    for (let i = 1; i < nodes.length; i += 1) {
      if (chosen.has(nodes[i].id) && !chosen.has(nodes[i - 1].id)) [nodes[i], nodes[i - 1]] = [nodes[i - 1], nodes[i]];
    }
  } else fail('invalidNodes', `Unknown layer order ${direction}`);
  return updateSpreadNodes(document, spreadId, nodes, 'historyReorderLayers');
}

/** Sets the whole layer order (bottom first). */
export function setLayerOrder(document, spreadId, ids) {
  const spread = findSpread(document, spreadId);
  requireNodesOnSpread(spread, ids);
  if (ids.length !== spread.nodes.length || new Set(ids).size !== ids.length) {
    fail('invalidNodes', 'Layer order must list every layer exactly once');
  }
  const byId = new Map(spread.nodes.map((n) => [n.id, n]));
  return updateSpreadNodes(document, spreadId, ids.map((id) => byId.get(id)), 'historyReorderLayers');
}

export function groupLayers(document, spreadId, ids) {
  const spread = findSpread(document, spreadId);
  requireNodesOnSpread(spread, ids);
  const chosen = new Set(ids);
  const members = spread.nodes.filter((n) => chosen.has(n.id) && !isEcho(n) && !isFullyLocked(n));
  if (members.length < 2) fail('invalidNodes', 'Grouping requires at least two unlocked layers');
  const groupId = newDocumentId('group');
  const joined = new Set(members.map((n) => n.id));
  const nodes = dissolveLonelyGroups(spread.nodes.map((n) => (joined.has(n.id) ? { ...n, groupId } : n)));
  return { command: updateSpreadNodes(document, spreadId, nodes, 'historyGroupLayers'), groupId };
}

export function ungroupLayers(document, spreadId, ids) {
  const spread = findSpread(document, spreadId);
  requireNodesOnSpread(spread, ids);
  const chosen = new Set(ids);
  const groups = new Set(spread.nodes.filter((n) => chosen.has(n.id) && isNonEmptyText(n.groupId) && !isFullyLocked(n)).map((n) => n.groupId));
  if (groups.size === 0) fail('invalidNodes', 'No grouped layers selected');
  const nodes = dissolveLonelyGroups(spread.nodes.map((n) => {
    if (!groups.has(n.groupId) || isFullyLocked(n)) return n;
    const { groupId, ...rest } = n;
    return rest;
  }));
  return updateSpreadNodes(document, spreadId, nodes, 'historyUngroupLayers');
}

// ---------------------------------------------------------------------------
// Group checks for the screens

/** The chosen ids widened to the visible members of their groups. */
export function widenSelectionToGroups(spread, ids) {
  const chosen = new Set(ids);
  const groups = new Set(spread.nodes.filter((n) => chosen.has(n.id) && isNonEmptyText(n.groupId)).map((n) => n.groupId));
  return spread.nodes.filter((n) => chosen.has(n.id) || (groups.has(n.groupId) && n.visible !== false)).map((n) => n.id);
}

export function canGroupLayers(spread, ids) {
  const chosen = spread.nodes.filter((n) => ids.includes(n.id));
  const eligible = chosen.filter((n) => !isEcho(n) && !isFullyLocked(n));
  if (eligible.length < 2) return false;
  const groupId = chosen[0].groupId;
  const wholeGroup = isNonEmptyText(groupId) && chosen.every((n) => n.groupId === groupId)
    && spread.nodes.filter((n) => n.groupId === groupId).length === chosen.length;
  return !wholeGroup;
}

export function canUngroupLayers(spread, ids) {
  const counts = new Map();
  for (const n of spread.nodes) if (isNonEmptyText(n.groupId)) counts.set(n.groupId, (counts.get(n.groupId) ?? 0) + 1);
  return spread.nodes.some((n) => ids.includes(n.id) && !isFullyLocked(n) && (counts.get(n.groupId) ?? 0) >= 2);
}

// ---------------------------------------------------------------------------
// Live text

/** Shows a text drawn as a bitmap as live text again. */
export function bitmapTextToLiveText(document, spreadId, nodeId, textNode) {
  const spread = findSpread(document, spreadId);
  const old = spread.nodes.find((n) => n.id === nodeId);
  if (!old || old.type !== 'text' || old.useRasterFallback !== true || !isNonEmptyText(old.rasterFallback?.src)) {
    fail('invalidNodes', `Node ${nodeId} is not a text layer shown as a bitmap`);
  }
  if (textNode?.id !== nodeId || textNode.type !== 'text' || textNode.useRasterFallback === true) {
    fail('invalidNodes', 'The live text must keep the node id and turn the bitmap off');
  }
  requireTransform(textNode);
  return updateSpreadNodes(document, spreadId, spread.nodes.map((n) => (n.id === nodeId ? textNode : n)), 'historyEditText');
}

const KEPT_FROM_ELEMENT = Object.freeze([
  'id', 'transform', 'visible', 'locked', 'lockMode', 'zIndex', 'opacity', 'blendMode', 'layerEffects', 'clipToBelow', 'groupId', 'templateSource',
]);

/** An image element that may be lettering: no SVG, not an SVG address, not a light leak. */
export const isImageElement = (node) => node?.type === 'element' && !isNonEmptyText(node.svgContent) && isNonEmptyText(node.assetUrl)
  && !/\.svg(?:$|[?#])/iu.test(node.assetUrl) && !node.assetUrl.startsWith('data:image/svg') && node.category !== 'light-leak';

/** The layer name of a text: its first line, at most 40 characters. */
export function textLayerName(text) {
  const line = text.split('\n')[0];
  const chars = [...line];
  return chars.length > 40 ? `${chars.slice(0, 39).join('')}…` : line;
}

/** Turns an image element (a picture of words) into a live text layer. */
export function imageElementToLiveText(document, spreadId, nodeId, settings) {
  const spread = findSpread(document, spreadId);
  const old = spread.nodes.find((n) => n.id === nodeId);
  if (!isImageElement(old)) fail('invalidNodes', `Node ${nodeId} is not an image element`);
  if (isFullyLocked(old)) fail('invalidNodes', `Node ${nodeId} is locked`);
  const s = settings ?? {};
  if (typeof s.text !== 'string' || s.text.trim() === '') fail('invalidNodes', `The text for node ${nodeId} is empty`);
  if (typeof s.fontFamily !== 'string' || s.fontFamily.trim() === '') fail('invalidNodes', `The text for node ${nodeId} has no font`);
  const pos = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;
  if (!pos(s.fontSize)) fail('invalidNodes', `Invalid font size for node ${nodeId}`);
  if (!pos(s.lineHeight ?? 1.25)) fail('invalidNodes', `Invalid line height for node ${nodeId}`);
  const weight = s.fontWeight ?? 400;
  if (typeof weight !== 'number' || !(weight >= 1 && weight <= 1000)) fail('invalidNodes', `Invalid font weight for node ${nodeId}`);
  const color = s.color ?? '#231f1c';
  if (typeof color !== 'string' || !/^#[0-9a-f]{6}$/iu.test(color)) fail('invalidNodes', `Invalid text colour for node ${nodeId}`);
  const node = {
    name: textLayerName(s.text),
    type: 'text',
    text: s.text,
    fontFamily: s.fontFamily,
    fontSize: s.fontSize,
    color: color.toLowerCase(),
    align: s.align ?? 'center',
    fontWeight: weight,
    lineHeight: s.lineHeight ?? 1.25,
    letterSpacing: s.letterSpacing ?? 0,
    italic: s.italic === true,
    underline: false,
    strikethrough: false,
    allCaps: false,
    isVertical: false,
    bend: 0,
    scaleX: 1,
    scaleY: 1,
    spans: [],
  };
  for (const key of KEPT_FROM_ELEMENT) if (old[key] !== undefined) node[key] = structuredClone(old[key]);
  return updateSpreadNodes(document, spreadId, spread.nodes.map((n) => (n.id === nodeId ? node : n)), 'historyEditText');
}
