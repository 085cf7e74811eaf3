// Drawing an ornament with the chosen provider and inserting it on the spread.
import { fileUrl } from '../../../invoke-core/bridge.js';
import { projectStageGenerated } from '../../../invoke-core/frame.js';
import { isLightTint, ornamentInsertion, pngPrompt, pngSize, readSvgAnswer, svgDecorInput, svgPrompt, tintColour } from './ornament.js';
import {
  answerError, askHosted, askImage, askText, cleanUpOrnament, decodeGenerated, pixelsToPngDataUrl, stageDataUrl,
} from './common-adapter.js';

/** Draws an ornament with the provider; answers the result card's record. */
export async function drawOrnament({ provider, providerId, description, style, tint, format, signal }) {
  const request = { description, style, tint };
  if (providerId === 'nubo') {
    const result = await askHosted(provider, 'svg_decor', svgDecorInput(request), { signal });
    const markup = typeof result?.svgMarkup === 'string' ? result.svgMarkup : '';
    return { format: 'svg', ...readSvgAnswer(markup, providerId), description, style };
  }
  if (format === 'svg') {
    const text = await askText(provider, svgPrompt(request), { signal });
    return { format: 'svg', ...readSvgAnswer(text, providerId), description, style };
  }
  const image = await askImage(provider, pngPrompt(request), { ...pngSize(), transparent: true, signal });
  let pixels;
  try {
    pixels = await decodeGenerated(image ?? {});
  } catch (error) {
    throw answerError(`The generated image cannot be decoded: ${error?.message ?? String(error)}`, providerId);
  }
  cleanUpOrnament(pixels, isLightTint(tint) ? tintColour(tint) : null);
  return { format: 'png', dataUrl: pixelsToPngDataUrl(pixels), aspect: pixels.width / pixels.height, description, style };
}

/** Inserts a drawn ornament: a PNG is staged on disk first (inline when that fails). Answers whether the album changed, null without a spread. */
export async function insertOrnament(ctx, result, { stage = projectStageGenerated, toUrl = fileUrl } = {}) {
  const document = ctx.document;
  const spread = document?.spreads?.find((s) => s.id === ctx.spreadId);
  if (!spread) return null;
  let staged = null;
  if (result.format === 'png' && ctx.desktop) {
    const written = await stageDataUrl(result.dataUrl, { stage });
    if (written) staged = { ...written, url: toUrl(written.path) };
  }
  const { layer, resources } = ornamentInsertion(document, spread, result, staged);
  return Boolean(await ctx.onAddNodes([layer], resources.length > 0 ? resources : undefined));
}
