// Errors of the grading pipeline and the look registry. Each carries `name`
// (its class name) and a text `code`; screens turn codes into user texts.

/** The one error of the grading pipeline: "webgl_unavailable", "context_lost", "too_large" or "unknown_lut". */
export class ColorPipelineError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'ColorPipelineError';
    this.code = code;
  }
}

/** A `.cube` text that cannot be read, or a custom table id that may not be used. */
export class CubeLutParseError extends Error {
  constructor(message) {
    super(message);
    this.name = 'CubeLutParseError';
    this.code = 'cube_parse';
  }
}

/** A look id that no table resolves. */
export class UnknownLutError extends Error {
  constructor(lutId) {
    super(`Unknown LUT ${lutId}`);
    this.name = 'UnknownLutError';
    this.code = 'unknown_lut';
    this.lutId = lutId;
  }
}
