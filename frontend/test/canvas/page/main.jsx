// The editor frame with the canvas, page strip and overview on a fixture
// album, for the Chromium tests: the stores are reachable from the test
// (document, selection, view state, undo depth), commands go to the fake bridge.
import { createRoot } from 'react-dom/client';
import { EditorShell } from '../../../src/workspace/EditorShell.jsx';
import { documentStore } from '../../../src/document/store.js';
import { workspaceStore } from '../../../src/editor-state/store.js';
import { dialogStore } from '../../../src/editor-state/dialogs.js';
import { canvasViewState } from '../../../src/canvas/view-state.js';
import { layerClipboard } from '../../../src/canvas/clipboard.js';
import { overviewStore, setSpreadThumbnailSource } from '../../../src/page-strip/state.js';
import { registerEditorAction } from '../../../src/canvas/actions.js';
import { setDragPayload } from '../../../src/ui/drag-payload.js';
import { runCommand } from '../../../src/commands/handlers.js';
import { toastStore } from '../../../src/ui/toast-queue.js';
import { installEditRouting } from '../../../src/commands/edit-regions.js';
import { browserMenuKeyListener } from '../../../src/commands/menu.js';
import { thumbnailQueueStats } from '../../../src/render/rasterize/thumbnails.js';
import { heldSvgImages } from '../../../src/render/rasterize/vector.js';
import '../../../src/ui/theme.css';

const params = new URLSearchParams(location.search);
const locale = params.get('locale') ?? 'en';

// A counting thumbnail source stands in for the rasterizer's: each call is one drawing of a spread's thumbnail.
const thumbnailCalls = {};
if (params.get('thumbs') === 'count') {
  setSpreadThumbnailSource((doc, spread) => {
    thumbnailCalls[spread.id] = (thumbnailCalls[spread.id] ?? 0) + 1;
    return null;
  });
}

/** A draggable tile carrying photos, as the Photos tab's grid does. */
function addDragSource(assetIds) {
  const el = document.createElement('div');
  el.id = 'drag-source';
  el.draggable = true;
  el.textContent = `${assetIds.length} photos`;
  Object.assign(el.style, { position: 'fixed', left: '4px', bottom: '30px', width: '60px', height: '40px', background: '#c96', zIndex: 9999 });
  el.addEventListener('dragstart', (e) => setDragPayload(e.dataTransfer, { kind: 'assets', data: { assetIds }, label: `${assetIds.length} photos` }));
  document.body.append(el);
}

function undoDepth() {
  const s = documentStore.getState();
  return s.historyEntries().findIndex((e) => e.stateId === s.stateId) + 1;
}

window.__canvas = {
  load(doc) {
    documentStore.getState().load(doc);
    workspaceStore.getState().reconcile(doc, { sessionId: documentStore.getState().sessionId, filePath: doc.filePath ?? null });
  },
  doc: () => documentStore.getState().document,
  spread: () => documentStore.getState().document?.spreads.find((s) => s.id === workspaceStore.getState().currentSpreadId),
  node: (id) => window.__canvas.spread()?.nodes.find((n) => n.id === id),
  undoDepth,
  undoLabel: () => documentStore.getState().undoLabel,
  transaction: () => documentStore.getState().transactionActive,
  ws: () => workspaceStore.getState(),
  view: () => canvasViewState.getState(),
  dialogs: () => dialogStore.getState(),
  overview: () => overviewStore.getState(),
  clipboardCount: () => layerClipboard.count,
  toasts: () => toastStore.getState().toasts.map((t) => ({ variant: t.variant, title: t.title, message: t.message })),
  run: (id, arg) => runCommand(id, arg),
  undo: () => documentStore.getState().undo(),
  redo: () => documentStore.getState().redo(),
  registerEditorAction,
  setDragPayload,
  addDragSource,
  thumbnailCalls: () => ({ ...thumbnailCalls }),
  thumbnailStats: () => ({ ...thumbnailQueueStats(), heldImages: heldSvgImages() }),
};

// Select All, Copy, Cut and Paste reach the focused region as in the application's page;
// the key listener stands in for the native menu's accelerators (Ctrl+A is its Select All).
installEditRouting(window);
window.addEventListener('keydown', browserMenuKeyListener());

createRoot(document.getElementById('root')).render(
  <EditorShell documentStore={documentStore} workspace={workspaceStore} dialogs={dialogStore} locale={locale} />,
);
