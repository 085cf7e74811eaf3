// The usage-statistics switch, and the usage counts sent to the core.

import { call, isDesktopApp } from '../invoke-core/bridge.js';
import { NativeError } from '../invoke-core/native-error.js';
import { expectBoolean } from '../invoke-core/validators.js';
import { telemetryUsageEnabled } from './keys.js';

/**
 * Stores the switch (a storage failure is ignored) and, in the desktop app,
 * tells the native core (a failure is ignored too).
 */
export async function setUsageStatisticsEnabled(enabled, invoke = call) {
  try {
    telemetryUsageEnabled.set(Boolean(enabled));
  } catch {
    // The value still applies for this run.
  }
  if (!isDesktopApp()) return;
  try {
    expectBoolean('telemetry_set_enabled', await invoke('telemetry_set_enabled', { enabled: Boolean(enabled) }));
  } catch {
    // The native switch stays as it was; nothing to tell the user.
  }
}

export const USAGE_COUNTERS = Object.freeze(['albumsExported', 'spreadsExported', 'photosExported', 'videosExported']);

/**
 * `telemetry_record_usage`: adds counts to the usage statistics queue. Only
 * the four counters go, each a whole number ≥ 0; zero counters are left out.
 * Answers whether the core recorded anything.
 */
export async function recordUsage(deltas, invoke = call) {
  const command = 'telemetry_record_usage';
  const sent = {};
  for (const [key, value] of Object.entries(deltas ?? {})) {
    if (!USAGE_COUNTERS.includes(key)) throw new NativeError(command, 'invalid_argument', `Unknown usage counter ${key}`);
    if (!Number.isInteger(value) || value < 0) throw new NativeError(command, 'invalid_argument', `${key} must be a whole number ≥ 0`);
    if (value > 0) sent[key] = value;
  }
  if (Object.keys(sent).length === 0) return false;
  return expectBoolean(command, await invoke(command, { deltas: sent }));
}
