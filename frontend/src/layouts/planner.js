// The auto-design planner: orders the project's photos by capture time, cuts
// them into scenes, decides how many spreads the album gets and how many
// photos each takes, picks a photo layout per spread and places the photos
// with the face-aware fit. Pure: it answers new album spreads and never
// touches a store; committing is the caller's one command.
//
// `mode` of a plan: "layouts" (photo layouts only, built here) or
// "templates" (a layout plan dressed afterwards by the template catalog).

import { createPhotoNode, createSpread, isContentLocked, spreadGeometry, spreadSurfaceKind } from '../document/model.js';
import { assignPhotosToFrames, automaticFit, faceFraming, innerFrame, keepFacesInAssignment, memoByPhotoAndFrame } from '../document/commands/frames.js';
import { isEcho, isNonEmptyText } from '../document/commands/common.js';
import { faceCost, facesShown, spreadFaceCost, tradeFramesForFaces } from '../document/face-coverage.js';
import { LAYOUT_PRESETS, orientationOf, slotOrientations } from './presets.js';
import { photoFeatures, sceneBoundaries, scenesOf } from './scenes.js';

export const SPREAD_LIMIT = 50;
export const DARK_PAPER = '#141416';
export const LIGHT_PAPER = '#F7F4EE';
const ALBUM_CATEGORIES = ['layout-30x30', 'layout-25x35', 'psc'];
const CLOSE_ASPECT = 0.36;

// ---------------------------------------------------------------------------
// Ordering

const naturalCollator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

/** Photos by capture time (undated after dated), then by name in natural number order. */
export function sortByCapture(assets) {
  return assets
    .map((a, index) => ({ a, index, f: photoFeatures(a) }))
    .sort((x, y) => {
      if (x.f.time !== null && y.f.time !== null && x.f.time !== y.f.time) return x.f.time - y.f.time;
      if ((x.f.time === null) !== (y.f.time === null)) return x.f.time === null ? 1 : -1;
      return naturalCollator.compare(x.a.name ?? '', y.a.name ?? '') || x.index - y.index;
    })
    .map((x) => x.a);
}

// ---------------------------------------------------------------------------
// Budget

/** Chooses `budget` photos from scenes (lists of assets) by scene quota and rating; empty scenes dropped. */
export function chooseUnderBudget(scenes, budget) {
  const total = scenes.reduce((n, s) => n + s.length, 0);
  if (total <= budget) return scenes.filter((s) => s.length > 0);
  const quota = scenes.map(() => 0);
  let left = budget;
  const bySize = scenes.map((s, i) => i).sort((a, b) => scenes[b].length - scenes[a].length || a - b);
  for (const i of bySize) {
    if (left === 0) break;
    if (scenes[i].length > 0) {
      quota[i] = 1;
      left -= 1;
    }
  }
  while (left > 0) {
    let best = -1;
    let bestExcess = -Infinity;
    scenes.forEach((s, i) => {
      if (quota[i] >= s.length) return;
      const excess = (s.length * budget) / total - quota[i];
      if (excess > bestExcess) {
        best = i;
        bestExcess = excess;
      }
    });
    if (best < 0) break;
    quota[best] += 1;
    left -= 1;
  }
  return scenes.map((s, i) => pickByRating(s, quota[i])).filter((s) => s.length > 0);
}

function pickByRating(scene, k) {
  if (k >= scene.length) return scene.slice();
  const chosen = new Set();
  let need = k;
  const levels = [...new Set(scene.map((a) => a.rating ?? 0))].sort((a, b) => b - a);
  for (const level of levels) {
    if (need === 0) break;
    const members = scene.filter((a) => (a.rating ?? 0) === level);
    if (members.length <= need) {
      members.forEach((a) => chosen.add(a));
      need -= members.length;
    } else {
      for (let j = 0; j < need; j += 1) chosen.add(members[Math.floor(((j + 0.5) * members.length) / need)]);
      need = 0;
    }
  }
  return scene.filter((a) => chosen.has(a));
}

// ---------------------------------------------------------------------------
// Counts and layouts

const closeAspect = (a, b) => Math.abs(Math.log(a / b)) <= CLOSE_ASPECT;

/** The layout category of a document's inner spreads. */
export function documentCategory(document) {
  const w = document.pageWidthMm;
  const h = document.pageHeightMm;
  if (Math.abs(w - h) <= 2) return 'layout-30x30';
  if (w > h) return 'psc';
  return 'layout-25x35';
}

