// Cutting a photo sequence into scenes: black-and-white changes, time gaps,
// and a weighted score of scene fingerprint, colour and time; runs of detail
// shots between two portraits can be kept with their scene.

import { parseSceneVector } from '../document/scene-print.js';

export { parseSceneVector };

/** Scene distance of two prints, or null when a print is missing or the revisions differ. */
export function sceneDistance(a, b) {
  if (!a || !b || a.revision !== b.revision) return null;
  let sum = 0;
  for (let i = 0; i < 64; i += 1) {
    const d = a.components[i] - b.components[i];
    sum += d * d;
  }
  return Math.sqrt(sum) / 254;
}

export const colourDistance = (a, b) => Math.hypot(a.lab[0] - b.lab[0], a.lab[1] - b.lab[1], a.lab[2] - b.lab[2]);

/** The features of a photo that scenes are cut by: time (ms or null), bw, faceless, hasFace, scene. */
export function photoFeatures(asset) {
  const t = typeof asset?.capturedAt === 'string' ? Date.parse(asset.capturedAt) : NaN;
  const analysis = asset?.saliency && typeof asset.saliency === 'object' ? asset.saliency : null;
  const hasFace = Boolean(analysis?.faceUnion);
  return {
    time: Number.isFinite(t) ? t : null,
    bw: asset?.isBlackAndWhite === true,
    faceless: Boolean(analysis) && !hasFace,
    hasFace,
    scene: parseSceneVector(analysis?.sceneVector),
  };
}

const clampTerm = (x, lo, hi, cap) => Math.max(0, Math.min(cap, (x - lo) / (hi - lo)));

/**
 * Compares two neighbouring photos' features: {cut, reason, score}. `gapMs`
 * overrides the time gap (the look-back reuses the gap of the neighbours).
 */
export function comparePhotos(a, b, { timeGapMinutes = 20, separateBlackAndWhite = true, groupByScene = true, gapMs } = {}) {
  const g = gapMs !== undefined ? gapMs : a.time !== null && b.time !== null ? Math.abs(b.time - a.time) : null;
  const T = timeGapMinutes;
  if (separateBlackAndWhite && a.bw !== b.bw) return { cut: true, reason: 'blackAndWhite', score: null };
  if (!groupByScene) return { cut: false, reason: 'none', score: null };
  const sd = sceneDistance(a.scene, b.scene);
  if (sd === null) {
    const cut = g !== null && g > T * 60000;
    return { cut, reason: cut ? 'time' : 'none', score: null };
  }
  const sceneTerm = clampTerm(sd, 0.4, 1, 1.5);
  const colourTerm = clampTerm(colourDistance(a.scene, b.scene), 6, 25, 1.5);
  const minutes = g === null ? null : g / 60000;
  const timeTerm = minutes === null ? 0 : clampTerm(minutes, 0.25 * T, T, 2.5);
  const [ws, wc, wt] = minutes === null ? [0.75, 0.25, 0] : [0.6, 0.15, 0.25];
  const score = ws * sceneTerm + wc * colourTerm + wt * timeTerm;
  const cut = score >= 0.6;
  return { cut, reason: cut ? (wt * timeTerm > ws * sceneTerm ? 'time' : 'scene') : 'none', score };
}

/**
 * The boundaries of a sequence of features: boundaries[i] (i ≥ 1) says
 * whether a new scene starts at photo i, with its reason.
 */
export function sceneBoundaries(features, options = {}) {
  const { protectDetailShots = false } = options;
  const groupByScene = options.groupByScene !== false;
  const opts = { ...options, groupByScene };
  const bounds = [{ cut: false, reason: 'none', score: null }];
  let sceneStart = 0;
  for (let i = 1; i < features.length; i += 1) {
    let result = comparePhotos(features[i - 1], features[i], opts);
    if (result.cut && result.score !== null) {
      const a = features[i - 1];
      const b = features[i];
      const gapMs = a.time !== null && b.time !== null ? Math.abs(b.time - a.time) : null;
      for (const back of [2, 3]) {
        const j = i - back;
        if (j < sceneStart) break;
        const other = comparePhotos(features[j], features[i], { ...opts, gapMs });
        if (other.score !== null && !other.cut) {
          result = { cut: false, reason: 'none', score: other.score };
          break;
        }
      }
    }
    bounds.push(result);
    if (result.cut) sceneStart = i;
  }
  if (protectDetailShots && groupByScene) keepDetailShots(features, bounds, opts);
  return bounds;
}

function keepDetailShots(features, bounds, opts) {
  const n = features.length;
  let i = 1;
  while (i < n - 1) {
    if (!features[i].faceless) {
      i += 1;
      continue;
    }
    let e = i;
    while (e + 1 < n && features[e + 1].faceless) e += 1;
    const s = i;
    i = e + 1;
    if (e >= n - 1 || e - s + 1 > 4) continue;
    if (!features[s - 1].hasFace || !features[e + 1].hasFace) continue;
    const edges = [];
    for (let k = s; k <= e + 1; k += 1) edges.push(k);
    const cuts = edges.filter((k) => bounds[k].cut);
    if (cuts.some((k) => bounds[k].reason === 'blackAndWhite')) continue;
    if (cuts.length === 0) continue;
    const whole = comparePhotos(features[s - 1], features[e + 1], { ...opts, groupByScene: true });
    if (whole.score !== null && !whole.cut) {
      for (const k of cuts) bounds[k] = { cut: false, reason: 'detailKept', score: bounds[k].score };
    }
  }
}

/** Scenes as lists of indexes, the runs between cuts. */
export function scenesOf(bounds) {
  const scenes = [];
  bounds.forEach((b, i) => {
    if (i === 0 || b.cut) scenes.push([]);
    scenes[scenes.length - 1].push(i);
  });
  return scenes;
}
