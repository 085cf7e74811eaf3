// The in-page halves of the grading checks, shared by the Chromium tests and
// the real window's lane: each renders in the page and answers plain
// numbers; the assertions live with the tests (grade-checks.js).
import { gradeRenderer } from '../../../src/color/grade-renderer.js';
import { gradeImageData } from '../../../src/color/grade-software.js';
import { applyHslRgb } from '../../../src/color/grade-reference.js';
import { linToOklab, srgbToLinear } from '../../../src/color/grade-math.js';
import { registerCubeLut } from '../../../src/color/lut-registry.js';
import { pixelsOf, createCanvas } from '../../../src/color/grade-canvas.js';
import * as graded from '../../../src/render/graded/index.js';
import { seeded, maxDiff, meanDiff } from '../fixtures.js';

/**
 * A photo-like test picture: a sky gradient, a grey ramp, skin-toned discs,
 * saturated patches and fine noise, drawn at any size with the same layout.
 */
export function makePhoto(width, height, seed = 1) {
  const canvas = createCanvas(width, height);
  const ctx = canvas.getContext('2d');
  const sky = ctx.createLinearGradient(0, 0, 0, height);
  sky.addColorStop(0, '#3d6fb6');
  sky.addColorStop(0.55, '#f3d9b1');
  sky.addColorStop(1, '#3b2a1e');
  ctx.fillStyle = sky;
  ctx.fillRect(0, 0, width, height);
  const ramp = ctx.createLinearGradient(0, 0, width, 0);
  ramp.addColorStop(0, '#000');
  ramp.addColorStop(1, '#fff');
  ctx.fillStyle = ramp;
  ctx.fillRect(0, height * 0.82, width, height * 0.1);
  ['#e0ac96', '#c68667', '#f1c2a7', '#8d5536', '#ffdbc4'].forEach((colour, i) => {
    ctx.fillStyle = colour;
    ctx.beginPath();
    ctx.arc(width * (0.12 + i * 0.18), height * 0.42, Math.min(width, height) * 0.09, 0, Math.PI * 2);
    ctx.fill();
  });
  ['#ff0000', '#00ff00', '#0000ff', '#ffff00', '#00ffff', '#ff00ff', '#7f3fbf', '#ff8000'].forEach((colour, i) => {
    ctx.fillStyle = colour;
    ctx.fillRect(width * (i / 8), height * 0.62, width / 8, height * 0.12);
  });
  const rnd = seeded(seed);
  const img = ctx.getImageData(0, 0, width, height);
  for (let i = 0; i < img.data.length; i += 4) {
    const n = (rnd() - 0.5) * 16;
    img.data[i] += n;
    img.data[i + 1] += n;
    img.data[i + 2] += n;
  }
  ctx.putImageData(img, 0, 0);
  return canvas;
}

/** A canvas from RGB triples (0..255), row by row. */
export function canvasOf(colours, width, height) {
  const canvas = createCanvas(width, height);
  const ctx = canvas.getContext('2d');
  const img = ctx.createImageData(width, height);
  for (let i = 0; i < width * height; i += 1) img.data.set([...colours[i % colours.length], 255], i * 4);
  ctx.putImageData(img, 0, 0);
  return canvas;
}

/** Renders with one engine and answers the pixels. */
export function renderWith(engine, image, width, height, adjustments, mask = null, frameAspect = undefined, textures = {}) {
  gradeRenderer.setEngine(engine);
  try {
    return pixelsOf(gradeRenderer.renderGraded(image, width, height, adjustments, mask, frameAspect, textures)).data;
  } finally {
    gradeRenderer.setEngine('auto');
  }
}

/** A blob URL of a test photo encoded as `type` (JPEG by default). */
export function photoUrl(width, height, type = 'image/jpeg', seed = 1) {
  const canvas = makePhoto(width, height, seed);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(URL.createObjectURL(blob)), type, 0.95));
}

/** Pixels of the image at a URL, or null when it does not load. */
export async function pixelsAt(url) {
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return { width: img.naturalWidth, height: img.naturalHeight, data: [...pixelsOf(img).data] };
  } catch {
    return null;
  }
}

const tick = (ms = 50) => new Promise((resolve) => setTimeout(resolve, ms));
const loads = (url) => fetch(url).then((res) => res.ok, () => false);
const sameArray = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

/** Counts the WebGL contexts asked for from now on (window.__webglContexts). */
export function countWebglContexts() {
  if (window.__webglCounting) return;
  window.__webglCounting = true;
  window.__webglContexts = 0;
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function getContext(kind, ...rest) {
    if (kind === 'webgl2' || kind === 'webgl') window.__webglContexts += 1;
    return original.call(this, kind, ...rest);
  };
}

