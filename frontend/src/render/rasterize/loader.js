// Export code loads the print rasterizer on first use and keeps the loaded
// module; a failed load is forgotten so that the next call tries again.

import { RendererUnavailableError } from './errors.js';

let loading = null;

/** The rasterizer module (a promise), loaded once. */
export function loadRasterizer(load = () => import('./index.js')) {
  if (!loading) {
    loading = Promise.resolve().then(load).catch((error) => {
      loading = null;
      throw new RendererUnavailableError(String(error?.message ?? error));
    });
  }
  return loading;
}
