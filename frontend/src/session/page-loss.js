// After the window's web process ended on its own (a crash, the memory
// limit the shell sets, or a page that stopped answering while it drew),
// the shell starts the page again on the start screen with the reason in
// its address ("?ended=crashed", "memory" or "unresponsive"). The page says
// so and names the album that was open, which it does not open again (so
// the same fault does not come back at once), and offers to open it without
// its decorations (the usual culprit is a drawing too heavy for the window);
// the album's last autosave is what is kept. The drawing journal tells the
// same after a start that follows a program killed or crashed while it drew
// ("killed"), with the album it had open and the drawings it was drawing:
// the journal is a file the core writes at once, where the page's local
// storage (which also keeps the open album) may lose its last writes.

import { fillText, formatText } from '../i18n/fill.js';
import { textsOf } from './texts.js';

/** Local storage key: {path, name} of the album open in the window. */
export const OPEN_ALBUM_KEY = 'nubo.session.openAlbum';

const REASONS = { crashed: 'pageLostCrashed', memory: 'pageLostMemory', unresponsive: 'pageLostUnresponsive', killed: 'pageLostKilled' };

/** The reason in the start page's address ("crashed", "memory", "unresponsive"), or null. */
export function pageLossReason(search) {
  const ended = new URLSearchParams(typeof search === 'string' ? search : '').get('ended');
  return Object.hasOwn(REASONS, ended ?? '') && ended !== 'killed' ? ended : null;
}

const quoted = (names) => names.map((n) => `“${n}”`).join(', ');

/**
 * {title, message, offer} of the notice for a reason, the album that was
 * open ({name} or null) and the names of the drawings that were being drawn
 * (now held); `offer` is the label of the button that opens the album
 * without its decorations (null without an album).
 */
export function pageLossNotice(reason, album, locale, drawings = []) {
  const t = textsOf(locale);
  const name = typeof album?.name === 'string' && album.name.trim() !== '' ? album.name.trim() : null;
  const named = [...new Set(drawings.filter((d) => typeof d === 'string' && d.trim() !== '').map((d) => d.trim()))];
  const parts = [album ? fillText(t.pageLostAlbum, { name: name ?? t.untitled }) : t.pageLostNoAlbum];
  if (drawings.length > 0) {
    const names = quoted(named.slice(0, 3)) + (named.length > 3 ? ' …' : '');
    parts.push(named.length > 0 ? formatText(t.pageLostHeldNamed, { names, count: named.length }) : t.pageLostHeld);
  }
  return {
    title: t[REASONS[reason] ?? REASONS.crashed],
    message: parts.join(' '),
    offer: album ? t.pageLostOpenHeld : null,
  };
}

/** The album kept under OPEN_ALBUM_KEY, or null (nothing, or unreadable). */
export function readOpenAlbum(storage) {
  try {
    const value = JSON.parse(storage.getItem(OPEN_ALBUM_KEY) ?? 'null');
    return value && typeof value === 'object' && typeof value.path === 'string' ? { path: value.path, name: typeof value.name === 'string' ? value.name : '' } : null;
  } catch {
    return null;
  }
}

const stem = (path) => (path.split('/').pop() ?? '').replace(/\.nubo$/i, '');

/**
 * Keeps OPEN_ALBUM_KEY up to date with the open album: `current` () answers
 * {document, filePath}; `subscribe` (listener) → unsubscribe tells of
 * changes; `tell` (album or null), when given, hears each change too (the
 * drawing journal).
 */
export function followOpenAlbum({ storage, current, subscribe, tell = null, log = console }) {
  let written;
  const write = () => {
    const { document, filePath } = current();
    const album = document && filePath ? { path: filePath, name: typeof document.name === 'string' && document.name.trim() ? document.name : stem(filePath) } : null;
    const text = album ? JSON.stringify(album) : null;
    if (text === written) return;
    written = text;
    tell?.(album);
    try {
      if (text) storage?.setItem(OPEN_ALBUM_KEY, text);
      else storage?.removeItem(OPEN_ALBUM_KEY);
    } catch (error) {
      log.warn?.('Could not keep which album is open', error);
    }
  };
  write();
  return subscribe(write);
}

const albumOf = (value) => (value && typeof value.path === 'string' && value.path !== ''
  ? { path: value.path, name: typeof value.name === 'string' ? value.name : '' } : null);

/**
 * At start: when the address says the page was lost, or the drawing journal
 * tells an end (`ended`: {reason, album, drawings} or null), shows the
 * notice (`show` ({title, message, action})) and takes the reason out of
 * the address, so it is told once. With an album that was open (the
 * journal's, else the one kept in `storage`), the notice's action ({label,
 * onClick}) calls `openHeld` (album) to open it without its decorations.
 * Answers the reason, or null.
 */
export function tellPageLoss({ win = globalThis.window, storage, show, locale, openHeld = null, ended = null }) {
  const told = pageLossReason(win?.location?.search);
  const journalReason = ended && Object.hasOwn(REASONS, ended.reason) ? ended.reason : null;
  const reason = told ?? journalReason;
  if (!reason) return null;
  const album = albumOf(ended?.album) ?? (told ? readOpenAlbum(storage) : null);
  const drawings = Array.isArray(ended?.drawings) ? ended.drawings : [];
  const { title, message, offer } = pageLossNotice(reason, album, locale(), drawings);
  const action = offer && openHeld ? { label: offer, onClick: () => openHeld(album) } : null;
  show({ title, message, action });
  if (told) {
    try {
      win.history.replaceState(null, '', win.location.pathname);
    } catch {
      // the notice was shown; a later reload would only show it again
    }
  }
  return reason;
}
