// A small PNG writer for test pictures (8-bit RGB, no filtering).
import { crc32, deflateSync } from 'node:zlib';

/** PNG bytes of a width × height picture whose pixel (x, y) is pixel(x, y) → [r, g, b]. */
export function encodePng(width, height, pixel) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) raw.set(pixel(x, y), y * (width * 3 + 1) + 1 + x * 3);
  }
  const chunk = (kind, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(kind, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

/** A soft photo-like picture: a warm or cool gradient with a bright disc, by seed. */
export function photoPng(width, height, seed = 0) {
  const tint = [[40, 10, -20], [-30, 5, 35], [10, 30, -10], [35, -5, 5]][seed % 4];
  return encodePng(width, height, (x, y) => {
    const u = x / width;
    const v = y / height;
    const disc = Math.hypot(u - 0.6, v - 0.4) < 0.2 ? 60 : 0;
    return [0, 1, 2].map((c) => Math.max(0, Math.min(255, Math.round(70 + 110 * u + 40 * v + tint[c] + disc - c * 12 * v))));
  });
}