// ---------------------------------------------------------------------------
// Checks

export const engineTable = () => gradeRenderer.capabilities();

/** A 17-point table registered under the given ids. */
export function registerTestTables(ids) {
  const lines = ['LUT_3D_SIZE 17'];
  for (let b = 0; b < 17; b += 1) for (let g = 0; g < 17; g += 1) for (let r = 0; r < 17; r += 1) {
    lines.push([(r / 16) ** 0.8, 0.1 + 0.8 * (g / 16), (b / 16) ** 1.3].join(' '));
  }
  for (const id of ids) registerCubeLut(id, lines.join('\n'));
}

/**
 * GPU and software renders of one photo per case [name, adjustments, mask,
 * {leak, dust, frame}]: the largest and mean channel differences.
 */
export function compareEngines(cases, size = [96, 64]) {
  const photo = makePhoto(size[0], size[1], 3);
  const out = {};
  for (const [name, adjustments, mask, extra] of cases) {
    const textures = {};
    if (extra?.leak) textures.leak = { key: 'leak-a', image: makePhoto(120, 180, 9) };
    if (extra?.dust) textures.dust = { key: 'dust-a', image: makePhoto(160, 200, 11) };
    if (extra?.frame) textures.frame = extra.frame;
    const gpu = renderWith('gpu', photo, size[0], size[1], adjustments, mask, undefined, textures);
    const soft = renderWith('software', photo, size[0], size[1], adjustments, mask, undefined, textures);
    out[name] = { worst: maxDiff(gpu, soft), mean: meanDiff(gpu, soft) };
  }
  return out;
}

/** The added texture alone (graded minus graded without it) per engine: its mean and spread. */
export function noiseStats(cases, size = [1000, 640]) {
  const [w, h] = size;
  const photo = makePhoto(w, h, 5);
  const base = { contrast: 10 };
  const out = {};
  for (const engine of ['gpu', 'software']) {
    const plain = renderWith(engine, photo, w, h, base);
    for (const [name, adjustments] of cases) {
      const px = renderWith(engine, photo, w, h, { ...base, ...adjustments });
      let sum = 0;
      let sq = 0;
      let n = 0;
      for (let i = 0; i < px.length; i += 1) {
        if (i % 4 === 3 || plain[i] < 16 || plain[i] > 239) continue;
        const d = px[i] - plain[i];
        sum += d;
        sq += d * d;
        n += 1;
      }
      out[`${name} ${engine}`] = { mean: sum / n, sd: Math.sqrt(sq / n - (sum / n) ** 2) };
    }
  }
  return out;
}

/** A row of colours through the GPU mixer per case: output, the CPU mixer's answer and OKLCH hues. */
export function hslOnGpu(colours, cases) {
  const photo = canvasOf(colours, colours.length, 1);
  const hue = (rgb) => {
    const [, A, B] = linToOklab(...rgb.map((v) => srgbToLinear(v / 255)));
    return ((Math.atan2(B, A) * 180) / Math.PI + 360) % 360;
  };
  return cases.map((adjustments) => {
    const px = renderWith('gpu', photo, colours.length, 1, adjustments);
    const out = colours.map((_, i) => [px[i * 4], px[i * 4 + 1], px[i * 4 + 2]]);
    const cpu = colours.map((c) => applyHslRgb(...c.map((v) => v / 255), adjustments).map((v) => Math.round(v * 255)));
    return { out, cpu, hues: out.map(hue), inputHues: colours.map(hue) };
  });
}

/** The direction of the streak a motion blur draws from a white dot, per angle (degrees, counter-clockwise). */
export function streakAngles(angles) {
  const size = 257;
  const dot = createCanvas(size, size);
  const ctx = dot.getContext('2d');
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, size, size);
  ctx.fillStyle = '#fff';
  ctx.fillRect(127, 127, 3, 3);
  return angles.map((angle) => {
    const px = renderWith('gpu', dot, size, size, { motionBlur: 100, motionBlurAngle: angle });
    let m = 0;
    let mx = 0;
    let my = 0;
    for (let y = 0; y < size; y += 1) for (let x = 0; x < size; x += 1) {
      const v = px[(y * size + x) * 4];
      m += v;
      mx += v * x;
      my += v * y;
    }
    mx /= m;
    my /= m;
    let xx = 0;
    let yy = 0;
    let xy = 0;
    for (let y = 0; y < size; y += 1) for (let x = 0; x < size; x += 1) {
      const v = px[(y * size + x) * 4];
      xx += v * (x - mx) ** 2;
      yy += v * (y - my) ** 2;
      xy += v * (x - mx) * (y - my);
    }
    // Rows run downward: turn the image angle into the usual counter-clockwise one.
    return ((-0.5 * Math.atan2(2 * xy, xx - yy) * 180) / Math.PI + 180) % 180;
  });
}

