// The Gemini transport. The request leaves through the native command
// `ai_gemini_generate`, which adds the key from the secure store: the key
// never enters the page.

import { call } from '../bridge.js';
import { NativeError, contractViolation } from '../native-error.js';
import { isInteger, isObject, isString } from '../validators.js';
import {
  AiError,
  ProviderHttpError,
  ProviderInvalidResponseError,
  ProviderRefusedError,
  ProviderUnreachableError,
} from './errors.js';
import { raceAbort, withTimeout } from './timeout.js';

export const GEMINI_ENDPOINT = 'https://generativelanguage.googleapis.com';
export const GEMINI_TEXT_TIMEOUT_MS = 60_000;
export const GEMINI_IMAGE_TIMEOUT_MS = 120_000;
const COMMAND = 'ai_gemini_generate';

/** The default transport: the native command, its answer checked. */
export async function nativeGeminiGenerate(request) {
  const answer = await call(COMMAND, { request });
  if (!isObject(answer)) throw contractViolation(COMMAND, 'response is not an object');
  if (!isInteger(answer.status)) throw contractViolation(COMMAND, 'status is not an integer');
  if (!isString(answer.body)) throw contractViolation(COMMAND, 'body is not a string');
  return { status: answer.status, body: answer.body };
}

function isAbort(error) {
  return error?.name === 'AbortError';
}

function mapNativeFailure(error) {
  if (isAbort(error)) return error;
  if (error instanceof AiError) return error;
  if (error instanceof NativeError) {
    const options = { provider: 'gemini', cause: error };
    switch (error.code) {
      case 'not_signed_in':
        return new AiError('not-configured', error.message || 'No Gemini API key is saved', options);
      case 'desktop_only':
        return new AiError('desktop-only', error.message, options);
      case 'unreachable':
        return new AiError('timeout', error.message, options);
      case 'external_tool':
        return new ProviderUnreachableError(GEMINI_ENDPOINT, error);
      default:
        return new AiError('native', error.message, options);
    }
  }
  return new ProviderUnreachableError(GEMINI_ENDPOINT, error);
}

/** Parses a Gemini answer: status, JSON body, prompt block. Answers the body object. */
export function readGeminiAnswer({ status, body }) {
  let parsed = null;
  try {
    parsed = JSON.parse(body);
  } catch {
    parsed = null;
  }
  if (status < 200 || status > 299) {
    const message = isObject(parsed) && isObject(parsed.error) && isString(parsed.error.message)
      ? parsed.error.message
      : `HTTP ${status}`;
    throw new ProviderHttpError(status, message);
  }
  if (!isObject(parsed)) throw new ProviderInvalidResponseError('Gemini returned a body that is not JSON');
  const reason = parsed.promptFeedback?.blockReason;
  if (reason) throw new ProviderRefusedError(`Gemini blocked the request (${reason})`);
  return parsed;
}

async function generate(model, requestBody, options, defaultLimit) {
  const transport = options.transport ?? nativeGeminiGenerate;
  const limit = options.timeoutMs ?? defaultLimit;
  const answer = await withTimeout(
    async (signal) => {
      try {
        return await raceAbort(
          Promise.resolve().then(() => transport({ model, body: requestBody, timeoutMs: Math.round(limit) })),
          signal,
        );
      } catch (error) {
        throw mapNativeFailure(error);
      }
    },
    limit,
    options.signal,
  );
  return readGeminiAnswer(answer);
}

function stripDataUrl(data) {
  const text = String(data ?? '');
  const comma = text.indexOf(',');
  return text.startsWith('data:') && comma >= 0 ? text.slice(comma + 1) : text;
}

/** The "contents" of a request: one inline part per image, then the prompt. */
export function geminiContents(prompt, images = []) {
  const parts = images.map((image) => ({
    inlineData: { mimeType: image.mimeType, data: stripDataUrl(image.base64 ?? image.data) },
  }));
  parts.push({ text: prompt });
  return [{ role: 'user', parts }];
}

export function geminiTextRequest(prompt, images = [], json = false) {
  const generationConfig = { temperature: 0.4 };
  if (json) generationConfig.responseMimeType = 'application/json';
  return { contents: geminiContents(prompt, images), generationConfig };
}

export function geminiImageRequest(prompt, images = []) {
  return {
    contents: geminiContents(prompt, images),
    generationConfig: { responseModalities: ['TEXT', 'IMAGE'], temperature: 0.65 },
  };
}

function firstCandidate(parsed) {
  const candidate = Array.isArray(parsed.candidates) ? parsed.candidates[0] : undefined;
  const parts = Array.isArray(candidate?.content?.parts) ? candidate.content.parts : [];
  return { parts: parts.filter((p) => isObject(p) && !p.thought), reason: candidate?.finishReason ?? null };
}

const STOP_REASONS = ['SAFETY', 'PROHIBITED_CONTENT'];

/** The answer's text: the non-thought parts of the first candidate, joined and trimmed. */
export function geminiAnswerText(parsed) {
  const { parts, reason } = firstCandidate(parsed);
  const text = parts.filter((p) => isString(p.text)).map((p) => p.text).join('\n').trim();
  if (text !== '') return text;
  if (STOP_REASONS.includes(reason)) throw new ProviderRefusedError(`Gemini stopped (${reason})`);
  throw new ProviderInvalidResponseError(`Gemini returned no text${reason ? ` (${reason})` : ''}`);
}

/** The answer's image: the last non-thought part that carries inline data. */
export function geminiAnswerImage(parsed) {
  const { parts, reason } = firstCandidate(parsed);
  const withData = parts.filter((p) => isObject(p.inlineData) && isString(p.inlineData.data));
  const last = withData[withData.length - 1];
  if (last) {
    return { base64: last.inlineData.data, mimeType: last.inlineData.mimeType || 'image/png' };
  }
  if (STOP_REASONS.includes(reason)) throw new ProviderRefusedError(`Gemini stopped (${reason})`);
  const textPart = parts.find((p) => isString(p.text) && p.text !== '');
  if (textPart) {
    throw new ProviderInvalidResponseError(
      `Gemini answered with text instead of an image: ${textPart.text.slice(0, 200)}`,
    );
  }
  throw new ProviderInvalidResponseError('Gemini returned no image');
}

/**
 * A text request. Options: images [{mimeType, base64}], json, signal,
 * timeoutMs (60 s by default), transport (tests).
 */
export async function geminiGenerateText(model, prompt, options = {}) {
  const parsed = await generate(
    model,
    geminiTextRequest(prompt, options.images, options.json),
    options,
    GEMINI_TEXT_TIMEOUT_MS,
  );
  return geminiAnswerText(parsed);
}

/** An image request (120 s by default); answers {base64, mimeType}. */
export async function geminiGenerateImage(model, prompt, options = {}) {
  const parsed = await generate(model, geminiImageRequest(prompt, options.images), options, GEMINI_IMAGE_TIMEOUT_MS);
  return geminiAnswerImage(parsed);
}
