// Applying looks from the editor: the Looks tab's cards, a card dropped on a
// photo of the canvas, and the lookup of a look by id. Actions take the
// editor context {documentStore, workspace, notify?, locale?} first.

import { resolveLook, VAULT_PREFIX, vaultFolderOf, loadedCubeLooks } from '../color/lut-registry.js';
import { isBuiltInLookId, builtInLook } from '../color/built-in-looks.js';
import { feedback } from '../ui/feedback.js';
import { currentLocale } from '../i18n/language.js';
import { fillText } from '../i18n/fill.js';
import { applyLookToPhotos, lookResource } from './apply.js';
import { builtInLookRecord, importedXmpLooks, lookDisplayName, tonePresets, toneLook, vaultLook } from './catalog.js';
import { readSavedLooks } from './saved-looks.js';
import { looksTextsFor } from './texts.js';

export const BROWSER_CARD_KIND = 'browser-card';

/** The look of an id among every list the Looks tab shows, or null. */
export function findLook(id) {
  if (typeof id !== 'string') return null;
  const tone = tonePresets.find((t) => t.id === id);
  if (tone) return toneLook(tone);
  if (isBuiltInLookId(id)) return builtInLookRecord(builtInLook(id));
  if (vaultFolderOf(id)) return vaultLook(id);
  if (id.startsWith('saved:')) return readSavedLooks().find((l) => l.id === id) ?? null;
  if (id.startsWith('xmp:')) return importedXmpLooks().find((l) => l.id === id) ?? null;
  if (id.startsWith('cube:') && !id.startsWith(VAULT_PREFIX)) return loadedCubeLooks().find((l) => l.id === id) ?? null;
  return null;
}

const localeOf = (ctx) => (typeof ctx.locale === 'function' ? ctx.locale() : ctx.locale ?? currentLocale());

/**
 * Applies a look to photo layers of a spread (the open one unless
 * `spreadId` is given): the table is read first for a film or analog look,
 * then one edit merges the patch. Reports the outcome; answers whether the
 * document changed.
 */
export async function applyLookToLayers(ctx, look, nodeIds, { spreadId } = {}) {
  const notify = ctx.notify ?? feedback;
  const t = looksTextsFor(localeOf(ctx));
  if (!nodeIds || nodeIds.length === 0) {
    notify.warning(t.noPhotoSelected);
    return false;
  }
  const target = spreadId ?? ctx.workspace.getState().currentSpreadId;
  try {
    const resolved = await resolveLook(look);
    const resource = lookResource(resolved);
    const changed = ctx.documentStore.getState().execute((doc) => applyLookToPhotos(doc, target, nodeIds, resolved.patch, resource));
    const name = lookDisplayName(resolved, localeOf(ctx));
    notify.success(nodeIds.length === 1 ? fillText(t.appliedOne, { name }) : fillText(t.applied, { name, n: nodeIds.length }));
    return changed;
  } catch (error) {
    notify.reportError(error, t.applyFailed);
    return false;
  }
}

/** Applies the look of an id to one photo layer (a card dropped on the canvas). */
export function applyLookToPhoto(ctx, lookId, nodeId) {
  const look = findLook(lookId);
  if (!look) return Promise.resolve(false);
  return applyLookToLayers(ctx, look, nodeId ? [nodeId] : []);
}

/**
 * The drag payload of a look card: {kind "browser-card", data {lookId},
 * label, preview (the card's image URL or null), apply(photoLayerId,
 * {targetsPhoto})}.
 */
export function lookCardPayload(ctx, look, label, preview = null) {
  return {
    kind: BROWSER_CARD_KIND,
    data: { lookId: look.id, label },
    label,
    preview,
    apply: (photoLayerId, { targetsPhoto = true } = {}) => (targetsPhoto && photoLayerId ? applyLookToLayers(ctx, look, [photoLayerId]) : false),
  };
}

/**
 * What the canvas does with a dropped look card: applies it to the photo
 * under the drop point (nothing elsewhere). For `registerDropHandler`.
 */
export function dropLookCard(ctx, payload, place) {
  if (!place?.targetId) return false;
  if (typeof payload?.apply === 'function') return payload.apply(place.targetId, { targetsPhoto: true });
  return applyLookToPhoto(ctx, payload?.data?.lookId, place.targetId);
}

/** Plugs the look drop into the canvas (`registerDropHandler(kind, handler)`); answers the remover. */
export function registerLookDropHandler(registerDropHandler) {
  return registerDropHandler(BROWSER_CARD_KIND, dropLookCard);
}
