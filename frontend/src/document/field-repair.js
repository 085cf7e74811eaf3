// Typed repair of a loaded document: every field that the model gives a type
// (text, number, flag, choice, list, record) reaches the screens as that type.
// A value of another type takes the field's default, as the version-0 upgrade
// does ("the old text, else empty"), or goes when the field is optional; a
// number outside its range is brought into it. Where a record means nothing
// without a field (a layer's place on the page, a photo's file), the document
// is refused with the field's path instead.
//
// The rules run on the loader's own copy, after the structural checks.

import { ADJUSTMENT_TEXTURE_KEYS } from '../color/adjustments.js';
import { DocumentMigrationError } from './errors.js';
import { newDocumentId } from './ids.js';
import {
  BLEND_MODES,
  DEFAULT_BACKGROUND,
  DEFAULT_LAYER_EFFECTS,
  FADE_DIRECTIONS,
  FRAME_SHAPES,
  LAYER_EFFECT_KINDS,
  LOCK_MODES,
  PHOTO_COLOR_TAGS,
  SHAPE_KINDS,
  SLIDESHOW_FORMATS,
  SLIDESHOW_LIMITS,
  TEXT_ALIGNS,
  createDefaultLogo,
  isFaceList,
  isPlainObject,
  isPrintKind,
  spreadSizeFields,
  spreadSurfaceKind,
} from './model.js';

const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const isText = (v) => typeof v === 'string';
const isNonEmptyText = (v) => typeof v === 'string' && v !== '';
const isNonBlankText = (v) => typeof v === 'string' && v.trim() !== '';
const isAbsolutePath = (v) => typeof v === 'string' && v.startsWith('/') && !v.includes('\0');

/** A colour is short text ("#rrggbb", "rgba(…)", a name); a longer text is no colour any renderer reads. */
export const MAX_COLOUR_LENGTH = 100;
const isColour = (v) => typeof v === 'string' && v.length <= MAX_COLOUR_LENGTH;

const hexByte = (n) => Math.round(Math.min(255, Math.max(0, n))).toString(16).padStart(2, '0');

/**
 * A colour written as channels, [r, g, b] or [r, g, b, a], as other tools
 * and older scripts save it: "#rrggbb", or "rgba(…)" when the alpha is below
 * one. Channels run 0-255; a list of fractions no greater than one is read
 * as 0-1 channels. Anything else is no colour (undefined).
 */
export function colourFromChannels(v) {
  if (!Array.isArray(v) || (v.length !== 3 && v.length !== 4) || !v.every(isFiniteNumber)) return undefined;
  const rgb = v.slice(0, 3);
  const unit = rgb.every((c) => c >= 0 && c <= 1) && rgb.some((c) => !Number.isInteger(c));
  const channels = rgb.map((c) => (unit ? c * 255 : c));
  const alpha = v.length === 4 ? Math.min(1, Math.max(0, v[3] > 1 ? v[3] / 255 : v[3])) : 1;
  if (alpha >= 1) return `#${channels.map(hexByte).join('')}`;
  const [r, g, b] = channels.map((c) => Math.round(Math.min(255, Math.max(0, c))));
  return `rgba(${r}, ${g}, ${b}, ${Math.round(alpha * 1000) / 1000})`;
}

/** The colour text of a value, read from channels when written as a list; undefined when unreadable. */
const readColour = (v) => (isColour(v) ? v : colourFromChannels(v));

/** `record` with its colour field read (kept as it was when readable); DROP when unreadable. */
function withColour(record) {
  const colour = readColour(record.color);
  if (colour === undefined) return DROP;
  record.color = colour;
  return record;
}

/** The family a text takes when its own name is unreadable (one the front end ships). */
export const FALLBACK_FONT_FAMILY = 'Playfair Display';

function invalid(message) {
  return new DocumentMigrationError('invalidDocument', message);
}

// ---------------------------------------------------------------------------
// Field rules

const DROP = Symbol('drop');

