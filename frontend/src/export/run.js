// The export run: each spread drawn once by the rasterizer, its files' crops
// handed to the core, which encodes them with their margins and marks and
// writes them into one new export folder; a preview PDF when asked;
// finished, or cancelled so that nothing half-written stays behind.

import { exportTexts } from './texts.js';
import { pageStreams } from './page-stream.js';
import { checkSignal } from './cancel.js';

/** An error whose message is already a sentence in the window's language. */
const shownError = (message) => Object.assign(new Error(message), { shown: true });

const isCancel = (error, signal) => Boolean(signal?.aborted) || error?.name === 'AbortError';

export function releaseCanvas(canvas) {
  if (canvas && typeof canvas === 'object') {
    try {
      canvas.width = 0;
      canvas.height = 0;
    } catch {
      // a canvas that cannot shrink is left to the collector
    }
  }
}

/**
 * One slide of a connected artboard as an artboard of its own: as wide as
 * the slide, its layers moved left by the slide's offset.
 */
export function sliceOfArtboard(spread, { x, width }) {
  const k = width / spread.widthPx;
  return {
    ...spread,
    widthPx: width,
    widthMm: spread.widthMm * k,
    nodes: spread.nodes.map((n) => ({ ...n, transform: { ...n.transform, x: n.transform.x - x } })),
  };
}

/** Consecutive files of one spread, in plan order. */
function groupsOf(files) {
  const groups = [];
  for (const file of files) {
    const last = groups[groups.length - 1];
    // The slices of one artboard are drawn one by one.
    if (last && last.spreadId === file.spreadId && !file.render?.slice) last.files.push(file);
    else groups.push({ spreadId: file.spreadId, files: [file] });
  }
  return groups;
}

function photoLayerCount(doc, spreadIds) {
  let n = 0;
  for (const spread of doc.spreads ?? []) {
    if (!spreadIds.has(spread.id)) continue;
    for (const node of spread.nodes ?? []) if (node.type === 'photo' && node.assetId) n += 1;
  }
  return n;
}

/** One spread at a time: what a run draws unless its host allows more. */
export const ONE_SPREAD_AT_A_TIME = Object.freeze({ spreads: 1, pixels: Infinity });

/** {spreads, pixels}: at most `spreads` drawings at once, together at most `pixels` canvas pixels (one alone always). */
function inFlightBound(bound) {
  const spreads = Number.isInteger(bound?.spreads) && bound.spreads > 0 ? bound.spreads : 1;
  const pixels = typeof bound?.pixels === 'number' && bound.pixels > 0 ? bound.pixels : Infinity;
  return { spreads, pixels };
}

/** The canvas pixels a group's drawing holds: its surface. */
const groupPixels = (group) => Math.max(0, ...group.files.map((f) => (f.render?.surfacePx?.width ?? 0) * (f.render?.surfacePx?.height ?? 0)));

/** A signal that fires with `outer` or on `stop()`. */
function stoppable(outer) {
  const controller = new AbortController();
  const stop = () => controller.abort();
  if (outer?.aborted) stop();
  else outer?.addEventListener?.('abort', stop, { once: true });
  return { signal: controller.signal, stop, detach: () => outer?.removeEventListener?.('abort', stop) };
}

/** The spread (or slide of an artboard) a group draws; null when it left the document. */
function spreadOfGroup(doc, group) {
  const first = group.files[0];
  const whole = (doc.spreads ?? []).find((s) => s.id === group.spreadId);
  return whole && first.render.slice ? sliceOfArtboard(whole, first.render.slice) : (whole ?? null);
}

/** What a drawn file holds until it is written: its rows are in the core's page encoder. */
const IN_THE_CORE = Symbol('page rows in the core');

