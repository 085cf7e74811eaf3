// Culling keys are drawn once they pause: what a store's latch shows follows
// the store at once for ordinary changes, and for a burst of key changes
// after a short pause in the keys (or once they went undrawn a while), all
// of them in one frame; the store itself is never behind, so a handler (undo,
// a click) acts on what the keys left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from 'zustand/vanilla';
import { HOLD_MS, SETTLE_MS, createFrameLatch, deferDrawing, drawNow, setDrawingClock } from '../../src/photos/frame-latch.js';

/** A clock the test moves: timers and frames run when it says. */
function manualClock() {
  let now = 0;
  let id = 0;
  const timers = new Map();
  const frames = [];
  return {
    now: () => now,
    frame: (fn) => { frames.push(fn); return (id += 1); },
    after: (fn, ms) => { timers.set((id += 1), { fn, at: now + ms }); return id; },
    cancel: (timer) => timers.delete(timer),
    advance(ms) {
      now += ms;
      for (const [key, t] of [...timers]) if (t.at <= now) { timers.delete(key); t.fn(); }
    },
    drawFrame() { const due = frames.splice(0); due.forEach((fn) => fn()); return due.length; },
  };
}

test('a burst of key changes is drawn once after the keys pause; held keys every so often; other changes at once', () => {
  const clock = manualClock();
  setDrawingClock(clock);
  try {
    const store = createStore(() => ({ focus: 0, rating: 0 }));
    const latch = createFrameLatch(store);
    const drawn = [];
    const stop = latch.subscribe(() => drawn.push(latch.getSnapshot().focus));

    // A key handled as it came is drawn at the next frame, as before.
    deferDrawing(() => store.setState({ focus: 1 }), { late: 2 });
    assert.equal(clock.drawFrame(), 1);
    assert.deepEqual(drawn, [1]);
    drawn.length = 0;

    // Five late keys 2 ms apart (they queued while a frame was drawn; the window hands them on as fast as the page takes them).
    for (let k = 1; k <= 5; k += 1) { deferDrawing(() => store.setState({ focus: k }), { late: 200 }); clock.advance(2); }
    assert.equal(store.getState().focus, 5, 'the store is never behind the keys');
    assert.equal(clock.drawFrame(), 0, 'no frame asked for while the keys come');
    clock.advance(SETTLE_MS);
    assert.equal(clock.drawFrame(), 1, 'one frame once they pause');
    assert.deepEqual(drawn, [5], 'drawing the last state once');

    // A key held down for 400 ms: drawn every HOLD_MS or so, not only when let go.
    for (let k = 6; k <= 45; k += 1) { deferDrawing(() => store.setState({ focus: k })); clock.advance(10); clock.drawFrame(); }
    const held = drawn.length - 1;
    assert.ok(held >= Math.floor(400 / (HOLD_MS + 10)) && held <= Math.ceil(400 / HOLD_MS), `held keys drawn ${held} times`);

    clock.advance(SETTLE_MS);
    clock.drawFrame();
    store.setState({ rating: 3 });
    assert.deepEqual([latch.getSnapshot().rating, latch.getSnapshot().focus], [3, 45], 'a click or a command is drawn at once');

    // A key, then something that acts on what is drawn: drawNow draws the key first.
    deferDrawing(() => store.setState({ focus: 46 }));
    drawNow();
    assert.equal(latch.getSnapshot().focus, 46);
    clock.advance(SETTLE_MS);
    const before = drawn.length;
    clock.drawFrame();
    assert.equal(drawn.length, before, 'the frame after finds nothing more to draw');

    stop();
    deferDrawing(() => store.setState({ focus: 47 }));
    assert.equal(latch.getSnapshot().focus, 46, 'an unused latch does not follow');
    latch.subscribe(() => {});
    assert.equal(latch.getSnapshot().focus, 47, 'and catches up when used again');
  } finally {
    setDrawingClock(null);
  }
});
