// The grade in software: every step of the GPU program with the same
// numbers, on RGBA pixel records {width, height, data}. Pure: no DOM, so it
// runs in node, in a worker and in the page when the GPU path is not usable.
// Textures are sampled as the GPU samples them: bilinear between texel
// centres, clamped to the edge; film textures premultiplied, from a mipmap
// chain, trilinear.

import { sat, smoothstep, luma, mix } from './grade-math.js';
import { mixHsl, toneParams, shoulderOf } from './grade-reference.js';
import { gradePlan, SOFT_TAPS } from './grade-plan.js';
import { cubeDomainTransform } from './cube.js';

// ---------------------------------------------------------------------------
// Samplers

/** A sampler over 8-bit RGBA (`scale` 1/255) or float RGBA (`scale` 1). */
function sampler(img, scale = 1 / 255) {
  return { w: img.width, h: img.height, d: img.data, s: scale };
}

const floatImage = (width, height) => ({ width, height, data: new Float32Array(width * height * 4) });

/** Bilinear sample at texture coordinates (u, v), clamp to edge; writes RGBA into out. */
function bilinear(t, u, v, out) {
  const x = u * t.w - 0.5;
  const y = v * t.h - 0.5;
  let x0 = Math.floor(x);
  let y0 = Math.floor(y);
  const fx = x - x0;
  const fy = y - y0;
  let x1 = x0 + 1;
  let y1 = y0 + 1;
  const maxX = t.w - 1;
  const maxY = t.h - 1;
  x0 = x0 < 0 ? 0 : x0 > maxX ? maxX : x0;
  x1 = x1 < 0 ? 0 : x1 > maxX ? maxX : x1;
  y0 = y0 < 0 ? 0 : y0 > maxY ? maxY : y0;
  y1 = y1 < 0 ? 0 : y1 > maxY ? maxY : y1;
  const d = t.d;
  const i00 = (y0 * t.w + x0) * 4;
  const i10 = (y0 * t.w + x1) * 4;
  const i01 = (y1 * t.w + x0) * 4;
  const i11 = (y1 * t.w + x1) * 4;
  const w00 = (1 - fx) * (1 - fy);
  const w10 = fx * (1 - fy);
  const w01 = (1 - fx) * fy;
  const w11 = fx * fy;
  const s = t.s;
  out[0] = (d[i00] * w00 + d[i10] * w10 + d[i01] * w01 + d[i11] * w11) * s;
  out[1] = (d[i00 + 1] * w00 + d[i10 + 1] * w10 + d[i01 + 1] * w01 + d[i11 + 1] * w11) * s;
  out[2] = (d[i00 + 2] * w00 + d[i10 + 2] * w10 + d[i01 + 2] * w01 + d[i11 + 2] * w11) * s;
  out[3] = (d[i00 + 3] * w00 + d[i10 + 3] * w10 + d[i01 + 3] * w01 + d[i11 + 3] * w11) * s;
  return out;
}

/**
 * A 3D table lookup: the colour (read from c[0..2]) is mapped through the
 * table's input domain, clamped, and interpolated trilinearly between grid
 * points (the same as a linear 3D texture read at c·(N − 1)/N + 0.5/N).
 */
function tableGeometry(table) {
  const n = table.size;
  const data = table.data instanceof Float32Array || table.data instanceof Float64Array ? table.data : Float64Array.from(table.data);
  const { scale, offset } = cubeDomainTransform(table);
  return {
    n, m: n - 1, plane: n * n, dy: n * 4, dz: n * n * 4, data,
    sr: scale[0], sg: scale[1], sb: scale[2], or: offset[0], og: offset[1], ob: offset[2],
  };
}

function makeTableLookup(table) {
  const { n, m, plane, dy, dz, data, sr, sg, sb, or, og, ob } = tableGeometry(table);
  return (r, g, b, out) => {
    let x = (r * sr + or) * m;
    let y = (g * sg + og) * m;
    let z = (b * sb + ob) * m;
    x = x < 0 ? 0 : x > m ? m : x;
    y = y < 0 ? 0 : y > m ? m : y;
    z = z < 0 ? 0 : z > m ? m : z;
    let x0 = Math.floor(x);
    let y0 = Math.floor(y);
    let z0 = Math.floor(z);
    if (x0 > m - 1) x0 = m - 1;
    if (y0 > m - 1) y0 = m - 1;
    if (z0 > m - 1) z0 = m - 1;
    const fx = x - x0;
    const fy = y - y0;
    const fz = z - z0;
    const i000 = (z0 * plane + y0 * n + x0) * 4;
    const i010 = i000 + dy;
    const i001 = i000 + dz;
    const i011 = i001 + dy;
    out[0] = trilinear(data, i000, i010, i001, i011, fx, fy, fz);
    out[1] = trilinear(data, i000 + 1, i010 + 1, i001 + 1, i011 + 1, fx, fy, fz);
    out[2] = trilinear(data, i000 + 2, i010 + 2, i001 + 2, i011 + 2, fx, fy, fz);
    return out;
  };
}

/** One channel of a trilinear read: the four x-pairs start at the given indices. */
function trilinear(d, i00, i10, i01, i11, fx, fy, fz) {
  const c00 = d[i00] + (d[i00 + 4] - d[i00]) * fx;
  const c10 = d[i10] + (d[i10 + 4] - d[i10]) * fx;
  const c01 = d[i01] + (d[i01 + 4] - d[i01]) * fx;
  const c11 = d[i11] + (d[i11 + 4] - d[i11]) * fx;
  const c0 = c00 + (c10 - c00) * fy;
  const c1 = c01 + (c11 - c01) * fy;
  return c0 + (c1 - c0) * fz;
}

// ---------------------------------------------------------------------------
// Tone steps through a table

/** Entries of the tone table over luma 0..1; linear reads between them stay within 1e-7 of the powers. */
export const TONE_TABLE_STEPS = 4096;

