// Colour sync: the photos of a spread (or of several) brought toward one
// another, or toward one anchor photo. Each photo layer becomes a task: the
// backend measures its proxy against the other photos' proxies, and the
// colour-only Reinhard candidate, weakened by how far the photo should move,
// becomes the layer's `syncLutId`. At most one sync runs; three tasks are in
// flight at a time; the result lands as one undo step.

import { createStore } from 'zustand/vanilla';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { encodeMatchId } from '../color/match-id.js';
import { isSyncActive } from '../color/grade-rules.js';
import { editLayers } from '../document/commands/layers.js';
import { combineCommands } from '../document/history.js';
import { documentStore as defaultDocumentStore } from '../document/store.js';
import { feedback as defaultFeedback } from '../ui/feedback.js';
import { taskRegistry as defaultTaskRegistry } from '../editor-state/tasks.js';
import { currentLocale } from '../i18n/language.js';
import { fillText } from '../i18n/fill.js';
import { computeReferenceColorMatch, MAX_REFERENCES } from './reference-match.js';
import { colourTextsFor } from './texts.js';

export const SYNC_WORKERS = 3;
export const SYNC_SLOW_MS = 1000;
export const FIRST_SYNC_STRENGTH = 80;
export const SYNC_METHOD = 'reinhard_color';
export const SYNC_TASK_ID = 'colour-sync';

const hasText = (v) => typeof v === 'string' && v !== '';
const isPhotoLayer = (n) => n?.type === 'photo' && hasText(n.assetId);

/**
 * The photo layers of a spread that can take part in a sync: every visible
 * photo layer (or the layers `ids` names) whose photo has an editing proxy,
 * as {nodeId, assetId, proxyPath}, in layer order.
 */
export function syncCandidates(document, spread, ids = null) {
  if (!spread) return [];
  const assets = new Map((document?.assets ?? []).map((a) => [a.id, a]));
  const wanted = ids ? new Set(ids) : null;
  const out = [];
  for (const node of spread.nodes ?? []) {
    if (!isPhotoLayer(node)) continue;
    if (wanted ? !wanted.has(node.id) : node.visible === false) continue;
    const proxyPath = assets.get(node.assetId)?.proxyPath;
    if (hasText(proxyPath)) out.push({ nodeId: node.id, assetId: node.assetId, proxyPath });
  }
  return out;
}

/** At most five items spread evenly over a list: positions round(i·(count − 1)/4). */
export function evenlyChosen(list, max = MAX_REFERENCES) {
  if (list.length <= max) return [...list];
  return Array.from({ length: max }, (_, i) => list[Math.round((i * (list.length - 1)) / (max - 1))]);
}

/** The different photos of a candidate list, each once, in order: [{assetId, proxyPath}]. */
function distinctPhotos(candidates) {
  const seen = new Map();
  for (const c of candidates) if (!seen.has(c.assetId)) seen.set(c.assetId, c.proxyPath);
  return [...seen].map(([assetId, proxyPath]) => ({ assetId, proxyPath }));
}

/**
 * The tasks that sync a group of candidates with one another: each layer
 * moves (n − 1)/n of the way toward the n − 1 other photos (at most five,
 * chosen evenly). Null when the group holds fewer than two different photos.
 */
export function groupSyncTasks(spreadId, candidates) {
  const photos = distinctPhotos(candidates);
  if (photos.length < 2) return null;
  const fraction = (photos.length - 1) / photos.length;
  const tasks = candidates.map((c) => ({
    spreadId,
    nodeId: c.nodeId,
    assetId: c.assetId,
    targetPath: c.proxyPath,
    referencePaths: evenlyChosen(photos.filter((p) => p.assetId !== c.assetId).map((p) => p.proxyPath)),
    fraction,
  }));
  return { spreadId, tasks, clear: [] };
}

/**
 * The tasks that match the other photos of a spread to one anchor layer:
 * the selected photos when the selection holds the anchor and at least two
 * photos, else every visible photo; layers of the anchor's own photo are
 * left out and lose their sync. Null when the anchor cannot serve or no
 * other photo is left.
 */