/**
 * A rule: `accepts` the values of the field's type; `fix` may turn a value
 * of the right kind into an acceptable one (a number into its range);
 * `fallback` is the default (a value, DROP for an optional field, or a
 * function of the record and the field's path, which may refuse);
 * `required` fields are added with the fallback when absent.
 */
const rule = (accepts, fallback, { fix = null, required = fallback !== DROP } = {}) => ({ accepts, fallback, fix, required });

const text = (fallback = DROP, options) => rule(isText, fallback, options);
const nonBlank = (fallback) => rule(isNonBlankText, fallback);
const colour = (fallback = DROP, options) => rule(isColour, fallback, { fix: colourFromChannels, ...options });
const flag = (fallback = DROP, options) => rule((v) => typeof v === 'boolean', fallback, options);
const choice = (list, fallback = DROP) => rule((v) => list.includes(v), fallback);
const onlyTrue = () => rule((v) => v === true, DROP);
const prefixedId = (prefix, fallback = DROP) => rule((v) => isText(v) && v.startsWith(prefix), fallback);
const record = (fallback = DROP) => rule(isPlainObject, fallback);

/**
 * A finite number: `min`/`max` bound it (a finite value outside is brought
 * in), `above` must be exceeded (a value at or below takes the fallback),
 * `integer` rounds it.
 */
function num(fallback = DROP, { min = -Infinity, max = Infinity, above = null, integer = false, required } = {}) {
  const accepts = (v) =>
    isFiniteNumber(v) && v >= min && v <= max && (above === null || v > above) && (!integer || Number.isInteger(v));
  const fix = (v) => {
    if (!isFiniteNumber(v)) return undefined;
    const bounded = Math.min(max, Math.max(min, integer ? Math.round(v) : v));
    return above === null || bounded > above ? bounded : undefined;
  };
  return rule(accepts, fallback, { fix, ...(required === undefined ? {} : { required }) });
}

/** null, or a number in its range. */
function nullOrNum(fallback, bounds) {
  const inner = num(null, bounds);
  return rule((v) => v === null || inner.accepts(v), fallback, { fix: (v) => (v === null ? v : inner.fix(v)) });
}

/** Refuses the document: "{path}.{key} {what}". */
const refuse = (what) => (_, path, key) => {
  throw invalid(`${path}.${key} ${what}`);
};

/** Applies `rules` to the fields of `target` (an object at `path`). */
function applyRules(target, rules, path) {
  for (const [key, r] of Object.entries(rules)) {
    const present = Object.hasOwn(target, key) && target[key] !== undefined;
    if (!present && !r.required) continue;
    if (present && r.accepts(target[key])) continue;
    const fixed = present && r.fix ? r.fix(target[key]) : undefined;
    if (fixed !== undefined && r.accepts(fixed)) {
      target[key] = fixed;
      continue;
    }
    const fallback = typeof r.fallback === 'function' ? r.fallback(target, path, key) : r.fallback;
    if (fallback === DROP) delete target[key];
    else target[key] = isPlainObject(fallback) || Array.isArray(fallback) ? structuredClone(fallback) : fallback;
  }
  return target;
}

/** The array at `target[key]` with only the entries `keep` answers (a non-array: `orElse`). */
function listOf(target, key, keep, orElse = []) {
  const value = target[key];
  if (!Array.isArray(value)) {
    if (orElse === DROP) delete target[key];
    else if (value !== undefined || orElse !== DROP) target[key] = orElse;
    return;
  }
  const kept = [];
  value.forEach((entry, i) => {
    const out = keep(entry, i);
    if (out !== DROP && out !== undefined) kept.push(out);
  });
  target[key] = kept;
}

// ---------------------------------------------------------------------------
// The document and its photos

const DOCUMENT_RULES = {
  name: text(''),
  brideName: text(''),
  groomName: text(''),
  weddingDate: text(''),
  location: text(''),
  bleedMm: num(3, { min: 0 }),
  safeZoneMm: num(10, { min: 0 }),
  spreadGapPx: num(16),
  spreadMarginPx: num(40),
  musicTrackName: text(),
  filePath: text(),
};

const rect = (v) => isPlainObject(v) && ['x', 'y', 'width', 'height'].every((k) => isFiniteNumber(v[k]));

