// Export plans: which files an export writes, at which pixel size, cut how,
// with which crop marks and under which names. Pure: the dialogs recompute a
// plan on every change and nothing reaches the backend from here.

import { MM_PER_INCH, printSurfaceGeometry, spreadGeometry, spreadPageNumbers, spreadSurfaceKind } from '../document/model.js';
import { derivePosts, readPostRecord } from '../document/commands/social.js';
import { planWords } from './texts.js';

export const DPI_MIN = 72;
export const DPI_MAX = 1200;
export const BLEED_MAX_MM = 20;
export const QUALITY_MAX = 12;
export const MAX_SIDE_PX = 30000;
export const MAX_AREA_PX = 268435456;
/** The widest canvas the page can draw on. */
export const CANVAS_SIDE_PX = 16384;
export const NAME_MAX_BYTES = 200;
export const LABEL_MAX_BYTES = 90;
export const SOCIAL_DPI = 72;

/** The encoder's quality factor of a level 0..12: 0.40 to 1.00 in steps of 0.05. */
export function jpegQualityFactor(level) {
  if (!Number.isInteger(level) || level < 0 || level > QUALITY_MAX) {
    throw new RangeError(`JPEG quality level must be an integer from 0 to 12, got ${level}`);
  }
  return Math.round((0.4 + 0.05 * level) * 100) / 100;
}

// ---------------------------------------------------------------------------
// Names

const encoder = new TextEncoder();
const byteLength = (text) => encoder.encode(text).length;

function graphemes(text) {
  if (typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function') {
    return Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text), (s) => s.segment);
  }
  return Array.from(text);
}

/** The longest start of the text, cut between graphemes, of at most `limit` UTF-8 bytes. */
export function cutToBytes(text, limit) {
  if (byteLength(text) <= limit) return text;
  let out = '';
  let used = 0;
  for (const g of graphemes(text)) {
    const size = byteLength(g);
    if (used + size > limit) break;
    out += g;
    used += size;
  }
  return out;
}

/**
 * A file or folder name from a user's text: NFC; dashes, path and reserved
 * characters and control characters become "-"; white space runs become one
 * space; no leading spaces or dots; at most `limit` bytes; no trailing space.
 */
