// The album document: units, surface kinds and geometry, the records of the
// document with their defaults, constructors and the invariants every edit keeps.
// A document is a tree of plain JSON values that is never changed in place.

import { createDefaultAdjustments } from '../color/adjustments.js';
import { DocumentCommandError } from './errors.js';
import { newDocumentId } from './ids.js';

export const CURRENT_SCHEMA_VERSION = 1;

// ---------------------------------------------------------------------------
// Units

/** Design units per millimetre on print surfaces. */
export const UNITS_PER_MM = 3;
export const MM_PER_INCH = 25.4;

export const mmToUnits = (mm) => mm * UNITS_PER_MM;
export const unitsToMm = (units) => units / UNITS_PER_MM;
/** Guide positions are stored in millimetres, rounded to 0.01. */
export const roundGuideMm = (mm) => Math.round(mm * 100) / 100;

// ---------------------------------------------------------------------------
// Surface kinds and geometry

export const SURFACE_KINDS = Object.freeze(['social', 'slide', 'backCover', 'frontCover', 'innerSpread']);
export const PRINT_SURFACE_KINDS = Object.freeze(['frontCover', 'backCover', 'innerSpread']);
export const SPREAD_SURFACES = Object.freeze(['album', 'social', 'slide']);

export function isPrintKind(kind) {
  return kind === 'frontCover' || kind === 'backCover' || kind === 'innerSpread';
}

/** The surface kind of a spread, derived from its fields (never stored). */
export function spreadSurfaceKind(spread) {
  if (spread?.surface === 'social') return 'social';
  if (spread?.surface === 'slide') return 'slide';
  if (spread?.isCover === true) return spread.coverSide === 'back' ? 'backCover' : 'frontCover';
  return 'innerSpread';
}

export class GeometryError extends Error {
  constructor(field, value) {
    super(`Invalid geometry value for ${field}: ${formatValue(value)}`);
    this.name = 'GeometryError';
    this.code = 'invalidGeometry';
    this.field = field;
    this.value = value;
  }
}

function formatValue(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || value === undefined || value === null) return String(value);
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);

function requirePositive(field, value) {
  if (!isFiniteNumber(value) || value <= 0) throw new GeometryError(field, value);
  return value;
}

function requireNonNegative(field, value) {
  if (!isFiniteNumber(value) || value < 0) throw new GeometryError(field, value);
  return value;
}

/** Trim size in mm of a print surface of the document. */
export function printTrimMm(document, kind) {
  if (!isPrintKind(kind)) throw new GeometryError('surfaceKind', kind);
  const pageWidth = requirePositive('pageWidthMm', document?.pageWidthMm);
  const pageHeight = requirePositive('pageHeightMm', document?.pageHeightMm);
  return { width: kind === 'innerSpread' ? pageWidth * 2 : pageWidth, height: pageHeight };
}

/** Geometry of a print surface kind of the document (no spread needed). */
export function printSurfaceGeometry(document, kind) {
  const trimMm = printTrimMm(document, kind);
  const dpi = requirePositive('dpi', document.dpi);
  const bleedMm = requireNonNegative('bleedMm', document.bleedMm);
  const safeMm = requireNonNegative('safeZoneMm', document.safeZoneMm);
  const size = { width: mmToUnits(trimMm.width), height: mmToUnits(trimMm.height) };
  const exportBleedPx = Math.round((bleedMm / MM_PER_INCH) * dpi);
  // Rounded once over the whole bleed box, so the trim is exact in pixels.
  const exportFullPx = {
    width: Math.round(((trimMm.width + 2 * bleedMm) / MM_PER_INCH) * dpi),
    height: Math.round(((trimMm.height + 2 * bleedMm) / MM_PER_INCH) * dpi),
  };
  return {
    kind,
    isPrint: true,
    pageCount: kind === 'innerSpread' ? 2 : 1,
    trimMm,
    size,
    bleedMm,
    bleed: mmToUnits(bleedMm),
    safeMm,
    safe: mmToUnits(safeMm),
    gutterX: kind === 'innerSpread' ? size.width / 2 : null,
    exportDpi: dpi,
    exportPxPerUnit: dpi / MM_PER_INCH / UNITS_PER_MM,
    exportBleedPx,
    exportFullPx,
    exportTrimPx: {
      width: exportFullPx.width - 2 * exportBleedPx,
      height: exportFullPx.height - 2 * exportBleedPx,
    },
  };
}

