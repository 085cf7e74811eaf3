// Cache keys and sizes of graded photo bitmaps. Pure: loads in node.

import { HSL_ADJUSTMENT_KEYS } from '../../color/adjustments.js';
import { isLookActive, isSyncActive, isSubjectProtectionActive } from '../../color/grade-rules.js';
import { lookRegistryVersion } from '../../color/lut-registry.js';
import { findFilmOverlay } from '../film-overlays.js';

/** The long-edge sizes graded bitmaps are made at, so that zooming reuses them. */
export const SIZE_BUCKETS = Object.freeze([128, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096]);

/**
 * The output size for a request of `longEdgePx` on a source of
 * srcWidth × srcHeight: the first bucket at or above the request (4096 when
 * none), never above the source, as {edge, width, height}.
 */
export function bucketedSize(longEdgePx, srcWidth, srcHeight) {
  const S = Math.max(srcWidth, srcHeight);
  const n = Math.max(1, Math.min(Number.isFinite(longEdgePx) ? longEdgePx : S, S));
  const bucket = SIZE_BUCKETS.find((b) => b >= n) ?? 4096;
  const edge = Math.max(1, Math.min(bucket, S));
  const scale = edge / S;
  return { edge, width: Math.max(1, Math.round(srcWidth * scale)), height: Math.max(1, Math.round(srcHeight * scale)) };
}

/** 32-bit FNV-1a over the UTF-16 code units of a text. */
export function fnv1a32(text) {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

const value = (a, key) => {
  const v = a?.[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
};
const positive = (a, key) => value(a, key) > 0;

/** The overlay ids a grade's textures resolve to ('' without one). */
export const leakOverlayId = (a) => findFilmOverlay(a?.lightLeakTexture, 'leak')?.id ?? '';
export const dustOverlayId = (a) => findFilmOverlay(a?.dustTexture, 'dust')?.id ?? '';

/** The 29 fields of a grade record that change its picture, joined by ",". */
export function gradeKey(a) {
  const v = (key) => value(a, key);
  const look = isLookActive(a)
    ? `${a.lutId}${a.lutId.startsWith('cube:') ? `#v${lookRegistryVersion()}` : ''}@${v('lutIntensity')}` : '-';
  return [
    ...['exposure', 'contrast', 'highlights', 'shadows', 'whites', 'blacks', 'temperature', 'tint', 'vibrance',
      'saturation', 'clarity', 'dehaze', 'vignette'].map(v),
    positive(a, 'grain') ? `${v('grain')}@${v('grainSize')}/${v('grainColor')}` : 0,
    positive(a, 'halation') ? `${v('halation')}@${v('halationSpread')}` : 0,
    v('skinSmoothing'), v('skinToneWarmth'), v('skinProtection'),
    look,
    positive(a, 'motionBlur') ? `${v('motionBlur')}@${v('motionBlurAngle')}/${v('motionBlurSubject')}` : '-',
    isSyncActive(a) ? `${a.syncLutId}@${v('syncStrength')}` : '-',
    v('shoulder'), v('chromatic'), v('filmBlur'), v('paperTexture'),
    positive(a, 'dustScratches') ? `${v('dustScratches')}#${dustOverlayId(a)}` : 0,
    positive(a, 'lightLeak') ? `${v('lightLeak')}@${v('lightLeakAngle')}#${leakOverlayId(a)}` : 0,
    HSL_ADJUSTMENT_KEYS.map(v).join('/'),
    v('blur'),
  ].join(',');
}

/** The saliency ellipse of an asset {cx, cy, rx, ry} in fractions of the photo, or null. */
export function saliencyEllipse(asset) {
  const box = asset?.saliency?.subjectBox;
  const n = (x) => (typeof x === 'number' && Number.isFinite(x) ? x : Number.NaN);
  const [x, y, w, h] = [n(box?.x), n(box?.y), n(box?.width), n(box?.height)];
  if (!(w > 0 && h > 0) || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { cx: x + w / 2, cy: y + h / 2, rx: w / 2, ry: h / 2 };
}

const hasText = (v) => typeof v === 'string' && v !== '';

/** What the subject mask of a grade depends on: the cut-out URL's hash, else the ellipse; '' without protection. */
export function maskKey(asset, adjustments) {
  if (!isSubjectProtectionActive(adjustments)) return '';
  if (hasText(asset?.subjectCutoutUrl)) {
    const url = asset.subjectCutoutUrl;
    return `cut:${url.length}:${fnv1a32(url).toString(36)}`;
  }
  const e = saliencyEllipse(asset);
  return e ? `ell:${[e.cx, e.cy, e.rx, e.ry].join(',')}` : '';
}

const round3 = (x) => Math.round((Number.isFinite(x) ? x : 0) * 1000) / 1000;

/** What the film texture placement depends on: the frame window, when a leak or a dust texture applies. */
export function frameKey(adjustments, textureFrame) {
  const dustApplies = positive(adjustments, 'dustScratches') && dustOverlayId(adjustments) !== '';
  if (!positive(adjustments, 'lightLeak') && !dustApplies) return '';
  const f = textureFrame ?? { x: 0, y: 0, width: 1, height: 1, flipX: false };
  return `tf:${[f.x, f.y, f.width, f.height].map(round3).join(',')}${f.flipX ? 'm' : ''}`;
}

/** The cache key of a graded bitmap. */
export function gradedCacheKey(sourceUrl, adjustments, width, height, mask = '', frame = '') {
  const extra = [mask, frame].filter((part) => part !== '').join('|');
  return `${sourceUrl}|${gradeKey(adjustments)}|${width}x${height}${extra ? `|${extra}` : ''}`;
}
