// The Open Recent menu: the newest projects of the library, after the time
// the list was last cleared.

import { setRecentMenu } from '../invoke-core/frame.js';
import { libraryCommands } from '../invoke-core/library.js';
import { DIRECT_KEYS, readRecentMenuClearedAtMs, writeDirect } from '../prefs/keys.js';

export const RECENT_MENU_LIMIT = 10;

/** The items of the menu from `project_library_list` projects. */
export function recentMenuItems(projects, clearedAtMs) {
  return projects
    .filter((p) => p && p.exists === true && typeof p.path === 'string' && Number(p.lastOpenedMs) > clearedAtMs)
    .sort((a, b) => Number(b.lastOpenedMs) - Number(a.lastOpenedMs))
    .slice(0, RECENT_MENU_LIMIT)
    .map((p) => ({ path: p.path, title: typeof p.name === 'string' && p.name.trim() !== '' ? p.name : p.path }));
}

/** Refreshes the native Open Recent menu; failures are logged and change nothing else. */
export async function refreshRecentMenu({ log = console, invoke, store } = {}) {
  let projects;
  try {
    const answer = await libraryCommands(invoke).list();
    projects = Array.isArray(answer?.projects) ? answer.projects : [];
  } catch (error) {
    log.warn?.('Could not read the project library for the Open Recent menu', error);
    return;
  }
  const items = recentMenuItems(projects, readRecentMenuClearedAtMs(log, store ?? globalThis.localStorage));
  try {
    await setRecentMenu(items);
  } catch (error) {
    log.warn?.('Could not update the Open Recent menu', error);
  }
}

/** "clear-recent": remembers now as the clear time and sends an empty list. */
export async function clearRecentMenu({ log = console, now = Date.now(), store } = {}) {
  writeDirect(DIRECT_KEYS.recentMenuClearedAtMs.key, String(now), log, store ?? globalThis.localStorage);
  try {
    await setRecentMenu([]);
  } catch (error) {
    log.warn?.('Could not update the Open Recent menu', error);
  }
}
