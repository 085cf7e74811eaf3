// The mockup modules bundled as one classic script (window.NuboMockup).
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../..', import.meta.url));

export async function mockupModulesScript() {
  const { build } = await import('vite');
  const out = await build({
    configFile: false,
    logLevel: 'warn',
    root,
    build: {
      write: false,
      minify: false,
      lib: { entry: fileURLToPath(new URL('./entry.js', import.meta.url)), formats: ['iife'], name: 'NuboMockup', fileName: 'mockup' },
    },
  });
  return (Array.isArray(out) ? out[0] : out).output.find((c) => c.type === 'chunk').code;
}
