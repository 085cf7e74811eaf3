// Lab presets (three built in, the user's own in local storage), the saved
// dialog preferences, and the small texts the dialogs build from settings.

import { BLEED_MAX_MM, DPI_MAX, DPI_MIN, QUALITY_MAX, sanitizeExportName } from './plan.js';
import { exportTexts } from './texts.js';

export const LAB_PRESETS_KEY = 'nubo.export.labPresets';
export const ALBUM_PREFS_KEY = 'nubo-album:export-prefs:album:v1';
export const SOCIAL_PREFS_KEY = 'nubo-album:export-prefs:social:v1';
// The folder the last export went to, offered again after a restart (the
// desktop shell keeps it writable and opens its folder panel there).
export const EXPORT_FOLDER_KEY = 'nubo.export.folder';
export const PRESET_NAME_MAX = 60;
export const SOCIAL_PREFIX_ENTRIES = 20;

/** Built-in presets: a null field leaves the current value as it is. */
export const BUILT_IN_PRESETS = Object.freeze([
  Object.freeze({ key: 'print_lab', format: null, dpi: 300, bleedMm: 3, jpegQuality: null, cropMarks: null, unit: null }),
  Object.freeze({ key: 'exact_size', format: null, dpi: 300, bleedMm: 0, jpegQuality: null, cropMarks: null, unit: null }),
  Object.freeze({ key: 'client_proof', format: 'jpeg', dpi: 200, bleedMm: 0, jpegQuality: 8, cropMarks: null, unit: null }),
]);

export class UserLabPresetError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'UserLabPresetError';
    this.code = code;
  }
}

const FORMATS = ['jpeg', 'png', 'pdf', 'psd'];
const PRESET_FORMATS = ['jpeg', 'png', 'pdf'];
const SCOPES = ['all', 'current', 'custom'];
const UNITS = ['spread', 'page'];
const BLEED_CHOICES = ['none', '3', '5', 'custom'];

const isInt = (v, lo, hi) => Number.isInteger(v) && v >= lo && v <= hi;
const isNum = (v, lo, hi) => typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;
const storageOf = (s) => (s === undefined ? globalThis.localStorage : s);

// ---------------------------------------------------------------------------
// Bleed, bands and keys

export const bleedChoiceFor = (mm) => (mm === 0 ? 'none' : mm === 3 ? '3' : mm === 5 ? '5' : 'custom');

/** The bleed the settings use: 0, 3, 5 or the custom value. */
export function bleedOf(settings) {
  switch (settings.bleedChoice) {
    case 'none': return 0;
    case '3': return 3;
    case '5': return 5;
    default: return settings.customBleedMm;
  }
}

export function qualityBand(level) {
  if (level >= 10) return 'max';
  if (level >= 8) return 'high';
  if (level >= 5) return 'medium';
  return 'low';
}

export const userPresetKey = (preset) => `user:${preset.id}`;

/** The preset of a menu key, built in or the user's; null for none. */
export function presetByKey(key, userPresets = []) {
  if (typeof key !== 'string') return null;
  if (key.startsWith('user:')) {
    const p = userPresets.find((u) => u.id === key.slice(5));
    return p ? { ...p, key } : null;
  }
  return BUILT_IN_PRESETS.find((p) => p.key === key) ?? null;
}

/** Whether every field the preset sets equals the settings (dpi and bleed always). */
export function presetMatches(settings, preset) {
  if (!preset) return false;
  if (settings.dpi !== preset.dpi || bleedOf(settings) !== preset.bleedMm) return false;
  if (preset.format !== null && preset.format !== undefined && settings.format !== preset.format) return false;
  if (preset.jpegQuality !== null && preset.jpegQuality !== undefined && settings.jpegQuality !== preset.jpegQuality) return false;
  if (preset.cropMarks !== null && preset.cropMarks !== undefined && settings.cropMarks !== preset.cropMarks) return false;
  if (preset.unit !== null && preset.unit !== undefined && settings.unit !== preset.unit) return false;
  return true;
}

