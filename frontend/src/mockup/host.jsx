// Where the album mockup lives: the editor's dialog "mockup" over the open
// album, with the services that draw its pages and write its picture.
import { useMemo } from 'react';
import { useStore } from 'zustand';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { documentStore } from '../document/store.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { workspaceStore } from '../editor-state/store.js';
import { feedback, toastStore } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { MockupDialog } from './MockupDialog.jsx';
import { mockupServices } from './services.js';
import { mockupTextsFor } from './texts.js';

export function MockupHost() {
  const { locale } = useLanguage();
  const open = useStore(dialogStore, (s) => s.openDialog === 'mockup');
  const document = useStore(documentStore, (s) => s.document);
  const current = useStore(workspaceStore, (s) => s.currentSpreadId);
  const services = useMemo(() => mockupServices(), []);
  if (!open || !document) return null;
  const t = mockupTextsFor(locale);
  const onExported = (result) => {
    toastStore.getState().show({
      variant: 'success', title: t.exported, message: fillText(t.savedIn, { folder: result.dir }),
      action: {
        label: t.showInFolder,
        onClick: () => services.reveal(result.path).catch((error) => feedback.failure(t.revealFailed, error, { locale })),
      },
    });
  };
  const onFailed = (error) => feedback.failure(t.exportFailed, error, { locale, sentences: { encode: t.encodeFailed, desktop_only: t.desktopOnly } });
  return (
    <MockupDialog open document={document} currentSpreadId={current} locale={locale} services={services}
      onClose={() => dialogStore.getState().setDialog(null)} onExported={onExported} onFailed={onFailed} />
  );
}
