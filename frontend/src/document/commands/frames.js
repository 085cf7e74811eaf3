// Photo frames: how a photo sits in its frame (cover placement and automatic
// fit), photo groups (one photo seen through several frames), echo
// backgrounds, content locks, black and white and "only this photo in colour".

import { createDefaultAdjustments, isBlackAndWhiteGrade } from '../../color/adjustments.js';
import { newDocumentId } from '../ids.js';
import { createPhotoNode, isContentLocked, isFaceList, isPlainObject, spreadGeometry, spreadSurfaceKind } from '../model.js';
import { deepEqual } from '../history.js';
import { fail, findSpread, isEcho, isFiniteNumber, isNonEmptyText, renumberNodes, spreadSwapCommand } from './common.js';

export const CONTENT_FIELDS = Object.freeze(['contentScale', 'contentOffsetX', 'contentOffsetY']);
export const GROUP_SHARED_FIELDS = Object.freeze(['assetId', 'name', 'contentScale', 'contentOffsetX', 'contentOffsetY', 'flipX', 'adjustments']);
const ROTATION_TOLERANCE = 0.01;
const DEFAULT_CONTENT = Object.freeze({ contentScale: 1, contentOffsetX: 0, contentOffsetY: 0 });

const isPhoto = (node) => node?.type === 'photo';
const holdsPhoto = (node) => isPhoto(node) && isNonEmptyText(node.assetId);
export const isPhotoFrame = (node) => isPhoto(node) && node.isBackground !== true && !isEcho(node);

// ---------------------------------------------------------------------------
// Geometry

/** The transform inset by the stroke gap (capped at 0.45 × the smaller side). */
export function innerFrame(node) {
  const t = node.transform;
  const gapValue = isFiniteNumber(node.strokeGap) && node.strokeGap > 0 ? node.strokeGap : 0;
  const gap = Math.min(gapValue, 0.45 * Math.min(t.width, t.height));
  return { x: t.x + gap, y: t.y + gap, width: t.width - 2 * gap, height: t.height - 2 * gap, rotation: t.rotation ?? 0 };
}

const validAspect = (aspect) => (isFiniteNumber(aspect) && aspect > 0 ? aspect : 1);

function coverBase(width, height, aspect) {
  const a = validAspect(aspect);
  let w = width;
  let h = width / a;
  if (h < height) {
    h = height;
    w = height * a;
  }
  return { width: w, height: h };
}

/**
 * The photo's rectangle in a frame {x, y, width, height} for an aspect and the
 * content fields; `offsetX`/`offsetY` are the clamped offsets from the centre.
 */
export function coverPlacement(frame, aspect, fields = {}) {
  const rawScale = fields.contentScale;
  const scale = isFiniteNumber(rawScale) ? Math.max(0.05, rawScale) : 1;
  const base = coverBase(frame.width, frame.height, aspect);
  const width = base.width * scale;
  const height = base.height * scale;
  const limitX = Math.abs(width - frame.width) / 2;
  const limitY = Math.abs(height - frame.height) / 2;
  const ox = isFiniteNumber(fields.contentOffsetX) ? fields.contentOffsetX : 0;
  const oy = isFiniteNumber(fields.contentOffsetY) ? fields.contentOffsetY : 0;
  const offsetX = Math.max(-limitX, Math.min(limitX, ox));
  const offsetY = Math.max(-limitY, Math.min(limitY, oy));
  return {
    x: frame.x + frame.width / 2 - width / 2 + offsetX,
    y: frame.y + frame.height / 2 - height / 2 + offsetY,
    width,
    height,
    offsetX,
    offsetY,
  };
}

/** Content fields that show the photo at a wanted rectangle in the frame. */
export function inverseCoverPlacement(frame, aspect, wanted) {
  const base = coverBase(frame.width, frame.height, aspect);
  return {
    contentScale: base.width === 0 ? 1 : wanted.width / base.width,
    contentOffsetX: wanted.x + wanted.width / 2 - (frame.x + frame.width / 2),
    contentOffsetY: wanted.y + wanted.height / 2 - (frame.y + frame.height / 2),
  };
}

const round3 = (v) => Math.round(v * 1000) / 1000;

/**
 * Content fields that keep the subject in view: faces a little above the
 * centre, never cut at the top, and off the album's fold.
 * @param {object} o {asset, width, height, flipX, scale, foldX (from the frame's left edge), rotation,
 *   shape ({frameShape, cornerRadius}: the frame's outline, a rectangle when absent)}
 */
export function automaticFit(o) {
  return faceFraming(o).fields;
}

/**
 * The automatic fit with what it keeps of the faces: {fields, kept, whole,
 * count}, where kept is "all" (every face whole inside the frame's outline),
 * "one" (some of the faces whole, at least one: the face at one end of a box
 * too wide for the frame, or the largest set of faces that fits), "none", or
 * null for a photo without a face box; `whole` of `count` faces are whole.
 *
 * The faces are the analysis' own boxes (`saliency.faces`, those of at least
 * a quarter of the largest one's area, as the face box holds them); a photo
 * analysed before they were kept has only the box around all of them
 * (`faceUnion`), and its faces at the box's ends are guessed as squares.
 *
 * A face is whole when its box lies inside the outline; in a curved outline
 * (circle, ellipse, arch, pill, rounded corners) whose box cannot hold it, a
 * face counts whole when the ellipse inscribed in its box (the face itself;
 * the box's corners are background) lies inside. A face that cannot be shown
 * whole is left wholly out rather than cut where a crop can do that, unless
 * no crop shows it whole at all (a close-up): then as much of it as can be.
 *
 * `members`: the frames of a photo group (W × H is then their window): a face
 * is whole only inside one member's frame, never across the gap between two;
 * the window's photo may be zoomed in (up to 1.4 × when no scale is wanted)
 * to move a face off a gap.
 */