/** Geometry of a pixel surface ("social" or "slide") of the given pixel size. */
export function pixelSurfaceGeometry(kind, widthPx, heightPx) {
  if (kind !== 'social' && kind !== 'slide') throw new GeometryError('surfaceKind', kind);
  if (widthPx === undefined || widthPx === null || heightPx === undefined || heightPx === null) {
    throw new GeometryError(`${kind}.pixelSize`, widthPx ?? heightPx);
  }
  const width = requirePositive(`${kind}.width`, widthPx);
  const height = requirePositive(`${kind}.height`, heightPx);
  const px = { width: Math.round(width), height: Math.round(height) };
  return {
    kind,
    isPrint: false,
    pageCount: 1,
    trimMm: null,
    size: { width, height },
    bleedMm: 0,
    bleed: 0,
    safeMm: 0,
    safe: 0,
    gutterX: null,
    exportDpi: null,
    exportPxPerUnit: 1,
    exportBleedPx: 0,
    exportFullPx: px,
    exportTrimPx: { ...px },
  };
}

/** The `SpreadGeometry` of one spread of the document. */
export function spreadGeometry(document, spread) {
  const kind = spreadSurfaceKind(spread);
  if (isPrintKind(kind)) return printSurfaceGeometry(document, kind);
  return pixelSurfaceGeometry(kind, spread.widthPx, spread.heightPx);
}

/** Size fields of a spread of the kind: {widthMm, heightMm, widthPx, heightPx}. */
export function spreadSizeFields(document, kind, pixelSize) {
  if (isPrintKind(kind)) {
    const trim = printTrimMm(document, kind);
    return {
      widthMm: trim.width,
      heightMm: trim.height,
      widthPx: mmToUnits(trim.width),
      heightPx: mmToUnits(trim.height),
    };
  }
  if (kind !== 'social' && kind !== 'slide') throw new GeometryError('surfaceKind', kind);
  if (!pixelSize || typeof pixelSize !== 'object') throw new GeometryError(`${kind}.pixelSize`, pixelSize);
  const width = requirePositive(`${kind}.width`, pixelSize.width);
  const height = requirePositive(`${kind}.height`, pixelSize.height);
  const dpi = requirePositive('dpi', document?.dpi);
  return {
    widthMm: (width / dpi) * MM_PER_INCH,
    heightMm: (height / dpi) * MM_PER_INCH,
    widthPx: width,
    heightPx: height,
  };
}

/** Page numbers of inner spreads: the i-th inner spread shows 2i+1 and 2i+2; covers have none. */
export function spreadPageNumbers(document, spreadId) {
  let inner = 0;
  for (const spread of document.spreads) {
    const kind = spreadSurfaceKind(spread);
    if (spread.id === spreadId) return kind === 'innerSpread' ? [2 * inner + 1, 2 * inner + 2] : [];
    if (kind === 'innerSpread') inner += 1;
  }
  return [];
}

// ---------------------------------------------------------------------------
// Records and their defaults

export const DEFAULT_BACKGROUND = Object.freeze({ type: 'color', value: '#f7f4ee', isSplit: false, noise: 0 });
/** Colour of the right half of a split background when `splitColorB` is absent. */
export const DEFAULT_SPLIT_COLOR_B = '#f3efe6';

export function createDefaultBackground() {
  return { ...DEFAULT_BACKGROUND };
}

export const DEFAULT_LAYER_EFFECTS = Object.freeze({
  dropShadow: Object.freeze({ enabled: false, color: '#000000', opacity: 0.45, blur: 18, offsetX: 0, offsetY: 8, spread: 0 }),
  outerGlow: Object.freeze({ enabled: false, color: '#FFD600', opacity: 0.6, blur: 20, spread: 2 }),
  colorOverlay: Object.freeze({ enabled: false, color: '#FFFFFF', opacity: 1, keepLuminance: false }),
  gradientOverlay: Object.freeze({ enabled: false, startColor: '#000000', endColor: '#FFFFFF', opacity: 0.5, angleDeg: 90 }),
});

