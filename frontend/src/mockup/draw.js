// Drawing the album mockup on a 2D canvas: the backdrop, the album block
// with its shadow, and the page warped into the scene by a triangle mesh.

import {
  CLIP_GROW_PX, DEFAULT_OPTIONS, MOCKUP_WIDTH, PAGE_BLOCK_RGB, UNDER_LAYER_RGB,
  albumSize, captionLayout, createProjector, growTriangle, meshTriangles, paperById, projectedCorners,
  rgb, sceneById, sliderValue, spineStops, triangleAffine,
} from './geometry.js';

function makeCanvas(width, height, doc = globalThis.document) {
  if (typeof OffscreenCanvas === 'function' && !doc) return new OffscreenCanvas(width, height);
  const canvas = doc.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

const sizeOf = (image) => ({
  width: image.naturalWidth ?? image.videoWidth ?? image.width,
  height: image.naturalHeight ?? image.videoHeight ?? image.height,
});

/**
 * The page surface: the page picture with the spine shading (when it has a
 * fold) and the paper's sheen.
 */
export function pageSurface(image, { fold, spine, sheen }) {
  const { width: iw, height: ih } = sizeOf(image);
  const canvas = makeCanvas(iw, ih);
  const ctx = canvas.getContext('2d');
  ctx.drawImage(image, 0, 0, iw, ih);
  if (fold) {
    const half = 0.05 * iw;
    const x0 = iw / 2 - half;
    const band = ctx.createLinearGradient(x0, 0, x0 + 2 * half, 0);
    for (const [at, colour] of spineStops(spine)) band.addColorStop(at, colour);
    ctx.fillStyle = band;
    ctx.fillRect(x0, 0, 2 * half, ih);
  }
  const light = ctx.createLinearGradient(0, 0, iw, ih);
  light.addColorStop(0, `rgba(255, 255, 255, ${sheen})`);
  light.addColorStop(0.48, 'rgba(255, 255, 255, 0)');
  light.addColorStop(1, 'rgba(0, 0, 0, 0.04)');
  ctx.fillStyle = light;
  ctx.fillRect(0, 0, iw, ih);
  return canvas;
}

function polygon(ctx, points, dy = 0) {
  ctx.beginPath();
  points.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y + dy) : ctx.lineTo(p.x, p.y + dy)));
  ctx.closePath();
}

/**
 * Draws the mockup of `image` (the page picture) on `ctx` over W × H.
 * options: {scene, paper, spine, shadow, fold, caption}. Answers the
 * geometry drawn: {size, corners}.
 */
export function drawMockup(ctx, W, H, image, options = {}) {
  const scene = sceneById(options.scene ?? DEFAULT_OPTIONS.scene);
  const paper = paperById(options.paper ?? DEFAULT_OPTIONS.paper);
  const spine = sliderValue(options.spine, DEFAULT_OPTIONS.spine);
  const shadow = sliderValue(options.shadow, DEFAULT_OPTIONS.shadow);
  const fold = options.fold === true;
  const s = W / MOCKUP_WIDTH;

  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const backdrop = ctx.createRadialGradient(0.35 * W, 0.25 * H, 80 * s, 0.5 * W, 0.5 * H, 0.75 * W);
  backdrop.addColorStop(0, rgb(scene.inner));
  backdrop.addColorStop(scene.stop, rgb(scene.middle));
  backdrop.addColorStop(1, rgb(scene.outer));
  ctx.fillStyle = backdrop;
  ctx.fillRect(0, 0, W, H);

  const { width: iw, height: ih } = sizeOf(image);
  const size = albumSize(W, H, iw / ih, fold);
  const project = createProjector(scene, W, H, size);
  const corners = projectedCorners(project);
  const y = size.width / 1800;

  ctx.save();
  ctx.shadowColor = `rgba(0, 0, 0, ${(shadow / 100) * 0.65})`;
  ctx.shadowBlur = 64 * y;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 34 * y;
  ctx.fillStyle = rgb(UNDER_LAYER_RGB);
  polygon(ctx, corners, 22 * y);
  ctx.fill();
  ctx.restore();
  ctx.fillStyle = rgb(PAGE_BLOCK_RGB);
  polygon(ctx, corners, 12 * y);
  ctx.fill();

  const surface = pageSurface(image, { fold, spine, sheen: paper.sheen });
  for (const { src, dst } of meshTriangles(project, iw, ih)) {
    const m = triangleAffine(src, dst);
    if (!m) continue;
    ctx.save();
    polygon(ctx, growTriangle(dst, CLIP_GROW_PX));
    ctx.clip();
    ctx.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    ctx.drawImage(surface, 0, 0);
    ctx.restore();
  }
  // The copy is only needed for this drawing: its memory goes at once.
  surface.width = 0;
  surface.height = 0;

  const caption = typeof options.caption === 'string' ? options.caption : '';
  if (caption !== '') {
    const c = captionLayout(scene, W, H);
    ctx.font = c.font;
    ctx.fillStyle = c.color;
    ctx.textBaseline = 'alphabetic';
    ctx.textAlign = 'left';
    ctx.fillText(caption, c.x, c.y);
  }
  ctx.restore();
  return { size, corners };
}

/** A new canvas of W × H with the mockup drawn on it. */
export function mockupCanvas(W, H, image, options) {
  const canvas = makeCanvas(W, H);
  drawMockup(canvas.getContext('2d'), W, H, image, options);
  return canvas;
}

/** The canvas as PNG bytes; throws when the browser cannot encode it. */
export async function encodePng(canvas) {
  let blob;
  if (typeof canvas.convertToBlob === 'function') blob = await canvas.convertToBlob({ type: 'image/png' });
  else blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob || blob.type !== 'image/png') throw new Error(`The browser could not encode a ${canvas.width}×${canvas.height} PNG`);
  return new Uint8Array(await blob.arrayBuffer());
}

/** Loads the caption's face (weight 500) so that a drawing does not fall back to another face. */
export async function loadCaptionFont(fonts = globalThis.document?.fonts) {
  if (!fonts?.load) return;
  try {
    await fonts.load('500 20px "Space Grotesk"');
  } catch {
    // the caption is drawn in the fallback face
  }
}