/** Photo counts a spread of `category` and `aspect` can take, ascending. */
export function allowedCounts(category, aspect) {
  const set = new Set();
  for (const p of LAYOUT_PRESETS) {
    if (!ALBUM_CATEGORIES.includes(p.category)) continue;
    if (p.slotCount > 9 && p.category !== category && !closeAspect(p.aspectRatio, aspect)) continue;
    set.add(p.slotCount);
  }
  return [...set].sort((a, b) => a - b);
}

/** The allowed count nearest to n: n itself, else the next larger, else the next smaller, else 1. */
export function nearestAllowed(allowed, n) {
  if (allowed.length === 0) return 1;
  const v = Math.max(1, Math.min(allowed[allowed.length - 1], n));
  if (allowed.includes(v)) return v;
  const larger = allowed.find((c) => c > v);
  if (larger !== undefined) return larger;
  const smaller = [...allowed].reverse().find((c) => c < v);
  return smaller ?? 1;
}

const box3 = (s) => [s.x, s.y, s.w, s.h].map((v) => v.toFixed(3)).join(',');
const mirrorSlot = (s) => ({ ...s, x: 1 - s.x - s.w, rotation: s.rotation ? -s.rotation : s.rotation });

/** The mirror-invariant arrangement signature of slot boxes (fractions). */
export function arrangementSignature(slots) {
  if (!slots || slots.length === 0) return '';
  const sig = (list) => list.map((s) => [s.x, s.y, s.w, s.h].map((v) => Math.round(v * 50)).join(',')).sort().join('|');
  const a = sig(slots);
  const b = sig(slots.map(mirrorSlot));
  return a < b ? a : b;
}

function photoOrientations(photos) {
  const counts = { portrait: 0, landscape: 0, square: 0 };
  for (const p of photos) counts[orientationOf(Math.max(1, p.width) / Math.max(1, p.height))] += 1;
  return counts;
}

function layoutScore(layout, wanted, aspect) {
  const o = slotOrientations(layout.slots, aspect);
  return Math.abs(o.portrait - wanted.portrait) + Math.abs(o.landscape - wanted.landscape) + Math.abs(o.square - wanted.square)
    + 0.5 * Math.abs(layout.aspectRatio - aspect);
}

function exactCandidates(k, category, aspect) {
  const own = LAYOUT_PRESETS.filter((p) => p.category === category && p.slotCount === k);
  const wider = LAYOUT_PRESETS.filter((p) => ALBUM_CATEGORIES.includes(p.category) && p.category !== category && p.slotCount === k
    && (k <= 9 || closeAspect(p.aspectRatio, aspect)));
  return own.length === 0 ? { own: wider, wider: [] } : { own, wider };
}

function bestOf(list, wanted, aspect, excluded) {
  let best = null;
  let bestScore = Infinity;
  for (const p of list) {
    if (excluded.has(arrangementSignature(p.slots))) continue;
    const score = layoutScore(p, wanted, aspect);
    if (score < bestScore) {
      best = p;
      bestScore = score;
    }
  }
  return best;
}

/** The exact-count layout for photos (step "own", then "wider"), avoiding recent arrangements; or null. */
export function exactLayout(photos, aspect, category, recent = []) {
  const k = Math.min(photos.length, 24);
  const { own, wider } = exactCandidates(k, category, aspect);
  const wanted = photoOrientations(photos);
  for (const excluded of [new Set(recent.slice(0, 2)), new Set(recent.slice(0, 1))]) {
    const found = bestOf(own, wanted, aspect, excluded) ?? bestOf(wider, wanted, aspect, excluded);
    if (found) return found;
  }
  return null;
}

function mirrored(layout) {
  return { ...layout, id: `${layout.id}~mirror`, slots: layout.slots.map(mirrorSlot) };
}

/** The layout for photos on a spread of `aspect`, with the fallback when no exact one is left. */
export function chooseLayout(photos, aspect, category, recent = []) {
  const exact = exactLayout(photos, aspect, category, recent);
  if (exact) return exact;
  const allowed = allowedCounts(category, aspect);
  const n = nearestAllowed(allowed, photos.length);
  const { own, wider } = exactCandidates(n, category, aspect);
  const wanted = photoOrientations(photos);
  const none = new Set();
  const base = bestOf(own, wanted, aspect, none) ?? bestOf(wider, wanted, aspect, none)
    ?? LAYOUT_PRESETS.find((p) => ALBUM_CATEGORIES.includes(p.category) && p.slotCount === 1) ?? LAYOUT_PRESETS[0];
  if (recent.length === 0) return base;
  const anyExact = exactLayout(photos, aspect, category, []);
  if (anyExact) return anyExact;
  const mirror = mirrored(base);
  const same = mirror.slots.map(box3).sort().join('|') === base.slots.map(box3).sort().join('|');
  return same ? base : mirror;
}

