// The cut-out run: the vision command, then one edit of photo and spread.
import { fileUrl } from '../../../invoke-core/bridge.js';
import { visionCommands } from '../../../inspector/recognition.js';
import { cutoutEdit } from './cutout.js';

/**
 * Cuts out the subject of a frame's photo and writes it in one step.
 * `services` {extract(path), toUrl(path)} stand in for the vision command in tests.
 */
export async function runCutout(ctx, frame, headline, t, services = {}) {
  const extract = services.extract ?? ((path) => visionCommands().extractSubjectCutout(path));
  const toUrl = services.toUrl ?? fileUrl;
  const asset = ctx.document.assets.find((a) => a.id === frame.assetId);
  const source = asset?.proxyPath || asset?.originalPath;
  if (!source) throw Object.assign(new Error(t.noSource), { shown: true });
  let answer;
  try {
    answer = await extract(source);
  } catch (error) {
    if (error?.name === 'AbortError') throw error;
    throw Object.assign(new Error(t.failed), { shown: true, detail: error?.message ?? String(error), cause: error });
  }
  if (!answer.cutoutPath) throw Object.assign(new Error(t.failed), { shown: true });
  const edit = cutoutEdit(frame, toUrl(answer.cutoutPath), headline);
  if (!ctx.onUpdateAssetsAndSpread(edit.patches, ctx.spreadId, edit.update)) throw Object.assign(new Error(t.notRecorded), { shown: true });
  return { kind: 'success', text: t.done(t.methods[answer.method === 'vision' ? 'vision' : 'heuristic']) };
}
