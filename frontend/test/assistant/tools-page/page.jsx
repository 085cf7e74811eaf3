// One assistant tool page on its own, for the Chromium tests: the page over a
// document store with the editor's four callbacks, a small run and status
// line, a footer, and a stand-in provider whose answers the test sets.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { LanguageProvider } from '../../../src/i18n/LanguageProvider.jsx';
import '../../../src/ui/theme.css';
import { createDocumentStore } from '../../../src/document/store.js';
import { combineCommands } from '../../../src/document/history.js';
import { updateSpread } from '../../../src/document/commands/spreads.js';
import { putResource } from '../../../src/document/commands/spreads.js';
import { addLayersCommand } from '../../../src/canvas/actions.js';
import { assetFieldsCommand } from '../../../src/inspector/recognition.js';
import { isDesktopApp } from '../../../src/invoke-core/bridge.js';
import { foldAiError } from '../../../src/invoke-core/ai/errors.js';
import { TOOL_PAGES } from '../../../src/assistant/tools/index.js';

const store = createDocumentStore();
const root = createRoot(document.getElementById('root'));
const providerCalls = [];
let answers = {};

const provider = {
  id: 'fake',
  async generateText(prompt, options = {}) {
    providerCalls.push({ kind: 'text', prompt, json: options.json === true, images: (options.images ?? []).length });
    return { value: answers.text, provider: 'fake', model: 'fake' };
  },
  async generateImage(prompt, options = {}) {
    providerCalls.push({ kind: 'image', prompt, width: options.width, height: options.height, transparent: options.transparent });
    return { value: answers.image, provider: 'fake', model: 'fake' };
  },
  async runProxy(action, input, signal) { // eslint-disable-line no-unused-vars
    providerCalls.push({ kind: 'proxy', action, input });
    return { action, result: answers.proxy, costTenths: 20, balanceTenths: 100, requestId: 'r1' };
  },
};

/** Runs a step on the store; false when the album refused it. */
function step(build) {
  try {
    return store.getState().execute(build);
  } catch (error) {
    console.warn('refused', error);
    return false;
  }
}

function Footer({ children }) {
  return <footer className="harness-footer">{children}</footer>;
}

function Host({ tool, providerId, selection, locale }) {
  const document = useSyncExternalStore(store.subscribe, () => store.getState().document);
  const [state, setState] = useState({ phase: 'idle' });
  const current = useRef(null);
  const start = useCallback((work) => {
    current.current?.abort();
    const controller = new AbortController();
    current.current = controller;
    setState({ phase: 'running' });
    Promise.resolve().then(() => work(controller.signal)).then(
      (answer) => { if (current.current === controller) setState(answer ? { phase: 'notice', kind: answer.kind, text: answer.text } : { phase: 'idle' }); },
      (error) => {
        const folded = foldAiError(error);
        if (current.current === controller) setState({ phase: 'error', text: folded.message, detail: folded.detail ?? '', kind: folded.kind });
      },
    );
  }, []);
  const run = {
    state, start,
    cancel: () => current.current?.abort(),
    notice: (kind, text) => setState({ phase: 'notice', kind, text }),
    fail: (error) => { const folded = foldAiError(error); setState({ phase: 'error', text: folded.message, detail: folded.detail ?? '', kind: folded.kind }); },
  };
  const ctx = {
    document,
    spreadId: document?.currentSpreadId,
    selectedIds: selection,
    onUpdateSpread: (spreadId, updater, resources) => step((d) => (resources?.length
      ? combineCommands(d, 'historyEditSpread', [...resources.map((r) => (x) => putResource(x, r)), (x) => updateSpread(x, spreadId, updater)])
      : updateSpread(d, spreadId, updater))),
    onAddNodes: (layers, resources) => step((d) => addLayersCommand(d, document.currentSpreadId, layers, resources ?? [])),
    onUpdateAssetsAndSpread: (patches, spreadId, updater) => step((d) => combineCommands(d, 'historyEditSpread', [
      ...patches.map(({ id, ...fields }) => (x) => assetFieldsCommand(x, id, fields)),
      (x) => updateSpread(x, spreadId, updater),
    ])),
    onApplyFont: () => false,
    provider: providerId ? provider : null,
    providerId,
    providerName: providerId === 'nubo' ? 'Nubo AI' : 'Fake AI',
    desktop: isDesktopApp(),
    locale,
    run,
    Footer,
    openSettings: () => {},
    openTopup: () => {},
  };
  useEffect(() => () => current.current?.abort(), []);
  const Page = TOOL_PAGES[tool];
  return (
    <>
      <Page ctx={ctx} />
      <p className="harness-status" data-phase={state.phase} data-kind={state.kind ?? ''} data-detail={state.detail ?? ''}>{state.text ?? ''}</p>
    </>
  );
}

window.__tools = {
  mount(tool, doc, { providerId = null, selection = [], locale = 'en', answer = {} } = {}) {
    answers = answer;
    providerCalls.length = 0;
    store.getState().load(doc);
    root.render(<LanguageProvider><Host key={`${tool}-${Date.now()}`} tool={tool} providerId={providerId} selection={selection} locale={locale} /></LanguageProvider>);
  },
  answer: (a) => { answers = a; },
  doc: () => JSON.stringify(store.getState().document),
  history: () => ({ canUndo: store.getState().canUndo, undoLabel: store.getState().undoLabel, entries: store.getState().historyEntries().length }),
  undo: () => store.getState().undo(),
  providerCalls: () => providerCalls,
};
