// The new-project dialog over an empty start screen, and the Preferences
// dialog on an open album (?view=prefs), for the screen tests.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import { LanguageProvider, useLanguage } from '../../../src/i18n/LanguageProvider.jsx';
import { ToastHost } from '../../../src/ui/index.js';
import { documentStore } from '../../../src/document/store.js';
import { workspaceStore } from '../../../src/workspace/store.js';
import { projectPersistence } from '../../../src/persistence/controller.js';
import { NewProjectDialogHost, openNewProjectDialog, newProjectDialogStore } from '../../../src/new-project/index.js';

window.__np = { documentStore, workspaceStore, openNewProjectDialog, newProjectDialogStore, persistence: () => projectPersistence() };

function Start() {
  const { locale } = useLanguage();
  return (
    <main style={{ padding: 24 }} data-locale={locale}>
      <button type="button" data-testid="open-album" onClick={() => openNewProjectDialog({ surface: 'album' })}>New album</button>
      <button type="button" data-testid="open-quick" onClick={() => openNewProjectDialog({ surface: 'album', quickDesign: true })}>Quick album</button>
      <button type="button" data-testid="open-social" onClick={() => openNewProjectDialog({ surface: 'social' })}>Social</button>
    </main>
  );
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <LanguageProvider>
      <Start />
      <NewProjectDialogHost />
      <ToastHost />
    </LanguageProvider>
  </StrictMode>,
);
