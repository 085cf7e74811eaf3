// The assistant's tool pages over an open album, for the screen tests: the
// real document store and edit commands, a stand-in provider whose answers the
// test sets, and a small run and status line in place of the dialog's.
import { StrictMode, useState } from 'react';
import { createPortal } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { LanguageProvider } from '../../../src/i18n/LanguageProvider.jsx';
import { useStore } from 'zustand';
import '../../../src/ui/theme.css';
import { documentStore } from '../../../src/document/store.js';
import { createDocument, createPhotoNode } from '../../../src/document/model.js';
import { addLayers } from '../../../src/document/commands/layers.js';
import { updateSpread } from '../../../src/document/commands/spreads.js';
import { foldAiError } from '../../../src/invoke-core/ai/errors.js';
import { TOOL_PAGES } from '../../../src/assistant/tools/index.js';

const params = new URLSearchParams(location.search);
const tool = params.get('tool') ?? 'copy';
const locale = params.get('locale') ?? 'en';

// A 2000 × 1000 photo drawn here, with a face box on its right half.
function photoUrl() {
  const canvas = document.createElement('canvas');
  canvas.width = 2000;
  canvas.height = 1000;
  const g = canvas.getContext('2d');
  g.fillStyle = '#6d8fa8';
  g.fillRect(0, 0, 2000, 1000);
  g.fillStyle = '#e8c7a8';
  g.beginPath();
  g.arc(1500, 400, 150, 0, Math.PI * 2);
  g.fill();
  return canvas.toDataURL('image/png');
}

const doc = createDocument({
  name: 'Cưới Minh & Lan', brideName: 'Lan', groomName: 'Minh', weddingDate: '02.05.2026', location: 'Huế',
  dpi: 300, bleedMm: 3, safeZoneMm: 10, pageWidthMm: 300, pageHeightMm: 300, innerSpreadCount: 2,
});
const url = photoUrl();
doc.assets = ['p1', 'p2', 'p3'].map((id, i) => ({
  id, name: `IMG_00${i + 1}.jpg`, originalPath: `/photos/${id}.jpg`, width: 2000, height: 1000, proxyPath: `/cache/${id}.jpg`, thumbPath: `/cache/t-${id}.jpg`,
  proxyWidth: 2000, proxyHeight: 1000, contentHash: `h${id}`, fileSizeBytes: 1000, lastModifiedMs: 1, previewUrl: url, thumbUrl: url,
  saliency: { faceUnion: { x: 0.675, y: 0.25, width: 0.15, height: 0.3 }, saliencyCenter: { x: 0.75, y: 0.4 } },
}));
const spread = doc.spreads[1];
// One photo across the right page: its face is in the upper middle of that page.
spread.nodes = [createPhotoNode({ name: 'Photo', assetId: 'p1', transform: { x: 900, y: 0, width: 900, height: 900, rotation: 0 } })];
documentStore.getState().load(doc);

// The stand-in provider: the test sets the next answer; every request is kept.
const provider = {
  id: params.get('provider') ?? 'machine',
  requests: [],
  answer: '{}',
  async generateText(prompt, options = {}) {
    this.requests.push({ prompt, images: options.images ?? [], json: options.json === true });
    const answer = typeof this.answer === 'function' ? this.answer() : this.answer;
    return { value: answer, provider: this.id, model: 'stand-in' };
  },
  image: null,
  async generateImage(prompt, options = {}) {
    this.requests.push({ prompt, width: options.width, height: options.height, transparent: options.transparent === true, images: options.images ?? [] });
    return { value: this.image, provider: this.id, model: 'stand-in' };
  },
  async runProxy(action, input) {
    this.requests.push({ action, input });
    return { action, result: typeof this.answer === 'string' ? JSON.parse(this.answer) : this.answer, costTenths: 10, balanceTenths: 90, requestId: 'r1' };
  },
};
window.__tools = { documentStore, provider, spreadId: spread.id };

// The page's buttons go to the footer, as in the dialog.
function Footer({ children }) {
  return createPortal(children, document.getElementById('footer'));
}

function Host() {
  const [state, setState] = useState({ phase: 'idle' });
  const document = useStore(documentStore, (s) => s.document);
  const run = {
    state,
    async start(work) {
      setState({ phase: 'running' });
      try {
        const notice = await work(new AbortController().signal);
        setState({ phase: 'notice', kind: notice?.kind, text: notice?.text });
      } catch (error) {
        const folded = foldAiError(error, provider.id);
        setState({ phase: 'error', error: folded, text: `${folded.kind}: ${folded.detail}` });
      }
    },
    cancel() {},
    notice(kind, text) { setState({ phase: 'notice', kind, text }); },
    fail(error) { setState({ phase: 'error', error, text: String(error?.message) }); },
  };
  const ctx = {
    document,
    spreadId: spread.id,
    selectedIds: [],
    onAddNodes: (layers) => documentStore.getState().execute((d) => addLayers(d, spread.id, layers)),
    onUpdateSpread: (id, updater) => documentStore.getState().execute((d) => updateSpread(d, id, updater)),
    provider,
    providerId: provider.id,
    providerName: 'Stand-in AI',
    desktop: false,
    locale,
    run,
    Footer,
    openSettings() {},
    openTopup() {},
  };
  const Page = TOOL_PAGES[tool];
  return (
    <main style={{ padding: 24, maxWidth: 960 }}>
      <Page ctx={ctx} />
      <p data-testid="status" data-phase={state.phase} data-kind={state.error?.kind ?? state.kind ?? ''}>{state.text ?? ''}</p>
    </main>
  );
}

createRoot(document.getElementById('root')).render(<StrictMode><LanguageProvider><Host /></LanguageProvider></StrictMode>);
