// A page Worker of the export: puts a page's pixels (its crop of the drawn
// spread) on a canvas of the file's size with the white margin and the marks
// and encodes it, so that the page's thread draws the next spread meanwhile.
// Answers {id, ok: true, buffer} with the buffer handed over, or
// {id, ok: false, message}.
import { strokeMarks } from './page-marks.js';

async function encode({ id, bitmap, width, height, x, y, marks, type, quality }) {
  let canvas = null;
  try {
    canvas = new OffscreenCanvas(width, height);
    const whole = !marks && x === 0 && y === 0 && bitmap.width === width && bitmap.height === height;
    if (whole) {
      // The crop is the whole file: taken over as it is, no copy.
      const renderer = canvas.getContext('bitmaprenderer');
      if (renderer) renderer.transferFromImageBitmap(bitmap);
      else canvas.getContext('2d').drawImage(bitmap, 0, 0);
    } else {
      const ctx = canvas.getContext('2d');
      if (!ctx || canvas.width !== width || canvas.height !== height) throw new Error(`Cannot allocate a ${width}×${height} canvas`);
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, width, height);
      ctx.drawImage(bitmap, x, y);
      if (marks) strokeMarks(ctx, marks);
    }
    bitmap.close();
    const blob = await canvas.convertToBlob(type === 'image/png' ? { type } : { type, quality });
    if (!blob || blob.type !== type) throw new Error(`The browser could not encode a ${width}×${height} ${type}`);
    const buffer = await blob.arrayBuffer();
    self.postMessage({ id, ok: true, buffer }, [buffer]);
  } catch (error) {
    bitmap?.close?.();
    self.postMessage({ id, ok: false, message: String(error?.message ?? error) });
  } finally {
    if (canvas) {
      canvas.width = 0;
      canvas.height = 0;
    }
  }
}

self.onmessage = (event) => {
  encode(event.data);
};
