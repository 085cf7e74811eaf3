// The export dialogs over a small album (or a social document with ?view=social)
// for the screen tests. The renderer draws a plain picture of the asked size;
// the backend is the test's fake bridge. ?missing=1 adds a frame whose photo
// is gone.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import { LanguageProvider, useLanguage } from '../../../src/i18n/LanguageProvider.jsx';
import { createDocument, createPhotoNode, createSpread, printSurfaceGeometry, spreadSurfaceKind } from '../../../src/document/model.js';
import { AlbumExportDialog } from '../../../src/export/AlbumExportDialog.jsx';
import { outputFrame, pixelRect } from '../../../src/render/rasterize/frame.js';
import { layerVisualBounds } from '../../../src/render/scene.js';
import { SocialExportDialog } from '../../../src/export/SocialExportDialog.jsx';
import { NativeError } from '../../../src/invoke-core/native-error.js';

const params = new URLSearchParams(location.search);
const jumps = [];
window.__exp = { jumps, renders: 0 };

function albumDocument() {
  const doc = createDocument({ name: 'Lan & Minh', dpi: 300, bleedMm: 3, safeZoneMm: 10, pageWidthMm: 250, pageHeightMm: 350, innerSpreadCount: 2 });
  doc.assets = [{ id: 'soft', name: 'soft.jpg', originalPath: '/photos/soft.jpg', width: 1772, height: 1772, rating: 0, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '' }];
  const photo = { ...createPhotoNode({ name: 'Portrait', assetId: 'soft', transform: { x: 60, y: 60, width: 900, height: 900, rotation: 0 } }), id: 'node-soft' };
  const nodes = [photo];
  if (params.get('missing') === '1') nodes.push({ ...createPhotoNode({ name: 'Lost', assetId: 'gone', transform: { x: 800, y: 60, width: 300, height: 300, rotation: 0 } }), id: 'node-lost', zIndex: 1 });
  doc.spreads = doc.spreads.map((s, i) => (i === 1 ? { ...s, nodes } : s));
  return doc;
}

function socialDocument() {
  const doc = createDocument({ name: 'Tiệc', dpi: 300, bleedMm: 0, pageWidthMm: 200, pageHeightMm: 200, firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1350 } } });
  const carousel = { ...createSpread(doc, 'social', { pixelSize: { width: 2160, height: 1080 } }), social: { postId: 'post-car', presetId: 'custom', carousel: true, connected: true, slides: 2 } };
  return { ...doc, spreads: [...doc.spreads, carousel] };
}

// A picture of exactly the export size: a warm field with a dark band.
const renderer = {
  async rasterizeSpread(doc, spread, options) {
    window.__exp.renders += 1;
    if (options.signal?.aborted) throw Object.assign(new Error('Export cancelled'), { name: 'AbortError' });
    let w;
    let h;
    if (spread.surface === 'social') {
      w = spread.widthPx;
      h = spread.heightPx;
    } else {
      const g = printSurfaceGeometry(doc, spreadSurfaceKind(spread));
      const size = options.area === 'bleed' ? g.exportFullPx : g.exportTrimPx;
      w = size.width;
      h = size.height;
    }
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const ctx = c.getContext('2d');
    ctx.fillStyle = '#d9a07a';
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = '#203040';
    ctx.fillRect(0, Math.round(h / 3), w, Math.round(h / 3));
    options.onWarning?.({ code: 'lutUnavailable', spreadId: spread.id, nodeId: 'node-soft', subject: 'warm-film' });
    options.onWarning?.({ code: 'layerDrawnAtLowerResolution', spreadId: spread.id, nodeId: 'leak', subject: 'Vệt sáng', effectiveDpi: 172 });
    await new Promise((r) => setTimeout(r, Number(params.get('renderDelay') ?? 0)));
    return { canvas: c, widthPx: w, heightPx: h };
  },
};

/** A canvas of w × h filled with `color`. */
function filled(w, h, color) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d');
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, w, h);
  return c;
}

// The background and each layer for the PSD export: plain fills of their pixel rectangles.
renderer.rasterizeBackground = async (doc, spread, options) => {
  const f = outputFrame(doc, spread, options);
  return { canvas: filled(f.widthPx, f.heightPx, '#f4ede4'), widthPx: f.widthPx, heightPx: f.heightPx };
};
renderer.rasterizeLayer = async (doc, spread, nodeId, options) => {
  if (options.layerPart === 'subject') return null;
  const layer = spread.nodes.find((n) => n.id === nodeId);
  const r = pixelRect(outputFrame(doc, spread, options), layerVisualBounds(layer, doc.assets.find((a) => a.id === layer.assetId)));
  return r && { nodeId, canvas: filled(r.width, r.height, '#7a4a3a'), left: r.left, top: r.top, widthPx: r.width, heightPx: r.height };
};

const services = {
  chooseFolder: async () => params.get('folder') ?? '/home/user/Exports',
  checkOriginals: async () => {
    if (params.get('originals') === 'fail') throw new NativeError('check_modified_originals', 'contract_violation', 'invalid args `assets` for command `check_modified_originals`');
    return new Map();
  },
  recordUsage: async (d) => { window.__exp.usage = d; },
  resetLostContext: () => {},
  ...(params.get('desktop') === '0' ? { desktop: () => false } : {}),
};

function Page() {
  const { locale } = useLanguage();
  const [open, setOpen] = useState(true);
  // A run put away keeps the dialog mounted as a panel, as the editor does.
  const [kept, setKept] = useState(false);
  const [doc] = useState(() => (params.get('view') === 'social' ? socialDocument() : albumDocument()));
  return (
    <main style={{ padding: 24 }}>
      <button type="button" data-testid="reopen" onClick={() => setOpen(true)}>Open</button>
      {params.get('view') === 'social'
        ? <SocialExportDialog open={open} onClose={() => setOpen(false)} document={doc} currentPostId="post-car" selectedPostIds={[]} renderer={renderer} services={services} locale={locale} />
        : (open || kept) && <AlbumExportDialog open={open} minimised={!open} onClose={() => { setKept(false); setOpen(false); }}
            onMinimise={() => { setKept(true); setOpen(false); }} onRestore={() => setOpen(true)} onDismiss={() => setKept(false)}
            document={doc} currentSpreadId={doc.spreads[1].id} renderer={renderer}
            onJumpToIssue={(s, n) => jumps.push([s, n])} services={services} locale={locale} />}
    </main>
  );
}

createRoot(document.getElementById('root')).render(<StrictMode><LanguageProvider><Page /></LanguageProvider></StrictMode>);
