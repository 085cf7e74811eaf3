// The grade record of a photo layer (`adjustments`): its keys and defaults,
// defined once here. The document model, migration and the grading pipeline
// all import this module instead of repeating the table.

/** The eight HSL mixer bands, in mixer order. */
export const HSL_BAND_NAMES = Object.freeze([
  'Red', 'Orange', 'Yellow', 'Green', 'Aqua', 'Blue', 'Purple', 'Magenta',
]);

/** The 24 HSL mixer keys: "hsl" + band + "Hue" | "Sat" | "Lum". */
export const HSL_ADJUSTMENT_KEYS = Object.freeze(
  HSL_BAND_NAMES.flatMap((band) => ['Hue', 'Sat', 'Lum'].map((part) => `hsl${band}${part}`)),
);

/**
 * Every numeric key with its default, in the order the grade table lists them.
 * Look and sync table ids (`lutId`, `syncLutId`), the film texture choices and
 * `colourBeforeBlackAndWhite` are optional and absent by default.
 */
export const defaultAdjustments = Object.freeze({
  exposure: 0,
  contrast: 0,
  highlights: 0,
  shadows: 0,
  whites: 0,
  blacks: 0,
  temperature: 0,
  tint: 0,
  vibrance: 0,
  saturation: 0,
  clarity: 0,
  dehaze: 0,
  vignette: 0,
  grain: 0,
  grainSize: 0,
  grainColor: 0,
  halation: 0,
  halationSpread: 0,
  skinSmoothing: 0,
  skinToneWarmth: 0,
  skinProtection: 50,
  lutIntensity: 100,
  syncStrength: 0,
  motionBlur: 0,
  motionBlurAngle: 0,
  motionBlurSubject: 0,
  blur: 0,
  shoulder: 0,
  chromatic: 0,
  filmBlur: 0,
  paperTexture: 0,
  dustScratches: 0,
  lightLeak: 0,
  lightLeakAngle: 0,
  ...Object.fromEntries(HSL_ADJUSTMENT_KEYS.map((key) => [key, 0])),
});

/** The numeric keys of the grade record. */
export const ADJUSTMENT_KEYS = Object.freeze(Object.keys(defaultAdjustments));

/**
 * Keys added to the grade record after the first version-1 documents were
 * written; a loaded record that lacks one gets its default (0).
 */
export const LATER_ADJUSTMENT_KEYS = Object.freeze([
  'motionBlur', 'motionBlurAngle', 'motionBlurSubject', 'syncStrength', 'shoulder',
  'chromatic', 'filmBlur', 'blur', 'halationSpread', 'grainSize', 'grainColor',
  'paperTexture', 'dustScratches', 'lightLeak', 'lightLeakAngle',
  ...HSL_ADJUSTMENT_KEYS,
]);

/** Film texture choices: kept only as non-empty text. */
export const ADJUSTMENT_TEXTURE_KEYS = Object.freeze(['lightLeakTexture', 'dustTexture', 'filmBorder']);

/** The three values remembered while a photo is black and white. */
export const COLOUR_MEMORY_KEYS = Object.freeze(['saturation', 'vibrance', 'lutIntensity']);

/** A fresh, mutable grade record with every key at its default. */
export function createDefaultAdjustments() {
  return { ...defaultAdjustments };
}

/** True when the record's saturation makes the photo black and white. */
export function isBlackAndWhiteGrade(adjustments) {
  return typeof adjustments?.saturation === 'number' && adjustments.saturation <= -100;
}