export const LAYER_EFFECT_KINDS = Object.freeze(Object.keys(DEFAULT_LAYER_EFFECTS));

/** A fresh copy of the default layer effects. */
export function createDefaultLayerEffects() {
  return normalizeLayerEffects(undefined);
}

/** All four effects present; each is its defaults overlaid by the given fields. */
export function normalizeLayerEffects(effects) {
  const source = isPlainObject(effects) ? effects : {};
  const out = {};
  for (const kind of LAYER_EFFECT_KINDS) {
    out[kind] = { ...DEFAULT_LAYER_EFFECTS[kind], ...(isPlainObject(source[kind]) ? source[kind] : {}) };
  }
  return out;
}

export const NODE_TYPES = Object.freeze(['photo', 'text', 'shape', 'element']);
export const LOCK_MODES = Object.freeze(['none', 'position', 'content', 'full']);
export const BLEND_MODES = Object.freeze(['normal', 'multiply', 'screen', 'overlay', 'softLight', 'hardLight']);
export const FRAME_SHAPES = Object.freeze([
  'rect', 'rounded', 'ellipse', 'circle', 'arch', 'invertedArch', 'pill', 'heart', 'hexagon',
  'diamond', 'star', 'octagon', 'parallelogram', 'trapezoid', 'quatrefoil',
]);
export const FADE_DIRECTIONS = Object.freeze(['none', 'down', 'up', 'right', 'left', 'center']);
export const SHAPE_KINDS = Object.freeze([
  'rect', 'ellipse', 'line', 'arch', 'heart', 'star', 'hexagon', 'diamond', 'pill', 'octagon',
  'parallelogram', 'trapezoid', 'quatrefoil',
]);
export const TEXT_ALIGNS = Object.freeze(['left', 'center', 'right', 'justify']);
export const PHOTO_COLOR_TAGS = Object.freeze(['red', 'yellow', 'green', 'blue', 'purple']);

export const isPositionLocked = (node) =>
  node.locked === true || node.lockMode === 'position' || node.lockMode === 'full';
export const isContentLocked = (node) =>
  node.locked === true || node.lockMode === 'content' || node.lockMode === 'full';
export const isFullyLocked = (node) => node.locked === true || node.lockMode === 'full';

/** True for a transform whose numbers are finite and whose size is above 0. */
export function isValidTransform(transform) {
  return (
    isPlainObject(transform) &&
    isFiniteNumber(transform.x) &&
    isFiniteNumber(transform.y) &&
    isFiniteNumber(transform.width) &&
    isFiniteNumber(transform.height) &&
    isFiniteNumber(transform.rotation ?? 0) &&
    transform.width > 0 &&
    transform.height > 0
  );
}

function nodeBase(type, fields, requiredKeys) {
  if (!isPlainObject(fields)) throw new TypeError(`A ${type} layer needs its fields`);
  const { name, transform } = fields;
  const id = newDocumentId('node');
  if (!isValidTransform(transform)) {
    throw new DocumentCommandError('invalidNodes', `Invalid transform for node ${id}`);
  }
  const overrides = {};
  for (const [key, value] of Object.entries(fields)) {
    if (key !== 'name' && key !== 'transform' && !requiredKeys.includes(key)) overrides[key] = value;
  }
  const base = {
    id,
    name: typeof name === 'string' ? name : '',
    type,
    transform: {
      x: transform.x,
      y: transform.y,
      width: transform.width,
      height: transform.height,
      rotation: transform.rotation ?? 0,
    },
    visible: true,
    locked: false,
    lockMode: 'none',
    zIndex: 0,
    opacity: 1,
    blendMode: 'normal',
    layerEffects: createDefaultLayerEffects(),
    clipToBelow: false,
  };
  return { base, overrides };
}

/**
 * A photo frame. Fields: name, transform, assetId ('' for an empty frame);
 * any other field is an override applied last.
 */
export function createPhotoNode(fields) {
  const { base, overrides } = nodeBase('photo', fields, ['assetId']);
  return {
    ...base,
    assetId: typeof fields.assetId === 'string' ? fields.assetId : '',
    contentScale: 1,
    contentOffsetX: 0,
    contentOffsetY: 0,
    cornerRadius: 0,
    frameShape: 'rect',
    fade: { direction: 'none', start: 0, end: 1 },
    strokeWidth: 0,
    strokeColor: '#ffffff',
    strokeGap: 0,
    adjustments: createDefaultAdjustments(),
    ...overrides,
  };
}