export function faceFraming({ asset, width: W, height: H, flipX = false, scale: wanted, foldX = null, rotation = 0, shape = null, members = null }) {
  const none = { fields: { ...DEFAULT_CONTENT }, kept: null };
  if (!asset || !isFiniteNumber(W) || !isFiniteNumber(H) || W <= 0 || H <= 0) return none;
  const a = Math.max(1, asset.width) / Math.max(1, asset.height);
  if (!Number.isFinite(a) || a <= 0) return none;
  const saliency = isPlainObject(asset.saliency) ? asset.saliency : {};
  const face = isPlainObject(saliency.faceUnion) && isFiniteNumber(saliency.faceUnion.width) ? saliency.faceUnion : null;
  let fx;
  let fy;
  if (face) {
    fx = face.x + face.width / 2;
    fy = face.y + face.height * 0.38;
  } else if (isPlainObject(saliency.saliencyCenter) && isFiniteNumber(saliency.saliencyCenter.x)) {
    fx = saliency.saliencyCenter.x;
    fy = saliency.saliencyCenter.y;
  } else {
    fx = 0.5;
    fy = a < 0.95 ? 0.34 : 0.42;
  }
  if (flipX) fx = 1 - fx;
  const tx = 0.5;
  const ty = face ? 0.36 : 0.44;
  const hasWanted = isFiniteNumber(wanted) && wanted > 0;
  const startScale = hasWanted ? wanted : saliency.hasTinyFace === true ? 1.1 : 1;
  const base = coverBase(W, H, a);

  const solve = (s, targetX) => {
    const pw = base.width * s;
    const ph = base.height * s;
    const limX = Math.abs(pw - W) / 2;
    const limY = Math.abs(ph - H) / 2;
    const cl = (v, lim) => Math.max(-lim, Math.min(lim, v));
    const ox = cl((targetX - 0.5) * W + (0.5 - fx) * pw, limX);
    let oy = cl((ty - 0.5) * H + (0.5 - fy) * ph, limY);
    if (face) {
      const faceTop = H / 2 + oy - ph / 2 + face.y * ph;
      if (faceTop < 0.06 * H) oy = cl(oy + (0.06 * H - faceTop), limY);
    }
    const focusX = W / 2 + ox + (fx - 0.5) * pw;
    return { s, ox, oy, focusX, faceWidth: face ? face.width * pw : 0 };
  };
  const g = foldX;
  const unrotated = Math.abs(rotation ?? 0) <= ROTATION_TOLERANCE;
  const foldInside = unrotated && isFiniteNumber(g) && g > 0 && g < W;
  const faces = face ? facesThatMatter(saliency.faces) : null;
  const panes = face && Array.isArray(members) && members.length >= 2 ? groupPanes(members, W, H) : null;
  const maxZoom = hasWanted ? startScale : startScale * 1.4;
  const result = (r) => {
    const fields = { contentScale: round3(r.s), contentOffsetX: Math.round(r.ox), contentOffsetY: Math.round(r.oy) };
    if (!face) return { fields, kept: null };
    const context = { face, faces, flipX, a, W, H, base, shape, panes, fold: foldInside ? g : null, maxZoom };
    return faces || panes ? keepEachFaceWhole(fields, context) : keepFacesWhole(fields, context);
  };

  let r = solve(startScale, tx);
  if (!foldInside) return result(r);
  const tooClose = (res) => Math.abs(res.focusX - g) < res.faceWidth / 2 + 0.04 * W - 0.5;
  if (!tooClose(r)) return result(r);
  // The face grows with the zoom, so the room it needs beside the fold is
  // measured with its width at each step's scale.
  const targetAt = (s) => {
    const faceWidth = face ? face.width * base.width * s : 0;
    const clearance = faceWidth / 2 + 0.04 * W;
    if (g >= W - g) return (g - clearance - faceWidth / 2 >= 0 ? g - clearance : g / 2) / W;
    return (g + clearance + faceWidth / 2 <= W ? g + clearance : (g + W) / 2) / W;
  };
  const maxScale = hasWanted ? startScale : startScale * 1.4;
  for (let step = 0; ; step += 1) {
    const s = startScale + step * 0.05;
    if (s > maxScale + 1e-9) break;
    const candidate = solve(s, targetAt(s));
    if (!tooClose(candidate)) return result(candidate);
  }
  return result(solve(startScale, targetAt(startScale)));
}

// ---------------------------------------------------------------------------
// Keeping faces whole

const CONVEX_OUTLINES = new Set(['rect', 'rounded', 'arch', 'invertedArch', 'pill', 'circle', 'ellipse']);

/**
 * Whether a point (frame units from the frame's top left) lies inside a frame
 * outline of W × H, drawn as the renderer draws it: rounded corners, an arch
 * whose top corners are min(W / 2, H), a centred circle, the inscribed
 * ellipse. Other outlines count as their box.
 */
export function insideFrameOutline(shape, W, H, x, y) {
  const eps = 1e-6;
  if (x < -eps || y < -eps || x > W + eps || y > H + eps) return false;
  const kind = CONVEX_OUTLINES.has(shape?.frameShape) ? shape.frameShape : 'rect';
  const minSide = Math.min(W, H);
  const own = isFiniteNumber(shape?.cornerRadius) && shape.cornerRadius > 0 ? shape.cornerRadius : 0;
  const corner = (r, left, top) => {
    if (r <= 0) return true;
    const cx = left ? r : W - r;
    const cy = top ? r : H - r;
    if ((left ? x >= cx : x <= cx) || (top ? y >= cy : y <= cy)) return true;
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r + eps;
  };
  const corners = (tl, tr, br, bl) => corner(tl, true, true) && corner(tr, false, true) && corner(br, false, false) && corner(bl, true, false);
  const cap = (r) => Math.min(minSide / 2, r);
  switch (kind) {
    case 'circle':
      return (x - W / 2) ** 2 + (y - H / 2) ** 2 <= (minSide / 2) ** 2 + eps;
    case 'ellipse':
      return ((x - W / 2) / (W / 2)) ** 2 + ((y - H / 2) / (H / 2)) ** 2 <= 1 + eps;
    case 'arch': {
      const r = Math.min(W / 2, H);
      return corners(r, r, 0, 0);
    }
    case 'invertedArch': {
      const r = Math.min(W / 2, H);
      return corners(0, 0, r, r);
    }
    case 'pill':
      return corners(minSide / 2, minSide / 2, minSide / 2, minSide / 2);
    case 'rounded': {
      const r = cap(own > 0 ? own : 0.12 * minSide);
      return corners(r, r, r, r);
    }
    default:
      return own > 0 ? corners(cap(own), cap(own), cap(own), cap(own)) : true;
  }
}

/**
 * Content fields that show a face box whole when the automatic fit's own
 * offsets cut it: the nearest offsets, at the same scale and within the same
 * clamps, that keep the whole face box inside the frame's outline (and off
 * the fold). When the box of all faces is wider than the frame can show, the
 * face at one end of it is kept whole instead: faces are detected as squares,
 * so that face is at most as wide as the box is high.
 */
