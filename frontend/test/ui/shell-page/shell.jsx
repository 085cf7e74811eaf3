// The editor frame on a sample album, for the UI tests and screenshots.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import '../../../src/prefs/appearance.css';
import { LanguageProvider, useLanguage } from '../../../src/i18n/LanguageProvider.jsx';
import { createDocument, createDocumentStore, createSpread } from '../../../src/document/index.js';
import { EditorShell, workspaceStore, dialogStore } from '../../../src/workspace/index.js';
import { shortcutCaps, lookupCommand } from '../../../src/commands/registry.js';
import { commandTexts } from '../../../src/commands/texts.js';
import { startAppearance } from '../../../src/prefs/appearance.js';
import { uiRailLabelMode } from '../../../src/prefs/keys.js';
import { usePreferenceValue } from '../../../src/prefs/react.js';

const params = new URLSearchParams(location.search);
const doc = createDocument({ innerSpreadCount: 6, dpi: 300, pageWidthMm: 350, pageHeightMm: 250, groomName: 'Nguyễn Đức Thịnh', brideName: 'Trần Ngọc Ánh', weddingDate: '2026-11-28' });
doc.spreads.push(createSpread(doc, 'social', { pixelSize: { width: 1080, height: 1350 } }));
const documentStore = createDocumentStore();
documentStore.getState().load(doc);
startAppearance();

window.__shell = { workspaceStore, dialogStore, documentStore, dropped: [] };

function Shell() {
  const { locale } = useLanguage();
  const railLabelMode = usePreferenceValue(uiRailLabelMode);
  const labels = (commandTexts[locale] ?? commandTexts.vi).labels;
  const commands = {
    caps: (id) => { try { return shortcutCaps(id, locale) ?? []; } catch { return []; } },
    label: (id) => labels[id] ?? id,
    has: (id) => { try { return Boolean(lookupCommand(id)) && ['fit', 'actual-size'].includes(id); } catch { return false; } },
    run: (id) => {
      const ws = workspaceStore.getState();
      if (id === 'toggle-browser') ws.togglePanelCollapsed('left');
      else if (id === 'toggle-inspector') ws.togglePanelCollapsed('right');
      else if (id === 'swap-panels') ws.setPanel('swapSides', !ws.panels.swapSides);
      else if (id === 'toggle-page-strip') ws.togglePanel('bottom');
      else if (id === 'fit') ws.fitToView();
    },
  };
  return (
    <EditorShell documentStore={documentStore} commands={commands} locale={locale} railLabelMode={railLabelMode}
      saveState={params.get('save') ?? 'saved'} isDesktop={params.get('desktop') === '1'}
      onDropPaths={(paths) => window.__shell.dropped.push(paths)} filePath="/home/anh/Albums/Cưới Thịnh & Ánh.nubo" />
  );
}

createRoot(document.getElementById('root')).render(<StrictMode><LanguageProvider><Shell /></LanguageProvider></StrictMode>);
