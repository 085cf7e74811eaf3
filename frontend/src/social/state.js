// The social workspace's own state, kept while the application runs.
import { createStore } from 'zustand/vanilla';

export const SOCIAL_TABS = ['posts', 'photos', 'looks', 'layouts', 'templates', 'text', 'elements'];

export function createSocialState() {
  return createStore((set, get) => ({
    browserTab: 'posts',
    selectedPostIds: [],
    anchorPostId: null,
    connectedSlide: {},
    newCarouselSlides: 3,
    lastSocialSpreadId: null,
    returnSpreadId: null,
    showSafeArea: true,
    exportOpen: false,
    setBrowserTab: (tab) => set({ browserTab: SOCIAL_TABS.includes(tab) ? tab : 'posts' }),
    selectPosts: (ids, anchor = ids[ids.length - 1] ?? null) => set({ selectedPostIds: [...ids], anchorPostId: anchor }),
    setConnectedSlide: (postId, index) => set({ connectedSlide: { ...get().connectedSlide, [postId]: index } }),
    setNewCarouselSlides: (n) => set({ newCarouselSlides: Math.min(20, Math.max(2, Math.round(Number(n) || 3))) }),
    setShowSafeArea: (on) => set({ showSafeArea: Boolean(on) }),
    setExportOpen: (open) => set({ exportOpen: Boolean(open) }),
  }));
}

export const socialState = createSocialState();
