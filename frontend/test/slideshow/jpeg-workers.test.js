import { test } from 'node:test';
import assert from 'node:assert/strict';
import { jpegWorkers } from '../../src/slideshow/jpeg-workers.js';

/** Workers that keep what they were sent and answer when told to. */
function fakeWorkers() {
  const made = [];
  const makeWorker = () => {
    const w = {
      sent: [], terminated: false,
      postMessage(message, transfer) { w.sent.push({ message, transfer }); },
      terminate() { w.terminated = true; },
      answer(index, data) { w.onmessage({ data: { id: w.sent[index].message.id, ...data } }); },
    };
    made.push(w);
    return w;
  };
  return { made, makeWorker };
}
const picture = () => ({ width: 4, height: 2, closed: 0, close() { this.closed += 1; } });

test('JPEG workers: pictures go to the least busy worker and are handed over; answers find their frame', async () => {
  const { made, makeWorker } = fakeWorkers();
  const pool = jpegWorkers(2, { makeWorker });
  const pictures = [picture(), picture(), picture()];
  const results = pictures.map((p) => pool.encode(p, 0.92));
  assert.deepEqual(made.map((w) => w.sent.length), [2, 1]);
  assert.deepEqual(made[0].sent[0].transfer, [pictures[0]], 'the picture is transferred, not copied');
  assert.equal(made[0].sent[0].message.quality, 0.92);
  // Answers in another order than asked still reach the right frame.
  made[1].answer(0, { bytes: new Uint8Array([2]).buffer });
  made[0].answer(1, { bytes: new Uint8Array([3]).buffer });
  made[0].answer(0, { bytes: new Uint8Array([1]).buffer });
  assert.deepEqual((await Promise.all(results)).map((b) => [...b]), [[1], [2], [3]]);
  pool.dispose();
  assert.ok(made.every((w) => w.terminated));
});

test('JPEG workers: a failed encode, a stopped worker and disposal end the waiting frames with an error instead of a hang', async () => {
  const { made, makeWorker } = fakeWorkers();
  const pool = jpegWorkers(2, { makeWorker });
  const first = pool.encode(picture(), 0.92);
  const second = pool.encode(picture(), 0.92);
  made[0].answer(0, { error: 'convertToBlob failed' });
  await assert.rejects(first, /could not be encoded as JPEG: convertToBlob failed/);
  made[1].onerror({ message: 'out of memory', preventDefault() {} });
  await assert.rejects(second, /JPEG worker stopped: out of memory/);
  const late = picture();
  await assert.rejects(pool.encode(late, 0.92), /JPEG worker stopped: out of memory/, 'later frames fail too');
  assert.equal(late.closed, 1, 'a picture that is not sent is closed at once');
  const other = jpegWorkers(1, { makeWorker });
  const waiting = other.encode(picture(), 0.92);
  other.dispose();
  await assert.rejects(waiting, /JPEG workers were stopped/);
});
