// Drawing the planned ornaments and the texts set as images: what is pending,
// the bar's estimate, the prompts, one drawing run per item, and the review
// with an item's drawing state. The AI's SVG goes through the sanitiser and
// its images are decoded and cleaned up before the review holds them.

import { AiError } from '../../../invoke-core/ai/errors.js';
import { sanitizeSvg, serializeSanitizedSvg, viewBoxSize } from '../../../svg/sanitize.js';
import { cleanUpGeneratedImage, isLightColour } from '../common/cleanup.js';
import { prepareImageForSending } from '../common/prepare.js';
import { ORNAMENT_TINTS, ROLE_NAMES, SAMPLE_SEND_LIMIT } from './model.js';

export const ORNAMENT_PRICE_TENTHS = 20;
const STYLE_WORDS = {
  'floral-line': 'fine botanical line art', calligraphy: 'calligraphic flourish', 'wax-seal': 'wax seal emblem', 'minimal-arch': 'minimal arch frame',
};
const CATEGORY_WORDS = {
  serif: 'an elegant serif typeface', script: 'flowing handwritten script lettering', sans: 'a clean sans-serif typeface', display: 'decorative display lettering',
};
const DRAWING_TAGS = new Set(['path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon', 'use', 'text']);

/** Items the bar draws: kept ornaments and kept texts in image mode that are not drawing already. */
export function pendingDrawings(review) {
  return review.items.filter((i) => i.keep && (
    (i.group === 'ornament' && i.ornament && i.ornament.status !== 'drawing' && i.ornament.status !== 'drawn')
    || (i.group === 'text' && i.lettering?.mode === 'image' && i.lettering.status !== 'drawing' && i.lettering.status !== 'drawn')));
}

/** {ornaments, texts, low, high} of the items to draw. */
export function drawingEstimate(items) {
  const ornaments = items.filter((i) => i.group === 'ornament').length;
  const texts = items.length - ornaments;
  const count = items.length;
  return { ornaments, texts, low: Math.max(1, Math.ceil(count / 2)), high: Math.max(1, count) };
}

/** The shape of the item's box: width / height. */
export const itemAspect = (item) => item.node.transform.width / Math.max(1e-6, item.node.transform.height);

const aspectLine = (aspect) => {
  if (!(aspect > 0)) return '';
  if (aspect > 1.3) return 'The ornament is wide and horizontal and fills a wide frame edge to edge.';
  if (aspect < 0.77) return 'The ornament is tall and vertical and fills a tall frame edge to edge.';
  return 'The ornament fills a roughly square frame.';
};

/** The image size asked for an aspect. */
export const imageSizeFor = (aspect) => (aspect > 1.3 ? [1536, 1024] : aspect < 0.77 ? [1024, 1536] : [1024, 1024]);

/** The lines about the ornament's subject. */
function subjectLines(description, style, aspect) {
  const lines = [];
  // eslint-disable-next-line no-control-regex
  if (/[^\u0000-\u007f]/.test(description)) lines.push('The subject description is not in English; translate it to English first and draw what it describes.');
  lines.push(aspectLine(aspect));
  return { subject: `${STYLE_WORDS[style] ?? STYLE_WORDS['floral-line']}: ${description}`, lines: lines.filter(Boolean) };
}

/** The PNG prompt of an ornament. */
export function ornamentPngPrompt({ description, style, tint }, aspect) {
  const { subject, lines } = subjectLines(description, style, aspect);
  const colour = isLightColour(tint) ? '#1c1917' : tint;
  return [`Create an isolated wedding album ornament: ${subject}.`, ...lines,
    `Single colour ${colour}, on a plain pure white background, crisp edges, no shadow, no photo background, no text.`].join('\n');
}

/** The lettering prompt of a text drawn as an image. */
export function letteringPrompt(item, aspect) {
  const node = item.node;
  const l = item.lettering;
  const style = l.fromImage
    ? `Copy the letterforms of the ${(ROLE_NAMES[l.role] ?? item.label.name).toLowerCase()} in reference image ${l.fromImage}, sent along.`
    : `Style: ${CATEGORY_WORDS[l.fontCategory] ?? CATEGORY_WORDS.serif}${node.italic ? ', italic' : ''} for a fine-art wedding album.`;
  const light = isLightColour(node.color);
  return [
    'Render wedding album lettering as an isolated image.',
    'The text, character for character, between <<< and >>> (keep every diacritic, space and line break; do not translate or correct it'
      + `${node.allCaps ? '; keep it in capitals' : ''}):`,
    `<<<${node.allCaps ? node.text.toUpperCase() : node.text}>>>`,
    style,
    `A single ink colour ${node.color}, on a transparent background, or else on plain pure ${light ? 'black' : 'white'}.`,
    'No other elements. Crop tightly around the lettering.',
    `The block is ${aspect.toFixed(1)} times as wide as it is high.`,
  ].join('\n');
}

