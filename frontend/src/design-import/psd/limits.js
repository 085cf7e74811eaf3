// The limits of a PSD or PSB, read from the header and the layer records
// alone, so that an oversized or unsupported file is refused before any
// pixel is decoded.

import { PsdReadError } from '../errors.js';

export const MAX_SIDE = 30000;
export const MAX_PIXELS = 120_000_000;
export const MAX_LAYERS = 1000;

// Decoded layers and masks are held as RGBA bytes while a file is read. One
// full 120-megapixel canvas is 480 MB of RGBA; 400 megapixels over all layers
// and masks (1.6 GB, with the flattened image under 2.1 GB) is what the web
// process of a desktop can hold next to the page. It admits any document of
// ordinary layers on a full-size canvas (a 15,000 × 8,000 PSB of 300 layers
// of a few megapixels each), while a file whose thousand layers each claim
// 120 megapixels, tiny on disk once compressed, is refused instead of
// taking the web process down.
export const MAX_DECODED_PIXELS = 400_000_000;

// The whole file is held in the web process; past 1 GiB it is refused.
export const MAX_FILE_BYTES = 1024 * 1024 * 1024;

// Additional-info keys whose length is 8 bytes in a PSB.
const LARGE_KEYS = new Set(['LMsk', 'Lr16', 'Lr32', 'Layr', 'Mt16', 'Mt32', 'Mtrn', 'Alph', 'FMsk', 'lnk2', 'FEid', 'FXid', 'PxSD', 'lnkE', 'extn', 'cinf']);

const tooLargeMessage = (subject, w, h) => `${subject}${subject ? ' is ' : ''}${w} × ${h} px${subject ? ', larger' : ' is larger'} than ${MAX_SIDE} px per side or ${MAX_PIXELS / 1_000_000} megapixels`;

/** "{w} × {h} px is larger than …" for the canvas, "{subject} is {w} × {h} px, larger than …" for a layer or mask. */
export function sizeMessage(subject, w, h) {
  return tooLargeMessage(subject, w, h);
}

export const isOversized = (w, h) => w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_PIXELS;

class Cursor {
  constructor(bytes) {
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.at = 0;
  }

  need(n) {
    if (n < 0 || this.at + n > this.bytes.length) throw new RangeError(`the file ends at byte ${this.bytes.length}, inside a record at byte ${this.at}`);
  }

  u8() { this.need(1); return this.view.getUint8(this.at++); }

  u16() { this.need(2); const v = this.view.getUint16(this.at); this.at += 2; return v; }

  i16() { this.need(2); const v = this.view.getInt16(this.at); this.at += 2; return v; }

  u32() { this.need(4); const v = this.view.getUint32(this.at); this.at += 4; return v; }

  i32() { this.need(4); const v = this.view.getInt32(this.at); this.at += 4; return v; }

  u64() {
    const hi = this.u32();
    const lo = this.u32();
    return hi * 2 ** 32 + lo;
  }

  text(n) {
    this.need(n);
    let s = '';
    for (let i = 0; i < n; i += 1) s += String.fromCharCode(this.bytes[this.at + i]);
    this.at += n;
    return s;
  }

  skip(n) { this.need(n); this.at += n; }
}

