// Light or dark text for the photo underneath: the luminance under a text
// is sampled from small grids of the photos' thumbnails (through each
// photo's placement, flip, blur and tone grade), and a text colour that
// reads too weakly against it is replaced by warm white or near-black.

import { assetAspect, boxOf, isVisible, photoPlacement, stackingOrder } from './geometry.js';
import { assetImageUrl } from './graded/inputs.js';
import { gradedLuminance } from '../color/grade-reference.js';
import { luma, srgbToLinear } from '../color/grade-math.js';
import { normaliseHex } from '../color/hex.js';

export const LIGHT_TEXT = '#FAF6EE';
export const DARK_TEXT = '#181614';
export const GRID_CELLS = 24;
const GRID_PIXELS = 96;
const MIN_RATIO_PHOTO = 3;
const MIN_RATIO_PAPER = 1.6;

/** The linear luminance of "#rrggbb"; null for anything else. */
export function hexLuminance(hex) {
  const h = normaliseHex(hex);
  if (!h) return null;
  const [r, g, b] = [1, 3, 5].map((i) => srgbToLinear(parseInt(h.slice(i, i + 2), 16) / 255));
  return luma(r, g, b);
}

export const contrastRatio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

/** The colour that reads best on a mean luminance: warm white unless near-black reads better. */
export const replacementColour = (mean) => (contrastRatio(hexLuminance(LIGHT_TEXT), mean) >= contrastRatio(hexLuminance(DARK_TEXT), mean) ? LIGHT_TEXT : DARK_TEXT);

/**
 * Whether a text colour reads on what lies under it: {ratio, keep, colour}.
 * Over photos the ratio must reach 3, on bare paper 1.6.
 */
export function judgeColour(colour, mean, onPhoto) {
  const own = hexLuminance(colour);
  if (own === null) return { ratio: null, keep: false, colour: replacementColour(mean) };
  const ratio = contrastRatio(own, mean);
  return { ratio, keep: ratio >= (onPhoto ? MIN_RATIO_PHOTO : MIN_RATIO_PAPER), colour: replacementColour(mean) };
}

/** A grid of 24 × 24 mean linear luminances from RGBA pixels of a 96 × 96 drawing. */
export function gridFromPixels(data) {
  const grid = new Float32Array(GRID_CELLS * GRID_CELLS);
  const block = GRID_PIXELS / GRID_CELLS;
  for (let y = 0; y < GRID_PIXELS; y += 1) {
    for (let x = 0; x < GRID_PIXELS; x += 1) {
      const i = (y * GRID_PIXELS + x) * 4;
      const l = luma(srgbToLinear(data[i] / 255), srgbToLinear(data[i + 1] / 255), srgbToLinear(data[i + 2] / 255));
      grid[Math.floor(y / block) * GRID_CELLS + Math.floor(x / block)] += l / (block * block);
    }
  }
  return grid;
}

/** Loads grids by image URL; a failed read is not kept, so a later try reads again. */
export function createGridCache({ log = console } = {}) {
  const grids = new Map();
  async function read(url) {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.src = url;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = GRID_PIXELS;
    canvas.height = GRID_PIXELS;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(img, 0, 0, GRID_PIXELS, GRID_PIXELS);
    return gridFromPixels(ctx.getImageData(0, 0, GRID_PIXELS, GRID_PIXELS).data);
  }
  return {
    get: (url) => grids.get(url) ?? null,
    /** Reads the missing grids; the names of unread ones are logged and returned. */
    async load(items) {
      const unread = [];
      for (const { url, name } of items) {
        if (grids.has(url)) continue;
        try {
          grids.set(url, await read(url));
        } catch {
          log.warn?.(`The preview of ${name} could not be read for text contrast`);
          unread.push(url);
        }
      }
      return unread;
    },
  };
}

