// The built-in template and overlay catalogs: loading and checking the two
// lazily imported lists, turning a catalog template into a layout, the
// browser's listing filter, the keep/reject marks and their exported list,
// and applying a catalog template to the open spread as one undo step.
// Pure apart from the loader's import and the marks' storage; loads in node.

import {
  createElementNode, createPhotoNode, createShapeNode, createTextNode, isPlainObject, spreadSurfaceKind,
} from '../../document/model.js';
import { createDefaultAdjustments } from '../../color/adjustments.js';
import { toBlackAndWhite } from '../../document/commands/frames.js';
import { combineCommands } from '../../document/history.js';
import { foldText } from '../../i18n/fold.js';
import { VaultCatalogError, validateCatalog } from './checks.js';
import { overlayName } from './texts.js';
import { applyTemplateToSpread, defaultTarget, unplacedPhotoIds } from '../apply.js';
import { templateTextContrast, templateTextContrastCommand } from '../text-contrast.js';

const isText = (v) => typeof v === 'string';
const isNonBlank = (v) => typeof v === 'string' && v.trim() !== '';
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

export { VaultCatalogError, PAGE_MODES, OVERLAY_SUBCATEGORIES, checkTemplateEntry, checkOverlayEntry, validateCatalog } from './checks.js';

// ---------------------------------------------------------------------------
// Loading

/**
 * Loads one catalog once. `get` shares a load in progress and forgets a
 * failed one so the next call tries again; `peek` answers the list only
 * when it is loaded.
 */
export class TemplateCatalogLoader {
  constructor(kind, importer, warn) {
    this.kind = kind;
    this.importer = importer;
    this.warn = warn;
    this.list = null;
    this.pending = null;
  }

  peek() {
    return this.list ?? undefined;
  }

  get() {
    if (this.list) return Promise.resolve(this.list);
    if (this.pending) return this.pending;
    this.pending = (async () => {
      let module;
      try {
        module = await this.importer();
      } catch (cause) {
        throw new VaultCatalogError('The catalog could not be loaded', cause);
      }
      try {
        return validateCatalog(this.kind, module?.default, this.warn);
      } catch (error) {
        if (error instanceof VaultCatalogError) throw error;
        throw new VaultCatalogError('The catalog could not be loaded', error);
      }
    })().then(
      (list) => {
        this.list = list;
        this.pending = null;
        return list;
      },
      (error) => {
        this.pending = null;
        throw error;
      },
    );
    return this.pending;
  }
}

export const templateCatalog = new TemplateCatalogLoader('template', () => import('./generated/vault-templates-catalog.js'));
export const overlayCatalog = new TemplateCatalogLoader('overlay', () => import('./generated/vault-overlays-catalog.js'));

/** Loads both catalogs in the background; a failure is only logged. */
export function prefetchCatalogs(loaders = [templateCatalog, overlayCatalog]) {
  return Promise.all(loaders.map((l) => l.get())).catch((error) => {
    console.warn('Catalog prefetch failed', error);
  });
}

// ---------------------------------------------------------------------------
// Derived values

const SIZE_TAB_ASPECT = { 'cover-25x35': 25 / 35, 'cover-30x30': 1, 'album-25x35': 50 / 35, 'album-30x30': 2 };

export function entryAspect(entry) {
  if (finite(entry.canvasRatio) && entry.canvasRatio > 0) return entry.canvasRatio;
  if (SIZE_TAB_ASPECT[entry.albumSizeTab]) return SIZE_TAB_ASPECT[entry.albumSizeTab];
  return entry.pageMode === 'single-page' ? 25 / 35 : 50 / 35;
}

const THEMES = { wedding: 'wedding', family: 'family', baby: 'family', magazine: 'magazine', editorial: 'magazine', fashion: 'magazine', minimal: 'minimal', kelo: 'kelo' };
export const entryTheme = (entry) => THEMES[entry.category] ?? 'wedding';
export const entryAlbumSize = (entry) => (isText(entry.albumSizeTab) && entry.albumSizeTab.endsWith('30x30') ? '30x30' : '25x35');
export const entryLibrary = (entry) => (entryTheme(entry) === 'kelo' ? 'kelo' : entry.albumStyleTab);

