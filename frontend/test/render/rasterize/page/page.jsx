// The page of the rasterizer tests: in-page scenarios on window.__checks
// that build small albums, draw them through the print rasterizer and answer
// plain facts (pixels, warnings, errors, timings). The real window's lane
// injects the same file, bundled.
import '../../../../src/fonts/web-fonts.css';
import * as checks from './scenarios.js';

window.__checks = checks;
