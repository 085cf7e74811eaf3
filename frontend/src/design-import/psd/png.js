// PNG files of RGBA pixels, compressed by the platform's own deflate so that
// a flattened image of 120 megapixels is encoded in seconds: CompressionStream
// in the page and the Worker, node's zlib under node (whose CompressionStream
// runs every block through JavaScript streams and is several times slower).

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes, crc = 0xffffffff) {
  let c = crc;
  for (let i = 0; i < bytes.length; i += 1) c = CRC_TABLE[(c ^ bytes[i]) & 255] ^ (c >>> 8);
  return c;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i += 1) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, (crc32(out.subarray(4, 8 + data.length)) ^ 0xffffffff) >>> 0);
  return out;
}

const NODE_ZLIB = 'node:zlib';
const underNode = typeof window === 'undefined' && typeof self === 'undefined' && typeof process !== 'undefined' && !!process.versions?.node;

async function deflate(width, height, rgba) {
  const stride = width * 4;
  if (underNode) {
    const { deflateSync } = await import(/* @vite-ignore */ NODE_ZLIB);
    const rows = new Uint8Array(height * (stride + 1));
    for (let y = 0; y < height; y += 1) rows.set(rgba.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
    return new Uint8Array(deflateSync(rows, { level: 1 }));
  }
  const stream = new CompressionStream('deflate');
  const writer = stream.writable.getWriter();
  const reading = new Response(stream.readable).arrayBuffer();
  const rowsPerBlock = Math.max(1, Math.floor((4 << 20) / (stride + 1)));
  for (let y = 0; y < height; y += rowsPerBlock) {
    const rows = Math.min(rowsPerBlock, height - y);
    const block = new Uint8Array(rows * (stride + 1));
    for (let r = 0; r < rows; r += 1) block.set(rgba.subarray((y + r) * stride, (y + r + 1) * stride), r * (stride + 1) + 1);
    await writer.write(block);
  }
  await writer.close();
  return new Uint8Array(await reading);
}

/** PNG bytes of RGBA pixels (8 bits, no filter). */
export async function encodePng(width, height, data) {
  const rgba = data instanceof Uint8Array ? data : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (rgba.length < width * height * 4) throw new Error(`${rgba.length} bytes are too few for ${width} × ${height} RGBA pixels`);
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 6, 0, 0, 0], 8);
  const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', await deflate(width, height, rgba)), chunk('IEND', new Uint8Array())];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

export function base64(bytes) {
  if (typeof Buffer !== 'undefined') return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('base64');
  let out = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) out += String.fromCharCode.apply(null, bytes.subarray(i, i + step));
  return btoa(out);
}

export const PNG_DATA_URL_PREFIX = 'data:image/png;base64,';

/** A PNG data URL of RGBA pixels. */
export async function pngDataUrl(width, height, data) {
  return PNG_DATA_URL_PREFIX + base64(await encodePng(width, height, data));
}
