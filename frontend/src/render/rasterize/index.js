// The print rasterizer: a spread, its background alone or one of its layers
// drawn into a 2D canvas at print resolution, following the spread
// renderer's picture exactly. Every output (page export, PSD, social images,
// slideshow frames, spread thumbnails) comes through here. Export code loads
// it through `loadRasterizer` (./loader.js); thumbnails import it directly.
export {
  rasterizeSpread, rasterizeSpreadInBands, rasterizeBackground, rasterizeLayer, createWarningSink, BAND_ROWS,
} from './drawing.js';
export { outputFrame, pixelRect, checkPixelsPerUnit, MAX_CANVAS_PIXELS } from './frame.js';
export { boxBlurWidth, blurAlphaPlane, dilateAlphaPlane, effectPixels, blurReach } from './alpha-planes.js';
export {
  withSourceNamespace, makeSourceNamespaceId, checkSourceJobId, prepareExportImage, prepareSubjectMask, exportSourcesClear, JOB_ID_PATTERN,
} from './sources.js';
export {
  RenderError, OriginalSourceError, ExportSvgError, FontReadyError, FontSentinelError, RendererUnavailableError,
  RENDER_ABORTED, THUMBNAIL_ABORTED, isAbortError,
} from './errors.js';
export { spreadThumbnail, thumbnailKey, cyrb53, thumbnailQueueStats, clearSpreadThumbnails } from './thumbnails.js';
export { rasterErrorText, rasterWarningText, rasterTexts } from './texts.js';
