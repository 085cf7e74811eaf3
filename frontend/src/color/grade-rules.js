// Which parts of a grade record are switched on: the neutral test that lets
// callers skip the GPU, and the activity rules the engines share.

import { HSL_ADJUSTMENT_KEYS } from './adjustments.js';
import { num } from './grade-math.js';

/** Keys whose non-zero value makes a grade non-neutral (dependent keys and skinProtection do not count). */
const EFFECT_KEYS = Object.freeze([
  'exposure', 'contrast', 'highlights', 'shadows', 'whites', 'blacks', 'temperature', 'tint', 'vibrance',
  'saturation', 'clarity', 'dehaze', 'vignette', 'grain', 'halation', 'skinSmoothing', 'skinToneWarmth',
  'motionBlur', 'shoulder', 'chromatic', 'filmBlur', 'paperTexture', 'dustScratches', 'lightLeak', 'blur',
  ...HSL_ADJUSTMENT_KEYS,
]);

const hasId = (v) => typeof v === 'string' && v !== '';

/** A look is active when `lutId` is set and `lutIntensity` is above 0. */
export const isLookActive = (a) => hasId(a?.lutId) && num(a?.lutIntensity) > 0;

/** Colour sync is active when `syncLutId` is set and `syncStrength` is above 0. */
export const isSyncActive = (a) => hasId(a?.syncLutId) && num(a?.syncStrength) > 0;

export const isMotionBlurActive = (a) => num(a?.motionBlur) > 0.005;
export const isSubjectProtectionActive = (a) => isMotionBlurActive(a) && num(a?.motionBlurSubject) > 0.005;
export const isSoftBlurActive = (a) => num(a?.blur) > 0.005;

/** An effect that reads neighbouring pixels of the photo (the detail source). */
export const usesNeighbourhood = (a) => num(a?.skinSmoothing) > 0.005 || Math.abs(num(a?.clarity)) > 0.005
  || num(a?.halation) > 0.005 || isMotionBlurActive(a) || num(a?.filmBlur) > 0.005;

/** True when the grade changes nothing, so the photo can be shown as it is. */
export function isNeutralGrade(adjustments) {
  const a = adjustments ?? {};
  if (isLookActive(a) || isSyncActive(a)) return false;
  return EFFECT_KEYS.every((key) => a[key] === undefined || a[key] === null || a[key] === 0);
}
