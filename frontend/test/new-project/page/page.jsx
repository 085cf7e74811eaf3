// The new-project dialog over an empty start screen, and the Preferences
// dialog on an open album (?view=prefs), for the screen tests.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import '../../../src/workspace/shell.css';
import { LanguageProvider, useLanguage } from '../../../src/i18n/LanguageProvider.jsx';
import { ToastHost } from '../../../src/ui/index.js';
import { documentStore } from '../../../src/document/store.js';
import { workspaceStore } from '../../../src/editor-state/store.js';
import { projectPersistence } from '../../../src/persistence/controller.js';
import { NewProjectDialogHost, openNewProjectDialog, newProjectDialogStore } from '../../../src/new-project/index.js';
import { createDocument } from '../../../src/document/model.js';
import { PreferencesDialog } from '../../../src/workspace/PreferencesDialog.jsx';
import { dialogStore } from '../../../src/editor-state/dialogs.js';
import { autoDesignStore } from '../../../src/layouts/actions.js';

const params = new URLSearchParams(location.search);
window.__np = { documentStore, workspaceStore, dialogStore, openNewProjectDialog, newProjectDialogStore, persistence: () => projectPersistence(), autoDesignStore };

if (params.get('view') === 'prefs') {
  documentStore.getState().load(createDocument({
    name: 'Cưới Minh & Ngọc', groomName: 'Minh', brideName: 'Ngọc', weddingDate: params.get('date') ?? '28.11.2026',
    dpi: 300, bleedMm: 3, safeZoneMm: 10, pageWidthMm: 250, pageHeightMm: 350, innerSpreadCount: 2,
  }));
  dialogStore.getState().openPreferences('document');
}

function Prefs() {
  const { locale } = useLanguage();
  return <PreferencesDialog dialogs={dialogStore} locale={locale} document={documentStore.getState().document} />;
}

function Start() {
  const { locale } = useLanguage();
  return (
    <main style={{ padding: 24 }} data-locale={locale}>
      <button type="button" data-testid="open-album" onClick={() => openNewProjectDialog({ surface: 'album' })}>New album</button>
      <button type="button" data-testid="open-quick" onClick={() => openNewProjectDialog({ surface: 'album', quickDesign: true })}>Quick album</button>
      <button type="button" data-testid="open-social" onClick={() => openNewProjectDialog({ surface: 'social' })}>Social</button>
      <button type="button" data-testid="open-slide" onClick={() => openNewProjectDialog({ surface: 'slide' })}>Slideshow</button>
    </main>
  );
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <LanguageProvider>
      <Start />
      {params.get('view') === 'prefs' && <Prefs />}
      <NewProjectDialogHost />
      <ToastHost />
    </LanguageProvider>
  </StrictMode>,
);
