// The picture of a template and the image reader of a save: a scratch album
// holding only the template, drawn by the print rasterizer and encoded as a
// JPEG at most 640 px on its long side; template images read from data, blob
// and asset URLs of the app's user folders only.

import { createDocument, spreadSurfaceKind } from '../document/model.js';
import { assetUrlToPath, isAssetUrl } from '../invoke-core/bridge.js';
import { applyTemplateToSpread } from './apply.js';
import { TemplateAssetError } from './document.js';
import { PREVIEW_EDGE, previewJpeg } from '../render/preview-jpeg.js';

/** The scratch album showing a template: {document, spread}; `locale` words what the blank album lacks. */
export function previewAlbum(layout, stored, { locale = 'vi' } = {}) {
  const spreadTemplate = layout.pageMode === 'spread';
  const widthMm = (spreadTemplate ? layout.width / 2 : layout.width) / 3;
  const heightMm = layout.height / 3;
  const doc = createDocument({
    name: stored?.name ?? layout.provenance?.templateName ?? '', innerSpreadCount: 1, pageWidthMm: widthMm, pageHeightMm: heightMm,
    dpi: 300, bleedMm: 0, safeZoneMm: 0,
  });
  const spread = doc.spreads.find((s) => spreadSurfaceKind(s) === (spreadTemplate ? 'innerSpread' : 'frontCover'));
  const command = applyTemplateToSpread(doc, spread.id, layout, { target: 'surface', mode: 'replace', fillAssetIds: [], locale });
  const document = command.apply(doc);
  return { document, spread: document.spreads.find((s) => s.id === spread.id) };
}

/** JPEG bytes of a template, at most 640 px on the long side. */
export async function renderTemplatePreview(layout, stored, options = {}) {
  const { document, spread } = previewAlbum(layout, stored, options);
  const { rasterizeSpread } = await import('../render/rasterize/index.js');
  const longest = Math.max(layout.width, layout.height);
  const { canvas } = await rasterizeSpread(document, spread, { pixelsPerUnit: PREVIEW_EDGE / longest, area: 'trim', imageSource: 'proxy' });
  try {
    return await previewJpeg(canvas, canvas.width, canvas.height);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

const under = (path, root) => typeof root === 'string' && root !== '' && path.startsWith(root.endsWith('/') ? root : `${root}/`);

/**
 * The image reader of a save: blob URLs and asset URLs of files in the
 * app's user assets, user templates or generated folders are read; any
 * other address stops the save.
 */
export function templateImageReader(paths, fetchImpl = globalThis.fetch) {
  const allowed = [`${paths.dataDir}/user-assets`, `${paths.dataDir}/user-templates`, `${paths.cacheDir}/generated`];
  return async (url) => {
    if (url.startsWith('blob:')) {
      // read below
    } else if (isAssetUrl(url)) {
      const path = assetUrlToPath(url);
      if (!path || path.split('/').includes('..') || !allowed.some((root) => under(path, root))) {
        throw new TemplateAssetError('A template can only hold images from the app’s own folders', url);
      }
    } else {
      throw new TemplateAssetError('A template cannot hold an image from this address', url);
    }
    const response = await fetchImpl(url);
    if (!response.ok) throw new Error(`Cannot read template asset (${response.status})`);
    return { bytes: new Uint8Array(await response.arrayBuffer()), contentType: response.headers.get('content-type') };
  };
}