/** A text layer. Fields: name, transform, text, fontFamily, fontSize; others override. */
export function createTextNode(fields) {
  const { base, overrides } = nodeBase('text', fields, ['text', 'fontFamily', 'fontSize']);
  if (typeof fields.text !== 'string') throw new DocumentCommandError('invalidNodes', 'A text layer needs its text');
  if (typeof fields.fontFamily !== 'string' || fields.fontFamily.trim() === '') {
    throw new DocumentCommandError('invalidNodes', 'A text layer needs a font family');
  }
  if (!isFiniteNumber(fields.fontSize) || fields.fontSize <= 0) {
    throw new DocumentCommandError('invalidNodes', `Invalid font size for node ${base.id}`);
  }
  return {
    ...base,
    text: fields.text,
    fontFamily: fields.fontFamily,
    fontSize: fields.fontSize,
    color: '#231f1c',
    align: 'center',
    fontWeight: 600,
    lineHeight: 1.25,
    letterSpacing: 0,
    italic: false,
    underline: false,
    strikethrough: false,
    allCaps: false,
    isVertical: false,
    bend: 0,
    scaleX: 1,
    scaleY: 1,
    spans: [],
    ...overrides,
  };
}

/** A shape layer. Fields: name, transform, shape; others override. */
export function createShapeNode(fields) {
  const { base, overrides } = nodeBase('shape', fields, ['shape']);
  if (!SHAPE_KINDS.includes(fields.shape)) {
    throw new DocumentCommandError('invalidNodes', `Unknown shape ${formatValue(fields.shape)}`);
  }
  return {
    ...base,
    shape: fields.shape,
    fill: 'transparent',
    stroke: '#000000',
    strokeWidth: 1,
    ...overrides,
  };
}

/** A decoration image. Fields: name, transform, assetUrl or svgContent; others override. */
export function createElementNode(fields) {
  const hasUrl = typeof fields?.assetUrl === 'string' && fields.assetUrl !== '';
  const hasSvg = typeof fields?.svgContent === 'string' && fields.svgContent !== '';
  if (!hasUrl && !hasSvg) {
    throw new DocumentCommandError('invalidNodes', 'An element layer needs an assetUrl or svgContent');
  }
  const { base, overrides } = nodeBase('element', fields, ['assetUrl', 'svgContent']);
  const node = { ...base, assetUrl: hasUrl ? fields.assetUrl : '' };
  if (hasSvg) node.svgContent = fields.svgContent;
  return { ...node, ...overrides };
}

// ---------------------------------------------------------------------------
// Slideshows

export const SLIDESHOW_FORMATS = Object.freeze({
  landscape: Object.freeze({ width: 1920, height: 1080 }),
  portrait: Object.freeze({ width: 1080, height: 1920 }),
  square: Object.freeze({ width: 1080, height: 1080 }),
});

/** Bounds of slideshow values: [min, max]. */
export const SLIDESHOW_LIMITS = Object.freeze({
  nameMaxLength: 80,
  fps: [1, 60],
  maxMusicItems: 64,
  clipDurationMs: [500, 60000],
  clipColor: [-100, 100],
  transitionDurationMs: [0, 3000],
  textFontWeight: [100, 900],
  textSize: [0.005, 0.5],
  textLetterSpacing: [-0.5, 2],
  textLineHeight: [0.6, 3],
  textPosition: [-0.5, 1.5],
  textWidth: [0.05, 1.5],
  textStartMs: [0, 60000],
  textDurationMs: [100, 60000],
  textAnimationMs: [0, 10000],
  musicOffsetMs: [0, 86400000],
  musicDurationMs: [100, 86400000],
  musicVolume: [0, 1],
  musicFadeMs: [0, 60000],
  logoSize: [0.01, 0.5],
  logoOpacity: [0, 1],
  logoMargin: [0, 0.3],
});