function keepFacesWhole(fields, { face, flipX, a, W, H, base, shape, fold }) {
  const s = fields.contentScale;
  const pw = base.width * s;
  const ph = base.height * s;
  const limX = Math.abs(pw - W) / 2;
  const limY = Math.abs(ph - H) / 2;
  const boxAt = (box, ox, oy) => {
    const x = flipX ? 1 - box.x - box.width : box.x;
    const left = W / 2 + ox - pw / 2 + x * pw;
    const top = H / 2 + oy - ph / 2 + box.y * ph;
    return { left, top, right: left + box.width * pw, bottom: top + box.height * ph };
  };
  const fits = (box, ox, oy, margin = 0, topMargin = margin) => {
    const b = boxAt(box, ox, oy);
    if (fold !== null && b.left < fold && b.right > fold) return false;
    const l = b.left - margin;
    const r = b.right + margin;
    const t = b.top - topMargin;
    const bt = b.bottom + margin;
    return [[l, t], [r, t], [r, bt], [l, bt]].every(([x, y]) => insideFrameOutline(shape, W, H, x, y));
  };
  const unionBox = { x: face.x, y: face.y, width: face.width, height: face.height };
  if (fits(unionBox, fields.contentOffsetX, fields.contentOffsetY)) return { fields, kept: 'all' };
  // The offsets that keep a box inside the frame's box: one range per axis (two sides of a fold).
  const boxRanges = (box, margin, topMargin) => {
    const x = flipX ? 1 - box.x - box.width : box.x;
    const left0 = W / 2 - pw / 2 + x * pw;
    const right0 = left0 + box.width * pw;
    const top0 = H / 2 - ph / 2 + box.y * ph;
    const bottom0 = top0 + box.height * ph;
    const ys = [[Math.max(-limY, topMargin - top0), Math.min(limY, H - margin - bottom0)]];
    const xs = [[Math.max(-limX, margin - left0), Math.min(limX, W - margin - right0)]];
    const split = fold === null ? xs : xs.flatMap(([lo, hi]) => [[lo, Math.min(hi, fold - right0)], [Math.max(lo, fold - left0), hi]]);
    return { xs: split.filter(([lo, hi]) => lo <= hi), ys: ys.filter(([lo, hi]) => lo <= hi) };
  };
  const nearestIn = (ranges, v) => {
    let best = null;
    for (const [lo, hi] of ranges) {
      const c = Math.max(Math.ceil(lo - 1e-9), Math.min(Math.floor(hi + 1e-9), Math.round(v)));
      if (c < lo - 1e-6 || c > hi + 1e-6) continue;
      if (best === null || Math.abs(c - v) < Math.abs(best - v)) best = c;
    }
    return best;
  };
  const nearest = (box) => {
    const m = 0.015 * Math.min(W, H);
    for (const [margin, topMargin] of [[m, 0.06 * H], [m, m], [0, 0]]) {
      const { xs, ys } = boxRanges(box, margin, topMargin);
      if (xs.length === 0 || ys.length === 0) continue; // not even the frame's box holds it
      const ox = nearestIn(xs, fields.contentOffsetX);
      const oy = nearestIn(ys, fields.contentOffsetY);
      if (ox !== null && oy !== null && fits(box, ox, oy, margin, topMargin)) return { ox, oy };
      const found = nearestOffsets(fields.contentOffsetX, fields.contentOffsetY, limX, limY, (cx, cy) => fits(box, cx, cy, margin, topMargin));
      if (found) return found;
    }
    return null;
  };
  const whole = nearest(unionBox);
  if (whole) return { fields: { ...fields, contentOffsetX: whole.ox, contentOffsetY: whole.oy }, kept: 'all' };
  const endWidth = Math.min(face.width, face.height / a);
  if (endWidth >= face.width - 1e-9) return { fields, kept: 'none' };
  const ends = [
    { x: face.x, y: face.y, width: endWidth, height: face.height },
    { x: face.x + face.width - endWidth, y: face.y, width: endWidth, height: face.height },
  ].map(nearest).filter(Boolean);
  if (ends.length === 0) return { fields, kept: 'none' };
  const distance = (o) => Math.hypot(o.ox - fields.contentOffsetX, o.oy - fields.contentOffsetY);
  const best = ends.reduce((p, q) => (distance(q) < distance(p) ? q : p));
  return { fields: { ...fields, contentOffsetX: best.ox, contentOffsetY: best.oy }, kept: 'one' };
}

/**
 * The whole-unit offsets within ±limX, ±limY nearest to (ox, oy) that `ok`
 * accepts, or null: a coarse grid, then a finer one around the best point.
 */
function nearestOffsets(ox, oy, limX, limY, ok) {
  const clampTo = (v, lim) => Math.max(-lim, Math.min(lim, v));
  const whole = (v, lim) => clampTo(Math.round(v), Math.floor(lim));
  let best = null;
  let bestD = Infinity;
  const visit = (x, y) => {
    const cx = whole(x, limX);
    const cy = whole(y, limY);
    const d = (cx - ox) ** 2 + (cy - oy) ** 2;
    if (d < bestD && ok(cx, cy)) {
      best = { ox: cx, oy: cy };
      bestD = d;
    }
  };
  const N = 16;
  for (let i = 0; i <= N; i += 1) {
    for (let j = 0; j <= N; j += 1) visit(-limX + (2 * limX * i) / N, -limY + (2 * limY * j) / N);
  }
  if (!best) return null;
  // Closer in: along the line back towards the wanted offsets, then a finer grid around.
  const from = best;
  for (let k = 1; k <= 16; k += 1) visit(from.ox + ((ox - from.ox) * k) / 16, from.oy + ((oy - from.oy) * k) / 16);
  const stepX = (2 * limX) / N;
  const stepY = (2 * limY) / N;
  const around = best;
  for (let i = -4; i <= 4; i += 1) for (let j = -4; j <= 4; j += 1) visit(around.ox + (i * stepX) / 4, around.oy + (j * stepY) / 4);
  return best;
}

// ---------------------------------------------------------------------------
// Keeping each face whole

/** The most faces one framing weighs (the largest first). */
const MAX_FRAMED_FACES = 8;
const CURVED_OUTLINES = new Set(['rounded', 'arch', 'invertedArch', 'pill', 'circle', 'ellipse']);

/** The analysis' faces that the face box holds (at least a quarter of the largest one's area), largest first; null without a usable list. */
function facesThatMatter(list) {
  if (!isFaceList(list) || list.length === 0) return null;
  const area = (f) => f.width * f.height;
  const largest = Math.max(...list.map(area));
  return list.filter((f) => area(f) >= 0.25 * largest).sort((p, q) => area(q) - area(p)).slice(0, MAX_FRAMED_FACES);
}

/** A photo group's inner frames in its window's axes, scaled to W × H: [{x, y, width, height, shape}], or null. */
function groupPanes(members, W, H) {
  if (!members.every((m) => isPlainObject(m?.transform))) return null;
  const window = groupWindow(members);
  if (!(window.width > 0 && window.height > 0)) return null;
  const c = centreOf(window);
  const sx = W / window.width;
  const sy = H / window.height;
  return members.map((m) => {
    const f = innerFrame(m);
    const local = toLocal(centreOf(f), c, window.rotation);
    return {
      x: (local.x - f.width / 2 + window.width / 2) * sx,
      y: (local.y - f.height / 2 + window.height / 2) * sy,
      width: f.width * sx,
      height: f.height * sy,
      shape: m,
    };
  });
}

const curvedOutline = (shape) => CURVED_OUTLINES.has(shape?.frameShape) || (isFiniteNumber(shape?.cornerRadius) && shape.cornerRadius > 0);

/**
 * Content fields that keep each face whole, or wholly out of view, when the
 * automatic fit's own offsets cut one: the placement (same scale, within the
 * same clamps; for a photo group zoomed in when that keeps more faces whole)
 * that shows the most faces whole; then cuts the fewest faces; then keeps the
 * larger faces; then shows more of the faces no crop keeps whole; then leaves
 * the whole faces more room from the edges; then shows the cut faces nearly
 * whole or nearly gone rather than halved; then lies nearest to the fit.
 */
function keepEachFaceWhole(fields, { face, faces, flipX, W, H, base, shape, panes, fold, maxZoom }) {
  const list = faces ?? [{ x: face.x, y: face.y, width: face.width, height: face.height }];
  const frames = (panes ?? [{ x: 0, y: 0, width: W, height: H, shape }]).map((p) => ({ ...p, curved: curvedOutline(p.shape) }));
  const s0 = fields.contentScale;
  const answer = (best, s) => {
    const kept = best.whole === list.length ? 'all' : best.whole > 0 ? 'one' : 'none';
    return { fields: { contentScale: round3(s), contentOffsetX: best.ox, contentOffsetY: best.oy }, kept, whole: best.whole, count: list.length };
  };
  const first = facePlacements(list, frames, { flipX, W, H, base, fold, s: s0 });
  const own = first.score(fields.contentOffsetX, fields.contentOffsetY, fields.contentOffsetX, fields.contentOffsetY);
  // The fit's own offsets stand when they show every face's box whole.
  if (own.boxes === list.length) return answer(own, s0);
  let best = first.best(fields.contentOffsetX, fields.contentOffsetY);
  let bestScale = s0;
  if (panes !== null && best.whole < list.length) {
    for (let step = 1; ; step += 1) {
      const s = s0 + step * 0.05;
      if (s > maxZoom + 1e-9) break;
      const r = facePlacements(list, frames, { flipX, W, H, base, fold, s }).best((fields.contentOffsetX * s) / s0, (fields.contentOffsetY * s) / s0);
      if (compareScores(r, best) > 0 && r.whole > best.whole) {
        best = r;
        bestScale = s;
      }
      if (best.whole === list.length) break;
    }
  }
  return answer(best, bestScale);
}