/** 12 × 6 points spread evenly over a box, turned with its rotation about the centre. */
export function samplePoints(transform) {
  const b = boxOf(transform);
  const cx = b.x + b.width / 2;
  const cy = b.y + b.height / 2;
  const a = ((transform.rotation ?? 0) * Math.PI) / 180;
  const [cos, sin] = [Math.cos(a), Math.sin(a)];
  const out = [];
  for (let j = 0; j < 6; j += 1) {
    for (let i = 0; i < 12; i += 1) {
      const dx = b.x + ((i + 0.5) / 12) * b.width - cx;
      const dy = b.y + ((j + 0.5) / 6) * b.height - cy;
      out.push({ x: cx + dx * cos - dy * sin, y: cy + dx * sin + dy * cos });
    }
  }
  return out;
}

/** A point in a layer's own (unrotated) frame. */
function intoLayer(point, transform) {
  const b = boxOf(transform);
  const cx = b.x + b.width / 2;
  const cy = b.y + b.height / 2;
  const a = (-(transform.rotation ?? 0) * Math.PI) / 180;
  const [dx, dy] = [point.x - cx, point.y - cy];
  return { x: cx + dx * Math.cos(a) - dy * Math.sin(a), y: cy + dx * Math.sin(a) + dy * Math.cos(a) };
}

const assetOf = (assets, id) => assets.find((a) => a.id === id) ?? null;
const photoUrl = (asset) => assetImageUrl(asset, 'thumb');

/** The photos under a text that hold a picture, topmost first. */
export function photosUnder(spread, text, assets) {
  const order = stackingOrder(spread);
  const at = order.findIndex((n) => n.id === text.id);
  return order.slice(0, Math.max(0, at)).filter((n) => n.type === 'photo' && isVisible(n) && n.assetId && photoUrl(assetOf(assets, n.assetId))).reverse();
}

/** Which grids a text needs: {url, name} of every photo under it (and an image background). */
export function gridsNeeded(spread, texts, assets) {
  const out = new Map();
  for (const text of texts) {
    for (const p of photosUnder(spread, text, assets)) {
      const asset = assetOf(assets, p.assetId);
      out.set(photoUrl(asset), { url: photoUrl(asset), name: asset.fileName ?? asset.originalPath ?? p.name ?? p.id });
    }
  }
  const bg = spread.background ?? {};
  const bgAsset = bg.type === 'image' ? assetOf(assets, bg.imageAssetId) : null;
  if (bgAsset && photoUrl(bgAsset)) out.set(photoUrl(bgAsset), { url: photoUrl(bgAsset), name: bgAsset.fileName ?? bgAsset.id });
  return [...out.values()];
}

function cellMean(grid, u, v, half) {
  const cx = Math.min(GRID_CELLS - 1, Math.max(0, Math.floor(u * GRID_CELLS)));
  const cy = Math.min(GRID_CELLS - 1, Math.max(0, Math.floor(v * GRID_CELLS)));
  if (half <= 0) return grid[cy * GRID_CELLS + cx];
  let sum = 0;
  let n = 0;
  for (let y = Math.max(0, cy - half); y <= Math.min(GRID_CELLS - 1, cy + half); y += 1) {
    for (let x = Math.max(0, cx - half); x <= Math.min(GRID_CELLS - 1, cx + half); x += 1) { sum += grid[y * GRID_CELLS + x]; n += 1; }
  }
  return sum / n;
}

/** The background's luminance at a point, or null when it cannot be read. */
function backgroundAt(spread, point, { width, height, assets, grids }) {
  const bg = spread.background ?? {};
  if (bg.type === 'image') {
    const asset = assetOf(assets, bg.imageAssetId);
    const grid = asset && grids.get(photoUrl(asset));
    return grid && width > 0 && height > 0 ? cellMean(grid, point.x / width, point.y / height, 0) : null;
  }
  const colour = bg.isSplit === true && point.x >= width / 2 ? (bg.splitColorB || '#f3efe6') : (bg.type === 'color' && bg.value ? bg.value : '#ffffff');
  return hexLuminance(colour);
}