// ---------------------------------------------------------------------------
// Counts per spread

/**
 * The cheapest sequence of counts over `targets.length` spreads taking photos
 * in order: each count is an allowed one within [lo(i), hi(i)] (0 when allowed
 * for that spread). Most photos placed first, then least cost.
 */
export function leastCostCounts(sceneOf, targets, { choices, cost }) {
  const U = targets.length;
  const M = sceneOf.length;
  const changesIn = (start, count) => {
    let n = 0;
    for (let k = start + 1; k < start + count; k += 1) if (sceneOf[k] !== sceneOf[k - 1]) n += 1;
    return n;
  };
  // best[i][used] = {cost, prev count}
  let layer = new Map([[0, { cost: 0, path: [] }]]);
  for (let i = 0; i < U; i += 1) {
    const next = new Map();
    for (const [used, state] of [...layer.entries()].sort((a, b) => a[0] - b[0])) {
      for (const c of choices(i)) {
        if (used + c > M) break;
        const step = cost(i, c) + (c > 1 ? 40 * changesIn(used, c) : 0);
        const total = state.cost + step;
        const known = next.get(used + c);
        if (!known || total < known.cost) next.set(used + c, { cost: total, path: [...state.path, c] });
      }
    }
    layer = next;
  }
  let best = null;
  let bestUsed = -1;
  for (const [used, state] of layer.entries()) {
    if (used > bestUsed || (used === bestUsed && state.cost < best.cost)) {
      best = state;
      bestUsed = used;
    }
  }
  return best ? best.path : targets.map(() => 0);
}

/** Spread count, floor, edge count, budget and the counts range of a rebuild of N photos. */
export function rebuildShape(N, { allowed, minPhotosPerSpread, maxPhotosPerSpread, targetSpreadCount, edgePhotosPerSpread, keptSpreads = 0 }) {
  const limit = Math.max(1, SPREAD_LIMIT - keptSpreads);
  const largest = allowed[allowed.length - 1];
  const min = Math.max(1, minPhotosPerSpread || 2);
  let max = Math.min(largest, Math.max(min, maxPhotosPerSpread || 5));
  let lo = min;
  if (!allowed.some((c) => c >= lo && c <= max)) {
    const near = nearestAllowed(allowed, max);
    lo = Math.min(lo, near);
    max = Math.max(max, near);
  }
  max = Math.max(lo, [...allowed].reverse().find((c) => c <= max) ?? lo);
  const target = targetSpreadCount ?? Math.min(limit, Math.max(2, Math.ceil(N / Math.max(1.5, (min + max) / 2))));
  const U = Math.max(1, Math.min(target, Math.floor(N / min)));
  let X = N >= U * min ? min : 1;
  const top = Math.min(max, N);
  if (!allowed.some((c) => c >= X && c <= top)) X = Math.max(1, [...allowed].reverse().find((c) => c <= top) ?? 1);
  const E = Math.max(X, Math.min(max, edgePhotosPerSpread || min));
  let budget;
  if (N <= U * max) budget = N;
  else if (U >= 3) budget = 2 * E + (U - 2) * max;
  else if (U === 2) budget = E + max;
  else budget = max;
  return { U, X, E, min, max, budget, target };
}

