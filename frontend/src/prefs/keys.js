// Every key the front end keeps in local storage, with its default. Keys
// reached through the preference store are defined here; "direct" keys are
// read and written by their own modules, with the helpers below.

import { definePreference, registerPreference } from './store.js';

const oneOf = (values) => (text) => (values.includes(text) ? text : undefined);

/** A whole number limited to [min, max]; text that is not a number is not acceptable. */
export function clampedWholeNumber(min, max) {
  return (text) => {
    if (String(text).trim() === '') return undefined;
    const n = Number(text);
    if (!Number.isFinite(n)) return undefined;
    return Math.min(max, Math.max(min, Math.round(n)));
  };
}

export const RAIL_LABEL_MODES = Object.freeze(['icon', 'text', 'both']);
export const SURFACE_TONES = Object.freeze(['default', 'darker', 'lighter']);
export const CANVAS_BACKDROPS = Object.freeze(['default', 'white', 'lightGray', 'mediumGray', 'darkGray', 'black']);
export const TEMPLATE_LIBRARIES = Object.freeze(['kelo', 'phong-su', 'truyen-thong', 'co-ban']);

export const uiLocale = registerPreference(definePreference({
  id: 'ui.locale',
  storageKey: 'fc.locale',
  defaultValue: 'vi',
  decode: oneOf(['vi', 'en']),
}));

export const uiRailLabelMode = registerPreference(definePreference({
  id: 'ui.railLabelMode',
  storageKey: 'nubo.railLabelMode',
  defaultValue: 'icon',
  decode: oneOf(RAIL_LABEL_MODES),
}));

export const uiCurationMode = registerPreference(definePreference({
  id: 'ui.curationMode',
  storageKey: 'nubo.curationMode',
  defaultValue: false,
  decode: (text) => text === '1',
  encode: (on) => (on ? '1' : '0'),
}));

export const uiSurfaceTone = definePreference({
  id: 'ui.surfaceTone',
  storageKey: 'nubo.surfaceTone',
  defaultValue: 'default',
  decode: oneOf(SURFACE_TONES),
});

export const uiCanvasBackdrop = definePreference({
  id: 'ui.canvasBackdrop',
  storageKey: 'nubo.canvasBackdrop',
  defaultValue: 'default',
  decode: oneOf(CANVAS_BACKDROPS),
});

export const telemetryUsageEnabled = registerPreference(definePreference({
  id: 'telemetry.usageEnabled',
  storageKey: 'nubo.telemetry.usageEnabled',
  defaultValue: true,
  decode: (text) => (text === '1' ? true : text === '0' ? false : undefined),
  encode: (on) => (on ? '1' : '0'),
}));

export const aiProvider = registerPreference(definePreference({
  id: 'ai.provider',
  storageKey: 'nubo.ai.provider',
  defaultValue: null,
  decode: (text) => (text.trim() === '' ? undefined : text),
  encode: (value) => (value === null || value === undefined || String(value).trim() === '' ? null : String(value)),
}));

export const aiModel = registerPreference(definePreference({
  id: 'ai.model',
  storageKey: 'nubo.ai.model',
  defaultValue: null,
  decode: (text) => {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : undefined;
  },
  encode: (value) => (value === null || value === undefined ? null : JSON.stringify(value)),
}));

export const browserThumbSize = definePreference({
  id: 'browser.thumbSize',
  storageKey: 'nubo.browser.thumbSize',
  defaultValue: 80,
  decode: clampedWholeNumber(64, 260),
  encode: (n) => String(clampedWholeNumber(64, 260)(n) ?? 80),
});

export const albumOverviewTileSize = definePreference({
  id: 'album.overviewTileSize',
  storageKey: 'nubo.album.overviewTileSize',
  defaultValue: 168,
  decode: clampedWholeNumber(120, 560),
  encode: (n) => String(clampedWholeNumber(120, 560)(n) ?? 168),
});