const SCORE_KEYS = ['whole', 'fewerCuts', 'wholeArea', 'unkeptShown', 'room', 'clearerCuts', 'nearer'];

/** Compares two placements' scores: > 0 when `p` is better. */
function compareScores(p, q) {
  for (const key of SCORE_KEYS) {
    const d = p[key] - q[key];
    if (Math.abs(d) > 1e-9) return d;
  }
  return 0;
}

/**
 * The placements of a photo at scale s over frames (panes of W × H) as the
 * faces fare in them: `score(ox, oy, baseX, baseY)` of one placement, `best`
 * of the candidate offsets (whole units within the clamps).
 */
function facePlacements(list, frames, { flipX, W, H, base, fold, s }) {
  const pw = base.width * s;
  const ph = base.height * s;
  const limX = Math.abs(pw - W) / 2;
  const limY = Math.abs(ph - H) / 2;
  const boxes = list.map((f) => {
    const x = flipX ? 1 - f.x - f.width : f.x;
    return { left: W / 2 - pw / 2 + x * pw, top: H / 2 - ph / 2 + f.y * ph, width: f.width * pw, height: f.height * ph, area: f.width * f.height };
  });
  const eps = 1e-6;
  const inside = (p, x, y) => insideFrameOutline(p.shape, p.width, p.height, x - p.x, y - p.y);
  const boxInside = (p, l, t, r, b) => (p.curved
    ? inside(p, l, t) && inside(p, r, t) && inside(p, r, b) && inside(p, l, b)
    : l >= p.x - eps && t >= p.y - eps && r <= p.x + p.width + eps && b <= p.y + p.height + eps);
  const allStraight = frames.every((p) => !p.curved);
  const ellipseInside = (p, l, t, r, b) => {
    const cx = (l + r) / 2;
    const cy = (t + b) / 2;
    for (let k = 0; k < 24; k += 1) {
      const angle = (k * Math.PI) / 12;
      if (!inside(p, cx + ((r - l) / 2) * Math.cos(angle), cy + ((b - t) / 2) * Math.sin(angle))) return false;
    }
    return true;
  };
  const margins = frames.map((p) => {
    const m = 0.015 * Math.min(p.width, p.height);
    return { m, top: Math.max(m, 0.06 * p.height) };
  });
  /** 4: whole with room above and around; 3: with room around; 2: whole; 1: the face's ellipse whole; 0: not whole. */
  const levelOf = (l, t, r, b) => {
    if (fold !== null && l < fold && r > fold) return 0;
    let level = 0;
    frames.forEach((p, i) => {
      if (level === 4 || l < p.x - eps || t < p.y - eps || r > p.x + p.width + eps || b > p.y + p.height + eps) return;
      const { m, top } = margins[i];
      const lv = boxInside(p, l - m, t - top, r + m, b + m) ? 4 : boxInside(p, l - m, t - m, r + m, b + m) ? 3
        : boxInside(p, l, t, r, b) ? 2 : p.curved && ellipseInside(p, l, t, r, b) ? 1 : 0;
      level = Math.max(level, lv);
    });
    return level;
  };
  /** The share of a box seen through the frames (its overlap, or a 5 × 5 sample in curved ones), and whether any of it may be. */
  const seen = (l, t, r, b) => {
    const touches = frames.some((p) => l < p.x + p.width && r > p.x && t < p.y + p.height && b > p.y);
    if (!touches) return { share: 0, touches };
    if (allStraight) {
      let shown = 0;
      for (const p of frames) shown += Math.max(0, Math.min(r, p.x + p.width) - Math.max(l, p.x)) * Math.max(0, Math.min(b, p.y + p.height) - Math.max(t, p.y));
      return { share: Math.min(1, shown / Math.max(1e-9, (r - l) * (b - t))), touches };
    }
    let count = 0;
    for (let i = 0; i < 5; i += 1) {
      for (let j = 0; j < 5; j += 1) {
        const x = l + ((i + 0.5) / 5) * (r - l);
        const y = t + ((j + 0.5) / 5) * (b - t);
        if (frames.some((p) => inside(p, x, y))) count += 1;
      }
    }
    return { share: count / 25, touches };
  };
  const states = (ox, oy) => boxes.map((bx) => {
    const l = bx.left + ox;
    const t = bx.top + oy;
    const r = l + bx.width;
    const b = t + bx.height;
    const level = levelOf(l, t, r, b);
    return level > 0 ? { level, share: 1, touches: true } : { level, ...seen(l, t, r, b) };
  });
  const tally = (st, keepable, ox, oy, baseX, baseY) => {
    const out = { ox, oy, whole: 0, fewerCuts: 0, wholeArea: 0, unkeptShown: 0, room: 0, clearerCuts: 0, nearer: -Math.hypot(ox - baseX, oy - baseY), boxes: 0 };
    st.forEach((f, i) => {
      if (f.level >= 2) out.boxes += 1;
      if (f.level > 0) {
        out.whole += 1;
        out.wholeArea += boxes[i].area;
        out.room += f.level;
      } else if (!keepable[i]) out.unkeptShown += f.share;
      else if (f.touches) {
        // A cut face is better nearly whole or nearly gone than halved.
        out.fewerCuts -= 1;
        out.clearerCuts -= Math.min(f.share, 1 - f.share);
      }
    });
    return out;
  };
  const whole = (v, lim) => Math.max(-Math.floor(lim + 1e-9), Math.min(Math.floor(lim + 1e-9), Math.round(v)));
  const axis = (baseV, lim, size, lo0, hi0, startOf, sizeOf, foldCuts) => {
    const values = new Set([whole(baseV, lim), 0, whole(-lim, lim), whole(lim, lim)]);
    for (let i = 0; i <= 8; i += 1) values.add(whole(-lim + (2 * lim * i) / 8, lim));
    boxes.forEach((bx) => {
      const start = startOf(bx);
      const end = start + sizeOf(bx);
      frames.forEach((p, k) => {
        const from = lo0(p);
        const to = hi0(p);
        for (const [before, after] of [[0, 0], [margins[k].m, margins[k].m], [size(margins[k]), margins[k].m]]) {
          const lo = from + before - start;
          const hi = to - after - end;
          if (lo > hi) continue;
          values.add(whole(Math.ceil(lo - 1e-9), lim));
          values.add(whole(Math.floor(hi + 1e-9), lim));
          values.add(whole((lo + hi) / 2, lim));
          values.add(whole(Math.max(lo, Math.min(hi, baseV)), lim));
        }
        values.add(whole(Math.floor(from - end), lim));
        values.add(whole(Math.ceil(to - start), lim));
      });
      if (foldCuts) {
        values.add(whole(Math.floor(fold - end), lim));
        values.add(whole(Math.ceil(fold - start), lim));
      }
    });
    const sorted = [...values].sort((p, q) => Math.abs(p - baseV) - Math.abs(q - baseV));
    return sorted.slice(0, 48);
  };
  const score = (ox, oy, baseX, baseY) => {
    const st = states(ox, oy);
    return tally(st, st.map((f) => f.level > 0), ox, oy, baseX, baseY);
  };
  const best = (baseX, baseY) => {
    const xs = axis(baseX, limX, (mg) => mg.m, (p) => p.x, (p) => p.x + p.width, (bx) => bx.left, (bx) => bx.width, fold !== null);
    const ys = axis(baseY, limY, (mg) => mg.top, (p) => p.y, (p) => p.y + p.height, (bx) => bx.top, (bx) => bx.height, false);
    const seenStates = [];
    const keepable = boxes.map(() => false);
    for (const ox of xs) {
      for (const oy of ys) {
        const st = states(ox, oy);
        st.forEach((f, i) => {
          if (f.level > 0) keepable[i] = true;
        });
        seenStates.push([ox, oy, st]);
      }
    }
    let top = null;
    for (const [ox, oy, st] of seenStates) {
      const r = tally(st, keepable, ox, oy, baseX, baseY);
      if (!top || compareScores(r, top) > 0) top = r;
    }
    // Closer in around the best: a finer grid, for outlines the boxes' edges do not describe.
    const stepX = Math.max(1, limX / 16);
    const stepY = Math.max(1, limY / 16);
    const around = top;
    for (let i = -4; i <= 4; i += 1) {
      for (let j = -4; j <= 4; j += 1) {
        const ox = whole(around.ox + (i * stepX) / 2, limX);
        const oy = whole(around.oy + (j * stepY) / 2, limY);
        const r = tally(states(ox, oy), keepable, ox, oy, baseX, baseY);
        if (compareScores(r, top) > 0) top = r;
      }
    }
    return top;
  };
  return { score, best };
}

