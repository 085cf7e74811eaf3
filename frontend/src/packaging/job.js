// One packaging run: save, read the saved project, plan, copy file by file
// into a new package folder, write the project file last. Any failure or a
// cancel removes the partial package.

import { loadDocumentJson } from '../document/migration.js';
import { call } from '../invoke-core/bridge.js';
import { projectFileCommands } from '../persistence/native.js';
import { NativeError } from '../invoke-core/native-error.js';
import { expectRecord, isNumber, isString, isStringArray, isNullOr } from '../invoke-core/validators.js';
import { contractViolation } from '../invoke-core/native-error.js';
import { makePackagePlan, packageFolderName, rewriteForPackage } from './plan.js';
import { stagedMusicCopy } from '../editor-state/staged-music.js';

export const PACKAGE_ERROR_CODES = Object.freeze(['noProject', 'saveFailed', 'readFailed', 'copyFailed', 'writeFailed', 'cancelled']);

export class PackageJobError extends Error {
  constructor(code, message, { fileName = null, cleanupError = null, dir = null, cause } = {}) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'PackageJobError';
    this.code = code;
    this.fileName = fileName;
    this.cleanupError = cleanupError;
    this.dir = dir;
  }
}

const messageOf = (e) => (e instanceof Error ? e.message : String(e));
const nonEmpty = (v) => isString(v) && v !== '';
const atLeastZero = (v) => isNumber(v) && v >= 0;

function checkFields(command, answer, fields) {
  if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) throw contractViolation(command, 'expected an object');
  const out = {};
  for (const [name, [check, what]] of Object.entries(fields)) {
    if (!check(answer[name])) throw contractViolation(command, `${name} ${what}`);
    out[name] = answer[name];
  }
  return out;
}

const MUST_TEXT = [nonEmpty, 'must be a non-empty string'];
const MUST_SIZE = [atLeastZero, 'must be a number ≥ 0'];

/** The packaging commands of the core, each answer checked. */
export function packagingCommands(invoke = call) {
  return {
    async begin(baseDir, folderName) {
      const answer = await invoke('project_package_begin', { request: { baseDir, folderName } });
      return checkFields('project_package_begin', answer, { jobId: MUST_TEXT, dir: MUST_TEXT });
    },
    async copy(jobId, { sourcePath, folder, fileName }) {
      const answer = await invoke('project_package_copy_file', { request: { jobId, sourcePath, folder, fileName } });
      if (answer?.status === 'missing') return { status: 'missing' };
      if (answer?.status !== 'copied') {
        if (answer && typeof answer === 'object' && 'status' in answer) throw contractViolation('project_package_copy_file', `unknown status ${answer.status}`);
        throw contractViolation('project_package_copy_file', 'expected an object');
      }
      return { status: 'copied', ...checkFields('project_package_copy_file', answer, { path: MUST_TEXT, sizeBytes: MUST_SIZE, modifiedMs: MUST_SIZE }) };
    },
    async write(request) {
      const answer = await invoke('project_package_write_project', { request });
      return checkFields('project_package_write_project', answer, { dir: MUST_TEXT, projectPath: MUST_TEXT });
    },
    async cancel(jobId) {
      const answer = await invoke('project_package_cancel', { jobId });
      if (typeof answer !== 'boolean') throw contractViolation('project_package_cancel', 'expected a boolean');
      return answer;
    },
    async inspect(projectPath) {
      const answer = await invoke('project_package_inspect', { projectPath });
      if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) throw contractViolation('project_package_inspect', 'expected an object');
      const out = { originalsDir: answer.originalsDir };
      if (!isNullOr(isString)(answer.originalsDir)) throw contractViolation('project_package_inspect', 'originalsDir must be a non-empty string');
      for (const key of ['originalFiles', 'musicFiles', 'fontFiles']) {
        if (!isStringArray(answer[key])) throw contractViolation('project_package_inspect', `${key} must be an array`);
        out[key] = [...answer[key]];
      }
      return out;
    },
  };
}

/** Reads a saved project as the load command answers it, its document brought to the current schema. */
export async function loadSavedProject(invoke, path) {
  const checked = await projectFileCommands(invoke).load(path);
  const { doc } = loadDocumentJson(checked.documentJson);
  return { doc, archivePath: checked.archivePath, entries: checked.embeddedEntries };
}

/**
 * Runs a packaging into `baseDir`. Dependencies: `invoke`, `filePath()` (the
 * open project's file or null), `flush()` (saves pending changes, true when
 * nothing is unsaved), `fontCatalog` (see makePackagePlan), `signal` (an
 * AbortSignal; cancels between copies), `prepareFonts()` (fills the catalog
 * first), `onProgress({done, total, current})`,
 * `log`, `stagedCopy(path)` (the program's staged copy of a picked music
 * file, or null). Answers the outcome or throws a PackageJobError.
 */