/** A render, a lost context and a render again; then a context lost in every attempt. */
export function contextLoss() {
  const photo = makePhoto(64, 48);
  const grade = { exposure: 0.3, lutId: 'kodak-portra-800', lutIntensity: 100 };
  const first = pixelsOf(gradeRenderer.renderGraded(photo, 64, 48, grade)).data;
  const before = gradeRenderer.gl;
  before.getExtension('WEBGL_lose_context').loseContext();
  const again = pixelsOf(gradeRenderer.renderGraded(photo, 64, 48, grade)).data;
  const recovered = gradeRenderer.gl !== before && !gradeRenderer.gl.isContextLost() && sameArray(again, first);
  const gpu = gradeRenderer.gpu;
  const { render, uploadImage } = gpu;
  let attempts = 0;
  gpu.render = function counted(...args) {
    attempts += 1;
    return render.apply(this, args);
  };
  gpu.uploadImage = function lossy(...args) {
    this.gl.getExtension('WEBGL_lose_context').loseContext();
    return uploadImage.apply(this, args);
  };
  let second = null;
  try {
    gradeRenderer.renderGraded(photo, 64, 48, grade);
  } catch (error) {
    second = { name: error.name, code: error.code, message: error.message };
  } finally {
    delete gpu.render;
    delete gpu.uploadImage;
  }
  const after = sameArray(pixelsOf(gradeRenderer.renderGraded(photo, 64, 48, grade)).data, first);
  return { recovered, attempts, second, after };
}

/** The errors of bad sizes, a texture without pixels and unknown tables: [code, message] or null. */
export function errorCases() {
  const photo = makePhoto(32, 24);
  const m = gradeRenderer.maxOutputEdge();
  const attempt = (...args) => {
    try {
      gradeRenderer.renderGraded(photo, ...args);
      return null;
    } catch (error) {
      return [error.code, error.message];
    }
  };
  return {
    m,
    tiny: attempt(0.4, 10, { exposure: 1 }),
    over: attempt(m + 1, 10, { exposure: 1 }),
    nan: attempt(Number.NaN, 10, { exposure: 1 }),
    empty: attempt(32, 24, { lightLeak: 50, lightLeakTexture: 'ovl-607a46c4dbc9' }, null, undefined, { leak: { key: 'ovl-607a46c4dbc9', image: new Image() } }),
    look: attempt(32, 24, { lutId: 'cube:none', lutIntensity: 50 }),
    sync: attempt(32, 24, { syncLutId: 'match:1:zz', syncStrength: 50 }),
    offLook: attempt(32, 24, { lutId: 'cube:none', lutIntensity: 0, exposure: 0.1 }),
  };
}

/**
 * A neutral grade through both graded-bitmap roads: sizes, and how many WebGL
 * contexts were asked for. Run it before anything else in the page grades.
 */
export async function neutralWithoutGpu() {
  countWebglContexts();
  window.__webglContexts = 0;
  const photo = makePhoto(400, 300);
  const canvas = graded.gradePhotoBitmap(photo, { skinProtection: 50, lutId: 'kodak-gold-200', lutIntensity: 0 }, 100.4, 75.6);
  const big = await photoUrl(5000, 3750);
  const url = await graded.gradedPhotoUrl({ sourceUrl: big, adjustments: { skinProtection: 50 }, longEdgePx: 300 });
  const resized = await pixelsAt(url);
  return { canvas: [canvas.width, canvas.height], url: [resized.width, resized.height], contexts: window.__webglContexts };
}

/** A 4000 px photo graded to 1000 px against the 1000 px copy graded there: the mean channel difference. */
export function largeToSmall() {
  const big = makePhoto(4000, 3000, 8);
  const small = createCanvas(1000, 750);
  const ctx = small.getContext('2d');
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(big, 0, 0, 1000, 750);
  const grade = {
    exposure: 0.2, clarity: 50, skinSmoothing: 60, halation: 50, halationSpread: 40, filmBlur: 30, grain: 40, paperTexture: 30,
    vignette: 30, motionBlur: 20, motionBlurAngle: 20,
  };
  const a = pixelsOf(graded.gradePhotoBitmap(big, grade, 1000, 750)).data;
  const b = pixelsOf(graded.gradePhotoBitmap(small, grade, 1000, 750)).data;
  return { mean: meanDiff(a, b), engine: gradeRenderer.engine() };
}

