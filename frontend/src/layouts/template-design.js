// Auto design with templates: the chosen template libraries (kept in local
// storage), the index of usable catalog templates, and dressing every spread
// of a layout plan with the best matching template. Pure apart from the
// preference storage; loads in node.

import { printTrimMm, spreadGeometry, spreadSurfaceKind } from '../document/model.js';
import { rescaleNode } from '../document/migration.js';
import { isEcho, isNonEmptyText } from '../document/commands/common.js';
import { spreadFaceCost } from '../document/face-coverage.js';
import { rotatedBounds } from '../render/geometry.js';
import { bindTextLayers, holdsCoupleNames } from '../document/commands/names.js';
import { catalogTemplateToLayout, entryAspect, entryLibrary, LAYOUT_NAMES } from '../templates/catalog/catalog.js';
import { applyTemplateToSpread } from '../templates/apply.js';
import { templateTextContrast, templateTextContrastCommand } from '../templates/text-contrast.js';
import { orientationOf } from './presets.js';

export const TEMPLATE_LIBRARIES = Object.freeze(['kelo', 'phong-su', 'truyen-thong', 'co-ban']);
export const TEMPLATE_LIBRARIES_KEY = 'nubo.autoDesign.templateLibraries';

const storageOf = (storage) => storage ?? (typeof globalThis.localStorage !== 'undefined' ? globalThis.localStorage : null);

/** The libraries turned on, in canonical order; all four when nothing usable is stored. */
export function readTemplateLibraries(storage) {
  let raw = null;
  try {
    raw = storageOf(storage)?.getItem(TEMPLATE_LIBRARIES_KEY) ?? null;
  } catch {
    raw = null;
  }
  const wanted = new Set(typeof raw === 'string' ? raw.split(',').map((s) => s.trim()) : []);
  const list = TEMPLATE_LIBRARIES.filter((id) => wanted.has(id));
  return list.length > 0 ? list : TEMPLATE_LIBRARIES.slice();
}

/** Stores the libraries as a comma list in canonical order; refuses an empty choice (answers false). */
export function writeTemplateLibraries(libraries, storage) {
  const list = TEMPLATE_LIBRARIES.filter((id) => libraries.includes(id));
  if (list.length === 0) return false;
  try {
    storageOf(storage)?.setItem(TEMPLATE_LIBRARIES_KEY, list.join(','));
  } catch {
    // A full or missing storage keeps the choice for this session only.
  }
  return true;
}

// ---------------------------------------------------------------------------
// The index

const groupsOf = (slots) => {
  const groups = new Map();
  slots.forEach((s, i) => {
    const key = s.g !== undefined ? `g${s.g}` : `s${i}`;
    const box = groups.get(key);
    if (!box) groups.set(key, { x0: s.x, y0: s.y, x1: s.x + s.w, y1: s.y + s.h });
    else Object.assign(box, { x0: Math.min(box.x0, s.x), y0: Math.min(box.y0, s.y), x1: Math.max(box.x1, s.x + s.w), y1: Math.max(box.y1, s.y + s.h) });
  });
  return [...groups.values()];
};

const indexCache = new WeakMap(); // entries → Map(key → index)

/**
 * Whether a catalog entry writes the couple's names once inserted: its live
 * texts, bound as the catalogue binds them, name both partners. A title
 * such as "Hạnh phúc" or lettering drawn as an image does not.
 */
export function entryWritesCoupleNames(entry) {
  const { nodes } = catalogTemplateToLayout(entry);
  const found = bindTextLayers(nodes, 'catalogue');
  if (found.size === 0) return false;
  return holdsCoupleNames(nodes.map((n) => (found.has(n.id) ? { ...n, textBind: found.get(n.id) } : n)));
}

/** Curation marks that matter to the index: the rejected ids. */
const rejectedKey = (marks) => Object.keys(marks ?? {}).filter((id) => marks[id] === 'rejected').sort().join(',');

/**
 * The usable templates of the chosen libraries (not rejected, with a photo
 * frame), each with its page mode, frame count (a photo group once),
 * orientation counts, aspect and whether it writes names. Built once per
 * catalog list, libraries and curation state.
 */
export function templateIndex(entries, { libraries = TEMPLATE_LIBRARIES, marks = {} } = {}) {
  const key = `${libraries.join(',')}|${rejectedKey(marks)}`;
  let byKey = indexCache.get(entries);
  if (!byKey) {
    byKey = new Map();
    indexCache.set(entries, byKey);
  }
  const cached = byKey.get(key);
  if (cached) return cached;
  const on = new Set(libraries);
  const items = [];
  for (const entry of entries) {
    if (!on.has(entryLibrary(entry)) || marks?.[entry.id] === 'rejected') continue;
    if (!Array.isArray(entry.slots) || entry.slots.length === 0) continue;
    const aspect = entryAspect(entry);
    const counts = { portrait: 0, landscape: 0, square: 0 };
    const groups = groupsOf(entry.slots);
    for (const b of groups) counts[orientationOf(((b.x1 - b.x0) * aspect) / Math.max(1e-6, b.y1 - b.y0))] += 1;
    // Only single pages can be front covers, where writing the names counts.
    const writesNames = entry.pageMode === 'single-page' && entryWritesCoupleNames(entry);
    items.push({ entry, pageMode: entry.pageMode, frames: groups.length, counts, aspect, writesNames });
  }
  const index = { key, items };
  byKey.set(key, index);
  return index;
}

