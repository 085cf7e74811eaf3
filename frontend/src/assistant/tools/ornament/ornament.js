// The "Draw ornament" tool without its screen: styles and tints, the prompt
// lines, the sizes asked for, the SVG answer check (through the SVG
// sanitiser) and the element layer an ornament becomes.

import { sanitizeSvg, serializeSanitizedSvg, viewBoxSize, walkSanitized } from '../../../svg/sanitize.js';
import { refuseStoppedDrawing } from '../../../render/stopped-drawing.js';
import { createElementNode, spreadGeometry } from '../../../document/model.js';
import { AiError } from '../../../invoke-core/ai/errors.js';
import { cleanString as trimmedText, isLightColour } from '../common/index.js';

const answerError = (detail, provider, cause) => new AiError('invalid-response', detail, { provider, cause });

export const DESCRIPTION_MAX = 200;
export const ORNAMENT_STYLES = Object.freeze(['floral-line', 'calligraphy', 'wax-seal', 'minimal-arch']);
export const DEFAULT_STYLE = 'floral-line';
export const ORNAMENT_TINTS = Object.freeze({ gold: '#b8912f', ink: '#1c1917', white: '#ffffff', blush: '#c98b8b', sage: '#7d8f69' });
export const DEFAULT_TINT = 'gold';
const STYLE_WORDS = Object.freeze({
  'floral-line': 'fine botanical line art',
  calligraphy: 'calligraphic flourish',
  'wax-seal': 'wax seal emblem',
  'minimal-arch': 'minimal arch frame',
});
const DRAWING_TAGS = new Set(['path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon', 'use', 'text']);

