// Loading album documents: refuses texts that are not album documents or that
// a newer program wrote, upgrades documents without a schema version (version 0)
// and repairs the small inconsistencies that version-1 documents may carry.
// The input value is never changed: the work is done on a copy.

import {
  ADJUSTMENT_TEXTURE_KEYS,
  COLOUR_MEMORY_KEYS,
  LATER_ADJUSTMENT_KEYS,
  createDefaultAdjustments,
  defaultAdjustments,
} from '../color/adjustments.js';
import { DocumentMigrationError } from './errors.js';
import { repairFieldTypes } from './field-repair.js';
import { newDocumentId } from './ids.js';
import { withoutRemoteUrls } from './urls.js';
import {
  CURRENT_SCHEMA_VERSION,
  NODE_TYPES,
  SPREAD_SURFACES,
  IMAGE_RESOURCE_FOLDER,
  createDefaultBackground,
  isPlainObject,
  normalizeLayerEffects,
  spreadSizeFields,
  spreadSurfaceKind,
} from './model.js';

export { CURRENT_SCHEMA_VERSION };

const isFiniteNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const isText = (v) => typeof v === 'string';
const isNonEmptyText = (v) => typeof v === 'string' && v !== '';

function invalid(message) {
  return new DocumentMigrationError('invalidDocument', message);
}

const SHOWN_VALUE_LENGTH = 80;

/** A value as a message shows it: JSON, cut short (a damaged field may hold megabytes). */
function show(value) {
  let text;
  if (typeof value === 'number' || value === undefined || value === null) return String(value);
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  return text.length > SHOWN_VALUE_LENGTH ? `${text.slice(0, SHOWN_VALUE_LENGTH)}…` : text;
}

/** The schema version of a document value (0 when `schemaVersion` is absent). */
export function documentVersion(value) {
  if (!isPlainObject(value)) throw invalid('Document must be a JSON object');
  const version = value.schemaVersion;
  if (version === undefined) return 0;
  if (!Number.isInteger(version) || version < 0) {
    throw invalid(`schemaVersion must be a non-negative integer, got ${show(version)}`);
  }
  return version;
}

/**
 * Brings a document value to the current version: version 0 is upgraded,
 * version 1 repaired. `copy` false lets the loader work on its own parse result.
 */
export function migrateDocument(value, { copy = true } = {}) {
  const version = documentVersion(value);
  if (version > CURRENT_SCHEMA_VERSION) {
    throw new DocumentMigrationError(
      'newerSchemaVersion',
      `Document schema version ${version} is newer than supported version ${CURRENT_SCHEMA_VERSION}`,
      version,
    );
  }
  const work = copy ? structuredClone(value) : value;
  const doc = version === 0 ? upgradeFromVersion0(work) : repairVersion1(work);
  // Every field a screen reads arrives as the type the model gives it.
  return repairFieldTypes(doc, defaultAdjustments);
}

/**
 * Parses a document text, migrates it and rebuilds its resource list.
 * A JSON syntax error passes out unchanged. `upgraded` means the text was older
 * than the current version and should be treated as unsaved.
 */
export function loadDocumentJson(text) {
  return loadDocumentValue(JSON.parse(text));
}

/** `loadDocumentJson` for a value already parsed; the value becomes the loader's own (it is changed). */
export function loadDocumentValue(parsed) {
  const upgraded = documentVersion(parsed) < CURRENT_SCHEMA_VERSION;
  const doc = withoutRemoteUrls(migrateDocument(parsed, { copy: false }));
  normalizeResources(doc);
  return { doc, upgraded };
}

// ---------------------------------------------------------------------------
// Node repairs shared by both paths

function repairAdjustments(node) {
  const adjustments = node.adjustments;
  if (!isPlainObject(adjustments)) {
    if (node.type === 'photo') node.adjustments = createDefaultAdjustments();
    return;
  }
  for (const key of LATER_ADJUSTMENT_KEYS) {
    if (adjustments[key] === undefined) adjustments[key] = 0;
  }
  for (const key of ADJUSTMENT_TEXTURE_KEYS) {
    if (key in adjustments && !isNonEmptyText(adjustments[key])) delete adjustments[key];
  }
  if ('colourBeforeBlackAndWhite' in adjustments) {
    const memory = adjustments.colourBeforeBlackAndWhite;
    const keep =
      isPlainObject(memory) &&
      COLOUR_MEMORY_KEYS.every((key) => isFiniteNumber(memory[key])) &&
      typeof adjustments.saturation === 'number' &&
      adjustments.saturation <= -100;
    if (keep) {
      adjustments.colourBeforeBlackAndWhite = {
        saturation: memory.saturation,
        vibrance: memory.vibrance,
        lutIntensity: memory.lutIntensity,
      };
    } else {
      delete adjustments.colourBeforeBlackAndWhite;
    }
  }
}

