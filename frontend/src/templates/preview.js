// The picture of a template and the image reader of a save: a scratch album
// holding only the template, drawn by the print rasterizer and encoded as a
// JPEG at most 640 px on its long side; template images read from data, blob
// and asset URLs of the app's user folders only.

import { createDocument, spreadSurfaceKind } from '../document/model.js';
import { assetUrlToPath, isAssetUrl } from '../invoke-core/bridge.js';
import { applyTemplateToSpread } from './apply.js';
import { TemplateAssetError } from './document.js';
import { PREVIEW_EDGE, previewJpeg } from '../render/preview-jpeg.js';

/** The id of the picture that stands in a template's photo frames in its preview. */
export const SLOT_ASSET_ID = 'template-slot';
/** Its tone: the mid grey that photo slots show, dark enough under the light titles made for photos. */
export const SLOT_TONE = '#8c8984';

/**
 * The preview's spread with a picture in every photo frame the template
 * leaves empty (frames, page-filling backgrounds and the blurred backgrounds
 * that follow a frame), so that the tile shows where the photos go and the
 * light text meant to stand on them; `slotUrl` is that picture's address.
 */
export function withSlotPictures(document, spreadId, slotUrl) {
  const slot = {
    id: SLOT_ASSET_ID, name: '', originalPath: '', width: 8, height: 8, rating: 0, rejected: false, isBlackAndWhite: false,
    previewUrl: slotUrl, thumbUrl: slotUrl,
  };
  const empty = (n) => n?.type === 'photo' && !(typeof n.assetId === 'string' && n.assetId !== '');
  const fill = (nodes) => nodes.map((n) => (empty(n) ? { ...n, assetId: SLOT_ASSET_ID } : n));
  return {
    ...document,
    assets: [...(document.assets ?? []).filter((a) => a.id !== SLOT_ASSET_ID), slot],
    spreads: document.spreads.map((s) => (s.id === spreadId ? { ...s, nodes: fill(s.nodes) } : s)),
  };
}

/** The slot picture as a PNG address, drawn on a small canvas of the page. */
function slotPictureUrl() {
  const canvas = globalThis.document.createElement('canvas');
  canvas.width = 8;
  canvas.height = 8;
  const g = canvas.getContext('2d');
  g.fillStyle = SLOT_TONE;
  g.fillRect(0, 0, 8, 8);
  return canvas.toDataURL('image/png');
}

/**
 * The scratch album showing a template: {document, spread}; `locale` words
 * what the blank album lacks. With `slotUrl` its empty photo frames show that
 * picture (withSlotPictures).
 */
export function previewAlbum(layout, stored, { locale = 'vi', slotUrl = null } = {}) {
  const spreadTemplate = layout.pageMode === 'spread';
  const widthMm = (spreadTemplate ? layout.width / 2 : layout.width) / 3;
  const heightMm = layout.height / 3;
  const doc = createDocument({
    name: stored?.name ?? layout.provenance?.templateName ?? '', innerSpreadCount: 1, pageWidthMm: widthMm, pageHeightMm: heightMm,
    dpi: 300, bleedMm: 0, safeZoneMm: 0,
  });
  const spread = doc.spreads.find((s) => spreadSurfaceKind(s) === (spreadTemplate ? 'innerSpread' : 'frontCover'));
  const command = applyTemplateToSpread(doc, spread.id, layout, { target: 'surface', mode: 'replace', fillAssetIds: [], locale });
  let document = command.apply(doc);
  if (slotUrl) document = withSlotPictures(document, spread.id, slotUrl);
  return { document, spread: document.spreads.find((s) => s.id === spread.id) };
}

/** JPEG bytes of a template, at most 640 px on the long side; its photo frames show as grey slots. */
export async function renderTemplatePreview(layout, stored, options = {}) {
  const { document, spread } = previewAlbum(layout, stored, { ...options, slotUrl: slotPictureUrl() });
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
