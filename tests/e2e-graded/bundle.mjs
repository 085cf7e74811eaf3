// The grading test page (frontend/test/color/page) as one script that sets
// window.__checks when run, for injecting into the real window's page.
import { buildPageBundle } from '../e2e-shell/page-bundle.mjs';

export const buildChecksBundle = () => buildPageBundle('test/color/page/page.jsx', 'NuboGradeChecks');
