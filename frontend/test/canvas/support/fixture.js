// The canvas fixture: a 25 × 35 cm album (inner spread 500 × 350 mm, 1500 ×
// 1050 units with the fold at 750) with four photos, a text and a shape.
import { createDocument, createPhotoNode, createShapeNode, createTextNode } from '../../../src/document/model.js';

const svgPicture = (a, b) => `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="600" height="400"><defs><linearGradient id="g"><stop offset="0" stop-color="${a}"/><stop offset="1" stop-color="${b}"/></linearGradient></defs><rect width="600" height="400" fill="url(#g)"/><circle cx="300" cy="160" r="70" fill="#fff8"/></svg>`)}`;

export const T = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });

/** The album: covers and two inner spreads; the first inner spread holds the layers (ids p1…p4, t1, s1). */
export function fixtureAlbum({ extraInner = 1 } = {}) {
  const doc = createDocument({ innerSpreadCount: 1 + extraInner, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, name: 'Canvas', filePath: '/home/an/Albums/Canvas.nubo' });
  doc.assets = [1, 2, 3, 4, 5].map((i) => ({
    id: `a${i}`, name: `photo-${i}.jpg`, originalPath: `/photos/photo-${i}.jpg`, width: 600, height: 400, rating: 0,
    previewUrl: svgPicture(['#c96', '#69c', '#9c6', '#c69', '#6cc'][i - 1], '#223'),
  }));
  const spread = doc.spreads[1];
  const nodes = [
    { ...createPhotoNode({ name: 'Photo 1', transform: T(90, 90, 450, 300), assetId: 'a1' }), id: 'p1' },
    { ...createPhotoNode({ name: 'Photo 2', transform: T(90, 430, 450, 300), assetId: 'a2' }), id: 'p2' },
    { ...createPhotoNode({ name: 'Photo 3', transform: T(840, 90, 270, 400), assetId: 'a3' }), id: 'p3' },
    { ...createPhotoNode({ name: 'Photo 4', transform: T(1140, 90, 270, 400), assetId: 'a4' }), id: 'p4' },
    { ...createTextNode({ name: 'Title', transform: T(840, 640, 570, 120), text: 'Minh & Lan', fontFamily: 'DejaVu Sans', fontSize: 60 }), id: 't1' },
    { ...createShapeNode({ name: 'Band', transform: T(90, 860, 600, 60), shape: 'rect' }), id: 's1', fill: '#c5a059' },
  ];
  spread.nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  doc.currentSpreadId = spread.id;
  return doc;
}
