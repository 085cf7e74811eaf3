// Seams: movable gaps between the selected frames, found along each axis,
// dragged from their grips, and set to one uniform gap or equal cells by the
// inspector's grid section. Units are document units. Pure.

import { boundsOfBox, boxOfTransform } from './hit.js';
import { isVisible } from '../render/geometry.js';
import { isPositionLocked } from '../document/model.js';

export const SEAM_MIN_CELL = 20;
const TOL = 3;
const MIN_OVERLAP = 4;
const CLUSTER = 6;

const AXES = {
  vertical: { start: 'x', size: 'width', cross: 'y', crossSize: 'height' },
  horizontal: { start: 'y', size: 'height', cross: 'x', crossSize: 'width' },
};

const isUnrotated = (t) => Math.abs((t?.rotation ?? 0) % 360) < 0.001;

/** Layers that can move with a seam: selected visible photos and non-line shapes, unlocked and unrotated. */
export function seamCandidates(spread, selectedIds) {
  const chosen = new Set(selectedIds);
  return (spread?.nodes ?? []).filter((n) => chosen.has(n.id) && isVisible(n)
    && (n.type === 'photo' || (n.type === 'shape' && n.shape !== 'line'))
    && !isPositionLocked(n) && isUnrotated(n.transform));
}

function interval(node, axis) {
  const k = AXES[axis];
  const t = node.transform;
  return { start: t[k.start], end: t[k.start] + t[k.size], cs: t[k.cross], ce: t[k.cross] + t[k.crossSize] };
}

function obstacleInterval(node, index, axis) {
  const k = AXES[axis];
  const b = boundsOfBox(boxOfTransform(node.transform));
  return { id: node.id, index, start: b[k.start], end: b[k.start] + b[k.size], cs: b[k.cross], ce: b[k.cross] + b[k.crossSize] };
}

function mergeIntervals(list) {
  const sorted = [...list].sort((a, b) => a[0] - b[0]);
  const out = [];
  for (const [s, e] of sorted) {
    const last = out[out.length - 1];
    if (last && s - last[1] < TOL) last[1] = Math.max(last[1], e);
    else out.push([s, e]);
  }
  return out;
}

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

function seamsOnAxis(spread, candidates, axis, fold) {
  const items = candidates.map((n) => ({ id: n.id, ...interval(n, axis) }));
  const extent = Math.max(...items.map((i) => i.end)) - Math.min(...items.map((i) => i.start));
  const largest = Math.max(180, 0.25 * extent);
  const nodes = spread.nodes ?? [];
  const order = new Map(nodes.map((n, i) => [n.id, i]));
  const obstacles = nodes.map((n, i) => (isVisible(n) ? obstacleInterval(n, i, axis) : null)).filter(Boolean);
  const checkFold = axis === 'vertical' && Number.isFinite(fold);
  const pairs = [];
  for (const p of items) {
    for (const m of items) {
      if (p === m) continue;
      const gap = m.start - p.end;
      if (gap < -TOL || gap > largest) continue;
      const cs = Math.max(p.cs, m.cs);
      const ce = Math.min(p.ce, m.ce);
      if (ce - cs < MIN_OVERLAP) continue;
      if (checkFold && fold > p.end - TOL && fold < m.start + TOL) continue;
      const blocked = obstacles.some((o) => {
        if (o.id === p.id || o.id === m.id) return false;
        if (Math.min(o.ce, ce) - Math.max(o.cs, cs) < MIN_OVERLAP) return false;
        if (!(o.start < m.start - TOL && o.end > p.end + TOL)) return false;
        const spans = o.start < p.end - TOL && o.end > m.start + TOL;
        if (!spans) return true;
        const above = o.index > order.get(p.id) && o.index > order.get(m.id);
        const across = o.start <= p.start + TOL && o.end >= m.end - TOL;
        return !above && !across;
      });
      if (!blocked) pairs.push({ p, m, mid: (p.end + m.start) / 2, cs, ce });
    }
  }
  pairs.sort((a, b) => a.mid - b.mid);
  const clusters = [];
  for (const pair of pairs) {
    const current = clusters[clusters.length - 1];
    if (current && Math.abs(pair.mid - mean(current.map((q) => q.mid))) <= CLUSTER) current.push(pair);
    else clusters.push([pair]);
  }
  const seams = [];
  for (const cluster of clusters) {
    const before = new Map();
    const after = new Map();
    for (const { p, m } of cluster) {
      before.set(p.id, p);
      after.set(m.id, m);
    }
    if ([...before.keys()].some((id) => after.has(id))) continue;
    const endBefore = mean([...before.values()].map((i) => i.end));
    const startAfter = mean([...after.values()].map((i) => i.start));
    let minDelta = Math.min(0, Math.max(...[...before.values()].map((i) => SEAM_MIN_CELL - (i.end - i.start))));
    let maxDelta = Math.max(0, Math.min(...[...after.values()].map((i) => (i.end - i.start) - SEAM_MIN_CELL)));
    const position = (endBefore + startAfter) / 2;
    if (checkFold) {
      if (position <= fold) maxDelta = Math.min(maxDelta, fold - Math.max(...[...before.values()].map((i) => i.end)));
      else minDelta = Math.max(minDelta, fold - Math.min(...[...after.values()].map((i) => i.start)));
    }
    if (minDelta > maxDelta) continue;
    const segments = mergeIntervals(cluster.map((q) => [q.cs, q.ce]));
    const beforeIds = [...before.keys()].sort();
    const afterIds = [...after.keys()].sort();
    seams.push({
      id: `${axis}:${beforeIds.join(',')}->${afterIds.join(',')}`,
      axis,
      position,
      gap: Math.max(0, startAfter - endBefore),
      spanStart: Math.min(...segments.map((s) => s[0])),
      spanEnd: Math.max(...segments.map((s) => s[1])),
      segments,
      beforeIds,
      afterIds,
      minDelta,
      maxDelta,
    });
  }
  return seams.sort((a, b) => a.position - b.position || a.spanStart - b.spanStart);
}

