// The new-project form as pure values: initial state, presets per project
// type, bounds, validation and the document options Create builds from it.

import { SOCIAL_PRESETS } from '../document/commands/social.js';
import { SLIDESHOW_FORMATS, printSurfaceGeometry, pixelSurfaceGeometry } from '../document/model.js';
import { isValidDate, writeWeddingDate } from '../document/commands/names.js';

export const SURFACES = Object.freeze(['album', 'social', 'slide']);
export const QUICK_DESIGNS = Object.freeze(['templates', 'layouts', 'none']);

/** Bounds of the form: [min, max] with the step of the field. */
export const NEW_PROJECT_BOUNDS = Object.freeze({
  customWidthCm: Object.freeze({ min: 10, max: 60, step: 0.5 }),
  customHeightCm: Object.freeze({ min: 10, max: 60, step: 0.5 }),
  sheets: Object.freeze({ min: 1, max: 100, step: 1 }),
  dpi: Object.freeze({ min: 150, max: 600, step: 10 }),
  bleedMm: Object.freeze({ min: 0, max: 10, step: 0.5 }),
  safeZoneMm: Object.freeze({ min: 0, max: 30, step: 0.5 }),
});

/** The page count below which many labs refuse to print an album. */
export const LAB_MINIMUM_PAGES = 20;

/** The page size social posts and slideshows start with (the default album size). */
export const DEFAULT_PAGE_MM = Object.freeze({ width: 250, height: 350 });

const ALBUM_SIZES_CM = [
  [25, 35], [30, 30], [25, 38], [30, 45], [20, 20], [20, 30],
  [25, 25], [30, 35], [30, 40], [35, 35], [35, 50], [40, 40],
];

export const ALBUM_CUSTOM_PRESET = 'album-custom';

/** "25 × 35", with one decimal only when a side needs it. */
export const lengthText = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(1));
export const sizeText = (width, height) => `${lengthText(width)} × ${lengthText(height)}`;

/** The twelve album sizes: {id, widthCm, heightCm, widthMm, heightMm}. */
export const ALBUM_PRESETS = Object.freeze(
  ALBUM_SIZES_CM.map(([w, h]) => Object.freeze({ id: `album-${w}x${h}`, widthCm: w, heightCm: h, widthMm: w * 10, heightMm: h * 10 })),
);

const socialPresetId = (p) => (p.primary ? `social-${p.ratio.replace(':', 'x')}` : `social-${p.id}`);

/** The social sizes: {id, presetId, ratio, width, height, label, labelVi}. */
export const SOCIAL_FORM_PRESETS = Object.freeze(
  SOCIAL_PRESETS.filter((p) => p.label).map((p) => Object.freeze({
    id: socialPresetId(p), presetId: p.id, ratio: p.ratio, width: p.width, height: p.height, label: p.label, labelVi: p.labelVi,
  })),
);

/** The slideshow formats: {id, format, ratio, width, height}. */
export const SLIDE_FORM_PRESETS = Object.freeze([
  ['slide-16x9', 'landscape', '16:9'],
  ['slide-9x16', 'portrait', '9:16'],
  ['slide-1x1', 'square', '1:1'],
].map(([id, format, ratio]) => Object.freeze({ id, format, ratio, ...SLIDESHOW_FORMATS[format] })));

export const DEFAULT_PRESET = Object.freeze({ album: 'album-25x35', social: 'social-4x5', slide: 'slide-16x9' });

/** The presets a project type offers, in picker order (albums end with Custom…). */
export function presetsOf(surface) {
  if (surface === 'social') return SOCIAL_FORM_PRESETS;
  if (surface === 'slide') return SLIDE_FORM_PRESETS;
  return [...ALBUM_PRESETS, { id: ALBUM_CUSTOM_PRESET }];
}

export function findFormPreset(surface, id) {
  return presetsOf(surface).find((p) => p.id === id) ?? null;
}

/** "4:5 · 1080 × 1350 px" for a pixel preset. */
export const pixelPresetText = (p) => `${p.ratio} · ${p.width} × ${p.height} px`;

const surfaceOf = (surface) => (SURFACES.includes(surface) ? surface : 'album');

