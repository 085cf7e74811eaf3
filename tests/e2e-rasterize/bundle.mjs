// The rasterizer test page (frontend/test/render/rasterize/page) as one script
// that sets window.__checks when run, for injecting into the real window.
import { buildPageBundle } from '../e2e-shell/page-bundle.mjs';

export const buildRasterBundle = () => buildPageBundle('test/render/rasterize/page/page.jsx', 'NuboRasterChecks');
