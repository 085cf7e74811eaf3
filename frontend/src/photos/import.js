// Photo jobs of the open album: importing (pickers, drops, the new-project
// folder), refreshing changed originals, relinking, the originals watcher
// and the face and saliency analysis queue. One photo job runs at a time.

import { createStore } from 'zustand/vanilla';
import { NativeError } from '../invoke-core/native-error.js';
import { isDesktopApp as defaultIsDesktop } from '../invoke-core/bridge.js';
import { pickOpenPaths } from '../invoke-core/frame.js';
import { addPhotos, relinkPhotos, refreshedPhotoFilesPatch } from '../document/commands/spreads.js';
import { storedFaceList } from '../document/model.js';
import { raiseAssetImageGeneration } from '../render/graded/inputs.js';
import { isLocalAbsolutePath, isProgramResourcePath, slideshowsOf } from '../packaging/plan.js';
import * as nativeCalls from './native.js';
import { createWorkClock } from './time-left.js';
import {
  MAX_IMPORT_PATHS, assetLinkFields, dedupeAssets, fileNameOf, isPhotoFileName, newImportJobId, nfc, originalsAnswerFor, photoToAsset,
  trackedOriginals,
} from './model.js';

const PROGRESS_FLUSH_MS = 100;
const ANALYSIS_WORKERS = 2;
const ANALYSIS_BATCH = 16;
// An import runs as jobs of this many photos, so that each photo is handed
// to the analysis soon after its proxy is written: the analysis takes the
// cores the import leaves (the core runs it below the import's priority), so
// little of it is left when the import ends. Progress and cancelling cover
// the whole import.
const IMPORT_CHUNK = 16;
// How often the CPU the photo work took is asked for while it runs (the time left).
const USAGE_POLL_MS = 2000;
const WATCH_DELAY_MS = 250;

/** A patch that points every music item of every slideshow at `moves` (old path → new path). */
function movedMusicPatch(moves) {
  return (doc) => {
    let changed = false;
    const move = (show) => {
      if (!show || !Array.isArray(show.music) || !show.music.some((m) => moves.has(m?.path))) return show;
      changed = true;
      return { ...show, music: show.music.map((m) => (moves.has(m?.path) ? { ...m, path: moves.get(m.path) } : m)) };
    };
    const slideshow = move(doc.slideshow);
    const otherSlideshows = Array.isArray(doc.otherSlideshows) ? doc.otherSlideshows.map(move) : doc.otherSlideshows;
    return changed ? { ...doc, slideshow, otherSlideshows } : doc;
  };
}

/** One photo's entry of the refreshed-files patch: the photo as it stood when its file was read, and the file's facts. */
const refreshedFileUpdate = (asset, photo) => ({
  id: asset.id, originalPath: asset.originalPath, contentHash: asset.contentHash ?? null, info: assetLinkFields(photo),
});
/** The issue of a photo the backend could not read. */
const failedIssue = (r) => ({ kind: 'failed', path: r.requestedPath, name: fileNameOf(r.requestedPath), code: r.error.code, message: r.error.message });
/** A file name as photos and songs are looked for by name: in NFC, in any case. */
const nameKey = (name) => nfc(name).toLowerCase();

const codeOf = (error) => (error instanceof NativeError || typeof error?.code === 'string' ? error.code : 'internal');

export function createImportStore() {
  return createStore(() => ({
    stage: 'idle', progress: null, issues: [], summary: null, error: null,
    analysis: { running: false, done: 0, total: 0 }, analysisStop: null,
    // Photos the running import will still hand to the analysis; how many
    // times Stop was pressed on the analysis; the time until the import and
    // the analysis are both done (ms, null while unknown).
    analysisAhead: 0, analysisStops: 0, timeLeftMs: null,
    statuses: {}, checking: false, relinkReport: null,
  }));
}

/**
 * The photo jobs over a document store. `native` holds the backend calls
 * (tests pass fakes), `pick` the file chooser, `isDesktop` whether the shell
 * is there.
 */
