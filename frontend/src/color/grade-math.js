// Small numeric helpers shared by the CPU grade modules. Colours are
// sRGB-encoded values in 0..1 unless a name says linear.

export const clamp = (x, a, b) => (x < a ? a : x > b ? b : x);
export const sat = (x) => (x < 0 ? 0 : x > 1 ? 1 : x);
export const mix = (a, b, t) => a + (b - a) * t;

export function smoothstep(a, b, x) {
  const t = sat((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}

export const luma = (r, g, b) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

/** A record value as a number: missing or non-finite values count as 0. */
export const num = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export const srgbToLinear = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);

export function linearToSrgb(x) {
  const v = x > 0 ? x : 0;
  return v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055;
}

/** OKLab of a linear sRGB colour, written into `out` (length 3); cube roots of max(0, ·). */
export function linToOklab(r, g, b, out = [0, 0, 0]) {
  const l = Math.cbrt(Math.max(0, 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b));
  const m = Math.cbrt(Math.max(0, 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b));
  const s = Math.cbrt(Math.max(0, 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b));
  out[0] = 0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s;
  out[1] = 1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s;
  out[2] = 0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s;
  return out;
}

/** Linear sRGB of an OKLab colour, written into `out`. */
export function oklabToLin(L, a, b, out = [0, 0, 0]) {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  out[0] = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
  out[1] = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
  out[2] = -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s;
  return out;
}

export const oklchToLin = (L, C, h, out) => oklabToLin(L, C * Math.cos(h), C * Math.sin(h), out);

export const inSrgbGamut = (lin) =>
  lin[0] >= -0.0001 && lin[0] <= 1.0001 && lin[1] >= -0.0001 && lin[1] <= 1.0001 && lin[2] >= -0.0001 && lin[2] <= 1.0001;
