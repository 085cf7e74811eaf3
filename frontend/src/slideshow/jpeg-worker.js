// The frame JPEG Worker: puts a drawn frame's pixels on its own canvas and
// encodes them, so that the page can draw the next frames meanwhile. Answers
// {id, ok: true, buffer} with the buffer handed over, or {id, ok: false, message}.

let canvas = null;
let ctx = null;

/** Puts the bitmap on the canvas: taken over whole where the engine can, else drawn. */
function place(bitmap) {
  if (!canvas || canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
    canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    ctx = canvas.getContext('bitmaprenderer') ?? canvas.getContext('2d');
  }
  if (typeof ctx.transferFromImageBitmap === 'function') {
    ctx.transferFromImageBitmap(bitmap);
  } else {
    ctx.drawImage(bitmap, 0, 0);
    bitmap.close();
  }
}

async function encode({ id, bitmap, quality }) {
  try {
    place(bitmap);
    const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality });
    // An engine without a JPEG encoder answers PNG instead.
    if (blob.type !== 'image/jpeg') throw new Error(`the canvas encoded ${blob.type || 'nothing'} instead of JPEG`);
    const buffer = await blob.arrayBuffer();
    self.postMessage({ id, ok: true, buffer }, [buffer]);
  } catch (error) {
    bitmap?.close?.();
    self.postMessage({ id, ok: false, message: String(error?.message ?? error) });
  }
}

// One frame at a time: the next one must not replace the canvas while the
// previous one is still being encoded from it.
let queue = Promise.resolve();
self.onmessage = (event) => {
  queue = queue.then(() => encode(event.data));
};