/** An SVG answer sanitised and checked: {markup, aspect}. */
export function checkedSvg(text) {
  const source = String(text ?? '');
  const start = source.indexOf('<svg');
  const end = source.lastIndexOf('</svg>');
  if (start < 0 || end < start) throw new AiError('invalid-response', 'The answer contains no SVG markup');
  let result;
  try {
    result = sanitizeSvg(source.slice(start, end + 6));
  } catch (error) {
    throw new AiError('invalid-response', `The SVG is not usable: ${[error?.message ?? String(error), error?.detail].filter(Boolean).join(': ')}`, { cause: error });
  }
  const box = viewBoxSize(result.viewBox);
  if (box === null) throw new AiError('invalid-response', 'The SVG has no size (viewBox)');
  const draws = (node) => DRAWING_TAGS.has(node.tag) || (node.children ?? []).some((c) => typeof c === 'object' && draws(c));
  if (!draws(result.root)) throw new AiError('invalid-response', 'The SVG draws nothing after sanitising');
  return { markup: serializeSanitizedSvg(result), aspect: box.aspect };
}

/**
 * Draws one item with the page's provider. Answers {svg} or {dataUrl, width,
 * height}. `references` are the held reference images, `hosted` whether the
 * provider is the hosted one.
 */
export async function drawItem(provider, item, { hosted, references = [], signal }) {
  const aspect = itemAspect(item);
  if (item.group === 'ornament') {
    const { description, style, tint } = item.ornament;
    if (hosted) {
      const tintName = Object.entries(ORNAMENT_TINTS).find(([, hex]) => hex === tint)?.[0] ?? tint;
      const run = await provider.runProxy('svg_decor', { brief: description, style, tint: tintName, aspect: Math.min(10, Math.max(0.1, aspect)) }, signal);
      return { svg: checkedSvg(run?.result?.svgMarkup).markup };
    }
    const [width, height] = imageSizeFor(aspect);
    const answer = await provider.generateImage(ornamentPngPrompt(item.ornament, aspect), { width, height, transparent: true, signal });
    return cleanUpGeneratedImage(answer.value, { kind: 'ornament', lightTint: isLightColour(tint) ? tint : null });
  }
  const images = [];
  const from = item.lettering.fromImage;
  if (from && references[from - 1]) images.push(await prepareImageForSending(references[from - 1].url, SAMPLE_SEND_LIMIT));
  const [width, height] = imageSizeFor(aspect);
  const answer = await provider.generateImage(letteringPrompt(item, aspect), { width, height, transparent: true, images, signal });
  return cleanUpGeneratedImage(answer.value, { kind: 'lettering' });
}

const fitted = (t, aspect) => {
  const a = aspect > 0 ? aspect : 1;
  const width = Math.min(t.width, t.height * a);
  const height = width / a;
  return { ...t, x: t.x + (t.width - width) / 2, y: t.y + (t.height - height) / 2, width, height };
};

/**
 * The review with one item's drawing state: `state` {status, error?} and,
 * when drawn, the drawing ({svg} or {dataUrl, width, height}) put on the node.
 */
export function withDrawingState(review, key, state, drawing = null) {
  return {
    ...review,
    items: review.items.map((item) => {
      if (item.key !== key) return item;
      const field = item.group === 'ornament' ? 'ornament' : 'lettering';
      const drawnState = drawing ? (drawing.svg ? { svg: drawing.svg } : { png: drawing.dataUrl }) : {};
      const next = { ...item, [field]: { ...item[field], ...state, ...drawnState } };
      if (drawing && item.group === 'ornament') {
        const node = { ...item.node };
        if (drawing.svg) {
          const { aspect } = checkedSvg(drawing.svg);
          node.svgContent = drawing.svg;
          node.transform = fitted(item.node.transform, aspect);
        } else {
          node.assetUrl = drawing.dataUrl;
          node.transform = fitted(item.node.transform, drawing.width / drawing.height);
        }
        next.node = node;
      } else if (drawing) {
        next.node = {
          ...item.node,
          useRasterFallback: true,
          rasterFallback: { src: drawing.dataUrl, widthPx: drawing.width, heightPx: drawing.height },
        };
      }
      return next;
    }),
  };
}

/** The item back to typed text (its drawing dropped). */
export function toTypedText(review, key) {
  return {
    ...review,
    items: review.items.map((item) => {
      if (item.key !== key || item.group !== 'text') return item;
      const node = { ...item.node };
      delete node.useRasterFallback;
      delete node.rasterFallback;
      return { ...item, node, lettering: { ...item.lettering, mode: 'typed', status: 'planned', error: null, png: null } };
    }),
  };
}

/** The item switched to image mode. */
export const toImageMode = (review, key) => ({
  ...review,
  items: review.items.map((item) => (item.key === key && item.group === 'text' ? { ...item, lettering: { ...item.lettering, mode: 'image', status: 'planned' } } : item)),
});

/** The resolution of a drawn lettering at the layer's size, in dpi (units are 1/3 mm). */
export const letteringDpi = (widthPx, layerWidthUnits) => (layerWidthUnits > 0 ? Math.round(widthPx / (layerWidthUnits / 3 / 25.4)) : 0);
