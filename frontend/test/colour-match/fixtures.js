// Small albums for the colour tests: photos with editing proxies placed on
// the first inner spread, and a backend stand-in whose answers the test
// releases one by one.
import { createDocument, createPhotoNode } from '../../src/document/model.js';

/**
 * An album whose first inner spread holds one photo layer per entry of
 * `layers` (asset indexes; the same index twice places one photo twice).
 * Assets a0 … a(n−1) have proxies at /cache/proxies/a<i>.jpg unless listed in
 * `withoutProxy`.
 */
export function albumWithPhotos(count, { layers = Array.from({ length: count }, (_, i) => i), withoutProxy = [] } = {}) {
  const doc = createDocument({ innerSpreadCount: 2, dpi: 300, pageWidthMm: 300, pageHeightMm: 300 });
  doc.assets = Array.from({ length: count }, (_, i) => ({
    id: `a${i}`, name: `photo-${i}.jpg`, originalPath: `/photos/photo-${i}.jpg`, width: 6000, height: 4000, rating: 0,
    ...(withoutProxy.includes(i) ? {} : { proxyPath: `/cache/proxies/a${i}.jpg`, thumbPath: `/cache/thumbs/a${i}.jpg` }),
  }));
  const spread = doc.spreads[1];
  spread.nodes = layers.map((asset, i) => ({
    ...createPhotoNode({ name: `Frame ${i}`, assetId: `a${asset}`, transform: { x: 30 * i, y: 0, width: 300, height: 200 } }),
    id: `n${i}`,
    zIndex: i + 1,
  }));
  doc.currentSpreadId = spread.id;
  return doc;
}

/** The path list of the proxies of asset indexes. */
export const proxies = (...indexes) => indexes.map((i) => `/cache/proxies/a${i}.jpg`);

/** A backend answer with the four candidates; the colour rows shift with `k`. */
export function matchAnswer(k = 0, { methods = ['reinhard_color', 'mkl_color', 'reinhard', 'mkl'] } = {}) {
  const curve = { points: [[0, 0], [100, 100]], aWeight: 0, bWeight: 0 };
  return {
    candidates: methods.map((method, i) => ({
      method,
      aRow: [0, 1.3, 0, 6 + k],
      bRow: [0, 0, 0.7, -9 - k],
      lightness: method === 'reinhard' || method === 'mkl' ? curve : null,
      closeness: 90 - i,
    })),
    shadowHue: 200, shadowSat: 12, highlightHue: 45, highlightSat: 9, photoLabMean: [50, 0, 10], referenceLabMean: [52, 1, 2],
  };
}

/**
 * A stand-in for the backend: each call waits until the test settles it.
 * `calls` lists {referencePaths, targetPath, resolve, reject}; `inFlight`
 * and `most` count the calls not yet settled.
 */
export function heldBackend() {
  const backend = { calls: [], inFlight: 0, most: 0 };
  backend.compute = (referencePaths, targetPath) => new Promise((resolve, reject) => {
    backend.inFlight += 1;
    backend.most = Math.max(backend.most, backend.inFlight);
    const done = (fn) => (value) => {
      backend.inFlight -= 1;
      fn(value);
    };
    backend.calls.push({ referencePaths, targetPath, resolve: done(resolve), reject: done(reject) });
  });
  /** Waits until `n` calls have been made. */
  backend.waitFor = async (n) => {
    for (let i = 0; i < 200 && backend.calls.length < n; i += 1) await new Promise((r) => setImmediate(r));
    if (backend.calls.length < n) throw new Error(`only ${backend.calls.length} of ${n} calls were made`);
  };
  return backend;
}

/** A feedback stand-in that records {kind, title, message}. */
export function recordingNotify() {
  const seen = [];
  const add = (kind) => (title, message = null) => seen.push({ kind, title, message });
  return { seen, success: add('success'), warning: add('warning'), error: add('error'), reportError: (e, title) => seen.push({ kind: 'error', title, message: e.message }) };
}
