// The top-up dialog's state: the pack being ordered, the order and its QR
// image, and the checks of a pending order (every 4 s, every 7 s after a
// failed check, until it is paid or expired, a stopping failure, or the
// dialog closes). The dialog never orders by itself: after a failed check it
// keeps checking the same order.
import { createStore } from 'zustand/vanilla';
import { classifyPollError, POLL_MS, POLL_RETRY_MS } from './model.js';
import { aiCreditsFetchQr, aiCreditsTopup, aiCreditsTopupStatus } from './native.js';

const IDLE = Object.freeze({
  order: null,
  creatingPack: null,
  createError: null,
  warning: null,
  stopped: null,
  intervalMs: POLL_MS,
  qr: Object.freeze({ status: 'none', src: null, error: null }),
});

/**
 * `wallet`: the wallet store (snapshots, refresh after payment); `api`: the
 * core calls {topup, status, fetchQr}; `timers`: {setTimeout, clearTimeout}.
 */
export function createTopupStore({ wallet, api = {}, timers = globalThis } = {}) {
  const calls = { topup: aiCreditsTopup, status: aiCreditsTopupStatus, fetchQr: aiCreditsFetchQr, ...api };
  let generation = 0;
  let timer = null;

  const stopTimer = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };

  return createStore((set, get) => {
    const current = (gen) => gen === generation;

    function loadQr(order, gen) {
      const url = order.qrUrl;
      if (!url) { set({ qr: IDLE.qr }); return; }
      if (url.startsWith('data:image/')) { set({ qr: { status: 'ready', src: url, error: null } }); return; }
      set({ qr: { status: 'loading', src: null, error: null } });
      calls.fetchQr(url).then(
        (src) => { if (current(gen)) set({ qr: { status: 'ready', src, error: null } }); },
        (error) => { if (current(gen)) set({ qr: { status: 'failed', src: null, error } }); },
      );
    }

    function schedule(ms, gen) {
      stopTimer();
      timer = timers.setTimeout(() => { timer = null; check(gen); }, ms);
    }

    async function check(gen) {
      const { order, stopped } = get();
      if (!current(gen) || !order || order.status !== 'pending' || stopped) return;
      let reply;
      try {
        reply = await calls.status(order.orderCode);
      } catch (error) {
        if (!current(gen)) return;
        const kind = classifyPollError(error);
        if (kind === 'transient') {
          set({ warning: error, intervalMs: POLL_RETRY_MS });
          schedule(POLL_RETRY_MS, gen);
        } else {
          set({ stopped: { kind, error } });
        }
        return;
      }
      if (!current(gen)) return;
      const previousQr = get().order?.qrUrl;
      set({ order: reply.order, warning: null, intervalMs: POLL_MS });
      if (reply.snapshot) wallet?.getState().applySnapshot(reply.snapshot);
      if (reply.order.qrUrl !== previousQr) loadQr(reply.order, gen);
      if (reply.order.status === 'pending') schedule(POLL_MS, gen);
      else if (reply.order.status === 'paid') wallet?.getState().refresh();
    }

    return {
      ...IDLE,

      /** Creates an order for a pack and starts checking it. */
      async choose(packId) {
        if (get().creatingPack) return;
        stopTimer();
        const gen = ++generation;
        set({ ...IDLE, creatingPack: packId });
        let order;
        try {
          order = await calls.topup(packId);
        } catch (error) {
          if (current(gen)) set({ creatingPack: null, createError: error });
          return;
        }
        if (!current(gen)) return;
        set({ order, creatingPack: null });
        loadQr(order, gen);
        if (order.status === 'pending') schedule(POLL_MS, gen);
        else if (order.status === 'paid') wallet?.getState().refresh();
      },

      /** Drops the order and every message (back to the packs); also what closing does. */
      reset() {
        stopTimer();
        generation += 1;
        set({ ...IDLE });
      },
    };
  });
}
