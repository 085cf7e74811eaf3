// Where the client presentation lives: the editor's dialog "presentation",
// over the open album; a page shown becomes the editor's current spread.
import { useStore } from 'zustand';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { documentStore } from '../document/store.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { workspaceStore } from '../editor-state/store.js';
import { PresentationDialog } from './PresentationDialog.jsx';

export function PresentationHost() {
  const { locale } = useLanguage();
  const open = useStore(dialogStore, (s) => s.openDialog === 'presentation');
  const document = useStore(documentStore, (s) => s.document);
  const current = useStore(workspaceStore, (s) => s.currentSpreadId);
  if (!open || !document) return null;
  return (
    <PresentationDialog open document={document} currentSpreadId={current} locale={locale}
      onClose={() => dialogStore.getState().setDialog(null)}
      onSpread={(id) => workspaceStore.getState().openSpread(id)} />
  );
}