export function createDefaultLogo() {
  return {
    enabled: false,
    kind: 'text',
    text: '',
    fontFamily: 'Space Grotesk',
    color: '#FFFFFF',
    imagePath: null,
    imageName: '',
    anchor: 'br',
    size: 0.05,
    opacity: 0.85,
    margin: 0.04,
  };
}

export function createSlideshow({ name = '', format = 'landscape' } = {}) {
  if (!Object.hasOwn(SLIDESHOW_FORMATS, format)) throw new RangeError(`Unknown slideshow format ${format}`);
  return {
    id: newDocumentId('slideshow'),
    name: String(name).slice(0, SLIDESHOW_LIMITS.nameMaxLength),
    format,
    fps: 30,
    clips: [],
    music: [],
    logo: createDefaultLogo(),
  };
}

/** A slideshow clip of a photo ({kind "photo", assetId}) or a spread ({kind "spread", spreadId}). */
export function createSlideshowClip(source, overrides = {}) {
  return {
    id: newDocumentId('clip'),
    source: { ...source },
    durationMs: 3500,
    style: 'fill',
    motion: 'zoomIn',
    color: { look: 'none', brightness: 0, contrast: 0, saturation: 0, warmth: 0 },
    transition: { type: 'dissolve', durationMs: 800 },
    texts: [],
    ...overrides,
  };
}

export function createSlideshowText(text = '', overrides = {}) {
  return {
    id: newDocumentId('stext'),
    text,
    fontFamily: 'Playfair Display',
    fontWeight: 500,
    italic: false,
    size: 0.06,
    color: '#FFFFFF',
    align: 'center',
    letterSpacing: 0,
    lineHeight: 1.2,
    x: 0.5,
    y: 0.82,
    width: 0.8,
    animation: 'fade',
    startMs: 0,
    durationMs: null,
    animationMs: 700,
    visible: true,
    ...overrides,
  };
}

export function createMusicItem({ path, name }, overrides = {}) {
  return {
    id: newDocumentId('music'),
    path,
    name,
    startMs: 0,
    trimStartMs: 0,
    durationMs: null,
    volume: 0.8,
    fadeInMs: 500,
    fadeOutMs: 1500,
    ...overrides,
  };
}

// ---------------------------------------------------------------------------
// Project resources

const RESOURCE_NAME_MAX = 120;

/** The archive file name of an image resource made from a source file name. */
export function imageResourceFileName(sourceName) {
  const base = String(sourceName ?? '').split('/').pop();
  let name = base.replace(/[^A-Za-z0-9._-]/gu, '_').replace(/^\.+/, '_');
  name = name.slice(0, RESOURCE_NAME_MAX);
  return name === '' ? 'file' : name;
}

export const IMAGE_RESOURCE_FOLDER = 'resources/images/';

export function createImageResource({ name, sourcePath = null, fileName }) {
  const file = imageResourceFileName(fileName ?? sourcePath ?? name);
  return {
    id: `img:${file}`,
    kind: 'image',
    name: typeof name === 'string' ? name : file,
    archivePath: IMAGE_RESOURCE_FOLDER + file,
    sourcePath: typeof sourcePath === 'string' && sourcePath.startsWith('/') ? sourcePath : null,
    cubeText: null,
  };
}

export function createLutResource({ id, name, cubeText }) {
  if (typeof id !== 'string' || !id.startsWith('cube:')) throw new TypeError(`A LUT resource id must begin with "cube:", got ${id}`);
  return { id, kind: 'lut', name, archivePath: null, sourcePath: null, cubeText };
}

// ---------------------------------------------------------------------------
// Documents and spreads

/**
 * A new spread of the kind for the document (not inserted): `order` is the
 * current spread count; `pixelSize` {width, height} for social and slide surfaces.
 */
export function createSpread(document, kind, { pixelSize, background } = {}) {
  const sizes = spreadSizeFields(document, kind, pixelSize);
  const isCover = kind === 'frontCover' || kind === 'backCover';
  const spread = {
    id: newDocumentId('spread'),
    order: Array.isArray(document?.spreads) ? document.spreads.length : 0,
    isCover,
  };
  if (isCover) spread.coverSide = kind === 'backCover' ? 'back' : 'front';
  spread.surface = kind === 'social' ? 'social' : kind === 'slide' ? 'slide' : 'album';
  Object.assign(spread, sizes);
  spread.background = background ? structuredClone(background) : createDefaultBackground();
  spread.nodes = [];
  spread.verticalGuidesMm = [];
  spread.horizontalGuidesMm = [];
  return spread;
}

