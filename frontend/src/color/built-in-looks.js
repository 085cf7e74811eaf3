// The twenty built-in looks: each maps an input colour (r, g, b) in 0..1 to
// an output colour, sampled into a 33³ table when a photo uses it.

const Y = (r, g, b) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
const E = (x) => (x < 0.5 ? 2 * x * x : 1 - ((2 - 2 * x) ** 2) / 2);
const mix = (a, b, t) => a + (b - a) * t;
const clamp01 = (x) => (x < 0 ? 0 : x > 1 ? 1 : x);
/** Desaturation toward the colour's own Y. */
const D = ([r, g, b], k) => {
  const y = Y(r, g, b);
  return [y + (r - y) * k, y + (g - y) * k, y + (b - y) * k];
};
// Powers of negative values are not needed: inputs are in 0..1.
const pw = (x, p) => (x <= 0 ? 0 : x ** p);

const look = (id, en, vi, formula, longName = null) => Object.freeze({ id, name: Object.freeze({ en, vi }), longName, formula });

/** The built-in looks, in the order the Looks tab lists them. */
export const builtInLooks = Object.freeze([
  look('kodak-portra-400', 'Portra 400 warm', 'Portra 400 vàng ấm',
    (r, g, b) => [1.03 * pw(r, 0.94) + 0.01, 1.01 * pw(g, 0.97) + 0.005, 0.96 * pw(b, 1.03) + 0.015 * (1 - Y(r, g, b))],
    'Kodak Portra 400'),
  look('kodak-portra-800', 'Portra 800 sunset', 'Portra 800 hoàng hôn', (r, g, b) => {
    const o = [1.05 * pw(r, 0.9) + 0.012, pw(g, 0.96) + 0.006, 0.9 * pw(b, 1.07) + 0.01 * (1 - Y(r, g, b))];
    return o.map((x) => mix(x, E(x), 0.25));
  }),
  look('fuji-pro-400h', 'Pro 400H soft', 'Pro 400H dịu nhẹ',
    (r, g, b) => [0.99 * pw(r, 0.96) + 0.015, 1.03 * pw(g, 0.93) + 0.015, 1.02 * pw(b, 0.95) + 0.01], 'Fuji Pro 400H'),
  look('fuji-astia-soft', 'Astia rose', 'Astia hồng trong',
    (r, g, b) => [1.03 * (0.025 + 0.96 * r), 0.995 * (0.02 + 0.955 * g), 0.03 + 0.95 * b]),
  look('cinestill-800t', 'CineStill 800T', 'CineStill 800T', (r, g, b) => {
    const y = Y(r, g, b);
    const s = Math.max(0, 1 - 1.6 * y);
    const h = Math.max(0, 1.5 * (y - 0.45));
    return [r + 0.09 * h - 0.05 * s, g + 0.02 * h + 0.03 * s, b + 0.11 * s - 0.04 * h];
  }, 'CineStill 800T'),
  look('cinema-teal-amber', 'Cinematic warmth', 'Điện ảnh trầm ấm', (r, g, b) => {
    const y = Y(r, g, b);
    const s = Math.max(0, 1 - 1.8 * y);
    const h = Math.max(0, 2 * (y - 0.5));
    const c = [r - 0.06 * s + 0.07 * h, g + 0.025 * s + 0.025 * h, b + 0.08 * s - 0.06 * h];
    return c.map((x) => mix(x, E(x), 0.3));
  }),
  look('korean-clean-ivory', 'Korean clean ivory', 'Ngà trong Hàn Quốc', (r, g, b) => [
    0.03 + 0.96 * r + 0.03 * Math.sin(Math.PI * r),
    0.03 + 0.96 * g + 0.025 * Math.sin(Math.PI * g),
    0.035 + 0.95 * b + 0.02 * Math.sin(Math.PI * b),
  ], 'Korean Clean Ivory'),
  look('korea-pure-ivory', 'Seoul pure ivory', 'Trắng kem Hàn Quốc', (r, g, b) => {
    const i = [0.04 + 0.95 * r, 0.04 + 0.95 * g, 0.045 + 0.94 * b];
    return D([1.01 * i[0], i[1], 0.995 * i[2]], 0.9);
  }),
  look('korea-peach-glow', 'Peach glow', 'Hồng đào trong trẻo', (r, g, b) => {
    const y = Y(r, g, b);
    const m = 4 * y * (1 - y);
    return [0.02 + 0.97 * r + 0.045 * m, 0.02 + 0.96 * g + 0.012 * m, 0.025 + 0.95 * b + 0.01 * m];
  }),
  look('fineart-champagne', 'Champagne classic', 'Champagne cổ điển', (r, g, b) => {
    const i = D([r, g, b], 0.78);
    return [1.03 * (0.05 + 0.92 * i[0]), 0.045 + 0.91 * i[1], 0.93 * (0.04 + 0.88 * i[2])];
  }),
  look('classic-fine-art-bw', 'Fine art B&W', 'Đen trắng fine art', (r, g, b) => {
    const y = Y(r, g, b);
    const o = y < 0.5 ? 2 * y * y * 0.92 + 0.03 : 1 - 0.46 * (2 - 2 * y) ** 2;
    return [1.01 * o, o, 0.98 * o];
  }, 'Classic Fine Art B&W'),
  look('bw-ilford-hp5', 'Ilford HP5 B&W', 'Ilford HP5 đen trắng', (r, g, b) => {
    const i = clamp01(0.3 * r + 0.59 * g + 0.11 * b);
    const o = 0.55 * i + 0.45 * E(i);
    return [o, o, o];
  }),
  look('warm-sunset-gold', 'Sunset gold', 'Hoàng hôn vàng',
    (r, g, b) => [1.06 * pw(r, 0.9) + 0.02, 1.01 * pw(g, 0.96) + 0.01, 0.9 * pw(b, 1.08)], 'Warm Sunset Gold'),
  look('vintage-sepia-matte', 'Vintage sepia matte', 'Nâu cổ điển mờ', (r, g, b) => {
    const o = 0.07 + 0.84 * Y(r, g, b);
    return [0.72 * o + 0.28 * r + 0.06, 0.65 * o + 0.28 * g + 0.02, 0.55 * o + 0.25 * b - 0.02];
  }, 'Vintage Sepia Matte'),
  look('editorial-crisp', 'Editorial crisp', 'Tạp chí sắc nét',
    (r, g, b) => [r, g, b].map((x) => 0.65 * x + 0.35 * E(x)), 'Editorial Crisp'),
  look('polaroid-690', 'Polaroid 690 instant', 'Polaroid 690 kem ấm', (r, g, b) => {
    const y = Y(r, g, b);
    const s = Math.max(0, 1 - 1.7 * y);
    const h = Math.max(0, 1.35 * (y - 0.35));
    return [
      0.035 + 0.92 * r + 0.065 * h - 0.02 * s,
      0.04 + 0.91 * g + 0.035 * h + 0.015 * s,
      0.055 + 0.86 * b - 0.045 * h + 0.045 * s,
    ];
  }, 'Polaroid 690 Instant'),
  look('kodak-gold-200', 'Kodak Gold 200', 'Kodak Gold 200 nắng ấm', (r, g, b) => {
    const y = Y(r, g, b);
    const m = 4 * y * (1 - y);
    return [1.05 * pw(r, 0.91) + 0.025 * m, 1.01 * pw(g, 0.95) + 0.012 * m, 0.91 * pw(b, 1.06) - 0.02 * m];
  }, 'Kodak Gold 200'),
  look('kodak-ektachrome-e100', 'Ektachrome E100 slide', 'Ektachrome E100 trong trẻo', (r, g, b) => [
    0.98 * (0.58 * r + 0.42 * E(r)),
    1.01 * (0.58 * g + 0.42 * E(g)),
    Math.min(1, 1.05 * (0.52 * b + 0.48 * E(b)) + 0.01),
  ], 'Kodak Ektachrome E100'),
  look('kodak-tmax-3200', 'T-Max P3200 B&W', 'T-Max 3200 đen trắng hạt', (r, g, b) => {
    const i = clamp01(0.28 * r + 0.6 * g + 0.12 * b);
    const a = 0.025 + 0.965 * (0.72 * E(i) + 0.28 * pw(i, 0.88));
    return [1.008 * a, a, 0.992 * a];
  }, 'Kodak T-Max P3200'),
  look('fuji-superia-800', 'Superia X-Tra 800', 'Superia 800 xanh ngọc', (r, g, b) => {
    const s = Math.max(0, 1 - 1.75 * Y(r, g, b));
    return [1.01 * pw(r, 0.95) + 0.035 * s, 1.03 * pw(g, 0.91) - 0.01 * s, 0.97 * pw(b, 0.98) + 0.025 * s];
  }, 'Fuji Superia X-Tra 800'),
]);

const byId = new Map(builtInLooks.map((l) => [l.id, l]));

export const isBuiltInLookId = (id) => typeof id === 'string' && byId.has(id);
export const builtInLook = (id) => byId.get(id) ?? null;

export const BUILT_IN_SAMPLES = 33;

/** The table of a built-in look sampled at 33³ (red fastest), each output clamped to 0..1. */
export function sampleBuiltInLook(id) {
  const entry = byId.get(id);
  if (!entry) return null;
  const n = BUILT_IN_SAMPLES;
  const data = new Float32Array(n * n * n * 4);
  let o = 0;
  for (let b = 0; b < n; b += 1) {
    for (let g = 0; g < n; g += 1) {
      for (let r = 0; r < n; r += 1) {
        const c = entry.formula(r / (n - 1), g / (n - 1), b / (n - 1));
        data[o] = clamp01(c[0]);
        data[o + 1] = clamp01(c[1]);
        data[o + 2] = clamp01(c[2]);
        data[o + 3] = 1;
        o += 4;
      }
    }
  }
  return { size: n, data };
}
