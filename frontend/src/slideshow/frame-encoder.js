// The MP4's frames: one canvas of the frame size drawn by the slideshow
// renderer from originals and encoded as JPEG.

import { allocCanvas, canvasBlob, releaseCanvas } from '../render/rasterize/canvases.js';
import { exportSourcesClear } from '../render/rasterize/sources.js';
import { SlideRenderCache, focusOfClip } from './cache.js';
import { drawSlideFrame } from './draw.js';
import { exportClipLoader } from './sources.js';
import { clipsAfter, frameClipIds, frameSizeOf, slideFrameAt, slideshowTimeline } from './timeline.js';
import { logoImageLoader } from './logo.js';
import { resourceUrlOf } from '../canvas/sources.js';

export const JPEG_QUALITY = 0.92;
/**
 * The pictures are prepared at the frame's size with room for the motion, so
 * frames sample them between 1:1 and about 3:4. There bilinear filtering
 * differs from the cubic one by less than the H.264 encoding loses (about
 * 37 dB PSNR on fine noise) and costs a quarter of it on the CPU.
 */
export const FRAME_SMOOTHING = 'medium';

/** {start (jobId), encode (frameIndex, timeMs) → JPEG bytes, dispose ()} */
export function videoFrameEncoder(document, show, onWarning = () => {}, { invoke, log = console, cacheOptions = {} } = {}) {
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
  return {
    start(id) {
      jobId = id;
    },
    async encode(frameIndex, timeMs) {
      const state = slideFrameAt(show, timeMs, timeline, focusOf);
      const next = clipsAfter(timeline, state, 1).filter((id) => !frameClipIds(state).includes(id));
      cache.prefetch(state, next);
      await cache.ensure(state);
      drawSlideFrame(out.ctx, state, cache, { smoothing: FRAME_SMOOTHING });
      const blob = await canvasBlob(out.canvas, 'image/jpeg', JPEG_QUALITY);
      if (!blob) throw new Error(`The frame could not be encoded as JPEG (${frame.width}×${frame.height})`);
      return new Uint8Array(await blob.arrayBuffer());
    },
    async dispose() {
      const requested = await loader.settle();
      cache.dispose();
      releaseCanvas(out.canvas);
      if (requested && jobId) await exportSourcesClear(jobId, invoke);
    },
  };
}