/** A fresh form for the button that opened the dialog; `quickDesign` when opened as Quick album. */
export function initialNewProjectForm({ surface = 'album', quickDesign = false } = {}) {
  const s = surfaceOf(surface);
  return {
    surface: s,
    groomName: '',
    brideName: '',
    weddingDate: null,
    weddingDateInvalid: false,
    projectName: '',
    filePath: null,
    photoFolderPath: null,
    quickDesign: quickDesign ? 'templates' : 'none',
    presetId: DEFAULT_PRESET[s],
    customWidthCm: 25,
    customHeightCm: 35,
    sheets: 10,
    dpi: 300,
    bleedMm: 3,
    safeZoneMm: 10,
  };
}

/** Changing the project type resets the preset to that type's default. */
export function changeSurface(form, surface) {
  const s = surfaceOf(surface);
  if (s === form.surface) return form;
  return { ...form, surface: s, presetId: DEFAULT_PRESET[s] };
}

/** Choosing a photo folder turns quick design on ("templates") when it was off; null clears the folder. */
export function choosePhotoFolder(form, path) {
  if (!path) return { ...form, photoFolderPath: null };
  return { ...form, photoFolderPath: path, quickDesign: form.quickDesign === 'none' ? 'templates' : form.quickDesign };
}

export const isCustomAlbum = (form) => form.surface === 'album' && form.presetId === ALBUM_CUSTOM_PRESET;

/** Pages of the album (two per sheet) and whether labs may refuse it; null when sheets is not a count. */
export function sheetsSummary(form) {
  if (!Number.isInteger(form.sheets) || form.sheets < 1) return null;
  const pages = form.sheets * 2;
  return { sheets: form.sheets, pages, belowLab: pages < LAB_MINIMUM_PAGES, min: LAB_MINIMUM_PAGES };
}

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

function rangeError(value, { min, max }) {
  if (!isNumber(value)) return { key: 'errRequired' };
  if (value < min || value > max) return { key: 'errRange', values: { min, max } };
  return null;
}

/**
 * The problems of the form by field: {field: {key, values}} where key is a
 * text key ("errDate", "errRange", "errInteger", "errRequired"). No field is
 * required: names, date and project name may stay empty.
 */
export function validateNewProject(form) {
  const errors = {};
  const put = (field, error) => {
    if (error) errors[field] = error;
  };
  if (form.weddingDateInvalid || (form.weddingDate && !isValidDate(form.weddingDate))) errors.weddingDate = { key: 'errDate' };
  if (form.surface === 'album') {
    if (isCustomAlbum(form)) {
      put('customWidthCm', rangeError(form.customWidthCm, NEW_PROJECT_BOUNDS.customWidthCm));
      put('customHeightCm', rangeError(form.customHeightCm, NEW_PROJECT_BOUNDS.customHeightCm));
    } else if (!findFormPreset('album', form.presetId)) {
      errors.presetId = { key: 'errRequired' };
    }
    if (isNumber(form.sheets) && !Number.isInteger(form.sheets)) errors.sheets = { key: 'errInteger' };
    else put('sheets', rangeError(form.sheets, NEW_PROJECT_BOUNDS.sheets));
    for (const field of ['dpi', 'bleedMm', 'safeZoneMm']) put(field, rangeError(form[field], NEW_PROJECT_BOUNDS[field]));
  } else if (!findFormPreset(form.surface, form.presetId)) {
    errors.presetId = { key: 'errRequired' };
  }
  return errors;
}

const KIND_TEXT_KEYS = { album: 'surfaceAlbum', social: 'surfaceSocial', slide: 'surfaceSlide' };

/**
 * The project's name when none is typed: "{groom} & {bride}" (the names
 * given), else the name of its kind in the dialog's language (`texts`, the
 * dialog's table): "Album", "Social", "Slideshow".
 */
export function defaultProjectName(form, texts = null) {
  const typed = String(form.projectName ?? '').trim();
  if (typed) return typed;
  const names = [form.groomName, form.brideName].map((n) => String(n ?? '').trim()).filter(Boolean);
  if (names.length) return names.join(' & ');
  const kind = texts?.[KIND_TEXT_KEYS[form.surface] ?? 'surfaceAlbum'];
  return typeof kind === 'string' && kind.trim() ? kind : 'Album';
}