function repairTextBindings(node) {
  if (!('textBind' in node)) return;
  const list = Array.isArray(node.textBind) ? node.textBind : [];
  const kept = [];
  for (const entry of list) {
    if (!isPlainObject(entry) || !Number.isInteger(entry.line) || entry.line < 0 || !isNonEmptyText(entry.format)) {
      continue;
    }
    const binding = { line: entry.line, format: entry.format };
    if (entry.upper === true) binding.upper = true;
    if (isText(entry.value)) binding.value = entry.value;
    if (Array.isArray(entry.lengths) && entry.lengths.every((n) => Number.isInteger(n) && n >= 0)) {
      binding.lengths = [...entry.lengths];
    }
    kept.push(binding);
  }
  if (kept.length > 0) node.textBind = kept;
  else delete node.textBind;
}

function repairCalendar(node) {
  if (!('weddingCalendar' in node)) return;
  const cal = node.weddingCalendar;
  const valid =
    node.type === 'element' &&
    isPlainObject(cal) &&
    (cal.kind === 'week' || cal.kind === 'month') &&
    (cal.ink === 'dark' || cal.ink === 'light') &&
    Array.isArray(cal.weekdays) &&
    cal.weekdays.length === 7 &&
    cal.weekdays.every(isText) &&
    isText(cal.monthTitle);
  if (valid) {
    node.weddingCalendar = { kind: cal.kind, ink: cal.ink, weekdays: [...cal.weekdays], monthTitle: cal.monthTitle };
  } else {
    delete node.weddingCalendar;
  }
}

function repairNodeContent(node) {
  if (node.type === 'photo') repairAdjustments(node);
  repairTextBindings(node);
  repairCalendar(node);
}

function repairPhotoLinks(node) {
  for (const key of ['photoGroupId', 'echoOf']) {
    if (key in node && !isNonEmptyText(node[key])) delete node[key];
  }
}

/** A photo group exists only while two or more photo layers of the spread share it. */
function dropLonelyPhotoGroups(nodes) {
  const counts = new Map();
  for (const node of nodes) {
    if (node.type === 'photo' && isNonEmptyText(node.photoGroupId)) {
      counts.set(node.photoGroupId, (counts.get(node.photoGroupId) ?? 0) + 1);
    }
  }
  for (const node of nodes) {
    if ('photoGroupId' in node && (counts.get(node.photoGroupId) ?? 0) < 2) delete node.photoGroupId;
  }
}

function colourRecord(value) {
  if (!isPlainObject(value) || !COLOUR_MEMORY_KEYS.every((key) => isFiniteNumber(value[key]))) return null;
  return { saturation: value.saturation, vibrance: value.vibrance, lutIntensity: value.lutIntensity };
}

function repairOnlyInColour(spread) {
  if (!('onlyInColour' in spread)) return;
  const memory = spread.onlyInColour;
  delete spread.onlyInColour;
  const ids = new Set(spread.nodes.map((node) => node.id));
  if (!isPlainObject(memory) || !ids.has(memory.keptId) || !Array.isArray(memory.changed)) return;
  const changed = [];
  for (const entry of memory.changed) {
    if (!isPlainObject(entry) || !ids.has(entry.nodeId)) continue;
    const before = colourRecord(entry.before);
    const wrote = colourRecord(entry.wrote);
    if (!before || !wrote) continue;
    const remembered = colourRecord(entry.before.remembered);
    if (remembered) before.remembered = remembered;
    changed.push({ nodeId: entry.nodeId, before, wrote });
  }
  spread.onlyInColour = { keptId: memory.keptId, changed };
}

// ---------------------------------------------------------------------------
// Spread order

/** Front covers first, then every other spread in its order, then back covers. */
function orderSpreads(spreads) {
  const kinds = spreads.map((spread) => spreadSurfaceKind(spread));
  const sorted = [
    ...spreads.filter((_, i) => kinds[i] === 'frontCover'),
    ...spreads.filter((_, i) => kinds[i] !== 'frontCover' && kinds[i] !== 'backCover'),
    ...spreads.filter((_, i) => kinds[i] === 'backCover'),
  ];
  sorted.forEach((spread, index) => {
    spread.order = index;
  });
  return sorted;
}

