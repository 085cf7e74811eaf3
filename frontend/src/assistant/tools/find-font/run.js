// Asking the chosen provider which fonts a picked image shows.
import { PickedImageError, askText, prepareImage } from '../ornament/common-adapter.js';
import { FIND_FONT_IMAGE_LIMIT, FIND_FONT_PROMPT, readFontAnswer } from './font-answer.js';

/**
 * Asks the provider for the fonts in a picked image; answers the checked
 * answer. An image the page cannot decode fails as PickedImageError.
 */
export async function identifyFont({ provider, providerId, file, signal }) {
  let image;
  try {
    image = await prepareImage(file, FIND_FONT_IMAGE_LIMIT);
  } catch (error) {
    throw new PickedImageError(`The image cannot be decoded: ${error?.message ?? String(error)}`);
  }
  const text = await askText(provider, FIND_FONT_PROMPT, { images: [{ mimeType: image.mimeType, base64: image.base64 }], json: true, signal });
  return readFontAnswer(text, providerId);
}
