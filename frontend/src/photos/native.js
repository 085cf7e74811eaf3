// Backend calls of photo import, originals checks and analysis, each answer
// checked before the screens use it.

import { call, isDesktopApp, subscribeNative } from '../invoke-core/bridge.js';
import { NativeError, contractViolation } from '../invoke-core/native-error.js';
import { packagingCommands } from '../packaging/job.js';
import { importedPhotoProblem, isImportJobId } from './model.js';

export const PROGRESS_EVENT = 'photo-import:progress';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const numOrNull = (v) => v === null || isNum(v);

function requireDesktop(command) {
  if (!isDesktopApp()) throw new NativeError(command, 'desktop_only', `${command} is only available in the desktop app`);
}

function resultProblem(result) {
  if (!isObject(result) || typeof result.requestedPath !== 'string') return true;
  if (result.status === 'ok') return importedPhotoProblem(result.photo) !== null;
  if (result.status === 'failed') return !isObject(result.error) || typeof result.error.code !== 'string';
  return result.status !== 'cancelled';
}

/** `create_photo_proxies`: the checked job result; failed results carry {code, message}. */
export async function createPhotoProxies(jobId, paths, { force = false } = {}) {
  const command = 'create_photo_proxies';
  requireDesktop(command);
  if (!isImportJobId(jobId)) throw new NativeError(command, 'invalid_argument', `Invalid job id ${jobId}`);
  if (!Array.isArray(paths) || paths.length === 0) throw new NativeError(command, 'invalid_argument', 'No photos to import');
  const request = { jobId, paths, ...(force ? { force: true } : {}) };
  const answer = await call(command, { request });
  if (!isObject(answer) || typeof answer.jobId !== 'string' || typeof answer.cancelled !== 'boolean' || !Array.isArray(answer.results)) {
    throw contractViolation(command, 'response is not { jobId, cancelled, results }');
  }
  answer.results.forEach((r, i) => {
    if (resultProblem(r)) throw contractViolation(command, `results[${i}] has an unexpected shape`);
    if (r.status === 'failed' && typeof r.error.message !== 'string') r.error.message = r.error.code;
  });
  return answer;
}

/** `cancel_photo_import`: whether a running job was found. */
export async function cancelPhotoImport(jobId) {
  const command = 'cancel_photo_import';
  requireDesktop(command);
  const answer = await call(command, { jobId });
  if (typeof answer !== 'boolean') throw contractViolation(command, 'response is not a boolean');
  return answer;
}

/** Listens to job progress; malformed events are logged and ignored. Answers the stop function. */
export function onImportProgress(handler, log = console) {
  return subscribeNative(PROGRESS_EVENT, (p) => {
    if (!isObject(p) || typeof p.jobId !== 'string' || !isNum(p.done) || !isNum(p.total) || !isNum(p.failed)
      || !(p.currentFile === null || p.currentFile === undefined || typeof p.currentFile === 'string')) {
      log.warn?.('Ignoring malformed photo-import progress event', p);
      return;
    }
    handler({ jobId: p.jobId, done: p.done, total: p.total, failed: p.failed, currentFile: p.currentFile ?? null });
  }, log);
}

/**
 * `photo_work_usage`: the CPU that importing and analysing photos took in
 * this run, {importCpuMs, analysisCpuMs} (what the time left is reckoned from).
 */
export async function photoWorkUsage() {
  const command = 'photo_work_usage';
  requireDesktop(command);
  const answer = await call(command, {});
  const ms = (v) => isNum(v) && v >= 0;
  if (!isObject(answer) || !ms(answer.importCpuMs) || !ms(answer.analysisCpuMs)) {
    throw contractViolation(command, 'response is not { importCpuMs, analysisCpuMs }');
  }
  return { importCpuMs: answer.importCpuMs, analysisCpuMs: answer.analysisCpuMs };
}

/** `expand_photo_paths`: {files, skippedCount}. */
export async function expandPhotoPaths(paths) {
  const command = 'expand_photo_paths';
  if (!Array.isArray(paths) || paths.length === 0) return { files: [], skippedCount: 0 };
  requireDesktop(command);
  const answer = await call(command, { request: { paths } });
  if (!isObject(answer) || !Array.isArray(answer.files) || !answer.files.every((f) => typeof f === 'string') || !isNum(answer.skippedCount)) {
    throw contractViolation(command, 'response is not { files, skippedCount }');
  }
  return answer;
}

const isKnown = (v) => Number.isInteger(v) && v >= 0;

/**
 * `check_modified_originals` over [{assetId, originalPath, knownLastModifiedMs?,
 * knownFileSizeBytes?}]. A known size or time that is not a whole number ≥ 0
 * (unknown, null) is left out of the request: the core then does not compare it.
 */
export async function checkModifiedOriginals(assets) {
  const command = 'check_modified_originals';
  if (!Array.isArray(assets) || assets.length === 0) return [];
  requireDesktop(command);
  const request = assets.map((a) => ({
    assetId: a.assetId,
    originalPath: a.originalPath,
    ...(isKnown(a.knownLastModifiedMs) ? { knownLastModifiedMs: a.knownLastModifiedMs } : {}),
    ...(isKnown(a.knownFileSizeBytes) ? { knownFileSizeBytes: a.knownFileSizeBytes } : {}),
  }));
  const answer = await call(command, { assets: request });
  if (!Array.isArray(answer)) throw contractViolation(command, 'response is not an array');
  answer.forEach((item, i) => {
    if (!isObject(item) || typeof item.assetId !== 'string' || !['ok', 'missing', 'modified'].includes(item.status)
      || !numOrNull(item.currentLastModifiedMs ?? null) || !numOrNull(item.fileSizeBytes ?? null)) {
      throw contractViolation(command, `item ${i} has an unexpected shape`);
    }
  });
  return answer;
}

/** `project_package_inspect`: the package folder beside a saved album, {originalsDir, originalFiles, musicFiles, fontFiles}. */
export async function inspectPackage(projectPath) {
  requireDesktop('project_package_inspect');
  return packagingCommands(call).inspect(projectPath);
}

const isBox = (v) => v === null || v === undefined || (Array.isArray(v) && v.length === 4 && v.every(isNum))
  || (isObject(v) && ['x', 'y', 'width', 'height'].every((k) => isNum(v[k])));
const isCentre = (v) => (Array.isArray(v) && v.length === 2 && v.every(isNum)) || (isObject(v) && isNum(v.x) && isNum(v.y));

/** `detect_face_and_saliency` on a proxy. */
export async function detectFaceAndSaliency(imagePath) {
  const command = 'detect_face_and_saliency';
  requireDesktop(command);
  const answer = await call(command, { imagePath });
  if (!isObject(answer)) throw contractViolation(command, 'response is not an object');
  if (!isBox(answer.faceUnion) || !isBox(answer.subjectBox) || !isCentre(answer.saliencyCenter)) {
    throw contractViolation(command, 'response has an unexpected shape');
  }
  if (!(answer.sceneVector === null || answer.sceneVector === undefined || typeof answer.sceneVector === 'string')) {
    throw contractViolation(command, 'sceneVector is not a string or null');
  }
  return answer;
}
