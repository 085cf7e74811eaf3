// The slideshow's time arithmetic and the state of the frame at a time: where
// each clip starts, how transitions overlap, the camera motion, the
// transition states, the text animations and the logo. Pure functions; the
// drawing lives in ./draw.js.

import { SLIDESHOW_FORMATS } from '../document/model.js';

export const MOTION_ZOOM = 1.12;
export const PAN_SCALE = 1.096;
/** Room for the largest motion scale and the zoom transition. */
export const PREPARE_MARGIN = 1.12 * 1.18;

export const STYLES = Object.freeze(['fill', 'blurFill', 'letterbox', 'card']);
export const LOOKS = Object.freeze({
  none: '',
  warm: 'sepia(0.16) saturate(1.08)',
  cool: 'hue-rotate(-10deg) saturate(0.92) brightness(1.02)',
  film: 'contrast(0.92) saturate(0.82) sepia(0.12)',
  mono: 'grayscale(1) contrast(1.06)',
  soft: 'contrast(0.86) brightness(1.05) saturate(0.9)',
  vivid: 'saturate(1.3) contrast(1.08)',
});
export const MOTIONS = Object.freeze(['static', 'zoomIn', 'zoomOut', 'panLeft', 'panRight', 'panUp', 'panDown']);
export const TRANSITIONS = Object.freeze(['cut', 'dissolve', 'fadeBlack', 'slideLeft', 'slideRight', 'zoom']);
export const ANIMATIONS = Object.freeze(['none', 'fade', 'rise', 'typewriter', 'scale']);

