// The updater's state for the whole run: the last check's answer, the
// progress of an installation and the last failure (kept as thrown, so the
// screens can put it into words in the window's language). Checks and installs go to
// the native core; outside the desktop app nothing happens.

import { createStore } from 'zustand/vanilla';
import { isDesktopApp, listenNative } from '../invoke-core/bridge.js';
import { checkUpdateProgress } from './model.js';
import { updaterCommands } from './native.js';


/**
 * `invoke(command, args)` calls the core, `listen(event, handler)` answers a
 * promise of the unsubscribe function, `isDesktop()` tells whether the core is there.
 */
export function createUpdaterStore({ invoke, listen = listenNative, isDesktop = isDesktopApp, log = console } = {}) {
  const commands = updaterCommands(invoke);
  const store = createStore((set, get) => ({
    status: 'idle',
    info: null,
    progress: null,
    error: null,

    /**
     * Asks the core whether a newer release exists. While a check or an
     * installation runs, answers the last information without asking again.
     * A failure is kept as the error and thrown to the caller.
     */
    async check() {
      if (!isDesktop()) return null;
      const { status } = get();
      if (status === 'checking' || status === 'installing') return get().info;
      set({ status: 'checking', error: null });
      try {
        const info = await commands.check();
        set({ status: info.available ? 'available' : 'upToDate', info, error: null });
        return info;
      } catch (error) {
        set({ status: 'error', error });
        throw error;
      }
    },

    /**
     * Downloads, verifies and installs the checked release; the core then
     * restarts the application. Progress events update `progress`; a failure
     * is kept as the error and thrown to the caller.
     */
    async install() {
      if (!isDesktop() || get().status === 'installing') return;
      set({ status: 'installing', error: null, progress: { phase: 'downloading', downloaded: 0, total: get().info?.downloadSize ?? 0 } });
      let unsubscribe = () => {};
      try {
        unsubscribe = await listen('updater:progress', (payload) => {
          const progress = checkUpdateProgress(payload, log);
          if (progress) set({ progress });
        });
        await commands.install();
      } catch (error) {
        set({ status: 'error', error });
        throw error;
      } finally {
        unsubscribe();
      }
    },
  }));
  return store;
}

/** The application's updater. */
export const updaterStore = createUpdaterStore();

/**
 * The check a moment after the window opens: when a newer version is offered,
 * `notify(version)` tells the user; failures stay silent. Answers the cancel function.
 */
export function scheduleBackgroundCheck(store, { delayMs = 5000, notify, isDesktop = isDesktopApp, timers = globalThis } = {}) {
  if (!isDesktop()) return () => {};
  const timer = timers.setTimeout(() => {
    store.getState().check().then((info) => {
      if (info?.available && info.version) notify?.(info.version);
    }, () => {});
  }, delayMs);
  return () => timers.clearTimeout(timer);
}
