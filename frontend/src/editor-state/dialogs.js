// Which modal of the editor is open.
import { createStore } from 'zustand/vanilla';

export const DIALOGS = ['preferences', 'updater', 'export', 'presentation', 'mockup', 'ai', 'rebuildConfirm'];
export const PREFERENCES_TABS = ['appearance', 'document', 'shortcuts', 'legal'];

export function createDialogStore() {
  return createStore((set, get) => ({
    openDialog: null,
    preferencesTab: 'appearance',
    aiTab: null,
    loupeActive: false,
    copiedStyle: null,
    // Grows with every request to open the updater: each one asks the update
    // server again, even when the last check already found a release.
    updaterChecks: 0,
    setDialog(dialog, options = {}) {
      if (dialog === 'shortcuts') {
        set({ openDialog: 'preferences', preferencesTab: 'shortcuts' });
        return;
      }
      if (dialog !== null && !DIALOGS.includes(dialog)) return;
      const patch = { openDialog: dialog };
      if (dialog === 'preferences' && PREFERENCES_TABS.includes(options.tab)) patch.preferencesTab = options.tab;
      if (dialog === 'ai' && options.tab) patch.aiTab = options.tab;
      set(patch);
    },
    toggleDialog(dialog) {
      const target = dialog === 'shortcuts' ? 'preferences' : dialog;
      if (get().openDialog === target) set({ openDialog: null });
      else get().setDialog(dialog);
    },
    openPreferences: (tab) => get().setDialog('preferences', { tab }),
    openUpdater: () => set({ openDialog: 'updater', updaterChecks: get().updaterChecks + 1 }),
    setPreferencesTab: (tab) => PREFERENCES_TABS.includes(tab) && set({ preferencesTab: tab }),
    toggleLoupe: () => set({ loupeActive: !get().loupeActive }),
    setCopiedStyle: (style) => set({ copiedStyle: style ?? null }),
    reset: () => set({ openDialog: null, loupeActive: false, copiedStyle: null }),
  }));
}

export const dialogStore = createDialogStore();
