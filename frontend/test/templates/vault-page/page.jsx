// The Vault panel on its own in a page, for the Chromium tests: a document
// store, catalogs the test hands in (the first load may fail), the toasts.
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import { createDocumentStore } from '../../../src/document/store.js';
import { workspaceStore } from '../../../src/editor-state/store.js';
import { VaultPanel } from '../../../src/templates/catalog/VaultPanel.jsx';
import { TemplateCatalogLoader } from '../../../src/templates/catalog/catalog.js';
import { ToastHost, toastStore } from '../../../src/ui/index.js';
import { setPreference } from '../../../src/prefs/store.js';
import '../../../src/prefs/keys.js';

const documentStore = createDocumentStore();
const root = createRoot(document.getElementById('root'));
let shown = [];
toastStore.subscribe((state, prev) => {
  for (const t of state.toasts) if (!prev.toasts.includes(t)) shown.push([t.variant, t.title, t.message]);
});

window.__vault = {
  mount(doc, { locale = 'en', templates = [], failFirst = false, curation = false } = {}) {
    documentStore.getState().load(doc);
    workspaceStore.setState({ currentSpreadId: doc.currentSpreadId });
    setPreference('ui.curationMode', curation);
    let failing = failFirst;
    const loader = new TemplateCatalogLoader('template', async () => {
      if (failing) {
        failing = false;
        throw new Error('offline');
      }
      return { default: templates };
    }, () => {});
    const overlays = new TemplateCatalogLoader('overlay', async () => ({ default: [] }), () => {});
    root.render(<><VaultPanel documentStore={documentStore} locale={locale} isDesktop={false} templates={loader} overlays={overlays} /><ToastHost /></>);
  },
  toasts: () => shown,
  doc: () => documentStore.getState().document,
  undoLabel: () => documentStore.getState().undoLabel,
  undo: () => documentStore.getState().undo(),
};
