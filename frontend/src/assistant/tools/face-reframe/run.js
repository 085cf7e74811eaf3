// The reframe run: analyses where missing, then one edit of photos and spread.
import { AiError } from '../../../invoke-core/ai/errors.js';
import { detectFaceAndSaliency } from '../../../photos/native.js';
import { analysePhotos, analysisPatches, photosToAnalyse, reframePlan, reframeTargets, reframeUpdate } from './reframe.js';

/**
 * Reframes the spread's photos and writes offsets and new analyses in one
 * step. `latest()` answers the album as it is now (it may change while photos
 * are analysed); `detect` stands in for the vision command in tests.
 */
export async function runReframe(ctx, t, { detect = detectFaceAndSaliency, signal, latest = () => ctx.document } = {}) {
  const spread = ctx.document?.spreads?.find((s) => s.id === ctx.spreadId);
  const { targets, locked } = reframeTargets(spread);
  const lockedNote = locked > 0 ? t.locked(locked) : '';
  if (targets.length === 0) return { kind: 'warning', text: `${t.nothing}${lockedNote}` };
  const missing = photosToAnalyse(ctx.document, targets);
  if (missing.length > 0 && !ctx.desktop) throw new AiError('desktop-only', 'Face detection runs in the desktop app');
  const { analyses, failed } = await analysePhotos(missing, detect, { signal });
  const document = latest();
  const current = document?.spreads?.find((s) => s.id === ctx.spreadId);
  if (!current) return { kind: 'error', text: t.notRecorded };
  const plan = reframePlan(document, current, reframeTargets(current).targets, analyses, failed);
  const skippedNote = plan.skipped > 0 ? t.skipped(plan.skipped) : '';
  if (plan.reframed === 0) return { kind: 'warning', text: `${t.nothing}${skippedNote}${lockedNote}` };
  const patches = analysisPatches(analyses);
  const changed = patches.length > 0
    ? await ctx.onUpdateAssetsAndSpread(patches, ctx.spreadId, reframeUpdate(plan.fields))
    : await ctx.onUpdateSpread(ctx.spreadId, reframeUpdate(plan.fields));
  // Frames already where the fit puts them leave the album as it was: not a failure.
  if (!changed && patches.length > 0) return { kind: 'error', text: t.notRecorded };
  return { kind: skippedNote || lockedNote ? 'warning' : 'success', text: `${t.reframed(plan.reframed)}${skippedNote}${lockedNote}` };
}