// ---------------------------------------------------------------------------
// Choosing and applying

const ALBUM_KINDS = ['frontCover', 'backCover', 'innerSpread'];
const isFrame = (n) => n.type === 'photo' && n.isBackground !== true && !isEcho(n);
const hasLockedLayer = (spread) => spread.nodes.some((n) => n.locked === true || (n.lockMode && n.lockMode !== 'none'));

const aspectClose = (a, b) => Math.abs(a / b - 1) <= 0.03;

/** The aspect of a spread's trim. */
export function spreadAspect(document, spread) {
  const trim = printTrimMm(document, spreadSurfaceKind(spread));
  return trim.width / trim.height;
}

/** The sides ("front", "back") of bare covers a single-photo single-page template fits. */
export function bareCoverSides(document, index) {
  const album = document.spreads.filter((s) => ALBUM_KINDS.includes(spreadSurfaceKind(s)));
  const ones = index.items.filter((t) => t.pageMode === 'single-page' && t.frames === 1);
  const sides = [];
  for (const [side, kind] of [['front', 'frontCover'], ['back', 'backCover']]) {
    const covers = album.filter((s) => spreadSurfaceKind(s) === kind);
    const bare = covers.length === 0 ? album.length === 0 : covers.some((c) => !c.nodes.some(isFrame));
    if (!bare) continue;
    const aspect = spreadAspect(document, { kind, ...(covers[0] ?? {}) });
    if (ones.some((t) => aspectClose(t.aspect, aspect))) sides.push(side);
  }
  return sides;
}

const photosOn = (spread, byId) => {
  const seen = new Set();
  const out = [];
  for (const n of spread.nodes) {
    if (!isFrame(n) || !isNonEmptyText(n.assetId) || seen.has(n.assetId)) continue;
    seen.add(n.assetId);
    const a = byId.get(n.assetId);
    if (a) out.push(a);
  }
  return out;
};

const orientationDistance = (counts, photos) => {
  const p = { portrait: 0, landscape: 0, square: 0 };
  for (const a of photos) p[orientationOf(Math.max(1, a.width ?? 1) / Math.max(1, a.height ?? 1))] += 1;
  return Math.abs(p.portrait - counts.portrait) + Math.abs(p.landscape - counts.landscape) + Math.abs(p.square - counts.square);
};

/**
 * The templates that suit a spread's photos, best first, with their scores:
 * [{item, score}]. Recently used templates are left out while others remain
 * (the last two, else the last one).
 */
export function rankTemplates(index, { pageMode, aspect, photos, frontCover = false, namesSet = false, preferred = [], used = new Map(), recent = [] }) {
  const candidates = index.items.filter((t) => t.pageMode === pageMode && t.frames === photos.length && aspectClose(t.aspect, aspect));
  if (candidates.length === 0) return [];
  const score = (t) => {
    const pos = preferred.indexOf(t.entry.category);
    return (frontCover && namesSet && !t.writesNames ? 1000 : 0)
      + 3 * (pos >= 0 ? pos : preferred.length + 2)
      + orientationDistance(t.counts, photos)
      + 2 * (used.get(t.entry.id) ?? 0);
  };
  for (const avoid of [recent.slice(-2), recent.slice(-1), []]) {
    const list = candidates.filter((t) => !avoid.includes(t.entry.id)).map((item, i) => ({ item, i, score: score(item) }));
    if (list.length > 0) return list.sort((a, b) => a.score - b.score || a.i - b.i).map(({ item, score: s }) => ({ item, score: s }));
  }
  return [];
}

/** The best template for a spread's photos, or null. */
export function chooseTemplate(index, options) {
  return rankTemplates(index, options)[0]?.item ?? null;
}

/** How many of the best-scored templates a spread tries when the first cuts a face. */
export const FACE_TRIES = 6;

const insideBox = (a, b) => a.x >= b.x - 1e-6 && a.y >= b.y - 1e-6 && a.x + a.width <= b.x + b.width + 1e-6 && a.y + a.height <= b.y + b.height + 1e-6;

/**
 * A template's own layers (texts, ornaments, shapes; not photos and not
 * backgrounds) moved into the spread's safe zone, and made smaller where
 * they are larger than it; a layer that covers the whole safe zone stays.
 * `isOwn` says which layers the template placed. Answers the spread (the
 * same object when nothing moved).
 */
