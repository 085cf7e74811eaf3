// The SVG modules (sanitiser, drawing) as one classic script for pages that
// have no module loader: its exports land on `window.NuboSvg`. The
// benchmark and the browser checks inject it.
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../..', import.meta.url));

export async function svgModulesScript() {
  const { build } = await import('vite');
  const out = await build({
    configFile: false,
    logLevel: 'warn',
    root,
    build: {
      write: false,
      minify: false,
      lib: { entry: fileURLToPath(new URL('./entry.js', import.meta.url)), formats: ['iife'], name: 'NuboSvg', fileName: 'svg' },
    },
  });
  const chunks = (Array.isArray(out) ? out[0] : out).output;
  return chunks.find((c) => c.type === 'chunk').code;
}