/** The fold of an inner spread measured from a frame's inner left edge, or null. */
export function foldFor(document, spread, frame) {
  if (spreadSurfaceKind(spread) !== 'innerSpread') return null;
  const gutter = spreadGeometry(document, spread).gutterX;
  return isFiniteNumber(gutter) ? gutter - frame.x : null;
}

// ---------------------------------------------------------------------------
// Assigning photos

const shapeClass = (aspect) => (aspect < 0.88 ? 'portrait' : aspect > 1.15 ? 'landscape' : 'square');

/**
 * Photos for empty frames. frames: [{aspect, area, assetId?}], photos: [{id, width, height, rating}].
 * @returns {Array<string|null>} the photo id per frame
 */
export function assignPhotosToFrames(frames, photos, { hero = false } = {}) {
  const result = frames.map((f) => (isNonEmptyText(f.assetId) ? f.assetId : null));
  const used = new Set(result.filter(Boolean));
  const aspectOf = (p) => Math.max(1, p.width) / Math.max(1, p.height);
  if (hero) {
    let best = null;
    for (const p of photos) if (!used.has(p.id) && (p.rating ?? 0) >= 4 && (!best || p.rating > best.rating)) best = p;
    let largest = -1;
    frames.forEach((f, i) => {
      if (result[i] === null && (largest < 0 || f.area > frames[largest].area)) largest = i;
    });
    if (best && largest >= 0) {
      result[largest] = best.id;
      used.add(best.id);
    }
  }
  frames.forEach((f, i) => {
    if (result[i] !== null) return;
    const p = photos.find((c) => !used.has(c.id) && shapeClass(aspectOf(c)) === shapeClass(f.aspect));
    if (p) {
      result[i] = p.id;
      used.add(p.id);
    }
  });
  frames.forEach((f, i) => {
    if (result[i] !== null) return;
    let best = null;
    let bestDistance = Infinity;
    for (const p of photos) {
      if (used.has(p.id)) continue;
      const d = Math.abs(Math.log(aspectOf(p)) - Math.log(f.aspect));
      if (d < bestDistance) {
        best = p;
        bestDistance = d;
      }
    }
    if (best) {
      result[i] = best.id;
      used.add(best.id);
    }
  });
  return result;
}

const KEPT_SCORE = { all: 2, one: 1, none: 0 };

/**
 * Swaps photos between frames when that keeps more faces whole, without
 * giving up a match of shape classes and never moving the starred photo out
 * of the largest frame. `framing(photoId, frameIndex)` answers what the
 * automatic fit keeps of that photo's faces in that frame ("all", "one",
 * "none", or null for a photo without faces). Answers the new photo ids per frame.
 */
export function keepFacesInAssignment(frames, photos, ids, framing, { hero = false } = {}) {
  const byId = new Map(photos.map((p) => [p.id, p]));
  const aspectOf = (p) => Math.max(1, p.width) / Math.max(1, p.height);
  const matches = (id, i) => (id && byId.has(id) && shapeClass(aspectOf(byId.get(id))) === shapeClass(frames[i].aspect) ? 1 : 0);
  const score = memoByPhotoAndFrame((id, i) => {
    const kept = framing(id, i);
    return kept === null || kept === undefined ? 2 : KEPT_SCORE[kept] ?? 0;
  });
  return tradeFrames(frames, photos, ids, {
    hero,
    passes: 4,
    value: (id, i) => (!id || !byId.has(id) ? 2 : score(id, i)),
    best: 2,
    allowed: (a, b, i, j) => Boolean(b) && matches(a, j) + matches(b, i) >= matches(a, i) + matches(b, j),
  });
}

/** `fn(photoId, frameIndex)` answered once for each pair. */
export function memoByPhotoAndFrame(fn) {
  const memo = new Map();
  return (id, i) => {
    const key = `${id}\u0000${i}`;
    if (!memo.has(key)) memo.set(key, fn(id, i));
    return memo.get(key);
  };
}

/**
 * Photos trade frames pair by pair while a trade raises the sum of
 * `value(photoId, frameIndex)` (higher is better; `best` is a frame that
 * cannot do better), for at most `passes` rounds. `allowed(a, b, i, j)` may
 * refuse the trade of photo a in frame i with photo b in frame j. With `hero`,
 * a starred photo (4 stars or more) in the largest frame stays. Answers the
 * new photo ids per frame.
 */
export function tradeFrames(frames, photos, ids, { hero = false, passes, value, best, allowed = () => true }) {
  const out = ids.slice();
  const byId = new Map(photos.map((p) => [p.id, p]));
  let fixed = -1;
  if (hero) {
    frames.forEach((f, i) => {
      if (fixed < 0 || f.area > frames[fixed].area) fixed = i;
    });
    if (fixed >= 0 && !((byId.get(out[fixed])?.rating ?? 0) >= 4)) fixed = -1;
  }
  for (let pass = 0; pass < passes; pass += 1) {
    let changed = false;
    for (let i = 0; i < out.length; i += 1) {
      if (i === fixed || !out[i] || value(out[i], i) === best) continue;
      let target = -1;
      let bestGain = 0;
      for (let j = 0; j < out.length; j += 1) {
        if (j === i || j === fixed || !allowed(out[i], out[j], i, j)) continue;
        const gain = value(out[i], j) + value(out[j], i) - value(out[i], i) - value(out[j], j);
        if (gain > bestGain) {
          target = j;
          bestGain = gain;
        }
      }
      if (target >= 0) {
        [out[i], out[target]] = [out[target], out[i]];
        changed = true;
      }
    }
    if (!changed) break;
  }
  return out;
}