const styleOf = (style) => (ORNAMENT_STYLES.includes(style) ? style : DEFAULT_STYLE);
/** The colour of a tint name, or the colour itself. */
export const tintColour = (tint) => ORNAMENT_TINTS[tint] ?? (/^#[0-9a-f]{6}$/i.test(tint ?? '') ? tint.toLowerCase() : ORNAMENT_TINTS[DEFAULT_TINT]);
/** A light tint (luminance above 180) is painted in after the drawing. */
export const isLightTint = (tint) => isLightColour(tintColour(tint));

/** The subject line and the lines that follow it: language, then aspect. */
export function subjectLines(description, style, aspect = null) {
  const text = trimmedText(description);
  const lines = [];
  // eslint-disable-next-line no-control-regex
  if (/[^\x00-\x7f]/.test(text)) lines.push('The subject description is not in English; translate it to English first and draw what it describes.');
  if (typeof aspect === 'number' && Number.isFinite(aspect) && aspect > 0) {
    if (aspect > 1.3) lines.push('The ornament is wide and horizontal and fills a wide frame edge to edge.');
    else if (aspect < 0.77) lines.push('The ornament is tall and vertical and fills a tall frame edge to edge.');
    else lines.push('The ornament fills a roughly square frame.');
  }
  return { subject: `${STYLE_WORDS[styleOf(style)]}: ${text}`, lines };
}

/** The text prompt asking for an SVG ornament. */
export function svgPrompt({ description, style, tint, aspect = null }) {
  const { subject, lines } = subjectLines(description, style, aspect);
  return [
    `Draw a wedding album ornament as a standalone SVG: ${subject}.`,
    ...lines,
    `Use only the colour ${tintColour(tint)} (fill or stroke), no background rectangle, no text, no raster images, no scripts, no external links.`,
    'Include a viewBox. Return ONLY the SVG markup, starting with <svg and ending with </svg>.',
  ].join('\n');
}

/** The hosted "svg_decor" input. */
export function svgDecorInput({ description, style, tint, aspect = null }) {
  const input = { brief: trimmedText(description), style: styleOf(style), tint: ORNAMENT_TINTS[tint] ? tint : tintColour(tint) };
  if (typeof aspect === 'number' && Number.isFinite(aspect) && aspect > 0) input.aspect = Math.min(10, Math.max(0.1, aspect));
  return input;
}

/** The image prompt asking for a PNG ornament on white. */
export function pngPrompt({ description, style, tint, aspect = null }) {
  const { subject, lines } = subjectLines(description, style, aspect);
  const ink = isLightTint(tint) ? '#1c1917' : tintColour(tint);
  return [
    `Create an isolated wedding album ornament: ${subject}.`,
    ...lines,
    `Single colour ${ink}, on a plain pure white background, crisp edges, no shadow, no photo background, no text.`,
  ].join('\n');
}

/** The image size asked for, by aspect. */
export function pngSize(aspect = null) {
  if (typeof aspect === 'number' && aspect > 1.3) return { width: 1536, height: 1024 };
  if (typeof aspect === 'number' && aspect < 0.77) return { width: 1024, height: 1536 };
  return { width: 1024, height: 1024 };
}

/**
 * An SVG answer checked: the span from the first "<svg" to the last
 * "</svg>" sanitised, with a viewBox and something that draws. Answers
 * {svg (the sanitised markup), aspect}.
 */
export function readSvgAnswer(text, provider = null) {
  const body = String(text ?? '');
  const start = body.search(/<svg[\s>]/i);
  const end = body.toLowerCase().lastIndexOf('</svg>');
  if (start < 0 || end < start) throw answerError('The answer contains no SVG markup', provider);
  let result;
  try {
    result = sanitizeSvg(body.slice(start, end + 6));
  } catch (error) {
    throw answerError(`The SVG is not usable: ${[error.message, error.detail].filter(Boolean).join(': ')}`, provider, error);
  }
  const box = viewBoxSize(result.viewBox);
  if (box === null) throw answerError('The SVG has no size (viewBox)', provider);
  let draws = false;
  walkSanitized(result.root, (node) => {
    if (DRAWING_TAGS.has(node.tag)) draws = true;
  });
  if (!draws) throw answerError('The SVG draws nothing after sanitising', provider);
  try {
    refuseStoppedDrawing(body.slice(start, end + 6), result);
  } catch (error) {
    throw answerError(error.message, provider, error);
  }
  return { svg: serializeSanitizedSvg(result), aspect: box.aspect };
}

/** The layer name of an ornament: "Ornament: " ("Họa tiết: " in Vietnamese) and the description's first 32 characters. */
export const ornamentName = (description, locale = 'en') =>
  `${locale === 'vi' ? 'Họa tiết' : 'Ornament'}: ${[...trimmedText(description)].slice(0, 32).join('')}`;

/** The box of an ornament: 0.24 × the spread's width, its height by the aspect, centred. */
export function ornamentBox(document, spread, aspect) {
  const { width: W, height: H } = spreadGeometry(document, spread).size;
  const width = Math.round(0.24 * W);
  const height = Math.round(width / Math.max(0.05, Number.isFinite(aspect) && aspect > 0 ? aspect : 1));
  return { x: (W - width) / 2, y: (H - height) / 2, width, height, rotation: 0 };
}

/**
 * The layer (and resource) an ornament result becomes: {layer, resources}.
 * `result` is {format "svg"|"png", svg?, dataUrl?, aspect, description, style};
 * `staged` is {url, resource} of a PNG written to disk (resource null when it
 * stays inline), or null. The layer's name is in the window's `locale`.
 */
export function ornamentInsertion(document, spread, result, staged = null, locale = 'en') {
  const name = ornamentName(result.description, locale);
  const fields = { name, transform: ornamentBox(document, spread, result.aspect), category: styleOf(result.style) };
  if (result.format === 'svg') return { layer: createElementNode({ ...fields, svgContent: result.svg }), resources: [] };
  if (!staged?.resource) return { layer: createElementNode({ ...fields, assetUrl: staged?.url ?? result.dataUrl }), resources: [] };
  return { layer: createElementNode({ ...fields, assetUrl: staged.url, resourceId: staged.resource.id }), resources: [staged.resource] };
}
