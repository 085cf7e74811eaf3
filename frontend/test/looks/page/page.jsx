// The Looks tab on its own in a page, for the Chromium tests: the panel over
// a document store and a workspace store, the toast host, and hooks to read
// the stores and the toasts shown, to answer colour measurements and to
// grade pictures.
import { createRoot } from 'react-dom/client';
import { createStore } from 'zustand/vanilla';
import '../../../src/ui/theme.css';
import { createDocumentStore } from '../../../src/document/store.js';
import { createWorkspaceStore } from '../../../src/editor-state/store.js';
import { LooksPanel } from '../../../src/looks/LooksPanel.jsx';
import { ToastHost, toastStore } from '../../../src/ui/index.js';
import { currentCardDrag } from '../../../src/looks/drag.js';
import { gradeRenderer } from '../../../src/color/grade-renderer.js';
import { pixelsOf } from '../../../src/color/grade-canvas.js';
import { resolveLook } from '../../../src/color/lut-registry.js';
import { vaultLook } from '../../../src/looks/catalog.js';
import { gradeImageData } from '../../../src/color/grade-software.js';

const documentStore = createDocumentStore();
const workspace = createWorkspaceStore({ getDocument: () => documentStore.getState().document });
const root = createRoot(document.getElementById('root'));
const pending = [];
const answers = createStore(() => ({ calls: 0 }));
// Every toast shown since the last clear, in order: a notice times out after
// a few seconds, and a page busy grading previews may answer a poll later.
let shownToasts = [];
toastStore.subscribe((state, prev) => {
  for (const t of state.toasts) if (!prev.toasts.includes(t)) shownToasts.push([t.variant, t.title, t.message]);
});

/** Measurements wait for the test to answer them, in order. */
const compute = (referencePaths, targetPath) => new Promise((resolve, reject) => {
  pending.push({ referencePaths, targetPath, resolve, reject });
  answers.setState({ calls: answers.getState().calls + 1 });
});

window.__looks = {
  documentStore,
  workspace,
  mount(doc, { locale = 'vi', isDesktop = true, selection = [] } = {}) {
    if (doc) documentStore.getState().load(doc);
    else documentStore.getState().close();
    workspace.getState().reconcile(documentStore.getState().document, { sessionId: documentStore.getState().sessionId });
    if (doc) workspace.setState({ currentSpreadId: doc.currentSpreadId, selectedNodeIds: selection });
    root.render(
      <>
        <LooksPanel documentStore={documentStore} workspace={workspace} locale={locale} isDesktop={isDesktop} matchCompute={compute} />
        <ToastHost />
      </>,
    );
  },
  select: (ids) => workspace.setState({ selectedNodeIds: ids }),
  toasts: () => shownToasts,
  clearToasts: () => {
    shownToasts = [];
    toastStore.getState().clear();
  },
  doc: () => documentStore.getState().document,
  history: () => ({ canUndo: documentStore.getState().canUndo, undoLabel: documentStore.getState().undoLabel }),
  undo: () => documentStore.getState().undo(),
  measurements: () => pending.map((p) => [p.referencePaths, p.targetPath]),
  answer: (i, value) => pending[i].resolve(value),
  drag: () => {
    const p = currentCardDrag();
    return p ? { kind: p.kind, data: p.data, label: p.label, apply: typeof p.apply } : null;
  },
  /** The ramp graded with each vault look on the GPU (and in software), as plain byte arrays. */
  async gradeVaultRamp(ids, ramp) {
    const canvas = document.createElement('canvas');
    canvas.width = ramp.width;
    canvas.height = ramp.height;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(ramp.data), ramp.width, ramp.height), 0, 0);
    const out = [];
    for (const id of ids) {
      const look = await resolveLook(vaultLook(id));
      const gpu = pixelsOf(gradeRenderer.renderGraded(canvas, ramp.width, ramp.height, { ...look.patch })).data;
      const soft = gradeImageData({ width: ramp.width, height: ramp.height, data: new Uint8ClampedArray(ramp.data) }, { ...look.patch }).data;
      out.push({ gpu: [...gpu], soft: [...soft] });
    }
    return { engine: gradeRenderer.capabilities().engine, out };
  },
};
