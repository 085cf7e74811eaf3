// Asking the chosen provider which fonts a picked image shows.
import { PickedImageError, askProvider, prepareImageForSending, SEND_LIMITS } from '../common/index.js';
import { FIND_FONT_PROMPT, readFontAnswer } from './font-answer.js';

/**
 * Asks the page's provider for the fonts in a picked image (a held image's
 * address); answers the checked answer. An image that cannot be decoded
 * fails as PickedImageError.
 */
export async function identifyFont(ctx, imageUrl, { signal } = {}) {
  let image;
  try {
    image = await prepareImageForSending(imageUrl, SEND_LIMITS['find-font']);
  } catch (error) {
    throw new PickedImageError(`The image cannot be decoded: ${error?.message ?? String(error)}`);
  }
  const { answer } = await askProvider(ctx, {
    prompt: () => FIND_FONT_PROMPT, images: [{ mimeType: image.mimeType, base64: image.base64 }], json: true, signal,
  });
  return readFontAnswer(typeof answer === 'string' ? answer : JSON.stringify(answer ?? null), ctx.providerId);
}
