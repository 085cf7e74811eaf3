// Graded photo bitmaps: the pipeline's inputs, the bitmap and URL makers
// with their cache, and the canvas hook.
export {
  gradePhotoBitmap, gradedPhotoUrl, unknownLookIds, retainGradedPhotoUrl, gradedCacheStats,
} from './bitmaps.js';
export {
  ImageLoadError, loadImage, loadableImageUrl, assetImageUrl, photoSourceUrl, loadSubjectMask, loadFilmTextures,
  textureFrameOf, assetImageGeneration, raiseAssetImageGeneration, UNIT_FRAME,
} from './inputs.js';
export {
  SIZE_BUCKETS, bucketedSize, fnv1a32, gradeKey, maskKey, frameKey, gradedCacheKey, saliencyEllipse,
} from './keys.js';
export { useGradedPhotos, gradedPhotoRequests } from './use-graded-photos.js';
