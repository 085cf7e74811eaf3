// The colour match run: every target measured, then one spread edit. A failed
// measurement reaches the status line with its technical text; nothing is
// written unless every target was measured.
import { AiError } from '../../../invoke-core/ai/errors.js';
import { planColourMatch } from '../../../colour-match/plan.js';
import { computeReferenceColorMatch } from '../../../colour-match/reference-match.js';
import { matchTargets, matchUpdate } from './match.js';

/** Measures every target against the reference and writes the recommended match in one step. */
export async function runColorMatch(ctx, reference, t, { compute = computeReferenceColorMatch, signal } = {}) {
  const spread = ctx.document?.spreads?.find((s) => s.id === ctx.spreadId);
  const targets = matchTargets(ctx.document, spread, ctx.selectedIds ?? []);
  if (targets.length === 0) return { kind: 'warning', text: t.selectPhotos };
  if (!ctx.desktop) throw new AiError('desktop-only', 'Colour matching runs in the desktop app');
  const plan = await planColourMatch([{ name: reference.name ?? reference.id, proxyPath: reference.proxyPath }], targets, { signal, compute, desktop: ctx.desktop });
  const { update, count } = matchUpdate(plan);
  if (count === 0 || !(await ctx.onUpdateSpread(ctx.spreadId, update))) return { kind: 'error', text: t.notRecorded };
  return { kind: 'success', text: t.matched(count) };
}
