// Putting a reviewed template on the open spread, and keeping it as a user
// template. Pure except for the saving, which goes through the template
// library's commands.

import { applyTemplateToSpread, unplacedPhotoIds } from '../../../templates/apply.js';
import { saveTemplate } from '../../../templates/library.js';
import { TEMPLATE_FORMAT, TEMPLATE_VERSION, validateTemplateDocument } from '../../../templates/document.js';
import { layoutOfReview } from './model.js';
import { stageGeneratedImage } from '../common/staging.js';
import { assetUrlToPath } from '../../../invoke-core/bridge.js';

/** The surface size of a spread in units. */
export const surfaceSize = (spread) => ({ width: spread.widthPx, height: spread.heightPx });

/**
 * The spread after the review's kept layers replace its layers, the project's
 * unused, non-rejected photos filling the new frames in reading order.
 */
export function spreadWithReview(document, spreadId, review, locale = 'vi') {
  const spread = document.spreads.find((s) => s.id === spreadId);
  const { width, height } = surfaceSize(spread);
  const layout = layoutOfReview(review, width, height);
  const command = applyTemplateToSpread(document, spreadId, layout, {
    target: 'surface', mode: 'replace', fillAssetIds: unplacedPhotoIds(document), locale,
  });
  return command.apply(document).spreads.find((s) => s.id === spreadId);
}

/** The stored template of a review's kept layers. */
export function templateOfReview(review) {
  const layout = layoutOfReview(review, review.widthMm * 3, review.heightMm * 3);
  const stored = {
    format: TEMPLATE_FORMAT,
    version: TEMPLATE_VERSION,
    pageMode: review.pageMode,
    widthMm: review.widthMm,
    heightMm: review.heightMm,
    source: { kind: 'spread' },
    nodes: layout.nodes,
  };
  if (layout.background) stored.background = layout.background;
  return { stored: validateTemplateDocument(stored, { drawings: 'refuse' }), layout };
}

/** Saves the review as a user template with its preview; answers the new item. */
export async function saveReviewTemplate(commands, review, { name, group, renderPreview, log = console }) {
  const { stored, layout } = templateOfReview(review);
  let preview = null;
  try {
    preview = renderPreview ? await renderPreview({ ...layout, provenance: { kind: 'userTemplate', templateName: name } }, { name }) : null;
  } catch (error) {
    log.warn?.('The template preview could not be drawn', error);
  }
  return saveTemplate(commands, {
    name, group, pageMode: stored.pageMode, widthMm: stored.widthMm, heightMm: stored.heightMm, template: stored, files: [], preview,
  }, { log });
}

/**
 * Drawn images held inline in a review staged on disk: each becomes an image
 * resource and its layer points at the staged file. Answers {review,
 * resources}; an image that cannot be staged stays inline.
 */
export async function stageReviewDrawings(review, stage = stageGeneratedImage) {
  const resources = [];
  const items = [];
  for (const item of review.items) {
    const node = item.node;
    if (!item.keep || !node) { items.push(item); continue; }
    if (node.type === 'element' && typeof node.assetUrl === 'string' && node.assetUrl.startsWith('data:image/') && item.ornament?.status === 'drawn') {
      const staged = await stage(node.assetUrl, node.name);
      if (staged.resource) resources.push(staged.resource);
      items.push({ ...item, node: { ...node, assetUrl: staged.url, ...(staged.resource ? { resourceId: staged.resource.id } : {}) } });
      continue;
    }
    const src = node.rasterFallback?.src;
    if (node.type === 'text' && typeof src === 'string' && src.startsWith('data:image/')) {
      const staged = await stage(src, node.name);
      if (staged.resource) resources.push(staged.resource);
      items.push({ ...item, node: { ...node, rasterFallback: { ...node.rasterFallback, src: staged.url, ...(staged.resource ? { resourceId: staged.resource.id } : {}) } } });
      continue;
    }
    items.push(item);
  }
  return { review: { ...review, items }, resources };
}

/** The library name of a drawn lettering: its text's first line, else the layer's name, else "Lettering"; 60 characters at most. */
export function letteringName(item) {
  const line = String(item.node?.text ?? '').split('\n').map((l) => l.replace(/\s+/g, ' ').trim()).find(Boolean);
  const name = line || String(item.node?.name ?? '').trim() || 'Lettering';
  return [...name].slice(0, 60).join('');
}

/** Drawn lettering items that are kept and not yet in the library. */
export const unsavedLettering = (review) => review.items.filter((i) => i.keep && i.group === 'text' && i.lettering?.status === 'drawn'
  && !i.lettering.saved && typeof i.node.rasterFallback?.src === 'string');

/**
 * Saves drawn lettering to the user's library (kind "lettering"): each image
 * is staged, then adopted. Answers {review, names}; the saved items read as
 * saved. Throws on the first failure, keeping what was saved before it.
 */
export async function saveLetteringToLibrary(review, items, { commands, stage = stageGeneratedImage }) {
  const names = [];
  let next = review;
  for (const item of items) {
    const src = item.node.rasterFallback.src;
    let path = null;
    if (src.startsWith('data:image/')) ({ path } = await stage(src, item.node.name, { desktop: true }));
    else path = assetUrlToPath(src);
    if (!path) throw new Error(`The lettering “${item.node.name}” could not be written to disk`);
    const name = letteringName(item);
    await commands.saveGenerated(path, name, 'lettering');
    names.push(name);
    next = { ...next, items: next.items.map((i) => (i.key === item.key ? { ...i, lettering: { ...i.lettering, saved: true } } : i)) };
  }
  return { review: next, names };
}
