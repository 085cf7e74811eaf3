// What the tools share: images prepared for sending, picked images, JSON
// answers read and clamped, generated images cleaned up, and staging.
export {
  readJsonAnswer, answerObject, isPlainObject, cleanString, clampNumber, pickEnum, normaliseColour, wholeNumberIn,
} from './json.js';
export { SEND_LIMITS, SEND_JPEG_QUALITY, SEND_MIME_TYPE, sendSize, prepareImageForSending, photoProxyUrl, preparePhotoForSending } from './prepare.js';
export {
  MAX_PICKED_BYTES, PICKED_IMAGE_TYPES, NATIVE_DECODED_TYPES, PICKED_IMAGE_ACCEPT, PickedImageError, typeOfName, checkPickedFile,
  openPickedFile, openPickedPath, chooseImages, releasePicked,
} from './picked.js';
export { ALPHA_FLOOR, backgroundOf, isLightColour, cleanUpPixels, letteringCropBox, cleanUpGeneratedImage } from './cleanup.js';
export { stagedExtensionOf, stageGeneratedImage } from './staging.js';
export { base64Bytes, bytesBase64, parseDataUrl, imageBlobOf, decodeImageBlob } from './canvas.js';
export { commonToolTexts, commonTextsOf } from './texts.js';
export { isHosted, toolError, askProvider, pricedLabel } from './run.js';
