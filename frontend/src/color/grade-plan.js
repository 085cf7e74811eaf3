// Everything a render needs besides pixels, worked out once from the grade
// record, the output size and the inputs: the reference grid, which passes
// run and at what size, the table ids, the subject mask mode, the film
// texture maps and the 29 numeric values. The GPU program and the software
// grade both read this plan, so they cannot drift apart.

import { num, clamp } from './grade-math.js';
import { hslValues, isHslActive, filmFrameWindowTransform, filmTextureTransform } from './grade-reference.js';
import {
  isLookActive, isSyncActive, isMotionBlurActive, isSubjectProtectionActive, isSoftBlurActive, usesNeighbourhood,
} from './grade-rules.js';
import { lutData } from './lut-registry.js';
import { ColorPipelineError, UnknownLutError } from './errors.js';

/** The long edge of the grid on which neighbourhood effects and textures are defined. */
export const REFERENCE_EDGE = 2000;
/** Film textures larger than this on their long edge are scaled down before use. */
export const FILM_TEXTURE_EDGE = 2048;

/** The 29 values set as float uniforms "u_" + key, in this order. */
export const VALUE_KEYS = Object.freeze([
  'exposure', 'contrast', 'highlights', 'shadows', 'whites', 'blacks', 'temperature', 'tint', 'vibrance',
  'saturation', 'clarity', 'dehaze', 'vignette', 'grain', 'halation', 'skinSmoothing', 'skinToneWarmth',
  'skinProtection', 'lutIntensity', 'shoulder', 'chromatic', 'filmBlur', 'halationSpread', 'grainSize',
  'grainColor', 'paperTexture', 'dustScratches', 'lightLeak', 'lightLeakAngle',
]);

export const UNIT_WINDOW = Object.freeze({ x: 0, y: 0, width: 1, height: 1, flipX: false });

const sideAtScale = (side, scale) => Math.max(1, Math.round(side * scale));

/** The size of an image scaled so that its long edge is at most `edge` (each side rounded, at least 1). */
export function fitLongEdge(width, height, edge) {
  const scale = Math.min(1, edge / Math.max(1, width, height));
  return [sideAtScale(width, scale), sideAtScale(height, scale)];
}

/** The motion blur vector in texture units for strength 0..100, angle in degrees and photo aspect. */
export function motionBlurVector(motionBlur, angleDegrees, aspect) {
  const L = clamp(num(motionBlur), 0, 100) / 100;
  const length = L <= 0 ? 0 : 0.006 + 0.1 * L;
  const theta = (num(angleDegrees) * Math.PI) / 180;
  const a = Number.isFinite(aspect) && aspect > 0 ? aspect : 1;
  return [Math.cos(theta) * length * Math.max(1, 1 / a), -Math.sin(theta) * length * Math.max(1, a)];
}

/** The soft blur pass: radius fraction, pass size and radius in texture units. */
export function softBlurPass(blur, w, h) {
  const r = (clamp(num(blur), 0, 100) / 100) * 0.06;
  const L = Math.max(1, w, h);
  const limit = r > 0 ? Math.ceil(12 / r) : L;
  const scale = Math.max(16, Math.min(REFERENCE_EDGE, L, limit)) / L;
  const wp = Math.max(1, Math.round(w * scale));
  const hp = Math.max(1, Math.round(h * scale));
  const Lp = Math.max(1, wp, hp);
  return { r, size: [wp, hp], radius: [(r * Lp) / Math.max(1, wp), (r * Lp) / Math.max(1, hp)] };
}

/** The 64 taps of the soft blur: [x, y, weight] on a golden-angle spiral, weights summing to 1. */
export const SOFT_TAPS = (() => {
  const taps = [];
  let total = 0;
  for (let i = 0; i < 64; i += 1) {
    const radius = Math.sqrt((i + 0.5) / 64);
    const angle = i * Math.PI * (3 - Math.sqrt(5));
    const weight = Math.exp(-2 * radius * radius);
    taps.push([radius * Math.cos(angle), radius * Math.sin(angle), weight]);
    total += weight;
  }
  return Object.freeze(taps.map(([x, y, w]) => Object.freeze([x, y, w / total])));
})();

