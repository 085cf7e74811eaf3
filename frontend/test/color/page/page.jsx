// The page of the grading browser tests: the pipeline's and the graded
// bitmaps' modules on window, a few fixture makers that draw test photos
// into canvases, and small views over `useGradedPhotos`.
import { createRoot } from 'react-dom/client';
import { createDocumentStore } from '../../../src/document/store.js';
import * as graded from '../../../src/render/graded/index.js';
import { findFilmOverlay } from '../../../src/render/film-overlays.js';
import { gradeRenderer, SOFTWARE_MAX_EDGE } from '../../../src/color/grade-renderer.js';
import { gradeImageData } from '../../../src/color/grade-software.js';
import { applyHslRgb } from '../../../src/color/grade-reference.js';
import { linToOklab, srgbToLinear } from '../../../src/color/grade-math.js';
import { registerCubeLut, lookRegistryVersion } from '../../../src/color/lut-registry.js';
import { pixelsOf, createCanvas } from '../../../src/color/grade-canvas.js';

/** mulberry32, so fixtures are the same on every run. */
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * A photo-like test picture: a sky gradient, a grey ramp, skin-toned discs,
 * saturated patches and fine noise, drawn at any size with the same layout.
 */
function makePhoto(width, height, seed = 1) {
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
  const skins = ['#e0ac96', '#c68667', '#f1c2a7', '#8d5536', '#ffdbc4'];
  skins.forEach((colour, i) => {
    ctx.fillStyle = colour;
    ctx.beginPath();
    ctx.arc(width * (0.12 + i * 0.18), height * 0.42, Math.min(width, height) * 0.09, 0, Math.PI * 2);
    ctx.fill();
  });
  const patches = ['#ff0000', '#00ff00', '#0000ff', '#ffff00', '#00ffff', '#ff00ff', '#7f3fbf', '#ff8000'];
  patches.forEach((colour, i) => {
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
function canvasOf(colours, width, height) {
  const canvas = createCanvas(width, height);
  const ctx = canvas.getContext('2d');
  const img = ctx.createImageData(width, height);
  for (let i = 0; i < width * height; i += 1) img.data.set([...colours[i % colours.length], 255], i * 4);
  ctx.putImageData(img, 0, 0);
  return canvas;
}

/** A blob URL of a test photo encoded as `type` (JPEG by default). */
function photoUrl(width, height, type = 'image/jpeg', seed = 1) {
  const canvas = makePhoto(width, height, seed);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(URL.createObjectURL(blob)), type, 0.95));
}

/** Pixels of an image at a URL (or null when it does not load). */
async function pixelsAt(url) {
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return { width: img.naturalWidth, height: img.naturalHeight, data: [...pixelsOf(img).data] };
  } catch {
    return null;
  }
}

/** Renders with one engine and answers the pixels as a plain array. */
function renderWith(engine, image, width, height, adjustments, mask = null, frameAspect = undefined, textures = {}) {
  gradeRenderer.setEngine(engine);
  const out = gradeRenderer.renderGraded(image, width, height, adjustments, mask, frameAspect, textures);
  return pixelsOf(out).data;
}

/** Test geometry: layers as they are, the picture filling the layer's box, the whole photo as the window. */
const geometry = {
  layers: (spread) => spread.nodes,
  imageBox: (layer) => layer.transform,
  textureFrame: () => ({ x: 0, y: 0, width: 1, height: 1, flipX: false }),
};
const views = new Map();
const viewStore = createDocumentStore();

function GradedView({ document, spread, density, id }) {
  const { hrefs, errors } = graded.useGradedPhotos(document, spread, density, { geometry, store: viewStore });
  return (
    <div data-view={id}>
      {spread.nodes.map((layer) => (
        <img key={layer.id} data-layer={layer.id} alt="" src={hrefs[layer.id] ?? undefined} data-error={errors[layer.id]?.message ?? ''} />
      ))}
    </div>
  );
}

/** Mounts a view of `spread` under `id`; answers nothing. */
function mountView(id, document, spread, density = 1) {
  const el = globalThis.document.createElement('div');
  globalThis.document.body.append(el);
  const root = createRoot(el);
  root.render(<GradedView document={document} spread={spread} density={density} id={id} />);
  views.set(id, { root, el });
}

function unmountView(id) {
  const view = views.get(id);
  view?.root.unmount();
  view?.el.remove();
  views.delete(id);
}

window.__grade = {
  graded, findFilmOverlay, mountView, unmountView, viewStore,
  gradeRenderer, SOFTWARE_MAX_EDGE, gradeImageData, applyHslRgb, linToOklab, srgbToLinear, registerCubeLut,
  lookRegistryVersion, pixelsOf, createCanvas, makePhoto, canvasOf, renderWith, photoUrl, pixelsAt,
};
