// The page of the auto-design benchmark: plans and commits a layout-mode auto
// design on a document and draws the review's thumbnails of every spread,
// with the same modules the editor uses.
import { planAutoDesignFor } from '../../../frontend/src/layouts/actions.js';
import { replaceAlbum } from '../../../frontend/src/document/commands/spreads.js';
import { spreadThumbnail } from '../../../frontend/src/render/rasterize/thumbnails.js';
import { coverPlacement, innerFrame } from '../../../frontend/src/document/commands/frames.js';
import { spreadGeometry, spreadSurfaceKind } from '../../../frontend/src/document/model.js';

const THUMB = Math.ceil((112 * 1) / 32) * 32;

window.benchAutoDesign = async (doc) => {
  const t0 = performance.now();
  const plan = planAutoDesignFor(doc, { minPhotosPerSpread: 2, maxPhotosPerSpread: 4 });
  const t1 = performance.now();
  const command = replaceAlbum(doc, plan.spreads, 'historyAutoDesign');
  const after = command.apply(doc);
  const t2 = performance.now();
  const spreads = after.spreads.filter((s) => s.nodes.some((n) => n.type === 'photo' && n.assetId));
  for (const s of spreads) await spreadThumbnail(after, s, THUMB);
  const t3 = performance.now();
  return { planMs: t1 - t0, commitMs: t2 - t1, thumbsMs: t3 - t2, totalMs: t3 - t0, spreads: spreads.length, thumbWidth: THUMB, quality: quality(after), layout: layoutOf(after) };
};

// The photos of each inner spread, for the peer to compose.
function layoutOf(doc) {
  return doc.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread')
    .map((s) => s.nodes.filter((n) => n.type === 'photo' && n.assetId).map((n) => n.assetId));
}

function quality(doc) {
  const assets = new Map(doc.assets.map((a) => [a.id, a]));
  let faceOnFoldOrTrim = 0;
  let lowDpi = 0;
  let outOfOrder = 0;
  let previousEnd = -Infinity;
  for (const s of doc.spreads) {
    const g = spreadGeometry(doc, s);
    const inner = spreadSurfaceKind(s) === 'innerSpread';
    const times = [];
    for (const n of s.nodes) {
      if (n.type !== 'photo' || !n.assetId) continue;
      const a = assets.get(n.assetId);
      const frame = innerFrame(n);
      const placed = coverPlacement(frame, a.width / a.height, n);
      const inches = placed.width / 3 / 25.4;
      if (a.width / inches < 200) lowDpi += 1;
      const f = a.saliency?.faceUnion;
      if (f) {
        const left = placed.x + f.x * placed.width;
        const right = left + f.width * placed.width;
        const top = placed.y + f.y * placed.height;
        const bottom = top + f.height * placed.height;
        const visible = right > frame.x && left < frame.x + frame.width && bottom > frame.y && top < frame.y + frame.height;
        const crossesFold = inner && left < g.gutterX && right > g.gutterX;
        const crossesTrim = left < 0 || top < 0 || right > g.size.width || bottom > g.size.height;
        if (visible && (crossesFold || crossesTrim)) faceOnFoldOrTrim += 1;
      }
      const t = Date.parse(a.capturedAt);
      if (Number.isFinite(t)) times.push(t);
    }
    if (inner && times.length > 0) {
      if (Math.min(...times) < previousEnd) outOfOrder += 1;
      previousEnd = Math.max(...times);
    }
  }
  return { faceOnFoldOrTrim, outOfOrder, lowDpi };
}

window.benchReady = true;