/**
 * A new document. `innerSpreadCount` (default 1) inner spreads between the two
 * covers, or one social artboard or one slideshow with `firstSurface`.
 */
export function createDocument(options = {}) {
  const innerSpreadCount = options.innerSpreadCount ?? 1;
  if (!Number.isInteger(innerSpreadCount) || innerSpreadCount < 0) {
    throw new RangeError(`innerSpreadCount must be a non-negative integer, got ${innerSpreadCount}`);
  }
  const text = (v) => (typeof v === 'string' ? v : '');
  const document = {
    schemaVersion: CURRENT_SCHEMA_VERSION,
    id: newDocumentId('doc'),
    name: text(options.name),
    brideName: text(options.brideName),
    groomName: text(options.groomName),
    weddingDate: text(options.weddingDate),
    location: text(options.location),
    dpi: options.dpi,
    bleedMm: options.bleedMm ?? 3,
    safeZoneMm: options.safeZoneMm ?? 10,
    pageWidthMm: options.pageWidthMm,
    pageHeightMm: options.pageHeightMm,
    spreadGapPx: 16,
    spreadMarginPx: 40,
    assets: [],
    spreads: [],
    currentSpreadId: '',
    slideshowSegments: [],
  };
  // Refuse bad sizes up front, whatever the first surface is.
  printSurfaceGeometry(document, 'frontCover');

  const first = options.firstSurface;
  if (first?.kind === 'social') {
    const spread = createSpread(document, 'social', { pixelSize: first.pixelSize });
    spread.social = {
      postId: newDocumentId('post'),
      presetId: typeof first.presetId === 'string' ? first.presetId : 'custom',
      carousel: false,
      connected: false,
      slides: 1,
    };
    document.spreads.push(spread);
    document.currentSpreadId = spread.id;
  } else if (first?.kind === 'slideshow') {
    document.slideshow = createSlideshow({ name: '', format: first.format ?? 'landscape' });
  } else if (first != null) {
    throw new RangeError(`Unknown first surface kind ${formatValue(first?.kind)}`);
  } else {
    document.spreads.push(createSpread(document, 'frontCover'));
    for (let i = 0; i < innerSpreadCount; i += 1) document.spreads.push(createSpread(document, 'innerSpread'));
    document.spreads.push(createSpread(document, 'backCover'));
    document.currentSpreadId = document.spreads[innerSpreadCount > 0 ? 1 : 0].id;
  }
  if (typeof options.filePath === 'string') document.filePath = options.filePath;
  return document;
}

/** The editor module a document opens in: "album", "social" or "slide". */
export function documentModule(document) {
  if (!document) return 'album';
  const spreads = Array.isArray(document.spreads) ? document.spreads : [];
  if (spreads.length > 0 && spreads.every((s) => s?.surface === 'social')) return 'social';
  if (
    spreads.length === 0 &&
    (isPlainObject(document.slideshow) ||
      (Array.isArray(document.otherSlideshows) && document.otherSlideshows.length > 0))
  ) {
    return 'slide';
  }
  return 'album';
}

// ---------------------------------------------------------------------------
// Validity and invariants

const isAbsolutePath = (v) => typeof v === 'string' && v.startsWith('/') && !v.includes('\0');

/** The first problem of a photo asset record as a message, or null when it is valid. */
export function photoAssetProblem(asset) {
  if (!isPlainObject(asset) || typeof asset.id !== 'string' || asset.id === '') return 'A photo needs an id';
  const { id } = asset;
  if (!isAbsolutePath(asset.originalPath)) return `Photo ${id} needs an absolute original path`;
  for (const key of ['proxyPath', 'thumbPath']) {
    if (asset[key] !== undefined && !isAbsolutePath(asset[key])) return `Photo ${id} has an invalid ${key}`;
  }
  if (!isFiniteNumber(asset.width) || !isFiniteNumber(asset.height) || asset.width <= 0 || asset.height <= 0) {
    return `Photo ${id} needs a positive pixel size`;
  }
  if (!Number.isInteger(asset.rating) || asset.rating < 0 || asset.rating > 5) {
    return `Rating of photo ${id} must be an integer from 0 to 5`;
  }
  if (asset.clientPicked !== undefined && typeof asset.clientPicked !== 'boolean') {
    return `clientPicked of photo ${id} must be a boolean`;
  }
  for (const key of ['proxyWidth', 'proxyHeight', 'fileSizeBytes', 'lastModifiedMs']) {
    if (asset[key] !== undefined && (!isFiniteNumber(asset[key]) || asset[key] < 0)) {
      return `Photo ${id} has an invalid ${key}`;
    }
  }
  return null;
}