/** A look or sync table by id, turning an unknown id into the pipeline's error. */
export function resolveTable(id, sync = false) {
  try {
    return lutData(id);
  } catch (error) {
    if (error instanceof UnknownLutError) {
      throw new ColorPipelineError('unknown_lut', sync ? `Unknown colour sync table ${id}` : error.message);
    }
    throw error;
  }
}

const imageSize = (image) => [
  Number(image?.naturalWidth || image?.videoWidth || image?.width) || 0,
  Number(image?.naturalHeight || image?.videoHeight || image?.height) || 0,
];
export { imageSize };

/**
 * The plan of one render of output w × h (already rounded) from a photo of
 * srcWidth × srcHeight. `textures` is a film texture set whose images may be
 * any object with a width and height.
 */
export function gradePlan(adjustments, { width: w, height: h, srcWidth, srcHeight, frameAspect, mask = null, textures = {} }) {
  const a = adjustments ?? {};
  const H = Math.max(w, h);
  const values = VALUE_KEYS.map((key) => num(a[key]));
  const look = isLookActive(a) ? { id: a.lutId, table: resolveTable(a.lutId) } : null;
  if (!look) values[VALUE_KEYS.indexOf('lutIntensity')] = 0;
  const sync = isSyncActive(a) ? { id: a.syncLutId, table: resolveTable(a.syncLutId, true) } : null;
  const syncStrength = sync ? clamp(num(a.syncStrength), 0, 100) / 100 : 0;

  const photoAspect = srcWidth > 0 && srcHeight > 0 ? srcWidth / srcHeight : 1;
  const aspect = Number.isFinite(frameAspect) && frameAspect > 0 ? frameAspect : photoAspect;
  const protection = isSubjectProtectionActive(a) && mask ? clamp(num(a.motionBlurSubject), 0, 100) / 100 : 0;
  const maskMode = mask?.kind === 'matte' ? 1 : mask?.kind === 'ellipse' ? 2 : 0;
  const ellipse = mask?.kind === 'ellipse' ? [num(mask.cx), num(mask.cy), num(mask.rx), num(mask.ry)] : [0.5, 0.5, 1, 1];
  const texel = [H / REFERENCE_EDGE / w, H / REFERENCE_EDGE / h];

  const motion = isMotionBlurActive(a)
    ? { vector: motionBlurVector(a.motionBlur, a.motionBlurAngle, aspect), size: fitLongEdge(w, h, REFERENCE_EDGE) }
    : null;
  const soft = isSoftBlurActive(a) ? softBlurPass(a.blur, w, h) : null;
  const detailCopy = usesNeighbourhood(a) && H > REFERENCE_EDGE && Math.max(srcWidth, srcHeight) > REFERENCE_EDGE
    ? fitLongEdge(srcWidth, srcHeight, REFERENCE_EDGE) : null;

  const frame = textures?.frame ?? UNIT_WINDOW;
  const textureAspect = (t) => {
    const [tw, th] = imageSize(t?.image);
    return tw > 0 && th > 0 ? tw / th : 1;
  };
  const leak = num(a.lightLeak) > 0.005 && textures?.leak?.image ? textures.leak : null;
  const dust = num(a.dustScratches) > 0.005 && textures?.dust?.image ? textures.dust : null;
  return {
    width: w,
    height: h,
    values,
    get: (key) => values[VALUE_KEYS.indexOf(key)],
    texel,
    grainCells: [(REFERENCE_EDGE * w) / H, (REFERENCE_EDGE * h) / H],
    cellsPerPixel: REFERENCE_EDGE / H,
    look,
    sync,
    syncStrength,
    hsl: isHslActive(a) ? hslValues(a) : null,
    mask: { mode: maskMode, ellipse, protection, feather: [5 * texel[0], 5 * texel[1]] },
    subjectProtectionActive: isSubjectProtectionActive(a),
    motion,
    soft,
    detailCopy,
    frameXf: filmFrameWindowTransform(frame),
    leak: leak ? { ...leak, xf: filmTextureTransform(aspect, textureAspect(leak), num(a.lightLeakAngle), frame) } : null,
    dust: dust ? { ...dust, xf: filmTextureTransform(aspect, textureAspect(dust), 0, frame) } : null,
  };
}
