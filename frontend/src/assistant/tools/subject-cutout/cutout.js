// The "Subject cut-out" tool without its screen: the frames it offers, the
// text set behind the subject and the one edit a cut-out becomes.

import { createTextNode } from '../../../document/model.js';
import { isEcho, isFullyLocked } from '../../../document/commands/common.js';

export const HEADLINE_MAX = 80;

const holdsPhoto = (n) => n?.type === 'photo' && typeof n.assetId === 'string' && n.assetId !== '';

/** The spread's photo frames holding a photo, without blurred-background copies and fully locked frames. */
export function cutoutFrames(spread) {
  return (spread?.nodes ?? []).filter((n) => holdsPhoto(n) && !isEcho(n) && !isFullyLocked(n));
}

/** The frame offered first: the first selected one, else the first. */
export function defaultCutoutFrame(frames, selectedIds = []) {
  return frames.find((f) => selectedIds.includes(f.id)) ?? frames[0] ?? null;
}

/** The text layer "Text behind subject" over a frame's box. */
export function headlineLayer(frame, text) {
  const { x, y, width: w, height: h } = frame.transform;
  const size = Math.max(24, Math.round(0.14 * w));
  return createTextNode({
    name: 'Text behind subject',
    text,
    fontFamily: 'Playfair Display',
    fontSize: size,
    transform: { x: Math.round(x + 0.05 * w), y: Math.round(y + 0.08 * h), width: Math.round(0.9 * w), height: Math.round(1.3 * size), rotation: 0 },
    color: '#ffffff',
    fontWeight: 700,
    lineHeight: 0.95,
    letterSpacing: 6,
    allCaps: true,
  });
}

/**
 * The edit of a cut-out: the photo's cut-out address, and on the spread the
 * frame's subject overlay turned on plus the headline when one was given.
 * Answers {patches [{id (the photo), ...fields}], update(spread) → spread}.
 */
export function cutoutEdit(frame, cutoutUrl, headline = '') {
  const text = headline.trim().slice(0, HEADLINE_MAX);
  const layer = text === '' ? null : headlineLayer(frame, text);
  return {
    patches: [{ id: frame.assetId, subjectCutoutUrl: cutoutUrl }],
    update: (spread) => {
      const nodes = spread.nodes.map((n) => (n.id === frame.id ? { ...n, depthSubjectOverlay: true } : n));
      return { ...spread, nodes: layer ? [...nodes, layer] : nodes };
    },
  };
}
