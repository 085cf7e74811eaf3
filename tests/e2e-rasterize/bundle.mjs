// The rasterizer test page (frontend/test/render/rasterize/page) as one script
// that sets window.__checks when run, for injecting into the real window.
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));

export async function buildRasterBundle() {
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
      // one script: the markup renderer is imported on demand elsewhere, inline here
      rolldownOptions: { output: { codeSplitting: false } },
      lib: { entry: join(frontend, 'test/render/rasterize/page/page.jsx'), formats: ['iife'], name: 'NuboRasterChecks', fileName: 'checks' },
    },
  });
  return (Array.isArray(out) ? out[0] : out).output.find((o) => o.type === 'chunk').code;
}