function isSaliency(v) {
  if (!isPlainObject(v)) return false;
  const c = v.saliencyCenter;
  if (c !== undefined && !(isPlainObject(c) && isFiniteNumber(c.x) && isFiniteNumber(c.y))) return false;
  for (const key of ['hasTinyFace', 'isOffCenter']) if (v[key] !== undefined && typeof v[key] !== 'boolean') return false;
  for (const key of ['faceUnion', 'subjectBox']) if (v[key] !== undefined && !rect(v[key])) return false;
  if (v.sceneVector !== undefined && !isText(v.sceneVector)) return false;
  return v.noScenePrint === undefined || v.noScenePrint === true;
}

/** A photo's pixel size: the proxy's when the original's is unreadable. */
const photoSide = (proxyKey) => (asset, path, key) => {
  const proxy = asset[proxyKey];
  if (isFiniteNumber(proxy) && proxy > 0) return proxy;
  throw invalid(`${path}.${key} must be a positive number`);
};

const ASSET_RULES = {
  name: text(''),
  originalPath: rule(isAbsolutePath, refuse('must be an absolute path')),
  width: num(photoSide('proxyWidth'), { above: 0 }),
  height: num(photoSide('proxyHeight'), { above: 0 }),
  rating: num(0, { min: 0, max: 5, integer: true }),
  rejected: flag(false),
  isBlackAndWhite: flag(false),
  clientPicked: flag(),
  colorTag: choice(PHOTO_COLOR_TAGS),
  previewUrl: text('', { required: false }),
  thumbUrl: text('', { required: false }),
  proxyPath: rule(isAbsolutePath, DROP),
  thumbPath: rule(isAbsolutePath, DROP),
  proxyWidth: num(DROP, { min: 0 }),
  proxyHeight: num(DROP, { min: 0 }),
  contentHash: text(),
  fileSizeBytes: num(DROP, { min: 0 }),
  lastModifiedMs: num(DROP, { min: 0 }),
  capturedAt: text(),
  saliency: rule(isSaliency, DROP),
  subjectCutoutUrl: text(),
};

// ---------------------------------------------------------------------------
// Spreads

const BACKGROUND_RULES = {
  type: choice(['color', 'image'], 'color'),
  value: text(DEFAULT_BACKGROUND.value),
  isSplit: flag(false),
  splitColorB: colour(),
  noise: num(0, { min: 0, max: 1 }),
  imageAssetId: text(),
  resourceId: text(),
};

const isPiece = (v) =>
  isPlainObject(v) && ['x', 'y', 'width', 'height'].every((k) => Number.isInteger(v[k])) && v.width >= 1 && v.height >= 1;

const socialRules = (spread) => ({
  postId: rule(isNonEmptyText, spread.id || newDocumentId('post')),
  presetId: text('custom'),
  carousel: flag(false),
  connected: flag(false),
  slides: num(1, { min: 1, integer: true }),
  pieces: rule((v) => Array.isArray(v) && v.every(isPiece), DROP),
  layoutId: text(),
});

const SIZE_KEYS = ['widthMm', 'heightMm', 'widthPx', 'heightPx'];
const positive = (v) => isFiniteNumber(v) && v > 0;

function repairSpreadSize(doc, spread, path) {
  const kind = spreadSurfaceKind(spread);
  if (SIZE_KEYS.every((key) => positive(spread[key]))) return;
  if (isPrintKind(kind)) {
    // A print spread's size follows from the page size; nothing is lost by computing it again.
    Object.assign(spread, spreadSizeFields(doc, kind));
    return;
  }
  for (const key of ['widthPx', 'heightPx']) {
    if (!isFiniteNumber(spread[key])) throw invalid(`${path}.${key} must be a finite number`);
  }
  if (spread.widthPx <= 0 || spread.heightPx <= 0) throw invalid(`${path} canvas size must be positive`);
  Object.assign(spread, spreadSizeFields(doc, kind, { width: spread.widthPx, height: spread.heightPx }));
}

