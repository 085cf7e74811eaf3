// The user's template library as the panels use it: the save sequence
// (record, files, preview; a failed write takes the new template back out),
// loading a stored template as document resources and a layout, applying a
// "Mine" template and planning and committing a full-album apply. No React.

import { IMAGE_RESOURCE_FOLDER, spreadGeometry, spreadSurfaceKind } from '../document/model.js';
import { combineCommands } from '../document/history.js';
import { putResource, replaceAlbum } from '../document/commands/index.js';
import { fileUrl } from '../invoke-core/bridge.js';
import {
  PREVIEW_FILE, TemplateFormatError, checkTemplateForSave, resolveAlbumTemplate, resolveTemplateFiles, toTemplateLayout,
  validateAlbumTemplateDocument, validateTemplateDocument,
} from './document.js';
import { applyFullAlbumTemplate, applyTemplateToSpread, defaultTarget, unplacedPhotoIds } from './apply.js';
import { templateTextContrast } from './text-contrast.js';
import { SVG_MAX_CHARS, SVG_TOO_LARGE, SvgSanitizeError } from '../svg/sanitize.js';

/**
 * Saves a template: the record, then every file, then the preview. When a
 * write fails the new template is moved to the Trash again and the first
 * error is thrown. A template past the library's bounds (size, layers,
 * bytes) is refused before the first call. Returns the new list item.
 */
export async function saveTemplate(commands, { name, group, pageMode, widthMm, heightMm, template, files, preview }, { log = console, album = false } = {}) {
  // Refused here with the library's own bounds, before anything is stored.
  checkTemplateForSave({ pageMode, widthMm, heightMm, template });
  const item = await commands.save({
    id: null, name, group, pageMode, widthMm, heightMm, template, previewFile: preview ? PREVIEW_FILE : null,
  });
  try {
    for (const file of files) await commands.writeFile(item.id, file.fileName, file.bytes);
    if (preview) await commands.writeFile(item.id, PREVIEW_FILE, preview);
  } catch (error) {
    try {
      await commands.moveToTrash(item.id);
    } catch (cleanup) {
      log.error?.(album ? 'A partly saved full-album template could not be moved to the Trash' : 'A partly saved template could not be moved to the Trash', cleanup);
    }
    throw error;
  }
  return item;
}

/** The safe form of a resource name part: letters, digits, ".", "_" and "-", no leading dots, at most 120. */
export function safeResourceName(text) {
  let out = String(text ?? '').replace(/[^A-Za-z0-9._-]/gu, '_').replace(/^\.+/u, '_').slice(0, 120);
  if (out === '') out = 'file';
  return out;
}

/** The document image resource of one stored template file. */
export function templateFileResource(item, file) {
  const key = safeResourceName([item.id, item.modifiedMs, file.fileName].join('-'));
  return {
    id: `img:${key}`, kind: 'image', name: file.fileName, archivePath: IMAGE_RESOURCE_FOLDER + key, sourcePath: file.path, cubeText: null,
  };
}

/** Marks the layers whose image is a template file with the file's resource. */
function tagResources(nodes, background, byUrl) {
  for (const node of nodes) {
    if (node.type === 'element' && byUrl.has(node.assetUrl)) node.resourceId = byUrl.get(node.assetUrl);
    if (node.type === 'text' && node.rasterFallback && byUrl.has(node.rasterFallback.src)) node.rasterFallback.resourceId = byUrl.get(node.rasterFallback.src);
  }
  if (background?.type === 'image' && byUrl.has(background.value)) background.resourceId = byUrl.get(background.value);
}

/**
 * A stored template loaded for use: {item, layout | album, resources}.
 * Files resolve to their asset URLs; the layers carry their resource ids.
 */
export async function loadTemplateForUse(commands, id, { toUrl = fileUrl } = {}) {
  const answer = await commands.load(id);
  try {
    return resolveStoredTemplate(answer, toUrl);
  } catch (error) {
    // A stored template whose document gives a page no save writes (a side
    // under 0.1 mm) is damaged, not a size the user chose.
    if (error instanceof TemplateFormatError && error.bound === 'size') {
      throw new TemplateFormatError('invalid', `Template ${JSON.stringify(answer.item.id)} is damaged: ${error.message}`);
    }
    throw error;
  }
}

function resolveStoredTemplate(answer, toUrl) {
  const { item } = answer;
  const resources = answer.files.map((f) => templateFileResource(item, f));
  const urls = new Map(answer.files.map((f) => [f.fileName, toUrl(f.path)]));
  const byUrl = new Map(answer.files.map((f, i) => [urls.get(f.fileName), resources[i].id]));
  const provenance = { kind: 'userTemplate', templateId: item.id, templateName: item.name };
  const lookup = (name) => urls.get(name);
  if (item.pageMode === 'album') {
    const album = resolveAlbumTemplate(validateAlbumTemplateDocument(answer.template), item.name, lookup, provenance);
    for (const part of [album.frontCover, ...album.innerSpreads, album.backCover]) if (part) tagResources(part.nodes, part.background, byUrl);
    return { item, album, resources };
  }
  const doc = validateTemplateDocument(answer.template);
  const resolved = resolveTemplateFiles(doc, lookup);
  tagResources(resolved.nodes, resolved.background, byUrl);
  return { item, layout: toTemplateLayout(doc, resolved, provenance), resources };
}

