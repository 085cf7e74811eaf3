// The Templates tab's "+" menu and where tiles of the user's library land
// when dropped on the canvas. Pure: the tab turns the answers into panel
// requests ({kind, id, ...}) that the Mine and Full album panels run once.

import { spreadSurfaceKind } from '../../document/model.js';
import { fill } from '../texts.js';

/** The word for the open surface: "page", "post" or "scene". */
export const surfaceNoun = (spread) => (spread?.surface === 'social' ? 'post' : spread?.surface === 'slide' ? 'scene' : 'page');

/**
 * The rows of "Add template". `albumModule`: the album workspace is shown;
 * `albumSurface`: the Full album sub-tab can be shown for the open spread.
 * Rows carry `action` ("psd", "saveLayout", "saveAlbum", "importArchive").
 */
export function addTemplateMenuRows(t, { spread, albumModule, albumSurface }) {
  const rows = [
    { id: 'psd', action: 'psd', label: t.addPsd },
    { id: 'save-layout', action: 'saveLayout', label: fill(t.saveAsTemplate, { noun: t.nouns[surfaceNoun(spread)] }) },
  ];
  if (albumModule) {
    const ready = albumSurface;
    rows.push({ id: 'save-album', action: 'saveAlbum', label: t.saveAlbum, disabled: !ready, hint: ready ? undefined : t.noInnerSpread });
  }
  rows.push({ id: 'import-archive', action: 'importArchive', label: t.importArchive });
  return rows;
}

/** The sub-tab that shows what an archive import brought: "album" for a full-album template (when it can be shown), else "mine". */
export function subTabAfterImport(imported, albumSurface) {
  const last = imported[imported.length - 1];
  return last?.pageMode === 'album' && albumSurface ? 'album' : 'mine';
}

/**
 * What a dropped library tile does. A "user-template" drop asks keep or
 * replace at the drop point, aimed at the page under it on an inner
 * spread; a "user-album-template" drop applies the whole album with photos
 * (album pages only). Answers null for anything else.
 */
export function templateDropIntent(payload, place, spread) {
  const templateId = payload?.data?.templateId;
  if (typeof templateId !== 'string' || templateId === '' || !spread) return null;
  if (payload.kind === 'user-template') {
    const inner = spreadSurfaceKind(spread) === 'innerSpread';
    const target = !inner ? undefined : place?.side === 'left' ? 'leftPage' : place?.side === 'right' ? 'rightPage' : undefined;
    return { kind: 'mine', templateId, target };
  }
  if (payload.kind === 'user-album-template') {
    const album = spread.surface !== 'social' && spread.surface !== 'slide';
    return album ? { kind: 'album', templateId } : null;
  }
  return null;
}