function repairSpread(doc, spread, path) {
  if (spread.surface === undefined || spread.surface === 'album') {
    spread.isCover = spread.isCover === true;
  } else {
    spread.isCover = false;
  }
  if (spread.isCover) spread.coverSide = spread.coverSide === 'back' ? 'back' : 'front';
  else delete spread.coverSide;
  repairSpreadSize(doc, spread, path);
  applyRules(spread.background, BACKGROUND_RULES, `${path}.background`);
  // An image background whose address was unreadable shows the default colour.
  if (spread.background.type === 'image' && spread.background.value === DEFAULT_BACKGROUND.value) {
    spread.background.type = 'color';
  }
  for (const key of ['verticalGuidesMm', 'horizontalGuidesMm']) {
    spread[key] = Array.isArray(spread[key]) ? spread[key].filter(isFiniteNumber) : [];
  }
  if ('social' in spread) {
    if (isPlainObject(spread.social)) applyRules(spread.social, socialRules(spread), `${path}.social`);
    else delete spread.social;
  }
  applyRules(spread, { label: text() }, path);
}

// ---------------------------------------------------------------------------
// Layers

const COMMON_NODE_RULES = {
  name: text(''),
  visible: flag(true),
  locked: flag(false),
  lockMode: choice(LOCK_MODES, 'none'),
  opacity: num(1, { min: 0, max: 1 }),
  blendMode: choice(BLEND_MODES, 'normal'),
  clipToBelow: flag(false),
  groupId: prefixedId('group-'),
  templateSource: record(),
};

/** Each effect field takes its default's type; opacities stay within 0–1. */
const EFFECT_RULES = Object.fromEntries(
  LAYER_EFFECT_KINDS.map((kind) => [
    kind,
    Object.fromEntries(
      Object.entries(DEFAULT_LAYER_EFFECTS[kind]).map(([key, value]) => {
        if (typeof value === 'boolean') return [key, flag(value)];
        if (typeof value === 'string') return [key, colour(value)];
        return [key, key === 'opacity' ? num(value, { min: 0, max: 1 }) : num(value)];
      }),
    ),
  ]),
);

function repairLayerEffects(node, path) {
  const source = isPlainObject(node.layerEffects) ? node.layerEffects : {};
  const out = {};
  for (const kind of LAYER_EFFECT_KINDS) {
    out[kind] = applyRules(isPlainObject(source[kind]) ? { ...source[kind] } : {}, EFFECT_RULES[kind], `${path}.layerEffects.${kind}`);
  }
  node.layerEffects = out;
}

function repairTransform(node, path) {
  const t = node.transform;
  for (const key of ['x', 'y', 'width', 'height']) {
    if (!isFiniteNumber(t[key])) throw invalid(`${path}.transform.${key} must be a finite number`);
  }
  for (const key of ['width', 'height']) {
    if (t[key] <= 0) throw invalid(`${path}.transform.${key} must be positive`);
  }
  if (!isFiniteNumber(t.rotation)) t.rotation = 0;
}

const FADE_RULES = { direction: choice(FADE_DIRECTIONS, 'none'), start: num(0), end: num(1) };

const PHOTO_RULES = {
  assetId: text(''),
  contentScale: num(1, { above: 0 }),
  contentOffsetX: num(0),
  contentOffsetY: num(0),
  cornerRadius: num(0),
  cornerRadiusTL: num(),
  cornerRadiusTR: num(),
  cornerRadiusBR: num(),
  cornerRadiusBL: num(),
  frameShape: choice(FRAME_SHAPES, 'rect'),
  fade: record({ direction: 'none', start: 0, end: 1 }),
  strokeWidth: num(0, { min: 0 }),
  strokeColor: colour('#ffffff'),
  strokeGap: num(0, { min: 0 }),
  flipX: onlyTrue(),
  isBackground: flag(),
  photoGroupId: prefixedId('photogroup-'),
  echoOf: rule(isNonEmptyText, DROP),
  subjectPopout: flag(),
  depthSubjectOverlay: flag(),
};

const ADJUSTMENT_TEXT_KEYS = new Set(['lutId', 'syncLutId', ...ADJUSTMENT_TEXTURE_KEYS, 'colourBeforeBlackAndWhite']);

