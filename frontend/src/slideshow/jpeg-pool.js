// A few Workers that encode drawn frames as JPEG away from the page's thread,
// so that the page draws frame i + 1 while frame i is encoded. Frames go
// round the workers in turn; the caller bounds how many are out at once and
// puts the answers back in order.

const ENDED = 'the JPEG workers have ended';

/**
 * {size, quality, createWorker () → Worker} → {size, encode (ImageBitmap) →
 * Promise<Uint8Array>, dispose ()}. The bitmap is handed over to the worker
 * and closed there; a failed encode rejects with the worker's reason.
 */
export function jpegWorkerPool({ size, quality, createWorker }) {
  const workers = [];
  const waiting = new Map(); // id → {resolve, reject, worker}
  let closed = false;
  let next = 0;
  let ids = 0;
  const failAll = (worker, error) => {
    for (const [id, entry] of waiting) {
      if (worker && entry.worker !== worker) continue;
      waiting.delete(id);
      entry.reject(error);
    }
  };
  const dispose = () => {
    if (closed) return;
    closed = true;
    for (const worker of workers) {
      try {
        worker.terminate();
      } catch { /* already gone */ }
    }
    failAll(null, new Error(ENDED));
  };
  try {
    for (let k = 0; k < size; k += 1) {
      const worker = createWorker();
      worker.onmessage = (event) => {
        const { id, ok, buffer, message } = event.data ?? {};
        const entry = waiting.get(id);
        if (!entry) return;
        waiting.delete(id);
        if (ok && buffer) entry.resolve(new Uint8Array(buffer));
        else entry.reject(new Error(message || 'the JPEG worker gave no bytes'));
      };
      worker.onerror = (event) => {
        event?.preventDefault?.();
        failAll(worker, new Error(event?.message || 'the JPEG worker stopped'));
      };
      workers.push(worker);
    }
  } catch (error) {
    dispose();
    throw error;
  }
  return {
    size: workers.length,
    encode(bitmap) {
      if (closed) {
        bitmap?.close?.();
        return Promise.reject(new Error(ENDED));
      }
      const worker = workers[next];
      next = (next + 1) % workers.length;
      ids += 1;
      const id = ids;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject, worker });
        try {
          worker.postMessage({ id, bitmap, quality }, [bitmap]);
        } catch (error) {
          waiting.delete(id);
          bitmap?.close?.();
          reject(error);
        }
      });
    },
    dispose,
  };
}

const isJpeg = (bytes) => bytes instanceof Uint8Array && bytes.length > 3 && bytes[0] === 0xff && bytes[1] === 0xd8;

/**
 * The pool once every worker has encoded a small test picture as JPEG, or
 * null (logged) when this engine cannot: no workers, no OffscreenCanvas in
 * them, no JPEG encoder there, or no answer within `timeoutMs`. Then the page
 * encodes its frames itself.
 */
export async function startJpegWorkerPool({ size, quality, createWorker, testBitmap, timeoutMs = 10000, log = console }) {
  let pool = null;
  let timer = null;
  try {
    pool = jpegWorkerPool({ size, quality, createWorker });
    const probes = [];
    for (let k = 0; k < pool.size; k += 1) probes.push(Promise.resolve().then(testBitmap).then((bitmap) => pool.encode(bitmap)));
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no answer within ${timeoutMs} ms`)), timeoutMs);
    });
    const answers = await Promise.race([Promise.all(probes), late]);
    if (!answers.every(isJpeg)) throw new Error('the test picture did not come back as JPEG');
    return pool;
  } catch (error) {
    pool?.dispose();
    log.warn?.('Video frames are encoded on the page: the JPEG workers cannot encode here', error);
    return null;
  } finally {
    clearTimeout(timer);
  }
}
