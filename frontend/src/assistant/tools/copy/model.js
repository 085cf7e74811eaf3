// Suggest copy: what is sent (the prompt, the hosted input), how the answer
// is read, where the text goes on the spread (away from faces) and the two
// text layers an insertion adds. Pure: loads in node.

import { AiError } from '../../../invoke-core/ai/errors.js';
import { createTextNode } from '../../../document/model.js';
import { isPhotoFrame, coverPlacement, innerFrame } from '../../../document/commands/frames.js';
import { isBlackAndWhiteGrade } from '../../../color/adjustments.js';
import { answerObject, clampNumber, cleanString, isPlainObject, normaliseColour, pickEnum } from '../common/json.js';

export const COPY_SEND_LIMIT = 768;
export const DEFAULT_COPY_COLOUR = '#1c1917';
export const FALLBACK_TITLE_FONT = 'Playfair Display';
export const ZONE_ALIGNS = Object.freeze(['left', 'center', 'right']);

/** The six candidate text zones, in the order ties go to. */
export const TEXT_ZONES = Object.freeze([
  { xRatio: 0.06, yRatio: 0.78, widthRatio: 0.34, align: 'left' },
  { xRatio: 0.58, yRatio: 0.78, widthRatio: 0.34, align: 'right' },
  { xRatio: 0.06, yRatio: 0.12, widthRatio: 0.34, align: 'left' },
  { xRatio: 0.58, yRatio: 0.12, widthRatio: 0.34, align: 'right' },
  { xRatio: 0.12, yRatio: 0.44, widthRatio: 0.28, align: 'center' },
  { xRatio: 0.62, yRatio: 0.44, widthRatio: 0.28, align: 'center' },
].map((z) => Object.freeze(z)));
/** The zone of a spread without photo frames. */
export const EMPTY_SPREAD_ZONE = Object.freeze({ xRatio: 0.32, yRatio: 0.44, widthRatio: 0.36, align: 'center' });

const assetsById = (document) => new Map((document?.assets ?? []).map((a) => [a.id, a]));
const framesOf = (spread) => (spread?.nodes ?? []).filter(isPhotoFrame);

/** The first photo frame in layer order whose photo has an editing proxy, with its asset; or null. */
export function firstPhotoWithProxy(document, spread) {
  const assets = assetsById(document);
  for (const node of framesOf(spread)) {
    const asset = assets.get(node.assetId);
    if (asset && typeof asset.proxyPath === 'string' && asset.proxyPath !== '') return { node, asset };
  }
  return null;
}

/** {photoCount, hasBlackAndWhite} of the spread's photo frames that hold a photo. */
export function spreadPhotoFacts(document, spread) {
  const assets = assetsById(document);
  const holding = framesOf(spread).filter((n) => typeof n.assetId === 'string' && n.assetId !== '');
  const hasBlackAndWhite = holding.some((n) => isBlackAndWhiteGrade(n.adjustments) || assets.get(n.assetId)?.isBlackAndWhite === true);
  return { photoCount: holding.length, hasBlackAndWhite };
}

/** The couple as the album records it. */
export function coupleOf(document) {
  return {
    brideName: cleanString(document?.brideName),
    groomName: cleanString(document?.groomName),
    weddingDate: cleanString(document?.weddingDate),
    location: cleanString(document?.location),
  };
}

