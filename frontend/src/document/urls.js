// Which URLs from a document the renderer may load. Documents and templates
// come from outside (a client's project, a downloaded template), so a remote
// address in them would make the program fetch from the network while
// drawing and print whatever it answers. Only the application's own origin,
// its paths, local files through the asset protocol, `data:` and `blob:` are
// kept; anything else is dropped with one warning per address.

import { APP_ORIGIN, isAssetUrl } from '../invoke-core/bridge.js';

const warned = new Set();

function warnDropped(url, log) {
  const shown = url.length > 120 ? `${url.slice(0, 117)}...` : url;
  if (warned.has(shown)) return;
  if (warned.size > 500) warned.clear();
  warned.add(shown);
  log?.warn?.(`A remote or unknown address in the document was not loaded: ${shown}`);
}

/** True for a URL the renderer may load (see above). */
export function isLoadableDocumentUrl(url) {
  if (typeof url !== 'string' || url === '') return false;
  if (/[\u0000-\u001f]/.test(url)) return false;
  if (url.startsWith('data:') || url.startsWith('blob:')) return true;
  if (url.startsWith('/') && !url.startsWith('//')) return true;
  if (url.startsWith(`${APP_ORIGIN}/`)) return true;
  return isAssetUrl(url);
}

/**
 * The URL itself when it may be loaded; otherwise null, with a warning
 * (once per address) on `log`.
 */
export function loadableDocumentUrl(url, log = console) {
  if (typeof url !== 'string' || url === '') return null;
  if (isLoadableDocumentUrl(url)) return url;
  warnDropped(url, log);
  return null;
}

const IMAGE_DATA_URL = /^data:image\/(png|jpeg|webp|gif);base64,/i;

/** The raster fallback image of a text layer when it is one the renderer draws. */
export function rasterFallbackSrc(src, log = console) {
  if (typeof src !== 'string') return null;
  if (src.startsWith('data:')) return IMAGE_DATA_URL.test(src) ? src : null;
  if (src.startsWith('blob:')) return null;
  return loadableDocumentUrl(src, log);
}

/**
 * A copy of a document in which the URL fields the renderer reads (assets'
 * preview, thumbnail and cut-out URLs, image backgrounds, text fallbacks)
 * hold loadable URLs; others are emptied (a text's fallback record removed,
 * so its live text shows) with a warning. An element layer keeps its address
 * (it is the layer's only source and the layer must stay valid): the
 * renderer refuses to load it and warns. Untouched branches are shared.
 */
export function withoutRemoteUrls(document, log = console) {
  if (!document || typeof document !== 'object') return document;
  const keep = (url) => (typeof url !== 'string' || url === '' || isLoadableDocumentUrl(url) ? url : (warnDropped(url, log), ''));
  let assetsChanged = false;
  const assets = Array.isArray(document.assets)
    ? document.assets.map((asset) => {
        if (!asset || typeof asset !== 'object') return asset;
        const previewUrl = keep(asset.previewUrl);
        const thumbUrl = keep(asset.thumbUrl);
        const subjectCutoutUrl = keep(asset.subjectCutoutUrl);
        if (previewUrl === asset.previewUrl && thumbUrl === asset.thumbUrl && subjectCutoutUrl === asset.subjectCutoutUrl) return asset;
        assetsChanged = true;
        const out = { ...asset, previewUrl, thumbUrl };
        if (subjectCutoutUrl === '') delete out.subjectCutoutUrl;
        return out;
      })
    : document.assets;
  let spreadsChanged = false;
  const spreads = Array.isArray(document.spreads)
    ? document.spreads.map((spread) => {
        if (!spread || typeof spread !== 'object') return spread;
        let changed = false;
        let background = spread.background;
        if (background?.type === 'image' && keep(background.value) !== background.value) {
          background = { ...background, value: '' };
          changed = true;
        }
        const nodes = Array.isArray(spread.nodes)
          ? spread.nodes.map((node) => {
              const src = node?.type === 'text' ? node.rasterFallback?.src : undefined;
              if (typeof src === 'string' && keep(src) !== src) {
                changed = true;
                const { rasterFallback, useRasterFallback, ...rest } = node;
                return rest;
              }
              return node;
            })
          : spread.nodes;
        if (!changed) return spread;
        spreadsChanged = true;
        return { ...spread, background, nodes };
      })
    : document.spreads;
  if (!assetsChanged && !spreadsChanged) return document;
  return { ...document, assets, spreads };
}
