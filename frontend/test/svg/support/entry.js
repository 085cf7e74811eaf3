// Everything the page-side SVG checks call, for bundle.js.
export * from '../../../src/svg/sanitize.js';
export * from '../../../src/svg/draw.js';