/** The text of a stored file through the asset protocol; one too large for a drawing is refused unread. */
async function readSvgFile(path, toUrl) {
  const response = await fetch(toUrl(path));
  if (!response.ok) throw new Error(`HTTP ${response.status} for ${path}`);
  const blob = await response.blob();
  // A character takes one to four bytes: past this, no drawing fits the sanitiser's bound.
  if (blob.size > 4 * SVG_MAX_CHARS) throw new SvgSanitizeError(SVG_TOO_LARGE, { code: 'tooLarge', detail: `${path}: ${blob.size} bytes` });
  return blob.text();
}

/**
 * A template just imported from an archive, held to the drawing budget as
 * one being saved: its drawings (inline, as data URLs and as SVG files) are
 * read under each page's budget. One that does not fit, or an unsafe one,
 * moves the new template to the Trash again and its refusal is thrown (said
 * by `templateErrorText`). Answers the item.
 */
export async function checkImportedTemplate(commands, item, { readText = readSvgFile, toUrl = fileUrl, log = console } = {}) {
  try {
    const answer = await commands.load(item.id);
    const svgFiles = new Map();
    for (const f of answer.files) if (/\.svg$/i.test(f.fileName)) svgFiles.set(f.fileName, await readText(f.path, toUrl));
    const options = { drawings: 'refuse', svgFiles };
    if (item.pageMode === 'album') validateAlbumTemplateDocument(answer.template, options);
    else validateTemplateDocument(answer.template, options);
  } catch (error) {
    try {
      await commands.moveToTrash(item.id);
    } catch (cleanup) {
      log.error?.('A refused imported template could not be moved to the Trash', cleanup);
    }
    throw error;
  }
  return item;
}

/**
 * Imports the chosen archives one by one, each held to the drawing budget
 * (`checkImportedTemplate`), and stops at the first refusal. Answers
 * {items, refused}: the imported items in order, and the refusal as
 * {path, error, before, after} (how many archives were imported before it
 * and how many chosen after it were not tried), or null.
 */
export async function importTemplateArchiveFiles(commands, paths, { check = checkImportedTemplate } = {}) {
  const items = [];
  for (const [i, path] of paths.entries()) {
    try {
      items.push(await check(commands, await commands.importArchive(path)));
    } catch (error) {
      return { items, refused: { path, error, before: items.length, after: paths.length - i - 1 } };
    }
  }
  return { items, refused: null };
}

/** The target used: a page target only where the default is a page, else the default. */
export function chosenTarget(document, spread, pageMode, wanted) {
  const fallback = defaultTarget(document, spread, pageMode);
  if ((wanted === 'leftPage' || wanted === 'rightPage') && fallback !== 'surface') return wanted;
  return fallback;
}

/**
 * The one "historyApplyTemplate" command that adds the template's resources
 * and applies it to a spread; carries the fit.
 */
export function applyLoadedTemplate(document, spreadId, loaded, { mode = 'keep', target, locale = 'vi' } = {}) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  const chosen = chosenTarget(document, spread, loaded.layout.pageMode, target);
  let fit = null;
  const fresh = loaded.resources.filter((r) => !(document.resources ?? []).some((x) => x.id === r.id));
  const command = combineCommands(document, 'historyApplyTemplate', [
    ...fresh.map((r) => (d) => putResource(d, r)),
    (d) => {
      const c = applyTemplateToSpread(d, spreadId, loaded.layout, { target: chosen, mode, fillAssetIds: unplacedPhotoIds(d), locale });
      fit = c.fit;
      return c;
    },
  ]);
  command.fit = fit;
  return command;
}

const albumLayerCount = (document) => document.spreads
  .filter((s) => ['frontCover', 'backCover', 'innerSpread'].includes(spreadSurfaceKind(s)))
  .reduce((n, s) => n + (s.nodes?.length ?? 0), 0);

/** A prepared full-album apply: the plan with what it was prepared against. */
export function prepareFullAlbum(document, sessionId, loaded, options) {
  const result = applyFullAlbumTemplate(document, loaded.album, options);
  return {
    ...result,
    name: loaded.item.name,
    resources: loaded.resources,
    documentId: document.id,
    sessionId,
    pageSize: [document.pageWidthMm, document.pageHeightMm],
    layerCount: albumLayerCount(document),
    filled: options.fillPhotos === true,
  };
}

const isTemplateText = (n) => n.type === 'text' && n.useRasterFallback !== true && n.templateSource;

/** The live template texts of a plan's spreads (for reading the grids they need). */
export const planTexts = (plan) => plan.albumSpreads.map((spread) => ({ spread, texts: spread.nodes.filter(isTemplateText) }));