/**
 * The tone steps (exposure through shoulder) prepared for many pixels: the
 * four tone powers of a luma come from one table, built only when one of
 * shadows, highlights, blacks and whites is not zero, and the contrast
 * and shoulder steps are skipped when they change nothing.
 */
export function toneKernel(params) {
  const p = params;
  let table = null;
  if (p.shadows !== 0 || p.highlights !== 0 || p.blacks !== 0 || p.whites !== 0) {
    table = new Float64Array(TONE_TABLE_STEPS + 2);
    for (let i = 0; i <= TONE_TABLE_STEPS; i += 1) {
      const hi = i / TONE_TABLE_STEPS;
      const lo = 1 - hi;
      table[i] = p.shadows * lo ** 1.8 + p.highlights * hi ** 1.8 + p.blacks * lo ** 3.2 + p.whites * hi ** 3.2;
    }
    table[TONE_TABLE_STEPS + 1] = table[TONE_TABLE_STEPS];
  }
  return { ...p, table, contrastOn: p.contrast !== 1 };
}

/** The tone steps on c[0..2] in place with a kernel of `toneKernel`; the same numbers as `applyToneSteps`. */
export function applyToneKernel(c, k) {
  let r = c[0] * k.gain + k.warm;
  let g = c[1] * k.gain - k.tint;
  let b = c[2] * k.gain - k.warm;
  r = r < 0 ? 0 : r > 1 ? 1 : r;
  g = g < 0 ? 0 : g > 1 ? 1 : g;
  b = b < 0 ? 0 : b > 1 ? 1 : b;
  if (k.dehaze !== 0) {
    const q = Math.max(0.2, 1 - 0.35 * k.dehaze);
    r = sat((r - 0.35 * k.dehaze) / q);
    g = sat((g - 0.35 * k.dehaze) / q);
    b = sat((b - 0.35 * k.dehaze) / q);
  }
  const t = k.table;
  if (t !== null) {
    const x = (0.2126 * r + 0.7152 * g + 0.0722 * b) * TONE_TABLE_STEPS;
    let i = Math.floor(x);
    if (i > TONE_TABLE_STEPS) i = TONE_TABLE_STEPS;
    else if (i < 0) i = 0;
    const delta = t[i] + (t[i + 1] - t[i]) * (x - i);
    r = sat(r + delta);
    g = sat(g + delta);
    b = sat(b + delta);
  }
  if (k.contrastOn) {
    r = sat((r - 0.5) * k.contrast + 0.5);
    g = sat((g - 0.5) * k.contrast + 0.5);
    b = sat((b - 0.5) * k.contrast + 0.5);
  }
  if (k.shoulder !== 0) {
    r = shoulderOf(r, k.shoulder);
    g = shoulderOf(g, k.shoulder);
    b = shoulderOf(b, k.shoulder);
  }
  c[0] = r;
  c[1] = g;
  c[2] = b;
  return c;
}

/** Premultiplied RGBA levels of a film texture: level 0 and 2 × 2 box reductions down to 1 × 1. */
function mipChain(img) {
  const w0 = img.width;
  const h0 = img.height;
  const base = new Float32Array(w0 * h0 * 4);
  for (let i = 0; i < w0 * h0 * 4; i += 4) {
    const a = img.data[i + 3];
    // Premultiplied on upload, in 8 bits.
    base[i] = Math.round((img.data[i] * a) / 255) / 255;
    base[i + 1] = Math.round((img.data[i + 1] * a) / 255) / 255;
    base[i + 2] = Math.round((img.data[i + 2] * a) / 255) / 255;
    base[i + 3] = a / 255;
  }
  const levels = [{ width: w0, height: h0, data: base }];
  let prev = levels[0];
  while (prev.width > 1 || prev.height > 1) {
    const w = Math.max(1, prev.width >> 1);
    const h = Math.max(1, prev.height >> 1);
    const data = new Float32Array(w * h * 4);
    for (let y = 0; y < h; y += 1) {
      const ya = Math.min(prev.height - 1, 2 * y);
      const yb = Math.min(prev.height - 1, 2 * y + 1);
      for (let x = 0; x < w; x += 1) {
        const xa = Math.min(prev.width - 1, 2 * x);
        const xb = Math.min(prev.width - 1, 2 * x + 1);
        for (let c = 0; c < 4; c += 1) {
          data[(y * w + x) * 4 + c] = (prev.data[(ya * prev.width + xa) * 4 + c] + prev.data[(ya * prev.width + xb) * 4 + c]
            + prev.data[(yb * prev.width + xa) * 4 + c] + prev.data[(yb * prev.width + xb) * 4 + c]) / 4;
        }
      }
    }
    prev = { width: w, height: h, data };
    levels.push(prev);
  }
  return levels;
}

/**
 * A film texture read at the footprint of one output pixel. The map from
 * output pixels to texture coordinates is affine, so the level of detail is
 * the same everywhere and is worked out once.
 */
function filmTextureSampler(img, xf, w, h) {
  const levels = mipChain(img);
  const tw = img.width;
  const th = img.height;
  const rho = Math.max(Math.hypot((xf[0] / w) * tw, (xf[3] / w) * th), Math.hypot((xf[1] / h) * tw, (xf[4] / h) * th));
  const lambda = rho > 0 ? Math.log2(rho) : 0;
  const top = levels.length - 1;
  if (lambda <= 0) {
    const t = sampler(levels[0], 1);
    return (s, u, out) => bilinear(t, s, u, out);
  }
  const l0 = Math.min(top, Math.floor(lambda));
  const l1 = Math.min(top, l0 + 1);
  const f = l0 === top ? 0 : lambda - l0;
  const a = sampler(levels[l0], 1);
  const b = sampler(levels[l1], 1);
  const tmp = [0, 0, 0, 0];
  return (s, u, out) => {
    bilinear(a, s, u, out);
    if (f > 0) {
      bilinear(b, s, u, tmp);
      for (let c = 0; c < 4; c += 1) out[c] += (tmp[c] - out[c]) * f;
    }
    return out;
  };
}

