// A worker that encodes frame pictures as JPEG off the page's main thread:
// {id, picture (ImageBitmap), quality} in, {id, bytes (ArrayBuffer)} or
// {id, error} out. The picture is closed once drawn.

let canvas = null;
let ctx = null;

self.onmessage = async ({ data }) => {
  const { id, picture, quality } = data ?? {};
  try {
    if (!canvas || canvas.width !== picture.width || canvas.height !== picture.height) {
      canvas = new OffscreenCanvas(picture.width, picture.height);
      // Drawn and encoded by the CPU: a GPU canvas would be read back for every frame.
      ctx = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
    }
    ctx.drawImage(picture, 0, 0);
    picture.close();
    const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality });
    const bytes = await blob.arrayBuffer();
    self.postMessage({ id, bytes }, [bytes]);
  } catch (error) {
    picture?.close?.();
    self.postMessage({ id, error: String(error?.message ?? error) });
  }
};
