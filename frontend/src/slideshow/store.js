// The slide module's own workspace state: selection, tabs, timeline zoom.

import { createStore } from 'zustand/vanilla';

export const SLIDE_LEFT_TABS = ['photos', 'looks', 'templates', 'text', 'animations', 'music'];
export const SLIDE_RIGHT_TABS = ['object', 'color', 'text'];

/** "arrange" and "layers" read as the Text tab; anything unknown as the Clip tab. */
export const slideRightTab = (tab) => (tab === 'arrange' || tab === 'layers' ? 'text' : SLIDE_RIGHT_TABS.includes(tab) ? tab : 'object');

const empty = { selectedClipIds: [], anchorClipId: null, selectedTextId: null, selectedMusicId: null, logoSelected: false };

/**
 * A key in a multi-select list (the album pages of the browser): arrows move
 * to the previous or next item (Shift keeps what is selected), Home and End
 * to the first and last, Ctrl+A selects all, Escape clears, Enter asks for
 * the selection to be added. → {selected, focus, add} or null for other keys.
 */
export function listKeySelection(ids, selected, focus, key, { shift = false, mod = false } = {}) {
  if (ids.length === 0) return null;
  if (mod) return key === 'a' || key === 'A' ? { selected: [...ids], focus, add: false } : null;
  if (key === 'Escape') return { selected: [], focus, add: false };
  if (key === 'Enter') return { selected, focus, add: selected.length > 0 };
  const at = ids.indexOf(focus);
  const step = { ArrowUp: -1, ArrowLeft: -1, ArrowDown: 1, ArrowRight: 1 }[key];
  let next;
  if (step !== undefined) next = at < 0 ? (step > 0 ? 0 : ids.length - 1) : Math.min(ids.length - 1, Math.max(0, at + step));
  else if (key === 'Home') next = 0;
  else if (key === 'End') next = ids.length - 1;
  else return null;
  const target = ids[next];
  const kept = shift ? selected.filter((id) => id !== target && ids.includes(id)) : [];
  return { selected: [...kept, target], focus: target, add: false };
}

export function createSlideWorkspace() {
  return createStore((set, get) => ({
    ...empty,
    leftTab: 'photos',
    rightTab: 'object',
    templateMode: 'clip',
    pxPerSecond: 48,
    exportOpen: false,
    fullscreen: false,
    clipboard: [],
    browserSelection: { photos: [], spreads: [] },
    setLeftTab: (tab) => set({ leftTab: SLIDE_LEFT_TABS.includes(tab) ? tab : 'photos' }),
    setRightTab: (tab) => set({ rightTab: slideRightTab(tab) }),
    setTemplateMode: (mode) => set({ templateMode: mode === 'show' ? 'show' : 'clip' }),
    setPxPerSecond: (v) => set({ pxPerSecond: Math.min(240, Math.max(12, v)) }),
    setExportOpen: (open) => set({ exportOpen: Boolean(open) }),
    setFullscreen: (on) => set({ fullscreen: Boolean(on) }),
    setBrowserSelection: (sel) => set({ browserSelection: sel }),
    setClipboard: (clips) => set({ clipboard: clips }),
    /** Selects clips; one clip selected again keeps its selected text. */
    selectClips: (ids, { add = false } = {}) => {
      const state = get();
      const next = add ? [...new Set([...state.selectedClipIds, ...ids])] : [...ids];
      const keepText = next.length === 1 && state.selectedClipIds.length === 1 && state.selectedClipIds[0] === next[0];
      set({ ...empty, selectedClipIds: next, anchorClipId: ids.at(-1) ?? null, selectedTextId: keepText ? state.selectedTextId : null });
    },
    selectText: (clipId, textId) => set({ ...empty, selectedClipIds: [clipId], anchorClipId: clipId, selectedTextId: textId }),
    selectMusic: (id) => set({ ...empty, selectedMusicId: id }),
    selectLogo: () => set({ ...empty, logoSelected: true }),
    clearSelection: () => set({ ...empty }),
    /** Drops ids that no longer exist in the show. */
    reconcile: (show) => {
      const state = get();
      const clips = new Map((show?.clips ?? []).map((c) => [c.id, c]));
      const selectedClipIds = state.selectedClipIds.filter((id) => clips.has(id));
      const anchorClipId = clips.has(state.anchorClipId) ? state.anchorClipId : selectedClipIds.at(-1) ?? null;
      const anchor = clips.get(anchorClipId);
      const selectedTextId = anchor?.texts?.some((t) => t.id === state.selectedTextId) ? state.selectedTextId : null;
      const selectedMusicId = (show?.music ?? []).some((m) => m.id === state.selectedMusicId) ? state.selectedMusicId : null;
      if (selectedClipIds.length !== state.selectedClipIds.length || anchorClipId !== state.anchorClipId
        || selectedTextId !== state.selectedTextId || selectedMusicId !== state.selectedMusicId) {
        set({ selectedClipIds, anchorClipId, selectedTextId, selectedMusicId });
      }
    },
  }));
}

export const slideWorkspace = createSlideWorkspace();