/**
 * The seams of the selection: vertical ones first, then horizontal, each by
 * position and span start. `fold` is the fold's x on a two-page spread.
 */
export function findSeams(spread, selectedIds, fold = null) {
  const candidates = seamCandidates(spread, selectedIds);
  if (candidates.length < 2) return [];
  return [...seamsOnAxis(spread, candidates, 'vertical', fold), ...seamsOnAxis(spread, candidates, 'horizontal', fold)];
}

const seamCache = new WeakMap();

/** `findSeams`, remembered per layer list, fold and selection. */
export function cachedSeams(spread, selectedIds, fold = null) {
  const nodes = spread?.nodes;
  if (!nodes) return [];
  const key = `${fold}|${selectedIds.join(',')}`;
  const hit = seamCache.get(nodes);
  if (hit && hit.key === key) return hit.seams;
  const seams = findSeams(spread, selectedIds, fold);
  seamCache.set(nodes, { key, seams });
  return seams;
}

/**
 * The transforms after dragging a seam by `travel` units along its axis:
 * clamped to [minDelta, maxDelta]; layers before grow, layers after start
 * later and shrink. Answers id → transform, or null when nothing moves.
 */
export function seamDragTransforms(spread, seam, travel) {
  const delta = Math.min(seam.maxDelta, Math.max(seam.minDelta, travel));
  if (Math.abs(delta) < 0.0001) return null;
  const k = AXES[seam.axis];
  const byId = new Map((spread.nodes ?? []).map((n) => [n.id, n]));
  const out = new Map();
  for (const id of seam.beforeIds) {
    const n = byId.get(id);
    if (!n || isPositionLocked(n)) continue;
    out.set(id, { ...n.transform, [k.size]: n.transform[k.size] + delta });
  }
  for (const id of seam.afterIds) {
    const n = byId.get(id);
    if (!n || isPositionLocked(n)) continue;
    out.set(id, { ...n.transform, [k.start]: n.transform[k.start] + delta, [k.size]: n.transform[k.size] - delta });
  }
  return out;
}

/** The seams of one axis grouped into chains that share layers, each sorted by position. */
export function seamChains(seams, axis) {
  const list = seams.filter((s) => s.axis === axis);
  const chains = [];
  for (const seam of list) {
    const ids = new Set([...seam.beforeIds, ...seam.afterIds]);
    const joined = chains.filter((c) => [...c.ids].some((id) => ids.has(id)));
    const chain = { seams: [seam], ids };
    for (const c of joined) {
      chain.seams.push(...c.seams);
      for (const id of c.ids) chain.ids.add(id);
      chains.splice(chains.indexOf(c), 1);
    }
    chains.push(chain);
  }
  for (const c of chains) c.seams.sort((a, b) => a.position - b.position);
  return chains;
}

/**
 * New seam centres and gaps of a chain: `mode` "equalize" keeps the gaps and
 * makes equal cells; "gap" sets every gap to `gap` (clamped) and scales the
 * cells. Answers {centres, gaps} or null when the span cannot hold the cells.
 */
