// How much of each detected face the frames of a spread show: through the
// frame's own outline (rounded corners, arch, circle, ellipse), and for a
// photo group through its members only, so that a face in the gap between
// two members counts as hidden. Auto design uses it to prefer the template,
// the photo for each frame and the crop that keep faces whole; inserted
// texts use the visible face boxes to stay off them. Pure; loads in node.

import { coverPlacement, innerFrame, insideFrameOutline, isPhotoFrame, memoByPhotoAndFrame, resolvePhotoGroups, tradeFrames } from './commands/frames.js';
import { isPlainObject } from './model.js';

/** Most faces of one photo looked at (a crowd beyond it adds nothing but work). */
export const MAX_FACES = 48;
const GRID = 8;
const fin = Number.isFinite;

const validBox = (b) => isPlainObject(b) && fin(b.x) && fin(b.y) && fin(b.width) && fin(b.height)
  && b.width > 0 && b.height > 0 && b.x < 1 && b.y < 1 && b.x + b.width > 0 && b.y + b.height > 0;

const clipBox = (b) => {
  const x = Math.max(0, b.x);
  const y = Math.max(0, b.y);
  return { x, y, width: Math.min(1, b.x + b.width) - x, height: Math.min(1, b.y + b.height) - y };
};

/**
 * The face boxes of a photo (fractions of the photo): the analysis' own list
 * of faces, else its face box (the union of the faces) as one; boxes that are
 * not numbers inside the photo are left out.
 */
export function faceBoxes(asset) {
  const s = isPlainObject(asset?.saliency) ? asset.saliency : null;
  if (!s) return [];
  if (Array.isArray(s.faces)) {
    const list = s.faces.slice(0, MAX_FACES).filter(validBox).map(clipBox);
    if (list.length > 0) return list;
  }
  return validBox(s.faceUnion) ? [clipBox(s.faceUnion)] : [];
}

const aspectOf = (asset) => {
  const a = Math.max(1, Number(asset?.width) || 1) / Math.max(1, Number(asset?.height) || 1);
  return fin(a) && a > 0 ? a : 1;
};

/**
 * The share (0..1) of each face box that shows through the given frames.
 * `frames` are photo layers showing the asset, each with its own content
 * fields (photo groups already resolved into plain frames). A face counts by
 * the most of it one frame shows: a face split by a photo group's gap is cut,
 * however narrow the gap.
 */
export function facesShown(frames, asset, faces = faceBoxes(asset)) {
  const aspect = aspectOf(asset);
  const views = frames.map((n) => {
    const f = innerFrame(n);
    return { W: f.width, H: f.height, photo: coverPlacement({ x: 0, y: 0, width: f.width, height: f.height }, aspect, n), flip: n.flipX === true, shape: n };
  }).filter((v) => v.W > 0 && v.H > 0);
  return faces.map((face) => {
    let most = 0;
    for (const w of views) {
      let seen = 0;
      for (let j = 0; j < GRID; j += 1) {
        const v = face.y + ((j + 0.5) / GRID) * face.height;
        for (let i = 0; i < GRID; i += 1) {
          const u = face.x + ((i + 0.5) / GRID) * face.width;
          if (insideFrameOutline(w.shape, w.W, w.H, w.photo.x + (w.flip ? 1 - u : u) * w.photo.width, w.photo.y + v * w.photo.height)) seen += 1;
        }
      }
      most = Math.max(most, seen / (GRID * GRID));
    }
    return most;
  });
}

/** What a cut face costs: nothing when whole, more the less of it shows. */
export function faceCost(shares) {
  let cost = 0;
  for (const s of shares) cost += s >= 0.98 ? 0 : s >= 0.85 ? 1 : s >= 0.6 ? 4 : 9;
  return cost;
}

/**
 * The photos a spread shows in its frames, one entry per photo group or lone
 * frame: [{assetId, nodeIds, frames (resolved), faces: [{box, shown}]}].
 */