/** An area-average resize of 8-bit RGBA, for inputs the caller did not prepare. */
export function resampleImageData(src, width, height) {
  if (src.width === width && src.height === height) return src;
  const out = new Uint8ClampedArray(width * height * 4);
  const sx = src.width / width;
  const sy = src.height / height;
  for (let y = 0; y < height; y += 1) {
    const y0 = y * sy;
    const y1 = Math.min(src.height, (y + 1) * sy);
    for (let x = 0; x < width; x += 1) {
      const x0 = x * sx;
      const x1 = Math.min(src.width, (x + 1) * sx);
      const acc = [0, 0, 0, 0];
      let total = 0;
      for (let yy = Math.floor(y0); yy < Math.ceil(y1); yy += 1) {
        const wy = Math.min(y1, yy + 1) - Math.max(y0, yy);
        for (let xx = Math.floor(x0); xx < Math.ceil(x1); xx += 1) {
          const wgt = wy * (Math.min(x1, xx + 1) - Math.max(x0, xx));
          const i = (yy * src.width + xx) * 4;
          for (let c = 0; c < 4; c += 1) acc[c] += src.data[i + c] * wgt;
          total += wgt;
        }
      }
      for (let c = 0; c < 4; c += 1) out[(y * width + x) * 4 + c] = Math.round(acc[c] / total);
    }
  }
  return { width, height, data: out };
}

// ---------------------------------------------------------------------------
// Shared functions of the programs

export function detectSkinMask(r, g, b) {
  const y = luma(r, g, b);
  const cb = 0.5 - 0.168736 * r - 0.331264 * g + 0.5 * b;
  const cr = 0.5 + 0.5 * r - 0.418688 * g - 0.081312 * b;
  const chroma = sat(1 - Math.max(Math.abs(cb - 0.43) / 0.11, Math.abs(cr - 0.58) / 0.12));
  const lumaScore = smoothstep(0.12, 0.25, y) * (1 - smoothstep(0.88, 0.98, y));
  const warm = b <= g && r >= 0.92 * g ? 1 : 0;
  return chroma * lumaScore * mix(0.4, 1, warm);
}

const fract = (x) => x - Math.floor(x);
export const hash2 = (x, y) => fract(Math.sin(x * 12.9898 + y * 78.233) * 43758.5453);

export function valueNoise(x, y) {
  const ix = Math.floor(x);
  const iy = Math.floor(y);
  const fx = x - ix;
  const fy = y - iy;
  const a = hash2(ix, iy);
  const b = hash2(ix + 1, iy);
  const c = hash2(ix, iy + 1);
  const d = hash2(ix + 1, iy + 1);
  const ux = fx * fx * (3 - 2 * fx);
  const uy = fy * fy * (3 - 2 * fy);
  return mix(mix(a, b, ux), mix(c, d, ux), uy);
}

/** The procedural film textures at one grid cell, added into out. */
function filmTexturesAt(cx, cy, p, out) {
  if (p.grain > 0.005) {
    const k = 1 + (p.grainSize / 100) * 1.65;
    const gx = cx / k;
    const gy = cy / k;
    const mono = valueNoise(gx, gy) - 0.5;
    let vr = mono;
    let vg = mono;
    let vb = mono;
    if (p.grainColor > 0.005) {
      const t = sat(p.grainColor / 100);
      vg = mix(mono, valueNoise(gx + 37.2, gy + 19.8) - 0.5, t);
      vb = mix(mono, valueNoise(gx + 73.6, gy + 53.4) - 0.5, t);
    }
    const amount = (p.grain / 100) * 0.14;
    out[0] += vr * amount;
    out[1] += vg * amount;
    out[2] += vb * amount;
  }
  if (p.paper > 0.005) {
    const fine = valueNoise(0.32 * cx, 0.32 * cy) - 0.5;
    const weave = valueNoise(0.08 * cx + 11.3, 0.08 * cy + 27.1) - 0.5;
    const v = (0.62 * fine + 0.38 * weave) * (p.paper / 100) * 0.11;
    out[0] += v;
    out[1] += 0.96 * v;
    out[2] += 0.88 * v;
  }
  if (p.builtInDust) {
    const speck = smoothstep(0.84, 0.96, valueNoise(0.45 * cx + 91.7, 0.45 * cy + 43.2)) * 0.32;
    const lineX = valueNoise(0.65 * cx, 0.015 * cy + 17.4);
    const lineMask = valueNoise(0.04 * cx + 5.2, 0.04 * cy + 61.8);
    const scratch = smoothstep(0.88, 0.97, lineX) * smoothstep(0.55, 0.85, lineMask) * 0.24;
    const e = (speck + scratch) * (p.dust / 100);
    out[0] += e;
    out[1] += 0.95 * e;
    out[2] += 0.88 * e;
  }
}

/** Screens a film texture read through the map `xf` over c[0..2], where the map lands inside the texture. */
function screenTexture(c, sample, xf, u, v, amount, tmp) {
  const s = xf[0] * u + xf[1] * v + xf[2];
  const t = xf[3] * u + xf[4] * v + xf[5];
  if (!insideUnit(s, t)) return;
  sample(s, t, tmp);
  c[0] = sat(1 - (1 - c[0]) * (1 - tmp[0] * amount));
  c[1] = sat(1 - (1 - c[1]) * (1 - tmp[1] * amount));
  c[2] = sat(1 - (1 - c[2]) * (1 - tmp[2] * amount));
}

const insideUnit = (s, t) => (s >= -0.0001 && s <= 1.0001 && t >= -0.0001 && t <= 1.0001 ? 1 : 0);

// ---------------------------------------------------------------------------
// The grade

