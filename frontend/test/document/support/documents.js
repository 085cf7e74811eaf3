// Sample documents for the document tests.
import { createDocument, createPhotoNode, createTextNode } from '../../../src/document/model.js';
import { photoAsset } from './builders.js';

/** An album with `inner` inner spreads, `layers` photo layers on each and `assets` photos. */
export function sampleAlbum({ inner = 2, layers = 3, assets = 2 } = {}) {
  const doc = createDocument({
    name: 'Wedding',
    brideName: 'Ngọc',
    groomName: 'Minh',
    dpi: 300,
    bleedMm: 3,
    safeZoneMm: 10,
    pageWidthMm: 300,
    pageHeightMm: 300,
    innerSpreadCount: inner,
  });
  doc.assets = Array.from({ length: assets }, (_, i) => photoAsset(`asset-${i}`));
  doc.spreads.forEach((spread) => {
    spread.nodes = Array.from({ length: layers }, (_, i) => {
      const node =
        i % 3 === 2
          ? createTextNode({ name: 'Title', transform: { x: 10 * i, y: 20, width: 300, height: 60 }, text: 'Minh & Ngọc', fontFamily: 'Montserrat', fontSize: 40 })
          : createPhotoNode({ name: `Photo ${i}`, transform: { x: 10 * i, y: 10, width: 400, height: 300 }, assetId: `asset-${i % Math.max(assets, 1)}` });
      node.zIndex = i + 1;
      return node;
    });
  });
  return doc;
}
