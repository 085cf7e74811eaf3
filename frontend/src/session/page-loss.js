// After the window's web process ended on its own (a crash, or the memory
// limit the shell sets), the shell starts the page again on the start screen
// with the reason in its address ("?ended=crashed" or "?ended=memory"). The
// page says so and names the album that was open, which it does not open
// again (so the same fault does not come back at once), and offers to open
// it without its decorations (the usual culprit is a drawing too heavy for
// the window); the album's last autosave is what is kept. Which album is
// open is kept in local storage, which the engine keeps outside the web
// process.

import { fillText } from '../i18n/fill.js';
import { textsOf } from './texts.js';

/** Local storage key: {path, name} of the album open in the window. */
export const OPEN_ALBUM_KEY = 'nubo.session.openAlbum';

const REASONS = { crashed: 'pageLostCrashed', memory: 'pageLostMemory' };

/** The reason in the start page's address ("crashed", "memory"), or null. */
export function pageLossReason(search) {
  const ended = new URLSearchParams(typeof search === 'string' ? search : '').get('ended');
  return Object.hasOwn(REASONS, ended ?? '') ? ended : null;
}

/**
 * {title, message, offer} of the notice for a reason and the album that was
 * open ({name} or null); `offer` is the label of the button that opens it
 * without its decorations (null without an album).
 */
export function pageLossNotice(reason, album, locale) {
  const t = textsOf(locale);
  const name = typeof album?.name === 'string' && album.name.trim() !== '' ? album.name.trim() : null;
  return {
    title: t[REASONS[reason] ?? REASONS.crashed],
    message: album ? fillText(t.pageLostAlbum, { name: name ?? t.untitled }) : t.pageLostNoAlbum,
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
 * {document, filePath}; `subscribe` (listener) → unsubscribe tells of changes.
 */
export function followOpenAlbum({ storage, current, subscribe, log = console }) {
  let written;
  const write = () => {
    const { document, filePath } = current();
    const album = document && filePath ? { path: filePath, name: typeof document.name === 'string' && document.name.trim() ? document.name : stem(filePath) } : null;
    const text = album ? JSON.stringify(album) : null;
    if (text === written) return;
    written = text;
    try {
      if (text) storage.setItem(OPEN_ALBUM_KEY, text);
      else storage.removeItem(OPEN_ALBUM_KEY);
    } catch (error) {
      log.warn?.('Could not keep which album is open', error);
    }
  };
  write();
  return subscribe(write);
}

/**
 * At start: when the address says the page was lost, shows the notice
 * (`show` ({title, message, action})) and takes the reason out of the
 * address, so it is told once. With an album that was open, the notice's
 * action ({label, onClick}) calls `openHeld` (album) to open it without its
 * decorations. Answers the reason, or null.
 */
export function tellPageLoss({ win = globalThis.window, storage, show, locale, openHeld = null }) {
  const reason = pageLossReason(win?.location?.search);
  if (!reason) return null;
  const album = readOpenAlbum(storage);
  const { title, message, offer } = pageLossNotice(reason, album, locale());
  const action = offer && openHeld ? { label: offer, onClick: () => openHeld(album) } : null;
  show({ title, message, action });
  try {
    win.history.replaceState(null, '', win.location.pathname);
  } catch {
    // the notice was shown; a later reload would only show it again
  }
  return reason;
}
