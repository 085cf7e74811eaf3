// Colour sync for the editor: the actions the canvas menus, the floating
// toolbar and the page strip run on the open document, the checks that say
// when their menu entries show, and the grade edits of a photo's sync that
// the inspector uses. Actions take the editor context {documentStore,
// workspace, notify?} first, like every editor action.

import { editLayers } from '../document/commands/layers.js';
import { fail } from '../document/commands/common.js';
import { feedback } from '../ui/feedback.js';
import { anchorSyncTasks, groupSyncTasks, runColourSync, syncCandidates, FIRST_SYNC_STRENGTH } from './sync.js';

const docOf = (ctx) => ctx.documentStore.getState().document;
const spreadOf = (ctx, id = ctx.workspace.getState().currentSpreadId) => docOf(ctx)?.spreads?.find((s) => s.id === id) ?? null;
const selectionOf = (ctx) => ctx.workspace.getState().selectedNodeIds ?? [];
const depsOf = (ctx) => ({ store: ctx.documentStore, notify: ctx.notify ?? feedback, ...(ctx.colourSyncDeps ?? {}) });
const isPhoto = (n) => n?.type === 'photo' && typeof n.assetId === 'string' && n.assetId !== '';

/** The sync group of the selected photos of the open spread, or null. */
export function selectionSyncGroup(ctx) {
  const spread = spreadOf(ctx);
  if (!spread) return null;
  return groupSyncTasks(spread.id, syncCandidates(docOf(ctx), spread, selectionOf(ctx)));
}

/** The sync group of a spread's visible photos, or null. */
export function spreadSyncGroup(document, spread) {
  return spread ? groupSyncTasks(spread.id, syncCandidates(document, spread)) : null;
}

/** "Sync colours" on the selection: shown with at least two photos selected, ready when they make a group. */
export function selectionSyncState(ctx) {
  const spread = spreadOf(ctx);
  const chosen = new Set(selectionOf(ctx));
  const photos = (spread?.nodes ?? []).filter((n) => chosen.has(n.id) && isPhoto(n));
  return { shown: photos.length >= 2, ready: photos.length >= 2 && selectionSyncGroup(ctx) !== null };
}

/** Whether "Match other photos to this one" would make tasks for this photo layer. */
export const canMatchPhotoColorsTo = (ctx, nodeId) => {
  const spread = spreadOf(ctx);
  return Boolean(spread) && anchorSyncTasks(docOf(ctx), spread, nodeId, selectionOf(ctx)) !== null;
};

/** Whether the open spread's visible photos make a group. */
export const canSyncOpenSpreadColors = (ctx) => spreadSyncGroup(docOf(ctx), spreadOf(ctx)) !== null;

/** Whether any of the given spreads can be synced. */
export const canSyncSpreadColors = (ctx, spreadIds) => (spreadIds ?? []).some((id) => spreadSyncGroup(docOf(ctx), spreadOf(ctx, id)) !== null);

export function syncSelectedPhotoColors(ctx) {
  return runColourSync([selectionSyncGroup(ctx)].filter(Boolean), depsOf(ctx));
}

export function matchPhotoColorsTo(ctx, nodeId) {
  const spread = spreadOf(ctx);
  const group = spread ? anchorSyncTasks(docOf(ctx), spread, nodeId, selectionOf(ctx)) : null;
  return runColourSync(group ? [group] : [], depsOf(ctx));
}

export function syncOpenSpreadColors(ctx) {
  return runColourSync([spreadSyncGroup(docOf(ctx), spreadOf(ctx))].filter(Boolean), depsOf(ctx));
}

export function syncSpreadColors(ctx, spreadIds) {
  const doc = docOf(ctx);
  const groups = (spreadIds ?? []).map((id) => spreadSyncGroup(doc, spreadOf(ctx, id))).filter(Boolean);
  return runColourSync(groups, depsOf(ctx));
}

/** The colour actions by the names the editor's action set knows them by. */
export const colourEditorActions = Object.freeze({
  syncSelectedPhotoColors, matchPhotoColorsTo, syncOpenSpreadColors, syncSpreadColors,
});

/**
 * Plugs the colour actions into the editor's action registry
 * (`registerEditorAction(name, impl)`); answers the function that removes them.
 */
export function registerColourEditorActions(registerEditorAction) {
  const offs = Object.entries(colourEditorActions).map(([name, impl]) => registerEditorAction(name, impl));
  return () => offs.forEach((off) => off());
}

// ---------------------------------------------------------------------------
// Grade edits of a photo's colour sync (the inspector's "Colours synced" line)

function syncEdit(document, spreadId, nodeIds, change) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  if (!spread) fail('spreadNotFound', `Spread ${spreadId} does not exist`);
  const updates = new Map();
  for (const id of nodeIds) {
    const node = spread.nodes.find((n) => n.id === id);
    if (node?.type === 'photo') {
      const next = change(node.adjustments ?? {});
      if (next) updates.set(id, (n) => ({ ...n, adjustments: next }));
    }
  }
  return editLayers(document, spreadId, updates, 'historyColorSync');
}

/** Removes the colour sync of photo layers (`syncLutId` gone, `syncStrength` 0). */
export function removeColourSync(document, spreadId, nodeIds) {
  return syncEdit(document, spreadId, nodeIds, (a) => {
    const { syncLutId, ...rest } = a;
    return { ...rest, syncStrength: 0 };
  });
}

/** The sync strength as stored: a whole number in 0..100; a value that is not finite counts as 80. */
export const syncStrengthValue = (value) => (typeof value === 'number' && Number.isFinite(value)
  ? Math.round(Math.min(100, Math.max(0, value))) : FIRST_SYNC_STRENGTH);

/** Sets the colour-sync strength of the photo layers that have a sync. */
export function setColourSyncStrength(document, spreadId, nodeIds, value) {
  const strength = syncStrengthValue(value);
  return syncEdit(document, spreadId, nodeIds, (a) => (typeof a.syncLutId === 'string' && a.syncLutId !== '' ? { ...a, syncStrength: strength } : null));
}