/** The luminance at a point under the photos from `from` on (topmost first); {value, photo} or null. */
function valueAt(spread, point, photos, from, env) {
  for (let k = from; k < photos.length; k += 1) {
    const p = photos[k];
    const local = intoLayer(point, p.transform);
    const asset = assetOf(env.assets, p.assetId);
    const place = photoPlacement(p, assetAspect(asset));
    const { inner, image } = place;
    if (local.x < inner.x || local.x > inner.x + inner.width || local.y < inner.y || local.y > inner.y + inner.height) continue;
    const grid = env.grids.get(photoUrl(asset));
    if (!grid) return null;
    let u = (local.x - image.x) / image.width;
    const v = (local.y - image.y) / image.height;
    if (p.flipX === true) u = 1 - u;
    const blur = Number(p.adjustments?.blur) || 0;
    const half = blur > 0 ? Math.round(((blur / 100) * 0.06 * GRID_CELLS)) : 0;
    const own = gradedLuminance(cellMean(grid, u, v, half), p.adjustments ?? {});
    const opacity = Number.isFinite(p.opacity) ? p.opacity : 1;
    if (opacity >= 0.999) return { value: own, photo: true };
    const below = valueAt(spread, point, photos, k + 1, env);
    if (!below) return null;
    return { value: own * opacity + below.value * (1 - opacity), photo: true };
  }
  const value = backgroundAt(spread, point, env);
  return value === null ? null : { value, photo: false };
}

/**
 * What a text sits on: {mean, photoShare} of its sample points, or null when
 * a point cannot be valued (a grid not read).
 */
export function sampleUnder(spread, text, env) {
  const photos = photosUnder(spread, text, env.assets);
  let sum = 0;
  let onPhoto = 0;
  const points = samplePoints(text.transform);
  for (const point of points) {
    const v = valueAt(spread, point, photos, 0, env);
    if (!v) return null;
    sum += v.value;
    if (v.photo) onPhoto += 1;
  }
  return { mean: sum / points.length, photoShare: onPhoto / points.length };
}

/** The text with its colour, and each span colour, replaced where it reads too weakly; null when all stay. */
export function recolouredText(text, mean) {
  let out = text;
  const main = judgeColour(text.color ?? '#231f1c', mean, true);
  if (!main.keep) out = { ...out, color: main.colour };
  if (Array.isArray(text.spans)) {
    const spans = text.spans.map((s) => {
      if (!s || typeof s.color !== 'string') return s;
      const j = judgeColour(s.color, mean, true);
      return j.keep ? s : { ...s, color: j.colour };
    });
    if (spans.some((s, k) => s !== text.spans[k])) out = { ...out, spans };
  }
  return out === text ? null : out;
}

/**
 * The verdict on one live text over what lies under it: {status} with
 * "notOnPhoto", "unread", or "judged" with {ratio, recoloured (null when
 * the colours stay)}. Only texts over photos are judged here.
 */
export function textOnPhoto(spread, text, env) {
  if (photosUnder(spread, text, env.assets).length === 0) return { status: 'notOnPhoto' };
  const under = sampleUnder(spread, text, env);
  if (!under) return { status: 'unread' };
  if (under.photoShare === 0) return { status: 'notOnPhoto' };
  const own = hexLuminance(text.color ?? '#231f1c');
  return { status: 'judged', ratio: own === null ? null : contrastRatio(own, under.mean), recoloured: recolouredText(text, under.mean) };
}

/**
 * Recolours the texts that read too weakly on their photos: the new layers
 * (id → layer) and the status of the whole run for its message.
 */
export function contrastFixes(spread, texts, env) {
  const updates = new Map();
  let onPhoto = 0;
  let unread = 0;
  for (const text of texts) {
    const v = textOnPhoto(spread, text, env);
    if (v.status === 'unread') unread += 1;
    if (v.status !== 'judged') continue;
    onPhoto += 1;
    if (v.recoloured) updates.set(text.id, v.recoloured);
  }
  let status = 'changed';
  if (updates.size === 0) status = unread > 0 ? 'unread' : onPhoto === 0 ? 'notOnPhoto' : 'suits';
  return { updates, status };
}
