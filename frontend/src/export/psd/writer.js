// The Photoshop file in sections. Each layer is compressed on its own, as soon
// as it is drawn: ag-psd writes its record (name, blend, text) as a one-layer
// document without pixels, the record is cut out of that file and given the
// layer's bounds and channel lengths, and the channels are deflated by the
// engine's zlib straight from the drawn pixels; only compressed bytes are
// held while the next layer is drawn. The header, the
// layer section and the composite are then handed over as a list of pieces;
// no piece is the whole file.

import { writePsdUint8Array } from 'ag-psd';

export class PsdCompressError extends Error {
  constructor(cause) {
    super('Layer pixels could not be compressed');
    this.name = 'PsdCompressError';
    this.cause = cause;
  }
}

const u16 = (v) => new Uint8Array([(v >>> 8) & 255, v & 255]);
function u32(v) {
  return new Uint8Array([(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255]);
}
function u64(v) {
  const hi = Math.floor(v / 2 ** 32);
  return new Uint8Array([...u32(hi), ...u32(v >>> 0)]);
}
const len = (v, psb) => (psb ? u64(v) : u32(v));

const readU16 = (b, o) => (b[o] << 8) | b[o + 1];
const readU32 = (b, o) => ((b[o] << 24) >>> 0) + (b[o + 1] << 16) + (b[o + 2] << 8) + b[o + 3];

export const partsSize = (parts) => parts.reduce((n, p) => n + p.byteLength, 0);

/** zlib bytes of `bytes` (the ZIP channel compression), by the engine's own deflate. */
export async function deflate(bytes) {
  const stream = new CompressionStream('deflate');
  const writer = stream.writable.getWriter();
  const wrote = Promise.all([writer.write(bytes), writer.close()]);
  const [out] = await Promise.all([new Response(stream.readable).arrayBuffer(), wrote]);
  return new Uint8Array(out);
}

/** The colour planes in the order of the record's channels: alpha (-1), then R, G and B. */
const PLANE_OFFSETS = [3, 0, 1, 2];

/**
 * The four planes of the box {left, top, width, height} of RGBA pixels `data`
 * `stride` pixels wide, each zip-compressed (as the channel data is written:
 * compression 2, then the zlib bytes). The planes are taken straight from
 * the drawn pixels: no cropped copy of the layer is made.
 */
export function compressPlanes(data, stride, box) {
  const { left, top, width, height } = box;
  const out = [];
  for (const offset of PLANE_OFFSETS) {
    // A plane of its own each: the stream reads its input after write() has returned.
    const plane = new Uint8Array(width * height);
    for (let y = 0, o = 0; y < height; y += 1) {
      let s = ((top + y) * stride + left) * 4 + offset;
      for (let x = 0; x < width; x += 1, s += 4) plane[o++] = data[s];
    }
    out.push(deflate(plane).then((z) => {
      const channel = new Uint8Array(2 + z.byteLength);
      channel[1] = 2; // ZIP without prediction
      channel.set(z, 2);
      return channel;
    }));
  }
  return Promise.all(out);
}

/**
 * The layer record of a layer without pixels, written by ag-psd (name, blend,
 * opacity, clipping, text): the bounds and channel lengths are set later.
 */
function bareRecord(layer, psb) {
  const { imageData: _pixels, canvas: _canvas, ...rest } = layer;
  let file;
  try {
    file = writePsdUint8Array({ width: 1, height: 1, children: [rest] }, { psb, compress: true, noBackground: true });
  } catch (error) {
    throw new PsdCompressError(error);
  }
  const L = psb ? 8 : 4;
  let o = 26;
  o += 4 + readU32(file, o); // colour mode data
  o += 4 + readU32(file, o); // image resources
  o += L; // layer and mask information length
  o += L; // layer info length
  const count = readU16(file, o);
  o += 2;
  if (count !== 1) throw new PsdCompressError(new Error(`expected one layer, found ${count}`));
  const start = o;
  const channelCount = readU16(file, o + 16);
  if (channelCount !== PLANE_OFFSETS.length) throw new PsdCompressError(new Error(`expected ${PLANE_OFFSETS.length} channels, found ${channelCount}`));
  o += 18 + channelCount * (2 + L);
  o += 12; // signature, blend key, opacity, clipping, flags, filler
  o += 4 + readU32(file, o); // extra data: mask, blending ranges, name, additional info
  return file.slice(start, o);
}

/**
 * One compressed layer: {record, channels} where `record` is the layer record
 * (bounds, channel lengths, blend mode, opacity, clipping, name, text) and
 * `channels` its zip-compressed channel data. `layer` is ag-psd's layer
 * description with `left` and `top`; its pixels are `pixels` {data, stride,
 * box}: the box {left, top, width, height} of RGBA `data` that is `stride`
 * pixels wide.
 */
export async function compressLayer(layer, { data, stride, box }, { psb }) {
  const record = bareRecord(layer, psb);
  let channels;
  try {
    channels = await compressPlanes(data, stride, box);
  } catch (error) {
    throw new PsdCompressError(error);
  }
  const view = new DataView(record.buffer, record.byteOffset, record.byteLength);
  view.setInt32(0, layer.top);
  view.setInt32(4, layer.left);
  view.setInt32(8, layer.top + box.height);
  view.setInt32(12, layer.left + box.width);
  const L = psb ? 8 : 4;
  let size = 0;
  channels.forEach((c, i) => {
    const at = 18 + i * (2 + L) + 2;
    if (psb) view.setUint32(at, Math.floor(c.byteLength / 2 ** 32));
    view.setUint32(at + (psb ? 4 : 0), c.byteLength >>> 0);
    size += c.byteLength;
  });
  const joined = new Uint8Array(size);
  let o = 0;
  for (const c of channels) {
    joined.set(c, o);
    o += c.byteLength;
  }
  return { record, channels: joined };
}

/** The header, the empty colour mode data and the resolution resource. */
export function headSection({ widthPx, heightPx, dpi, psb }) {
  const header = new Uint8Array(26);
  header.set([0x38, 0x42, 0x50, 0x53], 0); // 8BPS
  header.set(u16(psb ? 2 : 1), 4);
  header.set(u16(3), 12); // RGB channels of the composite
  header.set(u32(heightPx), 14);
  header.set(u32(widthPx), 18);
  header.set(u16(8), 22);
  header.set(u16(3), 24); // RGB
  const fixed = Math.round(dpi * 65536);
  // ResolutionInfo: pixels per inch, shown in inches, both directions.
  const resolution = new Uint8Array([...u32(fixed), ...u16(1), ...u16(1), ...u32(fixed), ...u16(1), ...u16(1)]);
  const resource = new Uint8Array([0x38, 0x42, 0x49, 0x4d, ...u16(0x03ed), 0, 0, ...u32(resolution.length), ...resolution]);
  return [header, u32(0), u32(resource.length), resource];
}

/** The layer and mask section of the compressed layers, bottom first, as pieces. */
export function layerSection(layers, { psb }) {
  let body = 2;
  for (const l of layers) body += l.record.byteLength + l.channels.byteLength;
  const padded = body + ((4 - (body % 4)) % 4);
  const parts = [len(padded, psb), u16(layers.length)];
  for (const l of layers) parts.push(l.record);
  for (const l of layers) parts.push(l.channels);
  if (padded > body) parts.push(new Uint8Array(padded - body));
  const info = [len(padded + (psb ? 8 : 4) + 4, psb), ...parts, u32(0)];
  return info;
}

/** PackBits of one row into `out` at `o`; answers the new offset. */
function packRow(row, n, out, o) {
  let i = 0;
  while (i < n) {
    let j = i + 1;
    while (j < n && j - i < 128 && row[j] === row[i]) j += 1;
    if (j - i >= 3) {
      out[o++] = 257 - (j - i);
      out[o++] = row[i];
      i = j;
      continue;
    }
    let k = i;
    while (k < n && k - i < 128 && !(k + 2 < n && row[k] === row[k + 1] && row[k] === row[k + 2])) k += 1;
    out[o++] = k - i - 1;
    for (let q = i; q < k; q += 1) out[o++] = row[q];
    i = k;
  }
  return o;
}

/**
 * Run-length compresses the opaque composite, read in bands of rows by
 * `readBand(top, rows)` → RGBA bytes of widthPx × rows; answers the image data
 * section as pieces: compression, row byte counts, then R, G and B rows.
 */
export async function compositeSection({ widthPx: W, heightPx: H, psb }, readBand, { bandRows = 256, signal } = {}) {
  const countBytes = psb ? 4 : 2;
  const counts = new Uint8Array(3 * H * countBytes);
  const planes = [[], [], []];
  const row = new Uint8Array(W);
  const scratch = new Uint8Array(W + Math.ceil(W / 128) + 2);
  for (let top = 0; top < H; top += bandRows) {
    signal?.throwIfAborted?.();
    const rows = Math.min(bandRows, H - top);
    const rgba = await readBand(top, rows);
    for (let c = 0; c < 3; c += 1) {
      const pieces = [];
      let size = 0;
      for (let y = 0; y < rows; y += 1) {
        let s = (y * W) * 4 + c;
        for (let x = 0; x < W; x += 1, s += 4) row[x] = rgba[s];
        const n = packRow(row, W, scratch, 0);
        const at = (c * H + top + y) * countBytes;
        if (psb) counts.set(u32(n), at);
        else counts.set(u16(n), at);
        pieces.push(scratch.slice(0, n));
        size += n;
      }
      const band = new Uint8Array(size);
      let o = 0;
      for (const p of pieces) {
        band.set(p, o);
        o += p.byteLength;
      }
      planes[c].push(band);
    }
  }
  return [u16(1), counts, ...planes[0], ...planes[1], ...planes[2]];
}
