// Where an album uses its photos: photo layers on any spread, spread
// backgrounds showing a photo, legacy slideshow segments and slideshow clips.
// The library's use counts, marks and "Used on" list, the remove check and
// the choice of unused photos all read this one walk, so a photo counts as
// used (or not) the same way everywhere. Pure: loads in node.

const isId = (v) => typeof v === 'string' && v !== '';

/** The album's slideshows: the open one, then the others. */
const slideshowsOf = (document) => [document?.slideshow, ...(Array.isArray(document?.otherSlideshows) ? document.otherSlideshows : [])].filter(Boolean);

/**
 * Calls visit(assetId, use) for every use of a photo, in document order:
 * spreads first (their layers, then their background), then the legacy
 * segments, then each slideshow's clips. use: {kind, spread?, segment?, slideshow?}
 * with kind "layer" (a photo layer), "echo" (a layer repeating another
 * layer's photo), "backgroundLayer" (a photo layer filling the background),
 * "background" (the spread's background picture), "segment" (a legacy
 * slideshow segment listing it, once per segment; with `segment`) or "clip".
 */
export function forEachPhotoUse(document, visit) {
  for (const spread of Array.isArray(document?.spreads) ? document.spreads : []) {
    for (const node of Array.isArray(spread?.nodes) ? spread.nodes : []) {
      if (node?.type !== 'photo' || !isId(node.assetId)) continue;
      const kind = isId(node.echoOf) ? 'echo' : node.isBackground === true ? 'backgroundLayer' : 'layer';
      visit(node.assetId, { kind, spread });
    }
    const bg = spread?.background;
    if (bg?.type === 'image' && isId(bg.imageAssetId)) visit(bg.imageAssetId, { kind: 'background', spread });
  }
  for (const segment of Array.isArray(document?.slideshowSegments) ? document.slideshowSegments : []) {
    const ids = new Set(Array.isArray(segment?.assetIds) ? segment.assetIds.filter(isId) : []);
    for (const id of ids) visit(id, { kind: 'segment', segment });
  }
  for (const slideshow of slideshowsOf(document)) {
    for (const clip of Array.isArray(slideshow.clips) ? slideshow.clips : []) {
      if (clip?.source?.kind === 'photo' && isId(clip.source.assetId)) visit(clip.source.assetId, { kind: 'clip', slideshow });
    }
  }
}

/**
 * Uses that count for the library: all but echoes, which repeat the photo
 * of a layer that is counted already.
 */
export const countedUse = (use) => use.kind !== 'echo';

/** Photo layers alone (the Photos tab's count): no echoes, no background photos. */
export const photoLayerUse = (use) => use.kind === 'layer';

/** Use counts (asset id → count) of the uses `accept` takes. */
export function photoUseCounts(document, accept = countedUse) {
  const counts = new Map();
  forEachPhotoUse(document, (id, use) => {
    if (accept(use)) counts.set(id, (counts.get(id) ?? 0) + 1);
  });
  return counts;
}

/**
 * The ids among `ids` that the album still holds anywhere (echoes included:
 * removing a photo must leave nothing pointing at it), in the order given.
 */
export function photosInUse(document, ids) {
  const wanted = new Set(ids);
  const used = new Set();
  forEachPhotoUse(document, (id) => {
    if (wanted.has(id)) used.add(id);
  });
  return ids.filter((id) => used.has(id));
}