/** The settings with the preset applied and selected. */
export function applyPreset(settings, preset) {
  const next = { ...settings, presetKey: preset.key, dpi: preset.dpi };
  const choice = bleedChoiceFor(preset.bleedMm);
  next.bleedChoice = choice;
  if (choice === 'custom') next.customBleedMm = preset.bleedMm;
  for (const field of ['format', 'jpegQuality', 'cropMarks', 'unit']) {
    if (preset[field] !== null && preset[field] !== undefined) next[field] = preset[field];
  }
  return next;
}

/** After an edit: the selected preset stays only while it still matches. */
export function keepPresetIfMatching(settings, userPresets) {
  if (settings.presetKey && !presetMatches(settings, presetByKey(settings.presetKey, userPresets))) return { ...settings, presetKey: null };
  return settings;
}

// ---------------------------------------------------------------------------
// User presets

function validPreset(p) {
  return p !== null && typeof p === 'object' && typeof p.id === 'string' && p.id !== ''
    && typeof p.name === 'string' && p.name.trim() === p.name && p.name.length >= 1 && p.name.length <= PRESET_NAME_MAX
    && (p.format === null || PRESET_FORMATS.includes(p.format)) && isInt(p.dpi, DPI_MIN, DPI_MAX) && isNum(p.bleedMm, 0, BLEED_MAX_MM)
    && isInt(p.jpegQuality, 0, QUALITY_MAX) && typeof p.cropMarks === 'boolean' && UNITS.includes(p.unit);
}

const presetRecord = (p) => ({ id: p.id, name: p.name, format: p.format, dpi: p.dpi, bleedMm: p.bleedMm, jpegQuality: p.jpegQuality, cropMarks: p.cropMarks, unit: p.unit });

/** {presets, error: null | "storageCorrupt" | "storageUnreadable"}. */
export function readUserPresets(storage) {
  let text;
  try {
    text = storageOf(storage).getItem(LAB_PRESETS_KEY);
  } catch {
    return { presets: [], error: 'storageUnreadable' };
  }
  if (text === null || text === undefined || text === '') return { presets: [], error: null };
  let list;
  try {
    list = JSON.parse(text);
  } catch {
    return { presets: [], error: 'storageCorrupt' };
  }
  if (!Array.isArray(list)) return { presets: [], error: 'storageCorrupt' };
  const presets = [];
  const ids = new Set();
  let error = null;
  for (const entry of list) {
    if (!validPreset(entry) || ids.has(entry.id)) {
      error = 'storageCorrupt';
      continue;
    }
    ids.add(entry.id);
    presets.push(presetRecord(entry));
  }
  return { presets, error };
}

function writeUserPresets(storage, presets) {
  const s = storageOf(storage);
  if (!s) throw new UserLabPresetError('storageWriteFailed', 'No local storage');
  try {
    s.setItem(LAB_PRESETS_KEY, JSON.stringify(presets.map(presetRecord)));
  } catch {
    throw new UserLabPresetError('storageWriteFailed', 'Could not store the saved lab specs');
  }
}

