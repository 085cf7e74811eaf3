// Design files for the import tests, written at test time: layered PSDs by
// ag-psd's writer (read back by psd-tools as the judge), CMYK and 16-bit
// files by ImageMagick, and raw headers and layer records that claim sizes
// no real pixels back.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writePsd } from 'ag-psd';

const DUMP = fileURLToPath(new URL('./psd_dump.py', import.meta.url));
const PYTHON = '/usr/bin/python3';

export function tempDir(t, prefix = 'nubo-design-import-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  t?.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** RGBA pixels of one colour; `alpha(x, y)` may shape them. */
export function pixels(width, height, rgba = [0, 0, 0, 255], alpha = null) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const i = (y * width + x) * 4;
      data[i] = rgba[0];
      data[i + 1] = rgba[1];
      data[i + 2] = rgba[2];
      data[i + 3] = alpha ? alpha(x, y) : rgba[3];
    }
  }
  return { width, height, data };
}

/** A pixel layer filling its box with one colour. */
export function solid(name, left, top, width, height, rgba = [90, 90, 90, 255], extra = {}) {
  return { name, left, top, right: left + width, bottom: top + height, imageData: pixels(width, height, rgba), ...extra };
}

/** A layer whose pixels are a filled ellipse touching its box. */
export function ellipse(name, left, top, width, height, extra = {}) {
  const alpha = (x, y) => {
    const dx = (x + 0.5 - width / 2) / (width / 2);
    const dy = (y + 0.5 - height / 2) / (height / 2);
    return dx * dx + dy * dy <= 1 ? 255 : 0;
  };
  return { name, left, top, right: left + width, bottom: top + height, imageData: pixels(width, height, [40, 40, 40, 255], alpha), ...extra };
}

/** PSD (or PSB) bytes of a document in ag-psd's shape. */
export function psdBytes(doc, options = {}) {
  return new Uint8Array(writePsd({ imageData: pixels(doc.width, doc.height, [255, 255, 255, 255]), ...doc }, options));
}

/** psd-tools' reading of a file: {width, height, layers: [{id, name, kind, bbox, ...}]}. */
export function psdToolsDump(path) {
  return JSON.parse(execFileSync(PYTHON, [DUMP, path], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 }));
}

/** A file made by ImageMagick's convert from the arguments; answers its bytes. */
export function magick(dir, name, args) {
  const out = join(dir, name);
  execFileSync('convert', [...args, out], { stdio: 'pipe' });
  return new Uint8Array(readFileSync(out));
}

/**
 * A PSD or PSB made of a header and layer records only, each record claiming
 * a box (and optionally a mask box) with no pixel data behind it.
 */
export function claimedPsd({ width, height, version = 1, colorMode = 3, depth = 8, layers = [] }) {
  const out = [];
  const u8 = (v) => out.push(v & 255);
  const u16 = (v) => { u8(v >> 8); u8(v); };
  const u32 = (v) => { u16(Math.floor(v / 65536)); u16(v % 65536); };
  const len = (v) => { if (version === 2) u32(0); u32(v); };
  const text = (s) => { for (const c of s) u8(c.charCodeAt(0)); };
  text('8BPS'); u16(version); for (let i = 0; i < 6; i += 1) u8(0);
  u16(3); u32(height); u32(width); u16(depth); u16(colorMode);
  u32(0); u32(0);
  const records = [];
  for (const layer of layers) {
    const r = [];
    const push = (arr) => r.push(...arr);
    const be32 = (v) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
    push(be32(0)); push(be32(0)); push(be32(layer.height)); push(be32(layer.width));
    push([0, 0]); // no channels
    push([...'8BIMnorm'].map((c) => c.charCodeAt(0)));
    push([255, 0, 0, 0]);
    const mask = layer.mask ? [...be32(0), ...be32(0), ...be32(layer.mask.height), ...be32(layer.mask.width), 255, 0, 0, 0] : [];
    const name = layer.name ?? 'layer';
    const nameBytes = [name.length, ...[...name].map((c) => c.charCodeAt(0))];
    while (nameBytes.length % 4) nameBytes.push(0);
    const extra = [...be32(mask.length), ...mask, ...be32(0), ...nameBytes];
    push(be32(extra.length)); push(extra);
    records.push(r);
  }
  const body = [];
  const count = records.length;
  body.push((count >> 8) & 255, count & 255);
  for (const r of records) body.push(...r);
  len(body.length + (version === 2 ? 8 : 4));
  len(body.length);
  out.push(...body);
  return new Uint8Array(out);
}

/** One layer of each kind ag-psd writes: pixels, a placed (smart) object, a fill, an adjustment, a shape with a vector mask. */
export function kindsDocument() {
  const uuid = '5d1a8f0e-0000-4000-8000-000000000001';
  return {
    width: 200,
    height: 100,
    children: [
      solid('base', 0, 0, 200, 100),
      { ...solid('Placed photo', 10, 10, 50, 50), placedLayer: { id: uuid, placed: uuid, type: 'raster', transform: [10, 10, 60, 10, 60, 60, 10, 60], width: 50, height: 50 } },
      { ...solid('Color Fill 1', 0, 0, 200, 100, [255, 0, 0, 255]), vectorFill: { type: 'color', color: { r: 255, g: 0, b: 0 } } },
      { name: 'Brightness/Contrast 1', adjustment: { type: 'brightness/contrast', brightness: 10, contrast: 0 } },
      {
        ...solid('Rectangle 1', 20, 20, 40, 40, [0, 0, 255, 255]),
        vectorFill: { type: 'color', color: { r: 0, g: 0, b: 255 } },
        vectorMask: { paths: [{ open: false, knots: [[20, 20], [60, 20], [60, 60], [20, 60]].map(([x, y]) => ({ linked: true, points: [x, y, x, y, x, y] })) }] },
      },
    ],
  };
}