/** Target photo counts per spread for the chosen scenes (lists of photos). */
export function targetCounts(sceneSizes, { U, X, E, max }) {
  const total = sceneSizes.reduce((a, b) => a + b, 0);
  const clampC = (v) => Math.max(X, Math.min(max, v));
  if (U === 1) return [clampC(total)];
  if (U === 2) return [E, total - E];
  const sizes = sceneSizes.slice();
  let take = E;
  for (let i = 0; i < sizes.length && take > 0; i += 1) {
    const t = Math.min(sizes[i], take);
    sizes[i] -= t;
    take -= t;
  }
  take = E;
  for (let i = sizes.length - 1; i >= 0 && take > 0; i -= 1) {
    const t = Math.min(sizes[i], take);
    sizes[i] -= t;
    take -= t;
  }
  const middle = U - 2;
  const rest = sizes.reduce((a, b) => a + b, 0);
  if (rest <= 0) return [E, ...Array(middle).fill(X), E];
  const exact = sizes.map((s) => (s * middle) / rest);
  const whole = exact.map(Math.floor);
  let left = middle - whole.reduce((a, b) => a + b, 0);
  const order = exact.map((v, i) => ({ i, r: v - Math.floor(v) })).sort((a, b) => b.r - a.r || a.i - b.i);
  for (const { i } of order) {
    if (left === 0) break;
    whole[i] += 1;
    left -= 1;
  }
  const out = [];
  let carried = 0;
  sizes.forEach((size, i) => {
    const n = whole[i];
    if (n === 0) {
      carried += size;
      return;
    }
    const each = clampC(Math.round((size + carried) / n));
    carried = 0;
    for (let k = 0; k < n; k += 1) out.push(each);
  });
  if (carried > 0 && out.length > 0) out[out.length - 1] += carried;
  return [E, ...out, E];
}

// ---------------------------------------------------------------------------
// Placing

const photoInfo = (asset) => ({ id: asset.id, width: asset.width, height: asset.height, rating: asset.rating ?? 0 });

/** Slot boxes of a layout on a surface W × H with a gap (document units). */
export function slotBoxes(layout, W, H, gap) {
  return layout.slots.map((s) => ({
    x: Math.round(s.x * W + gap / 2),
    y: Math.round(s.y * H + gap / 2),
    width: Math.max(40, Math.round(s.w * W - gap)),
    height: Math.max(40, Math.round(s.h * H - gap)),
    rotation: s.rotation ?? s.r ?? 0,
  }));
}

/** Content fields of a photo framed in a box (with the fold of an inner spread). */
export function framedContent(document, spread, node, asset, smartFaceCrop) {
  if (!smartFaceCrop || !asset) return { contentScale: 1, contentOffsetX: 0, contentOffsetY: 0 };
  const frame = innerFrame(node);
  const g = spreadGeometry(document, spread);
  const rotated = Math.abs(frame.rotation ?? 0) > 0.01;
  const foldX = spreadSurfaceKind(spread) === 'innerSpread' && !rotated ? g.gutterX - frame.x : null;
  return automaticFit({ asset, width: frame.width, height: frame.height, flipX: node.flipX === true, foldX, rotation: frame.rotation, shape: node });
}

/** New photo frames for photos in a layout's slots on a spread. */
export function framesForLayout(document, spread, layout, photos, { gap, hero = true, smartFaceCrop = true }) {
  const g = spreadGeometry(document, spread);
  const boxes = slotBoxes(layout, g.size.width, g.size.height, gap);
  const frames = boxes.map((b) => ({ aspect: b.width / b.height, area: b.width * b.height }));
  const byId = new Map(photos.map((p) => [p.id, p]));
  let ids = assignPhotosToFrames(frames, photos.map(photoInfo), { hero });
  if (smartFaceCrop) {
    const inner = spreadSurfaceKind(spread) === 'innerSpread';
    const fitOf = memoByPhotoAndFrame((id, i) => {
      const box = boxes[i];
      const rotated = Math.abs(box.rotation ?? 0) > 0.01;
      const shape = { frameShape: layout.slots[i].shape ?? layout.slots[i].s ?? 'rect', cornerRadius: layout.slots[i].cornerRadius ?? 0 };
      const asset = byId.get(id);
      const fit = faceFraming({
        asset, width: box.width, height: box.height, foldX: inner && !rotated ? g.gutterX - box.x : null, rotation: box.rotation, shape,
      });
      const frame = { type: 'photo', transform: { ...box }, ...shape, ...fit.fields };
      return { kept: fit.kept, cost: faceCost(facesShown([frame], asset)) };
    });
    const infos = photos.map(photoInfo);
    ids = keepFacesInAssignment(frames, infos, ids, (id, i) => fitOf(id, i).kept, { hero });
    ids = tradeFramesForFaces(frames, ids, (id, i) => fitOf(id, i).cost, { hero, photos: infos });
  }
  let empty = 0;
  return boxes.map((box, i) => {
    const slot = layout.slots[i];
    const asset = ids[i] ? byId.get(ids[i]) : null;
    const name = asset ? asset.name ?? '' : `Khung ảnh ${(empty += 1)}`;
    const node = createPhotoNode({
      name,
      transform: { x: box.x, y: box.y, width: box.width, height: box.height, rotation: box.rotation },
      assetId: asset ? asset.id : '',
      cornerRadius: slot.cornerRadius ?? 0,
      frameShape: slot.shape ?? slot.s ?? 'rect',
    });
    return asset ? { ...node, ...framedContent(document, spread, node, asset, smartFaceCrop) } : node;
  });
}

