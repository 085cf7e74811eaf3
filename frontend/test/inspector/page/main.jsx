// The editor frame with the Inspector on a fixture album, for the Chromium
// tests: the stores are reachable from the test, and the vision commands go
// to a fake whose answers the test sets (window.__inspector.answers).
import { createRoot } from 'react-dom/client';
import { EditorShell } from '../../../src/workspace/EditorShell.jsx';
import { documentStore } from '../../../src/document/store.js';
import { workspaceStore } from '../../../src/editor-state/store.js';
import { dialogStore } from '../../../src/editor-state/dialogs.js';
import { canvasViewState } from '../../../src/canvas/view-state.js';
import { inspectorUiState } from '../../../src/inspector/model.js';
import { toastStore } from '../../../src/ui/toast-queue.js';
import { ensureFontRegistry, registerFace } from '../../../src/fonts/registry.js';
import '../../../src/ui/theme.css';

const params = new URLSearchParams(location.search);
const locale = params.get('locale') ?? 'en';
ensureFontRegistry();

const calls = [];
const answers = {};
const services = {
  async invoke(command, args) {
    calls.push({ command, args });
    const answer = answers[command];
    if (!answer) throw Object.assign(new Error(`${command} has no fake answer`), { code: 'internal' });
    if (answer.error) throw Object.assign(new Error(answer.error.message), { code: answer.error.code });
    return answer;
  },
  displayUrl: (path) => `/asset/${encodeURIComponent(path)}`,
};

function undoDepth() {
  const s = documentStore.getState();
  return s.historyEntries().findIndex((e) => e.stateId === s.stateId) + 1;
}

window.__inspector = {
  load(doc) {
    documentStore.getState().load(doc);
    workspaceStore.getState().reconcile(doc, { sessionId: documentStore.getState().sessionId, filePath: doc.filePath ?? null });
  },
  doc: () => documentStore.getState().document,
  spread: () => documentStore.getState().document?.spreads.find((s) => s.id === workspaceStore.getState().currentSpreadId),
  node: (id) => window.__inspector.spread()?.nodes.find((n) => n.id === id),
  select: (ids) => workspaceStore.getState().selectNodes(ids),
  tab: (id) => workspaceStore.getState().setRightTab(id),
  leftTab: (id) => workspaceStore.getState().setLeftTab(id),
  module: (m) => workspaceStore.getState().setActiveModule(m),
  anchor: (id) => workspaceStore.getState().setAnchorNode(id),
  undoDepth,
  undoLabel: () => documentStore.getState().undoLabel,
  transaction: () => documentStore.getState().transactionActive,
  undo: () => documentStore.getState().undo(),
  view: () => canvasViewState.getState(),
  ui: () => inspectorUiState.getState(),
  toasts: () => toastStore.getState().toasts.map((t) => ({ variant: t.variant, title: t.title, message: t.message })),
  calls,
  answers,
  registerFace,
};

createRoot(document.getElementById('root')).render(
  <EditorShell documentStore={documentStore} workspace={workspaceStore} dialogs={dialogStore} locale={locale} isDesktop={params.get('desktop') === '1'}
    inspectorServices={services} />,
);
