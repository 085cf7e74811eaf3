// Stand-in for the SVG sanitiser until the real one lands: the renderer's
// reader, shaped as the sanitiser's answer, with nothing counted as removed.

import { parseElementSvg } from '../render/element-svg.js';

export class SvgSanitizeError extends Error {
  constructor(message) {
    super(message);
    this.name = 'SvgSanitizeError';
  }
}

export class UnsafeSvgError extends Error {
  constructor(message) {
    super(message);
    this.name = 'UnsafeSvgError';
  }
}

export function sanitizeSvg(markup) {
  try {
    const record = parseElementSvg(markup);
    return { ...record, colors: [], removed: { elements: 0, attributes: 0, cssRules: 0 } };
  } catch (error) {
    throw new SvgSanitizeError(error.message);
  }
}