// ---------------------------------------------------------------------------
// Planning

const isBackgroundLayer = (n) => n.isBackground === true;
const photoIdsOn = (spread) => spread.nodes.filter((n) => n.type === 'photo' && isNonEmptyText(n.assetId)).map((n) => n.assetId);
const hasLockedLayer = (spread) => spread.nodes.some((n) => n.locked === true || (n.lockMode && n.lockMode !== 'none'));

function newInnerSpread(document, index, firstPhoto) {
  const spread = createSpread(document, 'innerSpread');
  spread.label = `Trang ${2 * index + 1}–${2 * index + 2}`;
  spread.background = { type: 'color', value: firstPhoto?.isBlackAndWhite === true ? DARK_PAPER : LIGHT_PAPER, isSplit: false, noise: 0.03 };
  spread.verticalGuidesMm = [document.pageWidthMm];
  return spread;
}

/** Inner spread aspect of the document. */
export const innerAspect = (document) => (2 * document.pageWidthMm) / document.pageHeightMm;

/**
 * Plans the album. `assets` are the photos to plan (already without rejected
 * ones unless asked). Options as the planner's (`mode` "buildNewSpreads" or
 * "fillExistingSpreads", timeGapMinutes, min/maxPhotosPerSpread,
 * groupByTime, separateBlackAndWhite, prioritizeStarredInHeroSlot,
 * smartFaceCrop, protectDetailShots, gapPx, layoutCategory,
 * targetSpreadCount, edgePhotosPerSpread).
 */
