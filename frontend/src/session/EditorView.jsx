// The editor as the root view: the workspace frame on the application's
// document store, its command handlers and keys, and the project session
// (save state, back to the library, the session dialogs).

import { useEffect, useReducer } from 'react';
import { EditorShell, workspaceStore, dialogStore } from '../workspace/index.js';
import { documentStore, runDocumentEdit } from '../document/store.js';
import { editProjectInfo } from '../document/commands/spreads.js';
import { hasCommandHandler, runCommand, subscribeCommandHandlers } from '../commands/handlers.js';
import { shortcutCaps } from '../commands/registry.js';
import { commandLabel } from '../commands/labels.js';
import { editorShellKeyListener, registerEditorShellCommands } from '../commands/shell-keys.js';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { uiRailLabelMode } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { reportError } from '../bootstrap/feedback.js';
import { feedback } from '../ui/feedback.js';
import { useProjectSession } from './useProjectSession.jsx';
import { SaveIndicator } from './SaveIndicator.jsx';
import { EDITOR_SAVE_STATE } from './texts.js';

/** Re-renders when command handlers come and go (menu items enable and disable). */
function useCommandHandlersChanging() {
  const [, changed] = useReducer((n) => n + 1, 0);
  useEffect(() => subscribeCommandHandlers(() => changed()), []);
}

export function EditorView() {
  const { locale } = useLanguage();
  const railLabelMode = usePreferenceValue(uiRailLabelMode);
  const session = useProjectSession();
  useCommandHandlersChanging();

  useEffect(() => {
    const deps = {
      scope: () => workspaceStore.getState().activeModule,
      dialogOpen: () => dialogStore.getState().openDialog !== null,
      transactionOpen: () => documentStore.getState().transactionActive,
      hasDocument: () => documentStore.getState().document !== null,
      undo: () => documentStore.getState().undo(),
      redo: () => documentStore.getState().redo(),
      selectAllLayers: () => {
        const ws = workspaceStore.getState();
        const spread = documentStore.getState().document?.spreads?.find((s) => s.id === ws.currentSpreadId);
        ws.selectNodes((spread?.nodes ?? []).map((n) => n.id));
      },
      reportError,
    };
    const ws = () => workspaceStore.getState();
    const off = registerEditorShellCommands(deps, {
      'toggle-browser': () => ws().togglePanelCollapsed('left'),
      'toggle-inspector': () => ws().togglePanelCollapsed('right'),
      'toggle-page-strip': () => ws().togglePanel('bottom'),
      'swap-panels': () => ws().setPanel('swapSides', !ws().panels.swapSides),
      fit: () => ws().fitToView(),
      preferences: () => dialogStore.getState().openPreferences(),
      'shortcuts-help': () => dialogStore.getState().setDialog('shortcuts'),
    });
    const listener = editorShellKeyListener(deps);
    window.addEventListener('keydown', listener);
    return () => {
      window.removeEventListener('keydown', listener);
      off();
      dialogStore.getState().reset();
    };
  }, []);

  const commands = {
    run: (id) => runCommand(id, undefined, reportError),
    has: (id) => hasCommandHandler(id),
    caps: (id) => {
      try {
        return shortcutCaps(id, locale) ?? [];
      } catch {
        return [];
      }
    },
    label: (id) => {
      try {
        return commandLabel(id, locale) ?? id;
      } catch {
        return id;
      }
    },
  };

  const rename = (key, value) =>
    runDocumentEdit(documentStore, (doc) => editProjectInfo(doc, { [key]: value }), {
      locale,
      report: (shown) => feedback[shown.level === 'warning' ? 'warning' : 'error'](shown.title, shown.message ?? null),
    });

  return (
    <EditorShell
      documentStore={documentStore}
      workspace={workspaceStore}
      dialogs={dialogStore}
      commands={commands}
      locale={locale}
      railLabelMode={railLabelMode}
      saveState={EDITOR_SAVE_STATE[session.status] ?? 'saved'}
      saveIndicator={<SaveIndicator session={session} locale={locale} />}
      filePath={session.filePath}
      isDesktop={isDesktopApp()}
      onBack={() => session.closeProject()}
      onRename={rename}
    />
  );
}
