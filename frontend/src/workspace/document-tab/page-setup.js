// The page setup of the Document tab as pure values: the fields with their
// bounds and units, the album size that matches, what changed, whether the
// change needs the resize question, and the export summary.

import { PAGE_SETUP_BOUNDS } from '../../document/commands/spreads.js';
import { printSurfaceGeometry } from '../../document/model.js';
import { fillText } from '../../i18n/fill.js';
import { ALBUM_PRESETS, lengthText } from '../../new-project/form.js';

export const PAGE_SETUP_KEYS = Object.freeze(['pageWidthMm', 'pageHeightMm', 'dpi', 'bleedMm', 'safeZoneMm']);

/** Each field: {key, min, max, step, unit}. */
export const PAGE_SETUP_FIELDS = Object.freeze(PAGE_SETUP_KEYS.map((key) => {
  const [min, max] = PAGE_SETUP_BOUNDS[key];
  const step = key === 'dpi' ? 10 : key === 'bleedMm' || key === 'safeZoneMm' ? 0.5 : 1;
  return Object.freeze({ key, min, max, step, unit: key === 'dpi' ? 'DPI' : 'mm' });
}));

export const CUSTOM_PAGE_PRESET = 'custom';

export function pageSetupOf(document) {
  return Object.fromEntries(PAGE_SETUP_KEYS.map((k) => [k, document?.[k]]));
}

/** The album size whose page is exactly this width and height, else "custom". */
export function matchingPagePreset(values) {
  return ALBUM_PRESETS.find((p) => p.widthMm === values.pageWidthMm && p.heightMm === values.pageHeightMm)?.id ?? CUSTOM_PAGE_PRESET;
}

/** Width and height of an album size. */
export function pagePresetSize(id) {
  const p = ALBUM_PRESETS.find((x) => x.id === id);
  return p ? { pageWidthMm: p.widthMm, pageHeightMm: p.heightMm } : null;
}

/** The keys whose value is not a number within its bounds. */
export function outOfBounds(values) {
  return PAGE_SETUP_FIELDS.filter(({ key, min, max }) => {
    const v = values[key];
    return typeof v !== 'number' || !Number.isFinite(v) || v < min || v > max;
  }).map((f) => f.key);
}

export function changedKeys(document, values) {
  return PAGE_SETUP_KEYS.filter((k) => values[k] !== document[k]);
}

/** Apply is on when something changed and everything is within bounds. */
export const canApply = (document, values) => changedKeys(document, values).length > 0 && outOfBounds(values).length === 0;

/** A new page width or height asks first; dpi, bleed and safe zone apply at once. */
export const needsResizeQuestion = (document, values) => values.pageWidthMm !== document.pageWidthMm || values.pageHeightMm !== document.pageHeightMm;

export const pageSizeText = (w, h) => `${lengthText(w)} × ${lengthText(h)} mm`;

/** The lines of the Apply tooltip for the values, or [] while they do not make a page. */
export function pageSetupSummary(values, texts) {
  if (outOfBounds(values).length > 0) return [];
  const line = (kind, entry) => {
    const g = printSurfaceGeometry(values, kind);
    return fillText(entry, { trim: pageSizeText(g.trimMm.width, g.trimMm.height), pixels: `${g.exportFullPx.width} × ${g.exportFullPx.height} px` });
  };
  const lines = [line('innerSpread', texts.applyInner), line('frontCover', texts.applyCover)];
  if (values.bleedMm > 0) lines.push(fillText(texts.applyBleed, { bleed: `${lengthText(values.bleedMm)} mm` }));
  return lines;
}
