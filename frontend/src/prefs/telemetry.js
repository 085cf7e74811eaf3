// The usage-statistics switch.

import { call, isDesktopApp } from '../invoke-core/bridge.js';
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
    await invoke('telemetry_set_enabled', { enabled: Boolean(enabled) });
  } catch {
    // The native switch stays as it was; nothing to tell the user.
  }
}
