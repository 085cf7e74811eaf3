// A wedding album of 1,000 photos as an import leaves it (not analysed
// yet), for the lanes and benchmarks that work on a full library in the real
// window: textured proxies (plasma, 2000 × 1333, every fourth one upright)
// and 320 px thumbnails in the program's proxy cache, each photo with files
// of its own name (a few dozen pictures linked under every photo's name, so
// the web view decodes each one as a photo of its own while the disk holds
// the few), capture times over four scenes of the day, a third of them
// rated, and the first `designed` inner spreads holding four photos each.
// Saved with nubo-cmd as the window would save it.
import { execFileSync } from 'node:child_process';
import { existsSync, linkSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createDocument, createPhotoNode } from '../../frontend/src/document/model.js';
import { saveProject } from './projects.mjs';

const DISTINCT = 24;

/** The pictures copied under the photos' names: [{proxy, thumb, upright}], made once into `folder`. */
function pictures(folder) {
  mkdirSync(folder, { recursive: true });
  const script = [];
  const out = [];
  for (let i = 0; i < DISTINCT; i += 1) {
    const upright = i % 4 === 3;
    const size = upright ? '1333x2000' : '2000x1333';
    const proxy = join(folder, `plasma-${i}.jpg`);
    const thumb = join(folder, `plasma-${i}-thumb.jpg`);
    out.push({ proxy, thumb, upright });
    if (existsSync(proxy) && existsSync(thumb)) continue;
    script.push(`convert -size 300x200 -seed ${i + 1} plasma: -resize '${size}!' -quality 85 '${proxy}' && convert '${proxy}' -resize 320x320 -quality 85 '${thumb}'`);
  }
  if (script.length > 0) execFileSync('xargs', ['-P2', '-d', '\n', '-n1', 'sh', '-c'], { input: script.join('\n') });
  return out;
}

/**
 * Writes the album at `project`: `photos` photos whose proxies and
 * thumbnails go under `proxies` (the program's proxy folder), `inner` inner
 * spreads of which the first `designed` hold four photos. Answers the document.
 */
export function saveWeddingAlbum({ bin, project, proxies, photos = 1000, inner = 12, designed = 4, pictureFolder = join(proxies, '..', 'wedding-pictures') }) {
  const source = pictures(pictureFolder);
  mkdirSync(proxies, { recursive: true });
  const doc = createDocument({
    innerSpreadCount: inner, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10,
    name: 'Cưới Nam & Linh', groomName: 'Nam', brideName: 'Linh', filePath: project,
  });
  const scenes = [[0.22, 8], [0.26, 11], [0.2, 14], [0.32, 18]];
  let k = 0;
  doc.assets = [];
  for (const [share, hour] of scenes) {
    const n = Math.round(share * photos);
    for (let i = 0; i < n && k < photos; i += 1, k += 1) {
      const pic = source[k % source.length];
      const name = `IMG_${String(k + 1).padStart(4, '0')}.jpg`;
      const proxyPath = join(proxies, `wedding-${k}.jpg`);
      const thumbPath = join(proxies, `wedding-${k}-thumb.jpg`);
      if (!existsSync(proxyPath)) linkSync(pic.proxy, proxyPath);
      if (!existsSync(thumbPath)) linkSync(pic.thumb, thumbPath);
      const [width, height] = pic.upright ? [4000, 6000] : [6000, 4000];
      doc.assets.push({
        id: `photo-${k + 1}`, name, originalPath: join('/home/photographer/Pictures/Dam cuoi', name), width, height,
        proxyPath, thumbPath, proxyWidth: pic.upright ? 1333 : 2000, proxyHeight: pic.upright ? 2000 : 1333,
        capturedAt: new Date(Date.UTC(2026, 9, 20, hour, 0, 0) + i * 25000).toISOString(),
        rating: k % 3 === 0 ? 1 + (k % 4) : 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '',
        contentHash: `hash-${k}`, fileSizeBytes: 9_000_000, lastModifiedMs: 1_790_000_000_000,
      });
    }
  }
  const inners = doc.spreads.filter((s) => !s.isCover);
  let next = 0;
  // An inner spread of 25 × 35 cm pages is 1500 × 1050 units.
  inners.slice(0, designed).forEach((spread) => {
    const boxes = [[60, 60, 660, 930], [780, 60, 660, 450], [780, 540, 320, 450], [1120, 540, 320, 450]];
    spread.nodes = boxes.map(([x, y, width, height], i) => {
      const asset = doc.assets[next];
      next += 1;
      return { ...createPhotoNode({ name: asset.name, assetId: asset.id, transform: { x, y, width, height, rotation: 0 } }), id: `frame-${spread.id}-${i}`, zIndex: i + 1 };
    });
  });
  doc.currentSpreadId = inners[0].id;
  saveProject(bin, project, doc, { carryOver: { kind: 'none' }, revision: 0 });
  return doc;
}