export function keepLayersInSafeZone(document, spread, isOwn = (n) => Boolean(n.templateSource)) {
  const g = spreadGeometry(document, spread);
  if (!(g.safe > 0)) return spread;
  const safe = { x: g.safe, y: g.safe, width: g.size.width - 2 * g.safe, height: g.size.height - 2 * g.safe };
  if (safe.width <= 0 || safe.height <= 0) return spread;
  let changed = false;
  const nodes = spread.nodes.map((node) => {
    if (node.type === 'photo' || node.isBackground === true || !isOwn(node)) return node;
    const t = node.transform;
    const bounds = rotatedBounds({ x: t.x, y: t.y, width: t.width, height: t.height }, t.rotation ?? 0);
    if (insideBox(bounds, safe) || insideBox(safe, bounds)) return node;
    let out = node;
    let b = bounds;
    const shrink = Math.min(1, safe.width / b.width, safe.height / b.height);
    if (shrink < 1) {
      const f = shrink * 0.999;
      out = rescaleNode(structuredClone(node), f, f);
      const cx = t.x + t.width / 2;
      const cy = t.y + t.height / 2;
      out.transform.x = cx - out.transform.width / 2;
      out.transform.y = cy - out.transform.height / 2;
      b = { x: cx - (b.width * f) / 2, y: cy - (b.height * f) / 2, width: b.width * f, height: b.height * f };
    }
    const dx = Math.max(safe.x - b.x, Math.min(0, safe.x + safe.width - (b.x + b.width)));
    const dy = Math.max(safe.y - b.y, Math.min(0, safe.y + safe.height - (b.y + b.height)));
    if (out === node) out = { ...node, transform: { ...t } };
    out.transform.x += dx;
    out.transform.y += dy;
    changed = true;
    return out;
  });
  return changed ? { ...spread, nodes } : spread;
}

/**
 * Dresses the spreads of a layout plan with templates. `plan.spreads` are the
 * planned album spreads; `grids` holds preview luminance grids read before
 * (texts over photos without one keep their colour and are counted).
 * Answers {spreads, templates: {templated, keptLayouts, unreadPreviews}}.
 */
export function dressPlanWithTemplates(document, planSpreads, index, {
  preferred = [], hero = true, smartFaceCrop = true, names = LAYOUT_NAMES.en, grids = new Map(),
} = {}) {
  let work = { ...document, spreads: planSpreads };
  const byId = new Map(document.assets.map((a) => [a.id, a]));
  const namesSet = isNonEmptyText(document.groomName) && isNonEmptyText(document.brideName);
  const used = new Map();
  const recent = [];
  const counts = { templated: 0, keptLayouts: 0, unreadPreviews: 0 };
  for (const planned of planSpreads) {
    const spread = work.spreads.find((s) => s.id === planned.id);
    const kind = spreadSurfaceKind(spread);
    const photos = photosOn(spread, byId);
    if (photos.length === 0) continue;
    if (kind === 'innerSpread' && hasLockedLayer(spread)) {
      recent.push('');
      continue;
    }
    const inner = kind === 'innerSpread';
    const ranked = rankTemplates(index, {
      pageMode: inner ? 'double-spread' : 'single-page', aspect: spreadAspect(work, spread), photos,
      frontCover: kind === 'frontCover', namesSet, preferred, used, recent: inner ? recent : [],
    });
    if (ranked.length === 0) {
      if (inner) {
        counts.keptLayouts += 1;
        recent.push('');
      }
      continue;
    }
    // The best-scored template unless it cuts a face that one of the next keeps whole.
    let best = null;
    for (const { item, score } of ranked.slice(0, smartFaceCrop ? FACE_TRIES : 1)) {
      const layout = catalogTemplateToLayout(item.entry, names);
      const next = applyTemplateToSpread(work, spread.id, layout, {
        target: 'surface', mode: 'keep', fillAssetIds: [], smartFaceCrop, prioritizeStarredInLargestFrame: hero, locale: names.locale,
      }).apply(work);
      const cost = smartFaceCrop ? spreadFaceCost(next, next.spreads.find((s) => s.id === spread.id)) : 0;
      const rank = [Math.floor(score / 1000), cost];
      if (!best || rank[0] < best.rank[0] || (rank[0] === best.rank[0] && rank[1] < best.rank[1])) best = { item, next, rank };
      if (cost === 0) break;
    }
    const chosen = best.item;
    work = best.next;
    work = { ...work, spreads: work.spreads.map((s) => (s.id === spread.id ? keepLayersInSafeZone(work, s) : s)) };
    const after = work.spreads.find((s) => s.id === spread.id);
    const textIds = after.nodes.filter((n) => n.type === 'text' && n.useRasterFallback !== true && n.templateSource?.templateId === chosen.entry.id).map((n) => n.id);
    if (textIds.length > 0) {
      const changes = templateTextContrast(after, work.assets, grids, textIds);
      counts.unreadPreviews += changes.unread ?? 0;
      const recolour = templateTextContrastCommand(work, spread.id, changes);
      if (recolour) work = recolour.apply(work);
    }
    used.set(chosen.entry.id, (used.get(chosen.entry.id) ?? 0) + 1);
    if (inner) recent.push(chosen.entry.id);
    counts.templated += 1;
  }
  return { spreads: work.spreads, templates: counts };
}
