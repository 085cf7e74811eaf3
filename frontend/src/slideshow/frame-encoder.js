// The MP4's frames: one canvas of the frame size drawn by the slideshow
// renderer from originals and encoded as JPEG, by a few workers at the same
// time where the engine allows (else on the page).

import { allocCanvas, canvasBlob, releaseCanvas } from '../render/rasterize/canvases.js';
import { exportSourcesClear } from '../render/rasterize/sources.js';
import { call } from '../invoke-core/bridge.js';
import { SlideRenderCache, focusOfClip } from './cache.js';
import { drawSlideFrame } from './draw.js';
import { exportClipLoader } from './sources.js';
import { clipsAfter, frameClipIds, frameSizeOf, slideFrameAt, slideshowTimeline } from './timeline.js';
import { logoImageLoader } from './logo.js';
import { canEncodeInWorkers, jpegWorkers } from './jpeg-workers.js';
import { resourceUrlOf } from '../canvas/sources.js';

export const JPEG_QUALITY = 0.92;
/** JPEG workers of an export; each holds one frame picture at a time. */
export const JPEG_WORKERS = 3;
/**
 * The pictures are prepared at the frame's size with room for the motion, so
 * frames sample them between 1:1 and about 3:4. There bilinear filtering
 * differs from the cubic one by less than the H.264 encoding loses (about
 * 37 dB PSNR on fine noise) and costs a quarter of it on the CPU.
 */
export const FRAME_SMOOTHING = 'medium';

/**
 * {depth (frames worth asking for ahead), start (jobId), encode (frameIndex,
 * timeMs) → JPEG bytes, dispose ()}. Frames are drawn one after another in
 * the order they are asked for; with workers their encoding overlaps.
 */
export function videoFrameEncoder(document, show, onWarning = () => {}, {
  invoke = call, log = console, cacheOptions = {}, workers = canEncodeInWorkers() ? JPEG_WORKERS : 0, makeWorkers = jpegWorkers,
} = {}) {
  const frame = frameSizeOf(show);
  const timeline = slideshowTimeline(show);
  let jobId = null;
  const loader = exportClipLoader({ jobId: () => jobId, invoke, log });
  const cache = new SlideRenderCache({
    frame, scale: 1, loader, maxClips: 4, onWarning, log, loadImage: logoImageLoader({ resourceUrl: resourceUrlOf }), ...cacheOptions,
  });
  cache.setDocument(document, show);
  // Drawn by the CPU like the prepared pictures it is drawn from: a GPU
  // canvas would be read back whole for every frame, and with software GL a
  // long export on one brought the page's web process down.
  const out = allocCanvas(frame.width, frame.height, { willRead: true });
  const focusOf = (clip) => focusOfClip(document, clip);
  const pool = workers > 0 ? makeWorkers(workers) : null;
  let drawing = Promise.resolve();
  const draw = async (frameIndex, timeMs) => {
    const state = slideFrameAt(show, timeMs, timeline, focusOf);
    const next = clipsAfter(timeline, state, 1).filter((id) => !frameClipIds(state).includes(id));
    cache.prefetch(state, next);
    await cache.ensure(state);
    drawSlideFrame(out.ctx, state, cache, { smoothing: FRAME_SMOOTHING });
    if (pool) return createImageBitmap(out.canvas);
    const blob = await canvasBlob(out.canvas, 'image/jpeg', JPEG_QUALITY);
    if (!blob) throw new Error(`The frame could not be encoded as JPEG (${frame.width}×${frame.height})`);
    return new Uint8Array(await blob.arrayBuffer());
  };
  return {
    depth: pool ? workers + 1 : 1,
    start(id) {
      jobId = id;
    },
    encode(frameIndex, timeMs) {
      const drawn = drawing.then(() => draw(frameIndex, timeMs));
      drawing = drawn.then(() => {}, () => {});
      return pool ? drawn.then((picture) => pool.encode(picture, JPEG_QUALITY)) : drawn;
    },
    async dispose() {
      await drawing;
      pool?.dispose();
      const requested = await loader.settle();
      cache.dispose();
      releaseCanvas(out.canvas);
      if (requested && jobId) await exportSourcesClear(jobId, invoke);
    },
  };
}
