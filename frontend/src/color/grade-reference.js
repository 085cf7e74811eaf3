// The parts of the grade that other code needs without a GPU: the HSL band
// table and mixer, the film texture placement maps and the tone-only grade
// that predicts how bright a graded photo is. The GPU program and the
// software grade compute the same numbers.

import { HSL_BAND_NAMES } from './adjustments.js';
import {
  clamp, sat, mix, smoothstep, luma, num, srgbToLinear, linearToSrgb, linToOklab, oklchToLin, inSrgbGamut,
} from './grade-math.js';

const CENTRES = [29, 60, 105, 142, 195, 262, 300, 335];

/** The eight mixer bands in order: id, hue centre (OKLCH degrees) and the three record keys. */
export const HSL_BANDS = Object.freeze(HSL_BAND_NAMES.map((band, i) => Object.freeze({
  id: band.toLowerCase(),
  centre: CENTRES[i],
  keys: Object.freeze([`hsl${band}Hue`, `hsl${band}Sat`, `hsl${band}Lum`]),
})));

const HSL_KEYS = HSL_BANDS.flatMap((b) => b.keys);

/** True when any of the 24 mixer values is above 0.005 in size. */
export function isHslActive(adjustments) {
  return HSL_KEYS.some((key) => Math.abs(num(adjustments?.[key])) > 0.005);
}

/** The 24 values the mixer works with: per band (hue, sat, lum) / 100, clamped to −1..1. */
export function hslValues(adjustments) {
  const out = new Float32Array(24);
  HSL_KEYS.forEach((key, i) => {
    out[i] = clamp(num(adjustments?.[key]) / 100, -1, 1);
  });
  return out;
}

const RAD = Math.PI / 180;
const scratchLab = [0, 0, 0];
const scratchLin = [0, 0, 0];

/**
 * The mixer on one sRGB colour with the band values of `hslValues`, written
 * into `out`. Answers false (and leaves `out` alone) when the colour is kept.
 */
export function mixHsl(r, g, b, bands, out) {
  const lab = linToOklab(srgbToLinear(r), srgbToLinear(g), srgbToLinear(b), scratchLab);
  const L = lab[0];
  const chroma = Math.sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
  const gate = smoothstep(0, 0.04, chroma);
  if (gate <= 0) return false;
  let hue = Math.atan2(lab[2], lab[1]) / RAD;
  if (hue < 0) hue += 360;
  if (hue >= 360) hue -= 360;
  const hh = hue < CENTRES[0] ? hue + 360 : hue;
  let i0 = 7;
  let t = 0;
  for (let i = 0; i < 8; i += 1) {
    const c0 = CENTRES[i];
    const c1 = i === 7 ? CENTRES[0] + 360 : CENTRES[i + 1];
    if (hh >= c0 && hh < c1) {
      i0 = i;
      t = (hh - c0) / (c1 - c0);
      break;
    }
  }
  const i1 = (i0 + 1) % 8;
  const dh = mix(bands[i0 * 3], bands[i1 * 3], t) * gate;
  const ds = mix(bands[i0 * 3 + 1], bands[i1 * 3 + 1], t) * gate;
  const dl = mix(bands[i0 * 3 + 2], bands[i1 * 3 + 2], t) * gate;
  if (Math.abs(dh) < 0.0001 && Math.abs(ds) < 0.0001 && Math.abs(dl) < 0.0001) return false;
  const h = (hue + 25 * dh) * RAD;
  const C = ds < 0 ? Math.max(0, chroma * (1 + ds)) : chroma * (1 + 0.55 * ds);
  const newL = dl < 0 ? clamp(L * (1 + 0.3 * dl), 0, 1) : clamp(L + (1 - L) * 0.3 * dl, 0, 1);
  let lin = oklchToLin(newL, C, h, scratchLin);
  if (!inSrgbGamut(lin)) {
    let lo = 0;
    let hi = C;
    for (let k = 0; k < 12; k += 1) {
      const mid = (lo + hi) / 2;
      if (inSrgbGamut(oklchToLin(newL, mid, h, scratchLin))) lo = mid;
      else hi = mid;
    }
    lin = oklchToLin(newL, lo, h, scratchLin);
  }
  out[0] = sat(linearToSrgb(lin[0]));
  out[1] = sat(linearToSrgb(lin[1]));
  out[2] = sat(linearToSrgb(lin[2]));
  return true;
}

/** The HSL mixer of the grade on one sRGB colour in 0..1: [r, g, b]. */
export function applyHslRgb(r, g, b, adjustments) {
  const out = [r, g, b];
  if (isHslActive(adjustments)) mixHsl(r, g, b, hslValues(adjustments), out);
  return out;
}

/** The numbers of the tone steps (exposure through shoulder) of a grade record; missing keys count as 0. */
export function toneParams(adjustments) {
  const a = adjustments ?? {};
  const dehaze = num(a.dehaze);
  const shoulder = num(a.shoulder);
  return {
    gain: 2 ** num(a.exposure),
    warm: (num(a.temperature) / 100) * 0.14,
    tint: (num(a.tint) / 100) * 0.1,
    dehaze: Math.abs(dehaze) > 0.005 ? (dehaze / 100) * 0.25 : 0,
    shadows: (num(a.shadows) / 100) * 0.28,
    highlights: (num(a.highlights) / 100) * 0.28,
    blacks: (num(a.blacks) / 100) * 0.2,
    whites: (num(a.whites) / 100) * 0.2,
    contrast: 1 + (num(a.contrast) / 100) * 0.55,
    shoulder: shoulder > 0.005 ? (shoulder / 100) * 0.65 : 0,
  };
}