export function spreadFaces(document, spread) {
  const assets = new Map((document?.assets ?? []).map((a) => [a.id, a]));
  const stored = Array.isArray(spread?.nodes) ? spread.nodes : [];
  const resolved = resolvePhotoGroups(document, stored);
  const units = new Map();
  stored.forEach((node, i) => {
    if (!isPhotoFrame(node) || typeof node.assetId !== 'string' || node.assetId === '' || node.visible === false) return;
    const key = typeof node.photoGroupId === 'string' && node.photoGroupId !== '' ? `g:${node.photoGroupId}` : `n:${node.id}`;
    if (!units.has(key)) units.set(key, { assetId: node.assetId, nodeIds: [], frames: [] });
    const unit = units.get(key);
    unit.nodeIds.push(node.id);
    unit.frames.push(resolved[i]);
  });
  const out = [];
  for (const unit of units.values()) {
    const asset = assets.get(unit.assetId);
    const boxes = faceBoxes(asset);
    if (boxes.length === 0) continue;
    const shown = facesShown(unit.frames, asset, boxes);
    out.push({ ...unit, faces: boxes.map((box, k) => ({ box, shown: shown[k] })) });
  }
  return out;
}

/** The face cost of a whole spread. */
export const spreadFaceCost = (document, spread) => spreadFaces(document, spread)
  .reduce((sum, unit) => sum + faceCost(unit.faces.map((f) => f.shown)), 0);

const rad = (deg) => (deg * Math.PI) / 180;

/**
 * The boxes (spread units, axis-aligned) of the faces a spread shows: each
 * face's box clipped to the frame it shows in, turned with the frame.
 */
export function visibleFaceRects(document, spread) {
  const assets = new Map((document?.assets ?? []).map((a) => [a.id, a]));
  const out = [];
  for (const unit of spreadFaces(document, spread)) {
    const asset = assets.get(unit.assetId);
    const aspect = aspectOf(asset);
    for (const frame of unit.frames) {
      const f = innerFrame(frame);
      const photo = coverPlacement({ x: 0, y: 0, width: f.width, height: f.height }, aspect, frame);
      for (const { box, shown } of unit.faces) {
        if (shown <= 0) continue;
        const u0 = frame.flipX === true ? 1 - box.x - box.width : box.x;
        const x0 = Math.max(0, photo.x + u0 * photo.width);
        const y0 = Math.max(0, photo.y + box.y * photo.height);
        const x1 = Math.min(f.width, photo.x + (u0 + box.width) * photo.width);
        const y1 = Math.min(f.height, photo.y + (box.y + box.height) * photo.height);
        if (x1 <= x0 || y1 <= y0) continue;
        const r = rad(f.rotation ?? 0);
        const [cos, sin] = [Math.cos(r), Math.sin(r)];
        const cx = f.x + f.width / 2;
        const cy = f.y + f.height / 2;
        const pts = [[x0, y0], [x1, y0], [x1, y1], [x0, y1]].map(([x, y]) => {
          const dx = f.x + x - cx;
          const dy = f.y + y - cy;
          return [cx + dx * cos - dy * sin, cy + dx * sin + dy * cos];
        });
        const xs = pts.map((p) => p[0]);
        const ys = pts.map((p) => p[1]);
        out.push({ x: Math.min(...xs), y: Math.min(...ys), width: Math.max(...xs) - Math.min(...xs), height: Math.max(...ys) - Math.min(...ys), assetId: unit.assetId });
      }
    }
  }
  return out;
}

/**
 * Photos trade frames (or move to an empty one) while that lowers the face
 * cost: `cost(photoId, frameIndex)` is what that photo's faces cost in that
 * frame with its fit. The starred photo in the largest frame (hero) stays.
 * Answers the new photo ids per frame.
 */
export function tradeFramesForFaces(frames, ids, cost, { hero = false, photos = [] } = {}) {
  const c = memoByPhotoAndFrame(cost);
  return tradeFrames(frames, photos, ids, { hero, passes: 3, value: (id, i) => (id ? -c(id, i) : 0), best: 0 });
}
