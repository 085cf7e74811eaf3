// What the export dialogs use of the app, gathered in one place so that tests
// (and the PSD and slideshow exports) can pass their own: the sink, the
// renderer loader, the folder picker, the originals check, usage counters and
// the stores the dialogs read.

import { call, isDesktopApp } from '../invoke-core/bridge.js';
import { chooseExportFolder } from '../invoke-core/frame.js';
import { telemetryUsageEnabled } from '../prefs/keys.js';
import { isFontAvailable as registryHasFont } from '../fonts/registry.js';
import { gradeRenderer } from '../color/grade-renderer.js';
import { createExportSink } from './sink.js';
import { createFontTest } from './preflight.js';

export class RendererUnavailableError extends Error {
  constructor(message) {
    super(`The print renderer could not be loaded: ${message}`);
    this.name = 'RendererUnavailableError';
    this.code = 'rendererUnavailable';
  }
}

// The print rasterizer is loaded on first use; a failed load is forgotten so
// that the next export tries again.
const rasterizerModules = typeof import.meta.glob === 'function'
  ? import.meta.glob(['../render/rasterize.js', '../render/rasterize/index.js'])
  : {};
let loading = null;

export function loadRasterizer(modules = rasterizerModules) {
  if (!loading) {
    const load = Object.values(modules)[0];
    loading = (load ? load() : Promise.reject(new Error('render/rasterize is not part of this build')))
      .then((m) => {
        if (typeof m?.rasterizeSpread !== 'function') throw new Error('render/rasterize does not export rasterizeSpread');
        return m;
      })
      .catch((error) => {
        loading = null;
        throw new RendererUnavailableError(error?.message ?? String(error));
      });
  }
  return loading;
}

/** Whether the print rasterizer is part of this build. */
export const rasterizerBuilt = () => Object.keys(rasterizerModules).length > 0;

/** Originals whose files changed or went missing: assetId → "missing" | "modified" | "ok". */
async function checkOriginals(document) {
  const items = (document?.assets ?? [])
    .filter((a) => typeof a.originalPath === 'string' && a.originalPath !== '')
    .map((a) => ({ assetId: a.id, originalPath: a.originalPath, knownLastModifiedMs: a.lastModifiedMs ?? null, knownFileSizeBytes: a.fileSizeBytes ?? null }));
  if (items.length === 0) return new Map();
  const answer = await call('check_modified_originals', { items });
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