function renumberNodes(nodes) {
  nodes.forEach((node, index) => {
    node.zIndex = index + 1;
  });
}

// ---------------------------------------------------------------------------
// Version 1 repair

function requirePageValues(doc) {
  if (!isText(doc.id)) throw invalid('document.id must be a string');
  for (const key of ['pageWidthMm', 'pageHeightMm', 'dpi']) {
    if (!isFiniteNumber(doc[key])) throw invalid(`document.${key} must be a finite number`);
    if (doc[key] <= 0) throw invalid(`document.${key} must be positive`);
  }
}

/** A cover whose side is unreadable: the back when it stands last after other spreads, else the front. */
function repairCoverSide(spread, index, count) {
  if (spread.isCover !== true || spread.coverSide === 'front' || spread.coverSide === 'back') return;
  spread.coverSide = index > 0 && index === count - 1 ? 'back' : 'front';
}

function repairVersion1(doc) {
  requirePageValues(doc);
  if (!Array.isArray(doc.assets)) throw invalid('document.assets must be an array');
  if (!Array.isArray(doc.spreads)) throw invalid('document.spreads must be an array');

  const assetIds = new Set();
  doc.assets.forEach((asset, i) => {
    if (!isPlainObject(asset)) throw invalid(`assets[${i}] must be an object`);
    for (const key of ['id', 'originalPath']) {
      if (!isText(asset[key])) throw invalid(`assets[${i}].${key} must be a string`);
    }
    if (asset.id === '') throw invalid(`assets[${i}].id must not be empty`);
    if ('clientPicked' in asset && typeof asset.clientPicked !== 'boolean') delete asset.clientPicked;
    if (assetIds.has(asset.id)) throw invalid(`assets[${i}] repeats id ${asset.id}`);
    assetIds.add(asset.id);
  });

  const spreadIds = new Set();
  const nodeIds = new Set();
  doc.spreads.forEach((spread, i) => {
    const path = `spreads[${i}]`;
    if (!isPlainObject(spread)) throw invalid(`${path} must be an object`);
    if (!isText(spread.id)) throw invalid(`${path}.id must be a string`);
    if (spread.id === '') spread.id = newDocumentId('spread');
    if (spreadIds.has(spread.id)) throw invalid(`${path} repeats id ${spread.id}`);
    spreadIds.add(spread.id);
    // A surface of null counts as absent: an album spread.
    if (spread.surface === null) delete spread.surface;
    const surface = spread.surface ?? 'album';
    if (!SPREAD_SURFACES.includes(surface)) throw invalid(`${path}.surface has unknown value ${show(surface)}`);
    repairCoverSide(spread, i, doc.spreads.length);
    if (!Array.isArray(spread.nodes)) throw invalid(`${path}.nodes must be an array`);
    if (!isPlainObject(spread.background)) throw invalid(`${path}.background must be an object`);
    spread.nodes.forEach((node, j) => {
      const nodePath = `${path}.nodes[${j}]`;
      checkNodeShape(node, nodePath);
      // Two layers with one id would make every later edit of the album fail.
      if (nodeIds.has(node.id) || node.id === '') node.id = newDocumentId('node');
      nodeIds.add(node.id);
    });
  });

  for (const spread of doc.spreads) {
    for (const node of spread.nodes) {
      fillCommonNodeFields(node);
      repairNodeContent(node);
      repairPhotoLinks(node);
    }
    dropLonelyPhotoGroups(spread.nodes);
    repairOnlyInColour(spread);
    renumberNodes(spread.nodes);
  }
  doc.spreads = orderSpreads(doc.spreads);

  if (doc.slideshowSegments === undefined) doc.slideshowSegments = [];
  else if (!Array.isArray(doc.slideshowSegments)) throw invalid('document.slideshowSegments must be an array');

  if (!isText(doc.currentSpreadId)) doc.currentSpreadId = doc.spreads[0]?.id ?? '';

  repairSlideshows(doc);
  return doc;
}

const COMMON_NODE_DEFAULTS = Object.freeze({
  visible: true,
  locked: false,
  lockMode: 'none',
  opacity: 1,
  blendMode: 'normal',
  clipToBelow: false,
});

