// Errors of the AI request layer: the provider errors that transports throw,
// the one AiError that the assistant screens see, the HTTP status
// classification and the folding of any failure into an AiError.

import { NativeError } from '../native-error.js';

class NamedError extends Error {
  constructor(message, options) {
    super(message, options);
    this.name = new.target.name;
  }
}

export class ProviderHttpError extends NamedError {
  constructor(status, detail) {
    super(`HTTP ${status}: ${detail}`);
    this.code = 'http';
    this.status = status;
    this.detail = detail;
  }
}

export class ProviderUnreachableError extends NamedError {
  constructor(endpoint, cause) {
    super(`Cannot reach ${endpoint}`, cause === undefined ? undefined : { cause });
    this.code = 'unreachable';
    this.endpoint = endpoint;
  }
}

export class ProviderRefusedError extends NamedError {
  constructor(detail) {
    super(`Refused: ${detail}`);
    this.code = 'refused';
    this.detail = detail;
  }
}

export class ProviderInvalidResponseError extends NamedError {
  constructor(detail) {
    super(detail);
    this.code = 'invalid-response';
    this.detail = detail;
  }
}

export class RequestCancelledError extends NamedError {
  constructor() {
    super('Cancelled');
    this.code = 'cancelled';
  }
}

export class RequestTimeoutError extends NamedError {
  constructor(limitMs) {
    super(`No answer within ${Math.round(limitMs / 1000)} s`);
    this.code = 'timeout';
    this.limitMs = limitMs;
  }
}

export const AI_ERROR_KINDS = Object.freeze([
  'not-configured',
  'desktop-only',
  'cancelled',
  'timeout',
  'network',
  'cli-missing',
  'not-signed-in',
  'image-needs-codex',
  'cli-failed',
  'insufficient-credits',
  'duplicate-request',
  'upstream-refunded',
  'not-paired',
  'too-large',
  'busy',
  'invalid-key',
  'quota',
  'refused',
  'server',
  'http',
  'invalid-response',
  'native',
  'unexpected',
]);

/**
 * The error of every AI operation: a kind, a technical detail, the provider
 * ("nubo", "machine", "gemini", "bridge" or null), the HTTP status and credit
 * amounts where they apply. The folded failure travels along as `cause`.
 */
export class AiError extends Error {
  constructor(kind, detail = '', options = {}) {
    super(detail || kind, options.cause === undefined ? undefined : { cause: options.cause });
    this.name = 'AiError';
    this.kind = kind;
    this.code = kind;
    this.detail = detail;
    this.provider = options.provider ?? null;
    this.status = options.status ?? null;
    this.requiredTenths = options.requiredTenths ?? null;
    this.balanceTenths = options.balanceTenths ?? null;
    this.refundedTenths = options.refundedTenths ?? null;
  }
}

const INVALID_KEY_TEXT = /api[ _-]?key (not valid|invalid|expired)|API_KEY_INVALID|invalid api key|unauthori[sz]ed/i;
const QUOTA_TEXT = /quota|rate[ -]?limit|resource[_ ]exhausted|too many requests|usage cap|billing/i;

/** HTTP status and response text → AI error kind. */
export function classifyHttpStatus(status, text = '') {
  const body = String(text ?? '');
  if (status === 401 || status === 403 || (status === 400 && INVALID_KEY_TEXT.test(body))) {
    return 'invalid-key';
  }
  if (status === 429 || QUOTA_TEXT.test(body)) return 'quota';
  if (status === 408) return 'timeout';
  if (status >= 500) return 'server';
  return 'http';
}

function isAbortError(error) {
  return (
    error !== null &&
    typeof error === 'object' &&
    error.name === 'AbortError' &&
    (typeof DOMException === 'undefined' || error instanceof DOMException || error instanceof Error)
  );
}

/** Folds any failure into an AiError for the given provider. */
export function foldAiError(error, provider = null) {
  if (error instanceof AiError) return error;
  const options = { provider, cause: error };
  if (error instanceof RequestCancelledError) return new AiError('cancelled', error.message, options);
  if (error instanceof RequestTimeoutError) return new AiError('timeout', error.message, options);
  if (error instanceof ProviderUnreachableError) return new AiError('network', error.message, options);
  if (error instanceof ProviderRefusedError) return new AiError('refused', error.detail, options);
  if (error instanceof ProviderInvalidResponseError) {
    return new AiError('invalid-response', error.detail, options);
  }
  if (error instanceof ProviderHttpError) {
    return new AiError(classifyHttpStatus(error.status, error.detail), error.detail, {
      ...options,
      status: error.status,
    });
  }
  if (error instanceof NativeError) {
    if (error.code === 'desktop_only') return new AiError('desktop-only', error.message, options);
    if (error.code === 'cancelled') return new AiError('cancelled', error.message, options);
    return new AiError('native', `${error.code}: ${error.message}`, options);
  }
  if (isAbortError(error)) return new AiError('cancelled', 'Cancelled', options);
  if (error instanceof TypeError) return new AiError('network', error.message, options);
  const message = error instanceof Error ? error.message : String(error);
  return new AiError('unexpected', message, options);
}

/** The platform's abort error. */
export function abortError() {
  if (typeof DOMException !== 'undefined') return new DOMException('The operation was aborted.', 'AbortError');
  const error = new Error('The operation was aborted.');
  error.name = 'AbortError';
  return error;
}