export function newPresetId() {
  if (typeof globalThis.crypto?.randomUUID === 'function') return globalThis.crypto.randomUUID();
  let tail = '';
  for (let i = 0; i < 6; i += 1) tail += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now().toString(36)}-${tail}`;
}

/**
 * Saves the settings under a name: a name equal to an existing one (ignoring
 * case) replaces that preset in place under its id. Answers {preset, presets}.
 */
export function saveUserPreset(storage, name, settings, { makeId = newPresetId } = {}) {
  const trimmed = String(name ?? '').trim().slice(0, PRESET_NAME_MAX).trim();
  if (trimmed === '') throw new UserLabPresetError('nameRequired', 'A saved lab spec needs a name');
  const preset = {
    id: '', name: trimmed, format: PRESET_FORMATS.includes(settings.format) ? settings.format : null, dpi: settings.dpi,
    bleedMm: bleedOf(settings), jpegQuality: settings.jpegQuality, cropMarks: Boolean(settings.cropMarks), unit: settings.unit,
  };
  if (!isInt(preset.dpi, DPI_MIN, DPI_MAX) || !isNum(preset.bleedMm, 0, BLEED_MAX_MM) || !isInt(preset.jpegQuality, 0, QUALITY_MAX) || !UNITS.includes(preset.unit)) {
    throw new RangeError(`Lab spec "${trimmed}" has values outside the export limits`);
  }
  const { presets } = readUserPresets(storage);
  const at = presets.findIndex((p) => p.name.toLowerCase() === trimmed.toLowerCase());
  let next;
  if (at >= 0) {
    preset.id = presets[at].id;
    next = presets.map((p, i) => (i === at ? preset : p));
  } else {
    preset.id = makeId();
    next = [...presets, preset];
  }
  writeUserPresets(storage, next);
  return { preset, presets: next };
}

export function removeUserPreset(storage, id) {
  const { presets } = readUserPresets(storage);
  const next = presets.filter((p) => p.id !== id);
  writeUserPresets(storage, next);
  return next;
}

// ---------------------------------------------------------------------------
// Saved dialog preferences

const roundClamp = (v, lo, hi, fallback) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, Math.round(v))) : fallback);

function readJson(storage, key) {
  try {
    const text = storageOf(storage)?.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

function writeJson(storage, key, value) {
  try {
    storageOf(storage)?.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

/** The saved album dialog preferences, checked and clamped; null when absent or discarded. */
export function readAlbumPrefs(storage) {
  const r = readJson(storage, ALBUM_PREFS_KEY);
  if (!r || typeof r !== 'object' || Array.isArray(r)) return null;
  if (!SCOPES.includes(r.scope) || !UNITS.includes(r.unit) || !FORMATS.includes(r.format) || !BLEED_CHOICES.includes(r.bleedChoice)) return null;
  const custom = typeof r.customBleedMm === 'number' && Number.isFinite(r.customBleedMm)
    ? Math.round(Math.min(BLEED_MAX_MM, Math.max(0, r.customBleedMm)) * 10) / 10 : 0;
  return {
    presetKey: typeof r.presetKey === 'string' ? r.presetKey : null,
    scope: r.scope,
    includeCovers: typeof r.includeCovers === 'boolean' ? r.includeCovers : true,
    unit: r.unit,
    format: r.format,
    jpegQuality: roundClamp(r.jpegQuality, 0, QUALITY_MAX, 12),
    dpi: roundClamp(r.dpi, DPI_MIN, DPI_MAX, 300),
    bleedChoice: r.bleedChoice,
    customBleedMm: custom,
    cropMarks: typeof r.cropMarks === 'boolean' ? r.cropMarks : false,
    openInPhotoshop: typeof r.openInPhotoshop === 'boolean' ? r.openInPhotoshop : true,
  };
}

export function writeAlbumPrefs(storage, s) {
  return writeJson(storage, ALBUM_PREFS_KEY, {
    presetKey: s.presetKey ?? null, scope: s.scope, includeCovers: s.includeCovers, unit: s.unit, format: s.format,
    jpegQuality: s.jpegQuality, dpi: s.dpi, bleedChoice: s.bleedChoice, customBleedMm: s.customBleedMm,
    cropMarks: s.cropMarks, openInPhotoshop: s.openInPhotoshop,
  });
}

export function readSocialPrefs(storage) {
  const r = readJson(storage, SOCIAL_PREFS_KEY);
  const prefix = r && typeof r.prefixByDocId === 'object' && r.prefixByDocId && !Array.isArray(r.prefixByDocId)
    ? Object.fromEntries(Object.entries(r.prefixByDocId).filter(([, v]) => typeof v === 'string')) : {};
  return {
    scope: ['all', 'selected', 'current'].includes(r?.scope) ? r.scope : null,
    format: ['jpeg', 'png'].includes(r?.format) ? r.format : 'jpeg',
    jpegQuality: roundClamp(r?.jpegQuality, 0, QUALITY_MAX, 12),
    prefixByDocId: prefix,
  };
}

/** Writes the social preferences; the document's prefix is kept unless it is the default, last 20 entries only. */
export function writeSocialPrefs(storage, { scope, format, jpegQuality }, docId, prefix, defaultPrefix) {
  const old = readSocialPrefs(storage).prefixByDocId;
  const entries = Object.entries(old).filter(([id]) => id !== docId);
  if (docId && prefix !== defaultPrefix) entries.push([docId, prefix]);
  return writeJson(storage, SOCIAL_PREFS_KEY, {
    scope, format, jpegQuality, prefixByDocId: Object.fromEntries(entries.slice(-SOCIAL_PREFIX_ENTRIES)),
  });
}

/** The default file name prefix of a document: its sanitised name and "_", or "". */
export function defaultPrefix(document) {
  const name = sanitizeExportName(document?.name ?? '');
  return name ? `${name}_` : '';
}

/**
 * The album dialog's first settings: the saved preferences when there are
 * some (the saved preset only while it still matches), else the defaults
 * from the document's bleed.
 */
export function initialAlbumSettings(document, saved, userPresets = []) {
  const docBleed = typeof document?.bleedMm === 'number' ? document.bleedMm : 3;
  const base = {
    presetKey: docBleed === 0 ? 'exact_size' : docBleed === 3 ? 'print_lab' : null,
    scope: 'all', range: '', includeCovers: true, unit: 'spread', format: 'jpeg', jpegQuality: 12, dpi: 300,
    bleedChoice: bleedChoiceFor(docBleed), customBleedMm: docBleed,
    cropMarks: false, fileNamePrefix: defaultPrefix(document), openInPhotoshop: true,
  };
  if (!saved) return keepPresetIfMatching(base, userPresets);
  const next = { ...base, ...saved, range: '', fileNamePrefix: base.fileNamePrefix };
  return keepPresetIfMatching(next, userPresets);
}

// ---------------------------------------------------------------------------
// Texts built from settings and plans

const numberText = (value, locale) => new Intl.NumberFormat(locale === 'en' ? 'en-US' : 'vi-VN', { maximumFractionDigits: 1 }).format(value);

/** "JPG · 200 DPI · no bleed · high quality" and the like. */
export function settingsTip(settings, locale) {
  const t = exportTexts(locale).dialog;
  const parts = [t.formats[settings.format] ?? settings.format, `${settings.dpi} DPI`];
  const bleed = bleedOf(settings);
  parts.push(bleed === 0 ? t.tip.noBleed : t.tip.bleed(numberText(bleed, locale)));
  if (settings.format === 'jpeg' || settings.format === 'pdf') parts.push(t.tip.quality(t.bands[qualityBand(settings.jpegQuality)].toLowerCase()));
  if (settings.cropMarks && settings.format !== 'psd') parts.push(t.tip.cropMarks);
  return parts.join(' · ');
}

/** The export button's tooltip: the first cover and the first other file, and the largest file. */
export function planSummary(plan, locale, unit = 'spread') {
  const t = exportTexts(locale).dialog;
  const lines = [];
  const describe = (f) => ({
    w: numberText(Math.round(f.widthMm) / 10, locale), h: numberText(Math.round(f.heightMm) / 10, locale),
    pw: f.widthPx, ph: f.heightPx, dpi: f.dpi,
  });
  const cover = plan.files.find((f) => f.isCover);
  const other = plan.files.find((f) => !f.isCover);
  if (cover) lines.push(t.summaryCover(describe(cover)));
  if (other) lines.push((unit === 'page' && other.side !== 'full' ? t.summaryPage : t.summarySpread)(describe(other)));
  let largest = 0;
  for (const f of plan.files) largest = Math.max(largest, f.widthPx * f.heightPx);
  lines.push(t.largestFile(numberText(Math.round(largest / 100000) / 10, locale)));
  return lines.join('\n');
}

/** The remembered export folder: an absolute path, or null. */
export function readExportFolder(storage, log = console) {
  try {
    const value = storage?.getItem(EXPORT_FOLDER_KEY);
    return typeof value === 'string' && value.startsWith('/') ? value : null;
  } catch (error) {
    log.warn?.(`Could not read the remembered export folder: ${error?.message ?? error}`);
    return null;
  }
}

export function writeExportFolder(storage, path, log = console) {
  try {
    storage?.setItem(EXPORT_FOLDER_KEY, path);
  } catch (error) {
    log.warn?.(`Could not remember the export folder: ${error?.message ?? error}`);
  }
}
