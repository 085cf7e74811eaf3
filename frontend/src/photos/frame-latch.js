// A store as a screen draws it, latched while keys stream in. A culler's
// keys come faster than a busy machine draws frames: drawn one by one, each
// key waited for the frame of the key before it (the window hands the page
// a key, then a frame, then the next key) and the selection ran on after
// the last key. Inside `deferDrawing` a store changes at once (every
// handler, undo included, sees the state the keys left) while the screens
// that read it through a latch draw it in the next frame, or, when the keys
// come late (they queued while a frame was drawn), once they pause for a
// moment (keys held down are drawn every HOLD_MS): all the queued keys in
// one frame. Changes made outside it (a click, a menu command) are drawn at
// once, as before.
import { useSyncExternalStore } from 'react';

/**
 * How long a pause in late keys is before their state is drawn, how long
 * keys may go undrawn, and how late a key is handled (after the window got
 * it) before it counts as queued.
 */
export const SETTLE_MS = 16;
export const HOLD_MS = 250;
export const LATE_MS = 24;

let deferring = 0;
const pendingLatches = new Set();
let pendingSince = null;
let timer = null;
let frame = null;
const browserClock = {
  now: () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
  frame: (fn) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fn) : setTimeout(fn, 16)),
  after: (fn, ms) => setTimeout(fn, ms),
  cancel: (id) => clearTimeout(id),
};
let clock = browserClock;

function flushPending() {
  frame = null;
  pendingSince = null;
  if (timer !== null) clock.cancel(timer);
  timer = null;
  const latches = [...pendingLatches];
  pendingLatches.clear();
  for (const latch of latches) latch.flush();
}

/**
 * Asks for the drawing of what waits: at the next frame for a key handled
 * as it came, after a pause for late keys, and at the next frame once keys
 * went undrawn HOLD_MS.
 */
function requestDrawing(late) {
  if (frame !== null) return;
  const now = clock.now();
  const first = pendingSince === null;
  if (first) pendingSince = now;
  if (timer !== null) clock.cancel(timer);
  timer = null;
  if ((first && late < LATE_MS) || now - pendingSince >= HOLD_MS) frame = clock.frame(flushPending);
  else {
    timer = clock.after(() => {
      timer = null;
      frame = clock.frame(flushPending);
    }, SETTLE_MS);
  }
}

/**
 * Runs `fn` with the latches' drawing put off (see above); `late` is how
 * long ago the window got the key (ms). Answers what `fn` answers.
 */
let lateness = 0;
export function deferDrawing(fn, { late = Infinity } = {}) {
  lateness = late;
  deferring += 1;
  try {
    return fn();
  } finally {
    deferring -= 1;
  }
}

/** Draws whatever waits for the next frame now (before acting on what the screen shows). */
export function drawNow() {
  if (pendingLatches.size > 0) flushPending();
}

/** For tests: the clock {now, frame(fn), after(fn, ms), cancel(id)}; null restores the browser's. */
export function setDrawingClock(next) {
  clock = next ?? browserClock;
}

/**
 * A latch over a zustand-like store ({getState, subscribe}): `subscribe`
 * and `getSnapshot` for useSyncExternalStore, whose snapshot follows the
 * store at once, or at the next frame for changes made inside `deferDrawing`.
 */
export function createFrameLatch(store) {
  let latched = store.getState();
  const listeners = new Set();
  let unsubscribe = null;
  const latch = {
    flush() {
      pendingLatches.delete(latch);
      const now = store.getState();
      if (now === latched) return;
      latched = now;
      for (const listener of [...listeners]) listener();
    },
    getSnapshot: () => latched,
    subscribe(listener) {
      listeners.add(listener);
      if (!unsubscribe) {
        unsubscribe = store.subscribe(() => {
          if (deferring > 0) {
            pendingLatches.add(latch);
            requestDrawing(lateness);
          } else latch.flush();
        });
      }
      if (store.getState() !== latched) latch.flush();
      return () => {
        listeners.delete(listener);
        if (listeners.size > 0) return;
        unsubscribe?.();
        unsubscribe = null;
        pendingLatches.delete(latch);
        latched = store.getState();
      };
    },
  };
  return latch;
}

/** A value read from a store through its latch (`selector` must answer a value of the state, not a new object). */
export function useLatched(latch, selector) {
  return useSyncExternalStore(latch.subscribe, () => selector(latch.getSnapshot()));
}