/** {live, image}: whether the entry shows editable text and text as an image. */
export function entryWrites(entry) {
  const d = isPlainObject(entry.editorialDesign) ? entry.editorialDesign : null;
  const live = (Array.isArray(entry.texts) && entry.texts.some((t) => isNonBlank(t?.t)))
    || (d !== null && ['titleText', 'topCaption', 'subtitleText', 'bannerText', 'bodyCopy', 'footerText'].some((k) => isNonBlank(d[k])));
  const image = Array.isArray(entry.pngOverlays) && entry.pngOverlays.some((o) => o?.role === 'typo');
  return { live, image };
}

// ---------------------------------------------------------------------------
// Built-in image references

const VAULT_PREFIX = '/vault-assets/';

/** True for a "/vault-assets/" path that holds no "%", "\" or "..". */
export function isVaultAssetPath(url) {
  return isText(url) && url.startsWith(VAULT_PREFIX) && !url.includes('..') && !url.includes('%') && !url.includes('\\');
}

/** The preview of an overlay image ("/vault-assets/overlays-preview/<name>.webp"), or null. */
export function overlayPreviewUrl(url) {
  if (!isVaultAssetPath(url)) return null;
  const m = /^\/vault-assets\/overlays\/([A-Za-z0-9._-]+)\.(png|webp)$/.exec(url);
  return m ? `/vault-assets/overlays-preview/${m[1]}.webp` : null;
}

// ---------------------------------------------------------------------------
// Converting an entry to a layout

export const LAYOUT_NAMES = Object.freeze({
  en: Object.freeze({
    locale: 'en',
    photoFrameName: (i) => `Frame ${i}`,
    echoBackgroundName: 'Blurred background',
    templateOverlayName: (i) => `Ornament ${i}`,
    templateTextName: (i) => `Template text ${i}`,
    overlayName: (name) => overlayName(name, 'en'),
  }),
  vi: Object.freeze({
    locale: 'vi',
    photoFrameName: (i) => `Khung ${i}`,
    echoBackgroundName: 'Nền mờ',
    templateOverlayName: (i) => `Họa tiết ${i}`,
    templateTextName: (i) => `Chữ mẫu ${i}`,
    overlayName: (name) => overlayName(name, 'vi'),
  }),
});

/** The layer names of converted templates in the window's language (Vietnamese unless English). */
export const layoutNamesFor = (locale) => (locale === 'en' ? LAYOUT_NAMES.en : LAYOUT_NAMES.vi);

