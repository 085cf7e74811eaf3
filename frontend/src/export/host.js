// What the export dialogs use of the app, gathered in one place so that tests
// (and the PSD and slideshow exports) can pass their own: the sink, the
// print rasterizer's loader, the folder picker, the originals check, usage counters and
// the stores the dialogs read.

import { isDesktopApp } from '../invoke-core/bridge.js';
import { chooseExportFolder } from '../invoke-core/frame.js';
import { telemetryUsageEnabled } from '../prefs/keys.js';
import { recordUsage as recordUsageCounts } from '../prefs/telemetry.js';
import { checkModifiedOriginals } from '../photos/native.js';
import { isFontAvailable as registryHasFont } from '../fonts/registry.js';
import { gradeRenderer } from '../color/grade-renderer.js';
import { createExportSink } from './sink.js';
import { createFontTest } from './preflight.js';
import { loadRasterizer } from '../render/rasterize/loader.js';
import { trackedOriginals } from '../photos/model.js';
import { readExportFolder, writeExportFolder } from './presets.js';

/**
 * Originals whose files changed or went missing: assetId → "missing" |
 * "modified" | "ok". A failure of the check is thrown for the dialog to show.
 */
export async function checkOriginals(document, check = checkModifiedOriginals) {
  const answer = await check(trackedOriginals(document?.assets));
  return new Map(answer.map((r) => [r.assetId, r.status]));
}

async function recordUsage(deltas) {
  if (!isDesktopApp()) return;
  let enabled = false;
  try {
    enabled = telemetryUsageEnabled.get() === true;
  } catch {
    enabled = false;
  }
  if (!enabled) return;
  await recordUsageCounts(deltas);
}

/** The preflight's font test, or null where no 2D canvas can be made (fonts are then not checked). */
export function preflightFontTest() {
  try {
    return createFontTest({ registryHas: registryHasFont });
  } catch {
    return null; // no 2D canvas: fonts are not checked
  }
}

/**
 * How many spreads an export draws at once: two, so that one is drawn while
 * the core prepares the next one's photos and the first is encoded and
 * written, and together no more than 64 MP of spread canvas (two spreads of
 * 2 × 25 × 35 cm at 300 dpi with bleed); a larger spread is drawn alone.
 * Measured with bench/export.mjs on two shared cores: ours / libvips two at
 * a time, median of five runs 1.33 (one spread at a time: 1.45 of four), the
 * peak of the window's processes 1.46-1.65 GB (1.38-1.44 GB). Most of the
 * drawing stays on the page's main thread, so the second spread mainly
 * overlaps the core's photo preparation.
 */
export const EXPORT_IN_FLIGHT = Object.freeze({ spreads: 2, pixels: 64 * 1024 * 1024 });

/**
 * How a spread is drawn for export: in bands of 256 rows (1.5 MP of a 25 × 35
 * cm spread at 300 dpi), held in the page's memory. A band in the graphics
 * renderer stood the page still on reading it back (0.1-0.8 s a band) and on
 * the first drawing of each photo (0.25-0.5 s): bench/export.mjs, 18 pages on
 * two shared cores (load 9-13), print export 66.0 s → 41.7 s, stalls over
 * 0.1 s 110 → 37 (over 0.5 s 15 → 6, longest 1.35 → 0.87 s), peak of the
 * window's processes 1.35 → 1.07 GB.
 */
export const EXPORT_BANDS = Object.freeze({ bandRows: 256, cpuBands: true });

/** The app's own export services. */
export function defaultExportServices() {
  return {
    desktop: isDesktopApp,
    sink: createExportSink(),
    loadRasterizer,
    chooseFolder: chooseExportFolder,
    checkOriginals,
    recordUsage,
    fontTest: preflightFontTest,
    resetLostContext: () => gradeRenderer.resetLostContext?.(),
    inFlight: EXPORT_IN_FLIGHT,
    bands: EXPORT_BANDS,
    storage: () => globalThis.localStorage ?? null,
    lastFolder: () => readExportFolder(globalThis.localStorage ?? null),
    rememberFolder: (path) => writeExportFolder(globalThis.localStorage ?? null, path),
    resourceStatus: null,
    decorationOf: null,
  };
}
