// The assistant dialog over an open album, for the screen tests. The core is
// the test's fake; the "copy" page is a probe tool that asks the chosen
// provider for a title and adds it to the spread as one step (the real page
// with "?copy=real").
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import '../../../src/workspace/shell.css';
import { LanguageProvider } from '../../../src/i18n/LanguageProvider.jsx';
import { ToastHost } from '../../../src/ui/index.js';
import { documentStore } from '../../../src/document/store.js';
import { workspaceStore } from '../../../src/editor-state/store.js';
import { dialogStore } from '../../../src/editor-state/dialogs.js';
import { createDocument, createTextNode } from '../../../src/document/model.js';
import { AssistantHost } from '../../../src/assistant/host.jsx';
import { TOOL_PAGES } from '../../../src/assistant/tools/index.js';

const doc = createDocument({
  name: 'Cưới Minh & Ngọc', groomName: 'Minh', brideName: 'Ngọc', weddingDate: '28.11.2026', location: 'Hội An',
  dpi: 300, bleedMm: 3, safeZoneMm: 10, pageWidthMm: 250, pageHeightMm: 250, innerSpreadCount: 2, filePath: '/home/anh/Albums/Minh Ngọc.nubo',
});
documentStore.getState().load(doc, { saved: true });
workspaceStore.getState().reconcile(documentStore.getState().document, { sessionId: 1, filePath: doc.filePath });

function ProbePage({ ctx }) {
  const run = () => ctx.run.start(async (signal) => {
    const answer = ctx.providerId === 'nubo'
      ? await ctx.provider.runProxy('text_suggest', { names: 'Minh & Ngọc' }, signal).then((r) => ({ value: r.result.title, model: 'Nubo AI' }))
      : await ctx.provider.generateText('Viết một tiêu đề cho album cưới', { signal });
    const node = createTextNode({ text: answer.value, fontFamily: 'Playfair Display', fontSize: 60, transform: { x: 100, y: 100, width: 500, height: 120, rotation: 0 } });
    const changed = await ctx.onAddNodes([node]);
    return changed ? { kind: 'success', text: `Result from ${ctx.providerName} · ${answer.model}` } : { kind: 'warning', text: 'not recorded' };
  });
  return (
    <div>
      <p className="ai-disclosure">{ctx.disclosure('text')}</p>
      <ctx.Footer><button type="button" className="fc-button is-primary" onClick={run}>Suggest</button></ctx.Footer>
    </div>
  );
}

/** A device tool that works until it is cancelled. */
function DeviceProbe({ ctx }) {
  const run = () => ctx.run.start((signal) => new Promise((resolve, reject) => {
    signal.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
  }));
  return <ctx.Footer><button type="button" className="fc-button is-primary" onClick={run}>Reframe</button></ctx.Footer>;
}

// "?copy=real" shows the real Suggest copy page in place of the probe.
const realCopy = new URLSearchParams(location.search).get('copy') === 'real';

window.__assistant = { documentStore, workspaceStore, dialogStore };

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <LanguageProvider>
      <main style={{ padding: 24 }}>
        <button type="button" data-testid="open-ai" onClick={() => dialogStore.getState().setDialog('ai')}>AI</button>
        <button type="button" data-testid="open-ai-settings" onClick={() => dialogStore.getState().setDialog('ai', { tab: 'settings' })}>AI settings</button>
      </main>
      <AssistantHost pages={{ ...TOOL_PAGES, ...(realCopy ? {} : { copy: ProbePage }), 'face-reframe': DeviceProbe }} />
      <ToastHost />
    </LanguageProvider>
  </StrictMode>,
);
