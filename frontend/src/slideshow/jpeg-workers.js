// A few workers that encode frame pictures as JPEG at the same time, so that
// the page's main thread only draws. Used where the engine has workers,
// OffscreenCanvas and createImageBitmap; the caller keeps the number of
// pictures in flight bounded.

export const canEncodeInWorkers = () =>
  typeof globalThis.Worker === 'function' && typeof globalThis.OffscreenCanvas === 'function'
  && typeof globalThis.createImageBitmap === 'function' && typeof globalThis.document !== 'undefined';

/** {encode (ImageBitmap, quality) → Promise<Uint8Array> (the picture is handed over), dispose ()} */
export function jpegWorkers(count, { makeWorker = () => new Worker(new URL('./jpeg-worker.js', import.meta.url), { type: 'module' }) } = {}) {
  const workers = [];
  const waiting = new Map();
  let nextId = 0;
  let stopped = null; // the error that ended the workers
  const fail = (error) => {
    stopped ??= error;
    for (const { reject } of waiting.values()) reject(error);
    waiting.clear();
  };
  for (let i = 0; i < count; i += 1) {
    const worker = makeWorker();
    worker.onmessage = ({ data }) => {
      const job = waiting.get(data?.id);
      if (!job) return;
      waiting.delete(data.id);
      job.worker.busy -= 1;
      if (data.bytes instanceof ArrayBuffer) job.resolve(new Uint8Array(data.bytes));
      else job.reject(new Error(`The frame could not be encoded as JPEG: ${data?.error ?? 'no picture'}`));
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      // A worker that failed answers nothing more: every frame, waiting or later, fails.
      fail(new Error(`The JPEG worker stopped: ${event.message ?? 'unknown error'}`));
    };
    workers.push({ worker, busy: 0 });
  }
  return {
    encode(picture, quality) {
      if (stopped) {
        picture.close?.();
        return Promise.reject(stopped);
      }
      const slot = workers.reduce((a, b) => (b.busy < a.busy ? b : a));
      const id = nextId;
      nextId += 1;
      slot.busy += 1;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject, worker: slot });
        slot.worker.postMessage({ id, picture, quality }, [picture]);
      });
    },
    dispose() {
      for (const { worker } of workers) worker.terminate();
      fail(new Error('The JPEG workers were stopped'));
    },
  };
}
