// The colour transfer of a colour-match id and its 17³ table. The transfer
// works in CIELAB (D65, the constants the backend measures with): it remaps
// a* and b* by two affine rows, optionally lightness by a curve, protects
// deep shadows and clipped highlights, and may add a split tone. Tables are
// rebuilt from ids on demand and kept for the 32 most recently used ids.

import { decodeMatchId } from './match-id.js';
import { clamp, linToOklab, linearToSrgb, sat, smoothstep, srgbToLinear } from './grade-math.js';

export const MATCH_TABLE_SIZE = 17;
export const MATCH_CACHE_SIZE = 32;

const WHITE = [0.95047, 1, 1.08883];
const EPSILON = 0.008856;
const f = (t) => (t > EPSILON ? Math.cbrt(t) : 7.787 * t + 16 / 116);
const fInverse = (v) => {
  const cube = v * v * v;
  return cube > EPSILON ? cube : (v - 16 / 116) / 7.787;
};

/** CIELAB of an sRGB colour (each channel clamped to 0..1 first), into `out`. */
export function srgbToLab(r, g, b, out = [0, 0, 0]) {
  const R = srgbToLinear(sat(r));
  const G = srgbToLinear(sat(g));
  const B = srgbToLinear(sat(b));
  const fx = f((0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / WHITE[0]);
  const fy = f(0.2126729 * R + 0.7151522 * G + 0.072175 * B);
  const fz = f((0.0193339 * R + 0.119192 * G + 0.9503041 * B) / WHITE[2]);
  out[0] = 116 * fy - 16;
  out[1] = 500 * (fx - fy);
  out[2] = 200 * (fy - fz);
  return out;
}

/** sRGB (encoded, each channel in 0..1) of a CIELAB colour, into `out`. */
export function labToSrgb(L, a, b, out = [0, 0, 0]) {
  const fy = (L + 16) / 116;
  const X = WHITE[0] * fInverse(fy + a / 500);
  const Y = fInverse(fy);
  const Z = WHITE[2] * fInverse(fy - b / 200);
  const lin = [
    3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
    -0.969266 * X + 1.8760108 * Y + 0.041556 * Z,
    0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z,
  ];
  for (let c = 0; c < 3; c += 1) out[c] = sat(linearToSrgb(sat(lin[c])));
  return out;
}

/** The lightness curve at L: linear between points; the end values outside. */
export function curveAt(points, L) {
  if (L <= points[0][0]) return points[0][1];
  for (let i = 1; i < points.length; i += 1) {
    const [x0, y0] = points[i - 1];
    const [x1, y1] = points[i];
    if (x1 > x0 && L <= x1) return y0 + ((L - x0) * (y1 - y0)) / (x1 - x0);
  }
  return points[points.length - 1][1];
}

/** Shadows below L* 3 and highlights at 100 keep their colour; full effect from 24 to 93. */
const protection = (x) => smoothstep(3, 24, x) * (1 - smoothstep(93, 100, x));

const THIRD = 2.0943951;
/** The split-tone tint of hue h (degrees) and saturation s (0..100). */
function tint(h, s, out) {
  const theta = (h * Math.PI) / 180;
  const k = (s / 100) * 0.22;
  const v0 = Math.cos(theta);
  const v1 = Math.cos(theta - THIRD);
  const v2 = Math.cos(theta + THIRD);
  const mean = (v0 + v1 + v2) / 3;
  out[0] = (v0 - mean) * k;
  out[1] = (v1 - mean) * k;
  out[2] = (v2 - mean) * k;
  return out;
}

/**
 * The transfer of a decoded match look applied to one sRGB colour (0..1),
 * written into `out`.
 */
export function matchTransfer(look, r, g, b, out = [0, 0, 0]) {
  const lab = srgbToLab(r, g, b);
  const [L, a, bb] = lab;
  let L2 = L;
  if (look.lightness) {
    const { points, aWeight, bWeight } = look.lightness;
    L2 = clamp(curveAt(points, L) + aWeight * a + bWeight * bb, 0, 100);
  }
  const w = Math.min(protection(L), protection(L2));
  const row = (q) => q[0] * L + q[1] * a + q[2] * bb + q[3];
  const a2 = clamp(a + w * (row(look.aRow) - a), -110, 110);
  const b2 = clamp(bb + w * (row(look.bRow) - bb), -110, 110);
  const m = labToSrgb(L2, a2, b2, out);
  if (!(look.shadowSat > 0) && !(look.highlightSat > 0)) return m;
  const K = linToOklab(srgbToLinear(m[0]), srgbToLinear(m[1]), srgbToLinear(m[2]))[0];
  const ws = sat(1 - 1.6 * K) ** 1.4 * w;
  const wh = sat(1.6 * (K - 0.4)) ** 1.4;
  const ts = tint(look.shadowHue, look.shadowSat, [0, 0, 0]);
  const th = tint(look.highlightHue, look.highlightSat, [0, 0, 0]);
  for (let c = 0; c < 3; c += 1) out[c] = sat(m[c] + ws * ts[c] + wh * th[c]);
  return out;
}

/** The 17³ table of a decoded look (red fastest, then green, then blue; alpha 1). */
export function matchTable(look) {
  const n = MATCH_TABLE_SIZE;
  const data = new Float32Array(n * n * n * 4);
  const c = [0, 0, 0];
  let o = 0;
  for (let bi = 0; bi < n; bi += 1) {
    for (let gi = 0; gi < n; gi += 1) {
      for (let ri = 0; ri < n; ri += 1) {
        matchTransfer(look, ri / (n - 1), gi / (n - 1), bi / (n - 1), c);
        data[o] = c[0];
        data[o + 1] = c[1];
        data[o + 2] = c[2];
        data[o + 3] = 1;
        o += 4;
      }
    }
  }
  return { size: n, data };
}

const cache = new Map();

/** The table of a match id (size 17), or null when the id does not decode. Kept for the 32 latest ids. */
export function matchLutData(id) {
  const hit = cache.get(id);
  if (hit) {
    cache.delete(id);
    cache.set(id, hit);
    return hit;
  }
  const look = decodeMatchId(id);
  if (!look) return null;
  const table = matchTable(look);
  cache.set(id, table);
  while (cache.size > MATCH_CACHE_SIZE) cache.delete(cache.keys().next().value);
  return table;
}

/** Which ids the table cache holds, oldest first (tests and diagnostics). */
export const matchCacheIds = () => [...cache.keys()];

/** The provider the look registry resolves "match:" ids through. */
export const matchLutProvider = Object.freeze({
  isValid: (id) => decodeMatchId(id) !== null,
  build: (id) => matchLutData(id),
});
