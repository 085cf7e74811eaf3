// The errors of the print rasterizer. Each carries a `name` equal to its class
// name and a text `code`; screens turn the codes into user texts.

/** A canvas the engine cannot hold, an oversized decoration filter, a layer that is not there. */
export class RenderError extends Error {
  constructor(code, message, nodeId = null) {
    super(message);
    this.name = 'RenderError';
    this.code = code;
    this.nodeId = nodeId;
  }
}

/** A photo's original could not be prepared for printing (a failure other than a missing or unreadable file). */
export class OriginalSourceError extends Error {
  constructor(code, originalPath, message = `Original ${originalPath} could not be prepared (${code})`) {
    super(message);
    this.name = 'OriginalSourceError';
    this.code = code;
    this.originalPath = originalPath;
  }
}

/** The vector part of a drawing could not be made into a picture. */
export class ExportSvgError extends Error {
  constructor(message, code = 'exportSvg') {
    super(message);
    this.name = 'ExportSvgError';
    this.code = code;
  }
}

const faceText = (f) => `"${f.family}" ${f.weight} ${f.style}`;

/** An embedded font that did not paint in time: the export stops rather than print a substitute. */
export class FontReadyError extends ExportSvgError {
  constructor(faces) {
    super(`Embedded font ${faces.map((f) => `${faceText(f)} (${f.inked} inked px)`).join(', ')} did not paint within 5 s; the export stopped instead of printing a substitute font`, 'fontNotReady');
    this.name = 'FontReadyError';
    this.faces = faces;
  }
}

/** A face that offers no character to prove it painted. */
export class FontSentinelError extends Error {
  constructor(family, weight, style) {
    super(`Font "${family}" (${weight} ${style}) has no visible character to confirm it loaded, so the export cannot verify that this face is used`);
    this.name = 'FontSentinelError';
    this.code = 'fontSentinel';
    this.family = family;
  }
}

/** The print renderer module could not be loaded. */
export class RendererUnavailableError extends Error {
  constructor(message) {
    super(`The print renderer could not be loaded: ${message}`);
    this.name = 'RendererUnavailableError';
    this.code = 'rendererUnavailable';
  }
}

/** An AbortError (a DOMException where the page has one). */
export function abortError(message) {
  if (typeof globalThis.DOMException === 'function') return new DOMException(message, 'AbortError');
  const error = new Error(message);
  error.name = 'AbortError';
  return error;
}

export const RENDER_ABORTED = 'Rendering was aborted';
export const THUMBNAIL_ABORTED = 'Thumbnail no longer requested';

export const isAbortError = (error) => error?.name === 'AbortError';