export function anchorSyncTasks(document, spread, anchorId, selection = []) {
  const all = syncCandidates(document, spread);
  const anchor = all.find((c) => c.nodeId === anchorId) ?? syncCandidates(document, spread, [anchorId])[0];
  if (!anchor) return null;
  const selectedPhotos = syncCandidates(document, spread, selection);
  const pool = selection.includes(anchorId) && selectedPhotos.length >= 2 ? selectedPhotos : all;
  const others = pool.filter((c) => c.assetId !== anchor.assetId);
  if (others.length === 0) return null;
  const sameAsAnchor = (spread.nodes ?? []).filter((n) => isPhotoLayer(n) && n.assetId === anchor.assetId).map((n) => n.id);
  return {
    spreadId: spread.id,
    tasks: others.map((c) => ({
      spreadId: spread.id, nodeId: c.nodeId, assetId: c.assetId, targetPath: c.proxyPath, referencePaths: [anchor.proxyPath], fraction: 1,
    })),
    clear: [...new Set([anchor.nodeId, ...sameAsAnchor])],
  };
}

/** The sync id of a backend answer: its colour-only Reinhard candidate moved `fraction` of the way. */
export function weakenedSyncId(answer, fraction) {
  const candidate = answer.candidates.find((c) => c.method === SYNC_METHOD && c.lightness === null);
  if (!candidate) throw new Error(`The colour match has no ${SYNC_METHOD} candidate`);
  const toward = (identity, row) => row.map((v, i) => identity[i] + (v - identity[i]) * fraction);
  return encodeMatchId({
    method: SYNC_METHOD,
    aRow: toward([0, 1, 0, 0], candidate.aRow),
    bRow: toward([0, 0, 1, 0], candidate.bRow),
    lightness: null,
    shadowHue: answer.shadowHue,
    shadowSat: answer.shadowSat * fraction,
    highlightHue: answer.highlightHue,
    highlightSat: answer.highlightSat * fraction,
  });
}

/**
 * The one edit that stores the sync ids: every layer that still shows the
 * photo its task measured gets its id (keeping an active sync's strength,
 * else 80); the layers to clear lose their sync. `results` maps each task to
 * its id. Answers {command, synced} or null when nothing would change.
 */
export function colourSyncCommand(document, groups, results) {
  const bySpread = new Map();
  let synced = 0;
  const updatesOf = (spreadId) => {
    if (!bySpread.has(spreadId)) bySpread.set(spreadId, new Map());
    return bySpread.get(spreadId);
  };
  for (const group of groups) {
    const spread = document.spreads.find((s) => s.id === group.spreadId);
    if (!spread) continue;
    const nodes = new Map(spread.nodes.map((n) => [n.id, n]));
    const updates = updatesOf(spread.id);
    for (const id of group.clear) {
      const node = nodes.get(id);
      if (!isPhotoLayer(node) || (!hasText(node.adjustments?.syncLutId) && !(node.adjustments?.syncStrength > 0))) continue;
      updates.set(id, (n) => {
        const { syncLutId, ...adjustments } = n.adjustments ?? {};
        return { ...n, adjustments: { ...adjustments, syncStrength: 0 } };
      });
    }
    for (const task of group.tasks) {
      const id = results.get(task);
      const node = nodes.get(task.nodeId);
      if (!hasText(id) || !isPhotoLayer(node) || node.assetId !== task.assetId) continue;
      synced += 1;
      updates.set(task.nodeId, (n) => {
        const a = n.adjustments ?? {};
        const strength = isSyncActive(a) ? a.syncStrength : FIRST_SYNC_STRENGTH;
        return { ...n, adjustments: { ...a, syncLutId: id, syncStrength: strength } };
      });
    }
  }
  const builders = [...bySpread].filter(([, updates]) => updates.size > 0)
    .map(([spreadId, updates]) => (doc) => editLayers(doc, spreadId, updates, 'historyColorSync'));
  if (builders.length === 0) return null;
  return { command: combineCommands(document, 'historyColorSync', builders), synced };
}

// ---------------------------------------------------------------------------
// The running job

/** {job: {done, total, slow, cancelling} or null}. */
export const colourSyncJob = createStore(() => ({ job: null }));
let controller = null;

/** Stops the running sync: no further task starts and nothing is applied. */
export function cancelColourSync() {
  const { job } = colourSyncJob.getState();
  if (!job || !controller) return false;
  colourSyncJob.setState({ job: { ...job, cancelling: true } });
  controller.abort();
  return true;
}

/** The progress text of a job: "Syncing colours {done}/{total}" (or "Stopping…"). */
export function colourSyncProgressText(job, locale = 'vi') {
  const t = colourTextsFor(locale);
  return job?.cancelling ? t.stopping : fillText(t.syncProgress, { done: job?.done ?? 0, total: job?.total ?? 0 });
}

const photosWord = (t, n) => (n === 1 ? t.photoWord : t.photosWord);

/**
 * Runs a colour sync of task groups and lands the result. deps (all
 * optional): store (the document store), compute (the backend call),
 * desktop, notify ({success, warning, error}), tasks (the status bar's
 * registry), locale(), log, setTimer/clearTimer. Answers a summary {status
 * ("refused", "cancelled", "failed", "unchanged", "done"), synced, failed}.
 */