export function planLayoutAlbum(document, assets, options = {}) {
  const o = {
    mode: 'buildNewSpreads', timeGapMinutes: 20, minPhotosPerSpread: 2, groupByTime: true, separateBlackAndWhite: true,
    prioritizeStarredInHeroSlot: true, smartFaceCrop: true, protectDetailShots: true, gapPx: document.spreadGapPx ?? 16,
    ...options,
  };
  const category = o.layoutCategory ?? documentCategory(document);
  const A = innerAspect(document);
  const album = document.spreads.filter((s) => ['frontCover', 'backCover', 'innerSpread'].includes(spreadSurfaceKind(s)));
  let fronts = album.filter((s) => spreadSurfaceKind(s) === 'frontCover');
  let backs = album.filter((s) => spreadSurfaceKind(s) === 'backCover');
  const inners = album.filter((s) => spreadSurfaceKind(s) === 'innerSpread');
  if (fronts.length === 0) fronts = [createSpread(document, 'frontCover')];
  if (backs.length === 0) backs = [createSpread(document, 'backCover')];
  const fill = o.mode === 'fillExistingSpreads';

  const excluded = new Set();
  for (const c of [...fronts, ...backs]) photoIdsOn(c).forEach((id) => excluded.add(id));
  const kept = fill ? [] : inners.filter(hasLockedLayer);
  if (!fill) for (const s of kept) photoIdsOn(s).forEach((id) => excluded.add(id));
  if (fill) {
    for (const s of album) {
      for (const n of s.nodes) if (n.type === 'photo' && isNonEmptyText(n.assetId) && lockedFrame(n, s.nodes)) excluded.add(n.assetId);
    }
  }
  let candidates = sortByCapture(assets.filter((a) => !excluded.has(a.id)));
  const base = { keptLockedSpreads: kept.length, mixedClusterSpreads: 0, clusters: 0 };

  // Covers: a bare cover of a side in `photosOnBareCovers` gets one
  // full-bleed photo while two candidates remain; in fill mode empty cover
  // frames take photos.
  let coverPlaced = 0;
  const bareSides = Array.isArray(o.photosOnBareCovers) ? o.photosOnBareCovers : [];
  const bestFor = (cls) => {
    let best = null;
    let bestScore = Infinity;
    for (const p of candidates) {
      const score = -10 * (p.rating ?? 0) + (orientationOf(p.width / p.height) === cls ? 0 : 1);
      if (score < bestScore) {
        best = p;
        bestScore = score;
      }
    }
    return best;
  };
  const coverOut = (list, side) => list.map((c) => {
    const frames = c.nodes.filter((n) => n.type === 'photo' && !isBackgroundLayer(n) && !isEcho(n));
    if (frames.length === 0) {
      if (!bareSides.includes(side) || candidates.length < 2) return c;
      const g = spreadGeometry(document, c);
      const best = bestFor(orientationOf(g.size.width / g.size.height));
      candidates = candidates.filter((p) => p !== best);
      coverPlaced += 1;
      const [node] = framesForLayout(document, c, { slots: [{ x: 0, y: 0, w: 1, h: 1 }] }, [best], { gap: 0, hero: true, smartFaceCrop: o.smartFaceCrop });
      const lead = c.nodes.filter(isBackgroundLayer);
      return { ...c, nodes: [...lead, node, ...c.nodes.filter((n) => !isBackgroundLayer(n))] };
    }
    if (!fill) return c;
    const empties = c.nodes.filter((n) => n.type === 'photo' && !isBackgroundLayer(n) && !isEcho(n) && !isNonEmptyText(n.assetId) && !lockedFrame(n, c.nodes));
    if (empties.length === 0 || candidates.length === 0) return c;
    const fills = new Map();
    for (const frame of empties) {
      if (candidates.length === 0) break;
      const cls = orientationOf(frame.transform.width / frame.transform.height);
      let best = null;
      let bestScore = Infinity;
      for (const p of candidates) {
        const score = -10 * (p.rating ?? 0) + (orientationOf(p.width / p.height) === cls ? 0 : 1);
        if (score < bestScore) {
          best = p;
          bestScore = score;
        }
      }
      candidates = candidates.filter((p) => p !== best);
      fills.set(frame.id, best);
      coverPlaced += 1;
    }
    const spread = { ...c };
    spread.nodes = c.nodes.map((n) => {
      const p = fills.get(n.id);
      return p ? { ...n, assetId: p.id, name: p.name ?? n.name, ...framedContent(document, c, n, p, o.smartFaceCrop) } : n;
    });
    return spread;
  });
  const frontOut = coverOut(fronts, 'front');
  const backOut = coverOut(backs, 'back');

  const features = candidates.map(photoFeatures);
  const bounds = sceneBoundaries(features, {
    timeGapMinutes: o.timeGapMinutes, separateBlackAndWhite: o.separateBlackAndWhite, groupByScene: o.groupByTime,
    protectDetailShots: o.protectDetailShots,
  });
  const allScenes = scenesOf(bounds).map((idx) => idx.map((i) => candidates[i]));
  base.clusters = allScenes.length;

  let innerOut;
  let placedInner = 0;
  if (fill) ({ spreads: innerOut, placed: placedInner } = fillExisting(document, inners, allScenes, o, category, A));
  else if (candidates.length === 0) innerOut = inners;
  else ({ spreads: innerOut, placed: placedInner, mixed: base.mixedClusterSpreads } = rebuild(document, kept, allScenes, o, category, A));

  const spreads = [...frontOut, ...innerOut, ...backOut].map((s, i) => ({ ...s, order: i }));
  const placedCount = placedInner + coverPlaced;
  return { spreads, placedCount, leftoverCount: Math.max(0, candidates.length + coverPlaced - placedCount), ...base };
}

function lockedFrame(node, nodes) {
  if (isContentLocked(node) || node.locked === true || node.lockMode === 'full') return true;
  if (!isNonEmptyText(node.photoGroupId)) return false;
  return nodes.some((n) => n.photoGroupId === node.photoGroupId && (isContentLocked(n) || n.locked === true));
}

