// Applying a look: its patch merged into the grade of chosen photo layers as
// one undo step; a look that carries a table text (a `.cube` file, a film or
// analog look) travels with the project as a resource.

import { editLayers } from '../document/commands/layers.js';
import { fieldsCommand, isEcho } from '../document/commands/common.js';
import { combineCommands } from '../document/history.js';
import { createLutResource, isFullyLocked } from '../document/model.js';

export const APPLY_LOOK_LABEL = 'historyAdjustPhoto';

const holdsPhoto = (n) => n?.type === 'photo' && typeof n.assetId === 'string' && n.assetId !== '';

/** The project resource of a look with a table text (kinds cube and vault), else null. */
export function lookResource(look) {
  if ((look?.kind !== 'cube' && look?.kind !== 'vault') || typeof look.cubeText !== 'string') return null;
  return createLutResource({ id: look.id, name: look.fileName || look.id, cubeText: look.cubeText });
}

/** The resources with `resource` in place of one of the same id (or added at the end). */
function withResource(resources, resource) {
  const list = Array.isArray(resources) ? resources : [];
  const at = list.findIndex((r) => r?.id === resource.id);
  if (at < 0) return [...list, resource];
  const out = list.slice();
  out[at] = resource;
  return out;
}

/**
 * The edit that merges `patch` into the grade of each listed photo layer of
 * a spread (other layers untouched), after adding `resource` to the
 * project's resources when one is given: one step "historyAdjustPhoto".
 */
export function applyLookToPhotos(document, spreadId, photoIds, patch, resource = null) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  const photos = new Set((spread?.nodes ?? []).filter((n) => n.type === 'photo').map((n) => n.id));
  const updates = new Map(photoIds.filter((id) => photos.has(id))
    .map((id) => [id, (n) => ({ ...n, adjustments: { ...(n.adjustments ?? {}), ...patch } })]));
  const layers = (doc) => editLayers(doc, spreadId, updates, APPLY_LOOK_LABEL);
  if (!resource) return layers(document);
  return combineCommands(document, APPLY_LOOK_LABEL, [
    (doc) => fieldsCommand(APPLY_LOOK_LABEL, doc, { resources: withResource(doc.resources, resource) }),
    layers,
  ]);
}

/**
 * The layers a look applies to: the photo layers of the spread that hold a
 * photo, all of them for the scope "whole", else the selected ones.
 */
export function lookTargets(spread, selection, scope) {
  const photos = (spread?.nodes ?? []).filter(holdsPhoto);
  if (scope === 'whole') return photos;
  const chosen = new Set(selection ?? []);
  return photos.filter((n) => chosen.has(n.id));
}

/** The photo layer whose picture the look previews use: the first selected target, else the spread's first photo. */
export function previewLayer(spread, selection) {
  const chosen = new Set(selection ?? []);
  const photos = (spread?.nodes ?? []).filter(holdsPhoto);
  return photos.find((n) => chosen.has(n.id)) ?? photos[0] ?? null;
}

/**
 * The colour-match targets among the look targets: not a blurred background
 * copy, not fully locked, and with a photo that has an editing proxy.
 */
export function matchTargets(document, targets) {
  const assets = new Map((document?.assets ?? []).map((a) => [a.id, a]));
  return targets
    .filter((n) => !(n.isBackground === true && isEcho(n)) && !isFullyLocked(n))
    .map((n) => ({ nodeId: n.id, assetId: n.assetId, proxyPath: assets.get(n.assetId)?.proxyPath ?? null }))
    .filter((t) => typeof t.proxyPath === 'string' && t.proxyPath !== '');
}