export async function runColourSync(groups, deps = {}) {
  const {
    store = defaultDocumentStore, compute = computeReferenceColorMatch, desktop = isDesktopApp(), notify = defaultFeedback,
    tasks: registry = defaultTaskRegistry, locale = currentLocale, log = console, setTimer = setTimeout, clearTimer = clearTimeout,
  } = deps;
  const t = colourTextsFor(locale());
  // Failures are told in the run's language: a photo that cannot be matched by the
  // area's sentence (its code's sentence where the core gave one), the raw text under Details.
  const syncWords = { locale: locale(), sentences: (e) => (typeof e?.code === 'string' ? null : t.syncFailureHint) };
  if (colourSyncJob.getState().job) {
    notify.warning(t.syncAlreadyRunning);
    return { status: 'refused', synced: 0, failed: 0 };
  }
  if (!desktop) {
    notify.warning(t.syncDesktopOnly);
    return { status: 'refused', synced: 0, failed: 0 };
  }
  const list = (groups ?? []).filter(Boolean);
  const all = list.flatMap((g) => g.tasks);
  if (all.length === 0) {
    notify.warning(t.noPhotosToSync, t.needTwoPhotos);
    return { status: 'refused', synced: 0, failed: 0 };
  }

  const own = new AbortController();
  controller = own;
  const { signal } = own;
  const set = (change) => {
    const { job } = colourSyncJob.getState();
    if (job) colourSyncJob.setState({ job: { ...job, ...change } });
  };
  colourSyncJob.setState({ job: { done: 0, total: all.length, slow: false, cancelling: false } });
  // The status bar follows the job once it is slow (progress, and "Stopping…" after a cancel).
  const unfollow = colourSyncJob.subscribe(({ job }) => {
    if (job?.slow) registry.report(SYNC_TASK_ID, { done: job.done, total: job.total, label: job.cancelling ? t.stopping : t.syncingShort });
  });
  const slowTimer = setTimer(() => {
    const { job } = colourSyncJob.getState();
    if (!job || controller !== own) return;
    registry.begin({ id: SYNC_TASK_ID, label: job.cancelling ? t.stopping : t.syncingShort, done: job.done, total: job.total, onStop: cancelColourSync, stopLabel: t.stopSync });
    set({ slow: true });
  }, SYNC_SLOW_MS);

  const results = new Map();
  const failures = [];
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (!signal.aborted && next < all.length) {
      const task = all[next];
      next += 1;
      try {
        const answer = await compute(task.referencePaths, task.targetPath);
        if (!signal.aborted) results.set(task, weakenedSyncId(answer, task.fraction));
      } catch (error) {
        if (!signal.aborted) failures.push({ task, error });
      }
      done += 1;
      set({ done });
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.min(SYNC_WORKERS, all.length) }, worker));
    if (signal.aborted) return { status: 'cancelled', synced: 0, failed: 0 };
    if (results.size === 0) {
      notify.error(t.syncFailed, failures[0]?.error ?? null, syncWords);
      for (const f of failures) log.warn?.(`Colour sync of ${f.task.targetPath} failed`, f.error);
      return { status: 'failed', synced: 0, failed: failures.length };
    }
    let synced = 0;
    const changed = await store.getState().executeBackground((doc) => {
      const built = colourSyncCommand(doc, list, results);
      synced = built?.synced ?? 0;
      return built?.command ?? { label: 'historyColorSync', apply: (d) => d, revert: (d) => d };
    });
    for (const f of failures) log.warn?.(`Colour sync of ${f.task.targetPath} failed`, f.error);
    if (!changed) {
      notify.warning(t.noPhotosToSync);
      return { status: 'unchanged', synced: 0, failed: failures.length };
    }
    if (failures.length > 0) {
      notify.warning(fillText(t.syncPartial, { n: synced, photos: photosWord(t, synced), m: failures.length }), failures[0].error ?? null, syncWords);
    } else {
      notify.success(synced === 1 ? t.syncDoneOne : fillText(t.syncDone, { n: synced }));
    }
    return { status: 'done', synced, failed: failures.length };
  } catch (error) {
    notify.error(t.syncFailed, error, syncWords);
    return { status: 'failed', synced: 0, failed: failures.length };
  } finally {
    clearTimer(slowTimer);
    unfollow();
    if (controller === own) controller = null;
    colourSyncJob.setState({ job: null });
    registry.end(SYNC_TASK_ID);
  }
}
