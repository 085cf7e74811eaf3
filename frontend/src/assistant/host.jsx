// Where the assistant lives: the editor's dialog "ai" over the open album,
// with the preferences, the chosen provider, the album callbacks and the
// move of an old plain key into the keyring.
import { useEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { documentStore } from '../document/store.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { workspaceStore } from '../editor-state/store.js';
import { ACTION_PRICES, aiWalletStore } from './credits/index.js';
import { AssistantDialog } from './AssistantDialog.jsx';
import { TOOL_PAGES } from './tools/index.js';
import { createAssistantEditor } from './editor.js';
import { createHostedRunner, walletFromStore } from './hosted.js';
import { moveOldGeminiKey, readAiPreferences, writeAiPreferences } from './preferences.js';
import { createAiProvider } from './providers.js';
import { assistantTextsFor } from './texts.js';

let hostedRunner = null;
/** One hosted runner for the window: its remembered keys outlive the dialog. */
export function sharedHostedRunner() {
  hostedRunner ??= createHostedRunner({ wallet: walletFromStore(aiWalletStore), prices: ACTION_PRICES });
  return hostedRunner;
}

/** The spread the assistant works on: the shown one, else the document's current one, else the first. */
export function assistantSpreadId(document, shownId) {
  const spreads = document?.spreads ?? [];
  if (shownId && spreads.some((s) => s.id === shownId)) return shownId;
  if (document?.currentSpreadId && spreads.some((s) => s.id === document.currentSpreadId)) return document.currentSpreadId;
  return spreads[0]?.id ?? null;
}

function OpenAssistant({ locale, desktop, tab, pages }) {
  const document = useStore(documentStore, (s) => s.document);
  const shown = useStore(workspaceStore, (s) => s.currentSpreadId);
  const selectedIds = useStore(workspaceStore, (s) => s.selectedNodeIds);
  const spreadId = assistantSpreadId(document, shown);
  const [prefs, setPrefs] = useState(() => readAiPreferences());
  const [saveFailed, setSaveFailed] = useState(false);
  const [banner, setBanner] = useState(null);
  const t = assistantTextsFor(locale);

  useEffect(() => {
    if (desktop) Promise.resolve().then(() => aiWalletStore?.getState?.().refresh?.()).catch(() => {});
    let alive = true;
    moveOldGeminiKey({ desktop }).then((outcome) => {
      if (!alive) return;
      if (outcome === 'outside') setBanner('outside');
      else if (outcome === 'failed') setBanner('failed');
    });
    return () => { alive = false; };
  }, [desktop]);

  const onPrefs = (next) => {
    setPrefs(next);
    try {
      writeAiPreferences(next);
      setSaveFailed(false);
    } catch {
      setSaveFailed(true);
    }
  };
  const spreadRef = useMemo(() => ({ id: spreadId }), []); // eslint-disable-line react-hooks/exhaustive-deps
  spreadRef.id = spreadId;
  const editor = useMemo(() => createAssistantEditor({ documentStore, workspaceStore, spreadId: () => spreadRef.id }), [spreadRef]);
  const provider = useMemo(() => createAiProvider(prefs, { hosted: sharedHostedRunner() }), [prefs]);
  const onTopup = (tenths) => aiWalletStore?.getState?.().openTopup?.(tenths ?? undefined);
  if (!document) return null;
  // The top-up dialog is mounted by the wallet's own root wrapper, above this one.
  return (
    <AssistantDialog document={document} spreadId={spreadId} selectedIds={selectedIds} editor={editor} prefs={prefs} onPrefs={onPrefs}
        prefsSaveFailed={saveFailed} provider={provider} desktop={desktop} locale={locale} initialTab={tab}
        banner={banner ? t.keyBanner[banner] : null} onTopup={onTopup} pages={pages} onClose={() => dialogStore.getState().setDialog(null)} />
  );
}

/** `pages` (tool id → Page) replaces the tool pages (screen tests). */
export function AssistantHost({ pages = TOOL_PAGES }) {
  const { locale } = useLanguage();
  const open = useStore(dialogStore, (s) => s.openDialog === 'ai');
  const tab = useStore(dialogStore, (s) => s.aiTab);
  const hasDocument = useStore(documentStore, (s) => Boolean(s.document));
  if (!open || !hasDocument) return null;
  return <OpenAssistant locale={locale} desktop={isDesktopApp()} tab={tab} pages={pages} />;
}
