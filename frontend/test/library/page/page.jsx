// The start screen on its own, for the Chromium tests: commands go to the
// test's fake bridge; opening and the new-project dialog are recorded.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { LanguageProvider } from '../../../src/i18n/LanguageProvider.jsx';
import { LibraryScreen, libraryController, provideLibrarySession } from '../../../src/library/index.js';
import { createDocument, documentStore } from '../../../src/document/index.js';
import { dialogStore } from '../../../src/editor-state/dialogs.js';
import { runCommand } from '../../../src/commands/handlers.js';
import { installEditRouting } from '../../../src/commands/edit-regions.js';
import { browserMenuKeyListener } from '../../../src/commands/menu.js';

const record = { opened: [], newProject: [], backups: [] };
window.__lib = { record, controller: libraryController(), dialogStore, runCommand };

const params = new URLSearchParams(location.search);
const open = params.get('open');
if (open) {
  const doc = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 250, pageHeightMm: 350 });
  doc.filePath = open;
  documentStore.getState().load(doc);
}

provideLibrarySession({
  openProjectAt: async (path) => record.opened.push(path),
  openProjectDialog: async () => record.opened.push('dialog'),
  openBackup: async (backupPath, projectPath) => (record.backups.push(['restore', backupPath, projectPath]), true),
  restoreBackupAsCopy: async (backupPath, projectPath) => (record.backups.push(['copy', backupPath, projectPath]), true),
  openNewProjectDialog: async (options) => record.newProject.push(options),
});

// Select All, Copy, Cut and Paste reach the focused region as in the application's page;
// the key listener stands in for the native menu's accelerators (Ctrl+A is its Select All).
installEditRouting(window);
window.addEventListener('keydown', browserMenuKeyListener());

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <LanguageProvider>
      <LibraryScreen />
    </LanguageProvider>
  </StrictMode>,
);