/** Colour sync as a function on c[0..2] (in place), or null when off. */
function makeSync(plan) {
  if (!plan.sync || plan.syncStrength <= 0) return null;
  const lookup = makeTableLookup(plan.sync.table);
  const k = plan.syncStrength;
  const t = [0, 0, 0];
  return (c) => {
    lookup(sat(c[0]), sat(c[1]), sat(c[2]), t);
    c[0] += (t[0] - c[0]) * k;
    c[1] += (t[1] - c[1]) * k;
    c[2] += (t[2] - c[2]) * k;
    return c;
  };
}

function makeSubjectAt(plan, matte) {
  const { mode, ellipse } = plan.mask;
  if (mode === 2) {
    const rx = Math.max(ellipse[2], 0.0001);
    const ry = Math.max(ellipse[3], 0.0001);
    return (u, v) => 1 - smoothstep(0.72, 1.08, Math.hypot((u - ellipse[0]) / rx, (v - ellipse[1]) / ry));
  }
  if (mode === 1 && matte) {
    const t = sampler(matte);
    const tmp = [0, 0, 0, 0];
    return (u, v) => bilinear(t, u, v, tmp)[3];
  }
  return () => 0;
}

function motionPass(plan, detail, sync, subjectAt) {
  const [pw, ph] = plan.motion.size;
  const [vx, vy] = plan.motion.vector;
  const P = plan.mask.protection;
  const out = floatImage(pw, ph);
  const c = [0, 0, 0, 0];
  for (let y = 0; y < ph; y += 1) {
    const v = (y + 0.5) / ph;
    for (let x = 0; x < pw; x += 1) {
      const u = (x + 0.5) / pw;
      let sr = 0;
      let sg = 0;
      let sb = 0;
      let sw = 0;
      for (let i = 0; i <= 128; i += 1) {
        const s = (i / 128) * 2 - 1;
        const px = u + vx * s;
        const py = v + vy * s;
        if (px < 0 || px > 1 || py < 0 || py > 1) continue;
        bilinear(detail, px, py, c);
        if (sync) sync(c);
        const l = luma(c[0], c[1], c[2]);
        let w = (1 - 0.22 * Math.abs(s)) * (1 + 0.45 * l * l);
        if (P > 0) w *= 1 - 0.98 * P * subjectAt(px, py);
        sr += c[0] * c[0] * w;
        sg += c[1] * c[1] * w;
        sb += c[2] * c[2] * w;
        sw += w;
      }
      const o = (y * pw + x) * 4;
      if (sw <= 0.0001) {
        bilinear(detail, u, v, c);
        if (sync) sync(c);
        out.data[o] = c[0];
        out.data[o + 1] = c[1];
        out.data[o + 2] = c[2];
      } else {
        out.data[o] = Math.sqrt(sat(sr / sw));
        out.data[o + 1] = Math.sqrt(sat(sg / sw));
        out.data[o + 2] = Math.sqrt(sat(sb / sw));
      }
      out.data[o + 3] = 1;
    }
  }
  return out;
}

function softPass(plan, source, sync) {
  const [wp, hp] = plan.soft.size;
  const [rx, ry] = plan.soft.radius;
  const src = sampler(source);
  const out = floatImage(wp, hp);
  const c = [0, 0, 0, 0];
  for (let y = 0; y < hp; y += 1) {
    const v = (y + 0.5) / hp;
    for (let x = 0; x < wp; x += 1) {
      const u = (x + 0.5) / wp;
      let r = 0;
      let g = 0;
      let b = 0;
      for (const [tx, ty, w] of SOFT_TAPS) {
        bilinear(src, sat(u + tx * rx), sat(v + ty * ry), c);
        if (sync) sync(c);
        r += c[0] * w;
        g += c[1] * w;
        b += c[2] * w;
      }
      const o = (y * wp + x) * 4;
      out.data[o] = sat(r);
      out.data[o + 1] = sat(g);
      out.data[o + 2] = sat(b);
      out.data[o + 3] = 1;
    }
  }
  return out;
}

/**
 * For 8-bit channel values read straight from pixels: where each value of
 * red (0..255), green (256..511) and blue (512..767) falls in the table of
 * `tableGeometry` `t`, as the offset of its lower grid point and the
 * fraction towards the next, the same numbers the per-pixel reads compute.
 */
function tablePlaces(t) {
  const at = new Int32Array(768);
  const fraction = new Float64Array(768);
  const axes = [[t.sr, t.or, 4], [t.sg, t.og, t.dy], [t.sb, t.ob, t.dz]];
  axes.forEach(([scale, offset, stride], channel) => {
    for (let v = 0; v < 256; v += 1) {
      let p = ((v / 255) * scale + offset) * t.m;
      p = p < 0 ? 0 : p > t.m ? t.m : p;
      let p0 = Math.floor(p);
      if (p0 > t.m - 1) p0 = t.m - 1;
      at[channel * 256 + v] = p0 * stride;
      fraction[channel * 256 + v] = p - p0;
    }
  });
  return { at, fraction };
}

/** True when the tone steps of kernel `k` leave every colour as it is. */
function isIdentityTone(k) {
  return k.gain === 1 && k.warm === 0 && k.tint === 0 && k.dehaze === 0 && k.table === null && !k.contrastOn && k.shoulder === 0;
}

/**
 * Output rows y0 .. y1 − 1 of a grade made only of per-pixel steps: skin
 * warmth, the tone steps, the HSL mixer, vibrance and saturation, the look
 * table and the vignette, the same numbers as the full loop. `photo` is a
 * sampler when the photo is resampled, else null and `src` is read directly.
 */
