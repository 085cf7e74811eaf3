// Colour match of the Looks tab: each target photo is measured against the
// reference photos and every candidate becomes a match id. The plan holds,
// per photo layer, one id per method, and the candidates that every target
// has, in the backend's order (the first is the recommended one).

import { isDesktopApp } from '../invoke-core/bridge.js';
import { encodeMatchId } from '../color/match-id.js';
import { computeReferenceColorMatch, MAX_REFERENCES } from './reference-match.js';

/**
 * A colour match that cannot run: `code` "desktop-only" or "invalid";
 * `text` {key, values} names the user text of the colour texts table.
 */
export class ColourMatchError extends Error {
  constructor(code, message, text = null) {
    super(message);
    this.name = 'ColourMatchError';
    this.code = code;
    this.text = text;
  }
}

const hasProxy = (photo) => typeof photo?.proxyPath === 'string' && photo.proxyPath !== '';

function throwIfAborted(signal) {
  if (signal?.aborted) throw signal.reason ?? new DOMException('The colour match was cancelled', 'AbortError');
}

/** Whether an error ends a run the user cancelled. */
export const isCancelled = (error) => error?.name === 'AbortError';

/** The match id of one candidate with the answer's split-tone values. */
export const candidateMatchId = (candidate, answer) => encodeMatchId({
  method: candidate.method,
  aRow: candidate.aRow,
  bRow: candidate.bRow,
  lightness: candidate.lightness,
  shadowHue: answer.shadowHue,
  shadowSat: answer.shadowSat,
  highlightHue: answer.highlightHue,
  highlightSat: answer.highlightSat,
});

/**
 * The match plan of `targets` ({nodeId, proxyPath}) toward `references`
 * ({name, proxyPath}): {lutIds: {nodeId: {method: id}}, candidates:
 * [{method, closeness}]}. Targets are measured one after the other;
 * `signal` cancels between them. `compute` stands in for the backend.
 */
export async function planColourMatch(references, targets, { signal, compute = computeReferenceColorMatch, desktop = isDesktopApp() } = {}) {
  if (!desktop) throw new ColourMatchError('desktop-only', 'Colour matching runs in the desktop app', { key: 'matchDesktopOnly', values: {} });
  if (!Array.isArray(references) || references.length === 0 || references.length > MAX_REFERENCES) {
    throw new ColourMatchError('invalid', `Choose 1 to ${MAX_REFERENCES} reference photos`, { key: 'chooseReferences', values: { max: MAX_REFERENCES } });
  }
  const missing = references.find((r) => !hasProxy(r));
  if (missing) {
    throw new ColourMatchError('invalid', `Reference photo ${missing.name} has no editing proxy`,
      { key: 'referenceWithoutProxy', values: { name: missing.name } });
  }
  const paths = references.map((r) => r.proxyPath);
  const lutIds = {};
  let candidates = null;
  for (const target of targets) {
    throwIfAborted(signal);
    const answer = await compute(paths, target.proxyPath);
    throwIfAborted(signal);
    const ids = {};
    for (const candidate of answer.candidates) ids[candidate.method] = candidateMatchId(candidate, answer);
    lutIds[target.nodeId] = ids;
    if (candidates === null) candidates = answer.candidates.map(({ method, closeness }) => ({ method, closeness }));
  }
  const everywhere = (candidates ?? []).filter((c) => Object.values(lutIds).every((ids) => typeof ids[c.method] === 'string'));
  return { lutIds, candidates: everywhere };
}
