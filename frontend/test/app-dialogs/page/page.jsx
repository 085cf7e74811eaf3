// The updater dialog, the packaging dialog and the client presentation over
// an open album, for the screen tests. The page's core is the test's fake
// bridge; pages of the presentation are drawn by a small stand-in renderer.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import '../../../src/workspace/shell.css';
import { LanguageProvider } from '../../../src/i18n/LanguageProvider.jsx';
import { ToastHost } from '../../../src/ui/index.js';
import { documentStore } from '../../../src/document/store.js';
import { workspaceStore } from '../../../src/editor-state/store.js';
import { dialogStore } from '../../../src/editor-state/dialogs.js';
import { createDocument, createTextNode } from '../../../src/document/model.js';
import { UpdaterDialogHost } from '../../../src/updater/host.jsx';
import { updaterStore } from '../../../src/updater/store.js';
import { PackageDialogHost, packagingController } from '../../../src/packaging/host.jsx';
import { PresentationHost } from '../../../src/presentation/host.jsx';
import { setPresentationRenderer } from '../../../src/presentation/render.js';

const params = new URLSearchParams(location.search);
const pages = Number(params.get('inner') ?? 3);
const doc = createDocument({
  name: 'Cưới Minh & Ngọc', groomName: 'Minh', brideName: 'Ngọc', weddingDate: '28.11.2026', location: 'Hội An',
  dpi: 300, bleedMm: 3, safeZoneMm: 10, pageWidthMm: 250, pageHeightMm: 250, innerSpreadCount: pages,
  filePath: '/home/anh/Albums/Minh Ngọc.nubo',
});
doc.spreads[1].nodes.push(createTextNode({ text: 'Minh & Ngọc', fontFamily: 'Playfair Display', fontSize: 60, transform: { x: 100, y: 100, width: 500, height: 120, rotation: 0 } }));
documentStore.getState().load(doc, { saved: params.get('dirty') !== '1' });
workspaceStore.getState().reconcile(documentStore.getState().document, { sessionId: 1, filePath: doc.filePath });

const COLORS = ['#2b2a33', '#3d3a4b', '#4a3f35', '#35403a', '#3a3245'];
function StandIn({ spread, 'aria-label': label }) {
  const i = documentStore.getState().document.spreads.findIndex((s) => s.id === spread.id);
  const w = spread.widthMm ?? 3;
  const h = spread.heightMm ?? 2;
  return (
    <svg viewBox={`0 0 ${w} ${h}`} role="img" aria-label={label} data-spread-id={spread.id}>
      <rect width={w} height={h} fill="#f7f4ee" />
      <rect x={w * 0.08} y={h * 0.1} width={w * 0.84} height={h * 0.8} fill={COLORS[i % COLORS.length]} />
      <text x={w / 2} y={h / 2} fill="#f7f4ee" fontSize={h / 10} textAnchor="middle" dominantBaseline="middle">{label}</text>
    </svg>
  );
}
setPresentationRenderer({ Live: StandIn });

window.__dialogs = { documentStore, workspaceStore, dialogStore, updaterStore, packagingController };

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <LanguageProvider>
      <main style={{ padding: 24 }}>
        <button type="button" data-testid="open-updater" onClick={() => dialogStore.getState().openUpdater()}>Updates</button>
        <button type="button" data-testid="package" onClick={() => packagingController.getState().start()}>Package</button>
        <button type="button" data-testid="present" onClick={() => dialogStore.getState().setDialog('presentation')}>Present</button>
      </main>
      <UpdaterDialogHost />
      <PackageDialogHost />
      <PresentationHost />
      <ToastHost />
    </LanguageProvider>
  </StrictMode>,
);
