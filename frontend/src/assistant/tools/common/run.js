// How a tool asks its provider: the hosted provider runs a priced action with
// a structured input, the others get the prompt (in JSON mode when asked).
// Every failure comes back as an AiError carrying the provider's id.

import { AiError, foldAiError } from '../../../invoke-core/ai/errors.js';
import { ACTION_PRICES, formatCredits } from '../../credits/model.js';

/** Whether the page runs on the hosted provider. */
export const isHosted = (ctx) => ctx?.providerId === 'nubo';

/** An error folded for the page's provider. */
export function toolError(error, ctx) {
  const folded = foldAiError(error, ctx?.providerId ?? null);
  if (folded.provider === null && ctx?.providerId) folded.provider = ctx.providerId;
  return folded;
}

/**
 * Asks the provider. Hosted: `runProxy(action, input, signal)` and the answer
 * is the result object. Others: `generateText(prompt, {images, json, signal})`
 * and the answer is the text. Answers {answer, model}.
 */
export async function askProvider(ctx, { action, input, prompt, images = [], json = true, signal }) {
  const provider = ctx?.provider;
  if (!provider) throw new AiError('not-configured', 'No AI provider is chosen', { provider: ctx?.providerId ?? null });
  try {
    if (isHosted(ctx)) {
      const run = await provider.runProxy(action, input(), signal);
      return { answer: run?.result, model: null, costTenths: run?.costTenths ?? ACTION_PRICES[action] };
    }
    const run = await provider.generateText(prompt(), { images, json, signal });
    return { answer: run?.value, model: run?.model ?? null };
  } catch (error) {
    throw toolError(error, ctx);
  }
}

/** A run button's label, with the hosted price after it ("Suggest (1 cr)"). */
export function pricedLabel(label, ctx, action) {
  if (!isHosted(ctx) || ACTION_PRICES[action] === undefined) return label;
  return `${label} (${formatCredits(ACTION_PRICES[action], ctx.locale)} cr)`;
}
