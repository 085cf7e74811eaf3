// Where clip pictures come from: photo proxies and spreads drawn from proxies
// for the preview; originals prepared at the needed size and spreads drawn
// from originals for the MP4.

import { fileUrl } from '../invoke-core/bridge.js';
import { loadImage, photoSourceUrl } from '../render/graded/inputs.js';
import { loadRasterizer } from '../render/rasterize/loader.js';
import { OriginalSourceError } from '../render/rasterize/errors.js';
import { MAX_LONG_EDGE, MIN_LONG_EDGE, prepareExportImage } from '../render/rasterize/sources.js';

export class SlideSourceError extends Error {
  constructor(code, message, subject = null) {
    super(message);
    this.name = 'SlideSourceError';
    this.code = code;
    this.subject = subject;
  }
}

const photoName = (asset) => asset?.name || (asset?.originalPath ? String(asset.originalPath).split('/').pop() : String(asset?.id ?? ''));
const sizeOf = (image) => ({ width: image.naturalWidth || image.width, height: image.naturalHeight || image.height });
const longSide = (spread) => Math.max(spread.widthPx ?? spread.widthMm ?? 1, spread.heightPx ?? spread.heightMm ?? 1);

async function rasterizer() {
  try {
    return await loadRasterizer();
  } catch (error) {
    throw new SlideSourceError('rendererUnavailable', String(error?.message ?? error), String(error?.message ?? error));
  }
}

async function drawSpread(document, spreadId, longEdge, options) {
  const spread = (document?.spreads ?? []).find((s) => s.id === spreadId);
  if (!spread) throw new SlideSourceError('sourceUnavailable', `Spread ${spreadId} no longer exists`, spreadId);
  const r = await rasterizer();
  const { outputFrame } = r;
  // The spread's longer side in its own units: measure it once at 1 px per unit.
  const unit = outputFrame(document, spread, { pixelsPerUnit: 1, area: 'trim' });
  const ppu = longEdge / Math.max(unit.box.width, unit.box.height);
  const out = await r.rasterizeSpread(document, spread, { pixelsPerUnit: ppu, area: 'trim', ...options });
  return { image: out.canvas, width: out.widthPx, height: out.heightPx, owned: true };
}

async function proxyOf(asset, longEdge) {
  const url = photoSourceUrl(asset, longEdge);
  if (!url) throw new SlideSourceError('sourceUnavailable', `Photo ${photoName(asset)} has no displayable proxy`, photoName(asset));
  try {
    const image = await loadImage(url);
    return { image, ...sizeOf(image) };
  } catch (error) {
    throw new SlideSourceError('sourceUnavailable', `Photo ${photoName(asset)} could not be loaded`, photoName(asset));
  }
}

/** The preview's loader: proxies, and spreads drawn from proxies. */
export function previewClipLoader() {
  return {
    async load(document, source, longEdge) {
      if (source?.kind === 'spread') return drawSpread(document, source.spreadId, longEdge, { imageSource: 'proxy' });
      const asset = (document?.assets ?? []).find((a) => a.id === source?.assetId);
      if (!asset) throw new SlideSourceError('sourceUnavailable', `Photo ${source?.assetId} no longer exists`, String(source?.assetId));
      return proxyOf(asset, longEdge);
    },
    dispose() {},
  };
}

const proxyEdgeOf = (asset) => {
  const w = asset?.proxyWidth;
  const h = asset?.proxyHeight;
  return Number.isFinite(w) && Number.isFinite(h) ? Math.max(w, h) : 0;
};

/** The long edge a photo needs: the requested edge limited by the photo's own, within 16..20,000. */
export function neededLongEdge(asset, requested) {
  const own = Math.max(asset?.width ?? 0, asset?.height ?? 0);
  const edge = own > 0 ? Math.min(requested, own) : requested;
  return Math.min(MAX_LONG_EDGE, Math.max(MIN_LONG_EDGE, Math.ceil(edge)));
}

/**
 * The MP4's loader: originals prepared by the backend under the video job's
 * id (proxies when large enough), spreads drawn from originals. `jobId()`
 * answers the job id once the job exists.
 */
export function exportClipLoader({ jobId, invoke, log = console, loadPrepared = (path) => loadImage(fileUrl(path)) }) {
  const pending = new Set();
  let requested = false;
  const track = (promise) => {
    pending.add(promise);
    promise.then(() => pending.delete(promise), () => pending.delete(promise));
    return promise;
  };
  const job = () => {
    const id = jobId();
    if (!id) throw new Error('Video frame sources were requested before the MP4 job started');
    return id;
  };
  async function photo(document, source, requestedEdge, warn) {
    const asset = (document?.assets ?? []).find((a) => a.id === source?.assetId);
    if (!asset) throw new SlideSourceError('sourceUnavailable', `Photo ${source?.assetId} no longer exists`, String(source?.assetId));
    const L = neededLongEdge(asset, requestedEdge);
    const name = photoName(asset);
    if (proxyEdgeOf(asset) >= L) return proxyOf(asset, L);
    if (typeof asset.originalPath !== 'string' || !asset.originalPath.startsWith('/')) {
      warn('originalMissingUsedProxy', name);
      return proxyOf(asset, L);
    }
    let prepared;
    try {
      const id = job();
      requested = true;
      prepared = await prepareExportImage({ originalPath: asset.originalPath, longEdgePx: L, jobId: id, format: 'jpeg' }, invoke);
    } catch (error) {
      const code = typeof error?.code === 'string' ? error.code : 'unknown';
      const kind = code === 'not_found' || code === 'desktop_only' ? 'missing' : code === 'unreachable' ? 'unreachable' : code === 'decode_failed' ? 'undecodable' : null;
      if (kind === null) throw new OriginalSourceError(code, asset.originalPath, `Original ${asset.originalPath} could not be prepared for the video (${code})`);
      log.warn?.(`Original of ${name} cannot be used for the video (${kind}), using the proxy`);
      if (kind === 'undecodable') warn('sourceUnavailable', asset.originalPath);
      else warn('originalMissingUsedProxy', name);
      return proxyOf(asset, L);
    }
    try {
      const image = await loadPrepared(prepared.path);
      return { image, ...sizeOf(image) };
    } catch {
      throw new OriginalSourceError('load_failed', prepared.path, `Prepared original of ${name} could not be loaded`);
    }
  }
  return {
    load(document, source, longEdge, warn = () => {}) {
      if (source?.kind === 'spread') {
        return track(Promise.resolve().then(() => {
          const id = job();
          requested = true;
          return drawSpread(document, source.spreadId, longEdge, { imageSource: 'original', sourceJobId: id });
        }));
      }
      return track(photo(document, source, longEdge, warn));
    },
    /** Waits for the loads; whether sources were requested from the backend. */
    async settle() {
      await Promise.allSettled([...pending]);
      return requested;
    },
    dispose() {},
  };
}

