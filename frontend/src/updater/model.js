// The updater's pure parts: the checked answer of `updater_check`, the
// progress events, sizes and percentages as the dialog writes them.

import { unexpectedResult } from '../invoke-core/native-error.js';
import { isBoolean, isNullOr, isNumber, isObject, isOneOf, isString } from '../invoke-core/validators.js';

export const UPDATE_STATUSES = Object.freeze(['idle', 'checking', 'available', 'upToDate', 'error', 'installing']);
export const UPDATE_PHASES = Object.freeze(['downloading', 'verifying', 'installing', 'restarting']);
export const BLOCK_REASONS = Object.freeze(['not_bundled', 'read_only_volume', 'no_compatible_package']);

const isSize = (v) => isNumber(v) && v >= 0;

const INFO_FIELDS = {
  currentVersion: isString,
  available: isBoolean,
  version: isNullOr(isString),
  pubDate: isNullOr(isString),
  notes: isNullOr(isString),
  downloadSize: isNullOr(isSize),
  packageKind: isOneOf('thin', 'full', null),
  canInstall: isBoolean,
  installBlockReason: isOneOf(null, ...BLOCK_REASONS),
};

/**
 * The answer of `updater_check`, every field checked; any mismatch is the
 * contract violation "Unexpected result from updater_check: {JSON}".
 */
export function checkUpdateInfo(answer) {
  if (!isObject(answer)) throw unexpectedResult('updater_check', answer);
  const info = {};
  for (const [name, check] of Object.entries(INFO_FIELDS)) {
    if (!check(answer[name])) throw unexpectedResult('updater_check', answer);
    info[name] = answer[name];
  }
  return info;
}

/** A progress payload, or null (logged) when it is malformed. */
export function checkUpdateProgress(payload, log = console) {
  if (isObject(payload) && UPDATE_PHASES.includes(payload.phase) && isSize(payload.downloaded) && isSize(payload.total)) {
    return { phase: payload.phase, downloaded: payload.downloaded, total: payload.total };
  }
  log.warn?.('Ignoring malformed updater progress payload', payload);
  return null;
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

/** "1.50 GB" from 1 GiB, "12.3 MB" from 1 MiB, "5 KB" from 1 KiB, else "512 B". */
export function formatUpdateSize(bytes) {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(2)} GB`;
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  if (bytes >= KIB) return `${Math.round(bytes / KIB)} KB`;
  return `${bytes} B`;
}

/** min(100, round(downloaded / total × 100)); null while the total is unknown. */
export function progressPercent(progress) {
  if (!progress || !(progress.total > 0)) return null;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}
