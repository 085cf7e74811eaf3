// The grading test page (frontend/test/color/page) as one script that sets
// window.__checks when run, for injecting into the real window's page.
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));

export async function buildChecksBundle() {
  const { build } = await import(pathToFileURL(join(frontend, 'node_modules/vite/dist/node/index.js')).href);
  const out = await build({
    configFile: false,
    root: frontend,
    logLevel: 'warn',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      lib: { entry: join(frontend, 'test/color/page/page.jsx'), formats: ['iife'], name: 'NuboGradeChecks', fileName: 'checks' },
    },
  });
  return (Array.isArray(out) ? out[0] : out).output.find((o) => o.type === 'chunk').code;
}