/** The page size in mm the form stands for: its album preset, the custom size, or the default album size. */
export function pageSizeMm(form) {
  if (form.surface !== 'album') return { ...DEFAULT_PAGE_MM };
  if (isCustomAlbum(form)) return { width: Math.round(form.customWidthCm * 10 * 100) / 100, height: Math.round(form.customHeightCm * 10 * 100) / 100 };
  const preset = findFormPreset('album', form.presetId) ?? findFormPreset('album', DEFAULT_PRESET.album);
  return { width: preset.widthMm, height: preset.heightMm };
}

const initial = initialNewProjectForm();
const inBounds = (form, field) => rangeError(form[field], NEW_PROJECT_BOUNDS[field]) === null;

/**
 * The options of the new document. Albums take the chosen print settings
 * and as many inner spreads as sheets; social posts and slideshows start on
 * the default album page with one surface of the chosen size or format.
 */
export function documentOptions(form, texts = null) {
  const page = pageSizeMm(form);
  const album = form.surface === 'album';
  const print = (field) => (album || inBounds(form, field) ? form[field] : initial[field]);
  const options = {
    name: defaultProjectName(form, texts),
    groomName: String(form.groomName ?? '').trim(),
    brideName: String(form.brideName ?? '').trim(),
    weddingDate: form.weddingDate && isValidDate(form.weddingDate) ? writeWeddingDate(form.weddingDate) : '',
    pageWidthMm: page.width,
    pageHeightMm: page.height,
    dpi: print('dpi'),
    bleedMm: print('bleedMm'),
    safeZoneMm: print('safeZoneMm'),
    innerSpreadCount: album ? form.sheets : 1,
  };
  if (form.surface === 'social') {
    const p = findFormPreset('social', form.presetId);
    options.firstSurface = { kind: 'social', pixelSize: { width: p.width, height: p.height }, presetId: p.presetId };
  } else if (form.surface === 'slide') {
    options.firstSurface = { kind: 'slideshow', format: findFormPreset('slide', form.presetId).format };
  }
  return options;
}

/** The photo folder that counts: the folder section belongs to albums only. */
export const photoFolderOf = (form) => (form.surface === 'album' && form.photoFolderPath ? form.photoFolderPath : null);

/** The editor module a new project opens in: the album with a photo folder, else its own type's. */
export const moduleAfterCreate = (form) => (photoFolderOf(form) ? 'album' : form.surface);

/** Whether Create also designs: an album with a photo folder and quick design on. */
export const wantsQuickDesign = (form) => Boolean(photoFolderOf(form)) && form.quickDesign !== 'none';

const cm = (mm) => Math.round(mm) / 10;

/**
 * What the preview draws and says. Albums: the inner spread in mm with bleed,
 * safe zone and fold, and its export size in pixels; other types: the frame.
 * Null when the numbers do not make a page.
 */
export function previewOf(form) {
  try {
    if (form.surface !== 'album') {
      const p = findFormPreset(form.surface, form.presetId);
      if (!p) return null;
      const g = pixelSurfaceGeometry(form.surface === 'slide' ? 'slide' : 'social', p.width, p.height);
      return { kind: 'frame', width: g.size.width, height: g.size.height, label: pixelPresetText(p) };
    }
    const page = pageSizeMm(form);
    const g = printSurfaceGeometry({ pageWidthMm: page.width, pageHeightMm: page.height, dpi: form.dpi, bleedMm: form.bleedMm, safeZoneMm: form.safeZoneMm }, 'innerSpread');
    return {
      kind: 'spread',
      trimMm: g.trimMm,
      bleedMm: g.bleedMm,
      safeMm: g.safeMm,
      foldMm: g.trimMm.width / 2,
      spreadWidthCm: lengthText(cm(g.trimMm.width)),
      spreadHeightCm: lengthText(cm(g.trimMm.height)),
      pageCm: sizeText(cm(page.width), cm(page.height)),
      exportPx: g.exportFullPx,
      dpi: g.exportDpi,
    };
  } catch (error) {
    if (error?.name === 'GeometryError') return null;
    throw error;
  }
}
