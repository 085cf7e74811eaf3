// What the export dialogs use of the app, gathered in one place so that tests
// (and the PSD and slideshow exports) can pass their own: the sink, the
// print rasterizer's loader, the folder picker, the originals check, usage counters and
// the stores the dialogs read.

import { call, isDesktopApp } from '../invoke-core/bridge.js';
import { chooseExportFolder } from '../invoke-core/frame.js';
import { telemetryUsageEnabled } from '../prefs/keys.js';
import { isFontAvailable as registryHasFont } from '../fonts/registry.js';
import { gradeRenderer } from '../color/grade-renderer.js';
import { createExportSink } from './sink.js';
import { createFontTest } from './preflight.js';
import { loadRasterizer } from '../render/rasterize/loader.js';

/** Originals whose files changed or went missing: assetId → "missing" | "modified" | "ok". */
async function checkOriginals(document) {
  const items = (document?.assets ?? [])
    .filter((a) => typeof a.originalPath === 'string' && a.originalPath !== '')
    .map((a) => ({ assetId: a.id, originalPath: a.originalPath, knownLastModifiedMs: a.lastModifiedMs ?? null, knownFileSizeBytes: a.fileSizeBytes ?? null }));
  if (items.length === 0) return new Map();
  let answer;
  try {
    answer = await call('check_modified_originals', { items });
  } catch (error) {
    // A build without the originals check exports as before, without a word about it.
    if (String(error?.message ?? '').includes('Command check_modified_originals not found')) return new Map();
    throw error;
  }
  const out = new Map();
  const list = Array.isArray(answer) ? answer : Array.isArray(answer?.items) ? answer.items : [];
  for (const r of list) {
    if (typeof r?.assetId !== 'string') continue;
    out.set(r.assetId, r.missing === true || r.status === 'missing' ? 'missing' : r.modified === true ? 'modified' : 'ok');
  }
  return out;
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
  await call('telemetry_record_usage', { deltas });
}

function fontTest() {
  try {
    return createFontTest({ registryHas: registryHasFont });
  } catch {
    return null; // no 2D canvas: fonts are not checked
  }
}

/** The app's own export services. */
export function defaultExportServices() {
  return {
    desktop: isDesktopApp,
    sink: createExportSink(),
    loadRasterizer,
    chooseFolder: chooseExportFolder,
    checkOriginals,
    recordUsage,
    fontTest,
    resetLostContext: () => gradeRenderer.resetLostContext?.(),
    storage: () => globalThis.localStorage ?? null,
    resourceStatus: null,
    decorationOf: null,
  };
}