/** The prompt of the text providers, lines joined by line breaks, empty ones dropped. */
export function copyPrompt(document, spread, brief = '') {
  const couple = coupleOf(document);
  const names = [couple.brideName, couple.groomName].filter(Boolean);
  const facts = spreadPhotoFacts(document, spread);
  const direction = cleanString(brief);
  const lines = [
    'You are an art director for Vietnamese and international wedding albums.',
    names.length ? `Couple: ${names.join(' & ')}` : 'The couple names are not known; do not invent names.',
    couple.weddingDate ? `Wedding date: ${couple.weddingDate}` : 'The wedding date is not known; leave dateLine empty.',
    couple.location ? `Location: ${couple.location}` : '',
    `Photos on this spread: ${facts.photoCount}${facts.hasBlackAndWhite ? ' (includes black and white)' : ''}.`,
    direction ? `Direction from the designer: ${direction}` : '',
    null,
    'Return ONLY a JSON object with the key "concepts".',
    'It holds three distinct concepts: 1) romantic, poetic Vietnamese; 2) fine-art editorial English; 3) minimalist bilingual.',
    'Each concept is {"id", "conceptName", "tone", "title", "subtitle", "dateLine", "caption", "titleFont", "bodyFont", "color": "#RRGGBB"}.',
  ];
  // The one empty line is kept as a separator; other empty lines are dropped.
  return lines.filter((l) => l === null || l !== '').map((l) => l ?? '').join('\n');
}

/** The input of the hosted "text_suggest" and "text_rewrite" actions. */
export function copyHostedInput({ document, spread, brief = '', images = [], locale = 'vi' }) {
  const input = {};
  const direction = cleanString(brief);
  if (direction) input.brief = direction;
  input.couple = coupleOf(document);
  input.spread = spreadPhotoFacts(document, spread);
  if (images.length) input.images = images.map(({ mimeType, base64 }) => ({ mimeType, base64 }));
  input.language = locale === 'en' ? 'en' : 'vi';
  return input;
}

/** The concepts of an answer (text or a hosted result object), at most three; throws when none is usable. */
export function readCopyConcepts(answer) {
  const object = answerObject(answer);
  const list = Array.isArray(object.concepts) ? object.concepts : [];
  const concepts = [];
  for (const entry of list) {
    if (!isPlainObject(entry)) continue;
    const field = (k) => cleanString(entry[k]);
    const concept = {
      id: field('id') || `concept-${concepts.length + 1}`,
      conceptName: field('conceptName'),
      tone: field('tone'),
      title: field('title'),
      subtitle: field('subtitle'),
      dateLine: field('dateLine'),
      caption: field('caption'),
      titleFont: field('titleFont') || field('recommendedFontTitle'),
      bodyFont: field('bodyFont') || field('recommendedFontBody'),
      color: normaliseColour(entry.color ?? entry.recommendedColor, null)
        ?? normaliseColour(entry.recommendedColor, DEFAULT_COPY_COLOUR),
    };
    if (!concept.title && !concept.caption) continue;
    concepts.push(concept);
    if (concepts.length === 3) break;
  }
  if (!concepts.length) throw new AiError('invalid-response', 'The answer contains no usable copy concept');
  return concepts;
}

const toXY = (v) => {
  if (Array.isArray(v) && v.length >= 2) return { x: v[0], y: v[1] };
  if (isPlainObject(v) && Number.isFinite(v.x) && Number.isFinite(v.y)) return v;
  return null;
};
const toBox = (v) => {
  if (Array.isArray(v) && v.length === 4 && v.every(Number.isFinite)) return { x: v[0], y: v[1], width: v[2], height: v[3] };
  if (isPlainObject(v) && ['x', 'y', 'width', 'height'].every((k) => Number.isFinite(v[k]))) return v;
  return null;
};

/**
 * A photo frame's subject point in spread pixels: the centre of its photo's
 * face union, else the saliency centre, else the frame centre.
 */
export function subjectPoint(node, asset) {
  const t = node.transform;
  const centre = { x: t.x + t.width / 2, y: t.y + t.height / 2 };
  const saliency = isPlainObject(asset?.saliency) ? asset.saliency : null;
  if (!saliency) return centre;
  const face = toBox(saliency.faceUnion);
  const focus = face ? { x: face.x + face.width / 2, y: face.y + face.height / 2 } : toXY(saliency.saliencyCenter);
  if (!focus) return centre;
  const frame = innerFrame(node);
  const aspect = Math.max(1, asset.width || asset.proxyWidth || 1) / Math.max(1, asset.height || asset.proxyHeight || 1);
  const rect = coverPlacement(frame, aspect, node);
  const fx = node.flipX === true ? 1 - focus.x : focus.x;
  return { x: rect.x + fx * rect.width, y: rect.y + focus.y * rect.height };
}