/**
 * The plan with its template texts recoloured where they read too weakly on
 * the photos placed under them; `grids` answers get(url). Counts unread texts.
 */
export function recolourPlanTexts(plan, document, grids) {
  let unread = 0;
  const albumSpreads = plan.albumSpreads.map((spread) => {
    const ids = spread.nodes.filter(isTemplateText).map((n) => n.id);
    if (ids.length === 0) return spread;
    const changes = templateTextContrast(spread, document.assets ?? [], grids, ids);
    unread += changes.unread ?? 0;
    if (changes.size === 0) return spread;
    return { ...spread, nodes: spread.nodes.map((n) => (changes.has(n.id) ? { ...n, ...changes.get(n.id) } : n)) };
  });
  return { ...plan, albumSpreads, unreadTexts: unread };
}

/** True when the project changed since the plan was made. */
export const planIsStale = (plan, document, sessionId) => plan.documentId !== document.id || plan.sessionId !== sessionId
  || plan.pageSize[0] !== document.pageWidthMm || plan.pageSize[1] !== document.pageHeightMm;

/** The one "historyApplyTemplate" command of a plan: resources added, the album replaced. */
export function fullAlbumCommand(document, plan) {
  const fresh = plan.resources.filter((r) => !(document.resources ?? []).some((x) => x.id === r.id));
  return combineCommands(document, 'historyApplyTemplate', [
    ...fresh.map((r) => (d) => putResource(d, r)),
    (d) => replaceAlbum(d, plan.albumSpreads, 'historyApplyTemplate'),
  ]);
}

// ---------------------------------------------------------------------------
// Lists, groups and search

/** Folded for search: marks removed, đ → d, lower case, "_", "-", "." as spaces, spaces collapsed. */
export function foldSearch(text) {
  return String(text ?? '').normalize('NFD').replace(/\p{M}/gu, '').replace(/đ/giu, 'd').toLowerCase()
    .replace(/[_.-]/gu, ' ').replace(/\s+/gu, ' ').trim();
}

/** The items shown: the group filter (undefined = all, null = no group) and the search. */
export function filterTemplates(items, { group, search = '' } = {}) {
  const q = foldSearch(search);
  return items.filter((item) => (group === undefined || item.group === group)
    && (q === '' || foldSearch(item.name).includes(q) || foldSearch(item.group ?? '').includes(q)));
}

/** Group filter entries: [{group, count}] sorted by name, no group last. */
export function groupCounts(items) {
  const counts = new Map();
  for (const item of items) counts.set(item.group, (counts.get(item.group) ?? 0) + 1);
  const named = [...counts.keys()].filter((g) => g !== null).sort((a, b) => a.localeCompare(b));
  const out = named.map((g) => ({ group: g, count: counts.get(g) }));
  if (counts.has(null)) out.push({ group: null, count: counts.get(null) });
  return out;
}

const halfCm = (mm) => {
  const v = Math.round((mm / 10) * 2) / 2;
  return Number.isInteger(v) ? String(v) : String(v);
};

/** Group suggestions for a template of a spread, then the usual sizes, then the groups in use. */
export function groupSuggestions(document, spread, items = []) {
  const out = [];
  if (spread) {
    const kind = spreadSurfaceKind(spread);
    if (kind === 'social' || kind === 'slide') out.push('Social media');
    else {
      const g = spreadGeometry(document, spread);
      const w = kind === 'innerSpread' ? g.trimMm.width / 2 : g.trimMm.width;
      out.push(`${kind === 'innerSpread' ? 'Album' : 'Cover'} ${halfCm(w)}×${halfCm(g.trimMm.height)}`);
    }
  }
  out.push('Album 25×35', 'Album 30×30', 'Cover 25×35', 'Cover 30×30', 'Reportage', 'Social media', 'Typo', 'Ornaments');
  for (const item of items) if (item.group) out.push(item.group);
  return [...new Set(out)];
}

// The label the photo planner writes on each inner spread it makes.
const PLANNED_PAGES_LABEL = /^Trang \d+–\d+$/u;

/**
 * The name the Save layout dialog proposes for a spread's template: the
 * spread's own label, else the album's name. A page label the planner wrote
 * ("Trang 3–4") names no design, only where the spread stood: it is proposed
 * as the window names those pages (`pagesName` ({a, b}) → text), numbered
 * where the spread stands now.
 */
export function proposedTemplateName(document, spread, pagesName) {
  const label = typeof spread?.label === 'string' ? spread.label.trim() : '';
  if (label && PLANNED_PAGES_LABEL.test(label) && spreadSurfaceKind(spread) === 'innerSpread') {
    let n = 0;
    for (const s of document.spreads) {
      if (spreadSurfaceKind(s) === 'innerSpread') n += 1;
      if (s.id === spread.id) break;
    }
    return pagesName({ a: 2 * n - 1, b: 2 * n });
  }
  return label || (typeof document?.name === 'string' ? document.name : '');
}

export { TemplateFormatError };
