// Software blur and dilation of 8-bit alpha planes, and the parameters of a
// layer effect at an output scale. Linear in the pixel count whatever the
// radius: running sums for the blur, block-wise prefix and suffix maxima for
// the dilation. Pure: loads in node.

const isPositiveFinite = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;
const SQRT_2PI = Math.sqrt(2 * Math.PI);

/**
 * The box width of one pass of the three-pass box blur that stands in for a
 * Gaussian of standard deviation σ: max(2, floor(σ·3√(2π)/4 + 0.5)), made odd
 * by adding 1 (so at least 3); 0 when σ is not a positive finite number.
 */
export function boxBlurWidth(sigma) {
  if (!isPositiveFinite(sigma)) return 0;
  let w = Math.max(2, Math.floor((sigma * 3 * SQRT_2PI) / 4 + 0.5));
  if (w % 2 === 0) w += 1;
  return w;
}

/** The reach of the three passes on one side: 3 × (w − 1) ÷ 2 (0 without blur). */
export function blurReach(sigma) {
  const w = boxBlurWidth(sigma);
  return w === 0 ? 0 : (3 * (w - 1)) / 2;
}

// One box pass along lines of `count` values, `step` apart, lines starting at
// `starts`: every value becomes round(sum of the w values centred on it ÷ w),
// with values outside the plane counting as 0. `w` is odd, so no sum ÷ w is
// ever a half and Math.round rounds exactly.
function boxPass(src, dst, lineCount, lineStride, count, step, w) {
  const r = (w - 1) / 2;
  for (let line = 0; line < lineCount; line += 1) {
    const base = line * lineStride;
    let sum = 0;
    for (let i = 0; i < Math.min(r, count); i += 1) sum += src[base + i * step];
    for (let i = 0; i < count; i += 1) {
      const enter = i + r;
      if (enter < count) sum += src[base + enter * step];
      const leave = i - r - 1;
      if (leave >= 0) sum -= src[base + leave * step];
      dst[base + i * step] = Math.round(sum / w);
    }
  }
}

/**
 * Blurs an alpha plane (Uint8Array or Uint8ClampedArray of width × height) in
 * place: three rounds, each a horizontal pass with w(σx) then a vertical pass
 * with w(σy). A direction whose σ gives width 0 is left alone. Answers the plane.
 */
export function blurAlphaPlane(plane, width, height, sigmaX, sigmaY) {
  const wx = boxBlurWidth(sigmaX);
  const wy = boxBlurWidth(sigmaY);
  if ((wx === 0 && wy === 0) || width <= 0 || height <= 0) return plane;
  const scratch = new Uint8Array(width * height);
  for (let round = 0; round < 3; round += 1) {
    if (wx > 0) {
      boxPass(plane, scratch, height, width, width, 1, wx);
      plane.set(scratch);
    }
    if (wy > 0) {
      boxPass(plane, scratch, width, 1, height, width, wy);
      plane.set(scratch);
    }
  }
  return plane;
}

// A running maximum over windows of 2r + 1 values (the window cut at the
// ends), by blocks of that size: the maximum of a window is the larger of the
// suffix maximum of the block where it starts and the prefix maximum of the
// block where it ends.
function maxPass(src, dst, lineCount, lineStride, count, step, r) {
  const size = 2 * r + 1;
  const prefix = new Uint8Array(count);
  const suffix = new Uint8Array(count);
  for (let line = 0; line < lineCount; line += 1) {
    const base = line * lineStride;
    for (let i = 0; i < count; i += 1) {
      const v = src[base + i * step];
      prefix[i] = i % size === 0 ? v : Math.max(prefix[i - 1], v);
    }
    for (let i = count - 1; i >= 0; i -= 1) {
      const v = src[base + i * step];
      suffix[i] = i === count - 1 || (i + 1) % size === 0 ? v : Math.max(suffix[i + 1], v);
    }
    for (let i = 0; i < count; i += 1) {
      const lo = Math.max(0, i - r);
      const hi = Math.min(count - 1, i + r);
      // A window cut at an edge may lie inside one block: then it starts
      // the block (prefix) or ends the plane (suffix).
      if (Math.floor(lo / size) !== Math.floor(hi / size)) dst[base + i * step] = Math.max(suffix[lo], prefix[hi]);
      else dst[base + i * step] = lo % size === 0 ? prefix[hi] : suffix[lo];
    }
  }
}

/**
 * A new alpha plane: `plane` dilated by a running maximum over 2·round(dx)+1
 * values horizontally, then 2·round(dy)+1 values vertically.
 */
export function dilateAlphaPlane(plane, width, height, dx, dy) {
  const out = new Uint8Array(width * height);
  out.set(plane.subarray(0, width * height));
  const rx = Number.isFinite(dx) && dx > 0 ? Math.round(dx) : 0;
  const ry = Number.isFinite(dy) && dy > 0 ? Math.round(dy) : 0;
  if (width <= 0 || height <= 0 || (rx === 0 && ry === 0)) return out;
  const scratch = new Uint8Array(width * height);
  if (rx > 0) {
    maxPass(out, scratch, height, width, width, 1, rx);
    out.set(scratch);
  }
  if (ry > 0) {
    maxPass(out, scratch, width, 1, height, width, ry);
    out.set(scratch);
  }
  return out;
}

/**
 * An effect (from `effectList`) at output scales sx, sy: σ and dilation per
 * direction in pixels and the margin a source rectangle needs around it.
 */
export function effectPixels(effect, sx, sy) {
  const blur = Math.max(0, Number.isFinite(effect.blur) ? effect.blur : 0);
  const spread = Math.max(0, Number.isFinite(effect.spread) ? effect.spread : 0);
  const sigmaX = (blur / 2) * sx;
  const sigmaY = (blur / 2) * sy;
  const dx = spread * sx;
  const dy = spread * sy;
  const margin = Math.max(Math.round(dx), Math.round(dy)) + Math.max(blurReach(sigmaX), blurReach(sigmaY)) + 2;
  return { sigmaX, sigmaY, dx, dy, margin: Math.ceil(margin) };
}
