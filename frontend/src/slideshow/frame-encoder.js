// The MP4's frames: one canvas of the frame size drawn by the slideshow
// renderer from originals and encoded as JPEG, by a few Workers while the page
// draws the next frames, or by the page itself where Workers cannot encode.

import { allocCanvas, canvasBlob, releaseCanvas } from '../render/rasterize/canvases.js';
import { exportSourcesClear } from '../render/rasterize/sources.js';
import { SlideRenderCache, focusOfClip } from './cache.js';
import { drawSlideFrame } from './draw.js';
import { exportClipLoader } from './sources.js';
import { clipsAfter, frameClipIds, frameSizeOf, slideFrameAt, slideshowTimeline } from './timeline.js';
import { logoImageLoader } from './logo.js';
import { resourceUrlOf } from '../editor-state/sources.js';
import { startJpegWorkerPool } from './jpeg-pool.js';

export const JPEG_QUALITY = 0.92;
/**
 * The pictures are prepared at the frame's size with room for the motion, so
 * frames sample them between 1:1 and about 3:4. There bilinear filtering
 * differs from the cubic one by less than the H.264 encoding loses (about
 * 37 dB PSNR on fine noise) and costs a quarter of it on the CPU.
 */
export const FRAME_SMOOTHING = 'medium';
/**
 * Frames drawn and not yet taken by the backend while Workers encode: enough
 * to keep the page drawing while the workers encode and one frame travels,
 * little enough memory (about 8 MB of pixels a 1080p frame).
 */
export const FRAMES_IN_FLIGHT = 4;
/** Drawn frames wait for the page's own encoding, then one travels while the next is drawn. */
const PAGE_FRAMES_IN_FLIGHT = 2;

/** Encoding takes about three times as long as drawing; leave cores to the video encoder. */
const workerCount = () => Math.min(3, Math.max(1, (globalThis.navigator?.hardwareConcurrency || 4) - 2));

const canEncodeInWorkers = () => typeof Worker === 'function' && typeof createImageBitmap === 'function'
  && typeof OffscreenCanvas === 'function' && typeof ImageData === 'function';

function createJpegWorker() {
  return new Worker(new URL('./jpeg-worker.js', import.meta.url), { type: 'module', name: 'frame-jpeg' });
}

/**
 * {start (jobId), draw (frameIndex, timeMs) → {bytes: Promise of the JPEG
 * bytes} once the canvas is free for the next frame, encode (frameIndex,
 * timeMs) → JPEG bytes, framesInFlight, dispose ()}. `start` also starts the
 * JPEG workers; `workers: false` keeps the encoding on the page.
 */
export function videoFrameEncoder(document, show, onWarning = () => {}, { invoke, log = console, cacheOptions = {}, workers = true } = {}) {
  const frame = frameSizeOf(show);
  const timeline = slideshowTimeline(show);
  let jobId = null;
  const loader = exportClipLoader({ jobId: () => jobId, invoke, log });
  const cache = new SlideRenderCache({
    frame, scale: 1, loader, maxClips: 4, onWarning, log, loadImage: logoImageLoader({ resourceUrl: resourceUrlOf }), ...cacheOptions,
  });
  cache.setDocument(document, show);
  // Drawn by the CPU like the prepared pictures it is drawn from: a GPU
  // canvas is read back whole for every frame's JPEG, which took twice as
  // long as drawing and encoding on the CPU.
  const out = allocCanvas(frame.width, frame.height, { willRead: true });
  const focusOf = (clip) => focusOfClip(document, clip);
  const notEncoded = (cause) => new Error(`The frame could not be encoded as JPEG (${frame.width}×${frame.height})`, cause ? { cause } : undefined);
  let pool = null;
  let offscreen = null;
  let disposed = false;
  const api = {
    framesInFlight: PAGE_FRAMES_IN_FLIGHT,
    async start(id) {
      jobId = id;
      if (!workers || !canEncodeInWorkers()) return;
      const started = await startJpegWorkerPool({
        size: workerCount(), quality: JPEG_QUALITY, createWorker: createJpegWorker, log,
        testBitmap: () => createImageBitmap(new ImageData(16, 16)),
      });
      if (disposed || !started) {
        started?.dispose();
        return;
      }
      // The frames are drawn on an OffscreenCanvas whose pixels are handed
      // to a worker whole: copying a page canvas into a bitmap cost as much
      // as encoding it here.
      const canvas = new OffscreenCanvas(frame.width, frame.height);
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      if (!ctx || typeof canvas.transferToImageBitmap !== 'function') {
        started.dispose();
        return;
      }
      pool = started;
      offscreen = { canvas, ctx };
      releaseCanvas(out.canvas);
      api.framesInFlight = FRAMES_IN_FLIGHT;
    },
    async draw(frameIndex, timeMs) {
      const state = slideFrameAt(show, timeMs, timeline, focusOf);
      const next = clipsAfter(timeline, state, 1).filter((id) => !frameClipIds(state).includes(id));
      cache.prefetch(state, next);
      await cache.ensure(state);
      if (pool) {
        drawSlideFrame(offscreen.ctx, state, cache, { smoothing: FRAME_SMOOTHING });
        // The pixels go to a worker; the canvas starts the next frame blank.
        const bitmap = offscreen.canvas.transferToImageBitmap();
        const bytes = pool.encode(bitmap).catch((error) => { throw notEncoded(error); });
        bytes.catch(() => {}); // answered by whoever awaits the bytes
        return { bytes };
      }
      drawSlideFrame(out.ctx, state, cache, { smoothing: FRAME_SMOOTHING });
      const blob = await canvasBlob(out.canvas, 'image/jpeg', JPEG_QUALITY);
      if (!blob) throw notEncoded();
      return { bytes: Promise.resolve(new Uint8Array(await blob.arrayBuffer())) };
    },
    async encode(frameIndex, timeMs) {
      const { bytes } = await api.draw(frameIndex, timeMs);
      return bytes;
    },
    async dispose() {
      disposed = true;
      pool?.dispose();
      pool = null;
      const requested = await loader.settle();
      cache.dispose();
      releaseCanvas(out.canvas);
      releaseCanvas(offscreen?.canvas);
      if (requested && jobId) await exportSourcesClear(jobId, invoke);
    },
  };
  return api;
}
