// Prepared sources of a drawing: the checked front-end wrappers of the
// backend commands that resize originals and subject masks for printing, and
// the source namespace (the job id the prepared files are written under and
// cleared by).

import { call, isDesktopApp } from '../../invoke-core/bridge.js';
import { NativeError, contractViolation, jsonText } from '../../invoke-core/native-error.js';
import { isAbsolutePath, isObject } from '../../invoke-core/validators.js';

export const JOB_ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;
export const MIN_LONG_EDGE = 16;
export const MAX_LONG_EDGE = 20000;

const invalid = (command, message) => new NativeError(command, 'invalid_argument', message);
const isPositiveInt = (v) => Number.isInteger(v) && v > 0;

function checkCommon(command, { originalPath, longEdgePx, jobId }) {
  if (!isAbsolutePath(originalPath)) throw invalid(command, 'Original path must be absolute');
  if (typeof jobId !== 'string' || !JOB_ID_PATTERN.test(jobId)) throw invalid(command, `Invalid job id ${jobId}`);
  const edge = Math.round(longEdgePx);
  if (!Number.isFinite(edge) || edge < MIN_LONG_EDGE || edge > MAX_LONG_EDGE) {
    throw invalid(command, `Long edge ${Number.isFinite(edge) ? edge : longEdgePx} is outside 16–20000`);
  }
  return edge;
}

/**
 * `prepare_export_image`: the original resized to a long edge under a job's
 * export-sources folder. Answers {path, widthPx, heightPx, sourceWidthPx,
 * sourceHeightPx}.
 */
export async function prepareExportImage({ originalPath, longEdgePx, jobId, format, quality }, invoke = call) {
  const command = 'prepare_export_image';
  const edge = checkCommon(command, { originalPath, longEdgePx, jobId });
  if (quality !== undefined && quality !== null && !(Number.isInteger(quality) && quality >= 1 && quality <= 100)) {
    throw invalid(command, `JPEG quality ${quality} is outside 1–100`);
  }
  if (format !== undefined && format !== 'jpeg' && format !== 'png') throw invalid(command, `Unknown format ${format}`);
  const request = { originalPath, longEdgePx: edge, jobId };
  if (format !== undefined) request.format = format;
  if (quality !== undefined && quality !== null) request.quality = quality;
  const answer = await invoke(command, { request });
  const ok = isObject(answer) && isAbsolutePath(answer.path) && isPositiveInt(answer.widthPx) && isPositiveInt(answer.heightPx)
    && Number.isInteger(answer.sourceWidthPx) && answer.sourceWidthPx >= 0 && Number.isInteger(answer.sourceHeightPx) && answer.sourceHeightPx >= 0;
  if (!ok) throw contractViolation(command, 'response is not { path, widthPx, heightPx, sourceWidthPx, sourceHeightPx }');
  return { path: answer.path, widthPx: answer.widthPx, heightPx: answer.heightPx, sourceWidthPx: answer.sourceWidthPx, sourceHeightPx: answer.sourceHeightPx };
}

/** `prepare_subject_mask`: a grey subject mask (white = subject) at a long edge. Answers {path, widthPx, heightPx}. */
export async function prepareSubjectMask({ originalPath, longEdgePx, jobId }, invoke = call) {
  const command = 'prepare_subject_mask';
  const edge = checkCommon(command, { originalPath, longEdgePx, jobId });
  const answer = await invoke(command, { request: { originalPath, longEdgePx: edge, jobId } });
  const ok = isObject(answer) && isAbsolutePath(answer.path) && isPositiveInt(answer.widthPx) && isPositiveInt(answer.heightPx);
  if (!ok) throw contractViolation(command, 'response is not { path, widthPx, heightPx }');
  return { path: answer.path, widthPx: answer.widthPx, heightPx: answer.heightPx };
}

/** `export_sources_clear`: removes a job's prepared sources. */
export async function exportSourcesClear(jobId, invoke = call) {
  const command = 'export_sources_clear';
  if (typeof jobId !== 'string' || !JOB_ID_PATTERN.test(jobId)) throw invalid(command, `Invalid job id ${jobId}`);
  const answer = await invoke(command, { jobId });
  if (answer !== null && answer !== undefined) throw contractViolation(command, `expected null, got ${jsonText(answer)}`);
  return null;
}

// ---------------------------------------------------------------------------
// Source namespaces

/** A new namespace id: "render-" and a random UUID (else the time and a random number), cut to the job id rule. */
export function makeSourceNamespaceId() {
  const uuid = typeof globalThis.crypto?.randomUUID === 'function'
    ? globalThis.crypto.randomUUID()
    : `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  return `render-${uuid}`.replace(/[^A-Za-z0-9_-]/g, '').slice(0, 64);
}

/** RangeError unless a caller's sourceJobId follows the job id rule. */
export function checkSourceJobId(id) {
  if (typeof id !== 'string' || !JOB_ID_PATTERN.test(id)) {
    throw new RangeError(`sourceJobId must match ^[A-Za-z0-9_-]{1,64}$, got ${id}`);
  }
  return id;
}

/**
 * Runs `work` (namespace) with a source namespace {id, requested}. With the
 * caller's `sourceJobId` nothing is cleared (the caller owns it); otherwise a
 * new id is made and, when a source was requested under it in the desktop
 * app, cleared afterwards whatever the outcome (a failure there is logged).
 */
export async function withSourceNamespace(options, work, { clear = exportSourcesClear, log = console } = {}) {
  const given = options?.sourceJobId;
  if (given !== undefined && given !== null) {
    return work({ id: checkSourceJobId(given), requested: false, owned: false });
  }
  const ns = { id: makeSourceNamespaceId(), requested: false, owned: true };
  try {
    return await work(ns);
  } finally {
    if (ns.requested && isDesktopApp()) {
      try {
        await clear(ns.id);
      } catch (error) {
        log.warn?.(`Export sources ${ns.id} could not be cleared`, error);
      }
    }
  }
}