function gradeRowsPointwise(src, photo, w, h, y0, y1, out, rowsOnly, k) {
  const { p, tone, lut, hsl: bands, needSkin, vibSat } = k;
  // The look table's geometry, read inline below (the same reads as makeTableLookup).
  const { n: ln, m: lm, plane: lplane, dy: ldy, dz: ldz, data: ld, sr, sg, sb, or, og, ob } = lut ?? tableGeometry({ size: 2, data: new Float64Array(32) });
  const c = [0, 0, 0, 0];
  const mixed = [0, 0, 0];
  const warmOn = Math.abs(p.skinToneWarmth) > 0.005;
  const warm = (p.skinToneWarmth / 50) * 0.06;
  const vibrance = p.vibrance / 100;
  const saturation = 1 + p.saturation / 100;
  const lutIntensity = p.lutIntensity / 100;
  const protection = (p.skinProtection / 100) * 0.65;
  const vignetteOn = Math.abs(p.vignette) > 0.005;
  const vignette = (p.vignette / 100) * 0.68;
  const toneOn = !isIdentityTone(tone);
  // When nothing before the look table changes the colour, each channel's
  // place in the table follows from its 8-bit value alone: worked out once.
  const tableOnly = photo === null && lut !== null && !toneOn && !bands && !vibSat && !warmOn;
  const places = tableOnly ? tablePlaces(lut) : null;
  for (let y = y0; y < y1; y += 1) {
    const v = (y + 0.5) / h;
    const dy = v - 0.5;
    const row = (rowsOnly ? y - y0 : y) * w * 4;
    for (let x = 0; x < w; x += 1) {
      let alpha;
      if (photo === null) {
        const i = (y * w + x) * 4;
        c[0] = src[i] / 255;
        c[1] = src[i + 1] / 255;
        c[2] = src[i + 2] / 255;
        alpha = src[i + 3];
      } else {
        bilinear(photo, (x + 0.5) / w, v, c);
        alpha = Math.floor(c[3] * 255 + 0.5);
      }
      const skin = needSkin ? detectSkinMask(c[0], c[1], c[2]) : 0;
      if (warmOn && skin > 0.01) {
        const kk = warm * skin;
        c[0] = sat(c[0] + 1.1 * kk);
        c[1] = sat(c[1] + 0.35 * kk);
        c[2] = sat(c[2] - 0.4 * kk);
      }
      if (toneOn) applyToneKernel(c, tone);
      let r = c[0];
      let g = c[1];
      let b = c[2];
      if (bands && mixHsl(r, g, b, bands, mixed)) {
        r = mixed[0];
        g = mixed[1];
        b = mixed[2];
      }
      if (vibSat) {
        const L = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const spread = Math.max(r, g, b) - Math.min(r, g, b);
        const f = Math.max(0, saturation + vibrance * (1 - spread) * (1 - 0.45 * skin));
        r = sat(L + (r - L) * f);
        g = sat(L + (g - L) * f);
        b = sat(L + (b - L) * f);
      }
      if (tableOnly) {
        const i = (y * w + x) * 4;
        const pr = src[i];
        const pg = src[i + 1] + 256;
        const pb = src[i + 2] + 512;
        const i000 = places.at[pr] + places.at[pg] + places.at[pb];
        const i010 = i000 + ldy;
        const i001 = i000 + ldz;
        const i011 = i001 + ldy;
        const fx = places.fraction[pr];
        const fy = places.fraction[pg];
        const fz = places.fraction[pb];
        const f = sat(lutIntensity * (1 - protection * skin));
        r += (trilinear(ld, i000, i010, i001, i011, fx, fy, fz) - r) * f;
        g += (trilinear(ld, i000 + 1, i010 + 1, i001 + 1, i011 + 1, fx, fy, fz) - g) * f;
        b += (trilinear(ld, i000 + 2, i010 + 2, i001 + 2, i011 + 2, fx, fy, fz) - b) * f;
      } else if (lut !== null) {
        let lx = (r * sr + or) * lm;
        let ly = (g * sg + og) * lm;
        let lz = (b * sb + ob) * lm;
        lx = lx < 0 ? 0 : lx > lm ? lm : lx;
        ly = ly < 0 ? 0 : ly > lm ? lm : ly;
        lz = lz < 0 ? 0 : lz > lm ? lm : lz;
        let x0 = Math.floor(lx);
        let y0 = Math.floor(ly);
        let z0 = Math.floor(lz);
        if (x0 > lm - 1) x0 = lm - 1;
        if (y0 > lm - 1) y0 = lm - 1;
        if (z0 > lm - 1) z0 = lm - 1;
        const fx = lx - x0;
        const fy = ly - y0;
        const fz = lz - z0;
        const i000 = (z0 * lplane + y0 * ln + x0) * 4;
        const i010 = i000 + ldy;
        const i001 = i000 + ldz;
        const i011 = i001 + ldy;
        const f = sat(lutIntensity * (1 - protection * skin));
        r += (trilinear(ld, i000, i010, i001, i011, fx, fy, fz) - r) * f;
        g += (trilinear(ld, i000 + 1, i010 + 1, i001 + 1, i011 + 1, fx, fy, fz) - g) * f;
        b += (trilinear(ld, i000 + 2, i010 + 2, i001 + 2, i011 + 2, fx, fy, fz) - b) * f;
      }
      if (vignetteOn) {
        const dx = (x + 0.5) / w - 0.5;
        const f = 1 - vignette * smoothstep(0.15, 0.95, 2.2 * (dx * dx + dy * dy));
        r = sat(r * f);
        g = sat(g * f);
        b = sat(b * f);
      }
      // Every channel is within 0..1 here, where floor(x + 0.5) is rounding.
      const o = row + x * 4;
      out[o] = Math.floor(r * 255 + 0.5);
      out[o + 1] = Math.floor(g * 255 + 0.5);
      out[o + 2] = Math.floor(b * 255 + 0.5);
      out[o + 3] = alpha;
    }
  }
  return out;
}

const NEIGHBOURS = [[1.5, 0], [-1.5, 0], [0, 1.5], [0, -1.5], [1.2, 1.2], [-1.2, 1.2], [1.2, -1.2], [-1.2, -1.2]];

