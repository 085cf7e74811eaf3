// The project file commands of the core (save, backup, load, embedded
// entries), each request built here and each answer checked before project
// persistence, resources or packaging use it. `invoke` is the command channel
// (the page's bridge unless a test passes its own).

import { call } from '../invoke-core/bridge.js';
import { NativeError, contractViolation } from '../invoke-core/native-error.js';
import { expectBinary, expectRecord, isNumber, isObject, isString, isStringArray } from '../invoke-core/validators.js';

/** The library warning of a save or load: the core's error record as its text, or null. */
function indexWarningOf(command, warning) {
  if (warning === null || warning === undefined) return null;
  if (!isObject(warning)) throw new NativeError(command, 'contract_violation', `${command}: indexWarning is not an object or null`);
  return String(warning.message ?? warning.code ?? '');
}

function checkSaveAnswer(answer) {
  const command = 'save_nubo_project';
  const record = expectRecord(command, answer, { archivePath: isString, modifiedMs: isNumber, embeddedEntries: isStringArray });
  return { ...record, indexWarning: indexWarningOf(command, answer.indexWarning) };
}

function checkLoadAnswer(answer) {
  const command = 'load_nubo_project';
  const record = expectRecord(command, answer, {
    archivePath: isString,
    documentJson: isString,
    modifiedMs: isNumber,
    embeddedEntries: isStringArray,
  });
  // Older answers carried the warning as any value; only an object is read.
  const warning = answer.indexWarning;
  return { ...record, indexWarning: isObject(warning) ? String(warning.message ?? warning.code ?? '') : null };
}

const CARRY_OVER_KINDS = ['none', 'target', 'archive'];

export function projectFileCommands(invoke = call) {
  return {
    /**
     * `save_nubo_project`: {archivePath, documentJson, embeddedFiles, keepEmbedded,
     * removeEmbedded, carryOver, revision} → {archivePath, modifiedMs, embeddedEntries, indexWarning}.
     */
    async save({ archivePath, documentJson, embeddedFiles = [], keepEmbedded = [], removeEmbedded = [], carryOver = { kind: 'none' }, revision = 0 }) {
      const command = 'save_nubo_project';
      if (typeof documentJson !== 'string') throw new NativeError(command, 'invalid_argument', 'The document must be sent as JSON text');
      if (!CARRY_OVER_KINDS.includes(carryOver?.kind)) throw new NativeError(command, 'invalid_argument', `Unknown carry-over ${carryOver?.kind}`);
      const request = {
        archivePath,
        documentJson,
        embeddedFiles: embeddedFiles.map((f) => ({ archiveRelPath: f.archiveRelPath, sourceDiskPath: f.sourceDiskPath })),
        keepEmbedded: [...keepEmbedded],
        removeEmbedded: [...removeEmbedded],
        carryOver: carryOver.kind === 'archive' ? { kind: 'archive', path: carryOver.path } : { kind: carryOver.kind },
        revision,
      };
      return checkSaveAnswer(await invoke(command, { request }));
    },
    /** `project_write_backup`: {backupPath, slot}. */
    async writeBackup(projectPath, document) {
      const command = 'project_write_backup';
      const answer = await invoke(command, { request: { projectPath, document } });
      if (!isObject(answer) || !isString(answer.backupPath) || !Number.isInteger(answer.slot)) {
        throw contractViolation(command, 'response is not { backupPath, slot }');
      }
      return { backupPath: answer.backupPath, slot: answer.slot };
    },
    /** `load_nubo_project`: {archivePath, documentJson, modifiedMs, embeddedEntries, indexWarning}. */
    async load(archivePath) {
      return checkLoadAnswer(await invoke('load_nubo_project', { archivePath }));
    },
    /** `project_read_embedded`: the bytes of one entry of a project file. */
    async readEmbedded(archivePath, entryName) {
      const command = 'project_read_embedded';
      return expectBinary(command, await invoke(command, { archivePath, entryName }));
    },
  };
}