const rectOf = (c) => {
  const top = c.i32();
  const left = c.i32();
  const bottom = c.i32();
  const right = c.i32();
  return { width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
};

/** One layer record: name, box, mask boxes and whether it closes a group. */
function layerRecord(c, large) {
  const box = rectOf(c);
  const channels = c.u16();
  c.skip(channels * (large ? 10 : 6));
  if (c.text(4) !== '8BIM') throw new RangeError(`layer record at byte ${c.at - 4} has no blend signature`);
  c.skip(8);
  const extra = c.u32();
  const end = c.at + extra;
  c.need(extra);
  const masks = [];
  const maskLength = c.u32();
  const maskEnd = c.at + maskLength;
  if (maskLength >= 18) {
    masks.push(rectOf(c));
    c.skip(2);
    if (maskEnd - c.at >= 18) {
      c.skip(2);
      masks.push(rectOf(c));
    }
  }
  c.at = maskEnd;
  c.skip(c.u32());
  const nameLength = c.u8();
  let name = c.text(nameLength);
  c.at += (4 - ((nameLength + 1) % 4)) % 4;
  let closesGroup = false;
  while (c.at + 12 <= end) {
    const signature = c.text(4);
    if (signature !== '8BIM' && signature !== '8B64') break;
    const key = c.text(4);
    const length = large && (signature === '8B64' || LARGE_KEYS.has(key)) ? c.u64() : c.u32();
    const next = c.at + length + (length % 2);
    if (key === 'luni' && length >= 4) {
      const count = c.u32();
      let unicode = '';
      for (let i = 0; i < count && c.at + 2 <= next; i += 1) unicode += String.fromCharCode(c.u16());
      name = unicode.replace(/\0+$/, '');
    } else if ((key === 'lsct' || key === 'lsdk') && length >= 4) {
      closesGroup = c.u32() === 3;
    }
    c.at = next;
  }
  c.at = end;
  return { name, box, masks, closesGroup };
}

/**
 * Reads the header and the layer records and refuses the file with the
 * `PsdReadError` codes when it breaks a limit. Returns what it found.
 */
export function checkPsdLimits(input) {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  const head = String.fromCharCode(...bytes.subarray(0, 4));
  const version = bytes.length >= 6 ? (bytes[4] << 8) | bytes[5] : 0;
  if (bytes.length < 26 || head !== '8BPS' || (version !== 1 && version !== 2)) {
    throw new PsdReadError('notPsd', 'The file is not a Photoshop document (missing 8BPS header)');
  }
  const c = new Cursor(bytes);
  c.at = 12;
  const channels = c.u16();
  const heightPx = c.u32();
  const widthPx = c.u32();
  const depth = c.u16();
  const colorMode = c.u16();
  if (colorMode !== 3) throw new PsdReadError('unsupportedColorMode', `Colour mode ${colorMode} is not RGB`);
  if (depth !== 8) throw new PsdReadError('unsupportedBitDepth', `${depth} bits per channel; 8 is required`);
  if (isOversized(widthPx, heightPx)) throw new PsdReadError('tooLarge', sizeMessage('', widthPx, heightPx));
  if (bytes.length > MAX_FILE_BYTES) {
    throw Object.assign(new PsdReadError('tooLarge', `The file is ${bytes.length} bytes; at most ${MAX_FILE_BYTES} are read`), { fileLimitBytes: MAX_FILE_BYTES });
  }
  const large = version === 2;
  // `imageDataAt`: where the flattened image starts; `mergedAlpha`: its fourth channel is transparency.
  const found = { widthPx, heightPx, channels, large, layerCount: 0, decodedPixels: widthPx * heightPx, imageDataAt: null, mergedAlpha: false };
  try {
    c.skip(c.u32()); // colour mode data
    c.skip(c.u32()); // image resources
    const sectionLength = large ? c.u64() : c.u32();
    found.imageDataAt = c.at + sectionLength;
    if (sectionLength === 0) return found;
    const sectionEnd = c.at + sectionLength;
    c.need(sectionLength);
    const infoLength = large ? c.u64() : c.u32();
    if (infoLength === 0 || c.at >= sectionEnd) return found;
    c.need(infoLength);
    const signedCount = c.i16();
    found.mergedAlpha = signedCount < 0;
    const records = Math.abs(signedCount);
    // A group is stored as two records, its start and its closing divider;
    // every record is at least 34 bytes, so the count alone can refuse.
    if (records > 2 * MAX_LAYERS) throw new PsdReadError('tooManyLayers', `${records} layers; at most ${MAX_LAYERS} are imported`);
    const list = [];
    for (let i = 0; i < records; i += 1) list.push(layerRecord(c, large));
    const layerCount = list.filter((r) => !r.closesGroup).length;
    if (layerCount > MAX_LAYERS) throw new PsdReadError('tooManyLayers', `${layerCount} layers; at most ${MAX_LAYERS} are imported`);
    found.layerCount = layerCount;
    for (const record of list) {
      const { width, height } = record.box;
      if (isOversized(width, height)) throw new PsdReadError('tooLarge', sizeMessage(`Layer "${record.name}"`, width, height));
      found.decodedPixels += width * height;
      for (const mask of record.masks) {
        if (isOversized(mask.width, mask.height)) {
          throw new PsdReadError('tooLarge', sizeMessage(`The mask of layer "${record.name}"`, mask.width, mask.height));
        }
        found.decodedPixels += mask.width * mask.height;
      }
    }
  } catch (error) {
    if (error instanceof PsdReadError) throw error;
    throw new PsdReadError('parseFailed', `The Photoshop file could not be read: ${error.message}`);
  }
  // The flattened image is decoded too but counted apart: it is bounded by the canvas limit.
  const layerPixels = found.decodedPixels - widthPx * heightPx;
  if (layerPixels > MAX_DECODED_PIXELS) {
    throw new PsdReadError('tooLarge', `${Math.round(layerPixels / 1_000_000)} megapixels of layers and masks in total; at most ${MAX_DECODED_PIXELS / 1_000_000} are decoded`);
  }
  return found;
}
