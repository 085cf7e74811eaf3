// Decorations the drawing plan leaves out at the drawing's density only
// ("zoom": their buffers, with those of the decorations below them, would
// take more than the pixel budget there). A print must not lose what the
// editor showed, so such a decoration is drawn once more, alone, as a
// picture at the largest density its own buffers, its SVG filters and the
// picture itself allow, and that picture is placed on the page as a raster
// decoration is. Below a sane density the picture would be worse than the
// warning that it is missing, and the decoration stays out.

import { BUFFER_PIXEL_BUDGET, bufferPixels } from '../../svg/budget.js';
import { FILTER_REGION_LIMIT } from '../geometry.js';
import { elementFilterPixels, layerVisualBounds } from '../scene.js';
import { allocCanvas, releaseCanvas } from './canvases.js';
import { pixelRect, rectToBox } from './frame.js';
import { paintPlacedPicture } from './layers.js';
import { drawVector } from './vector.js';

/** The lowest resolution a decoration is printed at as a picture; below it the decoration is left out. */
export const PICTURE_MIN_DPI = 72;

// Rounding of the density through the frame's two scales must never tip a
// picture over what it was chosen to fit.
const SAFETY = 1 - 1e-6;

/**
 * Dots per inch of one pixel per layout unit: print surfaces are laid out
 * in thirds of a millimetre, pixel surfaces (exported at 72 dpi) in pixels.
 */
export const dpiPerUnit = (geometry) => (geometry?.isPrint === false ? 72 : 25.4 * 3);

/**
 * The largest density (device pixels per layout unit), at most `ppu`, at
 * which a decoration with the sanitised SVG `record`, drawn alone over
 * `box` (its `pictureBox`), keeps its buffers within the pixel budget, each
 * SVG filter within the engine's filter limit, and is itself no larger than
 * the pixel budget. 0 when it has no cost to weigh.
 */
export function pictureDensity(record, box, ppu) {
  if (!record?.cost || !(ppu > 0) || !Number.isFinite(ppu)) return 0;
  const w = Math.abs(box?.width ?? 0);
  const h = Math.abs(box?.height ?? 0);
  // The picture covers whole pixels: up to one more on each side of the box.
  const drawn = (d) => ({ x: 0, y: 0, width: w + 2 / d, height: h + 2 / d });
  const fits = (d) => {
    const picture = drawn(d);
    return bufferPixels(record.cost, picture, d) <= BUFFER_PIXEL_BUDGET
      && picture.width * d * picture.height * d <= BUFFER_PIXEL_BUDGET
      && (!record.usesFilters || !Array.isArray(record.filterRegions) || elementFilterPixels(record, picture, d) <= FILTER_REGION_LIMIT);
  };
  if (fits(ppu)) return ppu;
  // Each bound grows with the density: halve the interval until it is tight.
  let low = 0;
  let high = ppu;
  for (let i = 0; i < 50; i += 1) {
    const mid = (low + high) / 2;
    if (fits(mid)) low = mid;
    else high = mid;
  }
  return low * SAFETY;
}

/**
 * How a decoration left out for "zoom" at `ppu` is printed: {density,
 * effectiveDpi, lowered} when it can be drawn as a picture, null when even
 * the lowest density it may be printed at (72 dpi, or the drawing's own
 * when that is lower) is too much for it.
 */
export function decorationPicturePlan(record, box, ppu, geometry) {
  const density = pictureDensity(record, box, ppu);
  const perUnit = dpiPerUnit(geometry);
  const least = Math.min(ppu, PICTURE_MIN_DPI / perUnit) * SAFETY;
  if (!(density > 0) || density < least) return null;
  const effectiveDpi = Math.round(density * perUnit);
  return { density, effectiveDpi, lowered: effectiveDpi < Math.round(ppu * perUnit) };
}

const unrotated = (layer) => ({ ...layer, transform: { ...layer.transform, rotation: 0 } });

/**
 * What the picture of a decoration covers (layout units, unrotated): its
 * box grown for its glow and shadow, as far as the vector drawing of the
 * layer would show a drawing that reaches beyond its box.
 */
export const pictureBox = (layer) => layerVisualBounds(unrotated(layer), null);

/** The frame of a drawing at another density: the same box, both scales multiplied by `k`. */
function scaledFrame(frame, k) {
  return {
    ...frame,
    sx: frame.sx * k,
    sy: frame.sy * k,
    widthPx: Math.max(1, Math.round(frame.widthPx * k)),
    heightPx: Math.max(1, Math.round(frame.heightPx * k)),
  };
}

/**
 * A decoration drawn alone, without its rotation, as a picture of
 * `pictureBox` at `density`, then placed into a new canvas covering `rect` (the job's
 * pixels) with its rotation, overlays and software glow and shadow. Null
 * when its box is empty.
 */
export async function drawDecorationPicture(job, layer, rect, density) {
  const frame = scaledFrame(job.frame, density / Math.max(job.frame.sx, job.frame.sy));
  const pictureRect = pixelRect(frame, pictureBox(layer), { clamp: false });
  if (!pictureRect) return null;
  // Alone on the spread, so that what the plan weighs at this density is this drawing only.
  const alone = { ...job.spread, nodes: [unrotated(layer)] };
  const picture = allocCanvas(pictureRect.width, pictureRect.height);
  try {
    await drawVector({ ...job, frame }, picture.ctx, 0, 0, {
      spread: alone, nodeIds: [layer.id], part: 'content', omitCompositing: true, omitClipToBelow: true, clipToArea: false, rect: pictureRect,
    });
    return paintPlacedPicture(job, layer, rect, picture.canvas, rectToBox(frame, pictureRect));
  } finally {
    releaseCanvas(picture.canvas);
  }
}