export function sanitizeExportName(text, limit = LABEL_MAX_BYTES) {
  let out = String(text ?? '').normalize('NFC');
  out = out.replace(/[\u2013\u2014]/g, '-');
  out = out.replace(/[/\\:*?"<>|\u0000-\u001f\u007f]/g, '-');
  out = out.replace(/\s+/g, ' ');
  out = out.replace(/^[ .]+/, '');
  out = cutToBytes(out, limit);
  return out.replace(/\s+$/, '');
}

const pad = (n, width) => String(n).padStart(width, '0');

/** "Export_<YYYY>-<MM>-<DD>" of the local date. */
export function exportFolderName(date) {
  const d = date instanceof Date && !Number.isNaN(date.getTime()) ? date : new Date();
  return `Export_${d.getFullYear()}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
}

/** The prefix cut so that the prefix followed by `rest` fits in 200 bytes. */
function fittedPrefix(prefix, rest) {
  return cutToBytes(prefix, Math.max(0, NAME_MAX_BYTES - byteLength(rest)));
}

function nameFiles(files, prefix, extension) {
  const width = Math.max(2, String(files.length).length);
  for (const file of files) {
    const label = sanitizeExportName(file.label);
    const rest = `${pad(file.index, width)}${label ? `_${label}` : ''}${extension}`;
    file.fileName = fittedPrefix(prefix, rest) + rest;
  }
}

// ---------------------------------------------------------------------------
// Ranges

/** Spread positions (1-based) of a range text, or {error: {code, spreadCount?}}. */
export function parseSpreadRange(text, count) {
  const positions = new Set();
  for (const raw of String(text ?? '').split(',')) {
    const item = raw.trim();
    if (item === '') continue;
    const m = /^(\d+)(?:\s*[-\u2013]\s*(\d+))?$/.exec(item);
    if (!m) return { error: { code: 'rangeFormat' } };
    const a = Number(m[1]);
    const b = m[2] === undefined ? a : Number(m[2]);
    if (a < 1 || b < a) return { error: { code: 'rangePositive' } };
    if (b > count) return { error: { code: 'rangeLimit', spreadCount: count } };
    for (let i = a; i <= b; i += 1) positions.add(i);
  }
  if (positions.size === 0) return { error: { code: 'rangeEmpty' } };
  return { positions: [...positions].sort((x, y) => x - y) };
}

// ---------------------------------------------------------------------------
// Crop marks

/**
 * Marks of a file whose crop is w × h px, with L px of bleed and an optional
 * fold at f px from the crop's left: trim marks on every trim line and fold
 * marks at the fold, each in the white margin.
 */
export function cropMarks(w, h, dpi, bleedPx, fold = null) {
  const px = (mm) => (mm / MM_PER_INCH) * dpi;
  const o = Math.round(px(2));
  const n = Math.round(px(5));
  const M = o + n;
  const strokePx = Math.max(1, Math.round(px(0.1)));
  const W = w + 2 * M;
  const H = h + 2 * M;
  const segments = [];
  for (const y of [M + bleedPx, M + h - bleedPx]) {
    segments.push({ x1: 0, y1: y, x2: n, y2: y, kind: 'trim' }, { x1: W - n, y1: y, x2: W, y2: y, kind: 'trim' });
  }
  for (const x of [M + bleedPx, M + w - bleedPx]) {
    segments.push({ x1: x, y1: 0, x2: x, y2: n, kind: 'trim' }, { x1: x, y1: H - n, x2: x, y2: H, kind: 'trim' });
  }
  if (fold !== null) {
    const x = M + fold;
    segments.push({ x1: x, y1: 0, x2: x, y2: n, kind: 'fold' }, { x1: x, y1: H - n, x2: x, y2: H, kind: 'fold' });
  }
  return { margin: M, marks: { strokePx, segments } };
}

// ---------------------------------------------------------------------------
// Album plans

const fail = (code, extra = {}) => ({ ok: false, error: { code, ...extra } });

function checkPrintSettings(settings) {
  const { dpi, bleedMm, jpegQuality } = settings;
  if (!Number.isInteger(dpi) || dpi < DPI_MIN || dpi > DPI_MAX) return fail('dpiOutOfRange');
  if (typeof bleedMm !== 'number' || !Number.isFinite(bleedMm) || bleedMm < 0 || bleedMm > BLEED_MAX_MM) return fail('bleedOutOfRange');
  if (!Number.isInteger(jpegQuality) || jpegQuality < 0 || jpegQuality > QUALITY_MAX) return fail('qualityOutOfRange');
  return null;
}

/** The album spreads an album export chooses from, by kind. */
export function albumSpreads(document) {
  const spreads = Array.isArray(document?.spreads) ? document.spreads : [];
  const album = spreads.filter((s) => s && s.surface !== 'social' && s.surface !== 'slide');
  return {
    all: album,
    inner: album.filter((s) => spreadSurfaceKind(s) === 'innerSpread'),
    front: album.filter((s) => spreadSurfaceKind(s) === 'frontCover'),
    back: album.filter((s) => spreadSurfaceKind(s) === 'backCover'),
  };
}

function chooseSpreads(document, settings, groups) {
  if (groups.all.length === 0) return { error: 'noSpreads' };
  let chosen;
  if (settings.scope === 'current') {
    const open = groups.all.find((s) => s.id === settings.currentSpreadId);
    if (!open) return { error: 'currentMissing' };
    return { spreads: [open] };
  }
  if (settings.scope === 'custom') {
    const parsed = parseSpreadRange(settings.range, groups.inner.length);
    if (parsed.error) return { rangeError: parsed.error };
    chosen = parsed.positions.map((p) => groups.inner[p - 1]);
  } else {
    chosen = groups.inner.slice();
  }
  if (settings.includeCovers) chosen = [...groups.front, ...chosen, ...groups.back];
  if (chosen.length === 0) return { error: 'noSpreads' };
  return { spreads: chosen };
}

/**
 * The plan of an album export, or {ok: false, error: {code, ...}}. Settings:
 * scope, currentSpreadId, range, includeCovers, unit, format, jpegQuality, dpi,
 * bleedMm, cropMarks, fileNamePrefix, exportDate (a Date), locale.
 */
export function planAlbumExport(document, settings) {
  const bad = checkPrintSettings(settings);
  if (bad) return bad;
  const words = planWords(settings.locale);
  const { dpi, bleedMm } = settings;
  const groups = albumSpreads(document);
  const choice = chooseSpreads(document, settings, groups);
  if (choice.rangeError) return { ok: false, error: choice.rangeError };
  if (choice.error) return fail(choice.error);

  const px = (mm) => (mm / MM_PER_INCH) * dpi;
  const margin = settings.cropMarks ? Math.round(px(2)) + Math.round(px(5)) : 0;
  const marksMm = (2 * margin * MM_PER_INCH) / dpi;
  const encoding = settings.format === 'png' ? 'png' : 'jpeg';
  const exportDoc = { ...document, dpi, bleedMm };
  const files = [];

  for (const spread of choice.spreads) {
    const kind = spreadSurfaceKind(spread);
    const geometry = printSurfaceGeometry(exportDoc, kind);
    const surface = bleedMm > 0 ? geometry.exportFullPx : geometry.exportTrimPx;
    const W = surface.width;
    const H = surface.height;
    if (W + 2 * margin > MAX_SIDE_PX || H + 2 * margin > MAX_SIDE_PX || W * H > MAX_AREA_PX || (W + 2 * margin) * (H + 2 * margin) > MAX_AREA_PX) {
      return fail('tooLarge', { widthPx: W + 2 * margin, heightPx: H + 2 * margin });
    }
    const bleedPx = bleedMm > 0 ? geometry.exportBleedPx : 0;
    const render = { area: bleedMm > 0 ? 'bleed' : 'trim', pixelsPerUnit: geometry.exportPxPerUnit, surfacePx: { width: W, height: H }, dpi, bleedMm };
    const isCover = kind !== 'innerSpread';
    const trim = geometry.trimMm;
    const pages = spreadPageNumbers(document, spread.id);
    const order = groups.all.indexOf(spread);
    const add = (side, label, crop, widthMm, heightMm, fold) => {
      const file = {
        index: files.length + 1, spreadId: spread.id, side, isCover, label, fileName: '',
        encoding, dpi, render, crop, contentX: margin, contentY: margin,
        widthPx: crop.width + 2 * margin, heightPx: crop.height + 2 * margin,
        widthMm: widthMm + (margin ? marksMm : 0), heightMm: heightMm + (margin ? marksMm : 0), marks: null,
      };
      if (margin) file.marks = cropMarks(crop.width, crop.height, dpi, bleedPx, fold).marks;
      files.push(file);
    };

    if (settings.unit === 'page' && kind === 'innerSpread') {
      const half = trim.width / 2;
      const leftWidth = Math.min(W, Math.round(px(half + 2 * bleedMm)));
      const rightX = Math.round(px(half));
      const pageW = half + 2 * bleedMm;
      const pageH = trim.height + 2 * bleedMm;
      const [l, r] = pages;
      add('left', l ? words.page(l) : words.spreadSide(order + 1, 'left'), { x: 0, y: 0, width: leftWidth, height: H }, pageW, pageH, null);
      add('right', r ? words.page(r) : words.spreadSide(order + 1, 'right'), { x: rightX, y: 0, width: W - rightX, height: H }, pageW, pageH, null);
    } else {
      let label;
      if (kind === 'frontCover') label = words.frontCover;
      else if (kind === 'backCover') label = words.backCover;
      else if (pages.length === 2) label = words.pages(pages[0], pages[1]);
      else label = words.spread(order + 1);
      const fold = kind === 'innerSpread' ? bleedPx + Math.round(px(trim.width / 2)) : null;
      add('full', label, { x: 0, y: 0, width: W, height: H }, trim.width + 2 * bleedMm, trim.height + 2 * bleedMm, fold);
    }
  }

  const prefix = sanitizeExportName(settings.fileNamePrefix ?? '', NAME_MAX_BYTES);
  nameFiles(files, prefix, encoding === 'png' ? '.png' : '.jpg');
  let pdfFileName = null;
  if (settings.format === 'pdf') {
    const rest = `${words.preview}.pdf`;
    pdfFileName = fittedPrefix(prefix, rest) + rest;
  }
  return {
    ok: true,
    plan: { files, folderName: exportFolderName(settings.exportDate), pdfFileName, format: settings.format, dpi, jpegQuality: settings.jpegQuality },
  };
}

// ---------------------------------------------------------------------------
// Social plans

function postPieces(post, spread, size) {
  if (Array.isArray(post.pieces)) {
    const ppu = size.width / spread.widthPx;
    return post.pieces.map((p) => {
      const x = Math.round(p.x * ppu);
      const y = Math.round(p.y * ppu);
      return { x, y, width: Math.round((p.x + p.width) * ppu) - x, height: Math.round((p.y + p.height) * ppu) - y };
    });
  }
  const slides = readPostRecord(spread).slides;
  const out = [];
  for (let i = 0; i < slides; i += 1) {
    const x0 = Math.round((size.width * i) / slides);
    const x1 = Math.round((size.width * (i + 1)) / slides);
    out.push({ x: x0, y: 0, width: x1 - x0, height: size.height });
  }
  return out;
}

/**
 * The plan of a social post export. Settings: scope ("all", "current",
 * "selected"), currentPostId, selectedPostIds, format, jpegQuality,
 * fileNamePrefix, exportDate, locale.
 */
export function planSocialExport(document, settings) {
  const q = settings.jpegQuality;
  if (!Number.isInteger(q) || q < 0 || q > QUALITY_MAX) return fail('qualityOutOfRange');
  const words = planWords(settings.locale);
  const posts = derivePosts(document);
  if (posts.length === 0) return fail('noSpreads');
  let chosen;
  if (settings.scope === 'current') {
    chosen = posts.filter((p) => p.postId === settings.currentPostId);
    if (chosen.length === 0) return fail('currentMissing');
  } else if (settings.scope === 'selected') {
    const ids = new Set(settings.selectedPostIds ?? []);
    chosen = posts.filter((p) => ids.has(p.postId));
  } else {
    chosen = posts;
  }
  if (chosen.length === 0) return fail('noSpreads');

  const encoding = settings.format === 'png' ? 'png' : 'jpeg';
  const extension = encoding === 'png' ? '.png' : '.jpg';
  const prefix = sanitizeExportName(settings.fileNamePrefix ?? '', NAME_MAX_BYTES);
  const width = Math.max(2, String(posts.length).length);
  const files = [];
  for (const post of chosen) {
    const n = post.index + 1;
    const pieces = [];
    for (const spread of post.spreads) {
      const size = spreadGeometry(document, spread).exportTrimPx;
      const crops = postPieces(post, spread, size);
      // A connected carousel wider than one canvas can be is drawn slide by slide.
      const sliced = post.connected && crops.length > 1 && (size.width > CANVAS_SIDE_PX || size.width * size.height > MAX_AREA_PX);
      if (sliced) {
        if (crops.some((c) => c.width > CANVAS_SIDE_PX || c.height > CANVAS_SIDE_PX)) return fail('tooLarge', { widthPx: size.width, heightPx: size.height });
        const ppu = size.width / spread.widthPx;
        for (const c of crops) {
          const slice = { x: c.x / ppu, width: c.width / ppu };
          pieces.push({ spread, size: { width: c.width, height: c.height }, crop: { x: 0, y: 0, width: c.width, height: c.height }, slice });
        }
        continue;
      }
      if (size.width > MAX_SIDE_PX || size.height > MAX_SIDE_PX || size.width * size.height > MAX_AREA_PX) {
        return fail('tooLarge', { widthPx: size.width, heightPx: size.height });
      }
      for (const crop of crops) pieces.push({ spread, size, crop });
    }
    const numbered = post.carousel || Array.isArray(post.pieces) || pieces.length > 1;
    pieces.forEach(({ spread, size, crop, slice }, k) => {
      const rest = `bai-${pad(n, width)}${numbered ? `_${k + 1}` : ''}${extension}`;
      files.push({
        index: files.length + 1, spreadId: spread.id, side: 'full', isCover: false,
        label: numbered ? words.postImage(n, k + 1) : words.post(n),
        fileName: fittedPrefix(prefix, rest) + rest,
        encoding, dpi: SOCIAL_DPI,
        render: {
          area: 'trim', pixelsPerUnit: slice ? size.width / slice.width : size.width / spread.widthPx, surfacePx: { ...size }, dpi: SOCIAL_DPI, bleedMm: 0,
          ...(slice ? { slice } : {}),
        },
        crop, contentX: 0, contentY: 0, widthPx: crop.width, heightPx: crop.height,
        widthMm: (crop.width / SOCIAL_DPI) * MM_PER_INCH, heightMm: (crop.height / SOCIAL_DPI) * MM_PER_INCH, marks: null,
        postId: post.postId,
      });
    });
  }
  return {
    ok: true,
    plan: { files, folderName: exportFolderName(settings.exportDate), pdfFileName: null, format: settings.format, dpi: SOCIAL_DPI, jpegQuality: q },
  };
}
