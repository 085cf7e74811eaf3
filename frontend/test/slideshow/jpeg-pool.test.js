import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { jpegWorkerPool, startJpegWorkerPool } from '../../src/slideshow/jpeg-pool.js';

const JPEG = [0xff, 0xd8, 0xff, 0xd9];

/**
 * Workers standing in for the JPEG worker: each records what it was given and
 * answers when the test says so (`answer`), or at once with `auto`.
 */
function fakeWorkers({ auto = null } = {}) {
  const made = [];
  const createWorker = () => {
    const worker = {
      got: [],
      terminated: false,
      postMessage(message, transfer) {
        worker.got.push({ message, transfer });
        if (auto) queueMicrotask(() => worker.onmessage?.({ data: auto(message) }));
      },
      answer(k, data) { worker.onmessage({ data: { id: worker.got[k].message.id, ...data } }); },
      terminate() { worker.terminated = true; },
    };
    made.push(worker);
    return worker;
  };
  return { made, createWorker };
}
const bitmap = (n) => ({ n, closed: 0, close() { this.closed += 1; } });
const bytesOf = (list) => new Uint8Array(list).buffer;
const quiet = { warn() {} };

describe('JPEG worker pool', () => {
  test('frames go round the workers, handed over with their quality, and each answer reaches its own frame', async () => {
    const { made, createWorker } = fakeWorkers();
    const pool = jpegWorkerPool({ size: 3, quality: 0.92, createWorker });
    const frames = [bitmap(0), bitmap(1), bitmap(2), bitmap(3)];
    const answers = frames.map((b) => pool.encode(b));
    assert.deepEqual(made.map((w) => w.got.map((g) => g.message.bitmap.n)), [[0, 3], [1], [2]]);
    for (const w of made) for (const g of w.got) {
      assert.equal(g.message.quality, 0.92);
      assert.deepEqual(g.transfer, [g.message.bitmap], 'the pixels are handed over, not copied');
    }
    // Answers come back out of order.
    made[2].answer(0, { ok: true, buffer: bytesOf([2]) });
    made[0].answer(1, { ok: true, buffer: bytesOf([3]) });
    made[1].answer(0, { ok: true, buffer: bytesOf([1]) });
    made[0].answer(0, { ok: true, buffer: bytesOf([0]) });
    assert.deepEqual((await Promise.all(answers)).map((b) => [...b]), [[0], [1], [2], [3]]);
    pool.dispose();
    assert.ok(made.every((w) => w.terminated));
  });

  test('failures: a refused frame, a worker that stops, a pool that ended', async () => {
    const { made, createWorker } = fakeWorkers();
    const pool = jpegWorkerPool({ size: 2, quality: 0.92, createWorker });
    const a = pool.encode(bitmap(0)); // worker 0
    const b = pool.encode(bitmap(1)); // worker 1
    const c = pool.encode(bitmap(2)); // worker 0
    made[0].answer(0, { ok: false, message: 'the canvas encoded image/png instead of JPEG' });
    await assert.rejects(a, /image\/png instead of JPEG/);
    // Worker 0 dies: its other frame fails, worker 1's frame is unaffected.
    let prevented = false;
    made[0].onerror({ message: 'SyntaxError in jpeg-worker.js', preventDefault: () => { prevented = true; } });
    await assert.rejects(c, /SyntaxError in jpeg-worker\.js/);
    assert.ok(prevented);
    made[1].answer(0, { ok: true, buffer: bytesOf(JPEG) });
    assert.deepEqual([...await b], JPEG);
    // Ending the pool fails what is still out and what comes later; the late bitmap is closed.
    const d = pool.encode(bitmap(3)); // worker 1
    pool.dispose();
    await assert.rejects(d, /JPEG workers have ended/);
    const late = bitmap(4);
    await assert.rejects(pool.encode(late), /JPEG workers have ended/);
    assert.equal(late.closed, 1);
    // A worker answering after the end changes nothing.
    made[1].answer(1, { ok: true, buffer: bytesOf(JPEG) });
  });

  test('a worker that cannot be made ends the ones already made', () => {
    const { made, createWorker } = fakeWorkers();
    let n = 0;
    const failing = () => {
      n += 1;
      if (n === 3) throw new Error('Worker is not allowed by the content security policy');
      return createWorker();
    };
    assert.throws(() => jpegWorkerPool({ size: 3, quality: 0.92, createWorker: failing }), /content security policy/);
    assert.equal(made.length, 2);
    assert.ok(made.every((w) => w.terminated));
  });
});

describe('starting the pool: the page encodes itself when workers cannot', () => {
  const testBitmap = () => bitmap('test');

  test('every worker encodes the test picture as JPEG: the pool is used', async () => {
    const { made, createWorker } = fakeWorkers({ auto: ({ id }) => ({ id, ok: true, buffer: bytesOf(JPEG) }) });
    const pool = await startJpegWorkerPool({ size: 3, quality: 0.92, createWorker, testBitmap, log: quiet });
    assert.equal(pool.size, 3);
    assert.ok(made.every((w) => w.got.length === 1 && !w.terminated));
    pool.dispose();
  });

  const cases = [
    ['a worker that answers PNG', { auto: ({ id }) => ({ id, ok: true, buffer: bytesOf([0x89, 0x50, 0x4e, 0x47]) }) }, /did not come back as JPEG/],
    ['a worker without OffscreenCanvas', { auto: ({ id }) => ({ id, ok: false, message: 'OffscreenCanvas is not defined' }) }, /OffscreenCanvas is not defined/],
    ['workers that never answer', {}, /no answer within 30 ms/],
  ];
  for (const [name, options, reason] of cases) {
    test(`${name}: no pool, the workers ended, the reason logged`, async () => {
      const { made, createWorker } = fakeWorkers(options);
      const warnings = [];
      const pool = await startJpegWorkerPool({ size: 2, quality: 0.92, createWorker, testBitmap, timeoutMs: 30, log: { warn: (m, e) => warnings.push([m, e.message]) } });
      assert.equal(pool, null);
      assert.ok(made.every((w) => w.terminated));
      assert.equal(warnings.length, 1);
      assert.match(warnings[0][0], /encoded on the page/);
      assert.match(warnings[0][1], reason);
    });
  }

  test('no Worker at all: no pool', async () => {
    const pool = await startJpegWorkerPool({
      size: 2, quality: 0.92, createWorker: () => { throw new ReferenceError('Worker is not defined'); }, testBitmap, log: quiet,
    });
    assert.equal(pool, null);
  });
});