export function chainLayout(chain, start, end, mode, gap = 0) {
  const n = chain.seams.length;
  const span = end - start;
  if (span < SEAM_MIN_CELL * (n + 1)) return null;
  const gaps = chain.seams.map((s) => s.gap);
  let cells;
  let newGaps;
  if (mode === 'equalize') {
    const cell = (span - gaps.reduce((a, b) => a + b, 0)) / (n + 1);
    if (cell < SEAM_MIN_CELL) return null;
    cells = Array(n + 1).fill(cell);
    newGaps = gaps;
  } else {
    const g = Math.min((span - SEAM_MIN_CELL * (n + 1)) / n, Math.max(0, gap));
    newGaps = Array(n).fill(g);
    const bounds = [start, ...chain.seams.flatMap((s) => [s.position - s.gap / 2, s.position + s.gap / 2]), end];
    const current = [];
    for (let i = 0; i <= n; i += 1) current.push(Math.max(1, bounds[2 * i + 1] - bounds[2 * i]));
    const total = span - n * g;
    const sum = current.reduce((a, b) => a + b, 0);
    cells = current.map((c) => (c / sum) * total);
    // Every cell at least the minimum: the shortfall comes from the parts above it, in proportion.
    const short = cells.reduce((acc, c) => acc + Math.max(0, SEAM_MIN_CELL - c), 0);
    if (short > 0) {
      const excess = cells.reduce((acc, c) => acc + Math.max(0, c - SEAM_MIN_CELL), 0);
      cells = excess > short
        ? cells.map((c) => (c < SEAM_MIN_CELL ? SEAM_MIN_CELL : c - ((c - SEAM_MIN_CELL) / excess) * short))
        : Array(n + 1).fill(total / (n + 1));
    }
  }
  const centres = [];
  let at = start;
  for (let i = 0; i < n; i += 1) {
    at += cells[i];
    centres.push(at + newGaps[i] / 2);
    at += newGaps[i];
  }
  return { centres, gaps: newGaps };
}

/**
 * The transforms that equalise the cells (mode "equalize") or set one gap
 * (mode "gap", with `gap` units) along the chains of the seams of an axis.
 * Answers id → transform for the boxes that change by more than 0.0001.
 */
export function seamGridTransforms(spread, seams, axis, mode, gap = 0, fold = null) {
  const k = AXES[axis];
  const byId = new Map((spread.nodes ?? []).map((n) => [n.id, n]));
  const out = new Map();
  for (const chain of seamChains(seams, axis)) {
    const layers = [...chain.ids].map((id) => byId.get(id)).filter(Boolean);
    const start = Math.min(...layers.map((n) => n.transform[k.start]));
    const end = Math.max(...layers.map((n) => n.transform[k.start] + n.transform[k.size]));
    const layout = chainLayout(chain, start, end, mode, gap);
    if (!layout) continue;
    for (const n of layers) {
      const t = n.transform;
      const s0 = t[k.start];
      const e0 = s0 + t[k.size];
      const bi = chain.seams.findIndex((s) => s.afterIds.includes(n.id));
      const ai = chain.seams.findIndex((s) => s.beforeIds.includes(n.id));
      let s = s0;
      let e = e0;
      if (bi >= 0) s = layout.centres[bi] + layout.gaps[bi] / 2;
      if (ai >= 0) e = layout.centres[ai] - layout.gaps[ai] / 2;
      if (bi >= 0 && ai < 0) e = Math.abs(e0 - end) <= TOL ? end : s + (e0 - s0);
      if (ai >= 0 && bi < 0) s = Math.abs(s0 - start) <= TOL ? start : e - (e0 - s0);
      s = Math.max(start, s);
      e = Math.min(end, e);
      if (axis === 'vertical' && Number.isFinite(fold)) {
        if (s0 < fold && e0 <= fold + TOL) e = Math.min(e, fold);
        if (s0 >= fold - TOL && e0 > fold) s = Math.max(s, fold);
      }
      if (e - s < SEAM_MIN_CELL) {
        if (bi >= 0) e = s + SEAM_MIN_CELL;
        else s = e - SEAM_MIN_CELL;
      }
      if (Math.abs(s - s0) > 0.0001 || Math.abs(e - e0) > 0.0001) out.set(n.id, { ...t, [k.start]: s, [k.size]: e - s });
    }
  }
  return out;
}

/** The gap the inspector shows: the first seam's, and whether another differs by more than 0.5. */
export function seamGapSummary(seams) {
  if (seams.length === 0) return null;
  const first = seams[0].gap;
  return { gap: first, mixed: seams.some((s) => Math.abs(s.gap - first) > 0.5) };
}