export const autoDesignTemplateLibraries = definePreference({
  id: 'autoDesign.templateLibraries',
  storageKey: 'nubo.autoDesign.templateLibraries',
  defaultValue: Object.freeze([...TEMPLATE_LIBRARIES]),
  decode: (text) => {
    const names = text.split(',').map((s) => s.trim()).filter((s) => TEMPLATE_LIBRARIES.includes(s));
    const unique = [...new Set(names)];
    return unique.length === 0 ? undefined : unique;
  },
  encode: (list) => list.filter((s) => TEMPLATE_LIBRARIES.includes(s)).join(','),
});

/** Keys read and written directly by their modules, with their defaults. */
export const DIRECT_KEYS = Object.freeze({
  workspaceCollapsed: { key: 'nubo.workspace.collapsed', defaultValue: { leftCollapsed: false, rightCollapsed: false } },
  workspaceRegions: { key: 'nubo.workspace.regions', defaultValue: null },
  recentMenuClearedAtMs: { key: 'nubo.recentMenuClearedAtMs', defaultValue: 0 },
  libraryThumbSize: { key: 'nubo.library.thumbSize', defaultValue: 168 },
  looksSaved: { key: 'nubo.looks.saved', defaultValue: [] },
  fontsPicker: { key: 'nubo.fonts.picker', defaultValue: { favorites: [], recent: [] } },
  exportLabPresets: { key: 'nubo.export.labPresets', defaultValue: [] },
  exportPrefsAlbum: { key: 'nubo-album:export-prefs:album:v1', defaultValue: null },
  exportPrefsSocial: { key: 'nubo-album:export-prefs:social:v1', defaultValue: null },
  curatedTemplatePicks: { key: 'nubo_curated_template_picks_v1', defaultValue: {} },
  slideshowStagedMusic: { key: 'nubo.slideshow.stagedMusic', defaultValue: {} },
  oldAiPreferences: { key: 'nubo.ai.preferences.v2', defaultValue: null },
  oldAiProviderConfig: { key: 'nubo_album_ai_provider_config_v1', defaultValue: null },
});

/** Every storage key of the front end. */
export const STORED_KEYS = Object.freeze([
  ...[uiLocale, uiRailLabelMode, uiCurationMode, uiSurfaceTone, uiCanvasBackdrop, telemetryUsageEnabled,
    aiProvider, aiModel, browserThumbSize, albumOverviewTileSize, autoDesignTemplateLibraries].map((p) => p.storageKey),
  ...Object.values(DIRECT_KEYS).map((d) => d.key),
]);

function storage() {
  return globalThis.localStorage;
}

/** Reads a direct key's text; a storage failure is logged and answers null. */
export function readDirect(key, log = console, store = storage()) {
  try {
    return store.getItem(key);
  } catch (error) {
    log.warn?.(`Could not read ${key} from local storage`, error);
    return null;
  }
}

/** Writes a direct key; a storage failure is logged and answers false. */
export function writeDirect(key, text, log = console, store = storage()) {
  try {
    store.setItem(key, text);
    return true;
  } catch (error) {
    log.warn?.(`Could not write ${key} to local storage`, error);
    return false;
  }
}

/** "nubo.recentMenuClearedAtMs": epoch milliseconds, 0 when absent or unreadable. */
export function readRecentMenuClearedAtMs(log = console, store = storage()) {
  const text = readDirect(DIRECT_KEYS.recentMenuClearedAtMs.key, log, store);
  const n = text === null ? 0 : Number(text);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** "nubo.library.thumbSize": a number limited to 64…260, 168 by default. */
export function readLibraryThumbSize(log = console, store = storage()) {
  const text = readDirect(DIRECT_KEYS.libraryThumbSize.key, log, store);
  if (text === null || text.trim() === '') return 168;
  const n = Number(text);
  return Number.isFinite(n) ? Math.min(260, Math.max(64, n)) : 168;
}
