// The project library without its screen: items from the backend's listing,
// folders, search and sort, the selection model, which item actions are
// enabled, name checks and the texts built from numbers.

import { fileUrl } from '../invoke-core/bridge.js';
import { foldText } from '../i18n/fold.js';
import { dateTimeText, numberLocaleTag } from '../i18n/locales.js';
import { projectThumbnailStamp } from '../persistence/project-thumbnail.js';

export const SORTS = Object.freeze(['recent', 'oldest', 'nameAsc', 'nameDesc']);
export const VIEWS = Object.freeze(['grid', 'list']);
export const NAME_MAX_CHARS = 120;
/** Pointer travel before a press becomes a marquee or a drag. */
export const DRAG_THRESHOLD_PX = 4;

const text = (v) => (typeof v === 'string' ? v : '');
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const count = (v) => (Number.isInteger(v) && v >= 0 ? v : null);

/** The kinds of project: what the editor opens it as. */
export const PROJECT_KINDS = Object.freeze(['album', 'social', 'slideshow']);

// A thumbnail stored again keeps its file name: the stamp makes the web view read the new picture.
const withStamp = (url, stamp) => (stamp === null ? url : `${url}${url.includes('?') ? '&' : '?'}v=${stamp}`);

/** One library item from a `project_library_list` entry; the search keys are folded once here. */
export function toLibraryItem(entry, assetUrl = fileUrl) {
  const path = text(entry?.path);
  const name = text(entry?.name);
  const groomName = text(entry?.groomName);
  const brideName = text(entry?.brideName);
  const thumbnail = text(entry?.thumbnailPath);
  return {
    key: path,
    path,
    name,
    groomName,
    brideName,
    pageWidthMm: num(entry?.pageWidthMm),
    pageHeightMm: num(entry?.pageHeightMm),
    spreadCount: num(entry?.spreadCount) ?? 0,
    // Entries written before the library kept the kind have none (null).
    kind: PROJECT_KINDS.includes(entry?.kind) ? entry.kind : null,
    innerSpreadCount: count(entry?.innerSpreadCount),
    postCount: count(entry?.postCount),
    sceneCount: count(entry?.sceneCount),
    frameWidthPx: count(entry?.frameWidthPx) || null,
    frameHeightPx: count(entry?.frameHeightPx) || null,
    modifiedMs: num(entry?.modifiedMs),
    lastOpenedMs: num(entry?.lastOpenedMs),
    thumbnailUrl: thumbnail ? withStamp(assetUrl(thumbnail), projectThumbnailStamp(path)) : null,
    folderId: text(entry?.folderId) || null,
    exists: entry?.exists === true,
    folded: [foldText(name), foldText(groomName), foldText(brideName)],
  };
}

export function toFolder(entry) {
  return { id: text(entry?.id), name: text(entry?.name), createdMs: num(entry?.createdMs) ?? 0 };
}

/** The library {projects, folders} of a listing answer; entries without a path are dropped. */
export function libraryFromListing(answer, assetUrl = fileUrl) {
  const projects = (Array.isArray(answer?.projects) ? answer.projects : [])
    .filter((p) => typeof p?.path === 'string' && p.path !== '')
    .map((p) => toLibraryItem(p, assetUrl));
  const folders = (Array.isArray(answer?.folders) ? answer.folders : [])
    .filter((f) => typeof f?.id === 'string' && f.id !== '')
    .map(toFolder);
  return { projects, folders };
}

/** The folder shown: the active id while that folder exists, else all projects (null). */
export function shownFolderId(activeFolderId, folders) {
  return activeFolderId !== null && folders.some((f) => f.id === activeFolderId) ? activeFolderId : null;
}

/** Active folder first, then the folded search text in the folded name, groom or bride. */
export function filterItems(items, { folderId = null, search = '' } = {}) {
  const needle = foldText(search.trim());
  return items.filter(
    (item) =>
      (folderId === null || item.folderId === folderId) &&
      (needle === '' || item.folded.some((field) => field.includes(needle))),
  );
}

export function nameCollator(locale) {
  return new Intl.Collator(locale === 'en' ? 'en' : 'vi', { sensitivity: 'base', numeric: true });
}

/** The four sorts; a missing modification time counts as 0. */
export function sortItems(items, sort, collator) {
  const modified = (item) => item.modifiedMs ?? 0;
  const byName = (a, b) => collator.compare(a.name, b.name);
  const newest = (a, b) => modified(b) - modified(a);
  const compare = {
    recent: (a, b) => newest(a, b) || byName(a, b),
    oldest: (a, b) => -newest(a, b) || byName(a, b),
    nameAsc: (a, b) => byName(a, b) || newest(a, b),
    nameDesc: (a, b) => -byName(a, b) || newest(a, b),
  }[sort] ?? ((a, b) => newest(a, b) || byName(a, b));
  return [...items].sort(compare);
}