/**
 * The tone steps of the grade on c[0..2] in place: exposure, white balance,
 * dehaze, tone (shadows, highlights, blacks, whites), contrast, shoulder.
 */
export function applyToneSteps(c, p) {
  let r = sat(c[0] * p.gain + p.warm);
  let g = sat(c[1] * p.gain - p.tint);
  let b = sat(c[2] * p.gain - p.warm);
  if (p.dehaze !== 0) {
    const k = Math.max(0.2, 1 - 0.35 * p.dehaze);
    r = sat((r - 0.35 * p.dehaze) / k);
    g = sat((g - 0.35 * p.dehaze) / k);
    b = sat((b - 0.35 * p.dehaze) / k);
  }
  const L = luma(r, g, b);
  const hi = sat(L);
  const lo = sat(1 - L);
  const delta = p.shadows * lo ** 1.8 + p.highlights * hi ** 1.8 + p.blacks * lo ** 3.2 + p.whites * hi ** 3.2;
  r = sat((sat(r + delta) - 0.5) * p.contrast + 0.5);
  g = sat((sat(g + delta) - 0.5) * p.contrast + 0.5);
  b = sat((sat(b + delta) - 0.5) * p.contrast + 0.5);
  if (p.shoulder !== 0) {
    r = shoulderOf(r, p.shoulder);
    g = shoulderOf(g, p.shoulder);
    b = shoulderOf(b, p.shoulder);
  }
  c[0] = r;
  c[1] = g;
  c[2] = b;
  return c;
}

/**
 * The tone part of the grade on one sRGB colour (exposure, white balance,
 * dehaze, tone, contrast, shoulder, then saturation and vibrance without the
 * skin term): [r, g, b]. Missing keys count as 0.
 */
export function referenceToneGrade(r, g, b, adjustments) {
  const [c0, c1, c2] = applyToneSteps([r, g, b], toneParams(adjustments));
  const Y = luma(c0, c1, c2);
  const spread = Math.max(c0, c1, c2) - Math.min(c0, c1, c2);
  const f = Math.max(0, 1 + num(adjustments?.saturation) / 100 + (num(adjustments?.vibrance) / 100) * (1 - spread));
  return [sat(Y + (c0 - Y) * f), sat(Y + (c1 - Y) * f), sat(Y + (c2 - Y) * f)];
}

/** The film shoulder on one channel with strength k (knee 0.62). */
export function shoulderOf(c, k) {
  const over = Math.max(0, c - 0.62);
  const compressed = Math.min(c, 0.62) + over / (1 + (over * 2.2 * k) / Math.max(0.05, 1 - 0.62));
  return sat(mix(c, compressed, k));
}

/** The linear luminance a grey of linear value `v` has after the tone grade. */
export function gradedLuminance(v, adjustments) {
  const grey = sat(linearToSrgb(v));
  const [r, g, b] = referenceToneGrade(grey, grey, grey, adjustments);
  return 0.2126 * srgbToLinear(r) + 0.7152 * srgbToLinear(g) + 0.0722 * srgbToLinear(b);
}

const finiteOr = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const positiveOr1 = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 1);

/**
 * Maps photo texture coordinates to 0..1 inside the visible frame window,
 * mirrored when the layer is flipped: [Sa, Sb, Sc, Ta, Tb, Tc] with
 * s = Sa·u + Sb·v + Sc and t = Ta·u + Tb·v + Tc.
 */
export function filmFrameWindowTransform(frame) {
  const W = positiveOr1(frame?.width);
  const H = positiveOr1(frame?.height);
  const x = finiteOr(frame?.x, 0);
  const y = finiteOr(frame?.y, 0);
  const flip = Boolean(frame?.flipX);
  return [(flip ? -1 : 1) / W, 0, flip ? (1 - x) / W : -x / W, 0, 1 / H, -y / H];
}

/**
 * Maps photo texture coordinates to the coordinates of a film texture turned
 * by `angleDegrees` about the window centre and scaled by the least factor
 * that still covers the whole window; same six-number form.
 */
export function filmTextureTransform(aspect, textureAspect, angleDegrees, frame) {
  const [fa, , fc, , fe, ff] = filmFrameWindowTransform(frame);
  const A = positiveOr1(aspect) * (positiveOr1(frame?.width) / positiveOr1(frame?.height));
  const Tx = positiveOr1(textureAspect);
  const theta = finiteOr(angleDegrees, 0) * RAD;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const k = Math.max((Math.abs(cos) * A + Math.abs(sin)) / Tx, Math.abs(sin) * A + Math.abs(cos));
  // Frame coordinates: x = fa·u + fc, y = fe·v + ff.
  // s = (cos·A·(x − 0.5) + sin·(y − 0.5)) / (k·Tx) + 0.5
  // t = (−sin·A·(x − 0.5) + cos·(y − 0.5)) / k + 0.5
  const sx = (cos * A) / (k * Tx);
  const sy = sin / (k * Tx);
  const tx = (-sin * A) / k;
  const ty = cos / k;
  return [
    sx * fa, sy * fe, sx * (fc - 0.5) + sy * (ff - 0.5) + 0.5,
    tx * fa, ty * fe, tx * (fc - 0.5) + ty * (ff - 0.5) + 0.5,
  ];
}
