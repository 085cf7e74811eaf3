// The workspace state the canvas, panels and inspector share, and its
// reconciliation with the open document.
import { createStore } from 'zustand/vanilla';
import { documentModule } from '../document/model.js';

export const MODULES = ['library', 'album', 'social', 'slide'];
export const RIGHT_TABS = ['object', 'color', 'film', 'text', 'arrange', 'layers'];
export const ZOOM_MIN = 0.05;
export const ZOOM_MAX = 8;

/** The surface a workspace shows: the library uses the album's spreads. */
export const surfaceOfModule = (module) => (module === 'social' || module === 'slide' ? module : 'album');
const surfaceOfSpread = (spread) => (spread?.surface === 'social' || spread?.surface === 'slide' ? spread.surface : 'album');
const spreadsOf = (doc, surface) => (Array.isArray(doc?.spreads) ? doc.spreads.filter((s) => surfaceOfSpread(s) === surface) : []);

export function clampZoom(value) {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : 1;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, n));
}

export function initialWorkspace() {
  return {
    activeModule: 'album',
    currentSpreadId: null,
    spreadBySurface: { album: null, social: null, slide: null },
    selectedNodeIds: [],
    anchorNodeId: null,
    zoom: 1,
    zoomMode: 'fit',
    fitZoom: null,
    // The decorations the canvas leaves undrawn at its density: {spreadId, layers: Map id → entry}.
    undrawn: { spreadId: null, layers: new Map() },
    pan: { x: 0, y: 0 },
    panels: { left: true, right: true, bottom: true, swapSides: false, leftCollapsed: false, rightCollapsed: false },
    leftTab: 'layouts',
    rightTab: 'object',
  };
}

