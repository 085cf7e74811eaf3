// Where the photos of a spread sit, for grading them: the spread's layers
// after photo groups and echoes are resolved, the box each picture is drawn
// in, and the part of the picture each frame shows (the window film
// textures are laid over). The same placement the spread renderer draws, so
// a leak or dust texture lines up with the picture on screen and in print.
//
// `spreadPhotoGeometry` is the default `geometry` of `useGradedPhotos` and
// `gradedPhotoRequests`; a view that draws photos elsewhere can pass its own
// object of the same three functions.

import { assetAspect, photoPlacement, resolvePhotoGroups } from '../geometry.js';
import { textureFrameOf, UNIT_FRAME } from './inputs.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

/**
 * A photo group's window in the layer's own axes. Picture boxes are laid
 * out unrotated and the layer is turned about its box centre; the group's
 * window is a box turned about its own centre. Its centre is brought into
 * the layer's axes so that every member of a group sees one window of the
 * one picture.
 */
function windowInLayerAxes(window, layer) {
  const rotation = isNum(layer.transform?.rotation) ? layer.transform.rotation : 0;
  if (rotation === 0) return window;
  const t = layer.transform;
  const pivot = { x: (isNum(t.x) ? t.x : 0) + (isNum(t.width) ? t.width : 0) / 2, y: (isNum(t.y) ? t.y : 0) + (isNum(t.height) ? t.height : 0) / 2 };
  const rad = (-rotation * Math.PI) / 180;
  const dx = window.x + window.width / 2 - pivot.x;
  const dy = window.y + window.height / 2 - pivot.y;
  const cx = pivot.x + dx * Math.cos(rad) - dy * Math.sin(rad);
  const cy = pivot.y + dx * Math.sin(rad) + dy * Math.cos(rad);
  return { x: cx - window.width / 2, y: cy - window.height / 2, width: window.width, height: window.height };
}

/**
 * The frame window of a photo layer (after group resolution) in fractions
 * of its picture: the part its frame shows, through the photo group's window
 * when it belongs to one, else through its inner box; mirrored with the
 * layer. The unit window when the picture has no size.
 */
export function photoTextureFrame(layer, asset) {
  if (!layer?.transform) return { ...UNIT_FRAME };
  const { image, inner } = photoPlacement(layer, assetAspect(asset));
  const group = layer.groupWindow;
  const window = group && isNum(group.width) && isNum(group.height) ? windowInLayerAxes(group, layer) : inner;
  return textureFrameOf(image, window, layer.flipX === true);
}

/** The geometry of the spread renderer, in the form the graded-photo hook asks for. */
export const spreadPhotoGeometry = Object.freeze({
  /** The layers as drawn: photo groups and echoes resolved (cached per spread and asset list). */
  layers: (spread, assets) => resolvePhotoGroups(spread, assets),
  /** The picture's box in layout units, in the layer's unrotated axes. */
  imageBox: (layer, asset) => photoPlacement(layer, assetAspect(asset)).image,
  textureFrame: photoTextureFrame,
});
