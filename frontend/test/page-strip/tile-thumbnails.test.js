// A page tile's picture: drawn once a run of changes has rested, the old
// picture kept (and held) until the new one is ready, abandoned drawings and
// their late answers ignored, failures shown, everything let go at the end.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createTileThumbnail, sameTilePicture } from '../../src/page-strip/tile-thumbnails.js';

/** Fake timers and a drawing function whose calls the test answers by hand. */
function harness(settleMs = 400, same = undefined) {
  let now = 0;
  const timers = new Map();
  let next = 1;
  const clock = {
    setTimeout: (fn, ms) => {
      timers.set(next, { fn, at: now + ms });
      return next++;
    },
    clearTimeout: (id) => timers.delete(id),
  };
  const advance = async (ms) => {
    now += ms;
    for (const [id, t] of [...timers]) {
      if (t.at <= now) {
        timers.delete(id);
        t.fn();
      }
    }
    await flush();
  };
  const calls = [];
  const request = (args, signal) => new Promise((resolve, reject) => calls.push({ args, signal, resolve, reject }));
  const seen = [];
  const tile = createTileThumbnail({ request, onChange: (s) => seen.push(s), settleMs, timers: clock, same });
  return { tile, calls, seen, advance };
}

const flush = () => new Promise((r) => setImmediate(r));
const abortError = () => Object.assign(new Error('aborted'), { name: 'AbortError' });

describe('page tile pictures', () => {
  it('draws once after a run of changes has rested, with the last spread, and keeps the old picture until the new one is ready', async () => {
    const { tile, calls, seen, advance } = harness();
    tile.want({ spread: 'v1' });
    await advance(400);
    assert.equal(calls.length, 1);
    calls[0].resolve({ url: 'blob:1' });
    await flush();
    assert.deepEqual(seen, [{ url: 'blob:1', error: null }]);

    // A gesture's worth of edits: nothing is drawn while they come.
    for (const v of ['v2', 'v3', 'v4']) {
      tile.want({ spread: v });
      await advance(150);
    }
    assert.equal(calls.length, 1, 'no drawing during the edits');
    await advance(400);
    assert.deepEqual(calls.map((c) => c.args.spread), ['v1', 'v4']);
    assert.equal(seen.length, 1, 'the old picture stays while the new one is drawn');
    assert.equal(calls[0].signal.aborted, false, 'and stays held');

    calls[1].resolve({ url: 'blob:4' });
    await flush();
    assert.deepEqual(seen.at(-1), { url: 'blob:4', error: null });
    assert.equal(calls[0].signal.aborted, true, 'the replaced picture is let go');
    assert.equal(calls[1].signal.aborted, false);

    tile.dispose();
    assert.equal(calls[1].signal.aborted, true, 'the shown picture is let go when the tile goes');
  });

  it('abandons a drawing overtaken by a newer one, ignoring its late answer; shows a failure but not an abort', async () => {
    const { tile, calls, seen, advance } = harness();
    tile.want({ spread: 'a' });
    await advance(400);
    tile.want({ spread: 'b' });
    await advance(400);
    assert.equal(calls[0].signal.aborted, true);
    calls[0].resolve({ url: 'blob:a' });
    calls[1].resolve({ url: 'blob:b' });
    await flush();
    assert.deepEqual(seen, [{ url: 'blob:b', error: null }]);

    tile.want({ spread: 'c' });
    await advance(400);
    calls[2].reject(abortError());
    await flush();
    assert.equal(seen.length, 1, 'an abort changes nothing');

    tile.want({ spread: 'd' });
    await advance(400);
    const failure = new Error('font not ready');
    calls[3].reject(failure);
    await flush();
    assert.deepEqual(seen.at(-1), { url: null, error: failure });
    assert.equal(calls[1].signal.aborted, true, 'the stale picture is let go with the failure');

    // A tile that goes away while a drawing waits for its turn cancels it and hears nothing more.
    tile.want({ spread: 'e' });
    await advance(400);
    tile.dispose();
    assert.equal(calls[4].signal.aborted, true);
    calls[4].resolve({ url: 'blob:e' });
    await flush();
    assert.equal(seen.length, 2);
  });

  it('a tile scrolled away draws nothing and abandons what it was drawing, keeping its picture; back on screen it draws only what changed', async () => {
    const doc = { assets: [], pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, dpi: 300 };
    const spread = { id: 's1' };
    const args = (over = {}) => ({ document: doc, spread, width: 120, version: 0, ...over });
    const { tile, calls, seen, advance } = harness(400, sameTilePicture);
    tile.want(args());
    await advance(400);
    calls[0].resolve({ url: 'blob:1' });
    await flush();

    // Away while a drawing waits for its turn, then while one is drawn: neither goes on.
    tile.want(args({ width: 140 }));
    tile.hold();
    await advance(400);
    assert.equal(calls.length, 1, 'the waiting drawing is not started');
    tile.want(args({ width: 140 }));
    await advance(400);
    tile.hold();
    assert.equal(calls[1].signal.aborted, true, 'the drawing in flight is abandoned');
    calls[1].resolve({ url: 'blob:late' });
    await flush();
    assert.deepEqual(seen, [{ url: 'blob:1', error: null }], 'the old picture stays shown');
    assert.equal(calls[0].signal.aborted, false, 'and held');

    // Back with the picture it shows: nothing is drawn, whatever comes as equal.
    tile.want(args({ document: { ...doc } }));
    await advance(400);
    assert.equal(calls.length, 2);
    // A change of any of spread, width, look tables, photos or page setup is drawn.
    for (const [i, over] of [{ spread: { id: 's1' } }, { width: 121 }, { version: 1 }, { document: { ...doc, assets: [] } }, { document: { ...doc, bleedMm: 5 } }].entries()) {
      tile.want(args(over));
      await advance(400);
      assert.equal(calls.length, 3 + i, JSON.stringify(over));
      tile.hold();
    }
    tile.dispose();
  });
});
