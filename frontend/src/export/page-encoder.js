// The export's page encoder on Workers: each file's crop of the drawn spread
// is taken as a bitmap on the page's thread and handed to a worker, which
// adds the margin and marks and encodes it while the page draws on. Where
// Workers cannot encode (no OffscreenCanvas or encoder there), the run keeps
// the page's own encoder.

import { jpegQualityFactor } from './plan.js';

const ENDED = 'The page encoders have ended';

/**
 * {size, createWorker () → Worker} → {size, run (message, transfer) →
 * Promise<ArrayBuffer>, dispose ()}: messages go round the workers in turn;
 * a worker's failure rejects what it was given.
 */
export function pageWorkerPool({ size, createWorker }) {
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
        if (ok && buffer instanceof ArrayBuffer) entry.resolve(buffer);
        else entry.reject(new Error(message || 'The page worker gave no bytes'));
      };
      worker.onerror = (event) => {
        event?.preventDefault?.();
        failAll(worker, new Error(event?.message || 'The page worker stopped'));
      };
      workers.push(worker);
    }
  } catch (error) {
    dispose();
    throw error;
  }
  return {
    size: workers.length,
    run(message, transfer) {
      if (closed) {
        for (const t of transfer) t?.close?.();
        return Promise.reject(new Error(ENDED));
      }
      const worker = workers[next];
      next = (next + 1) % workers.length;
      ids += 1;
      const id = ids;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject, worker });
        try {
          worker.postMessage({ ...message, id }, transfer);
        } catch (error) {
          waiting.delete(id);
          for (const t of transfer) t?.close?.();
          reject(error);
        }
      });
    },
    dispose,
  };
}

/** The message that has a worker make one file from its crop bitmap. */
export function pageMessage(file, bitmap, jpegQuality) {
  const png = file.encoding === 'png';
  return {
    bitmap, width: file.widthPx, height: file.heightPx, x: file.contentX, y: file.contentY, marks: file.marks ?? null,
    type: png ? 'image/png' : 'image/jpeg', quality: png ? undefined : jpegQualityFactor(jpegQuality),
  };
}

/**
 * An encoder over a started pool: {parallel: true, encode (rendered, file,
 * jpegQuality) → Promise<Uint8Array>, dispose ()}. JPEG files go to the
 * workers; PNG files to `onPage` (the page's own encoder: print-sized PNG
 * pages failed to encode in WebKitGTK's workers). `takeBitmap` (canvas, crop) gives the
 * crop's pixels as an ImageBitmap.
 */
export function workerPageEncoder(pool, { onPage, takeBitmap = (canvas, c) => createImageBitmap(canvas, c.x, c.y, c.width, c.height) } = {}) {
  return {
    parallel: true,
    async encode(rendered, file, jpegQuality) {
      if (file.encoding === 'png') return onPage.encode(rendered, file, jpegQuality);
      const bitmap = await takeBitmap(rendered, file.crop);
      try {
        return new Uint8Array(await pool.run(pageMessage(file, bitmap, jpegQuality), [bitmap]));
      } catch (error) {
        // The run shows the same sentence as for the page's own encoder; the worker's reason is kept.
        throw new Error(`The browser could not encode a ${file.widthPx}×${file.heightPx} image/jpeg`, { cause: error });
      }
    },
    dispose: () => pool.dispose(),
  };
}

const canEncodeInWorkers = () => typeof Worker === 'function' && typeof createImageBitmap === 'function'
  && typeof OffscreenCanvas === 'function' && typeof ImageData === 'function';

function createPageWorker() {
  return new Worker(new URL('./page-worker.js', import.meta.url), { type: 'module', name: 'export-page' });
}

/**
 * The worker encoder (PNG files to `onPage`) once every worker has encoded a small test page as
 * JPEG, or null (logged) when this engine cannot, or gives no answer within
 * `timeoutMs`: the run then encodes on the page.
 */
export async function startPageEncoder({
  onPage, size = 2, createWorker = createPageWorker, testBitmap = () => createImageBitmap(new ImageData(16, 16)), timeoutMs = 10000,
  available = canEncodeInWorkers, log = console,
} = {}) {
  if (!available()) return null;
  let pool = null;
  let timer = null;
  try {
    pool = pageWorkerPool({ size, createWorker });
    const test = { widthPx: 16, heightPx: 16, contentX: 0, contentY: 0, marks: null, encoding: 'jpeg' };
    const probes = [];
    for (let k = 0; k < pool.size; k += 1) {
      probes.push(Promise.resolve().then(testBitmap).then((bitmap) => pool.run(pageMessage(test, bitmap, 12), [bitmap])));
    }
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no answer within ${timeoutMs} ms`)), timeoutMs);
    });
    const answers = await Promise.race([Promise.all(probes), late]);
    const jpeg = (b) => b.byteLength > 3 && new Uint8Array(b, 0, 2).every((v, i) => v === [0xff, 0xd8][i]);
    if (!answers.every(jpeg)) throw new Error('the test page did not come back as JPEG');
    return workerPageEncoder(pool, { onPage });
  } catch (error) {
    pool?.dispose();
    log.warn?.('Export pages are encoded on the page: the page workers cannot encode here', error);
    return null;
  } finally {
    clearTimeout(timer);
  }
}
