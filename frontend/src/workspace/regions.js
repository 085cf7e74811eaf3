// Keeps the panel layout in step with the window, the panels and the stored
// sizes: CSS variables on the root and a small store for the splitters.
import { createStore } from 'zustand/vanilla';
import { computeLayout, parseCollapsed, parseRegions, COLLAPSED_KEY, LIMITS, REGIONS_KEY } from './layout.js';

export const layoutStore = createStore(() => ({ layout: null }));

function readRegions(storage, log) {
  try {
    return parseRegions(storage.getItem(REGIONS_KEY));
  } catch {
    log.warn?.('Workspace region sizes could not be read; using defaults.');
    return {};
  }
}

/** Stores one region size (limited to its range) or, with null, forgets all. */
export function storeRegion(name, value, { storage = globalThis.localStorage, log = console } = {}) {
  try {
    if (name === null) {
      storage.removeItem(REGIONS_KEY);
      return;
    }
    const current = readRegions(storage, log);
    const [lo, hi] = LIMITS[name];
    current[name] = Math.min(hi, Math.max(lo, Math.round(value)));
    storage.setItem(REGIONS_KEY, JSON.stringify(current));
  } catch {
    log.warn?.('Workspace region sizes could not be saved.');
  }
}

/**
 * Starts the layout for a workspace store. Answers a stop function and a
 * `recompute` the splitters call after storing a size.
 */
export function startPanelLayout(workspace, { win = globalThis.window, storage = globalThis.localStorage, log = console } = {}) {
  try {
    const flags = parseCollapsed(storage.getItem(COLLAPSED_KEY));
    workspace.setState({ panels: { ...workspace.getState().panels, ...flags } });
  } catch {
    log.warn?.('Collapsed panel state could not be read; panels start expanded.');
  }
  let last = null;
  const recompute = () => {
    const panels = workspace.getState().panels;
    const layout = computeLayout({ width: win.innerWidth, height: win.innerHeight, stored: readRegions(storage, log), panels });
    if (last && Object.keys(layout).every((k) => layout[k] === last[k])) return;
    last = layout;
    const root = win.document.documentElement.style;
    root.setProperty('--nubo-browser-width', `${layout.browser}px`);
    root.setProperty('--nubo-inspector-width', `${layout.inspector}px`);
    root.setProperty('--nubo-strip-height', `${layout.strip}px`);
    layoutStore.setState({ layout });
  };
  let lastFlags = JSON.stringify({ leftCollapsed: workspace.getState().panels.leftCollapsed, rightCollapsed: workspace.getState().panels.rightCollapsed });
  const unsubscribe = workspace.subscribe((state, previous) => {
    if (state.panels === previous.panels) return;
    recompute();
    const flags = JSON.stringify({ leftCollapsed: state.panels.leftCollapsed, rightCollapsed: state.panels.rightCollapsed });
    if (flags === lastFlags) return;
    lastFlags = flags;
    try {
      storage.setItem(COLLAPSED_KEY, flags);
    } catch {
      log.warn?.('Collapsed panel state could not be saved.');
    }
  });
  const onStorage = (e) => { if (e.key === REGIONS_KEY || e.key === null) { last = null; recompute(); } };
  win.addEventListener('resize', recompute);
  win.addEventListener('storage', onStorage);
  recompute();
  return {
    recompute: () => { last = null; recompute(); },
    stop() {
      unsubscribe();
      win.removeEventListener('resize', recompute);
      win.removeEventListener('storage', onStorage);
    },
  };
}