/** Absent common layer fields take their defaults; present values are kept. */
function fillCommonNodeFields(node) {
  if (!isText(node.name)) node.name = '';
  for (const [key, value] of Object.entries(COMMON_NODE_DEFAULTS)) {
    if (node[key] === undefined) node[key] = value;
  }
  node.layerEffects = normalizeLayerEffects(node.layerEffects);
}

function checkNodeShape(node, path) {
  if (!isPlainObject(node)) throw invalid(`${path} must be an object`);
  if (!isText(node.id)) throw invalid(`${path}.id must be a string`);
  if (!NODE_TYPES.includes(node.type)) throw invalid(`${path}.type has unknown value ${show(node.type)}`);
  if (!isPlainObject(node.transform)) throw invalid(`${path}.transform must be an object`);
}

function repairSlideshows(doc) {
  if (doc.slideshow === null) delete doc.slideshow;
  const used = new Set();
  const repairOne = (slideshow, path, fallbackId) => {
    if (!isPlainObject(slideshow)) throw invalid(`${path} must be an object`);
    if (!Array.isArray(slideshow.clips)) throw invalid(`${path}.clips must be an array`);
    if (!Array.isArray(slideshow.music)) throw invalid(`${path}.music must be an array`);
    if (!isPlainObject(slideshow.logo)) throw invalid(`${path}.logo must be an object`);
    if (!isNonEmptyText(slideshow.id)) slideshow.id = fallbackId();
    // Ids the program makes begin "slideshow-"; any other text is given one.
    else if (!slideshow.id.startsWith('slideshow-')) slideshow.id = newDocumentId('slideshow');
    if (used.has(slideshow.id)) slideshow.id = newDocumentId('slideshow');
    used.add(slideshow.id);
    if (!isText(slideshow.name)) slideshow.name = '';
  };
  if (doc.otherSlideshows !== undefined && !Array.isArray(doc.otherSlideshows)) {
    throw invalid('document.otherSlideshows must be an array');
  }
  if (doc.slideshow !== undefined) repairOne(doc.slideshow, 'document.slideshow', () => 'slideshow-main');
  if (Array.isArray(doc.otherSlideshows)) {
    if (doc.otherSlideshows.length === 0) {
      delete doc.otherSlideshows;
    } else {
      if (doc.slideshow === undefined) throw invalid('document.otherSlideshows needs an open slideshow');
      doc.otherSlideshows.forEach((item, i) => repairOne(item, `otherSlideshows[${i}]`, () => newDocumentId('slideshow')));
    }
  }
}

// ---------------------------------------------------------------------------
// Version 0 upgrade

const numberOr = (value, fallback) => (isFiniteNumber(value) ? value : fallback);
const textOr = (value, fallback = '') => (isText(value) ? value : fallback);

function upgradeFromVersion0(old) {
  if (!isText(old.id)) throw invalid('document.id must be a string');
  for (const key of ['pageWidthMm', 'pageHeightMm', 'dpi']) {
    if (!isFiniteNumber(old[key])) throw invalid(`document.${key} must be a finite number`);
  }
  if (old.pageWidthMm <= 0 || old.pageHeightMm <= 0 || old.dpi <= 0) throw invalid('Page size and DPI must be positive');

  if (old.slideshowSegments !== undefined && !Array.isArray(old.slideshowSegments)) {
    throw invalid('document.slideshowSegments must be an array');
  }
  const doc = {
    schemaVersion: CURRENT_SCHEMA_VERSION,
    id: old.id,
    name: textOr(old.name),
    brideName: textOr(old.brideName),
    groomName: textOr(old.groomName),
    weddingDate: textOr(old.weddingDate),
    location: textOr(old.location),
    dpi: old.dpi,
    bleedMm: Math.max(0, numberOr(old.bleedMm, 3)),
    safeZoneMm: Math.max(0, numberOr(old.safeZoneMm, 10)),
    pageWidthMm: old.pageWidthMm,
    pageHeightMm: old.pageHeightMm,
    spreadGapPx: numberOr(old.spreadGapPx, 16),
    spreadMarginPx: numberOr(old.spreadMarginPx, 40),
    assets: [],
    spreads: [],
    currentSpreadId: textOr(old.currentSpreadId),
    slideshowSegments: Array.isArray(old.slideshowSegments) ? old.slideshowSegments : [],
  };
  if (isText(old.musicTrackName)) doc.musicTrackName = old.musicTrackName;
  if (isText(old.filePath)) doc.filePath = old.filePath;

  doc.assets = upgradeAssets(old.assets);

  if (old.spreads !== undefined && !Array.isArray(old.spreads)) throw invalid('document.spreads must be an array');
  const nodeIds = new Set();
  const spreadIds = new Set();
  const spreads = (old.spreads ?? []).map((spread, i) => upgradeSpread(doc, spread, i, nodeIds, spreadIds));
  doc.spreads = orderSpreads(spreads);
  if (!doc.spreads.some((spread) => spread.id === doc.currentSpreadId)) {
    doc.currentSpreadId = doc.spreads[0]?.id ?? '';
  }
  return doc;
}