/** Every grade value is a finite number (the look ids and texture choices are text). */
function repairAdjustmentTypes(adjustments, defaults) {
  for (const key of ['lutId', 'syncLutId']) if (key in adjustments && !isText(adjustments[key])) delete adjustments[key];
  for (const [key, value] of Object.entries(adjustments)) {
    if (ADJUSTMENT_TEXT_KEYS.has(key) || isFiniteNumber(value)) continue;
    if (Object.hasOwn(defaults, key)) adjustments[key] = defaults[key];
    else delete adjustments[key];
  }
}

/** A text's size when its own is unreadable: its box holds its lines. */
const textSizeFromBox = (node) => {
  const lines = isText(node.text) ? node.text.split('\n').length : 1;
  return Math.max(1, node.transform.height / (1.25 * lines));
};

const TEXT_RULES = {
  text: text(''),
  fontFamily: nonBlank(FALLBACK_FONT_FAMILY),
  fontSize: num(textSizeFromBox, { above: 0 }),
  color: colour('#231f1c'),
  align: choice(TEXT_ALIGNS, 'center'),
  fontWeight: num(600, { min: 1, max: 1000 }),
  lineHeight: num(1.25, { above: 0 }),
  letterSpacing: num(0),
  italic: flag(false),
  underline: flag(false),
  strikethrough: flag(false),
  allCaps: flag(false),
  isVertical: flag(false),
  bend: num(0),
  scaleX: num(1),
  scaleY: num(1),
  strokeWidth: num(DROP, { min: 0 }),
  strokeColor: colour(),
  fontKerning: choice(['normal', 'none']),
  scrimEnabled: flag(),
  scrimOpacity: num(),
  rasterFallback: rule((v) => isPlainObject(v) && isText(v.src), DROP),
  useRasterFallback: flag(),
  sourceText: record(),
};

const SPAN_RULES = {
  fontFamily: nonBlank(DROP),
  fontSize: num(DROP, { above: 0 }),
  fontWeight: num(DROP, { min: 1, max: 1000 }),
  italic: flag(),
  color: colour(),
  underline: flag(),
};

const SHADOW_RULES = {
  opacity: num(DROP, { min: 0, max: 1 }),
  blur: num(DROP, { min: 0 }),
  offsetX: num(),
  offsetY: num(),
};

const OPEN_TYPE_FEATURE = /^[A-Za-z0-9]{4}( [0-9]{1,3})?$/;

function repairTextNode(node, path) {
  applyRules(node, TEXT_RULES, path);
  listOf(node, 'spans', (span, i) => {
    if (!isPlainObject(span) || !Number.isInteger(span.start) || !Number.isInteger(span.end)) return DROP;
    if (span.start < 0 || span.end <= span.start) return DROP;
    return applyRules(span, SPAN_RULES, `${path}.spans[${i}]`);
  });
  if ('strokes' in node) {
    listOf(node, 'strokes', (s) => (isPlainObject(s) && isFiniteNumber(s.width) && s.width > 0 ? withColour(s) : DROP), DROP);
  }
  if ('textShadows' in node) {
    listOf(node, 'textShadows', (s, i) => (isPlainObject(s) && withColour(s) !== DROP ? applyRules(s, SHADOW_RULES, `${path}.textShadows[${i}]`) : DROP), DROP);
  }
  if ('openTypeFeatures' in node) {
    listOf(node, 'openTypeFeatures', (f) => (isText(f) && OPEN_TYPE_FEATURE.test(f) ? f : DROP), DROP);
  }
  if (isPlainObject(node.rasterFallback) && 'resourceId' in node.rasterFallback && !isText(node.rasterFallback.resourceId)) {
    delete node.rasterFallback.resourceId;
  }
}

const SHAPE_RULES = {
  shape: choice(SHAPE_KINDS, 'rect'),
  fill: colour('transparent'),
  stroke: colour('#000000'),
  strokeWidth: num(1, { min: 0 }),
};

