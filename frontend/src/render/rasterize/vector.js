// Vector drawings: a set of layers of the spread turned into SVG markup (the
// scene of the spread renderer, vector parts only, with its fonts embedded),
// decoded as an image, checked for painted fonts and drawn onto a canvas.

import { renderSpreadSvg } from '../scene.js';
import { domMeasurer } from '../measurer.js';
import { ExportSvgError, abortError, RENDER_ABORTED } from './errors.js';
import { embedFaces, facesForRequests, sentinelElements, stripLayout, waitForSentinels, SENTINEL_CELL } from './fonts.js';

let serverRenderer = null;

/** The static-markup renderer, loaded on first use (a failed load is tried again next time). */
async function staticMarkup(element) {
  if (!serverRenderer) {
    serverRenderer = import('react-dom/server').catch((error) => {
      serverRenderer = null;
      throw error;
    });
  }
  const { renderToStaticMarkup } = await serverRenderer;
  return renderToStaticMarkup(element);
}

const FORBIDDEN = /<(image|foreignObject)[\s/>]/i;

/** Refuses markup that would draw a raster picture or foreign content inside a vector layer. */
export function checkVectorMarkup(markup) {
  if (FORBIDDEN.test(markup)) throw new ExportSvgError('A raster image or foreignObject reached a vector layer');
  return markup;
}

/** Decodes SVG markup as an image; ExportSvgError when the engine cannot. */
export async function decodeSvg(markup) {
  const url = URL.createObjectURL(new Blob([markup], { type: 'image/svg+xml;charset=utf-8' }));
  try {
    const img = new Image();
    img.decoding = 'sync';
    await new Promise((resolve, reject) => {
      img.onload = resolve;
      img.onerror = () => reject(new Error('the image did not load'));
      img.src = url;
    });
    await img.decode().catch(() => {});
    return img;
  } catch (error) {
    throw new ExportSvgError(`Layer SVG could not be decoded: ${error?.message ?? error}`);
  } finally {
    URL.revokeObjectURL(url);
  }
}

let heldImages = 0;

/**
 * Lets a decoded drawing go: the engine keeps a whole document behind an
 * SVG picture (every element of every decoration in it) for as long as the
 * image element lives, which is until the collector comes by; a spread
 * drawn after another would otherwise pile them up.
 */
export function releaseSvgImage(image) {
  if (!image) return;
  heldImages -= 1;
  image.onload = null;
  image.onerror = null;
  image.removeAttribute('src');
}

/** How many decoded vector drawings are held now (diagnostics and tests). */
export const heldSvgImages = () => heldImages;

/**
 * The markup of a vector drawing and what it needs to be checked:
 * {markup, width, height (picture), sentinels, layout}. `rect` is the pixel
 * rectangle in the output frame (it may reach beyond it); with `clipToArea`
 * false nothing is cut at the edge of the page.
 */
export async function vectorMarkup(job, { spread = job.spread, nodeIds, part = 'all', background = 'none', omitCompositing = false, omitClipToBelow = false, clipToArea = true, rect }) {
  const { frame } = job;
  const requests = [];
  for (const id of nodeIds ?? []) requests.push(...(job.fontRequests.get(id) ?? []));
  const { css, sentinels } = await embedFaces(facesForRequests(requests), job.log);
  // Sentinel cells are 48 px wide: a drawing narrower than one cell is
  // widened to the right, beyond the picture part that is used.
  const width = sentinels.length > 0 ? Math.max(rect.width, SENTINEL_CELL.width) : rect.width;
  const layout = stripLayout(sentinels.length, width);
  const viewport = {
    x: frame.box.x + rect.left / frame.sx,
    y: frame.box.y + rect.top / frame.sy,
    width: width / frame.sx,
    height: rect.height / frame.sy,
  };
  const element = renderSpreadSvg({
    doc: job.doc,
    spread,
    area: frame.area,
    layers: { background, depthOverlays: false, nodeIds: nodeIds ?? [], nodePart: part, omitCompositing, omitClipToBelow },
    options: {
      idPrefix: 'x',
      pixelsPerUnit: Math.max(frame.sx, frame.sy),
      purpose: 'export',
      measurer: job.measurer ?? domMeasurer(),
      vectorOnly: true,
      onFilterRegionTooLarge: (layerId) => job.warn('filterRegionTooLarge', layerId, null),
    },
    viewport,
    widthPx: width,
    heightPx: rect.height + layout.height,
    extraHeight: layout.height / frame.sy,
    css,
    clipToArea,
    trailing: sentinels.length > 0 ? sentinelElements(sentinels, layout, viewport, frame.sx, frame.sy) : null,
  });
  const markup = checkVectorMarkup(await staticMarkup(element));
  return { markup, width, height: rect.height, sentinels, layout };
}

/**
 * A vector drawing made ready to paint: its markup decoded as an image and
 * its fonts seen to paint. {image, rect (the pixel rectangle it covers)};
 * painted with `paintVector` into any part of its rectangle, let go with
 * `releaseVector`.
 */
export async function prepareVector(job, selection) {
  const made = await vectorMarkup(job, selection);
  if (job.signal?.aborted) throw abortError(RENDER_ABORTED);
  const image = await decodeSvg(made.markup);
  heldImages += 1;
  try {
    const checked = await waitForSentinels(image, made.width, made.height, made.sentinels, made.layout, { signal: job.signal });
    job.fontPaintMs = Math.max(job.fontPaintMs ?? 0, checked.ms);
    if (job.signal?.aborted) throw abortError(RENDER_ABORTED);
  } catch (error) {
    releaseSvgImage(image);
    throw error;
  }
  job.onVectorDrawing?.(made);
  return { image, rect: selection.rect };
}

/**
 * Paints the part `area` (a pixel rectangle of the frame) of a prepared
 * drawing onto `ctx`, a canvas whose top left is `origin` of the frame, with
 * an opacity and a composite operation.
 */
export function paintVector(ctx, prepared, area, origin, { opacity = 1, operation = 'source-over' } = {}) {
  const { rect, image } = prepared;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = Math.min(1, Math.max(0, opacity));
  ctx.globalCompositeOperation = operation;
  ctx.drawImage(image, area.left - rect.left, area.top - rect.top, area.width, area.height,
    area.left - origin.left, area.top - origin.top, area.width, area.height);
  ctx.restore();
}

export function releaseVector(prepared) {
  if (prepared?.image) releaseSvgImage(prepared.image);
  if (prepared) prepared.image = null;
}

/**
 * Draws a vector drawing onto `ctx` with its top-left corner at (x, y) of
 * that canvas, with an opacity and a composite operation.
 */
export async function drawVector(job, ctx, x, y, { opacity = 1, operation = 'source-over', ...selection }) {
  const prepared = await prepareVector(job, selection);
  try {
    const { rect } = selection;
    paintVector(ctx, prepared, rect, { left: rect.left - x, top: rect.top - y }, { opacity, operation });
  } finally {
    releaseVector(prepared);
  }
}
