// Reading a JSON answer of an AI model, and the clamps every tool applies to
// its fields. The answer is untrusted: nothing of it reaches the album without
// passing through these.

import { AiError } from '../../../invoke-core/ai/errors.js';

const FENCE = /```(?:json)?[^\S\n]*\n?([\s\S]*?)```/i;

/**
 * The JSON object in an answer: trimmed, a fenced block unwrapped, the text
 * from the first "{" to the last "}" parsed. A failure is an AiError of kind
 * "invalid-response" whose detail says why.
 */
export function readJsonAnswer(text) {
  let body = String(text ?? '').trim();
  const fence = FENCE.exec(body);
  if (fence) body = fence[1].trim();
  const start = body.indexOf('{');
  const end = body.lastIndexOf('}');
  let value;
  try {
    if (start < 0 || end < start) throw new SyntaxError('no object braces in the answer');
    value = JSON.parse(body.slice(start, end + 1));
  } catch (error) {
    throw new AiError('invalid-response', `The answer is not valid JSON: ${error?.message ?? String(error)}`);
  }
  if (!isPlainObject(value)) throw new AiError('invalid-response', 'The answer is not a JSON object');
  return value;
}

/** An answer that is either already an object (hosted results) or text to read. */
export function answerObject(value) {
  if (isPlainObject(value)) return value;
  if (typeof value === 'string') return readJsonAnswer(value);
  throw new AiError('invalid-response', 'The answer is not a JSON object');
}

export const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A trimmed string; anything else reads as "". */
export const cleanString = (value) => (typeof value === 'string' ? value.trim() : '');

/**
 * A finite number clamped to [min, max]; a non-number (or a text that is not
 * one) takes the default.
 */
export function clampNumber(value, min, max, fallback) {
  let n = value;
  if (typeof n === 'string' && n.trim() !== '') n = Number(n);
  if (typeof n !== 'number' || !Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, n));
}

/** One of `values` (compared as trimmed lower-case text), else the default. */
export function pickEnum(value, values, fallback) {
  const text = cleanString(value).toLowerCase();
  return values.includes(text) ? text : fallback;
}

const HEX6 = /^#?([0-9a-f]{6})$/i;
const HEX3 = /^#?([0-9a-f]{3})$/i;
const RGB = /^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*[\d.]+\s*)?\)$/i;

/** A colour as "#rrggbb" (from "#rgb", "#rrggbb", "rrggbb" or "rgb(r, g, b)"), else the default. */
export function normaliseColour(value, fallback) {
  const text = cleanString(value);
  let m = HEX6.exec(text);
  if (m) return `#${m[1].toLowerCase()}`;
  m = HEX3.exec(text);
  if (m) return `#${[...m[1].toLowerCase()].map((c) => c + c).join('')}`;
  m = RGB.exec(text);
  if (m) {
    const parts = m.slice(1, 4).map(Number);
    if (parts.every((p) => p <= 255)) return `#${parts.map((p) => p.toString(16).padStart(2, '0')).join('')}`;
  }
  return fallback;
}

/** A whole number in [min, max], else null. */
export function wholeNumberIn(value, min, max) {
  return Number.isInteger(value) && value >= min && value <= max ? value : null;
}
