// The checked wrapper of `compute_reference_color_match`: the backend
// measures one target photo against one to five reference photos (their
// editing proxies) and answers four transfer candidates with split-tone
// hints. Every field of the answer is checked before use; a mismatch is a
// contract violation naming what was wrong.

import { call } from '../invoke-core/bridge.js';
import { NativeError, contractViolation } from '../invoke-core/native-error.js';
import { isMatchMethod } from '../color/match-id.js';

export const COLOR_MATCH_COMMAND = 'compute_reference_color_match';
export const MAX_REFERENCES = 5;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const isNumbers = (v, n) => Array.isArray(v) && v.length === n && v.every(isNumber);
const TONING = ['shadowHue', 'shadowSat', 'highlightHue', 'highlightSat'];

function checkCandidate(value, i) {
  const fail = (what) => {
    throw contractViolation(COLOR_MATCH_COMMAND, what);
  };
  const item = `candidates[${i}]`;
  if (!isObject(value)) fail(`${item} is not an object`);
  if (!isMatchMethod(value.method)) fail(`${item}.method ${value.method} is unknown`);
  if (!isNumbers(value.aRow, 4) || !isNumbers(value.bRow, 4)) fail(`${item} rows are not four numbers`);
  if (!isNumber(value.closeness)) fail(`${item}.closeness is not a number`);
  let lightness = null;
  if (value.lightness !== undefined && value.lightness !== null) {
    const l = value.lightness;
    if (!isObject(l) || !isNumber(l.aWeight) || !isNumber(l.bWeight)) fail(`${item}.lightness weights are not numbers`);
    if (!Array.isArray(l.points) || l.points.length < 2 || !l.points.every((p) => isNumbers(p, 2))) {
      fail(`${item}.lightness.points are not [L, value] pairs`);
    }
    lightness = { points: l.points.map((p) => [p[0], p[1]]), aWeight: l.aWeight, bWeight: l.bWeight };
  }
  return { method: value.method, aRow: [...value.aRow], bRow: [...value.bRow], lightness, closeness: value.closeness };
}

/** The answer of the command checked field by field; a fresh record of what was checked. */
export function checkColorMatchAnswer(answer) {
  if (!isObject(answer)) throw contractViolation(COLOR_MATCH_COMMAND, 'response is not an object');
  if (!Array.isArray(answer.candidates) || answer.candidates.length === 0) {
    throw contractViolation(COLOR_MATCH_COMMAND, 'candidates is not a non-empty array');
  }
  const candidates = answer.candidates.map(checkCandidate);
  const out = { candidates };
  for (const key of TONING) {
    if (!isNumber(answer[key])) throw contractViolation(COLOR_MATCH_COMMAND, `${key} is not a number`);
    out[key] = answer[key];
  }
  if (!isNumbers(answer.photoLabMean, 3) || !isNumbers(answer.referenceLabMean, 3)) {
    throw contractViolation(COLOR_MATCH_COMMAND, 'Lab means are not number triples');
  }
  out.photoLabMean = [...answer.photoLabMean];
  out.referenceLabMean = [...answer.referenceLabMean];
  return out;
}

/**
 * Asks the backend how to make `targetPath` look like `referencePaths`
 * (1 to 5 proxy paths). `invoke` stands in for the command channel in tests.
 */
export async function computeReferenceColorMatch(referencePaths, targetPath, { invoke = call } = {}) {
  const valid = Array.isArray(referencePaths) && referencePaths.length >= 1 && referencePaths.length <= MAX_REFERENCES
    && referencePaths.every((p) => typeof p === 'string' && p !== '') && typeof targetPath === 'string' && targetPath !== '';
  if (!valid) {
    throw new NativeError(COLOR_MATCH_COMMAND, 'invalid_argument',
      `1 to ${MAX_REFERENCES} reference photo paths and a target photo path are required`);
  }
  const answer = await invoke(COLOR_MATCH_COMMAND, { referencePaths: [...referencePaths], targetPath });
  return checkColorMatchAnswer(answer);
}
