// Vite build of the front end. The output in dist/ becomes the Brotli file
// table embedded in nubo-album (see tools/pack-table), served from nubo://localhost/.
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { pdfjsAssets } from './scripts/pdfjs-assets.mjs';

export default defineConfig({
  base: '/',
  plugins: [react(), pdfjsAssets()],
  // Module workers (pdf.js) may load further chunks.
  worker: { format: 'es' },
  build: {
    target: 'es2022',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    outDir: 'dist',
    emptyOutDir: true,
  },
});
