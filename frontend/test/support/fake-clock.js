// A fake clock for code that takes now/setTimeout/clearTimeout: timers run
// in time order, and the promises they wake settle before the next one.
import { setImmediate as tick, setTimeout as pause } from 'node:timers/promises';

export function fakeClock(start = 1_000_000) {
  let time = start;
  let seq = 0;
  const timers = new Map();
  const clock = {
    now: () => time,
    setTimeout: (fn, ms) => {
      seq += 1;
      timers.set(seq, { at: time + Math.max(0, ms), fn, seq });
      return seq;
    },
    clearTimeout: (id) => timers.delete(id),
    get pending() {
      return timers.size;
    },
    /** Runs timers until `promise` settles; answers its outcome {value} or {error}. */
    async settle(promise, limit = 100_000) {
      let outcome = null;
      promise.then((value) => { outcome = { value }; }, (error) => { outcome = { error }; });
      let idle = 0;
      for (let n = 0; n < limit; n += 1) {
        for (let i = 0; i < 5; i += 1) await tick();
        if (outcome) return outcome;
        const next = [...timers.values()].sort((a, b) => a.at - b.at || a.seq - b.seq)[0];
        if (!next) {
          // Work off the clock (a digest on the thread pool) may still be going.
          idle += 1;
          if (idle > 200) throw new Error('nothing left to run and the promise has not settled');
          await pause(2);
          continue;
        }
        idle = 0;
        timers.delete(next.seq);
        time = next.at;
        next.fn();
      }
      throw new Error('too many timers');
    },
    advance(ms) {
      time += ms;
    },
  };
  return clock;
}