/**
 * Grades RGBA pixels. `source` is {width, height, data} (8-bit RGBA, not
 * premultiplied). Options: `width`, `height` (the output size; the source
 * size by default), `frameAspect`, `mask` (a subject mask whose matte
 * `image` is a pixel record), `textures` (a film texture set whose images are
 * pixel records), `detail` and `softSource` (the reference-size copy and the
 * soft blur source, made here by area averaging when not given). Answers
 * {width, height, data} with 8-bit RGBA; with `inPlace` true, a grade of
 * per-pixel steps at the source's own size writes over the source's pixels
 * and answers them. Throws `ColorPipelineError`
 * "unknown_lut" for a table id that does not resolve.
 */
export function gradeImageData(source, adjustments, options = {}) {
  const w = Math.round(options.width ?? source.width);
  const h = Math.round(options.height ?? source.height);
  const plan = options.plan ?? gradePlan(adjustments, {
    width: w, height: h, srcWidth: source.width, srcHeight: source.height,
    frameAspect: options.frameAspect, mask: options.mask ?? null, textures: options.textures ?? {},
  });
  // A fresh picture of many megapixels costs a page fault per 4 KB on its
  // first write; a caller that owns the source may have it graded in place.
  const inPlace = options.inPlace === true && source.data instanceof Uint8ClampedArray
    && source.width === w && source.height === h && isPointwiseGrade(plan);
  const out = inPlace ? source.data : new Uint8ClampedArray(w * h * 4);
  gradeRows(source, plan, options, 0, h, out);
  return { width: w, height: h, data: out };
}

/** True when every step of the plan's grade looks at one pixel only (the rest of the picture plays no part). */
function isPointwiseGrade(plan) {
  const v = (key) => plan.get(key);
  const neighbourhood = v('skinSmoothing') > 0.005 || Math.abs(v('clarity')) > 0.005 || v('halation') > 0.005 || v('filmBlur') > 0.005;
  const texturesOn = v('grain') > 0.005 || v('paperTexture') > 0.005 || (v('dustScratches') > 0.005 && !plan.dust);
  return !makeSync(plan) && !(v('chromatic') > 0.005) && !plan.soft && !neighbourhood && !plan.motion && !texturesOn
    && !plan.dust && !(v('lightLeak') > 0.005);
}

/**
 * The passes a grade needs before its rows: the motion and soft blur
 * results. Exposed so that callers splitting the rows over workers run them
 * once.
 */
export function gradePasses(source, plan, options = {}) {
  const sync = makeSync(plan);
  const matte = plan.mask.mode === 1 ? options.mask?.image ?? null : null;
  const subjectAt = makeSubjectAt(plan, matte);
  let detail = options.detail ?? null;
  if (!detail) detail = plan.detailCopy ? resampleImageData(source, plan.detailCopy[0], plan.detailCopy[1]) : source;
  const passes = { detail };
  if (plan.motion) passes.motion = motionPass(plan, sampler(detail), sync, subjectAt);
  if (plan.soft) {
    const softSource = options.softSource ?? resampleImageData(source, plan.soft.size[0], plan.soft.size[1]);
    passes.soft = softPass(plan, softSource, sync);
  }
  return passes;
}