/** {all, byFolder: {id: count}}: every project for All projects, each folder its own. */
export function folderCounts(items, folders) {
  const byFolder = Object.fromEntries(folders.map((f) => [f.id, 0]));
  for (const item of items) if (item.folderId !== null && item.folderId in byFolder) byFolder[item.folderId] += 1;
  return { all: items.length, byFolder };
}

// ----- display

/** The name shown: the project name, else "{groom} & {bride}", else the file's stem. */
export function displayName(item) {
  if (item.name.trim() !== '') return item.name;
  const couple = coupleText(item);
  if (couple !== '') return couple;
  const file = item.path.split('/').pop() ?? '';
  return file.replace(/\.nubo$/i, '');
}

export function coupleText(item) {
  const names = [item.groomName.trim(), item.brideName.trim()].filter((n) => n !== '');
  return names.join(' & ');
}

/** "{w} × {h} cm" from millimetres, one decimal only where needed; "" without a size. */
export function pageSizeText(item) {
  if (item.pageWidthMm === null || item.pageHeightMm === null) return '';
  const cm = (mm) => {
    const v = Math.round(mm) / 10;
    return Number.isInteger(v) ? String(v) : v.toFixed(1);
  };
  return `${cm(item.pageWidthMm)} × ${cm(item.pageHeightMm)} cm`;
}

/** The kind's name ("Album", "Social", "Slideshow"); "" when the library does not know it. */
export function kindText(item, t) {
  return item.kind ? t[`kind_${item.kind}`] : '';
}

/** The size a project has: the page in cm for albums, the frame in px for posts and slideshows. */
export function sizeText(item) {
  if (item.kind === 'social' || item.kind === 'slideshow') {
    return item.frameWidthPx && item.frameHeightPx ? `${item.frameWidthPx} × ${item.frameHeightPx} px` : '';
  }
  return pageSizeText(item);
}

/**
 * What a project holds, in the words the editor's status bar uses: pages of
 * an album (inner spreads × 2), posts, scenes. Without a known kind, the
 * library's spread count.
 */
export function contentsText(item, t) {
  const n = (key, value) => t[key](value);
  if (item.kind === 'album' && item.innerSpreadCount !== null) return n('pages', item.innerSpreadCount * 2);
  if (item.kind === 'social' && item.postCount !== null) return n('posts', item.postCount);
  if (item.kind === 'slideshow' && item.sceneCount !== null) return n('scenes', item.sceneCount);
  return n('spreads', item.spreadCount);
}

/** The line under a card's name: kind, size and contents joined by " · ". */
export function itemMetaText(item, t) {
  return [kindText(item, t), sizeText(item), contentsText(item, t)].filter(Boolean).join(' · ');
}

/** Medium date and short time in "vi-VN" or "en-GB"; "" without a time. */
export function modifiedText(ms, locale) {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms <= 0) return '';
  return dateTimeText(new Date(ms), locale);
}

