// The Inspector: the right-hand panel of the editor. It shows the selection
// of the current spread in the tab the workspace keeps (`rightTab`) and edits
// it through one editor, which makes each gesture one undo step.
import { useEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { EmptyState, feedback } from '../ui/index.js';
import { spreadGeometry, isPrintKind, spreadSurfaceKind } from '../document/model.js';
import { canvasViewState } from '../canvas/view-state.js';
import { lutIdDisplayName } from '../looks/catalog.js';
import { filmOverlayPreviewUrl, filmOverlaysOfKind } from '../render/film-overlays.js';
import { useFontVersion } from '../fonts/loading.js';
import { InspectorContext } from './controls.jsx';
import { createInspectorEditor } from './editor.js';
import { inspectorUiState as defaultUi, inspectorTab, lengthUnit } from './model.js';
import { createSubjectSearch, defaultVisionServices } from './recognition.js';
import { inspectorTextsFor } from './texts.js';
import { ObjectTab } from './ObjectTab.jsx';
import { ColorTab, FilmTab } from './ColorFilmTabs.jsx';
import { TextTab } from './TextTab.jsx';
import { ArrangeTab } from './ArrangeTab.jsx';
import { LayersTab } from './LayersTab.jsx';
import { TextRecognitionDialog } from './TextRecognitionDialog.jsx';
import './inspector.css';

const TABS = { object: ObjectTab, color: ColorTab, film: FilmTab, text: TextTab, arrange: ArrangeTab, layers: LayersTab };

// The copied grade record (colour and film) lives as long as the window.
let copiedAdjustments = null;
const adjustmentsClipboard = { get: () => copiedAdjustments, set: (v) => { copiedAdjustments = v; } };

/**
 * The panel. `actions` are the editor actions of the canvas; `services`
 * ({invoke, displayUrl}) reach the vision commands; `notify` is the feedback API.
 */
export function Inspector({
  documentStore, workspace, actions, locale = 'vi', isDesktop = false, ui = defaultUi, view = canvasViewState, services = defaultVisionServices, notify = feedback,
}) {
  const t = inspectorTextsFor(locale);
  useFontVersion();
  const doc = useStore(documentStore, (s) => s.document);
  const ws = useStore(workspace);
  const uiState = useStore(ui);
  const editor = useMemo(() => createInspectorEditor({ documentStore, notify, locale: () => locale }), [documentStore, notify, locale]);
  const subject = useMemo(() => createSubjectSearch({ documentStore, services, notify, texts: () => inspectorTextsFor(locale) }), [documentStore, services, notify, locale]);
  const busyAssets = useStore(subject.busy, (s) => s.assets);
  const [recognising, setRecognising] = useState(null);
  // A gesture left open when the selection or the spread changes lands as it stands.
  useEffect(() => () => editor.end(), [editor, ws.currentSpreadId]);

  if (!doc) return <EmptyState kind="empty" title={t.noAlbum} />;
  const spread = doc.spreads.find((s) => s.id === ws.currentSpreadId);
  if (!spread) return <EmptyState kind="empty" title={t.noAlbum} />;
  const byId = new Map(spread.nodes.map((n) => [n.id, n]));
  const selected = ws.selectedNodeIds.map((id) => byId.get(id)).filter(Boolean);
  const ids = selected.map((n) => n.id);
  let geometry = null;
  try {
    geometry = spreadGeometry(doc, spread);
  } catch {
    geometry = null;
  }
  const print = isPrintKind(spreadSurfaceKind(spread));
  const tab = inspectorTab(ws.rightTab);
  const Tab = TABS[tab];
  const value = {
    t, locale, editor, doc, spread, selected, ids, selectedIds: ids, documentStore, workspace, actions, view, geometry, print, isDesktop, notify,
    ui: uiState, setUi: (partial) => ui.getState().set(partial), lengths: lengthUnit(print, uiState.unit), anchorId: ws.anchorNodeId,
    adjustmentsClipboard,
    subject: { busy: (assetIds) => assetIds.some((id) => busyAssets.includes(id)), find: (nodes) => subject.find(nodes) },
    looks: { nameOf: (lutId) => { const n = lutIdDisplayName(lutId, locale); return n === 'match' ? t.lookMatched : n; } },
    textures: (kind) => filmOverlaysOfKind(kind).map((o) => ({ id: o.id, name: o.label[locale === 'en' ? 'en' : 'vi'], preview: filmOverlayPreviewUrl(o.id) })),
    openRecognition: (nodeId) => setRecognising(nodeId),
  };
  return (
    <InspectorContext.Provider value={value}>
      <div className="nubo-inspector" data-inspector-tab={tab} aria-label={t.panel}>
        {selected.length > 1 && <div className="nubo-insp-header" role="status">{t.layersSelected(selected.length)}</div>}
        <Tab />
      </div>
      {recognising && (
        <TextRecognitionDialog nodeId={recognising} spreadId={spread.id} documentStore={documentStore} services={services} isDesktop={isDesktop}
          t={t} notify={notify} onClose={() => setRecognising(null)} />
      )}
    </InspectorContext.Provider>
  );
}