function upgradeAssets(list) {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw invalid('document.assets must be an array');
  const ids = new Set();
  return list.map((asset, i) => {
    if (!isPlainObject(asset)) throw invalid(`assets[${i}] must be an object`);
    if (!isText(asset.id)) throw invalid(`assets[${i}].id must be a string`);
    if (asset.id === '') throw invalid(`assets[${i}].id must not be empty`);
    if (ids.has(asset.id)) throw invalid(`assets[${i}] repeats id ${asset.id}`);
    ids.add(asset.id);
    const out = { ...asset };
    out.name = textOr(asset.name);
    // Ratings are whole stars; a fraction would fail every later photo edit.
    out.rating = isFiniteNumber(asset.rating) ? Math.round(Math.min(5, Math.max(0, asset.rating))) : 0;
    out.rejected = asset.rejected === true;
    out.isBlackAndWhite = asset.isBlackAndWhite === true;
    if ('clientPicked' in out && typeof out.clientPicked !== 'boolean') delete out.clientPicked;
    return out;
  });
}

function upgradeSpread(doc, old, i, nodeIds, spreadIds) {
  const path = `spreads[${i}]`;
  if (!isPlainObject(old)) throw invalid(`${path} must be an object`);
  if (!isText(old.id)) throw invalid(`${path}.id must be a string`);
  if (spreadIds.has(old.id)) throw invalid(`${path} repeats id ${old.id}`);
  spreadIds.add(old.id);
  if (old.id === '') old.id = newDocumentId('spread');
  const surface = old.surface ?? 'album';
  if (!SPREAD_SURFACES.includes(surface)) throw invalid(`${path}.surface has unknown value ${show(surface)}`);
  const isCover = surface === 'album' && old.isCover === true;
  for (const key of ['widthPx', 'heightPx']) {
    if (!isFiniteNumber(old[key])) throw invalid(`${path}.${key} must be a finite number`);
  }
  if (old.widthPx <= 0 || old.heightPx <= 0) throw invalid(`${path} canvas size must be positive`);

  const spread = { ...old, surface, isCover };
  if (isCover) spread.coverSide = old.coverSide === 'back' ? 'back' : 'front';
  else delete spread.coverSide;
  const kind = spreadSurfaceKind(spread);
  const size = spreadSizeFields(doc, kind, { width: old.widthPx, height: old.heightPx });
  Object.assign(spread, size);
  const fx = size.widthPx / old.widthPx;
  const fy = size.heightPx / old.heightPx;

  if (old.nodes !== undefined && !Array.isArray(old.nodes)) throw invalid(`${path}.nodes must be an array`);
  const nodes = (old.nodes ?? []).map((node, j) => upgradeNode(node, `${path}.nodes[${j}]`, nodeIds));
  // A stable sort: equal zIndex values keep their order.
  nodes.sort((a, b) => a.zIndex - b.zIndex);
  if (fx !== 1 || fy !== 1) nodes.forEach((node) => rescaleNode(node, fx, fy));
  renumberNodes(nodes);
  spread.nodes = nodes;
  // Every loaded spread is drawn with a background; a missing one takes the default.
  if (!isPlainObject(spread.background)) spread.background = createDefaultBackground();
  for (const key of ['verticalGuidesMm', 'horizontalGuidesMm']) {
    spread[key] = Array.isArray(old[key]) ? old[key].filter(isFiniteNumber) : [];
  }
  return spread;
}