const ELEMENT_RULES = {
  assetUrl: text(''),
  svgContent: text(),
  resourceId: text(),
  colorOverrides: record(),
  isBackground: flag(),
  category: text(),
};

function repairElementNode(node, path) {
  applyRules(node, ELEMENT_RULES, path);
  if (!isNonEmptyText(node.assetUrl) && !isNonEmptyText(node.svgContent)) {
    throw invalid(`${path} needs an assetUrl or svgContent`);
  }
  if (isPlainObject(node.colorOverrides)) {
    for (const [from, to] of Object.entries(node.colorOverrides)) {
      const colour = readColour(to);
      if (colour === undefined) delete node.colorOverrides[from];
      else node.colorOverrides[from] = colour;
    }
  }
}

/**
 * Brings every field of a layer to its type (the layer has passed the
 * structural checks: an object with text `id`, a known `type` and an object
 * `transform`). `adjustmentDefaults` are the grade defaults.
 */
export function repairNodeTypes(node, path, adjustmentDefaults) {
  repairTransform(node, path);
  applyRules(node, COMMON_NODE_RULES, path);
  repairLayerEffects(node, path);
  if (node.type === 'photo') {
    applyRules(node, PHOTO_RULES, path);
    if (isPlainObject(node.fade)) applyRules(node.fade, FADE_RULES, `${path}.fade`);
    if (isPlainObject(node.adjustments)) repairAdjustmentTypes(node.adjustments, adjustmentDefaults);
  } else if (node.type === 'text') {
    repairTextNode(node, path);
  } else if (node.type === 'shape') {
    applyRules(node, SHAPE_RULES, path);
  } else {
    repairElementNode(node, path);
  }
  return node;
}

// ---------------------------------------------------------------------------
// Slideshows

const [fpsMin, fpsMax] = SLIDESHOW_LIMITS.fps;
const range = (key) => ({ min: SLIDESHOW_LIMITS[key][0], max: SLIDESHOW_LIMITS[key][1] });

const SLIDESHOW_RULES = {
  format: rule((v) => Object.hasOwn(SLIDESHOW_FORMATS, v), 'landscape'),
  fps: num(30, { min: fpsMin, max: fpsMax }),
};

const CLIP_RULES = {
  id: prefixedId('clip-', () => newDocumentId('clip')),
  durationMs: num(3500, range('clipDurationMs')),
  style: text('fill'),
  motion: text('zoomIn'),
  color: record({ look: 'none', brightness: 0, contrast: 0, saturation: 0, warmth: 0 }),
  transition: record({ type: 'dissolve', durationMs: 800 }),
};

const CLIP_COLOR_RULES = {
  look: text('none'),
  ...Object.fromEntries(['brightness', 'contrast', 'saturation', 'warmth'].map((k) => [k, num(0, range('clipColor'))])),
};

const TRANSITION_RULES = { type: text('dissolve'), durationMs: num(800, range('transitionDurationMs')) };

const OVERLAY_TEXT_RULES = {
  id: prefixedId('stext-', () => newDocumentId('stext')),
  text: text(''),
  fontFamily: nonBlank('Playfair Display'),
  fontWeight: num(500, range('textFontWeight')),
  italic: flag(false),
  size: num(0.06, range('textSize')),
  color: colour('#FFFFFF'),
  align: text('center'),
  letterSpacing: num(0, range('textLetterSpacing')),
  lineHeight: num(1.2, range('textLineHeight')),
  x: num(0.5, range('textPosition')),
  y: num(0.82, range('textPosition')),
  width: num(0.8, range('textWidth')),
  animation: text('fade'),
  startMs: num(0, range('textStartMs')),
  durationMs: nullOrNum(null, range('textDurationMs')),
  animationMs: num(700, range('textAnimationMs')),
  visible: flag(true),
};

const MUSIC_RULES = {
  id: prefixedId('music-', () => newDocumentId('music')),
  name: text(''),
  startMs: num(0, range('musicOffsetMs')),
  trimStartMs: num(0, range('musicOffsetMs')),
  durationMs: nullOrNum(null, range('musicDurationMs')),
  volume: num(0.8, range('musicVolume')),
  fadeInMs: num(500, range('musicFadeMs')),
  fadeOutMs: num(1500, range('musicFadeMs')),
};