/** Backup size: below 1 MiB whole KB (at least 1), else MB with one decimal. */
export function backupSizeText(bytes, locale) {
  const b = Math.max(0, Number(bytes) || 0);
  if (b < 1024 * 1024) return `${Math.max(1, Math.round(b / 1024))} KB`;
  const mb = new Intl.NumberFormat(numberLocaleTag(locale), { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return `${mb.format(b / (1024 * 1024))} MB`;
}

// ----- names

/** A name entered in a dialog: trimmed; "nameRequired" when empty, "nameTooLong" over 120 characters. */
export function checkName(raw) {
  const value = String(raw ?? '').trim();
  if (value === '') return { value, error: 'nameRequired' };
  if (Array.from(value).length > NAME_MAX_CHARS) return { value, error: 'nameTooLong' };
  return { value, error: null };
}

// ----- selection

export const emptySelection = Object.freeze({ keys: Object.freeze([]), anchor: null, focus: null });

function rangeKeys(order, from, to) {
  const a = order.indexOf(from);
  const b = order.indexOf(to);
  if (a < 0 || b < 0) return [to];
  return order.slice(Math.min(a, b), Math.max(a, b) + 1);
}

function union(...lists) {
  return [...new Set(lists.flat())];
}

/**
 * A click on an item. `toggle` (Ctrl or ⌘) flips one item; `range` (Shift)
 * selects from the anchor, added to the selection when `toggle` is held too.
 */
export function clickSelection(selection, key, { toggle = false, range = false } = {}, order = []) {
  if (range && selection.anchor !== null && order.includes(selection.anchor)) {
    const span = rangeKeys(order, selection.anchor, key);
    return { keys: toggle ? union(selection.keys, span) : span, anchor: selection.anchor, focus: key };
  }
  if (toggle) {
    const has = selection.keys.includes(key);
    return { keys: has ? selection.keys.filter((k) => k !== key) : [...selection.keys, key], anchor: key, focus: key };
  }
  return { keys: [key], anchor: key, focus: key };
}

/**
 * An arrow key. Grid: left/right by one, up/down by `columns` (the items of
 * the first row); list: up/down by one. Shift extends from the anchor.
 */
export function arrowSelection(selection, arrow, { extend = false, view = 'grid', columns = 1 } = {}, order = []) {
  if (order.length === 0) return selection;
  const step = {
    ArrowLeft: view === 'grid' ? -1 : 0,
    ArrowRight: view === 'grid' ? 1 : 0,
    ArrowUp: view === 'grid' ? -Math.max(1, columns) : -1,
    ArrowDown: view === 'grid' ? Math.max(1, columns) : 1,
  }[arrow];
  if (!step) return selection;
  const at = order.indexOf(selection.focus);
  let next;
  if (at < 0) next = step > 0 ? 0 : order.length - 1;
  else {
    next = at + step;
    if (next < 0 || next >= order.length) {
      // Down into a shorter last row lands on its last item; otherwise the focus stays.
      const lastRowBelow = step > 0 && Math.floor(at / step) < Math.floor((order.length - 1) / step);
      next = next >= order.length && lastRowBelow ? order.length - 1 : at;
    }
  }
  const key = order[next];
  if (extend) {
    const anchor = selection.anchor !== null && order.includes(selection.anchor) ? selection.anchor : key;
    return { keys: rangeKeys(order, anchor, key), anchor, focus: key };
  }
  return { keys: [key], anchor: key, focus: key };
}

export function selectAllOf(order) {
  return { keys: [...order], anchor: order[0] ?? null, focus: order[order.length - 1] ?? null };
}

/** Keeps only the shown items; anchor and focus that left are dropped. */
export function pruneSelection(selection, order) {
  const shown = new Set(order);
  const keys = selection.keys.filter((k) => shown.has(k));
  const anchor = shown.has(selection.anchor) ? selection.anchor : null;
  const focus = shown.has(selection.focus) ? selection.focus : null;
  if (keys.length === selection.keys.length && anchor === selection.anchor && focus === selection.focus) return selection;
  return { keys, anchor, focus };
}

/** The marquee's result: the touched items, added to the selection before it when `additive`. */
export function marqueeSelection(before, touched, additive) {
  const keys = additive ? union(before.keys, touched) : [...touched];
  const last = touched[touched.length - 1] ?? before.focus;
  return { keys, anchor: touched[0] ?? before.anchor, focus: last ?? null };
}

/** Whether two rectangles {left, top, right, bottom} touch. */
export function rectsTouch(a, b) {
  return a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;
}

// ----- actions

export const ITEM_ACTIONS = Object.freeze(['open', 'rename', 'duplicate', 'move', 'reveal', 'backups', 'forget', 'trash']);

/**
 * Which item actions are enabled for the selected items. `openPath` is the
 * project open in the editor (it cannot be renamed, removed or trashed from here).
 */
export function actionStates(items, { desktop, openPath = null }) {
  const one = items.length === 1;
  const some = items.length > 0;
  const allExist = some && items.every((i) => i.exists);
  const includesOpen = openPath !== null && items.some((i) => i.path === openPath);
  return {
    open: one && items[0].exists,
    rename: desktop && one && items[0].exists && !includesOpen,
    duplicate: desktop && allExist,
    move: desktop && some,
    reveal: desktop && one && items[0].exists,
    backups: desktop && one,
    forget: desktop && some && !includesOpen,
    trash: desktop && allExist && !includesOpen,
  };
}

/** The projects Delete or Backspace offers for the Trash: those that exist and are not open. */
export function trashCandidates(items, openPath = null) {
  return items.filter((i) => i.exists && i.path !== openPath);
}

/** Newest first; the dialog's initial choice is the first. */
export function sortBackups(list) {
  return [...(Array.isArray(list) ? list : [])]
    .filter((b) => typeof b?.path === 'string')
    .sort((a, b) => (b.modifiedMs ?? 0) - (a.modifiedMs ?? 0) || (b.slot ?? 0) - (a.slot ?? 0));
}
