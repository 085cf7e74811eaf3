// The slide module on its own in a page, for the Chromium tests: the stage,
// browser and inspector over a document store, the MP4 dialog, the toasts,
// and the colour matrices next to the engine's own canvas filters.
import { createRoot } from 'react-dom/client';
import { useStore } from 'zustand';
import '../../../src/ui/theme.css';
import { createDocumentStore } from '../../../src/document/store.js';
import { dialogStore } from '../../../src/editor-state/dialogs.js';
import { ToastHost, toastStore } from '../../../src/ui/index.js';
import { SlideStage, SlideBrowser, SlideInspector, slidePlayer } from '../../../src/slideshow/SlideWorkspace.jsx';
import { VideoExportDialog } from '../../../src/slideshow/VideoExportDialog.jsx';
import { slideWorkspace } from '../../../src/slideshow/store.js';
import { filterMatrices, applyMatrices } from '../../../src/slideshow/color-matrix.js';
import { clipColorFilter } from '../../../src/slideshow/timeline.js';
import { SlideRenderCache } from '../../../src/slideshow/cache.js';
import { drawSlideFrame } from '../../../src/slideshow/draw.js';
import '../../../src/prefs/appearance.css';
import { installEditRouting } from '../../../src/commands/edit-regions.js';
import { browserMenuKeyListener } from '../../../src/commands/menu.js';

const documentStore = createDocumentStore();
// Select All, Copy, Cut and Paste reach the focused region as in the application's page;
// the key listener stands in for the native menu's accelerators (Ctrl+A is its Select All).
installEditRouting(window);
window.addEventListener('keydown', browserMenuKeyListener());

const root = createRoot(document.getElementById('root'));
let shownToasts = [];
toastStore.subscribe((state, prev) => {
  for (const t of state.toasts) if (!prev.toasts.includes(t)) shownToasts.push([t.variant, t.title, t.message]);
});

function Page({ locale, isDesktop, services }) {
  const open = useStore(dialogStore, (s) => s.openDialog === 'export');
  const doc = useStore(documentStore, (s) => s.document);
  return (
    <>
      <div style={{ width: 260, overflow: 'auto' }}><SlideBrowser documentStore={documentStore} locale={locale} isDesktop={isDesktop} /></div>
      <div style={{ flex: 1, minWidth: 0, height: 700 }}><SlideStage documentStore={documentStore} dialogs={dialogStore} locale={locale} isDesktop={isDesktop} /></div>
      <div style={{ width: 240, overflow: 'auto' }}><SlideInspector documentStore={documentStore} locale={locale} tab={slideWorkspace.getState().rightTab} /></div>
      <VideoExportDialog open={open} onClose={() => dialogStore.getState().setDialog(null)} document={doc} locale={locale} services={services} />
      <ToastHost />
    </>
  );
}

/** A gradient with every hue, grey ramps and saturated corners. */
function sourceCanvas(w = 64, h = 48) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d');
  const img = ctx.createImageData(w, h);
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      const i = (y * w + x) * 4;
      img.data[i] = Math.round((x / (w - 1)) * 255);
      img.data[i + 1] = Math.round((y / (h - 1)) * 255);
      img.data[i + 2] = (x * 37 + y * 11) % 256;
      img.data[i + 3] = 255;
    }
  }
  ctx.putImageData(img, 0, 0);
  return c;
}

window.__slide = {
  documentStore,
  workspace: slideWorkspace,
  player: () => slidePlayer(),
  mount(doc, { locale = 'vi', isDesktop = false, useFakeServices = false } = {}) {
    documentStore.getState().load(doc);
    const services = useFakeServices ? window.__slideServices ?? null : null;
    root.render(<Page locale={locale} isDesktop={isDesktop} services={services} />);
  },
  doc: () => documentStore.getState().document,
  toasts: () => shownToasts,
  /**
   * Draws the image logo of each case ({frame, scale, logo}) alone on a
   * black frame from a white 200 × 100 picture: → [{box [x0, y0, x1, y1] of
   * the lit pixels in frame pixels, level (the brightest red)}].
   */
  async drawLogos(cases) {
    const picture = document.createElement('canvas');
    picture.width = 200;
    picture.height = 100;
    const pctx = picture.getContext('2d');
    pctx.fillStyle = '#fff';
    pctx.fillRect(0, 0, 200, 100);
    const out = [];
    for (const { frame, scale = 1, logo } of cases) {
      const show = { id: 's', clips: [], music: [], logo: { enabled: true, kind: 'image', imagePath: '/logo.png', imageName: 'logo.png', ...logo } };
      const cache = new SlideRenderCache({ frame, scale, loader: { load: async () => { throw new Error('no clips'); } }, loadImage: async () => picture });
      cache.setDocument({}, show);
      const state = { tMs: 0, layers: [], logoAlpha: show.logo.opacity };
      await cache.ensure(state);
      const size = cache.renderSize();
      const c = document.createElement('canvas');
      c.width = size.width;
      c.height = size.height;
      const ctx = c.getContext('2d', { willReadFrequently: true });
      drawSlideFrame(ctx, state, cache);
      const data = ctx.getImageData(0, 0, c.width, c.height).data;
      let [x0, y0, x1, y1, level] = [Infinity, Infinity, -1, -1, 0];
      for (let y = 0; y < c.height; y += 1) {
        for (let x = 0; x < c.width; x += 1) {
          const r = data[(y * c.width + x) * 4];
          if (r > 8) {
            x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x + 1); y1 = Math.max(y1, y + 1);
            level = Math.max(level, r);
          }
        }
      }
      cache.dispose();
      out.push({ box: level ? [x0, y0, x1, y1].map((v) => v / scale) : null, level });
    }
    return out;
  },
  /** The largest channel difference between the engine's ctx.filter and our matrices, per filter list. */
  compareFilters(colors) {
    const src = sourceCanvas();
    const out = {};
    for (const color of colors) {
      const filter = clipColorFilter(color);
      const c = document.createElement('canvas');
      c.width = src.width;
      c.height = src.height;
      const ctx = c.getContext('2d', { willReadFrequently: true });
      ctx.filter = filter;
      ctx.drawImage(src, 0, 0);
      const engine = ctx.getImageData(0, 0, c.width, c.height).data;
      const ours = src.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      applyMatrices(ours, filterMatrices(filter));
      let max = 0;
      for (let i = 0; i < ours.length; i += 1) max = Math.max(max, Math.abs(ours[i] - engine[i]));
      out[filter] = max;
    }
    return out;
  },
};
