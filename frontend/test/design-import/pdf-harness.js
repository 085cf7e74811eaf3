// Builds the PDF page harness with the app's own Vite settings for pdf.js:
// module workers and the bundled standard fonts and character maps.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { pdfjsAssets } from '../../scripts/pdfjs-assets.mjs';

export async function buildPdfHarness() {
  const { build } = await import('vite');
  const outDir = mkdtempSync(join(tmpdir(), 'nubo-pdf-harness-'));
  await build({
    configFile: false,
    root: fileURLToPath(new URL('./pdf-page/', import.meta.url)),
    base: '/',
    logLevel: 'warn',
    plugins: [pdfjsAssets()],
    worker: { format: 'es' },
    build: { outDir, emptyOutDir: true, target: 'es2022', modulePreload: { polyfill: false } },
  });
  return outDir;
}
