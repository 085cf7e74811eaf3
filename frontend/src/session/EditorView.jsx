// The editor as the root view: the workspace frame on the application's
// document store with the project session's save state and indicator, back
// to the library through the leave guard, and the couple's names edited in
// the top bar.

import { EditorShell, workspaceStore, dialogStore } from '../workspace/index.js';
import { documentStore, runDocumentEdit } from '../document/store.js';
import { editProjectInfo } from '../document/commands/spreads.js';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { uiRailLabelMode } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { feedback } from '../ui/feedback.js';
import { useProjectSession } from './useProjectSession.jsx';
import { SaveIndicator } from './SaveIndicator.jsx';
import { useOfferedVersion } from '../updater/host.jsx';
import { HeldDecorationsBar } from './HeldDecorationsBar.jsx';

export function EditorView() {
  const { locale } = useLanguage();
  const railLabelMode = usePreferenceValue(uiRailLabelMode);
  const session = useProjectSession();
  const offeredVersion = useOfferedVersion();

  const rename = (key, value) =>
    runDocumentEdit(documentStore, (doc) => editProjectInfo(doc, { [key]: value }), {
      locale,
      report: (shown) => feedback[shown.level === 'warning' ? 'warning' : 'error'](shown.title, shown.message ?? null),
    });

  return (
    <>
      <EditorShell
        documentStore={documentStore}
        workspace={workspaceStore}
        dialogs={dialogStore}
        locale={locale}
        railLabelMode={railLabelMode}
        saveState={session.status === 'empty' ? 'saved' : session.status}
        saveIndicator={<SaveIndicator session={session} locale={locale} />}
        filePath={session.filePath}
        isDesktop={isDesktopApp()}
        updateVersion={offeredVersion}
        preferencesProps={{ onCheckUpdates: () => dialogStore.getState().openUpdater(), onOpenAiSettings: () => dialogStore.getState().setDialog('ai', { tab: 'settings' }) }}
        onBack={() => session.closeProject()}
        onRename={rename}
      />
      <HeldDecorationsBar locale={locale} />
    </>
  );
}
