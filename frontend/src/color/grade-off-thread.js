// Grades for the screens off the page's thread. Where the web view's WebGL
// is drawn in software (a machine without a GPU: the shell says so), one
// grade of a screen-sized photo costs the page's only thread a second or
// more, and the first ones ten or more while the software GL compiles its
// shader variants: every click and key waits behind it (a template
// double-clicked after one with a blurred background applied many seconds
// late). There the screens' grades run in a worker with the software grade
// instead, and the page stays free. Export keeps the page's own renderer.

import { gradePlan, imageSize } from './grade-plan.js';
import { planForTransfer } from './grade-request.js';
import { ColorPipelineError } from './errors.js';

let worker = null;
let broken = false;
let serial = 0;
const pending = new Map();

/**
 * True when the screens' grades go to the worker: software GL here, and the
 * page can start it (a script that cannot name the worker's file, such as
 * code injected into the page, keeps the page's grader).
 */
export function gradesOffThread() {
  if (broken || globalThis.__nuboGraphics?.softwareGl !== true) return false;
  if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function' || typeof createImageBitmap !== 'function') return false;
  try {
    gradingWorker();
    return true;
  } catch (error) {
    console.warn('Photo grading stays on the page: the grading worker cannot start', error);
    broken = true;
    return false;
  }
}

function failAll(error) {
  for (const { reject } of pending.values()) reject(error);
  pending.clear();
}

function gradingWorker() {
  if (worker) return worker;
  worker = new Worker(new URL('./grade-worker.js', import.meta.url), { type: 'module', name: 'grade' });
  worker.onmessage = ({ data }) => {
    const waiting = pending.get(data.id);
    if (!waiting) return;
    pending.delete(data.id);
    if (data.error) waiting.reject(new ColorPipelineError(data.error.code, data.error.message));
    else waiting.resolve(data.blob ?? data.bitmap);
  };
  worker.onerror = (event) => {
    // A worker that cannot run hands the screens back to the page's renderer.
    console.warn('Photo grading moves back to the page: the grading worker failed', event?.message ?? event);
    broken = true;
    worker?.terminate();
    worker = null;
    failAll(new ColorPipelineError('webgl_unavailable', 'The grading worker failed'));
  };
  return worker;
}

const bitmapOf = (image, options) => (options ? createImageBitmap(image, options) : createImageBitmap(image));

/**
 * Grades `image` (an image element or canvas) into round(width) ×
 * round(height) on the worker, as the page's renderer would (a source over
 * twice the output is scaled to twice the output first, with high quality).
 * `mask` and `textures` as the renderer takes them. With `encode` ({type,
 * quality}) answers a Blob, else an ImageBitmap. Throws `ColorPipelineError`
 * ("unknown_lut" for a table id that does not resolve, before any work).
 */
export async function gradeOffThread(image, adjustments, width, height, { mask = null, textures = {}, encode = null } = {}) {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  const [iw, ih] = imageSize(image);
  if (!(iw > 0 && ih > 0)) throw new ColorPipelineError('too_large', 'The photo has no pixels');
  const scaled = iw > 2 * w || ih > 2 * h ? [Math.round(2 * w), Math.round(2 * h)] : null;
  const [sw, sh] = scaled ?? [iw, ih];
  // The plan resolves the look tables here, where they are registered; an unknown id fails before any work.
  const plan = gradePlan(adjustments, { width: w, height: h, srcWidth: sw, srcHeight: sh, frameAspect: iw / ih, mask, textures });
  const transfer = [];
  const send = async (picture, options) => {
    const bitmap = await bitmapOf(picture, options);
    transfer.push(bitmap);
    return bitmap;
  };
  const source = await send(image, scaled ? { resizeWidth: sw, resizeHeight: sh, resizeQuality: 'high' } : undefined);
  const sentMask = mask?.kind === 'matte' ? { kind: 'matte', image: mask.image && plan.subjectProtectionActive ? await send(mask.image) : null } : mask;
  const sentTextures = { frame: textures?.frame };
  for (const kind of ['leak', 'dust']) {
    if (plan[kind] && textures?.[kind]?.image) sentTextures[kind] = { key: textures[kind].key, image: await send(textures[kind].image) };
  }
  const request = {
    source, adjustments, width: w, height: h, frameAspect: iw / ih, plan: planForTransfer(plan), mask: sentMask, textures: sentTextures,
  };
  serial += 1;
  const id = serial;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    try {
      gradingWorker().postMessage({ id, request, encode }, transfer);
    } catch (error) {
      pending.delete(id);
      transfer.forEach((b) => b.close?.());
      reject(error);
    }
  });
}

/** The worker's picture as a new 2D canvas (for the rasterizer, which draws and releases canvases). */
export function canvasOfBitmap(bitmap, createCanvas) {
  const canvas = createCanvas(bitmap.width, bitmap.height);
  const ctx = canvas?.getContext('2d');
  if (!ctx) {
    bitmap.close?.();
    throw new ColorPipelineError('too_large', `Cannot allocate a ${bitmap.width}×${bitmap.height} canvas`);
  }
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close?.();
  return canvas;
}
