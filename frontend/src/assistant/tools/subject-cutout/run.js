// The cut-out run: the vision command, then one edit of photo and spread.
// A failed command reaches the status line as the image command's failure
// with its technical text; a refusal of the album is a notice. Nothing is
// written unless the cut-out exists.
import { AiError } from '../../../invoke-core/ai/errors.js';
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
  if (!source) return { kind: 'error', text: t.noSource };
  const answer = await extract(source);
  if (!answer.cutoutPath) throw new AiError('native', 'extract_subject_cutout: no cut-out file was written');
  const edit = cutoutEdit(frame, toUrl(answer.cutoutPath), headline);
  if (!(await ctx.onUpdateAssetsAndSpread(edit.patches, ctx.spreadId, edit.update))) return { kind: 'error', text: t.notRecorded };
  return { kind: 'success', text: t.done(t.methods[answer.method === 'vision' ? 'vision' : 'heuristic']) };
}