/** A frame showing another photo: name and id from the asset, LUT sync dropped, no flip. */
export function replaceFramePhoto(node, asset, content) {
  const adjustments = { ...(node.adjustments ?? createDefaultAdjustments()) };
  delete adjustments.syncLutId;
  adjustments.syncStrength = 0;
  const next = { ...node, assetId: asset.id, name: asset.name ?? node.name, adjustments };
  delete next.flipX;
  if (content) Object.assign(next, pickContent(content));
  return next;
}

const pickContent = (fields) => ({
  contentScale: fields.contentScale,
  contentOffsetX: fields.contentOffsetX,
  contentOffsetY: fields.contentOffsetY,
});

// ---------------------------------------------------------------------------
// Photo groups

const rad = (deg) => (deg * Math.PI) / 180;

function toLocal(point, origin, rotation) {
  const c = Math.cos(rad(-rotation));
  const s = Math.sin(rad(-rotation));
  const dx = point.x - origin.x;
  const dy = point.y - origin.y;
  return { x: dx * c - dy * s, y: dx * s + dy * c };
}

function fromLocal(point, origin, rotation) {
  const c = Math.cos(rad(rotation));
  const s = Math.sin(rad(rotation));
  return { x: origin.x + point.x * c - point.y * s, y: origin.y + point.x * s + point.y * c };
}

const centreOf = (r) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });

/** The smallest rectangle in the members' common rotation holding their inner frames. */
export function groupWindow(members) {
  const rotation = members[0].transform.rotation ?? 0;
  const origin = { x: 0, y: 0 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const member of members) {
    const f = innerFrame(member);
    const c = toLocal(centreOf(f), origin, rotation);
    minX = Math.min(minX, c.x - f.width / 2);
    maxX = Math.max(maxX, c.x + f.width / 2);
    minY = Math.min(minY, c.y - f.height / 2);
    maxY = Math.max(maxY, c.y + f.height / 2);
  }
  const width = maxX - minX;
  const height = maxY - minY;
  const centre = fromLocal({ x: (minX + maxX) / 2, y: (minY + maxY) / 2 }, origin, rotation);
  return { x: centre.x - width / 2, y: centre.y - height / 2, width, height, rotation };
}

/** The photo's rectangle over a window, centred in the window's own axes: {cx, cy, width, height}. */
function photoOverWindow(window, aspect, fields) {
  const placed = coverPlacement(window, aspect, fields);
  return { cx: placed.offsetX, cy: placed.offsetY, width: placed.width, height: placed.height };
}

/** Content fields of a frame (its inner frame) that show the photo lying at `photo` over `window`. */
function fieldsShowing(frameRect, window, aspect, photo) {
  const local = toLocal(centreOf(frameRect), centreOf(window), window.rotation);
  const frameLocal = { x: local.x - frameRect.width / 2, y: local.y - frameRect.height / 2, width: frameRect.width, height: frameRect.height };
  const wanted = { x: photo.cx - photo.width / 2, y: photo.cy - photo.height / 2, width: photo.width, height: photo.height };
  return inverseCoverPlacement(frameLocal, aspect, wanted);
}

const assetAspect = (document, assetId) => {
  const asset = document?.assets?.find((a) => a.id === assetId);
  return asset ? asset.width / asset.height : 1;
};

/** Content fields each grouped frame needs to show its part of the group's photo (for drawing). */
export function resolvePhotoGroups(document, nodes) {
  const groups = groupMembers(nodes);
  return nodes.map((node) => {
    if (!isPhoto(node) && !isEcho(node)) return node;
    if (isEcho(node)) {
      const source = nodes.find((n) => n.id === node.echoOf);
      const out = { ...node, assetId: source?.assetId ?? node.assetId };
      if (source?.flipX !== undefined) out.flipX = source.flipX;
      else delete out.flipX;
      delete out.echoOf;
      return out;
    }
    const members = groups.get(node.photoGroupId);
    if (!members || members.length < 2) return node;
    const window = groupWindow(members);
    const aspect = assetAspect(document, node.assetId);
    const photo = photoOverWindow(window, aspect, node);
    const out = { ...node, ...fieldsShowing(innerFrame(node), window, aspect, photo), groupWindow: window };
    delete out.photoGroupId;
    return out;
  });
}

function groupMembers(nodes) {
  const groups = new Map();
  for (const node of nodes) {
    if (isPhoto(node) && isNonEmptyText(node.photoGroupId)) {
      if (!groups.has(node.photoGroupId)) groups.set(node.photoGroupId, []);
      groups.get(node.photoGroupId).push(node);
    }
  }
  return groups;
}

/** Content lock of a photo layer, its group's included. */
export function photoContentLocked(node, nodes) {
  if (isContentLocked(node)) return true;
  if (!isNonEmptyText(node.photoGroupId)) return false;
  return nodes.some((n) => n.photoGroupId === node.photoGroupId && isContentLocked(n));
}

const sharedEqual = (a, b) => GROUP_SHARED_FIELDS.every((key) => deepEqual(a[key], b[key]));

function takeShared(node, source) {
  const out = { ...node };
  for (const key of GROUP_SHARED_FIELDS) {
    if (source[key] === undefined) delete out[key];
    else out[key] = key === 'adjustments' ? structuredClone(source[key]) : source[key];
  }
  return out;
}

/** Why frames cannot form one photo group, or null. */
export function photoGroupProblem(nodes, chosen) {
  if (chosen.some((n) => !isPhotoFrame(n))) return 'notFrames';
  if (chosen.length < 2) return 'needTwo';
  const r0 = chosen[0].transform.rotation ?? 0;
  if (chosen.some((n) => Math.abs((n.transform.rotation ?? 0) - r0) > ROTATION_TOLERANCE)) return 'rotation';
  if (chosen.some((n) => photoContentLocked(n, nodes))) return 'locked';
  return null;
}

/** Makes the chosen frames one photo group. */
export function makePhotoGroup(document, spreadId, ids) {
  const spread = findSpread(document, spreadId);
  const byId = new Map(spread.nodes.map((n) => [n.id, n]));
  const chosen = ids.map((id) => byId.get(id));
  if (chosen.some((n) => !n)) fail('invalidNodes', 'These layers cannot become one photo group (notFrames)');
  const reason = photoGroupProblem(spread.nodes, chosen);
  if (reason) fail('invalidNodes', `These layers cannot become one photo group (${reason})`);
  const source = chosen.find(holdsPhoto) ?? chosen[0];
  const groupId = newDocumentId('photogroup');
  let fields = { ...DEFAULT_CONTENT };
  if (holdsPhoto(source)) {
    const window = groupWindow(chosen);
    const asset = document.assets.find((a) => a.id === source.assetId);
    fields = automaticFit({
      asset,
      width: window.width,
      height: window.height,
      flipX: source.flipX === true,
      foldX: foldFor(document, spread, window),
      rotation: window.rotation,
      members: chosen,
    });
  }
  const chosenIds = new Set(ids);
  const nodes = spread.nodes.map((n) => {
    if (!chosenIds.has(n.id)) return n;
    const out = { ...n, photoGroupId: groupId, assetId: source.assetId, name: source.name, adjustments: structuredClone(source.adjustments), ...fields };
    if (source.flipX === undefined) delete out.flipX;
    else out.flipX = source.flipX;
    return out;
  });
  return updateSpreadNodes(document, spreadId, nodes, 'historyEditLayers');
}