const FRAME_SHAPES = ['rect', 'arch', 'circle', 'ellipse', 'rounded'];
const BLENDS = ['multiply', 'screen', 'overlay'];
const firstFamily = (list, fallback) => {
  if (!isNonBlank(list)) return fallback;
  const first = list.split(',')[0].trim().replace(/^["']|["']$/g, '').trim();
  return first || fallback;
};
const box = (x, y, w, h, rotation = 0) => ({ x, y, width: Math.max(1, w), height: Math.max(1, h), rotation: finite(rotation) ? rotation : 0 });

// The catalog's texts are Vietnamese; beside them stand their English forms,
// which the English window takes: a text box's `tEn`, the editorial design's
// `en` (its texts by the same keys) and a lettering overlay's `en` (its own
// picture, name, source text, and the left edge and width its picture needs).
const DESIGN_TEXTS = ['titleText', 'subtitleText', 'topCaption', 'bannerText', 'bodyCopy', 'footerText'];
const inEnglish = new WeakMap();

/** An entry as the window of `locale` shows it: its English texts in the English window, else as it is. */
export function entryForLocale(entry, locale) {
  if (locale !== 'en' || !isPlainObject(entry)) return entry;
  const known = inEnglish.get(entry);
  if (known) return known;
  const out = { ...entry };
  if (Array.isArray(entry.texts)) out.texts = entry.texts.map((t) => (isPlainObject(t) && isText(t.tEn) ? { ...t, t: t.tEn } : t));
  const design = entry.editorialDesign;
  if (isPlainObject(design) && isPlainObject(design.en)) {
    out.editorialDesign = { ...design };
    for (const key of DESIGN_TEXTS) if (isText(design.en[key])) out.editorialDesign[key] = design.en[key];
  }
  if (Array.isArray(entry.pngOverlays)) {
    out.pngOverlays = entry.pngOverlays.map((o) => {
      if (!isPlainObject(o) || !isPlainObject(o.en) || !isVaultAssetPath(o.en.url)) return o;
      const box = Object.fromEntries(['x', 'w'].filter((k) => finite(o.en[k])).map((k) => [k, o.en[k]]));
      return { ...o, url: o.en.url, ...box, ...(isText(o.en.name) ? { name: o.en.name } : {}), ...(isPlainObject(o.en.text) ? { text: o.en.text } : {}) };
    });
  }
  inEnglish.set(entry, out);
  return out;
}

/** The layout of a catalog template, on a canvas 1000 units high, with its texts in the language of `names`. */
export function catalogTemplateToLayout(given, names = LAYOUT_NAMES.en) {
  const entry = entryForLocale(given, names.locale);
  const H = 1000;
  const W = 1000 * entryAspect(entry);
  const items = []; // {node, z}
  const frames = [];
  entry.slots.forEach((s, i) => {
    const width = s.w * W;
    const height = s.h * H;
    const shorter = Math.min(width, height);
    const shape = FRAME_SHAPES.includes(s.s) ? s.s : 'rect';
    const radius = finite(s.rx) ? s.rx * shorter : shape === 'rounded' ? 0.06 * shorter : 0;
    const fields = {
      name: names.photoFrameName(i + 1),
      assetId: '',
      transform: box(s.x * W, s.y * H, width, height, s.r),
      cornerRadius: radius,
      frameShape: shape === 'rect' && radius > 0 ? 'rounded' : shape,
    };
    if (s.grayscale === true) fields.adjustments = toBlackAndWhite(createDefaultAdjustments());
    if (s.g !== undefined) fields.photoGroupId = `vault-group-${s.g}`;
    const node = createPhotoNode(fields);
    frames.push(node);
    items.push({ node, z: finite(s.z) ? s.z : 0 });
  });

  let echo = null;
  if (Number.isInteger(entry.echo) && frames[entry.echo]) {
    echo = createPhotoNode({
      name: names.echoBackgroundName,
      assetId: '',
      transform: box(0, 0, W, H),
      isBackground: true,
      echoOf: frames[entry.echo].id,
      contentScale: 1.12,
      lockMode: 'position',
      adjustments: { ...createDefaultAdjustments(), blur: 70, exposure: -0.8, saturation: -15 },
    });
  }

  const design = isPlainObject(entry.editorialDesign) ? entry.editorialDesign : null;
  const card = design && isPlainObject(design.cardInset) ? design.cardInset : null;
  if (card && finite(card.x) && finite(card.y) && finite(card.w) && finite(card.h)) {
    items.push({
      node: createShapeNode({ name: '', shape: 'rect', transform: box(card.x * W, card.y * H, card.w * W, card.h * H), fill: isText(card.bg) ? card.bg : '#ffffff', stroke: 'transparent', strokeWidth: 0 }),
      z: 0,
    });
  }

  (Array.isArray(entry.pngOverlays) ? entry.pngOverlays : []).forEach((o, i) => {
    if (!isPlainObject(o) || !isVaultAssetPath(o.url)) return;
    // Lettering is named by its text; an ornament's name is translated.
    const name = !isNonBlank(o.name) ? names.templateOverlayName(i + 1) : o.role === 'typo' ? o.name : (names.overlayName ?? String)(o.name);
    const common = {
      name,
      transform: box((o.x ?? 0) * W, (o.y ?? 0) * H, (o.w ?? 0) * W, (o.h ?? 0) * H, o.angle),
      opacity: finite(o.opacity) ? o.opacity : 1,
      blendMode: BLENDS.includes(o.blend) ? o.blend : 'normal',
    };
    let node;
    if (o.role === 'typo') {
      const src = isPlainObject(o.text) ? o.text : null;
      node = createTextNode({
        ...common,
        text: src && isText(src.text) ? src.text : name,
        fontFamily: src && isNonBlank(src.fontName) ? src.fontName : 'Cormorant Garamond',
        fontSize: src && finite(src.fontSize) && src.fontSize > 0 ? src.fontSize : Math.max(8, common.transform.height * 0.6),
        useRasterFallback: true,
        rasterFallback: { src: o.url },
        ...(src ? { sourceText: { ...structuredClone(src), origin: 'template' } } : {}),
      });
    } else {
      node = createElementNode({ ...common, assetUrl: o.url, category: 'Decor PNG' });
    }
    items.push({ node, z: finite(o.z) ? o.z : 0 });
  });

  const texts = (Array.isArray(entry.texts) ? entry.texts : []).filter((t) => isPlainObject(t) && isNonBlank(t.t));
  texts.forEach((t, i) => {
    const lines = t.t.split('\n').length;
    const h = (t.h ?? 0) * H;
    const size = finite(t.size) ? t.size * H : Math.max(0.008 * H, (0.72 * h) / lines);
    const node = createTextNode({
      name: names.templateTextName(i + 1),
      transform: box((t.x ?? 0) * W, (t.y ?? 0) * H, (t.w ?? 0) * W, h, t.r),
      text: t.t,
      fontFamily: firstFamily(t.fontFamily, 'Cormorant Garamond'),
      fontSize: size,
      color: isText(t.color) ? t.color : '#231f1c',
      align: ['left', 'center', 'right'].includes(t.align) ? t.align : 'center',
      lineHeight: finite(t.lh) ? t.lh : 1.15,
      letterSpacing: (finite(t.ls) ? t.ls : 0) * size,
      fontWeight: finite(t.weight) ? t.weight : 400,
      italic: t.italic === true,
    });
    items.push({ node, z: finite(t.z) ? t.z : 0 });
  });

  if (texts.length === 0 && design) items.push(...editorialLayers(design, W, H, names).map((node) => ({ node, z: 0 })));

  const ordered = items.map((item, i) => ({ ...item, i })).sort((a, b) => a.z - b.z || a.i - b.i).map((item) => item.node);
  const nodes = echo ? [echo, ...ordered] : ordered;
  const color = [entry.background, entry.bg, design?.bottomBarBg].find((c) => isNonBlank(c)) ?? '#ffffff';
  return {
    pageMode: entry.pageMode === 'single-page' ? 'single' : 'spread',
    width: W,
    height: H,
    nodes,
    background: { type: 'color', value: color, split: false, noise: 0 },
    provenance: { kind: 'vaultTemplate', templateId: entry.id, templateName: entry.name },
  };
}

function editorialLayers(d, W, H, names) {
  const out = [];
  const color = isText(d.titleColor) ? d.titleColor : '#231f1c';
  let n = 0;
  const text = (value, y, sizeFrac, extra) => {
    if (!isNonBlank(value)) return;
    const fontSize = sizeFrac * H;
    const height = fontSize * 1.25 * value.split('\n').length;
    const top = Math.min(y * H, H - height);
    n += 1;
    out.push(createTextNode({
      name: names.templateTextName(n),
      transform: box(0.08 * W, Math.max(0, top), 0.84 * W, height),
      text: value,
      fontSize,
      lineHeight: 1.15,
      color,
      align: 'center',
      fontWeight: 400,
      italic: false,
      ...extra,
    }));
  };
  const bannerY = finite(d.bannerY) ? d.bannerY : 0.24;
  if (isNonBlank(d.bannerText) && isNonBlank(d.bannerBg)) {
    out.push(createShapeNode({ name: '', shape: 'rect', transform: box(0.1 * W, bannerY * H, 0.8 * W, 0.055 * H), fill: d.bannerBg, stroke: 'transparent', strokeWidth: 0 }));
  }
  text(d.topCaption, 0.05, 0.018, { fontFamily: 'Montserrat', fontWeight: 500, letterSpacing: 0.003 * H });
  const titleY = finite(d.titleY) ? d.titleY : 0.12;
  const titleSize = finite(d.titleSize) ? d.titleSize : 0.08;
  text(d.titleText, titleY, titleSize, {
    fontFamily: firstFamily(d.titleFont, 'Cormorant Garamond'),
    italic: d.titleItalic === true,
    fontWeight: finite(d.titleWeight) ? d.titleWeight : 400,
    align: ['left', 'center', 'right'].includes(d.titleAlign) ? d.titleAlign : 'center',
  });
  text(d.subtitleText, titleY + titleSize * 1.3, 0.022, { fontFamily: 'Montserrat' });
  text(d.bannerText, bannerY + 0.014, 0.022, { fontFamily: 'Montserrat', color: isText(d.bannerColor) ? d.bannerColor : color });
  text(d.bodyCopy, finite(d.bodyY) ? d.bodyY : 0.76, 0.016, { fontFamily: 'Cormorant Garamond', fontWeight: 400 });
  text(d.footerText, finite(d.footerY) ? d.footerY : 0.93, 0.016, { fontFamily: 'Montserrat', color: isText(d.footerColor) ? d.footerColor : color });
  return out;
}

// ---------------------------------------------------------------------------
// Listing

/** The catalog page mode a spread lists, or null (slides list nothing). */
export function listedPageMode(spread) {
  const kind = spreadSurfaceKind(spread);
  if (kind === 'innerSpread') return 'double-spread';
  if (kind === 'slide') return null;
  return 'single-page';
}

export const PHOTO_COUNT_CHOICES = Object.freeze(['any', 'match', '1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);

/**
 * The entries shown for the open spread. filters: theme (null or "kelo"),
 * albumSize ("page", "25x35", "30x30", "all"), style ("All" or an
 * albumStyleTab), photoCount (PHOTO_COUNT_CHOICES), search, curationMode,
 * curationFilter ("all", "kept", "unrated", "rejected"). context:
 * pageMode, pageAspect, filledFrames, marks (id → "starred"/"rejected").
 */
export function listCatalogEntries(entries, filters, context) {
  const { theme = null, albumSize = 'page', style = 'All', photoCount = 'any', search = '', curationMode = false, curationFilter = 'all' } = filters;
  const { pageMode, pageAspect, filledFrames = 0, marks = {} } = context;
  if (!pageMode) return [];
  const needle = foldText(search ?? '').trim();
  return entries.filter((e) => {
    if (e.pageMode !== pageMode) return false;
    const mark = marks[e.id];
    if (!curationMode) {
      if (mark === 'rejected') return false;
    } else if (curationFilter === 'all' ? mark === 'rejected'
      : curationFilter === 'kept' ? mark !== 'starred'
        : curationFilter === 'unrated' ? mark !== undefined
          : mark !== 'rejected') return false;
    if (theme && entryTheme(e) !== theme) return false;
    if ((albumSize === '25x35' || albumSize === '30x30') && entryAlbumSize(e) !== albumSize) return false;
    if (style !== 'All' && e.albumStyleTab !== style) return false;
    if (photoCount === 'match') {
      if (e.photoCount !== Math.max(1, filledFrames)) return false;
    } else if (photoCount === '10') {
      if (!(e.photoCount >= 10)) return false;
    } else if (photoCount !== 'any' && e.photoCount !== Number(photoCount)) return false;
    if (albumSize === 'page' && finite(pageAspect) && pageAspect > 0 && Math.abs(entryAspect(e) / pageAspect - 1) > 0.03) return false;
    if (needle && !foldText([e.name, e.category, e.id].join(' ')).includes(needle)) return false;
    return true;
  });
}

// ---------------------------------------------------------------------------
// Curation marks

export const CURATION_KEY = 'nubo_curated_template_picks_v1';
const MARKS = ['starred', 'rejected'];

export class CurationStoreError extends Error {
  constructor(message, cause) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'CurationStoreError';
  }
}

/** The keep/reject marks held in `storage` (local storage or a stand-in). */
export function createCurationStore(storage = globalThis.localStorage, { warn = (m) => console.warn(m), target = globalThis } = {}) {
  const listeners = new Set();
  const read = () => {
    let raw;
    try {
      raw = storage?.getItem(CURATION_KEY);
    } catch {
      warn('Template curation decisions are unreadable');
      return {};
    }
    if (raw === null || raw === undefined) return {};
    let parsed;
    try {
      parsed = JSON.parse(raw);
    } catch {
      warn('Template curation decisions are damaged; starting from none');
      return {};
    }
    if (!isPlainObject(parsed)) {
      warn('Template curation decisions are damaged; starting from none');
      return {};
    }
    const out = {};
    for (const [id, mark] of Object.entries(parsed)) if (MARKS.includes(mark)) out[id] = mark;
    return out;
  };
  let marks = read();
  const emit = () => { for (const l of listeners) l(marks); };
  const onStorage = (event) => {
    if (event?.key !== CURATION_KEY && event?.key !== null) return;
    marks = read();
    emit();
  };
  return {
    marks: () => marks,
    /** Sets a mark; setting the mark an entry already has clears it. */
    set(id, mark) {
      if (!MARKS.includes(mark)) throw new TypeError(`Unknown mark ${mark}`);
      const next = { ...marks };
      if (next[id] === mark) delete next[id];
      else next[id] = mark;
      try {
        storage.setItem(CURATION_KEY, JSON.stringify(next));
      } catch (cause) {
        throw new CurationStoreError('The rating could not be stored', cause);
      }
      marks = next;
      emit();
      return marks;
    },
    subscribe(listener) {
      listeners.add(listener);
      if (listeners.size === 1) target?.addEventListener?.('storage', onStorage);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) target?.removeEventListener?.('storage', onStorage);
      };
    },
  };
}

/** The exported list of marks. */
export function curationReport(marks, templateCount, overlayCount, now = new Date()) {
  const starredIds = Object.keys(marks).filter((id) => marks[id] === 'starred').sort();
  const rejectedIds = Object.keys(marks).filter((id) => marks[id] === 'rejected').sort();
  const total = templateCount + overlayCount;
  return {
    updatedAt: now.toISOString(),
    totalCatalogCount: total,
    starredCount: starredIds.length,
    rejectedCount: rejectedIds.length,
    unreviewedCount: Math.max(0, total - starredIds.length - rejectedIds.length),
    starredIds,
    rejectedIds,
  };
}

export const CURATION_FILE = 'nubo-curated-template-picks.json';
export const CURATION_FOLDER = 'Nubo-Curated-Templates';

/**
 * Saves the report: through an export job in the desktop app (a chosen
 * folder; cancelling the picker ends quietly), else as a download; and on
 * the clipboard. Answers {how: ["downloaded", "copied"], cancelled}.
 * io: desktop, pickFolder, exportBegin, exportWriteFile, exportFinish,
 * exportCancel, reveal, download, copy.
 */
export async function saveCurationList(report, io) {
  const json = `${JSON.stringify(report, null, 2)}\n`;
  const how = [];
  if (io.desktop) {
    const folder = await io.pickFolder();
    if (!folder) return { how, cancelled: true };
    let job = null;
    try {
      job = await io.exportBegin(folder, CURATION_FOLDER);
      await io.exportWriteFile(job, CURATION_FILE, json);
      const finished = await io.exportFinish(job);
      how.push('downloaded');
      io.reveal?.(finished?.path ?? folder).catch?.(() => {});
    } catch (error) {
      if (job !== null) await io.exportCancel(job).catch(() => {});
      io.onError?.(error);
    }
  } else {
    try {
      io.download(CURATION_FILE, json);
      how.push('downloaded');
    } catch (error) {
      io.onError?.(error);
    }
  }
  try {
    await io.copy(json);
    how.push('copied');
  } catch {
    // the clipboard is optional
  }
  return { how, cancelled: false };
}

// ---------------------------------------------------------------------------
// Applying

export class VaultApplyWarning extends Error {
  constructor(message) {
    super(message);
    this.name = 'VaultApplyWarning';
  }
}

/** True when the entry fits the spread's kind of page (a double spread only on a two-page surface). */
export function entryFitsSpread(entry, spread) {
  const kind = spreadSurfaceKind(spread);
  if (entry.pageMode === 'double-spread') return kind === 'innerSpread';
  return kind !== 'slide';
}

const liveTextIds = (layout) => layout.nodes.filter((n) => n.type === 'text' && n.useRasterFallback !== true).map((n) => n.id);

/**
 * The command that applies a catalog entry to a spread: the apply and the
 * text recolouring as one "historyApplyTemplate" step. `grids` maps photo
 * preview urls to luminance grids (those read before). Answers
 * {command, unread}; throws VaultApplyWarning for a page of another kind.
 */
export function vaultTemplateCommand(document, spreadId, entry, mode, { names = LAYOUT_NAMES.en, grids = new Map() } = {}) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  if (!spread || !entryFitsSpread(entry, spread)) throw new VaultApplyWarning('This template is for a different kind of page');
  const layout = catalogTemplateToLayout(entry, names);
  const options = { target: defaultTarget(document, spread, layout.pageMode), mode, fillAssetIds: unplacedPhotoIds(document), locale: names.locale };
  let unread = 0;
  const command = combineCommands(document, 'historyApplyTemplate', [
    (d) => applyTemplateToSpread(d, spreadId, layout, options),
    (d) => {
      const placed = d.spreads.find((s) => s.id === spreadId);
      const wanted = new Set(liveTextIds(layout));
      const ids = placed.nodes.filter((n) => n.templateSource?.templateId === entry.id && n.type === 'text' && wanted.size > 0).map((n) => n.id);
      const changes = templateTextContrast(placed, d.assets, grids, ids);
      unread = changes.unread ?? 0;
      return templateTextContrastCommand(d, spreadId, changes) ?? { label: 'historyTextContrast', apply: (x) => x, revert: (x) => x };
    },
  ]);
  return { command, unread };
}

/** The photos under the entry's texts once applied (to read their previews before committing). */
export function photosUnderTemplateTexts(document, spreadId, entry, mode, names = LAYOUT_NAMES.en) {
  const { command } = vaultTemplateCommand(document, spreadId, entry, mode, { names });
  const after = command.apply(document);
  const spread = after.spreads.find((s) => s.id === spreadId);
  const ids = new Set(spread.nodes.filter((n) => n.type === 'photo' && n.assetId).map((n) => n.assetId));
  return (after.assets ?? []).filter((a) => ids.has(a.id));
}
