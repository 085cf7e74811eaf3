// Where the updater dialog lives: over any root view, opened through the
// editor's dialog store (the settings menu, the menu command, Preferences).
import { useStore } from 'zustand';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { documentStore } from '../document/store.js';
import { isDocumentDirty } from '../document/store.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { feedback } from '../ui/feedback.js';
import { updaterStore } from './store.js';
import { updaterTexts } from './texts.js';
import { UpdaterDialog } from './UpdaterDialog.jsx';

export function UpdaterDialogHost() {
  const { locale } = useLanguage();
  const t = updaterTexts[locale] ?? updaterTexts.vi;
  const open = useStore(dialogStore, (s) => s.openDialog === 'updater');
  const checkRequest = useStore(dialogStore, (s) => s.updaterChecks);
  const dirty = useStore(documentStore, isDocumentDirty);
  const close = () => dialogStore.getState().setDialog(null);
  return (
    <UpdaterDialog store={updaterStore} open={open} onClose={close} locale={locale} dirty={dirty} isDesktop={isDesktopApp()} checkRequest={checkRequest}
      onCheckFailed={(error) => feedback.failure(t.errorTitle, error, { sentences: t.failures })}
      onInstallFailed={(error) => feedback.failure(t.installFailed, error, { sentences: t.failures })} />
  );
}

/** The version a newer release offers, for the settings menu's "Update to {version}…". */
export function useOfferedVersion() {
  return useStore(updaterStore, (s) => (s.status === 'available' ? s.info?.version ?? null : null));
}