export async function runPackaging({
  baseDir, invoke, filePath, flush, fontCatalog = () => null, prepareFonts, signal, onProgress = () => {}, log = console,
  stagedCopy = (path) => stagedMusicCopy(path),
}) {
  const commands = packagingCommands(invoke);
  const projectPath = filePath();
  if (!projectPath) throw new PackageJobError('noProject', 'The album has not been saved to a project file yet');
  onProgress({ done: 0, total: 0, current: null });

  let saved = false;
  try {
    saved = await flush();
  } catch (error) {
    throw new PackageJobError('saveFailed', 'The project could not be saved before packaging', { cause: error });
  }
  if (!saved) throw new PackageJobError('saveFailed', 'The project could not be saved before packaging');
  if (signal?.aborted) throw new PackageJobError('cancelled', 'Packaging was cancelled');

  let loaded;
  try {
    loaded = await loadSavedProject(invoke, projectPath);
  } catch (error) {
    throw new PackageJobError('readFailed', `The saved project could not be read: ${messageOf(error)}`, { cause: error });
  }
  if (prepareFonts) await prepareFonts();
  const plan = makePackagePlan(loaded.doc, fontCatalog);
  const total = plan.files.length + 1;

  let job;
  try {
    job = await commands.begin(baseDir, packageFolderName(projectPath));
  } catch (error) {
    throw new PackageJobError('copyFailed', `The package folder could not be created: ${messageOf(error)}`, { cause: error });
  }

  const abandon = async (code, message, extra = {}) => {
    const error = new PackageJobError(code, message, extra);
    try {
      await commands.cancel(job.jobId);
    } catch (cleanup) {
      log.error?.('The partial package could not be removed', cleanup);
      error.cleanupError = messageOf(cleanup);
      error.dir = job.dir;
    }
    return error;
  };

  // A music file picked in an earlier run is no longer granted to this one;
  // the copy staged when it was picked holds the same sound and goes into
  // the package under the music file's name. Without it (or when it is gone
  // too) the music file's own refusal stands.
  const copyFile = async (file) => {
    try {
      return await commands.copy(job.jobId, file);
    } catch (error) {
      const staged = file.folder === 'music' && error?.code === 'path_rejected' ? stagedCopy(file.sourcePath) : null;
      if (!staged || staged === file.sourcePath) throw error;
      const result = await commands.copy(job.jobId, { ...file, sourcePath: staged }).catch(() => null);
      if (result?.status !== 'copied') throw error;
      return result;
    }
  };

  const copies = new Map();
  const missingFiles = [];
  const counts = { originals: 0, music: 0 };
  const fontFamilies = new Set();
  for (let i = 0; i < plan.files.length; i += 1) {
    const file = plan.files[i];
    onProgress({ done: i, total, current: file.fileName });
    if (signal?.aborted) throw await abandon('cancelled', 'Packaging was cancelled');
    let result;
    try {
      result = await copyFile(file);
    } catch (error) {
      const code = error instanceof NativeError ? error.code : 'internal';
      throw await abandon('copyFailed', `${file.fileName} could not be copied (${code}): ${messageOf(error)}`, { fileName: file.fileName, cause: error });
    }
    if (result.status === 'missing') {
      missingFiles.push(file.sourcePath.slice(file.sourcePath.lastIndexOf('/') + 1));
      continue;
    }
    copies.set(`${file.folder}\u0000${file.sourcePath}`, result);
    if (file.folder === 'fonts') fontFamilies.add(file.family);
    else counts[file.folder] += 1;
  }
  if (signal?.aborted) throw await abandon('cancelled', 'Packaging was cancelled');
  onProgress({ done: plan.files.length, total, current: null });

  const projectFileName = projectPath.slice(projectPath.lastIndexOf('/') + 1);
  const rewritten = rewriteForPackage(loaded.doc, copies, `${job.dir}/${projectFileName}`);
  const held = new Set(loaded.entries);
  const keepEmbedded = (rewritten.resources ?? [])
    .filter((r) => r?.kind === 'image' && typeof r.archivePath === 'string' && held.has(r.archivePath))
    .map((r) => r.archivePath);
  let written;
  try {
    written = await commands.write({
      jobId: job.jobId, fileName: projectFileName, documentJson: JSON.stringify(rewritten),
      sourceArchivePath: loaded.archivePath, keepEmbedded,
    });
  } catch (error) {
    throw await abandon('writeFailed', `The packaged project could not be written: ${messageOf(error)}`, { cause: error });
  }
  onProgress({ done: total, total, current: null });
  return {
    dir: written.dir,
    projectPath: written.projectPath,
    originals: counts.originals,
    music: counts.music,
    fonts: [...fontFamilies],
    missingFiles,
    systemFonts: plan.systemFonts,
    missingFonts: plan.missingFonts,
  };
}