function upgradeNode(old, path, nodeIds) {
  if (!isPlainObject(old)) throw invalid(`${path} must be an object`);
  if (!isText(old.id)) throw invalid(`${path}.id must be a string`);
  if (!NODE_TYPES.includes(old.type)) throw invalid(`${path}.type has unknown value ${show(old.type)}`);
  if (!isPlainObject(old.transform)) throw invalid(`${path}.transform must be an object`);
  for (const key of ['x', 'y', 'width', 'height']) {
    if (!isFiniteNumber(old.transform[key])) throw invalid(`${path}.transform.${key} must be a finite number`);
  }
  const { x, y, width, height } = old.transform;
  const transform = { x, y, width, height, rotation: numberOr(old.transform.rotation, 0) };
  const id = nodeIds.has(old.id) || old.id === '' ? newDocumentId('node') : old.id;
  nodeIds.add(id);
  const repaired = { ...old };
  repairNodeContent(repaired);
  return {
    visible: true,
    locked: false,
    lockMode: 'none',
    opacity: 1,
    blendMode: 'normal',
    clipToBelow: false,
    ...repaired,
    id,
    name: textOr(old.name),
    transform,
    zIndex: numberOr(old.zIndex, 0),
    layerEffects: normalizeLayerEffects(old.layerEffects),
  };
}

function scaleKeys(record, keys, factor) {
  if (!isPlainObject(record)) return;
  for (const key of keys) {
    if (isFiniteNumber(record[key])) record[key] *= factor;
  }
}

/** Rescales a node from an old canvas size to the correct one. */
export function rescaleNode(node, fx, fy) {
  const fm = Math.min(fx, fy);
  const t = node.transform;
  t.x *= fx;
  t.width *= fx;
  t.y *= fy;
  t.height *= fy;
  scaleKeys(node.layerEffects?.dropShadow, ['blur', 'offsetX', 'offsetY', 'spread'], fm);
  scaleKeys(node.layerEffects?.outerGlow, ['blur', 'spread'], fm);
  if (node.type === 'text') {
    scaleKeys(node, ['fontSize', 'letterSpacing', 'strokeWidth'], fm);
    if (Array.isArray(node.spans)) node.spans.forEach((span) => scaleKeys(span, ['fontSize'], fm));
  } else if (node.type === 'shape') {
    scaleKeys(node, ['strokeWidth'], fm);
  } else if (node.type === 'photo') {
    scaleKeys(node, ['contentOffsetX'], fx);
    scaleKeys(node, ['contentOffsetY'], fy);
    scaleKeys(
      node,
      ['strokeWidth', 'strokeGap', 'cornerRadius', 'cornerRadiusTL', 'cornerRadiusTR', 'cornerRadiusBR', 'cornerRadiusBL'],
      fm,
    );
  }
  return node;
}

// ---------------------------------------------------------------------------
// Resources

const IMAGE_ARCHIVE_NAME = /^[A-Za-z0-9._-]+$/;

/** True for "resources/images/<name>" whose name cannot climb out of the folder or hide. */
export function isSafeImageArchivePath(path) {
  if (!isText(path) || !path.startsWith(IMAGE_RESOURCE_FOLDER)) return false;
  const name = path.slice(IMAGE_RESOURCE_FOLDER.length);
  // "." and ".." would name the folder or its parent; no name the program makes starts with a dot.
  return IMAGE_ARCHIVE_NAME.test(name) && !name.startsWith('.');
}

/**
 * Rebuilds `resources` (when present) from its well-formed entries; the rest
 * are dropped with a console warning. Changes the document in place.
 */
export function normalizeResources(doc) {
  if (!('resources' in doc)) return doc;
  const list = Array.isArray(doc.resources) ? doc.resources : [];
  const seen = new Set();
  const kept = [];
  for (const entry of list) {
    if (!isPlainObject(entry) || !isText(entry.id) || seen.has(entry.id) || !isText(entry.name)) continue;
    if (entry.kind === 'lut' && isText(entry.cubeText) && entry.id.startsWith('cube:')) {
      kept.push({ id: entry.id, kind: 'lut', name: entry.name, archivePath: null, sourcePath: null, cubeText: entry.cubeText });
    } else if (entry.kind === 'image' && isSafeImageArchivePath(entry.archivePath)) {
      kept.push({
        id: entry.id,
        kind: 'image',
        name: entry.name,
        archivePath: entry.archivePath,
        sourcePath: isText(entry.sourcePath) && entry.sourcePath.startsWith('/') ? entry.sourcePath : null,
        cubeText: null,
      });
    } else {
      continue;
    }
    seen.add(entry.id);
  }
  const dropped = list.length - kept.length;
  if (dropped > 0) console.warn(`Ignored ${dropped} malformed project resource entries`);
  doc.resources = kept;
  return doc;
}