const DEFAULT_LOGO = createDefaultLogo();
const LOGO_RULES = {
  enabled: flag(DEFAULT_LOGO.enabled),
  kind: choice(['text', 'image'], DEFAULT_LOGO.kind),
  text: text(DEFAULT_LOGO.text),
  fontFamily: nonBlank(DEFAULT_LOGO.fontFamily),
  color: colour(DEFAULT_LOGO.color),
  imagePath: rule((v) => v === null || isAbsolutePath(v), null),
  imageName: text(DEFAULT_LOGO.imageName),
  anchor: text(DEFAULT_LOGO.anchor),
  size: num(DEFAULT_LOGO.size, range('logoSize')),
  opacity: num(DEFAULT_LOGO.opacity, range('logoOpacity')),
  margin: num(DEFAULT_LOGO.margin, range('logoMargin')),
  resourceId: text(),
};

const isClipSource = (s) =>
  isPlainObject(s) && ((s.kind === 'photo' && isText(s.assetId)) || (s.kind === 'spread' && isText(s.spreadId)));

/** A slideshow that passed the structural checks (arrays `clips`, `music`, an object `logo`). */
function repairSlideshow(slideshow, path) {
  if (isText(slideshow.name)) slideshow.name = slideshow.name.slice(0, SLIDESHOW_LIMITS.nameMaxLength);
  applyRules(slideshow, SLIDESHOW_RULES, path);
  // A clip shows its source; one whose source is unreadable shows nothing and goes.
  listOf(slideshow, 'clips', (clip, i) => {
    if (!isPlainObject(clip) || !isClipSource(clip.source)) return DROP;
    const at = `${path}.clips[${i}]`;
    applyRules(clip, CLIP_RULES, at);
    applyRules(clip.color, CLIP_COLOR_RULES, `${at}.color`);
    applyRules(clip.transition, TRANSITION_RULES, `${at}.transition`);
    listOf(clip, 'texts', (t, j) => (isPlainObject(t) ? applyRules(t, OVERLAY_TEXT_RULES, `${at}.texts[${j}]`) : DROP));
    return clip;
  });
  // A music item plays its file; one without a readable path goes.
  listOf(slideshow, 'music', (item, i) =>
    isPlainObject(item) && isAbsolutePath(item.path) ? applyRules(item, MUSIC_RULES, `${path}.music[${i}]`) : DROP);
  slideshow.music = slideshow.music.slice(0, SLIDESHOW_LIMITS.maxMusicItems);
  applyRules(slideshow.logo, LOGO_RULES, `${path}.logo`);
}

// ---------------------------------------------------------------------------
// The whole document

/**
 * Brings the document's fields to their types, in place. The document has
 * passed the loader's structural checks; `adjustmentDefaults` are the grade
 * defaults. Throws `DocumentMigrationError` "invalidDocument" with the
 * field's path where a field cannot be repaired.
 */
export function repairFieldTypes(doc, adjustmentDefaults) {
  applyRules(doc, DOCUMENT_RULES, 'document');
  doc.assets.forEach((asset, i) => {
    applyRules(asset, ASSET_RULES, `assets[${i}]`);
    // A damaged face list goes alone: the framing falls back on the face box.
    if (isPlainObject(asset.saliency) && asset.saliency.faces !== undefined && !isFaceList(asset.saliency.faces)) delete asset.saliency.faces;
  });
  doc.spreads.forEach((spread, i) => {
    const path = `spreads[${i}]`;
    repairSpread(doc, spread, path);
    spread.nodes.forEach((node, j) => repairNodeTypes(node, `${path}.nodes[${j}]`, adjustmentDefaults));
  });
  if (isPlainObject(doc.slideshow)) repairSlideshow(doc.slideshow, 'document.slideshow');
  if (Array.isArray(doc.otherSlideshows)) doc.otherSlideshows.forEach((s, i) => repairSlideshow(s, `otherSlideshows[${i}]`));
  return doc;
}
