// The PSD reading Worker: parses a checked file and answers the read result,
// handing the pixel buffers over instead of copying them.

import { decodePsd } from './decode.js';

self.onmessage = async (event) => {
  const { bytes, options } = event.data;
  try {
    const read = await decodePsd(bytes, options);
    const buffers = new Set();
    for (const entry of read.pixels.values()) buffers.add(entry.data.buffer);
    if (read.composite) buffers.add(read.composite.data.buffer);
    self.postMessage({ ok: true, read }, [...buffers]);
  } catch (error) {
    self.postMessage({ ok: false, name: error?.name, code: error?.code, message: String(error?.message ?? error) });
  }
};
