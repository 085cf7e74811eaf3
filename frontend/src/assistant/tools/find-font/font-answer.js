// The "Find font from image" tool without its screen: the prompt and the
// answer check (at most four candidates, numbers held to their ranges).

import { AiError } from '../../../invoke-core/ai/errors.js';
import { clampNumber, cleanString as trimmedText, readJsonAnswer } from '../common/index.js';

const withProvider = (error, provider) => Object.assign(error, { provider: error.provider ?? provider });

export const FONT_CATEGORIES = Object.freeze(['serif', 'script', 'sans', 'display']);
export const MAX_CANDIDATES = 4;

export const FIND_FONT_PROMPT = [
  'Identify the typography in this image and propose the closest fonts.',
  'Prefer families that support Vietnamese (for example Cormorant Garamond, Playfair Display, Bodoni Moda, Great Vibes, Alex Brush, Pinyon Script, Cinzel, Montserrat).',
  'Return ONLY a JSON object:',
  '{"detectedText": string, "style": string, "candidates": [{"fontFamily": string, "category": "serif"|"script"|"sans"|"display", "confidence": 0..100, "traits": string, "letterSpacing": number, "lineHeight": number}]}',
].join('\n');

const categoryOf = (value) => {
  const v = trimmedText(value).toLowerCase();
  if (v === 'sans-serif') return 'sans';
  return FONT_CATEGORIES.includes(v) ? v : 'serif';
};

const traitsOf = (value) => (Array.isArray(value) ? value.map(trimmedText).filter(Boolean).join(', ') : trimmedText(value));

/** The answer's text read as {detectedText, style, candidates[]}; throws when no candidate names a font. */
export function readFontAnswer(text, provider = null) {
  let answer;
  try {
    answer = readJsonAnswer(text);
  } catch (error) {
    throw withProvider(error, provider);
  }
  const list = Array.isArray(answer.candidates) ? answer.candidates : [];
  const candidates = list
    .filter((c) => c && typeof c === 'object' && trimmedText(c.fontFamily) !== '')
    .slice(0, MAX_CANDIDATES)
    .map((c) => ({
      fontFamily: trimmedText(c.fontFamily),
      category: categoryOf(c.category),
      confidence: Math.round(clampNumber(c.confidence, 0, 100, 0)),
      traits: traitsOf(c.traits ?? c.visualTraits),
      letterSpacing: clampNumber(c.letterSpacing ?? c.recommendedLetterSpacing, -5, 30, 0),
      lineHeight: clampNumber(c.lineHeight ?? c.recommendedLineHeight, 0.7, 3, 1.2),
    }));
  if (candidates.length === 0) throw new AiError('invalid-response', 'The answer names no font', { provider });
  return { detectedText: trimmedText(answer.detectedText), style: trimmedText(answer.style), candidates };
}