/**
 * Runs an export plan. ctx: {doc, plan, baseDir, signal, onProgress,
 * revealWhenDone, locale, kind ("album"|"social")}; deps: {rasterizeSpread,
 * rasterizeSpreadInBands (optional: the spread drawn band by band, each
 * band's rows handed to the core's page encoders as soon as it is drawn;
 * `bands` its options), sink, encoder (optional: {encode(canvas, file,
 * jpegQuality)} → the file's bytes, written with writeImage; without it the
 * core encodes the files from the drawing's rows), resetLostContext,
 * recordUsage (counters → promise; failures ignored), inFlight ({spreads,
 * pixels}: how many spreads are drawn at once; one by default)}. Answers the
 * run result.
 *
 * Within the bound the next spreads are drawn and encoded while earlier ones
 * are still drawing or being written (their photos are prepared by the core
 * meanwhile); files are written, and progress reported, in plan order.
 */
export async function runExport(ctx, deps) {
  const { doc, plan, baseDir, signal, revealWhenDone = false, locale, kind = 'album' } = ctx;
  const onProgress = typeof ctx.onProgress === 'function' ? ctx.onProgress : () => {};
  const { rasterizeSpread, sink } = deps;
  const encoder = deps.encoder ?? null;
  const bound = inFlightBound(deps.inFlight);
  const t = exportTexts(locale).errors;
  const total = plan.files.length;
  const progress = (phase, current, file = null) => onProgress({ phase, current, total, label: file?.label ?? '', fileName: file?.fileName ?? '' });

  if (signal?.aborted) return { status: 'cancelled', cleanupError: null };
  progress('preparing', 0);
  let job;
  try {
    job = await sink.begin(baseDir, plan.folderName);
  } catch (error) {
    if (isCancel(error, signal)) return { status: 'cancelled', cleanupError: null };
    return { status: 'failed', error, cleanupError: null };
  }

  const warnings = [];
  const failed = [];
  const written = [];
  let done = 0;
  // Drawings in flight stop with the run: on a cancel or after a write error.
  const drawing = stoppable(signal);
  const groups = groupsOf(plan.files);
  const tasks = [];
  let inFlight = 0;
  let pixelsInFlight = 0;

  /** The renderer's size must be the plan's (within a pixel) and hold every crop. */
  function checkSize(group, w, h) {
    for (const file of group.files) {
      const S = file.render.surfacePx;
      const c = file.crop;
      if (Math.abs(w - S.width) > 1 || Math.abs(h - S.height) > 1 || c.x + c.width > w || c.y + c.height > h) {
        throw new Error(`Renderer returned ${w}×${h} px for ${file.label}; expected ${S.width}×${S.height} px`);
      }
    }
  }

  /** One drawing of a group's spread, its files made: the encoded bytes of each, or IN_THE_CORE. */
  async function drawFiles(group, renderDoc, spread, options) {
    if (!encoder && deps.rasterizeSpreadInBands) {
      // Band after band: each band's rows go to the files it crosses as soon as it is drawn.
      const streams = pageStreams({ sink, jobId: job.jobId, files: group.files, jpegQuality: plan.jpegQuality, signal: drawing.signal });
      await streams.begin();
      await deps.rasterizeSpreadInBands(renderDoc, spread, {
        ...options, ...deps.bands, onFrame: ({ widthPx, heightPx }) => checkSize(group, widthPx, heightPx),
      }, (ctx, top, rows) => streams.send(ctx, top, rows, 0));
      if (!streams.complete()) throw new Error(`The renderer left rows of ${group.files[0].label} undrawn`);
      return group.files.map(() => IN_THE_CORE);
    }
    const result = await rasterizeSpread(renderDoc, spread, options);
    const canvas = result?.canvas ?? result;
    try {
      checkSize(group, canvas.width, canvas.height);
      if (!encoder) {
        const streams = pageStreams({ sink, jobId: job.jobId, files: group.files, jpegQuality: plan.jpegQuality, signal: drawing.signal });
        await streams.begin();
        await streams.send(canvas.getContext('2d'), 0, canvas.height);
        return group.files.map(() => IN_THE_CORE);
      }
      const encoded = [];
      for (const file of group.files) {
        checkSignal(drawing.signal);
        encoded.push(await encoder.encode(canvas, file, plan.jpegQuality));
      }
      return encoded;
    } finally {
      releaseCanvas(canvas);
    }
  }

  /** Draws a group's spread and encodes its files: {encoded} or {error}; throws only when the drawings are stopped. */
  async function drawGroup(group, spread) {
    const first = group.files[0];
    const renderDoc = first.render.dpi ? { ...doc, dpi: first.render.dpi, bleedMm: first.render.bleedMm } : doc;
    const options = {
      pixelsPerUnit: first.render.pixelsPerUnit, area: first.render.area, imageSource: 'original', sourceJobId: job.jobId,
      onWarning: (w) => warnings.push(w), signal: drawing.signal,
    };
    let renderError = null;
    for (let attempt = 0; attempt < 2; attempt += 1) {
      try {
        checkSignal(drawing.signal);
        return { encoded: await drawFiles(group, renderDoc, spread, options) };
      } catch (error) {
        if (isCancel(error, drawing.signal)) throw error;
        renderError = error;
        if (attempt === 0) {
          try {
            deps.resetLostContext?.();
          } catch {
            // the retry reports whatever still fails
          }
        }
      }
    }
    return { error: renderError };
  }

  /** Starts the next groups' drawings while the bound allows; a group whose spread is gone holds no share. */
  function startDrawings() {
    while (tasks.length < groups.length && !drawing.signal.aborted && inFlight < bound.spreads) {
      const group = groups[tasks.length];
      const spread = spreadOfGroup(doc, group);
      if (!spread) {
        tasks.push({ gone: true, pixels: 0, held: false });
        continue;
      }
      const pixels = groupPixels(group);
      if (inFlight > 0 && pixelsInFlight + pixels > bound.pixels) break;
      inFlight += 1;
      pixelsInFlight += pixels;
      const task = drawGroup(group, spread);
      // Awaited in order below; a drawing the run never reaches is only settled.
      task.catch(() => {});
      tasks.push({ task, pixels, held: true });
    }
  }

  /** A group's share of the bound, given back once its files are written or given up. */
  function release(entry) {
    if (!entry?.held) return;
    entry.held = false;
    inFlight -= 1;
    pixelsInFlight -= entry.pixels;
  }

  try {
    let stopped = null;
    for (let g = 0; g < groups.length; g += 1) {
      const group = groups[g];
      if (stopped) {
        failed.push({ spreadId: group.spreadId, label: group.files[0].label, fileNames: group.files.map((f) => f.fileName), error: shownError(t.notAttempted), notAttempted: true });
        continue;
      }
      checkSignal(signal);
      startDrawings();
      const entry = tasks[g];
      const first = group.files[0];
      if (entry.gone) {
        failed.push({ spreadId: group.spreadId, label: first.label, fileNames: group.files.map((f) => f.fileName), error: shownError(t.spreadGone(group.spreadId)) });
        done += group.files.length;
        continue;
      }
      progress('rendering', done + 1, first);
      const drawn = await entry.task;
      if (drawn.error !== undefined) {
        release(entry);
        failed.push({ spreadId: group.spreadId, label: first.label, fileNames: group.files.map((f) => f.fileName), error: drawn.error });
        done += group.files.length;
        continue;
      }
      const { encoded } = drawn;
      for (let i = 0; i < group.files.length; i += 1) {
        const file = group.files[i];
        checkSignal(signal);
        progress('writing', file.index, file);
        try {
          const out = encoded[i] === IN_THE_CORE
            ? await sink.writePage(job.jobId, file.fileName)
            : await sink.writeImage(job.jobId, file.fileName, file.encoding, file.dpi, encoded[i]);
          written.push({ file, path: out.path });
          encoded[i] = null;
          done += 1;
        } catch (error) {
          if (isCancel(error, signal)) throw error;
          failed.push({ spreadId: group.spreadId, label: first.label, fileNames: group.files.slice(i).map((f) => f.fileName), error });
          stopped = error;
          break;
        }
      }
      release(entry);
      if (stopped) {
        // The spreads drawn ahead are not written: stop them and let them settle.
        drawing.stop();
        await settleDrawings(tasks);
      }
    }

    if (written.length === 0) throw failed[0]?.error ?? shownError(t.noFiles);

    let pdfPath = null;
    let pdfError = null;
    if (plan.pdfFileName) {
      checkSignal(signal);
      progress('pdf', total);
      try {
        pdfPath = await sink.buildPdf(job.jobId, plan.pdfFileName, written.map(({ file }) => ({ imageFile: file.fileName, widthMm: file.widthMm, heightMm: file.heightMm })));
      } catch (error) {
        if (isCancel(error, signal) || failed.length === 0) throw error;
        pdfError = error;
      }
    }

    checkSignal(signal);
    progress('finishing', total);
    const finished = await sink.finish(job.jobId);
    job = { ...job, closed: true };
    let revealError = null;
    if (revealWhenDone) {
      try {
        await sink.reveal(finished.dir);
      } catch (error) {
        revealError = error;
      }
    }
    const result = {
      status: 'done', dir: finished.dir, files: finished.files, pdfPath, warnings, revealError,
      incomplete: failed.some((f) => f.notAttempted), pdfError,
    };
    if (failed.length) result.failedSpreads = failed;
    await recordUsage(deps, kind, doc, plan, failed);
    return result;
  } catch (error) {
    // No drawing may still be preparing photos or encoding when the job's files are removed.
    drawing.stop();
    await settleDrawings(tasks);
    return abandonJob(error, { signal, sink, job, onCancelling: () => progress('cancelling', done) });
  } finally {
    drawing.detach();
    await clearJobSources(sink, job);
  }
}

