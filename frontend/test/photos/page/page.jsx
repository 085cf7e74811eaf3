// The photo library, the Photos tab and the reference picker's card grid in
// a page, for the Chromium tests: the real photo jobs over a fake backend the
// test answers, a document store, a workspace store, recorded canvas actions
// and the toast host.
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import { createDocumentStore } from '../../../src/document/store.js';
import { createWorkspaceStore } from '../../../src/editor-state/store.js';
import { PhotoLibrary } from '../../../src/photos/PhotoLibrary.jsx';
import { PhotosTab } from '../../../src/photos/PhotosTab.jsx';
import { PhotoJobsHost } from '../../../src/photos/ImportStatus.jsx';
import { watchPhotoJobNotices } from '../../../src/photos/notices.js';
import { createPhotoJobs } from '../../../src/photos/import.js';
import { createLibraryStore } from '../../../src/photos/instance.js';
import { readDragPayload } from '../../../src/ui/drag-payload.js';
import { ToastHost, toastStore } from '../../../src/ui/index.js';
import { ReferencePicker } from '../../../src/colour-match/ReferencePicker.jsx';
import '../../../src/looks/looks.css';

const documentStore = createDocumentStore();
const workspace = createWorkspaceStore({ getDocument: () => documentStore.getState().document });
const library = createLibraryStore();
const root = createRoot(document.getElementById('root'));
const placed = [];
const calls = [];
let progress = null;
const waiting = [];
// The backend: jobs wait until the test finishes them.
const native = {
  onImportProgress(fn) { progress = fn; return () => { progress = null; }; },
  createPhotoProxies(jobId, paths) {
    calls.push(['create', paths]);
    return new Promise((resolve) => waiting.push({ jobId, paths, resolve }));
  },
  async cancelPhotoImport(jobId) { calls.push(['cancel', jobId]); return true; },
  async expandPhotoPaths(paths) { calls.push(['expand', paths]); return { files: [], skippedCount: 0 }; },
  async checkModifiedOriginals(items) { return items.map((i) => ({ assetId: i.assetId, originalPath: i.originalPath, status: 'ok', currentLastModifiedMs: 1, fileSizeBytes: 1 })); },
  async detectFaceAndSaliency() { return { faceUnion: null, subjectBox: null, saliencyCenter: { x: 0.5, y: 0.5 }, hasTinyFace: false, isOffCenter: false, sceneVector: null, byVision: false }; },
};
const jobs = createPhotoJobs({ documentStore, native, isDesktop: () => true, pick: async () => [] });
let pageLocale = 'en';
watchPhotoJobNotices(jobs, { locale: () => pageLocale });
let shownToasts = [];
toastStore.subscribe((state, prev) => {
  for (const t of state.toasts) if (!prev.toasts.includes(t)) shownToasts.push([t.variant, t.title, t.message]);
});
const actions = { dropAssets: (...args) => { placed.push(args); return true; } };

window.__photos = {
  documentStore, workspace, library, jobs, calls, placed,
  toasts: () => shownToasts,
  history: () => documentStore.getState().historyEntries().map((e) => e.label ?? e),
  progress: (p) => progress?.(p),
  waiting: () => waiting.map((w) => ({ jobId: w.jobId, paths: w.paths })),
  finish(index, results) {
    const job = waiting.splice(index, 1)[0];
    job.resolve({ jobId: job.jobId, cancelled: results.some((r) => r.status === 'cancelled'), results });
  },
  dragPayload: () => window.__lastDrop,
  mount(doc, { view = 'library', locale = 'en' } = {}) {
    pageLocale = locale;
    if (view === 'cards') {
      root.render(<ReferencePicker open assets={doc.assets} current={[]} locale={locale} onCancel={() => {}} onPick={(ids) => { window.__picked = ids; }} />);
      return;
    }
    documentStore.getState().load(doc);
    workspace.getState().reconcile(doc, { sessionId: documentStore.getState().sessionId });
    if (doc.spreads[1]) workspace.getState().openSpread(doc.spreads[1].id);
    root.render(
      <div style={{ height: '100vh', display: 'flex' }}>
        {view === 'library' ? (
          <div style={{ flex: 1, minWidth: 0 }}><PhotoLibrary documentStore={documentStore} jobs={jobs} library={library} locale={locale} isDesktop /></div>
        ) : (
          <>
            <div style={{ width: 300, height: '100%' }}>
              <PhotosTab documentStore={documentStore} workspace={workspace} actions={actions} jobs={jobs} library={library} locale={locale} isDesktop />
            </div>
            <div data-testid="drop-target" style={{ flex: 1 }} onDragOver={(e) => e.preventDefault()}
              onDrop={(e) => { e.preventDefault(); window.__lastDrop = readDragPayload(e.dataTransfer); }} />
          </>
        )}
        <PhotoJobsHost jobs={jobs} locale={locale} isDesktop={false} />
        <ToastHost />
      </div>,
    );
  },
};
