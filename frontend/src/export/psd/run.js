// The PSD export run: checked before any job exists, one layered file per
// spread written into a new export folder (in 64 MiB pieces when large),
// then optionally opened in the desktop's PSD editor. One failed spread
// fails the whole run and the job's files are removed.

import { EXPORT_CHUNK_BYTES } from '../sink.js';
import { abandonJob, clearJobSources } from '../run.js';
import { buildSpreadPsd, checkPsdPlan, PsdCancelledError } from './build.js';
import { partsSize } from './writer.js';

const isCancel = (error, signal) => Boolean(signal?.aborted) || error?.name === 'AbortError';

function checkSignal(signal) {
  if (signal?.aborted) throw new PsdCancelledError();
}

const withExtension = (fileName, container) => fileName.replace(/\.[^./]*$/, '') + (container === 'psb' ? '.psb' : '.psd');

function joined(parts) {
  const out = new Uint8Array(partsSize(parts));
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.byteLength;
  }
  return out;
}

/**
 * Writes a file given as pieces: in one call when it fits, otherwise as a
 * Blob over the pieces that the sink sends in 64 MiB chunks, so no buffer
 * ever holds the whole file.
 */
export async function writePsdParts(sink, jobId, fileName, parts, { signal } = {}) {
  const size = partsSize(parts);
  if (size <= EXPORT_CHUNK_BYTES) return sink.writeFile(jobId, fileName, joined(parts), { signal });
  return sink.writeFile(jobId, fileName, new Blob(parts), { signal });
}

/**
 * Runs a PSD export. ctx {doc, plan, baseDir, locale, openInPhotoshop, signal,
 * onProgress, postScriptName?}; deps {renderer {rasterizeSpread,
 * rasterizeBackground, rasterizeLayer}, sink}.
 */
export async function runPsdExport(ctx, deps) {
  const { doc, plan, baseDir, locale, signal } = ctx;
  const onProgress = typeof ctx.onProgress === 'function' ? ctx.onProgress : () => {};
  const { renderer, sink } = deps;
  const total = plan.files.length;
  const progress = (phase, current, file = null, fileName = file?.fileName ?? '') => onProgress({ phase, current, total, label: file?.label ?? '', fileName });

  const checked = checkPsdPlan(doc, plan, locale);
  if (!checked.ok) return { status: 'failed', error: checked.error, cleanupError: null };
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
  const written = [];
  let layerCount = 0;
  let done = 0;
  try {
    for (const file of plan.files) {
      checkSignal(signal);
      const spread = (doc.spreads ?? []).find((s) => s.id === file.spreadId);
      progress('rendering', done + 1, file, withExtension(file.fileName, 'psd'));
      const built = await buildSpreadPsd(doc, spread, {
        dpi: file.render.dpi, bleedMm: file.render.bleedMm, locale, postScriptName: ctx.postScriptName, signal, sourceJobId: job.jobId,
      }, renderer);
      const name = withExtension(file.fileName, built.container);
      progress('writing', done + 1, file, name);
      checkSignal(signal);
      const out = await writePsdParts(sink, job.jobId, name, built.parts, { signal });
      built.parts.length = 0;
      warnings.push(...built.warnings);
      layerCount += built.layerCount;
      written.push({ path: out.path, layerCount: built.layerCount, container: built.container });
      done += 1;
    }

    checkSignal(signal);
    progress('finishing', total);
    const finished = await sink.finish(job.jobId);
    job = { ...job, closed: true };
    let openedWith = null;
    let openError = null;
    if (ctx.openInPhotoshop && written.length === 1) {
      try {
        openedWith = await sink.openInPhotoshop(written[0].path);
      } catch (error) {
        openError = error;
      }
    }
    return { status: 'done', dir: finished.dir, files: finished.files, warnings, layerCount, openedWith, openError };
  } catch (error) {
    return abandonJob(error, { signal, sink, job, onCancelling: () => progress('cancelling', done) });
  } finally {
    await clearJobSources(sink, job);
  }
}
