// What a clip on the timeline shows as its picture: a photo clip its photo's
// thumbnail (the proxy when the photo has none), an album-page clip a
// thumbnail of that spread. A clip whose photo or page is gone shows none.

/** The width (px) the timeline asks spread thumbnails for: one size for every zoom, so the cache serves them all. */
export const SPREAD_THUMB_PX = 192;

/** {kind "photo", asset} | {kind "spread", spread} | null: the picture source of `clip` in `document`. */
export function clipThumbSource(document, clip) {
  const source = clip?.source;
  if (!document || !source) return null;
  if (source.kind === 'photo') {
    const asset = (document.assets ?? []).find((a) => a?.id === source.assetId);
    return asset ? { kind: 'photo', asset } : null;
  }
  if (source.kind === 'spread') {
    const spread = (document.spreads ?? []).find((s) => s?.id === source.spreadId);
    return spread ? { kind: 'spread', spread } : null;
  }
  return null;
}
