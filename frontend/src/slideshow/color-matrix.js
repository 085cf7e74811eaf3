// Colour filters applied in software. The slideshow's looks and colour
// sliders are CSS filter lists (see clipColorFilter); the window's canvas
// ignores `ctx.filter`, so each prepared clip picture runs the list here once,
// as the colour matrices Chromium uses: one 3 × 4 matrix per item (sRGB,
// unpremultiplied), each result clamped to 0..1 before the next.

const ITEM = /([a-z-]+)\(\s*(-?[\d.]+)(deg|%)?\s*\)/g;

const identity = () => [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0];

function saturateMatrix(s) {
  return [
    0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0,
    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s, 0,
    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s, 0,
  ];
}

function hueRotateMatrix(deg) {
  const a = (deg * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return [
    0.213 + c * 0.787 - s * 0.213, 0.715 - c * 0.715 - s * 0.715, 0.072 - c * 0.072 + s * 0.928, 0,
    0.213 - c * 0.213 + s * 0.143, 0.715 + c * 0.285 + s * 0.14, 0.072 - c * 0.072 - s * 0.283, 0,
    0.213 - c * 0.213 - s * 0.787, 0.715 - c * 0.715 + s * 0.715, 0.072 + c * 0.928 + s * 0.072, 0,
  ];
}

function grayscaleMatrix(amount) {
  const o = 1 - Math.min(1, Math.max(0, amount));
  return [
    0.2126 + 0.7874 * o, 0.7152 - 0.7152 * o, 0.0722 - 0.0722 * o, 0,
    0.2126 - 0.2126 * o, 0.7152 + 0.2848 * o, 0.0722 - 0.0722 * o, 0,
    0.2126 - 0.2126 * o, 0.7152 - 0.7152 * o, 0.0722 + 0.9278 * o, 0,
  ];
}

function sepiaMatrix(amount) {
  const o = 1 - Math.min(1, Math.max(0, amount));
  return [
    0.393 + 0.607 * o, 0.769 - 0.769 * o, 0.189 - 0.189 * o, 0,
    0.349 - 0.349 * o, 0.686 + 0.314 * o, 0.168 - 0.168 * o, 0,
    0.272 - 0.272 * o, 0.534 - 0.534 * o, 0.131 + 0.869 * o, 0,
  ];
}

const linear = (slope, offset) => [slope, 0, 0, offset, 0, slope, 0, offset, 0, 0, slope, offset];

function matrixOf(name, value) {
  switch (name) {
    case 'saturate': return saturateMatrix(Math.max(0, value));
    case 'hue-rotate': return hueRotateMatrix(value);
    case 'grayscale': return grayscaleMatrix(value);
    case 'sepia': return sepiaMatrix(value);
    case 'brightness': return linear(Math.max(0, value), 0);
    case 'contrast': {
      const c = Math.max(0, value);
      return linear(c, 0.5 - 0.5 * c);
    }
    default: throw new RangeError(`Unsupported colour filter ${name}`);
  }
}

const isIdentity = (m) => identity().every((v, i) => Math.abs(m[i] - v) < 1e-9);

/** The matrices of a filter list ("sepia(0.16) saturate(1.08)"), identities left out. */
export function filterMatrices(filter) {
  const out = [];
  if (typeof filter !== 'string') return out;
  for (const [, name, raw, unit] of filter.matchAll(ITEM)) {
    let value = Number(raw);
    if (unit === '%') value /= 100;
    const m = matrixOf(name, value);
    if (!isIdentity(m)) out.push(m);
  }
  return out;
}

/** Applies the matrices to RGBA bytes in place (alpha kept). */
export function applyMatrices(data, matrices) {
  if (matrices.length === 0) return data;
  const k = 1 / 255;
  for (let i = 0; i < data.length; i += 4) {
    let r = data[i] * k;
    let g = data[i + 1] * k;
    let b = data[i + 2] * k;
    for (const m of matrices) {
      const nr = m[0] * r + m[1] * g + m[2] * b + m[3];
      const ng = m[4] * r + m[5] * g + m[6] * b + m[7];
      const nb = m[8] * r + m[9] * g + m[10] * b + m[11];
      r = nr < 0 ? 0 : nr > 1 ? 1 : nr;
      g = ng < 0 ? 0 : ng > 1 ? 1 : ng;
      b = nb < 0 ? 0 : nb > 1 ? 1 : nb;
    }
    data[i] = Math.round(r * 255);
    data[i + 1] = Math.round(g * 255);
    data[i + 2] = Math.round(b * 255);
  }
  return data;
}

/** Runs a filter list over a 2D context's pixels in the rectangle (whole canvas by default). */
export function applyFilterToContext(ctx, filter, x = 0, y = 0, w = ctx.canvas.width, h = ctx.canvas.height) {
  const matrices = filterMatrices(filter);
  if (matrices.length === 0 || w <= 0 || h <= 0) return false;
  const image = ctx.getImageData(x, y, w, h);
  applyMatrices(image.data, matrices);
  ctx.putImageData(image, x, y);
  return true;
}
