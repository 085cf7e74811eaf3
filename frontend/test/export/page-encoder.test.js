import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { pageMessage, pageWorkerPool, startPageEncoder, workerPageEncoder } from '../../src/export/page-encoder.js';

const JPEG = [0xff, 0xd8, 0xff, 0xd9];

/** Workers standing in for the page worker: each records what it was given and answers when told, or at once with `auto`. */
function fakeWorkers({ auto = null } = {}) {
  const made = [];
  const createWorker = () => {
    const worker = {
      got: [],
      terminated: false,
      postMessage(message, transfer) {
        worker.got.push({ message, transfer });
        if (auto) queueMicrotask(() => worker.onmessage?.({ data: { id: message.id, ...auto(message) } }));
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
const file = (over = {}) => ({
  index: 1, encoding: 'jpeg', widthPx: 300, heightPx: 200, contentX: 0, contentY: 0, marks: null, crop: { x: 50, y: 0, width: 300, height: 200 }, ...over,
});

describe('export page encoder on workers', () => {
  test('a file becomes the message its worker needs: size, placement, marks, type and quality', () => {
    const marks = { strokePx: 1, segments: [{ x1: 0, y1: 83, x2: 59, y2: 83, kind: 'trim' }] };
    const cases = [
      [file(), 12, { width: 300, height: 200, x: 0, y: 0, marks: null, type: 'image/jpeg', quality: 1 }],
      [file(), 0, { width: 300, height: 200, x: 0, y: 0, marks: null, type: 'image/jpeg', quality: 0.4 }],
      [file({ encoding: 'png', widthPx: 466, heightPx: 366, contentX: 83, contentY: 83, marks }), 8,
        { width: 466, height: 366, x: 83, y: 83, marks, type: 'image/png', quality: undefined }],
    ];
    for (const [f, level, want] of cases) {
      const b = bitmap(0);
      assert.deepEqual(pageMessage(f, b, level), { bitmap: b, ...want }, `${f.encoding} level ${level}`);
    }
  });

  test("each file's crop is taken from the drawn canvas and handed over; answers reach their own files", async () => {
    const { made, createWorker } = fakeWorkers();
    const pool = pageWorkerPool({ size: 2, createWorker });
    const taken = [];
    const onPage = { encode: async (canvas, f) => new Uint8Array([f.index, 0]) };
    const encoder = workerPageEncoder(pool, {
      onPage,
      takeBitmap: async (canvas, crop) => {
        taken.push([canvas.id, crop]);
        return bitmap(taken.length);
      },
    });
    assert.equal(encoder.parallel, true);
    const canvas = { id: 'spread' };
    const left = encoder.encode(canvas, file({ crop: { x: 0, y: 0, width: 300, height: 200 } }), 12);
    const right = encoder.encode(canvas, file({ index: 2 }), 12);
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(taken, [['spread', { x: 0, y: 0, width: 300, height: 200 }], ['spread', { x: 50, y: 0, width: 300, height: 200 }]]);
    // One file on each worker, its bitmap transferred rather than copied.
    assert.deepEqual(made.map((w) => w.got.map((g) => g.message.bitmap.n)), [[1], [2]]);
    for (const w of made) assert.deepEqual(w.got[0].transfer, [w.got[0].message.bitmap]);
    made[1].answer(0, { ok: true, buffer: bytesOf([2]) });
    made[0].answer(0, { ok: true, buffer: bytesOf([1]) });
    assert.deepEqual([...(await left)], [1]);
    assert.deepEqual([...(await right)], [2]);
    // PNG files stay with the page's own encoder.
    assert.deepEqual([...(await encoder.encode(canvas, file({ index: 3, encoding: 'png' }), 12))], [3, 0]);
    assert.equal(taken.length, 2);
    assert.deepEqual(made.map((w) => w.got.length), [1, 1]);
    encoder.dispose();
    assert.ok(made.every((w) => w.terminated));
  });

  test("failures read as the page encoder's sentence, keep the reason and touch only their own files", async () => {
    const { made, createWorker } = fakeWorkers();
    const pool = pageWorkerPool({ size: 2, createWorker });
    const encoder = workerPageEncoder(pool, { takeBitmap: async () => bitmap(0) });
    const refused = encoder.encode({}, file({ widthPx: 466, heightPx: 366, contentX: 83, contentY: 83 }), 12);
    const stopped = encoder.encode({}, file(), 12);
    const later = encoder.encode({}, file(), 12); // round again: the first worker
    await new Promise((r) => setTimeout(r, 0));
    made[0].answer(0, { ok: false, message: 'Cannot allocate a 300×200 canvas' });
    made[1].onerror({ message: 'out of memory', preventDefault() {} });
    await assert.rejects(refused, (e) => e.message === 'The browser could not encode a 466×366 image/jpeg' && e.cause.message === 'Cannot allocate a 300×200 canvas');
    await assert.rejects(stopped, (e) => e.message === 'The browser could not encode a 300×200 image/jpeg' && e.cause.message === 'out of memory');
    made[0].answer(1, { ok: true, buffer: bytesOf(JPEG) });
    assert.deepEqual([...(await later)], JPEG);
    // After the run the pool is gone: a late file is refused and its bitmap closed.
    encoder.dispose();
    const late = bitmap(9);
    await assert.rejects(pool.run(pageMessage(file(), late, 12), [late]), /ended/);
    assert.equal(late.closed, 1);
  });

  test('started only where the workers encode a test page as JPEG; otherwise null and the workers are ended', async () => {
    const answer = (data) => () => data;
    const cases = [
      ['JPEG back', { auto: answer({ ok: true, buffer: bytesOf(JPEG) }) }, true],
      ['PNG back', { auto: answer({ ok: true, buffer: bytesOf([0x89, 0x50, 0x4e, 0x47]) }) }, false],
      ['a refusal', { auto: answer({ ok: false, message: 'no OffscreenCanvas' }) }, false],
      ['no answer', {}, false],
    ];
    for (const [what, options, started] of cases) {
      const { made, createWorker } = fakeWorkers(options);
      const encoder = await startPageEncoder({ size: 2, createWorker, testBitmap: () => bitmap(0), timeoutMs: 50, available: () => true, log: quiet });
      assert.equal(encoder !== null, started, what);
      assert.equal(made.length, 2, what);
      assert.equal(made.every((w) => w.terminated), !started, what);
      encoder?.dispose();
    }
    let made = 0;
    assert.equal(await startPageEncoder({ createWorker: () => { made += 1; }, available: () => false, log: quiet }), null);
    assert.equal(made, 0, 'no worker where the engine has none');
  });
});