/** Fills the cache past 64 with one URL held and one not: which still load. */
export async function cacheEviction() {
  const src = await photoUrl(64, 48);
  const url = (i) => graded.gradedPhotoUrl({ sourceUrl: src, adjustments: { exposure: i / 100 + 0.01 }, longEdgePx: 64 });
  const held = await url(0);
  const release = graded.retainGradedPhotoUrl(held);
  const loose = await url(1);
  for (let i = 2; i < 70; i += 1) await url(i);
  await tick();
  const before = { held: await loads(held), loose: await loads(loose), stats: graded.gradedCacheStats() };
  release();
  await tick();
  return { before, heldAfterRelease: await loads(held), latest: await loads(await url(69)) };
}

/**
 * Two views of one spread (`mountView`, a React view over useGradedPhotos)
 * around 70 previews that push every earlier bitmap out of the cache: which
 * of the shown URLs still load, and after both views are gone.
 */
export async function previewsAndViews(mountView, unmountView) {
  // Stored documents never carry blob URLs for photos: data URLs stand in for the proxies.
  const sources = [[300, 200, 1], [300, 200, 2], [200, 300, 3]].map(([w, h, seed]) => makePhoto(w, h, seed).toDataURL('image/jpeg', 0.9));
  const document = { assets: sources.map((url, i) => ({ id: `a${i}`, previewUrl: url, thumbUrl: url })) };
  const spread = {
    id: 's1',
    nodes: sources.map((_, i) => ({
      id: `p${i}`, type: 'photo', visible: true, assetId: `a${i}`, transform: { x: 0, y: 0, width: 300, height: 200 },
      adjustments: { exposure: 0.2 * (i + 1), lutId: 'kodak-portra-400', lutIntensity: 60 },
    })),
  };
  const shown = (view) => [...globalThis.document.querySelectorAll(`[data-view="${view}"] img`)].map((img) => img.getAttribute('src'));
  const settle = async (view) => {
    const done = () => shown(view).length === 3 && shown(view).every((src) => src && src.startsWith('blob:'));
    for (let i = 0; i < 300 && !done(); i += 1) await tick();
  };
  mountView('first', document, spread, 1);
  await settle('first');
  const firstUrls = shown('first');
  const previewSource = await photoUrl(80, 60, 'image/jpeg', 9);
  for (let i = 0; i < 70; i += 1) {
    await graded.gradedPhotoUrl({ sourceUrl: previewSource, adjustments: { exposure: 0.5, hslRedSat: i + 1 }, longEdgePx: 80 });
  }
  mountView('second', document, spread, 1);
  await settle('second');
  await tick(100);
  const check = (view) => Promise.all(shown(view).map(loads));
  const result = {
    firstUrls, first: await check('first'), second: await check('second'), sameAsBefore: sameArray(shown('first'), firstUrls),
  };
  unmountView('first');
  unmountView('second');
  await tick(100);
  result.afterUnmount = await Promise.all(firstUrls.map(loads));
  return result;
}

export { gradeRenderer, gradeImageData, pixelsOf, createCanvas, registerCubeLut, graded };

/**
 * Times full-size grades of the image at `url` on each engine, from the
 * decoded image to a readable 2D canvas (upload, grade, copy): milliseconds
 * per round. A small render first sets each engine up.
 */
export async function benchGrade(url, grade, rounds = 3) {
  const img = new Image();
  img.src = url;
  await img.decode();
  const width = img.naturalWidth;
  const height = img.naturalHeight;
  const times = {};
  for (const engine of ['gpu', 'software']) {
    gradeRenderer.setEngine(engine);
    gradeRenderer.renderGraded(img, 64, 48, grade);
    times[engine] = [];
    for (let r = 0; r < rounds; r += 1) {
      const t0 = performance.now();
      const out = gradeRenderer.renderGraded(img, width, height, grade);
      out.getContext('2d').getImageData(width - 1, height - 1, 1, 1);
      times[engine].push(performance.now() - t0);
      out.width = 0;
      out.height = 0;
    }
  }
  gradeRenderer.setEngine('auto');
  return { width, height, engine: gradeRenderer.capabilities(), times };
}