function rebuild(document, kept, allScenes, o, category, A) {
  const allowed = allowedCounts(category, A);
  const N = allScenes.reduce((n, s) => n + s.length, 0);
  const shape = rebuildShape(N, { ...o, allowed, keptSpreads: kept.length });
  const { U, X, max } = shape;
  const scenes = chooseUnderBudget(allScenes, shape.budget);
  const sequence = scenes.flat();
  const sceneOf = scenes.flatMap((s, i) => s.map(() => i));
  const targets = targetCounts(scenes.map((s) => s.length), shape);
  const choices = allowed.filter((c) => c >= X && c <= max);
  const counts = leastCostCounts(sceneOf, targets, { choices: () => choices, cost: (i, c) => 3 * (targets[i] - c) ** 2 });
  const recent = kept.slice(-2).reverse().map((s) => arrangementSignature(slotsOfSpread(document, s)));
  const out = [];
  let at = 0;
  let mixed = 0;
  const inRange = (c) => c >= X && c <= max && allowed.includes(c);
  for (let i = 0; i < counts.length; i += 1) {
    let n = counts[i];
    if (n === 0) continue;
    let photos = sequence.slice(at, at + n);
    let layout = exactLayout(photos, A, category, recent);
    if (!layout && i + 1 < counts.length && counts[i + 1] > 0) {
      for (const d of [-1, 1]) {
        if (!inRange(n + d) || !inRange(counts[i + 1] - d)) continue;
        const tryPhotos = sequence.slice(at, at + n + d);
        const tryLayout = exactLayout(tryPhotos, A, category, recent);
        if (tryLayout) {
          counts[i + 1] -= d;
          n += d;
          photos = tryPhotos;
          layout = tryLayout;
          break;
        }
      }
    }
    if (!layout) layout = chooseLayout(photos, A, category, recent);
    at += n;
    if (photos.length > 1 && sceneOf[at - n] !== sceneOf[at - 1]) mixed += 1;
    const spread = newInnerSpread(document, kept.length + out.length, photos[0]);
    const framed = faceAwareFrames(document, spread, layout, photos, { o, category, aspect: A, recent });
    layout = framed.layout;
    spread.nodes = framed.nodes.map((node, z) => ({ ...node, zIndex: z }));
    out.push(spread);
    recent.unshift(arrangementSignature(layout.slots));
  }
  return { spreads: [...kept, ...out], placed: at, mixed };
}

/** How many other layouts of the same count a spread tries when its layout cuts a face. */
export const FACE_LAYOUT_TRIES = 5;

/**
 * The frames of a layout for photos on a spread; when they cut a face that
 * another layout of the same count keeps whole (the next best-scored ones,
 * recent arrangements left out), that layout's frames: {layout, nodes}.
 */
function faceAwareFrames(document, spread, layout, photos, { o, category, aspect, recent }) {
  const frame = (l) => framesForLayout(document, spread, l, photos, { gap: o.gapPx, hero: o.prioritizeStarredInHeroSlot, smartFaceCrop: o.smartFaceCrop });
  const nodes = frame(layout);
  if (!o.smartFaceCrop || layout.slots.length !== photos.length) return { layout, nodes };
  const costOf = (list) => spreadFaceCost(document, { ...spread, nodes: list });
  let best = { layout, nodes, cost: costOf(nodes) };
  if (best.cost === 0) return { layout, nodes };
  const avoid = new Set([arrangementSignature(layout.slots), ...recent.slice(0, 2)]);
  const others = exactCandidatesSorted(photos.length, category, aspect, photos).filter((l) => !avoid.has(arrangementSignature(l.slots)));
  for (const other of others.slice(0, FACE_LAYOUT_TRIES)) {
    const tried = frame(other);
    const cost = costOf(tried);
    if (cost < best.cost) best = { layout: other, nodes: tried, cost };
    if (cost === 0) break;
  }
  return { layout: best.layout, nodes: best.nodes };
}

/** Slot fractions of a spread's photo frames (for arrangement signatures). */
export function slotsOfSpread(document, spread) {
  const g = spreadGeometry(document, spread);
  return spread.nodes.filter((n) => n.type === 'photo' && !isBackgroundLayer(n) && !isEcho(n)).map((n) => ({
    x: n.transform.x / g.size.width, y: n.transform.y / g.size.height, w: n.transform.width / g.size.width, h: n.transform.height / g.size.height,
  }));
}

function openFramesOf(spread) {
  const seen = new Set();
  const out = [];
  for (const n of spread.nodes) {
    if (n.type !== 'photo' || isBackgroundLayer(n) || isEcho(n) || lockedFrame(n, spread.nodes)) continue;
    if (isNonEmptyText(n.photoGroupId)) {
      if (seen.has(n.photoGroupId)) continue;
      seen.add(n.photoGroupId);
    }
    out.push(n);
  }
  return out;
}