/**
 * Every broken invariant of the document as {code, message}: unique spread and
 * node ids, covers first and last, `order` and `zIndex` equal to the positions,
 * valid transforms and valid photo assets. An empty list means the document is sound.
 */
export function documentInvariantProblems(document) {
  const problems = [];
  const add = (code, message) => problems.push({ code, message });
  const spreads = Array.isArray(document?.spreads) ? document.spreads : [];
  const spreadIds = new Set();
  const nodeIds = new Set();
  spreads.forEach((spread, index) => {
    if (spreadIds.has(spread.id)) add('invalidSpreads', `Duplicate spread id ${spread.id}`);
    spreadIds.add(spread.id);
    const kind = spreadSurfaceKind(spread);
    if (kind === 'frontCover' && index !== 0) add('invalidSpreads', 'The front cover must be the first spread');
    if (kind === 'backCover' && index !== spreads.length - 1) add('invalidSpreads', 'The back cover must be the last spread');
    if (spread.order !== index) add('invalidSpreads', `Spread ${spread.id} has order ${spread.order} at position ${index}`);
    const nodes = Array.isArray(spread.nodes) ? spread.nodes : [];
    nodes.forEach((node, position) => {
      if (nodeIds.has(node.id)) add('invalidNodes', `Duplicate node id ${node.id}`);
      nodeIds.add(node.id);
      if (node.zIndex !== position + 1) add('invalidNodes', `Node ${node.id} has zIndex ${node.zIndex} at position ${position}`);
      if (!isValidTransform(node.transform)) add('invalidNodes', `Invalid transform for node ${node.id}`);
    });
  });
  const assetIds = new Set();
  for (const asset of Array.isArray(document?.assets) ? document.assets : []) {
    const problem = photoAssetProblem(asset);
    if (problem) add('invalidAsset', problem);
    else if (assetIds.has(asset.id)) add('invalidAsset', `Photo ${asset.id} already exists`);
    if (isPlainObject(asset)) assetIds.add(asset.id);
  }
  return problems;
}

/** Throws the first broken invariant as a `DocumentCommandError`. */
export function assertDocumentInvariants(document) {
  const [first] = documentInvariantProblems(document);
  if (first) throw new DocumentCommandError(first.code, first.message);
}

export function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// ---------------------------------------------------------------------------
// Faces of a photo's analysis

/** The most faces a photo's analysis lists one by one. */
export const MAX_LISTED_FACES = 32;

const unitNumber = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0 && v <= 1;
// Boxes are written as 32-bit floats: their far edge may pass 1 by a rounding step.
const EDGE_SLACK = 1e-4;

/**
 * Whether a value is a list of face boxes as the analysis writes them
 * (`saliency.faces`): at most MAX_LISTED_FACES records {x, y, width, height},
 * fractions of the photo from its top left, each box of some size and inside
 * the photo.
 */
export function isFaceList(value) {
  if (!Array.isArray(value) || value.length > MAX_LISTED_FACES) return false;
  return value.every((f) => isPlainObject(f) && ['x', 'y', 'width', 'height'].every((k) => unitNumber(f[k]))
    && f.width > 0 && f.height > 0 && f.x + f.width <= 1 + EDGE_SLACK && f.y + f.height <= 1 + EDGE_SLACK);
}

/** The analysis' face list as the photo record keeps it (copies of the four fields), or undefined when it is no face list. */
export function storedFaceList(value) {
  if (!isFaceList(value)) return undefined;
  return value.map((f) => ({ x: f.x, y: f.y, width: f.width, height: f.height }));
}