/** Dissolves the photo groups of the chosen layers. */
export function dissolvePhotoGroups(document, spreadId, ids) {
  const spread = findSpread(document, spreadId);
  const groups = new Set(spread.nodes.filter((n) => ids.includes(n.id) && isNonEmptyText(n.photoGroupId)).map((n) => n.photoGroupId));
  if (groups.size === 0) fail('invalidNodes', 'No photo group is selected');
  const nodes = spread.nodes.map((n) => {
    if (!groups.has(n.photoGroupId)) return n;
    const { photoGroupId, ...rest } = n;
    return rest;
  });
  return updateSpreadNodes(document, spreadId, nodes, 'historyEditLayers');
}

// ---------------------------------------------------------------------------
// Content lock, reconciliation and colour memory: the spread update core

const contentChanged = (a, b) => a.assetId !== b.assetId || CONTENT_FIELDS.some((k) => !Object.is(a[k], b[k])) || a.flipX !== b.flipX;

/** Fails with `contentLocked` when the edit changes locked photo or text content. */
export function checkContentLocks(oldNodes, newNodes) {
  const oldById = new Map(oldNodes.map((n) => [n.id, n]));
  const ids = [];
  for (const node of newNodes) {
    const old = oldById.get(node.id);
    if (!old || old === node) continue;
    if (isPhoto(old) && isPhoto(node) && contentChanged(old, node) && photoContentLocked(old, oldNodes)) ids.push(node.id);
    else if (old.type === 'text' && node.type === 'text' && old.text !== node.text && isContentLocked(old)) ids.push(node.id);
  }
  if (ids.length > 0) fail('contentLocked', `Photo content is locked: ${ids.join(', ')}`);
}

/**
 * Of edits over several photos, the ones whose locked content would change are
 * left out: returns the kept updates (id → node) and how many photos (a group once) were skipped.
 */
export function skipLockedContent(nodes, updates) {
  const kept = new Map();
  const skippedGroups = new Set();
  let skipped = 0;
  for (const [id, next] of updates) {
    const old = nodes.find((n) => n.id === id);
    if (old && isPhoto(old) && contentChanged(old, next) && photoContentLocked(old, nodes)) {
      if (isNonEmptyText(old.photoGroupId)) {
        if (!skippedGroups.has(old.photoGroupId)) {
          skippedGroups.add(old.photoGroupId);
          skipped += 1;
        }
      } else skipped += 1;
      continue;
    }
    kept.set(id, next);
  }
  return { kept, skipped };
}

/** The warning shown after locked photos were left out. */
export function lockedSkipMessage(count, locale = 'vi') {
  if (locale === 'vi') return `Giữ nguyên ${count} ảnh đang khóa nội dung`;
  return count === 1 ? 'Left 1 photo with locked content as it is' : `Left ${count} photos with locked content as they are`;
}

/** Reconciles photo groups and echoes of a spread after an edit (old → new layers). */
export function reconcilePhotoLinks(document, oldNodes, newNodes) {
  const oldById = new Map(oldNodes.map((n) => [n.id, n]));
  const newById = new Map(newNodes.map((n) => [n.id, n]));
  let nodes = newNodes.slice();
  const indexOf = new Map(nodes.map((n, i) => [n.id, i]));
  const set = (node) => {
    nodes[indexOf.get(node.id)] = node;
  };
  const get = (id) => nodes[indexOf.get(id)];
  const oldGroups = groupMembers(oldNodes);

  for (const [groupId, oldMembers] of oldGroups) {
    if (oldMembers.length < 2) continue;
    const oldWindow = groupWindow(oldMembers);
    const aspect = assetAspect(document, oldMembers[0].assetId);
    const photo = photoOverWindow(oldWindow, aspect, oldMembers[0]);
    const keepInPlace = (node) => ({ ...node, ...fieldsShowing(innerFrame(node), oldWindow, aspect, photo) });
    let lost = false;
    for (const old of oldMembers) {
      if (!indexOf.has(old.id)) {
        lost = true;
        continue;
      }
      const now = get(old.id);
      if (now.photoGroupId === groupId) continue;
      lost = true;
      // Step 1: a frame that left and kept its content fields keeps the photo where it was.
      if (isPhoto(now) && !CONTENT_FIELDS.some((k) => !Object.is(now[k], old[k]))) set(keepInPlace(now));
    }
    if (!lost) continue;
    // Step 2: the members left keep the photo in place.
    const remaining = nodes.filter((n) => n.photoGroupId === groupId);
    if (remaining.length === 1) {
      const { photoGroupId, ...rest } = keepInPlace(remaining[0]);
      set(rest);
    } else if (remaining.length >= 2) {
      const window = groupWindow(remaining);
      const shared = fieldsShowing(window, { ...oldWindow }, aspect, photo);
      // fieldsShowing measures the new window in the old window's axes; both share the rotation.
      for (const member of remaining) set({ ...member, ...shared });
    }
  }

  // Step 3: groups of one lose their id.
  const groups = groupMembers(nodes);
  for (const [, members] of groups) {
    if (members.length === 1) {
      const { photoGroupId, ...rest } = members[0];
      set(rest);
    }
  }

  // Step 4: members agree on the shared fields.
  for (const [, members] of groupMembers(nodes)) {
    if (members.length < 2 || members.every((m) => sharedEqual(m, members[0]))) continue;
    const changed = members.filter((m) => oldById.get(m.id) !== newById.get(m.id));
    const source = changed.find(holdsPhoto) ?? members.find(holdsPhoto) ?? members[0];
    for (const member of members) if (member !== source && !sharedEqual(member, source)) set(takeShared(member, source));
  }

  // Step 5: echoes follow their source; an echo of a deleted photo goes.
  const removed = new Set();
  for (const node of nodes) {
    if (!isEcho(node)) continue;
    const source = indexOf.has(node.echoOf) ? get(node.echoOf) : null;
    if (!source) {
      const before = oldById.get(node.echoOf);
      if (before && isPhoto(before)) removed.add(node.id);
      continue;
    }
    if (node.assetId !== source.assetId || node.flipX !== source.flipX) {
      const out = { ...node, assetId: source.assetId };
      if (source.flipX === undefined) delete out.flipX;
      else out.flipX = source.flipX;
      set(out);
    }
  }
  if (removed.size > 0) nodes = nodes.filter((n) => !removed.has(n.id));
  return nodes;
}

const colourOf = (adj) => ({ saturation: adj.saturation, vibrance: adj.vibrance, lutIntensity: adj.lutIntensity });
const sameColour = (adj, wrote) => adj && adj.saturation === wrote.saturation && adj.vibrance === wrote.vibrance && adj.lutIntensity === wrote.lutIntensity;

