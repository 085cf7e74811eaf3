// The PSD reader as the app bundles it, its Worker included, for the screen
// tests: a file handed in as base64 is read and its result answered without
// the pixel buffers (their sizes instead).
import { readPsd } from '../../../src/design-import/psd/read.js';

window.__readDesign = async (b64) => {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  try {
    const read = await readPsd(bytes, { fileName: 'test.psd' });
    const pixels = Object.fromEntries([...read.pixels].map(([id, p]) => [id, p.data.length]));
    const composite = read.composite && { width: read.composite.width, height: read.composite.height, first: [...read.composite.data.slice(0, 4)], transferred: read.composite.data instanceof Uint8ClampedArray };
    return { ok: true, read: { ...read, pixels, composite }, worker: typeof Worker === 'function' };
  } catch (error) {
    return { ok: false, name: error.name, code: error.code, message: error.message };
  }
};
document.getElementById('ready').textContent = 'ready';
document.getElementById('ready').setAttribute('data-ready', '1');
