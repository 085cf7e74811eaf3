// The errors of design import and of switching a text bitmap to live text.
// Each carries a `code` the screens turn into their own sentence; `message`
// is the technical text shown under Details.

export const PSD_READ_ERROR_CODES = Object.freeze([
  'notPsd', 'unsupportedColorMode', 'unsupportedBitDepth', 'tooLarge', 'tooManyLayers', 'noVisibleLayers', 'parseFailed',
]);
export const PDF_IMPORT_ERROR_CODES = Object.freeze(['noPageSize', 'renderUnavailable', 'noPages', 'passwordProtected', 'unreadable']);
export const LIVE_TEXT_ERROR_CODES = Object.freeze(['notRasterText', 'noTextData', 'fontMissing', 'fontLoadFailed']);

export class PsdReadError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'PsdReadError';
    this.code = code;
  }
}

export class PdfImportError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'PdfImportError';
    this.code = code;
  }
}

export class LiveTextSwitchError extends Error {
  constructor(code, message, fonts = []) {
    super(message);
    this.name = 'LiveTextSwitchError';
    this.code = code;
    this.fonts = [...fonts];
  }
}
