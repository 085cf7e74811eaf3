// The colour match run: every target measured, then one spread edit.
import { planColourMatch } from '../../../colour-match/plan.js';
import { computeReferenceColorMatch } from '../../../colour-match/reference-match.js';
import { matchTargets, matchUpdate } from './match.js';

const shown = (text, cause) => Object.assign(new Error(text), { shown: true, detail: cause?.message ?? '', cause });

/** Measures every target against the reference and writes the recommended match in one step. */
export async function runColorMatch(ctx, reference, t, { compute = computeReferenceColorMatch, signal } = {}) {
  const spread = ctx.document?.spreads?.find((s) => s.id === ctx.spreadId);
  const targets = matchTargets(ctx.document, spread, ctx.selectedIds ?? []);
  if (targets.length === 0) return { kind: 'warning', text: t.selectPhotos };
  if (!ctx.desktop) throw shown(t.desktopOnly);
  let plan;
  try {
    plan = await planColourMatch([{ name: reference.name ?? reference.id, proxyPath: reference.proxyPath }], targets, { signal, compute, desktop: ctx.desktop });
  } catch (error) {
    if (error?.name === 'AbortError') throw error;
    throw shown(t.failed, error);
  }
  const { update, count } = matchUpdate(plan);
  if (count === 0 || !ctx.onUpdateSpread(ctx.spreadId, update)) throw shown(t.notRecorded);
  return { kind: 'success', text: t.matched(count) };
}