const contains = (t, p) => p.x >= t.x && p.x <= t.x + t.width && p.y >= t.y && p.y <= t.y + t.height;

/** Each zone's score on the spread, in zone order. */
export function zoneScores(document, spread) {
  const W = spread.widthPx;
  const H = spread.heightPx;
  const diagonal = Math.hypot(W, H) || 1;
  const assets = assetsById(document);
  const frames = framesOf(spread).map((node) => ({ t: node.transform, subject: subjectPoint(node, assets.get(node.assetId)) }));
  return TEXT_ZONES.map((z) => {
    const point = { x: (z.xRatio + z.widthRatio / 2) * W, y: z.yRatio * H };
    let score = 100;
    for (const f of frames) {
      if (contains(f.t, point)) score -= 35;
      score += (80 * Math.hypot(point.x - f.subject.x, point.y - f.subject.y)) / diagonal;
    }
    return score;
  });
}

/** The zone where inserted copy goes: the best scored, the first on ties. */
export function suggestedTextZone(document, spread) {
  if (!framesOf(spread).length) return EMPTY_SPREAD_ZONE;
  const scores = zoneScores(document, spread);
  let best = 0;
  scores.forEach((s, i) => { if (s > scores[best]) best = i; });
  return TEXT_ZONES[best];
}

/** The placement of a "text_suggest" result, clamped; throws when missing or unusable. */
export function readPlacement(result) {
  const placement = isPlainObject(result) ? result.placement : undefined;
  if (!isPlainObject(placement)) throw new AiError('invalid-response', 'The answer contains no placement object');
  const number = (v) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);
  const [x, y, w] = [placement.xRatio, placement.yRatio, placement.widthRatio].map(number);
  if (![x, y, w].every(Number.isFinite)) throw new AiError('invalid-response', 'The placement coordinates are invalid');
  const xRatio = clampNumber(x, 0, 0.95, 0);
  const yRatio = clampNumber(y, 0, 0.95, 0);
  const widthRatio = Math.min(clampNumber(w, 0.05, 1, 0.34), 1 - xRatio);
  return { xRatio, yRatio, widthRatio, align: pickEnum(placement.align, ZONE_ALIGNS, 'left') };
}

/**
 * The text layers of a concept in a zone: the title and the caption (subtitle,
 * caption and date line), each only when it has text. `isInstalled(family)`
 * says whether a font can be used.
 */
export function conceptLayers(concept, zone, spread, isInstalled = () => false) {
  const W = spread.widthPx;
  const H = spread.heightPx;
  const p = Math.max(18, Math.round(H * 0.045));
  const x = Math.round(zone.xRatio * W);
  const y = Math.round(zone.yRatio * H);
  const width = Math.round(zone.widthRatio * W);
  const font = (family) => (family && isInstalled(family) ? family : FALLBACK_TITLE_FONT);
  const layers = [];
  if (concept.title) {
    layers.push(createTextNode({
      name: 'Title', text: concept.title, fontFamily: font(concept.titleFont), fontSize: p,
      transform: { x, y, width, height: Math.round(1.6 * p), rotation: 0 },
      color: concept.color, align: zone.align, lineHeight: 1.15, letterSpacing: 1,
    }));
  }
  const body = [concept.subtitle, concept.caption, concept.dateLine].filter(Boolean).join('\n');
  if (body) {
    const size = Math.max(10, Math.round(0.42 * p));
    layers.push(createTextNode({
      name: 'Caption', text: body, fontFamily: font(concept.bodyFont), fontSize: size,
      transform: { x, y: Math.round(y + 1.8 * p), width, height: Math.round(6 * size), rotation: 0 },
      color: concept.color, align: zone.align, fontWeight: 400, lineHeight: 1.45, letterSpacing: 0.5,
    }));
  }
  return layers;
}