export function createWorkspaceStore({ getDocument = () => null } = {}) {
  let lastDoc = null;
  let lastKey = null;
  // The spread just added and opened, and the spread open before it: when the
  // added one goes again (its step undone) the view goes back there.
  let added = null;
  const docOf = () => getDocument() ?? lastDoc;
  const store = createStore((set, get) => ({
    ...initialWorkspace(),

    setActiveModule(module) {
      if (!MODULES.includes(module)) return;
      const state = get();
      const surface = surfaceOfModule(module);
      const doc = docOf();
      const list = spreadsOf(doc, surface);
      const remembered = state.spreadBySurface[surface];
      const target = list.some((s) => s.id === remembered) ? remembered : (list[0]?.id ?? null);
      const changed = target !== state.currentSpreadId;
      set({
        activeModule: module,
        currentSpreadId: target,
        spreadBySurface: { ...state.spreadBySurface, [surface]: target },
        ...(changed ? { selectedNodeIds: [], anchorNodeId: null } : {}),
      });
    },

    /** Opens a spread; `from` names the spread it was added from (see `added`). */
    openSpread(spreadId, { from = null } = {}) {
      const state = get();
      added = from && from !== spreadId ? { spreadId, from } : null;
      const spread = docOf()?.spreads?.find((s) => s.id === spreadId);
      const surface = spread ? surfaceOfSpread(spread) : surfaceOfModule(state.activeModule);
      if (surface !== surfaceOfModule(state.activeModule)) {
        set({ spreadBySurface: { ...state.spreadBySurface, [surface]: spreadId } });
        return;
      }
      set({
        currentSpreadId: spreadId,
        spreadBySurface: { ...state.spreadBySurface, [surface]: spreadId },
        selectedNodeIds: [],
        anchorNodeId: null,
      });
    },

    /**
     * Shows a spread (switching to its workspace when needed) and selects one
     * of its layers, as a jump from a problem list does. Answers false when
     * the spread is not in the document.
     */
    revealLayer(spreadId, nodeId = null) {
      const spread = docOf()?.spreads?.find((s) => s.id === spreadId);
      if (!spread) return false;
      const surface = surfaceOfSpread(spread);
      const module = surface === 'album' ? 'album' : surface;
      const state = get();
      if (state.activeModule !== module) {
        set({ spreadBySurface: { ...state.spreadBySurface, [surface]: spreadId } });
        get().setActiveModule(module);
      }
      if (get().currentSpreadId !== spreadId) get().openSpread(spreadId);
      const exists = nodeId !== null && (spread.nodes ?? []).some((n) => n.id === nodeId);
      get().selectNodes(exists ? [nodeId] : []);
      return true;
    },

    selectNodes(ids, mode = 'replace') {
      const state = get();
      const incoming = [...new Set(ids ?? [])];
      let next;
      if (mode === 'add') next = [...state.selectedNodeIds, ...incoming.filter((id) => !state.selectedNodeIds.includes(id))];
      else if (mode === 'toggle') {
        next = state.selectedNodeIds.filter((id) => !incoming.includes(id));
        next.push(...incoming.filter((id) => !state.selectedNodeIds.includes(id)));
      } else next = incoming;
      set({ selectedNodeIds: next, anchorNodeId: next.includes(state.anchorNodeId) ? state.anchorNodeId : null });
    },
    clearSelection: () => set({ selectedNodeIds: [], anchorNodeId: null }),
    setAnchorNode(id) {
      if (id === null || get().selectedNodeIds.includes(id)) set({ anchorNodeId: id });
    },
    setZoom: (zoom) => set({ zoom: clampZoom(zoom), zoomMode: 'manual' }),
    fitToView: () => set({ zoomMode: 'fit', pan: { x: 0, y: 0 } }),
    reportFitZoom: (fitZoom) => set({ fitZoom: typeof fitZoom === 'number' && Number.isFinite(fitZoom) ? fitZoom : null }),
    reportUndrawn(spreadId, layers) {
      const had = get().undrawn;
      // Told again with the same layers for the same reasons, nothing changes (no screen redraws for it).
      const same = had.spreadId === spreadId && had.layers.size === layers.size
        && [...layers].every(([id, e]) => had.layers.get(id)?.reason === e.reason && had.layers.get(id)?.bound === e.bound);
      if (!same) set({ undrawn: { spreadId, layers } });
    },
    setPan: (pan) => set({ pan: { x: Number(pan?.x) || 0, y: Number(pan?.y) || 0 } }),
    setPanel: (name, shown) => set({ panels: { ...get().panels, [name]: Boolean(shown) } }),
    togglePanel: (name) => set({ panels: { ...get().panels, [name]: !get().panels[name] } }),
    togglePanelCollapsed(side) {
      const panels = get().panels;
      const flag = side === 'left' ? 'leftCollapsed' : 'rightCollapsed';
      if (!panels[side]) set({ panels: { ...panels, [side]: true, [flag]: false } });
      else set({ panels: { ...panels, [flag]: !panels[flag] } });
    },
    setPanelCollapsed(side, collapsed) {
      const flag = side === 'left' ? 'leftCollapsed' : 'rightCollapsed';
      set({ panels: { ...get().panels, [flag]: Boolean(collapsed) } });
    },
    setLeftTab: (tab) => set({ leftTab: tab }),
    setRightTab: (tab) => set({ rightTab: RIGHT_TABS.includes(tab) ? tab : 'object' }),

    /**
     * Brings the state in line with the document (after every change and
     * session change). Another document opens in the workspace its kind
     * starts in (an album's, a social project's, a slideshow's), never in the
     * one the previous project was left in.
     */
    reconcile(doc, { sessionId = null, filePath = null } = {}) {
      const state = get();
      const key = doc ? { id: doc.id ?? null, filePath, sessionId } : null;
      const previousDoc = lastDoc;
      const previousKey = lastKey;
      lastDoc = doc;
      lastKey = key;
      if (!doc) {
        set({ currentSpreadId: null, spreadBySurface: { album: null, social: null, slide: null }, selectedNodeIds: [], anchorNodeId: null });
        return;
      }
      const another =
        !previousKey ||
        previousKey.id !== key.id ||
        previousKey.filePath !== key.filePath ||
        (key.sessionId !== previousKey.sessionId && key.filePath != null);
      const exists = (id) => doc.spreads?.some((s) => s.id === id);
      let remembered = { ...state.spreadBySurface };
      const patch = {};
      if (another) {
        patch.activeModule = documentModule(doc);
        remembered = { album: null, social: null, slide: null };
        const own = doc.spreads?.find((s) => s.id === doc.currentSpreadId);
        if (own) remembered[surfaceOfSpread(own)] = own.id;
        patch.zoomMode = 'fit';
        patch.pan = { x: 0, y: 0 };
      }
      for (const surface of Object.keys(remembered)) if (remembered[surface] && !exists(remembered[surface])) remembered[surface] = null;
      const surface = surfaceOfModule(patch.activeModule ?? state.activeModule);
      const list = spreadsOf(doc, surface);
      let current = another ? (remembered[surface] ?? state.currentSpreadId) : state.currentSpreadId;
      if (added && (another || !exists(added.spreadId))) {
        if (!another && current === added.spreadId && list.some((s) => s.id === added.from)) current = added.from;
        added = null;
      }
      if (!list.some((s) => s.id === current)) {
        let index = 0;
        if (!another && previousDoc) {
          const before = spreadsOf(previousDoc, surface).findIndex((s) => s.id === state.currentSpreadId);
          if (before >= 0) index = before;
        }
        current = list.length ? list[Math.min(index, list.length - 1)].id : null;
      }
      if (current) remembered[surface] = current;
      const unchanged = current === state.currentSpreadId && !another;
      let selected = [];
      if (unchanged) {
        const spread = list.find((s) => s.id === current);
        const ids = new Set((spread?.nodes ?? []).map((n) => n.id));
        selected = state.selectedNodeIds.filter((id) => ids.has(id));
      }
      const sameSelection = selected.length === state.selectedNodeIds.length;
      set({
        ...patch,
        currentSpreadId: current,
        spreadBySurface: remembered,
        ...(sameSelection ? {} : { selectedNodeIds: selected }),
        anchorNodeId: selected.includes(state.anchorNodeId) ? state.anchorNodeId : null,
      });
    },
  }));
  return store;
}

export const workspaceStore = createWorkspaceStore();

/**
 * A jump from a dialog to a place in the album (a preflight problem, a spread
 * picked in the client presentation): the dialog closes first, then the
 * spread shows with the layer selected.
 */
export function jumpFromDialog({ spreadId, nodeId = null }, { workspace = workspaceStore, dialogs }) {
  dialogs?.getState().setDialog(null);
  return workspace.getState().revealLayer(spreadId, nodeId);
}