/** Waits until every drawing started has ended, whatever its outcome. */
async function settleDrawings(tasks) {
  await Promise.allSettled(tasks.filter((entry) => entry.task).map((entry) => entry.task));
}

/**
 * The result of a run that stopped on `error`: the job is cancelled on the
 * backend (its files removed) unless it was already finished.
 */
export async function abandonJob(error, { signal, sink, job, onCancelling }) {
  const cancelled = isCancel(error, signal);
  if (cancelled) onCancelling?.();
  let cleanupError = null;
  if (!job.closed) {
    try {
      await sink.cancel(job.jobId);
    } catch (e) {
      cleanupError = e;
    }
  }
  return cancelled ? { status: 'cancelled', cleanupError } : { status: 'failed', error, cleanupError };
}

/** Drops the originals prepared for a job: they are only needed while it runs. */
export async function clearJobSources(sink, job) {
  try {
    await sink.clearSources?.(job.jobId);
  } catch {
    // a leftover is swept with the cache; the export itself is unaffected
  }
}

async function recordUsage(deps, kind, doc, plan, failed) {
  if (typeof deps.recordUsage !== 'function') return;
  const failedIds = new Set(failed.map((f) => f.spreadId));
  const spreadIds = new Set(plan.files.map((f) => f.spreadId).filter((id) => !failedIds.has(id)));
  const files = plan.files.filter((f) => spreadIds.has(f.spreadId)).length;
  const photos = photoLayerCount(doc, spreadIds);
  const deltas = {};
  if (kind === 'album') deltas.albumsExported = 1;
  deltas.spreadsExported = spreadIds.size;
  deltas.photosExported = photos > 0 ? photos : files;
  for (const k of Object.keys(deltas)) if (!deltas[k]) delete deltas[k];
  if (Object.keys(deltas).length === 0) return;
  try {
    await deps.recordUsage(deltas);
  } catch {
    // usage statistics never fail an export
  }
}
