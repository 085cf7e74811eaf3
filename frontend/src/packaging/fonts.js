// Fonts that arrive with a packaged project: when a project is opened, the
// "Phông chữ" folder beside it is read and its fonts imported, and the
// families that were new are announced.

import { fontCommands } from '../fonts/native.js';
import { isShippedFontFamily } from '../fonts/registry.js';

export const FONT_IMPORT_BATCH = 500;

/**
 * `inspect(projectPath)` answers the package listing; `importFonts(paths)`
 * imports one batch and answers the families now available; `knownFamilies()`
 * the families available before. Answers the new families, sorted in the
 * interface language's order.
 */
export async function loadPackageFonts(projectPath, { inspect, importFonts, knownFamilies = () => [], prepare, locale = 'vi' }) {
  const listing = await inspect(projectPath);
  if (!importFonts || listing.fontFiles.length === 0) return [];
  await prepare?.();
  const before = new Set(knownFamilies().map((f) => f.toLowerCase()));
  const added = new Map();
  for (let i = 0; i < listing.fontFiles.length; i += FONT_IMPORT_BATCH) {
    const families = await importFonts(listing.fontFiles.slice(i, i + FONT_IMPORT_BATCH));
    for (const family of families ?? []) {
      if (!before.has(family.toLowerCase())) added.set(family.toLowerCase(), family);
    }
  }
  const collator = new Intl.Collator(locale === 'en' ? 'en' : 'vi');
  return [...added.values()].sort(collator.compare);
}

/**
 * Calls `onOpened(path)` with the file of every project opened in a new
 * session of the document `store`. The path is the file the project was
 * opened from (`openedPath()`), not the one its document remembers: a project
 * renamed, copied or moved keeps an older path there until it is saved again.
 * The document falls back on its own path only when no file is known.
 * Answers the function that stops watching.
 */
export function watchOpenedProjects({ store, openedPath, onOpened }) {
  let lastSession = store.getState().sessionId;
  return store.subscribe((state) => {
    if (state.sessionId === lastSession) return;
    lastSession = state.sessionId;
    const { document, sessionId } = state;
    if (!document) return;
    // The session's document is in the store a moment before the session
    // records which file it came from.
    queueMicrotask(() => {
      if (store.getState().sessionId !== sessionId) return;
      const opened = openedPath();
      const path = typeof opened === 'string' ? opened : document.filePath;
      if (typeof path === 'string' && path.startsWith('/')) onOpened(path);
    });
  });
}

/**
 * The font library of the native core: `prepare()` scans the system's, the
 * user's and the imported fonts (the core keeps an index, so a scan is quick);
 * `catalog(family)` answers the files of a family found by the last scan;
 * `importFonts(paths)` imports font files and answers their families.
 * Families the program ships itself (`isAppFont`: the page's web fonts and
 * the display fonts) are `appProvided`: every copy of the program has them,
 * so they are neither copied nor reported, whatever the scan found.
 */
export function createNativeFontServices(invoke, log = console, { isAppFont = isShippedFontFamily } = {}) {
  let faces = [];
  const fonts = fontCommands(invoke);
  return {
    async prepare() {
      try {
        faces = await fonts.scan();
      } catch (error) {
        // Without a scan no family is found: the fonts are reported as missing, not guessed.
        log.error?.('The font library could not be scanned', error);
        faces = [];
      }
    },
    catalog(family) {
      const key = family.toLowerCase();
      if (isAppFont(family)) return { appProvided: true, files: [] };
      return { appProvided: false, files: faces.filter((f) => f.family.toLowerCase() === key).map((f) => f.filePath) };
    },
    async importFonts(paths) {
      const added = await fonts.importFiles(paths);
      faces = faces.concat(added);
      return [...new Set(added.map((f) => f.family))];
    },
    knownFamilies: () => faces.map((f) => f.family),
  };
}

/** Where the fonts plug in (the native font library by default, see host.jsx). */
const fontServices = { prepare: async () => {}, catalog: () => null, importFonts: null, knownFamilies: () => [] };

export function setPackageFontServices(partial) {
  Object.assign(fontServices, partial);
}

export const packageFontServices = () => fontServices;
