// The wallet state of the window: the last wallet read from the account
// server, whether a read is under way and how the last one failed, and
// whether the top-up dialog is open (with the amount an action needs).
import { createStore } from 'zustand/vanilla';
import { isDesktopApp } from '../../invoke-core/bridge.js';
import { aiCreditsStatus } from './native.js';

const finiteOr = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** `fetchWallet` and `desktop` are the core call and the desktop check (tests pass their own). */
export function createWalletStore({ fetchWallet = aiCreditsStatus, desktop = isDesktopApp, now = () => Date.now() } = {}) {
  let inFlight = null;
  return createStore((set, get) => ({
    wallet: null,
    loading: false,
    error: null,
    topupOpen: false,
    topupRequiredTenths: null,

    /** Reads the wallet (desktop app only); answers it, or null when it could not. */
    refresh() {
      if (!desktop()) return Promise.resolve(null);
      if (inFlight) return inFlight;
      set({ loading: true });
      const run = (async () => {
        try {
          const wallet = await fetchWallet();
          set({ wallet, loading: false, error: null });
          return wallet;
        } catch (error) {
          set({ loading: false, error });
          return null;
        } finally {
          inFlight = null;
        }
      })();
      inFlight = run;
      return run;
    },

    /** Takes the balance numbers of a hosted run or an order check; the ledger and orders stay. */
    applySnapshot(snapshot) {
      if (!snapshot || !Number.isFinite(snapshot.balanceTenths)) return;
      const wallet = get().wallet ?? { balanceTenths: 0, totalCreditedTenths: 0, totalSpentTenths: 0, updatedAt: 0, ledger: [], orders: [] };
      set({
        wallet: {
          ...wallet,
          balanceTenths: snapshot.balanceTenths,
          totalCreditedTenths: finiteOr(snapshot.totalCreditedTenths, wallet.totalCreditedTenths),
          totalSpentTenths: finiteOr(snapshot.totalSpentTenths, wallet.totalSpentTenths),
          updatedAt: finiteOr(snapshot.updatedAt, Math.floor(now() / 1000)),
        },
      });
    },

    /** Opens the top-up dialog; `requiredTenths` is what the refused action needs, or null. */
    openTopup(requiredTenths = null) {
      const required = Number.isFinite(requiredTenths) && requiredTenths > 0 ? requiredTenths : null;
      set({ topupOpen: true, topupRequiredTenths: required });
    },
    closeTopup() { set({ topupOpen: false, topupRequiredTenths: null }); },
    clear() { set({ wallet: null, loading: false, error: null, topupOpen: false, topupRequiredTenths: null }); },
  }));
}

/** The window's one wallet state. */
export const aiWalletStore = createWalletStore();