export function createPhotoJobs({
  documentStore, native = nativeCalls, pick = pickOpenPaths, isDesktop = defaultIsDesktop, log = console,
  jobId = () => newImportJobId(), now = () => Date.now(),
} = {}) {
  const store = createImportStore();
  const set = (patch) => store.setState(patch);
  const get = () => store.getState();
  let currentJob = null;
  // A cancel asked for during a chunked import: the jobs after the current one are not started.
  let cancelRequested = false;
  // Photos of an import in progress, by id, analysed before the import adds them to the album.
  const staged = new Map();
  // Stop was pressed on the analysis while an import ran: that import queues no more photos.
  let analysisStopped = false;
  const docState = () => documentStore.getState();
  const album = () => docState().document;

  // The time left: photos read by the imports (the jobs that ended, and the
  // one running) and photos analysed, counted for as long as work goes on,
  // against the CPU the core says each kind of work took.
  const clock = createWorkClock({ now });
  let readInJobs = 0;
  let readInJob = 0;
  let analysedCount = 0;
  let polling = false;

  const workGoesOn = () => get().stage !== 'idle' || get().analysis.running;

  function publishTimeLeft(ms) {
    const shown = get().timeLeftMs;
    const next = ms === null || !Number.isFinite(ms) ? null : Math.max(0, Math.round(ms));
    if (next === shown) return;
    if (next !== null && shown !== null && Math.abs(next - shown) < 1000) return;
    set({ timeLeftMs: next });
  }

  function sampleWork(usage) {
    const { stage, progress, analysis, analysisAhead } = get();
    // While folders are looked through nothing is known of the photos yet.
    if (stage === 'scanning') return;
    clock.sample({
      importDone: readInJobs + readInJob,
      importLeft: stage === 'processing' && progress ? Math.max(0, progress.total - progress.done) : 0,
      analysisDone: analysedCount,
      analysisLeft: (analysis.running ? Math.max(0, analysis.total - analysis.done) : 0) + analysisAhead,
      importCpuMs: usage.importCpuMs,
      analysisCpuMs: usage.analysisCpuMs,
    });
    publishTimeLeft(clock.timeLeftMs());
  }

  /** Follows the CPU the work takes while it goes on (once started, until the import and the analysis are both over). */
  function watchWork() {
    if (polling || typeof native.photoWorkUsage !== 'function') return;
    polling = true;
    const tick = async () => {
      if (!workGoesOn()) {
        polling = false;
        clock.reset();
        publishTimeLeft(null);
        return;
      }
      try {
        sampleWork(await native.photoWorkUsage());
      } catch {
        // Without the figures there is no time left to tell; the work goes on.
      }
      setTimeout(tick, USAGE_POLL_MS);
    };
    tick();
  }

  function fail(code, message, command = 'import_photos') {
    return new NativeError(command, code, message);
  }

  function beginJob(stage) {
    if (get().stage !== 'idle') throw fail('busy', 'Another photo job is running');
    set({ stage });
  }

  function addIssues(issues) {
    if (issues.length > 0) set({ issues: [...get().issues, ...issues] });
  }

  /**
   * One backend job over `paths`. Within a longer import, `before` photos
   * were done by earlier jobs and `total` is the whole import's count, so the
   * progress counts the whole import.
   */
  async function runImportJob(paths, { force = false, before = 0, total = paths.length, failedBefore = 0 } = {}) {
    if (paths.length > MAX_IMPORT_PATHS) throw fail('invalid_argument', `At most ${MAX_IMPORT_PATHS} photos per import`);
    const id = jobId();
    const cancelling = before > 0 && get().progress?.cancelling === true;
    set({ stage: 'processing', progress: { jobId: id, done: before, total, failed: failedBefore, currentFile: null, cancelling } });
    let latest = null;
    let timer = null;
    const flush = () => {
      timer = null;
      if (!latest) return;
      const progress = get().progress;
      set({ progress: { ...latest, cancelling: progress?.cancelling ?? false } });
    };
    const stop = native.onImportProgress((p) => {
      if (p.jobId !== id) return;
      latest = { ...p, done: p.done + before, total, failed: p.failed + failedBefore };
      readInJob = Math.max(readInJob, p.done);
      if (timer === null) timer = setTimeout(flush, PROGRESS_FLUSH_MS);
    }, log);
    currentJob = id;
    readInJob = 0;
    watchWork();
    let answer = null;
    try {
      answer = await native.createPhotoProxies(id, paths, { force });
      return answer;
    } finally {
      readInJobs += answer ? answer.results.filter((r) => r.status !== 'cancelled').length : readInJob;
      readInJob = 0;
      currentJob = null;
      stop();
      if (timer !== null) clearTimeout(timer);
      flush();
    }
  }

  function reportError(error, what = 'Photo import failed') {
    log.error?.(what, error);
    // `shown`: the library's own sentence, told as it stands.
    set({ error: { code: codeOf(error), message: error?.message ?? String(error), ...(error?.shown === true ? { shown: true } : {}) } });
  }

  /** Imports paths into the open album; `clientPicked` marks what was asked for as client picks. */
  async function importPhotos(paths, { clientPicked = false } = {}) {
    if (!Array.isArray(paths) || paths.length === 0) return null;
    try {
      if (!isDesktop()) throw fail('desktop_only', 'Photo import needs the desktop app');
      if (!album()) throw fail('no_document', 'Open or create an album before importing photos');
      beginJob('scanning');
    } catch (error) {
      reportError(error);
      return null;
    }
    const session = docState().sessionId;
    analysisStopped = false;
    cancelRequested = false;
    watchWork();
    try {
      let list = paths;
      let skipped = 0;
      if (list.some((p) => !isPhotoFileName(p))) {
        const expanded = await native.expandPhotoPaths(list);
        list = expanded.files;
        skipped = expanded.skippedCount;
      }
      if (list.length > MAX_IMPORT_PATHS) throw fail('invalid_argument', `At most ${MAX_IMPORT_PATHS} photos per import`);
      const doc = album();
      const byPath = new Map(doc.assets.map((a) => [nfc(a.originalPath), a]));
      const seen = new Set();
      const issues = [];
      const requested = [];
      let pathDuplicates = 0;
      for (const path of list) {
        const key = nfc(path);
        if (seen.has(key)) continue;
        seen.add(key);
        const existing = byPath.get(key);
        if (existing) {
          if (!clientPicked) {
            issues.push({ kind: 'duplicate', path, name: fileNameOf(path), existingName: existing.name });
            pathDuplicates += 1;
          }
          continue;
        }
        requested.push(path);
      }
      const results = await importInChunks(requested, { session, clientPicked });
      const fresh = [];
      let failed = 0;
      let cancelled = 0;
      for (const r of results) {
        if (r.status === 'ok') fresh.push(photoToAsset(r.photo));
        else if (r.status === 'failed') {
          failed += 1;
          issues.push({ kind: 'failed', path: r.requestedPath, name: fileNameOf(r.requestedPath), code: r.error.code, message: r.error.message || r.error.code });
        } else cancelled += 1;
      }
      set({ stage: 'saving' });
      if (!album() || docState().sessionId !== session) throw fail('document_changed', 'The album was closed while photos were importing');
      const { unique, duplicates } = dedupeAssets(album().assets, fresh);
      if (!clientPicked) {
        for (const d of duplicates) issues.push({ kind: 'duplicate', path: d.asset.originalPath, name: d.asset.name, existingName: d.existing.name });
      }
      const importedHashes = new Set(fresh.map((a) => a.contentHash).filter(Boolean));
      const requestedPaths = new Set([...seen, ...fresh.map((a) => nfc(a.originalPath))]);
      const newAssets = clientPicked ? unique.map((a) => ({ ...a, clientPicked: true, rejected: false })) : unique;
      let added = 0;
      let picked = [];
      await documentStore.executeBackground((current) => {
        const { unique: toAdd } = dedupeAssets(current.assets, newAssets);
        const marks = clientPicked
          ? current.assets.filter((a) => (requestedPaths.has(nfc(a.originalPath)) || (a.contentHash && importedHashes.has(a.contentHash)))
            && !(a.clientPicked && !a.rejected))
          : [];
        added = toAdd.length;
        picked = marks.filter((a) => a.rejected).map((a) => a.id);
        return importCommand(current, toAdd, marks.map((a) => a.id));
      });
      // What was analysed while the import ran is written now that the photos are in the album.
      staged.clear();
      writePending();
      const toAnalyse = [...newAssets.filter((a) => !a.rejected).map((a) => a.id), ...picked];
      if (toAnalyse.length > 0 && !analysisStopped) analysePhotos(toAnalyse, { onlyMissing: true }).catch(() => {});
      addIssues(clientPicked ? issues.filter((i) => i.kind === 'failed') : issues);
      const summary = {
        added,
        duplicates: clientPicked ? 0 : pathDuplicates + duplicates.length,
        failed, cancelled, skipped,
        // Stop was pressed on the analysis while this import ran: what waits for its photos goes on without more.
        ...(analysisStopped ? { analysisStopped: true } : {}),
      };
      set({ summary });
      return summary;
    } catch (error) {
      reportError(error);
      return null;
    } finally {
      staged.clear();
      set({ stage: 'idle', progress: null, analysisAhead: 0 });
    }
  }

  /**
   * Reads `paths` as jobs of IMPORT_CHUNK photos and answers all their
   * results in order. The photos of each finished job that will join the
   * album (not rejected, not already in it) go to the analysis queue at
   * once; their results wait there until the import adds them. After a
   * cancel the photos not yet read count as cancelled.
   */
  async function importInChunks(paths, { session, clientPicked }) {
    const results = [];
    let failed = 0;
    // The photos still to be read go to the analysis as they come: they count in its total from the start.
    const ahead = (from) => (clientPicked || analysisStopped || cancelRequested ? 0 : Math.max(0, paths.length - from));
    set({ analysisAhead: ahead(0) });
    for (let at = 0; at < paths.length; at += IMPORT_CHUNK) {
      const chunk = paths.slice(at, at + IMPORT_CHUNK);
      if (cancelRequested || (at > 0 && get().progress?.cancelling)) {
        results.push(...chunk.map((p) => ({ status: 'cancelled', requestedPath: p })));
        continue;
      }
      const answer = await runImportJob(chunk, { before: at, total: paths.length, failedBefore: failed });
      results.push(...answer.results);
      failed += answer.results.filter((r) => r.status === 'failed').length;
      if (answer.cancelled) cancelRequested = true;
      set({ analysisAhead: ahead(at + chunk.length) });
      if (clientPicked || analysisStopped || docState().sessionId !== session || !album()) continue;
      const known = album().assets;
      const knownPaths = new Set(known.map((a) => nfc(a.originalPath)));
      const hashes = new Set(known.map((a) => a.contentHash).filter(Boolean));
      for (const s of staged.values()) if (s.contentHash) hashes.add(s.contentHash);
      const early = [];
      for (const r of answer.results) {
        if (r.status !== 'ok') continue;
        const asset = photoToAsset(r.photo);
        if (asset.rejected || staged.has(asset.id) || knownPaths.has(nfc(asset.originalPath)) || (asset.contentHash && hashes.has(asset.contentHash))) continue;
        if (asset.contentHash) hashes.add(asset.contentHash);
        staged.set(asset.id, asset);
        early.push(asset.id);
      }
      if (early.length > 0) analysePhotos(early, { onlyMissing: true }).catch(() => {});
    }
    cancelRequested = false;
    return results;
  }

  /** One undo step: the new assets and, for client picks, the existing ones marked. */
  function importCommand(document, assets, markIds) {
    const mark = new Set(markIds);
    if (assets.length === 0 && mark.size === 0) return { label: 'historyImportPhotos', apply: (d) => d, revert: (d) => d };
    const add = assets.length > 0 ? addPhotos(document, assets) : null;
    const before = new Map(document.assets.filter((a) => mark.has(a.id)).map((a) => [a.id, a]));
    const apply = (doc) => {
      const marked = mark.size === 0 ? doc : { ...doc, assets: doc.assets.map((a) => (mark.has(a.id) ? { ...a, clientPicked: true, rejected: false } : a)) };
      return add ? add.apply(marked) : marked;
    };
    const revert = (doc) => {
      const removed = add ? add.revert(doc) : doc;
      return mark.size === 0 ? removed : { ...removed, assets: removed.assets.map((a) => before.get(a.id) ?? a) };
    };
    return { label: 'historyImportPhotos', apply, revert };
  }

  async function pickAndImport(kind, title) {
    try {
      if (!isDesktop()) throw fail('desktop_only', 'Photo import needs the desktop app');
      const paths = await pick({ kind, title, ...(kind === 'photoFiles' ? { multiple: true } : {}) });
      const chosen = kind === 'photoFolder' ? paths.slice(0, 1) : paths;
      if (chosen.length === 0) return null;
      return importPhotos(chosen);
    } catch (error) {
      reportError(error);
      return null;
    }
  }

  async function cancelImportJob() {
    const id = currentJob;
    if (!id) {
      // Still looking through folders: no job reads photos yet, and none will.
      if (get().stage !== 'scanning') return false;
      cancelRequested = true;
      set({ progress: { jobId: null, done: 0, total: 0, failed: 0, currentFile: null, cancelling: true } });
      return true;
    }
    cancelRequested = true;
    const progress = get().progress;
    if (progress) set({ progress: { ...progress, cancelling: true } });
    try {
      return await native.cancelPhotoImport(id);
    } catch (error) {
      reportError(error);
      return false;
    }
  }

  // -------------------------------------------------------------------------
  // Analysis queue

  let analysisSession = null;
  let queue = [];
  const running = new Set();
  let waiters = [];
  let pending = [];
  const analysedWithoutScene = new Set();
  let startedWorkers = 0;

  function resetQueue() {
    queue = [];
    for (const w of waiters) w.resolve('cancelled');
    waiters = [];
    pending = [];
    set({ analysis: { running: false, done: 0, total: 0 } });
  }

  function writePending() {
    if (pending.length === 0 || !album()) { pending = []; return; }
    // Results of photos an import has not added yet wait for it.
    const present = new Set(album().assets.map((a) => a.id));
    const batch = pending.filter((r) => present.has(r.id));
    pending = pending.filter((r) => !present.has(r.id) && staged.has(r.id));
    if (batch.length === 0) return;
    try {
      documentStore.applySystemUpdate((doc) => {
        let changed = false;
        const byId = new Map(batch.map((r) => [r.id, r]));
        const assets = doc.assets.map((a) => {
          const r = byId.get(a.id);
          if (!r || a.proxyPath !== r.proxyPath || JSON.stringify(a.saliency) === JSON.stringify(r.saliency)) return a;
          changed = true;
          return { ...a, saliency: r.saliency };
        });
        return changed ? { ...doc, assets } : doc;
      });
    } catch (error) {
      log.error?.('Face analysis failed', error);
    }
  }

  function saliencyOf(answer) {
    const out = { saliencyCenter: answer.saliencyCenter, hasTinyFace: answer.hasTinyFace === true, isOffCenter: answer.isOffCenter === true };
    if (answer.faceUnion) out.faceUnion = answer.faceUnion;
    if (answer.subjectBox) out.subjectBox = answer.subjectBox;
    // Each face, for framings that keep faces whole; a damaged list is left out.
    const faces = answer.faceUnion ? storedFaceList(answer.faces) : undefined;
    if (faces && faces.length > 0) out.faces = faces;
    if (typeof answer.sceneVector === 'string') out.sceneVector = answer.sceneVector;
    else if (answer.byVision === true) out.noScenePrint = true;
    return out;
  }

  function settleWaiters() {
    const finished = waiters.filter((w) => w.ids.every((id) => !queue.includes(id) && !running.has(id)));
    if (finished.length > 0) writePending();
    waiters = waiters.filter((w) => !finished.includes(w));
    for (const w of finished) w.resolve('done');
  }

  async function worker(session) {
    while (queue.length > 0) {
      if (docState().sessionId !== session || !album()) { resetQueue(); return; }
      const item = queue.shift();
      running.add(item.id);
      const asset = album().assets.find((a) => a.id === item.id) ?? staged.get(item.id);
      if (asset && (!asset.rejected || item.explicit)) {
        try {
          const answer = await native.detectFaceAndSaliency(asset.proxyPath);
          analysedCount += 1;
          const saliency = saliencyOf(answer);
          if (!saliency.sceneVector) analysedWithoutScene.add(asset.id);
          pending.push({ id: asset.id, proxyPath: asset.proxyPath, saliency });
        } catch (error) {
          addIssues([{ kind: 'failed', path: asset.originalPath, name: asset.name, code: codeOf(error), message: error?.message ?? String(error) }]);
        }
      }
      running.delete(item.id);
      const a = get().analysis;
      set({ analysis: { ...a, done: a.done + 1 } });
      if (pending.length >= ANALYSIS_BATCH) writePending();
      settleWaiters();
    }
    if (running.size === 0) {
      writePending();
      settleWaiters();
      set({ analysis: { ...get().analysis, running: false } });
    }
  }

  /** Asks the backend for faces, subject box and scene vector of photos: "done", "cancelled" or "failed". */
  function analysePhotos(ids, { onlyMissing = false, first = false, signal } = {}) {
    if (!isDesktop()) {
      reportError(fail('desktop_only', 'Face analysis needs the desktop app', 'detect_face_and_saliency'), 'Face analysis failed');
      return Promise.resolve('failed');
    }
    const doc = album();
    if (!doc) return Promise.resolve('done');
    const session = docState().sessionId;
    if (analysisSession !== session) { resetQueue(); analysisSession = session; }
    const byId = new Map([...staged.values(), ...doc.assets].map((a) => [a.id, a]));
    const pendingIds = new Set(pending.map((r) => r.id));
    const needs = (a) => !a.saliency || (!a.saliency.sceneVector && !a.saliency.noScenePrint && !analysedWithoutScene.has(a.id));
    const wanted = ids.map((id) => byId.get(id))
      .filter((a) => a && a.proxyPath && (!onlyMissing || (needs(a) && !pendingIds.has(a.id)))).map((a) => a.id);
    if (wanted.length === 0) return Promise.resolve('done');
    const explicit = !onlyMissing || first;
    const queued = new Set(queue.map((q) => q.id));
    const fresh = wanted.filter((id) => !queued.has(id) && !running.has(id)).map((id) => ({ id, explicit }));
    if (first) {
      const mine = new Set(wanted);
      queue = [...queue.filter((q) => mine.has(q.id)), ...fresh, ...queue.filter((q) => !mine.has(q.id))];
    } else queue.push(...fresh);
    const a = get().analysis;
    set({ analysis: a.running ? { running: true, done: a.done, total: a.total + fresh.length } : { running: true, done: 0, total: fresh.length } });
    const promise = new Promise((resolve) => {
      const waiter = { ids: wanted, resolve };
      waiters.push(waiter);
      signal?.addEventListener?.('abort', () => {
        waiters = waiters.filter((w) => w !== waiter);
        resolve('cancelled');
      });
    });
    while (startedWorkers < ANALYSIS_WORKERS && queue.length > 0) {
      startedWorkers += 1;
      worker(session).finally(() => { startedWorkers -= 1; });
    }
    watchWork();
    return promise;
  }

  /**
   * Stop on the analysis: what is analysed is kept (the results of photos a
   * running import has not added yet are written once it adds them), nothing
   * more is analysed, and the import that runs queues none of its photos.
   * `analysisStop` tells the notices how far it came.
   */
  function stopPhotoAnalysis() {
    const { running: wasRunning, done, total } = get().analysis;
    const importing = get().stage !== 'idle';
    if (importing) analysisStopped = true;
    writePending();
    const waiting = pending;
    resetQueue();
    pending = waiting;
    // Told as the status bar counted it: the photos the import was still to hand over count in the total.
    const { analysisAhead, analysisStops } = get();
    set({ analysisAhead: 0, analysisStops: analysisStops + 1 });
    if (wasRunning) set({ analysisStop: { done: Math.min(done, total), total: total + analysisAhead, importing } });
  }

  // -------------------------------------------------------------------------
  // Originals: check, refresh, relink

  let checkSerial = 0;

  function setStatuses(updates) {
    set({ statuses: { ...get().statuses, ...updates } });
  }

  async function refreshProxies(ids) {
    if (!album() || get().stage !== 'idle') return false;
    const doc = album();
    const assets = doc.assets.filter((a) => ids.includes(a.id));
    const paths = [...new Set(assets.map((a) => a.originalPath))];
    if (paths.length === 0) return false;
    beginJob('processing');
    try {
      const { results } = await runImportJob(paths, { force: true });
      const updates = [];
      const statuses = {};
      const issues = [];
      for (const r of results) {
        const owners = album()?.assets.filter((a) => a.originalPath === r.requestedPath) ?? [];
        if (r.status === 'ok') {
          for (const a of owners) {
            updates.push(refreshedFileUpdate(a, r.photo));
            statuses[a.id] = 'ok';
          }
        } else if (r.status === 'failed') {
          issues.push(failedIssue(r));
          if (r.error.code === 'not_found') for (const a of owners) statuses[a.id] = 'missing';
        }
      }
      addIssues(issues);
      setStatuses(statuses);
      if (updates.length > 0 && album()) {
        const changed = documentStore.applySystemUpdate(refreshedPhotoFilesPatch(updates));
        if (changed) {
          raiseAssetImageGeneration();
          documentStore.applySystemUpdate((d) => ({ ...d, assets: d.assets.slice() }), { preserveSaved: true });
        }
      }
      return true;
    } finally {
      set({ stage: 'idle', progress: null });
    }
  }

  /**
   * Checks originals (and cached proxies) of the album; `autoRefresh`
   * re-imports changed ones. Missing originals and music files are then
   * looked for in the album's package folder.
   * The album may change while the backend looks at the files (analysis
   * results are written, the user edits or imports): the answer is applied
   * to the album as it is when it arrives, for every photo whose link is
   * still the one that was checked. Photos relinked or added meanwhile are
   * checked once more (`again` more rounds at most); an answer is dropped
   * only when a newer check started or another album was opened.
   */
  async function checkOriginals({ autoRefresh = true, again = 2 } = {}) {
    if (!isDesktop() || !album()) return;
    const serial = ++checkSerial;
    const session = docState().sessionId;
    const current = () => serial === checkSerial && docState().sessionId === session && album() !== null;
    const tracked = album().assets.filter((a) => typeof a.originalPath === 'string' && a.originalPath.startsWith('/'));
    let recheck = false;
    set({ checking: true });
    try {
      if (tracked.length === 0) {
        set({ statuses: {} });
        await relinkFromPackage([]);
        return;
      }
      const sent = trackedOriginals(tracked);
      const reply = await native.checkModifiedOriginals(sent);
      if (!current()) return;
      const { answer, stale } = originalsAnswerFor(sent, reply, album().assets);
      recheck = stale.length > 0;
      const statuses = {};
      for (const id of stale) if (get().statuses[id]) statuses[id] = get().statuses[id];
      for (const item of answer) statuses[item.assetId] = item.status;
      set({ statuses });
      const modified = answer.filter((i) => i.status === 'modified').map((i) => i.assetId);
      const answered = new Set(answer.map((i) => i.assetId));
      const fine = album().assets.filter((a) => answered.has(a.id) && statuses[a.id] === 'ok');
      const cached = [];
      for (const a of fine) {
        for (const [key, path] of [['proxy', a.proxyPath], ['thumb', a.thumbPath]]) {
          if (typeof path === 'string' && path.startsWith('/')) cached.push({ assetId: `${a.id}\u0000${key}`, originalPath: path });
        }
      }
      const cacheAnswer = cached.length > 0 ? await native.checkModifiedOriginals(cached) : [];
      const lostCache = [...new Set(cacheAnswer.filter((i) => i.status === 'missing').map((i) => i.assetId.split('\u0000')[0]))];
      const refresh = [...(autoRefresh ? modified : []), ...lostCache];
      if (refresh.length > 0 && current()) await refreshProxies(refresh);
      const missing = answer.filter((i) => i.status === 'missing').map((i) => i.assetId);
      if (current()) await relinkFromPackage(missing);
    } catch (error) {
      reportError(error, 'Photo link operation failed');
    } finally {
      if (serial === checkSerial) set({ checking: false });
    }
    if (recheck && again > 0 && current()) await checkOriginals({ autoRefresh, again: again - 1 });
  }

  async function relinkToFile(assetId, path) {
    try {
      if (!album()) throw fail('no_document', 'No album is open', 'relink_photo');
      beginJob('processing');
    } catch (error) {
      reportError(error, 'Photo link operation failed');
      return false;
    }
    const session = docState().sessionId;
    try {
      const { results } = await runImportJob([path]);
      const r = results[0];
      if (!r || r.status === 'cancelled') return false;
      if (r.status === 'failed') {
        addIssues([{ kind: 'failed', path, name: fileNameOf(path), code: r.error.code, message: r.error.message }]);
        return false;
      }
      if (!album() || docState().sessionId !== session) throw fail('document_changed', 'The album was closed while relinking', 'relink_photo');
      documentStore.execute((d) => relinkPhotos(d, { [assetId]: { ...assetLinkFields(r.photo), name: r.photo.name } }));
      setStatuses({ [assetId]: 'ok' });
      raiseAssetImageGeneration();
      set({ relinkReport: { relinked: 1, unmatched: [], ambiguous: [] } });
      return true;
    } catch (error) {
      reportError(error, 'Photo link operation failed');
      return false;
    } finally {
      set({ stage: 'idle', progress: null });
    }
  }

  /**
   * Looks for the missing originals `ids` and the album's missing music files
   * in the package folder beside the saved album (as packaging made it, moved
   * with the album). Each takes the one file there with its file name, in NFC
   * and in any case; with none or several it stays as it is. Music paths are
   * rewritten at once; photos are imported, unless another photo job runs,
   * and take their new files. The program does this on its own, so neither is
   * an undo step, but the album counts as changed. Answers the report of the
   * photos ({relinked, unmatched, ambiguous}), or null when none was looked for.
   * Photos are not looked for while another photo job runs; the next check
   * looks again.
   */
  async function relinkFromPackage(ids) {
    const doc = album();
    if (!doc || typeof doc.filePath !== 'string' || !doc.filePath.startsWith('/')) return null;
    const session = docState().sessionId;
    const musicPaths = [...new Set(slideshowsOf(doc).flatMap((show) => (Array.isArray(show.music) ? show.music : []))
      .map((m) => m?.path).filter((p) => isLocalAbsolutePath(p) && !isProgramResourcePath(p)))];
    const musicAnswer = await native.checkModifiedOriginals(musicPaths.map((path, i) => ({ assetId: `music-${i}`, originalPath: path })));
    const lostMusic = musicAnswer.filter((item) => item.status === 'missing').map((item) => musicPaths[Number(item.assetId.slice('music-'.length))]);
    const photos = doc.assets.filter((a) => ids.includes(a.id));
    if (lostMusic.length === 0 && photos.length === 0) return null;
    const listing = await native.inspectPackage(doc.filePath);
    if (docState().sessionId !== session || !album()) return null;
    const onlyFile = (files, path) => {
      const hits = files.filter((f) => nameKey(fileNameOf(f)) === nameKey(fileNameOf(path)));
      return hits.length === 1 ? hits[0] : null;
    };
    const moves = new Map(lostMusic.map((path) => [path, onlyFile(listing.musicFiles, path)]).filter(([, to]) => to));
    if (moves.size > 0) documentStore.applySystemUpdate(movedMusicPatch(moves));
    if (photos.length === 0 || get().stage !== 'idle') return null;
    const found = new Map();
    const unmatched = [];
    for (const a of photos) {
      const file = onlyFile(listing.originalFiles, a.originalPath);
      if (file) found.set(a.id, file);
      else unmatched.push(a.name);
    }
    let relinked = 0;
    if (found.size > 0) {
      beginJob('processing');
      try {
        const { results } = await runImportJob([...new Set(found.values())]);
        if (docState().sessionId !== session || !album()) return null;
        const byPath = new Map(results.map((r) => [r.requestedPath, r]));
        const updates = [];
        const issues = [];
        for (const a of photos.filter((p) => found.has(p.id))) {
          const r = byPath.get(found.get(a.id));
          if (r?.status === 'ok') updates.push(refreshedFileUpdate(a, r.photo));
          else {
            unmatched.push(a.name);
            if (r?.status === 'failed') issues.push(failedIssue(r));
          }
        }
        addIssues(issues);
        if (updates.length > 0 && documentStore.applySystemUpdate(refreshedPhotoFilesPatch(updates))) {
          relinked = updates.length;
          setStatuses(Object.fromEntries(updates.map((u) => [u.id, 'ok'])));
          raiseAssetImageGeneration();
        }
      } finally {
        set({ stage: 'idle', progress: null });
      }
    }
    // The look runs at every check, so only a look that relinked something is reported.
    const report = { relinked, unmatched, ambiguous: [] };
    if (relinked > 0) set({ relinkReport: report });
    return report;
  }

  /** Looks for every missing photo in a folder by file name; the content hash decides between several. */
  async function relinkFromFolder(folder, ids = null) {
    try {
      if (!album()) throw fail('no_document', 'No album is open', 'relink_photo');
      beginJob('scanning');
    } catch (error) {
      reportError(error, 'Photo link operation failed');
      return null;
    }
    const session = docState().sessionId;
    try {
      const statuses = get().statuses;
      const missing = album().assets.filter((a) => (ids ? ids.includes(a.id) : true) && statuses[a.id] === 'missing');
      const { files } = await native.expandPhotoPaths([folder]);
      const byName = new Map();
      for (const f of files) {
        const key = nameKey(fileNameOf(f));
        if (!byName.has(key)) byName.set(key, []);
        byName.get(key).push(f);
      }
      const candidatesOf = (a) => byName.get(nameKey(fileNameOf(a.originalPath))) ?? byName.get(nameKey(a.name ?? '')) ?? [];
      const wanted = [...new Set(missing.flatMap(candidatesOf))];
      const photos = new Map();
      if (wanted.length > 0) {
        const { results } = await runImportJob(wanted);
        for (const r of results) if (r.status === 'ok') photos.set(r.requestedPath, r.photo);
      }
      if (!album() || docState().sessionId !== session) throw fail('document_changed', 'The album was closed while relinking', 'relink_photo');
      const infos = {};
      const unmatched = [];
      const ambiguous = [];
      for (const a of missing) {
        const found = candidatesOf(a).map((p) => photos.get(p)).filter(Boolean);
        const byHash = found.find((p) => a.contentHash && p.contentHash === a.contentHash);
        const chosen = byHash ?? (found.length === 1 ? found[0] : null);
        if (chosen) infos[a.id] = { ...assetLinkFields(chosen), name: chosen.name };
        else if (found.length > 1) ambiguous.push(a.name);
        else unmatched.push(a.name);
      }
      const relinked = Object.keys(infos).length;
      if (relinked > 0) {
        documentStore.execute((d) => relinkPhotos(d, infos));
        setStatuses(Object.fromEntries(Object.keys(infos).map((id) => [id, 'ok'])));
        raiseAssetImageGeneration();
      }
      const report = { relinked, unmatched, ambiguous };
      set({ relinkReport: report });
      return report;
    } catch (error) {
      reportError(error, 'Photo link operation failed');
      return null;
    } finally {
      set({ stage: 'idle', progress: null });
    }
  }

  /** Checks originals when the window comes back (250 ms later), at start and after another album loads. */
  function startWatcher(target = globalThis) {
    let timer = null;
    const later = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => { timer = null; checkOriginals(); }, WATCH_DELAY_MS);
    };
    const visible = () => { if (globalThis.document?.visibilityState !== 'hidden') later(); };
    target.addEventListener?.('focus', later);
    globalThis.document?.addEventListener?.('visibilitychange', visible);
    let session = docState().sessionId;
    const off = documentStore.subscribe((s) => {
      if (s.sessionId === session) return;
      session = s.sessionId;
      set({ statuses: {}, relinkReport: null });
      if (s.document) later();
    });
    if (album()) later();
    return () => {
      if (timer !== null) clearTimeout(timer);
      target.removeEventListener?.('focus', later);
      globalThis.document?.removeEventListener?.('visibilitychange', visible);
      off();
    };
  }

  return {
    store,
    importPhotos,
    importPhotoFiles: (title) => pickAndImport('photoFiles', title),
    importPhotoFolder: (title) => pickAndImport('photoFolder', title),
    cancelImportJob,
    runImportJob,
    analysePhotos,
    stopPhotoAnalysis,
    checkOriginals,
    refreshProxies,
    relinkToFile,
    relinkFromFolder,
    relinkFromPackage,
    startWatcher,
    reportError,
    dismissIssues: () => set({ issues: [] }),
    dismissSummary: () => set({ summary: null, relinkReport: null }),
    dismissError: () => set({ error: null }),
    now,
  };
}
