// A test page of the front end (its entry module) built as one script that
// runs in the real window's page when injected through WebKitWebDriver.
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const frontend = fileURLToPath(new URL('../../frontend/', import.meta.url));

/** The script of `entry` (a path inside frontend/), one IIFE named `name`, without chunks loaded later. */
export async function buildPageBundle(entry, name) {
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
      rolldownOptions: { output: { codeSplitting: false } },
      lib: { entry: join(frontend, entry), formats: ['iife'], name, fileName: 'checks' },
    },
  });
  return (Array.isArray(out) ? out[0] : out).output.find((o) => o.type === 'chunk').code;
}
