// Drawing an ornament with the chosen provider and inserting it on the spread.
import { AiError } from '../../../invoke-core/ai/errors.js';
import { projectStageGenerated } from '../../../invoke-core/frame.js';
import { isDesktopApp } from '../../../invoke-core/bridge.js';
import { askProvider, cleanUpGeneratedImage, stageGeneratedImage, toolError } from '../common/index.js';
import { isLightTint, ornamentInsertion, ornamentName, pngPrompt, pngSize, readSvgAnswer, svgDecorInput, svgPrompt, tintColour } from './ornament.js';

/** Draws an ornament with the page's provider; answers the result card's record. */
export async function drawOrnament(ctx, { description, style, tint, format, signal }) {
  const request = { description, style, tint };
  const providerId = ctx.providerId;
  if (providerId === 'nubo' || format === 'svg') {
    const { answer } = await askProvider(ctx, {
      action: 'svg_decor', input: () => svgDecorInput(request), prompt: () => svgPrompt(request), json: false, signal,
    });
    const markup = providerId === 'nubo' ? answer?.svgMarkup : answer;
    return { format: 'svg', ...readSvgAnswer(typeof markup === 'string' ? markup : '', providerId), description, style };
  }
  let image;
  try {
    image = (await ctx.provider.generateImage(pngPrompt(request), { ...pngSize(), transparent: true, signal }))?.value;
  } catch (error) {
    throw toolError(error, ctx);
  }
  try {
    const cleaned = await cleanUpGeneratedImage(image ?? {}, { kind: 'ornament', lightTint: isLightTint(tint) ? tintColour(tint) : null });
    return { format: 'png', dataUrl: cleaned.dataUrl, aspect: cleaned.width / cleaned.height, description, style };
  } catch (error) {
    throw error instanceof AiError ? Object.assign(error, { provider: error.provider ?? providerId }) : toolError(error, ctx);
  }
}

/**
 * Inserts a drawn ornament: a PNG is staged on disk first (inline when that
 * fails). Answers whether the album changed, null without a spread.
 */
export async function insertOrnament(ctx, result, { stage = projectStageGenerated, desktop = isDesktopApp() } = {}) {
  const document = ctx.document;
  const spread = document?.spreads?.find((s) => s.id === ctx.spreadId);
  if (!spread) return null;
  const staged = result.format === 'png' ? await stageGeneratedImage(result.dataUrl, ornamentName(result.description, ctx.locale), { stage, desktop }) : null;
  const { layer, resources } = ornamentInsertion(document, spread, result, staged, ctx.locale);
  return Boolean(await ctx.onAddNodes([layer], resources.length > 0 ? resources : undefined));
}