const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const smoothstep = (b) => {
  const x = clamp01(b);
  return x * x * (3 - 2 * x);
};
const easeOut = (x) => 1 - (1 - x) ** 3;
const num = (v, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** The frame size of a slideshow's format {width, height}. */
export function frameSizeOf(show) {
  return SLIDESHOW_FORMATS[show?.format] ?? SLIDESHOW_FORMATS.landscape;
}

export const fpsOf = (show) => clamp(Math.round(num(show?.fps, 30)) || 30, 1, 60);

/** The overlap of a clip with the next one. */
export function overlapMs(clip, next) {
  if (!next || !clip?.transition || clip.transition.type === 'cut') return 0;
  return Math.max(0, Math.min(num(clip.transition.durationMs), num(clip.durationMs) / 2, num(next.durationMs) / 2));
}

/** {spans: [{clip, index, startMs, endMs, inMs, outMs}], totalMs} */
export function slideshowTimeline(show) {
  const clips = Array.isArray(show?.clips) ? show.clips : [];
  const spans = [];
  let start = 0;
  let inMs = 0;
  clips.forEach((clip, index) => {
    const outMs = overlapMs(clip, clips[index + 1]);
    const endMs = start + num(clip.durationMs);
    spans.push({ clip, index, startMs: start, endMs, inMs, outMs });
    start = endMs - outMs;
    inMs = outMs;
  });
  return { spans, totalMs: spans.length ? spans[spans.length - 1].endMs : 0 };
}

/** The number of frames; frame i is shown at i × 1000 ÷ fps ms. */
export function frameCount(totalMs, fps) {
  if (!(totalMs > 0) || !(fps > 0)) return 0;
  return Math.max(1, Math.round((totalMs / 1000) * fps));
}

export const frameTimeMs = (i, fps) => (i * 1000) / fps;

/** The time of the frame shown at t. */
export function snapToFrame(t, fps, totalMs) {
  const n = frameCount(totalMs, fps);
  if (n === 0) return 0;
  const i = Math.min(n - 1, Math.max(0, Math.floor((t * fps) / 1000 + 0.000001)));
  return frameTimeMs(i, fps);
}

/** "m:ss.t" */
export function formatTime(ms) {
  const tenths = Math.max(0, Math.floor(num(ms) / 100));
  const minutes = Math.floor(tenths / 600);
  const seconds = Math.floor((tenths % 600) / 10);
  return `${minutes}:${String(seconds).padStart(2, '0')}.${tenths % 10}`;
}

// ---------------------------------------------------------------------------
// Colour

const r3 = (v) => Math.round(v * 1000) / 1000;

/** The CSS filter of a clip's colour: the look, then the sliders. */
export function clipColorFilter(color = {}) {
  const parts = [];
  const look = LOOKS[color.look] ?? '';
  if (look) parts.push(look);
  const brightness = num(color.brightness);
  if (brightness !== 0) parts.push(`brightness(${r3(1 + brightness / 200)})`);
  parts.push(`contrast(${r3(1 + num(color.contrast) / 200)})`);
  parts.push(`saturate(${r3(Math.max(0, 1 + num(color.saturation) / 100))})`);
  const warmth = num(color.warmth);
  if (warmth > 0) parts.push(`sepia(${r3(warmth / 400)})`);
  else if (warmth < 0) parts.push(`hue-rotate(${r3(warmth / 8)}deg)`);
  return parts.join(' ');
}

// ---------------------------------------------------------------------------
// Placement by style

/** The focus box of a photo asset in photo fractions {x, y, width, height}, or null. */
export function focusBoxOf(asset) {
  const s = asset?.saliency;
  const pick = (box) => {
    if (!box || typeof box !== 'object') return null;
    const x0 = clamp01(num(box.x));
    const y0 = clamp01(num(box.y));
    const x1 = clamp01(num(box.x) + num(box.width));
    const y1 = clamp01(num(box.y) + num(box.height));
    return x1 > x0 && y1 > y0 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
  };
  return pick(s?.faceUnion) ?? pick(s?.subjectBox);
}

/**
 * Where a picture of iw × ih sits on a canvas of cw × ch for a style:
 * {x, y, w, h} in canvas pixels.
 */
export function placePicture(style, iw, ih, cw, ch, focus = null) {
  if (style === 'fill') {
    const s = Math.max(cw / iw, ch / ih);
    const w = iw * s;
    const h = ih * s;
    let x = (cw - w) / 2;
    let y = (ch - h) / 2;
    if (focus) {
      x = clamp(cw / 2 - (focus.x + focus.width / 2) * w, cw - w, 0);
      y = clamp(ch / 2 - (focus.y + focus.height / 2) * h, ch - h, 0);
    }
    return { x, y, w, h };
  }
  let bx = 0;
  let by = 0;
  let bw = cw;
  let bh = ch;
  if (style === 'card') {
    const inset = Math.min(cw, ch) * 0.1;
    bx = inset;
    by = inset;
    bw = cw - 2 * inset;
    bh = ch - 2 * inset;
  }
  const s = Math.min(bw / iw, bh / ih);
  const w = iw * s;
  const h = ih * s;
  return { x: bx + (bw - w) / 2, y: by + (bh - h) / 2, w, h };
}

// ---------------------------------------------------------------------------
// Motion

const BASE_MOTION = { scale: 1, panX: 0, panY: 0 };

function panRange(f0, f1, scale) {
  const d = 1 - 1 / scale;
  if (d < 1e-9) return [0, 0];
  const q = 1 / (2 * scale);
  const lo = Math.max(-1, (2 * (f1 - q) - 1) / d);
  const hi = Math.min(1, (2 * (f0 + q) - 1) / d);
  return lo <= hi ? [lo, hi] : null;
}

const centring = (c, scale) => {
  const d = 1 - 1 / scale;
  return d < 1e-9 ? 0 : clamp((2 * c - 1) / d, -1, 1);
};

/**
 * The camera of a motion at p (0..1). `focus` is the focus box in frame
 * fractions {x0, y0, x1, y1} or null.
 */
export function motionAt(motion, p, focus = null) {
  const q = clamp01(num(p));
  let scale = 1;
  let panX = 0;
  let panY = 0;
  switch (motion) {
    case 'zoomIn': scale = 1 + (MOTION_ZOOM - 1) * q; break;
    case 'zoomOut': scale = MOTION_ZOOM - (MOTION_ZOOM - 1) * q; break;
    case 'panLeft': scale = PAN_SCALE; panX = 1 - 2 * q; break;
    case 'panRight': scale = PAN_SCALE; panX = -1 + 2 * q; break;
    case 'panUp': scale = PAN_SCALE; panY = 1 - 2 * q; break;
    case 'panDown': scale = PAN_SCALE; panY = -1 + 2 * q; break;
    default: return { ...BASE_MOTION };
  }
  if (!focus) return { scale, panX, panY };
  if (motion === 'zoomIn' || motion === 'zoomOut') {
    return { scale, panX: centring((focus.x0 + focus.x1) / 2, scale), panY: centring((focus.y0 + focus.y1) / 2, scale) };
  }
  const horizontal = motion === 'panLeft' || motion === 'panRight';
  const [m0, m1, o0, o1] = horizontal ? [focus.x0, focus.x1, focus.y0, focus.y1] : [focus.y0, focus.y1, focus.x0, focus.x1];
  const [lo, hi] = panRange(m0, m1, scale) ?? [-1, 1];
  const down = motion === 'panLeft' || motion === 'panUp';
  const moving = down ? hi + (lo - hi) * q : lo + (hi - lo) * q;
  const other = panRange(o0, o1, scale);
  const still = other ? clamp(0, other[0], other[1]) : centring((o0 + o1) / 2, scale);
  return horizontal ? { scale, panX: moving, panY: still } : { scale, panX: still, panY: moving };
}

// ---------------------------------------------------------------------------
// Transitions

/** {from, to, fill}: layer changes {alpha, translateX, scale} and the black fill's alpha. */
export function transitionAt(type, b) {
  const s = smoothstep(b);
  const from = { alpha: 1, translateX: 0, scale: 1 };
  const to = { alpha: 1, translateX: 0, scale: 1 };
  let fill = 0;
  switch (type) {
    case 'dissolve': to.alpha = s; break;
    case 'fadeBlack':
      if (b < 0.5) { to.alpha = 0; fill = smoothstep(2 * b); } else { from.alpha = 0; fill = smoothstep(2 * (1 - b)); }
      break;
    case 'slideLeft': from.translateX = -s; to.translateX = 1 - s; break;
    case 'slideRight': from.translateX = s; to.translateX = s - 1; break;
    case 'zoom': from.scale = 1 + 0.18 * s; to.alpha = s; to.scale = 1.18 - 0.18 * s; break;
    default: // cut
      if (b < 1) to.alpha = 0; else from.alpha = 0;
  }
  return { from, to, fill };
}

// ---------------------------------------------------------------------------
// Texts

const isBlank = (text) => typeof text?.text !== 'string' || text.text.trim() === '';

/** The state of a text at time `t` into its clip, or null when it is not shown. */
export function textStateAt(text, clipDurationMs, t) {
  if (!text || text.visible === false || isBlank(text)) return null;
  const start = num(text.startMs);
  const i = text.durationMs === null || text.durationMs === undefined ? num(clipDurationMs) - start : num(text.durationMs);
  const o = t - start;
  if (!(i > 0) || o < 0 || o > i) return null;
  const a = Math.min(num(text.animationMs), i / 2);
  const into = a > 0 ? clamp01(o / a) : 1;
  const out = a > 0 ? clamp01((i - o) / a) : 1;
  const c = smoothstep(Math.min(into, out));
  const state = { alpha: 1, dy: 0, scale: 1, reveal: 1 };
  switch (text.animation) {
    case 'fade': state.alpha = c; break;
    case 'rise': state.alpha = c; state.dy = (1 - easeOut(into)) * 0.04; break;
    case 'typewriter':
      state.alpha = smoothstep(out);
      state.reveal = clamp01(o / Math.min(i * 0.6, Math.max(2 * a, 1)));
      break;
    case 'scale': state.alpha = c; state.scale = 0.86 + 0.14 * easeOut(into); break;
    default: break;
  }
  return state;
}

// ---------------------------------------------------------------------------
// Frame state

/** Whether the logo has something to show. */
export function logoShown(logo) {
  if (!logo?.enabled) return false;
  return logo.kind === 'image' ? typeof logo.imagePath === 'string' && logo.imagePath !== '' : typeof logo.text === 'string' && logo.text.trim() !== '';
}

/** The focus box of a clip in frame fractions through its style's placement, or null. */
export function clipFocusInFrame(clip, focus, frame) {
  if (!focus || !focus.box || !(focus.width > 0) || !(focus.height > 0)) return null;
  const { x, y, w, h } = placePicture(clip.style, focus.width, focus.height, frame.width, frame.height, focus.box);
  const box = focus.box;
  return {
    x0: clamp01((x + box.x * w) / frame.width),
    y0: clamp01((y + box.y * h) / frame.height),
    x1: clamp01((x + (box.x + box.width) * w) / frame.width),
    y1: clamp01((y + (box.y + box.height) * h) / frame.height),
  };
}

function clipLayer(show, span, t, change, focusOf, frame) {
  const { clip } = span;
  const into = t - span.startMs;
  const duration = num(clip.durationMs);
  const focus = clipFocusInFrame(clip, focusOf?.(clip) ?? null, frame);
  const texts = [];
  for (const text of clip.texts ?? []) {
    const state = textStateAt(text, duration, into);
    if (state) texts.push({ clipId: clip.id, textId: text.id, ...state });
  }
  return {
    kind: 'clip',
    clipId: clip.id,
    alpha: change.alpha,
    translateX: change.translateX,
    translateY: 0,
    scale: change.scale,
    motion: motionAt(clip.motion, duration > 0 ? into / duration : 0, focus),
    texts,
  };
}

/**
 * The frame state at t: {tMs, layers, logoAlpha}. `focusOf(clip)` answers
 * {box (photo fractions), width, height} for a photo clip, else null.
 */
export function slideFrameAt(show, t, timeline = slideshowTimeline(show), focusOf = null) {
  const frame = frameSizeOf(show);
  const inside = timeline.spans.length > 0 && t >= 0 && t < timeline.totalMs;
  const logo = show?.logo;
  const logoAlpha = inside && logoShown(logo) ? clamp01(num(logo.opacity, 1)) : 0;
  const live = timeline.spans.filter((s) => s.startMs <= t && t < s.endMs).slice(0, 2);
  const layers = [];
  if (live.length === 1) {
    layers.push(clipLayer(show, live[0], t, { alpha: 1, translateX: 0, scale: 1 }, focusOf, frame));
  } else if (live.length === 2) {
    const [a, b2] = live;
    const b = a.outMs > 0 ? (t - b2.startMs) / a.outMs : 1;
    const { from, to, fill } = transitionAt(a.clip.transition?.type ?? 'cut', b);
    if (from.alpha > 0) layers.push(clipLayer(show, a, t, from, focusOf, frame));
    if (to.alpha > 0) layers.push(clipLayer(show, b2, t, to, focusOf, frame));
    if (fill > 0) layers.push({ kind: 'fill', alpha: fill });
  }
  return { tMs: t, layers, logoAlpha };
}

/** The clip ids of a frame state's clip layers. */
export const frameClipIds = (state) => state.layers.filter((l) => l.kind === 'clip').map((l) => l.clipId);

/** The clips after the last visible one (up to `count`). */
export function clipsAfter(timeline, state, count) {
  const ids = frameClipIds(state);
  if (ids.length === 0) return [];
  const last = Math.max(...ids.map((id) => timeline.spans.findIndex((s) => s.clip.id === id)));
  return timeline.spans.slice(last + 1, last + 1 + count).map((s) => s.clip.id);
}

// ---------------------------------------------------------------------------
// Timeline gestures

/** Drag payload kinds the timeline takes: the slide browser's photos and pages, photos from a photo grid. */
export const DROP_KINDS = Object.freeze(['slide-sources', 'assets']);

/** The photos and album pages a drop payload names, or null for other payloads. */
export function dropSources(payload) {
  if (payload?.kind === 'assets') return { photos: payload.data?.assetIds ?? [], spreads: [] };
  if (payload?.kind === 'slide-sources') return { photos: payload.data?.photos ?? [], spreads: payload.data?.spreads ?? [] };
  return null;
}

/** The clip index a drop at time t lands at: before the first span whose middle lies after t. */
export function dropIndex(timeline, t) {
  const at = timeline.spans.findIndex((s) => (s.startMs + s.endMs) / 2 > t);
  return at < 0 ? timeline.spans.length : at;
}

/** The time under a pointer x (px from the timeline's left edge) at a zoom of pxPerSecond, never below 0. */
export const timeAtX = (x, pxPerSecond) => Math.max(0, (x * 1000) / pxPerSecond);

/** A music item's start after dragging it by dx px: whole milliseconds, not below 0. */
export function draggedMusicStart(startMs, dx, pxPerSecond) {
  return Math.max(0, Math.round(num(startMs) + (dx * 1000) / pxPerSecond));
}

/** A clip's length after dragging its end by dx px: whole milliseconds within 500–60,000. */
export function draggedClipDuration(durationMs, dx, pxPerSecond) {
  return clamp(Math.round(num(durationMs, 3500) + (dx * 1000) / pxPerSecond), 500, 60000);
}

/** The length a transition gets when its type is chosen: 0 for a cut, else the current length when above 0, else 800 ms. */
export function chosenTransitionMs(type, currentMs) {
  if (type === 'cut') return 0;
  return num(currentMs) > 0 ? currentMs : 800;
}
