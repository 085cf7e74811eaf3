// The inputs of a graded photo: which file of an asset to read, decoded
// images (cached), the subject mask, the film texture images and the frame
// window a layer shows. Only pictures of the application itself are loaded:
// its own origin, local files through the asset path, data: and blob: URLs;
// documents may carry other URLs, which are refused.

import { APP_ORIGIN, fileUrl, isDesktopApp, assetUrlToPath } from '../../invoke-core/bridge.js';
import { isSubjectProtectionActive } from '../../color/grade-rules.js';
import { num } from '../../color/grade-math.js';
import { findFilmOverlay, filmOverlayUrl } from '../film-overlays.js';
import { saliencyEllipse } from './keys.js';

/** A picture that could not be loaded or decoded, or a URL that is not loaded at all. */
export class ImageLoadError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'ImageLoadError';
    this.code = code;
  }
}

export const UNIT_FRAME = Object.freeze({ x: 0, y: 0, width: 1, height: 1, flipX: false });

/** Raised after proxies are rebuilt so that the web view reads the new files. */
let generation = 0;
export const assetImageGeneration = () => generation;
export function raiseAssetImageGeneration() {
  generation += 1;
  return generation;
}

const pageOrigin = () => globalThis.location?.origin ?? null;
const hasText = (v) => typeof v === 'string' && v !== '';

/**
 * The URL to load for a picture reference: the same text for the page's
 * own pictures, our asset form for the older asset forms; null for any
 * other (remote) URL.
 */
export function loadableImageUrl(url) {
  if (!hasText(url)) return null;
  if (url.startsWith('data:image/') || url.startsWith('blob:')) return url;
  if (url.startsWith('/') && !url.startsWith('//')) return url;
  const path = assetUrlToPath(url);
  if (path !== null && !url.startsWith(`${APP_ORIGIN}/`)) return fileUrl(path);
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  const origin = parsed.protocol === 'nubo:' ? `nubo://${parsed.host}` : parsed.origin;
  if (origin === APP_ORIGIN || (pageOrigin() && origin === pageOrigin())) return url;
  return null;
}

const IMAGE_CACHE_SIZE = 48;
const images = new Map();

function decodeImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.decoding = 'async';
    if (/^[a-z][a-z0-9+.-]*:/i.test(url) && !url.startsWith('data:') && !url.startsWith('blob:')) {
      let origin = null;
      try {
        origin = new URL(url).origin;
      } catch {
        origin = null;
      }
      if (origin !== pageOrigin()) img.crossOrigin = 'anonymous';
    }
    img.onload = () => {
      img.decode().then(() => resolve(img), (error) => reject(new ImageLoadError('decode_failed', `Image decode failed: ${error?.message ?? error}`)));
    };
    img.onerror = () => reject(new ImageLoadError('load_failed', `Image failed to load: ${url}`));
    img.src = url;
  });
}

/**
 * A decoded image of a URL (a promise), from an LRU of 48: a hit moves to
 * the front; a failure leaves the cache. Remote URLs are refused.
 */
export function loadImage(url) {
  const target = loadableImageUrl(url);
  if (target === null) return Promise.reject(new ImageLoadError('remote_refused', `Image not loaded from outside the application: ${url}`));
  const cached = images.get(target);
  if (cached) {
    images.delete(target);
    images.set(target, cached);
    return cached;
  }
  const promise = decodeImage(target);
  images.set(target, promise);
  promise.catch(() => {
    if (images.get(target) === promise) images.delete(target);
  });
  while (images.size > IMAGE_CACHE_SIZE) images.delete(images.keys().next().value);
  return promise;
}

/**
 * A URL of an asset's thumbnail ("thumb") or proxy ("proxy"): its own file
 * paths first (in the desktop app), then the URL fields it carries; null
 * when it has none. Blob URLs stored in a document are never used.
 */
export function assetImageUrl(asset, kind) {
  if (!asset) return null;
  const paths = kind === 'thumb' ? [asset.thumbPath, asset.proxyPath] : [asset.proxyPath, asset.thumbPath];
  if (isDesktopApp()) {
    const path = paths.find((p) => hasText(p) && p.startsWith('/'));
    if (path) return `${fileUrl(path)}${generation > 0 ? `?g=${generation}` : ''}`;
  }
  const urls = kind === 'thumb' ? [asset.thumbUrl, asset.previewUrl] : [asset.previewUrl, asset.thumbUrl];
  return urls.find((u) => hasText(u) && !u.startsWith('blob:')) ?? null;
}

/** The thumbnail for small pictures (long edge up to 320 px), else the proxy. */
export const photoSourceUrl = (asset, longEdgePx) => assetImageUrl(asset, longEdgePx <= 320 ? 'thumb' : 'proxy');

/**
 * The subject mask of a grade: null unless motion blur keeps the subject;
 * the cut-out ("matte") when it loads, else the saliency ellipse, else null.
 */
export async function loadSubjectMask(asset, adjustments, onFailure = () => {}) {
  if (!isSubjectProtectionActive(adjustments)) return null;
  if (hasText(asset?.subjectCutoutUrl)) {
    try {
      return { kind: 'matte', image: await loadImage(asset.subjectCutoutUrl) };
    } catch (error) {
      onFailure(asset.subjectCutoutUrl, error);
    }
  }
  const ellipse = saliencyEllipse(asset);
  return ellipse ? { kind: 'ellipse', ...ellipse } : null;
}

/**
 * The leak and dust overlay images a grade names ({textures, failed}); a
 * texture that does not load is left out (the built-in effect stands in)
 * and reported through onFailure.
 */
export async function loadFilmTextures(adjustments, onFailure = () => {}, frame = UNIT_FRAME) {
  let failed = false;
  const load = async (overlay) => {
    if (!overlay) return null;
    const url = filmOverlayUrl(overlay.id);
    try {
      return { key: overlay.id, image: await loadImage(url) };
    } catch (error) {
      failed = true;
      onFailure(url, error);
      return null;
    }
  };
  const [leak, dust] = await Promise.all([
    load(num(adjustments?.lightLeak) > 0 ? findFilmOverlay(adjustments?.lightLeakTexture, 'leak') : null),
    load(num(adjustments?.dustScratches) > 0 ? findFilmOverlay(adjustments?.dustTexture, 'dust') : null),
  ]);
  return { textures: { leak, dust, frame }, failed };
}

/**
 * The part of the photo a frame shows, in fractions of the photo, from the
 * picture's box and the window it is seen through (both in layout units).
 */
export function textureFrameOf(image, window, flipX) {
  if (!(image?.width > 0 && image?.height > 0) || !window) return { ...UNIT_FRAME };
  return {
    x: (window.x - image.x) / image.width,
    y: (window.y - image.y) / image.height,
    width: window.width / image.width,
    height: window.height / image.height,
    flipX: Boolean(flipX),
  };
}