/** Photos in colour lose their black-and-white memory; stale only-in-colour entries go. */
export function cleanColourMemory(spread) {
  let nodes = spread.nodes;
  nodes.forEach((node, i) => {
    if (isPhoto(node) && node.adjustments?.colourBeforeBlackAndWhite && !isBlackAndWhiteGrade(node.adjustments)) {
      const { colourBeforeBlackAndWhite, ...adjustments } = node.adjustments;
      if (nodes === spread.nodes) nodes = nodes.slice();
      nodes[i] = { ...node, adjustments };
    }
  });
  let out = nodes === spread.nodes ? spread : { ...spread, nodes };
  const memory = spread.onlyInColour;
  if (isPlainObject(memory)) {
    const byId = new Map(nodes.map((n) => [n.id, n]));
    if (!byId.has(memory.keptId)) {
      out = { ...out };
      delete out.onlyInColour;
    } else {
      const changed = memory.changed.filter((e) => sameColour(byId.get(e.nodeId)?.adjustments, e.wrote));
      if (changed.length !== memory.changed.length) out = { ...out, onlyInColour: { ...memory, changed } };
    }
  }
  return out;
}

/**
 * The new version of a spread after an edit of its layers: locks checked,
 * photo groups and echoes reconciled, colour memory cleaned, layers renumbered.
 */
export function finishSpreadUpdate(document, oldSpread, newSpread) {
  if (newSpread.nodes !== oldSpread.nodes) checkContentLocks(oldSpread.nodes, newSpread.nodes);
  let spread = newSpread;
  if (newSpread.nodes !== oldSpread.nodes) {
    const nodes = reconcilePhotoLinks(document, oldSpread.nodes, newSpread.nodes);
    spread = { ...spread, nodes };
  }
  spread = cleanColourMemory(spread);
  const nodes = renumberNodes(spread.nodes);
  return nodes === spread.nodes ? spread : { ...spread, nodes };
}

/** The command that gives a spread new layers through the update core. */
export function updateSpreadNodes(document, spreadId, nodes, label) {
  const spread = findSpread(document, spreadId);
  const next = finishSpreadUpdate(document, spread, { ...spread, nodes });
  return spreadSwapCommand(label, spread, next);
}

// ---------------------------------------------------------------------------
// Echo backgrounds

const isBackgroundLayer = (n) => (n.type === 'photo' || n.type === 'element') && n.isBackground === true;

/** Fills the page with a blurred copy of a photo frame's photo. */
export function addEchoBackground(document, spreadId, nodeId, { name = '' } = {}) {
  const spread = findSpread(document, spreadId);
  const source = spread.nodes.find((n) => n.id === nodeId);
  if (!source || !isPhotoFrame(source) || !holdsPhoto(source)) fail('invalidNodes', 'Only a photo frame holding a photo can fill the background');
  if (spread.nodes.some((n) => isEcho(n) && n.echoOf === nodeId)) fail('invalidNodes', 'This photo already fills the background');
  const geometry = spreadGeometry(document, spread);
  const bleed = geometry.bleed;
  const echo = createPhotoNode({
    name,
    assetId: source.assetId,
    transform: { x: -bleed, y: -bleed, width: geometry.size.width + 2 * bleed, height: geometry.size.height + 2 * bleed, rotation: 0 },
    isBackground: true,
    echoOf: source.id,
    contentScale: 1.12,
    lockMode: 'position',
    adjustments: { ...createDefaultAdjustments(), blur: 70, exposure: -0.8, saturation: -15 },
  });
  if (source.flipX !== undefined) echo.flipX = source.flipX;
  let at = 0;
  while (at < spread.nodes.length && isBackgroundLayer(spread.nodes[at])) at += 1;
  const nodes = [...spread.nodes.slice(0, at), echo, ...spread.nodes.slice(at)];
  return { command: updateSpreadNodes(document, spreadId, nodes, 'historyAddLayers'), nodeId: echo.id };
}

// ---------------------------------------------------------------------------
// Black and white

/** The grade turned black and white, keeping the colour values to return to. */
export function toBlackAndWhite(adjustments) {
  const memory = isBlackAndWhiteGrade(adjustments) && adjustments.colourBeforeBlackAndWhite
    ? adjustments.colourBeforeBlackAndWhite
    : colourOf(adjustments);
  return { ...adjustments, colourBeforeBlackAndWhite: { ...memory }, saturation: -100, vibrance: Math.min(0, adjustments.vibrance), lutIntensity: 0 };
}

/** The grade back in colour from its kept values. */
export function toColour(adjustments) {
  const { colourBeforeBlackAndWhite: memory, ...out } = adjustments;
  if (!memory) return { ...out, saturation: 0 };
  out.saturation = memory.saturation;
  if (out.vibrance === Math.min(0, memory.vibrance)) out.vibrance = memory.vibrance;
  if (out.lutIntensity === 0) out.lutIntensity = memory.lutIntensity;
  return out;
}

/** Switches "only this photo in colour" on one photo of a spread. */
export function toggleOnlyInColour(document, spreadId, nodeId) {
  const spread = findSpread(document, spreadId);
  const photo = spread.nodes.find((n) => n.id === nodeId && isPhoto(n));
  if (!photo) fail('nodeNotFound', `Photo ${nodeId} is not on spread ${spreadId}`);
  const keptIds = new Set(isNonEmptyText(photo.photoGroupId)
    ? spread.nodes.filter((n) => n.photoGroupId === photo.photoGroupId).map((n) => n.id)
    : [photo.id]);
  for (const n of spread.nodes) if (isEcho(n) && keptIds.has(n.echoOf)) keptIds.add(n.id);
  const others = spread.nodes.filter((n) => isPhoto(n) && !keptIds.has(n.id));
  if (others.length === 0) fail('invalidNodes', 'The spread has no other photo');

  let nodes = spread.nodes.slice();
  const memory = spread.onlyInColour;
  // Undo the earlier switch where its values are still in place.
  if (isPlainObject(memory)) {
    for (const entry of memory.changed) {
      const i = nodes.findIndex((n) => n.id === entry.nodeId);
      if (i < 0 || !sameColour(nodes[i].adjustments, entry.wrote)) continue;
      const { remembered, ...colour } = entry.before;
      const adjustments = { ...nodes[i].adjustments, ...colour };
      delete adjustments.colourBeforeBlackAndWhite;
      if (remembered) adjustments.colourBeforeBlackAndWhite = { ...remembered };
      nodes[i] = { ...nodes[i], adjustments };
    }
    const earlierKept = nodes.find((n) => n.id === memory.keptId);
    const sameTarget = keptIds.has(memory.keptId);
    if (sameTarget && earlierKept && !isBlackAndWhiteGrade(earlierKept.adjustments)) {
      const next = { ...spread, nodes };
      delete next.onlyInColour;
      return spreadSwapCommand('historyAdjustPhoto', spread, finishSpreadUpdate(document, spread, next));
    }
  }
  const changed = [];
  nodes = nodes.map((n) => {
    if (!isPhoto(n)) return n;
    const adj = n.adjustments ?? createDefaultAdjustments();
    const bw = isBlackAndWhiteGrade(adj);
    let next = null;
    if (keptIds.has(n.id) && bw) next = toColour(adj);
    else if (!keptIds.has(n.id) && !bw) next = toBlackAndWhite(adj);
    if (!next) return n;
    const before = colourOf(adj);
    if (adj.colourBeforeBlackAndWhite) before.remembered = { ...adj.colourBeforeBlackAndWhite };
    changed.push({ nodeId: n.id, before, wrote: colourOf(next) });
    return { ...n, adjustments: next };
  });
  const next = { ...spread, nodes, onlyInColour: { keptId: photo.id, changed } };
  return spreadSwapCommand('historyAdjustPhoto', spread, finishSpreadUpdate(document, spread, next));
}