/** Grades output rows y0 .. y1 − 1 into `out` (8-bit RGBA of the whole output, or of those rows when `rowsOnly`). */
export function gradeRows(source, plan, options, y0, y1, out, { passes = null, rowsOnly = false } = {}) {
  const w = plan.width;
  const h = plan.height;
  const p = Object.fromEntries(['exposure', 'contrast', 'highlights', 'shadows', 'whites', 'blacks', 'temperature', 'tint',
    'vibrance', 'saturation', 'clarity', 'dehaze', 'vignette', 'grain', 'halation', 'skinSmoothing', 'skinToneWarmth',
    'skinProtection', 'lutIntensity', 'shoulder', 'chromatic', 'filmBlur', 'halationSpread', 'grainSize', 'grainColor',
    'paperTexture', 'dustScratches', 'lightLeak', 'lightLeakAngle'].map((k) => [k, plan.get(k)]));
  const sync = makeSync(plan);
  const matte = plan.mask.mode === 1 ? options.mask?.image ?? null : null;
  const subjectAt = makeSubjectAt(plan, matte);
  const pre = passes ?? gradePasses(source, plan, options);
  const photo = sampler(source);
  const detail = sampler(pre.detail);
  const motion = pre.motion ? sampler(pre.motion, 1) : null;
  const soft = pre.soft ? sampler(pre.soft, 1) : null;
  const look = plan.look && p.lutIntensity > 0.005 ? makeTableLookup(plan.look.table) : null;
  const leakTex = plan.leak ? filmTextureSampler(plan.leak.image, plan.leak.xf, w, h) : null;
  const dustTex = plan.dust ? filmTextureSampler(plan.dust.image, plan.dust.xf, w, h) : null;
  const [tx, ty] = plan.texel;
  const [cellsX, cellsY] = plan.grainCells;
  const k = plan.cellsPerPixel;
  const direct = source.width === w && source.height === h;
  const src = source.data;

  const neighbourhood = p.skinSmoothing > 0.005 || Math.abs(p.clarity) > 0.005 || p.halation > 0.005 || p.filmBlur > 0.005;
  const halationReread = p.halation > 0.005 && p.halationSpread > 0.005;
  const haloScale = 1.8 * (1 + (1.6 * p.halationSpread) / 100);
  const P = plan.mask.protection;
  const feather = plan.mask.feather;
  const texturesOn = p.grain > 0.005 || p.paperTexture > 0.005 || (p.dustScratches > 0.005 && !plan.dust);
  const textureParams = {
    grain: p.grain, grainSize: p.grainSize, grainColor: p.grainColor, paper: p.paperTexture,
    dust: p.dustScratches, builtInDust: p.dustScratches > 0.005 && !plan.dust,
  };
  const subSteps = k <= 1 ? 1 : Math.min(8, Math.ceil(k));
  const tone = toneKernel(toneParams(p));
  const toneOn = !isIdentityTone(tone);
  // Work that a zero adjustment does not need: the skin mask serves only the
  // rules below that weigh by skin, and saturation and vibrance at zero keep
  // the colour as it is.
  const vibSat = p.vibrance !== 0 || p.saturation !== 0;
  const needSkin = p.vibrance !== 0 || Math.abs(p.skinToneWarmth) > 0.005
    || (neighbourhood && (p.skinSmoothing !== 0 || p.clarity !== 0))
    || (look !== null && p.skinProtection !== 0);
  const theta = p.lightLeakAngle * 0.01745329252;
  const cosT = Math.cos(theta);
  const sinT = Math.sin(theta);
  const fx = plan.frameXf;

  // A grade whose steps each look at one pixel only runs a short loop of
  // its own, which the engine compiles far better than the full one.
  if (isPointwiseGrade(plan)) {
    const photoOrNull = direct ? null : photo;
    return gradeRowsPointwise(src, photoOrNull, w, h, y0, y1, out, rowsOnly, {
      p, tone, lut: look ? tableGeometry(plan.look.table) : null, hsl: plan.hsl, needSkin, vibSat,
    });
  }

  const c = [0, 0, 0, 0];
  const s = [0, 0, 0, 0];
  const t = [0, 0, 0, 0];
  const samples = NEIGHBOURS.map(() => [0, 0, 0, 0]);
  const hsl = [0, 0, 0];
  const tex = [0, 0, 0];

  for (let y = y0; y < y1; y += 1) {
    const v = (y + 0.5) / h;
    for (let x = 0; x < w; x += 1) {
      const u = (x + 0.5) / w;
      // 1. The photo, through colour sync.
      if (direct) {
        const i = (y * w + x) * 4;
        c[0] = src[i] / 255;
        c[1] = src[i + 1] / 255;
        c[2] = src[i + 2] / 255;
        c[3] = src[i + 3] / 255;
      } else {
        bilinear(photo, u, v, c);
      }
      const alpha = c[3];
      if (sync) sync(c);
      // 2. Chromatic fringing toward the edges.
      if (p.chromatic > 0.005) {
        const dx = u - 0.5;
        const dy = v - 0.5;
        const edge = smoothstep(0.18, 0.95, Math.hypot(dx, dy) / 0.70710678) * (p.chromatic / 100);
        const shx = dx * tx * 14 * edge;
        const shy = dy * ty * 14 * edge;
        bilinear(photo, sat(u + shx), sat(v + shy), s);
        if (sync) sync(s);
        c[0] = s[0];
        bilinear(photo, sat(u - shx), sat(v - shy), s);
        if (sync) sync(s);
        c[2] = s[2];
      }
      // 3. Soft blur.
      if (soft) bilinear(soft, u, v, c);
      // 4. Skin.
      const skin = needSkin ? detectSkinMask(c[0], c[1], c[2]) : 0;
      // 5. Neighbourhood.
      if (neighbourhood) {
        let br = c[0] * 0.28;
        let bg = c[1] * 0.28;
        let bb = c[2] * 0.28;
        let bw = 0.28;
        let mr = c[0];
        let mg = c[1];
        let mb = c[2];
        for (let n = 0; n < 8; n += 1) {
          const q = samples[n];
          bilinear(detail, u + NEIGHBOURS[n][0] * 1.8 * tx, v + NEIGHBOURS[n][1] * 1.8 * ty, q);
          if (sync) sync(q);
          const d0 = q[0] - c[0];
          const d1 = q[1] - c[1];
          const d2 = q[2] - c[2];
          const wt = Math.exp(-36 * (d0 * d0 + d1 * d1 + d2 * d2)) * 0.09;
          br += q[0] * wt;
          bg += q[1] * wt;
          bb += q[2] * wt;
          bw += wt;
          mr += q[0];
          mg += q[1];
          mb += q[2];
        }
        mr /= 9;
        mg /= 9;
        mb /= 9;
        let hr = 0;
        let hg = 0;
        let hb = 0;
        if (p.halation > 0.005) {
          for (let n = 0; n < 8; n += 1) {
            let q = samples[n];
            if (halationReread) {
              q = bilinear(detail, u + NEIGHBOURS[n][0] * haloScale * tx, v + NEIGHBOURS[n][1] * haloScale * ty, s);
              if (sync) sync(q);
            }
            if (luma(q[0], q[1], q[2]) >= 0.72) {
              hr += Math.max(0, q[0] - 0.72);
              hg += Math.max(0, q[1] - 0.72);
              hb += Math.max(0, q[2] - 0.72);
            }
          }
        }
        const smooth = (p.skinSmoothing / 100) * skin * 0.85;
        const ww = Math.max(0.0001, bw);
        c[0] = mix(c[0], br / ww, smooth);
        c[1] = mix(c[1], bg / ww, smooth);
        c[2] = mix(c[2], bb / ww, smooth);
        if (Math.abs(p.clarity) > 0.005) {
          const l = luma(c[0], c[1], c[2]);
          const f = (p.clarity / 100) * 0.45 * (4 * l * (1 - l)) * (1 - 0.5 * skin);
          c[0] = sat(c[0] + (c[0] - mr) * f);
          c[1] = sat(c[1] + (c[1] - mg) * f);
          c[2] = sat(c[2] + (c[2] - mb) * f);
        }
        if (p.filmBlur > 0.005) {
          const f = (p.filmBlur / 100) * 0.55;
          c[0] = mix(c[0], mix(mr, Math.max(c[0], mr), 0.35), f);
          c[1] = mix(c[1], mix(mg, Math.max(c[1], mg), 0.35), f);
          c[2] = mix(c[2], mix(mb, Math.max(c[2], mb), 0.35), f);
        }
        if (p.halation > 0.005) {
          const f = (p.halation / 100) * 1.25 / 8;
          c[0] = sat(c[0] + hr * f);
          c[1] = sat(c[1] + hg * f * 0.32);
          c[2] = sat(c[2] + hb * f * 0.12);
        }
      }
      // 6. Motion blur, keeping the subject.
      if (motion) {
        bilinear(motion, u, v, s);
        let keep = 0;
        if (P > 0) {
          let m = subjectAt(u, v);
          if (plan.mask.mode === 1) {
            let ring = 0;
            for (let q = 0; q < 8; q += 1) {
              const a = q * 0.785398;
              ring += subjectAt(u + Math.cos(a) * feather[0], v + Math.sin(a) * feather[1]);
            }
            m = (2 * m + ring) / 10;
          }
          keep = P * m;
        }
        c[0] = mix(s[0], c[0], keep);
        c[1] = mix(s[1], c[1], keep);
        c[2] = mix(s[2], c[2], keep);
      }
      // 7. Skin warmth.
      if (Math.abs(p.skinToneWarmth) > 0.005 && skin > 0.01) {
        const kk = (p.skinToneWarmth / 50) * skin * 0.06;
        c[0] = sat(c[0] + 1.1 * kk);
        c[1] = sat(c[1] + 0.35 * kk);
        c[2] = sat(c[2] - 0.4 * kk);
      }
      // 8.–13. Exposure, white balance, dehaze, tone, contrast, shoulder.
      if (toneOn) applyToneKernel(c, tone);
      let r = c[0];
      let g = c[1];
      let b = c[2];
      // 14. HSL mixer.
      if (plan.hsl && mixHsl(r, g, b, plan.hsl, hsl)) {
        r = hsl[0];
        g = hsl[1];
        b = hsl[2];
      }
      // 15. Vibrance and saturation.
      if (vibSat) {
        const L = luma(r, g, b);
        const spread = Math.max(r, g, b) - Math.min(r, g, b);
        const boost = (p.vibrance / 100) * (1 - spread) * (1 - 0.45 * skin);
        const f = Math.max(0, 1 + p.saturation / 100 + boost);
        r = sat(L + (r - L) * f);
        g = sat(L + (g - L) * f);
        b = sat(L + (b - L) * f);
      }
      // 16. Look table.
      if (look) {
        look(r, g, b, t);
        const protect = (p.skinProtection / 100) * skin * 0.65;
        const f = sat((p.lutIntensity / 100) * (1 - protect));
        r += (t[0] - r) * f;
        g += (t[1] - g) * f;
        b += (t[2] - b) * f;
      }
      // 17. Vignette.
      if (Math.abs(p.vignette) > 0.005) {
        const dx = u - 0.5;
        const dy = v - 0.5;
        const f = 1 - (p.vignette / 100) * smoothstep(0.15, 0.95, 2.2 * (dx * dx + dy * dy)) * 0.68;
        r = sat(r * f);
        g = sat(g * f);
        b = sat(b * f);
      }
      // 18. Procedural film textures on the reference grid.
      if (texturesOn) {
        tex[0] = 0;
        tex[1] = 0;
        tex[2] = 0;
        const cx = u * cellsX;
        const cy = v * cellsY;
        if (subSteps === 1) {
          filmTexturesAt(cx, cy, textureParams, tex);
        } else {
          for (let sy = 0; sy < subSteps; sy += 1) {
            for (let sx = 0; sx < subSteps; sx += 1) {
              filmTexturesAt(cx + ((sx + 0.5) / subSteps - 0.5) * k, cy + ((sy + 0.5) / subSteps - 0.5) * k, textureParams, tex);
            }
          }
          const nn = subSteps * subSteps;
          tex[0] /= nn;
          tex[1] /= nn;
          tex[2] /= nn;
        }
        r = sat(r + tex[0]);
        g = sat(g + tex[1]);
        b = sat(b + tex[2]);
      }
      // Film textures stay inside the frame window (a subject popping out of its frame gets none).
      const inWindow = insideUnit(fx[0] * u + fx[1] * v + fx[2], fx[3] * u + fx[4] * v + fx[5]);
      // 19. Dust texture (screen).
      if (dustTex && inWindow) {
        c[0] = r;
        c[1] = g;
        c[2] = b;
        screenTexture(c, dustTex, plan.dust.xf, u, v, p.dustScratches / 100, s);
        [r, g, b] = c;
      }
      // 20. Light leak (screen): a texture, or the built-in leak over the frame window.
      if (p.lightLeak > 0.005 && leakTex) {
        if (inWindow) {
          c[0] = r;
          c[1] = g;
          c[2] = b;
          screenTexture(c, leakTex, plan.leak.xf, u, v, p.lightLeak / 100, s);
          [r, g, b] = c;
        }
      } else if (p.lightLeak > 0.005) {
        const fu = fx[0] * u + fx[1] * v + fx[2];
        const fv = fx[3] * u + fx[4] * v + fx[5];
        const lx = fu - 0.5;
        const ly = fv - 0.5;
        const edge = lx * cosT + ly * sinT + 0.5;
        const cross = -lx * sinT + ly * cosT + 0.5;
        const wave = 0.5 + 0.5 * Math.sin(5.2 * cross + 0.8);
        const mask = sat(1 - edge * (1.15 + 0.35 * wave)) ** 1.85;
        const e = sat(1.8 * edge);
        const amount = (p.lightLeak / 100) * mask * 0.78 * insideUnit(fu, fv);
        r = sat(1 - (1 - r) * (1 - amount));
        g = sat(1 - (1 - g) * (1 - mix(0.26, 0.72, e) * amount));
        b = sat(1 - (1 - b) * (1 - mix(0.08, 0.22, e) * amount));
      }
      // 21. Output.
      const o = ((rowsOnly ? y - y0 : y) * w + x) * 4;
      // Every channel is within 0..1 here, where floor(x + 0.5) is rounding.
      out[o] = Math.floor(r * 255 + 0.5);
      out[o + 1] = Math.floor(g * 255 + 0.5);
      out[o + 2] = Math.floor(b * 255 + 0.5);
      out[o + 3] = Math.floor(alpha * 255 + 0.5);
    }
  }
  return out;
}