function fillExisting(document, inners, allScenes, o, category, A) {
  const offers = inners.map((s) => {
    const hasFrames = s.nodes.some((n) => n.type === 'photo' && !isBackgroundLayer(n) && !isEcho(n));
    return hasFrames ? openFramesOf(s).length : 2;
  });
  const budget = offers.reduce((a, b) => a + b, 0);
  const scenes = chooseUnderBudget(allScenes, budget);
  const sequence = scenes.flat();
  const sceneOf = scenes.flatMap((s, i) => s.map(() => i));
  const counts = leastCostCounts(sceneOf, offers, {
    choices: (i) => Array.from({ length: offers[i] + 1 }, (_, c) => c),
    cost: (i, c) => (c === 0 ? offers[i] : 3 * (offers[i] - c)),
  });
  const recent = [];
  let at = 0;
  const spreads = inners.map((spread, i) => {
    const n = counts[i] ?? 0;
    const photos = sequence.slice(at, at + n);
    at += n;
    const hasFrames = spread.nodes.some((x) => x.type === 'photo' && !isBackgroundLayer(x) && !isEcho(x));
    if (!hasFrames) {
      if (n === 0) {
        recent.unshift(arrangementSignature([]));
        return spread;
      }
      const { layout, nodes: frames } = faceAwareFrames(document, spread, chooseLayout(photos, A, category, recent), photos, { o, category, aspect: A, recent });
      recent.unshift(arrangementSignature(layout.slots));
      const bg = spread.nodes.filter(isBackgroundLayer);
      const rest = spread.nodes.filter((x) => !isBackgroundLayer(x));
      return { ...spread, nodes: [...bg, ...frames, ...rest].map((x, z) => ({ ...x, zIndex: z })) };
    }
    recent.unshift(arrangementSignature(slotsOfSpread(document, spread)));
    return { ...spread, nodes: redistribute(document, spread, openFramesOf(spread), photos, o) };
  });
  return { spreads, placed: at };
}

/** Puts photos into open frames: a frame already showing one of them keeps it; the rest by assignment. */
export function redistribute(document, spread, open, photos, o) {
  const wanted = new Set(photos.map((p) => p.id));
  const keep = new Map();
  const taken = new Set();
  for (const f of open) {
    if (isNonEmptyText(f.assetId) && wanted.has(f.assetId) && !taken.has(f.assetId)) {
      keep.set(f.id, f.assetId);
      taken.add(f.assetId);
    }
  }
  const others = open.filter((f) => !keep.has(f.id));
  const restPhotos = photos.filter((p) => !taken.has(p.id));
  const frames = others.map((f) => {
    const inner = innerFrame(f);
    return { aspect: inner.width / inner.height, area: inner.width * inner.height };
  });
  const ids = assignPhotosToFrames(frames, restPhotos.map(photoInfo), { hero: o.prioritizeStarredInHeroSlot !== false });
  const byId = new Map(photos.map((p) => [p.id, p]));
  const change = new Map();
  others.forEach((f, i) => change.set(f.id, ids[i] ? byId.get(ids[i]) : null));
  const groupOf = new Map(open.filter((f) => isNonEmptyText(f.photoGroupId)).map((f) => [f.photoGroupId, f.id]));
  const nodes = spread.nodes.map((n) => {
    const leader = isNonEmptyText(n.photoGroupId) ? groupOf.get(n.photoGroupId) : n.id;
    if (!change.has(leader)) return n;
    const asset = change.get(leader);
    if (!asset) {
      const out = { ...n, assetId: '', contentScale: 1, contentOffsetX: 0, contentOffsetY: 0 };
      delete out.flipX;
      return out;
    }
    const out = { ...n, assetId: asset.id, name: asset.name ?? n.name };
    delete out.flipX;
    return { ...out, ...framedContent(document, spread, out, asset, o.smartFaceCrop !== false) };
  });
  // Echo layers follow their source frame's photo.
  const byNodeId = new Map(nodes.map((n) => [n.id, n]));
  return nodes.map((n) => (isEcho(n) && byNodeId.get(n.echoOf) ? { ...n, assetId: byNodeId.get(n.echoOf).assetId } : n));
}


/** Layouts of exactly k slots for redesigning a spread: own category first, then wider, each by score, one per arrangement. */
export function exactCandidatesSorted(k, category, aspect, photos) {
  const { own, wider } = exactCandidates(k, category, aspect);
  const wanted = photoOrientations(photos);
  const byScore = (list) => list.map((p, i) => ({ p, i, s: layoutScore(p, wanted, aspect) })).sort((a, b) => a.s - b.s || a.i - b.i).map((x) => x.p);
  const seen = new Set();
  return [...byScore(own), ...byScore(wider)].filter((p) => {
    const sig = arrangementSignature(p.slots);
    if (seen.has(sig)) return false;
    seen.add(sig);
    return true;
  });
}
