// One software grade as a whole process, the like of `ffmpeg -vf lut3d`:
// raw RGB read from a file, graded with a look (or with nothing), raw RGB
// written to a file. The RGB bytes pass through a small buffer on both
// ways, so the only big buffer is the RGBA picture the grade works on (as
// in the page, which grades its own copy of a photo's pixels in place).
// Run: node bench/lib/grade-file.mjs IN.rgb WIDTH HEIGHT OUT.rgb [LOOK|-]
import { closeSync, fstatSync, openSync, readSync, writeSync } from 'node:fs';
import { gradeImageData } from '../../frontend/src/color/grade-software.js';

const ROWS = 64;
const [input, width, height, output, look = '-'] = process.argv.slice(2);
const W = Number(width);
const H = Number(height);

function readRgba(path) {
  const fd = openSync(path, 'r');
  if (fstatSync(fd).size !== W * H * 3) throw new Error(`${path} does not hold ${W} × ${H} RGB pixels`);
  const data = new Uint8ClampedArray(W * H * 4);
  const chunk = Buffer.allocUnsafe(W * 3 * ROWS);
  for (let y = 0; y < H; y += ROWS) {
    const bytes = W * 3 * Math.min(ROWS, H - y);
    for (let got = 0; got < bytes;) got += readSync(fd, chunk, got, bytes - got, null);
    for (let i = 0, j = y * W * 4; i < bytes; i += 3, j += 4) {
      data[j] = chunk[i];
      data[j + 1] = chunk[i + 1];
      data[j + 2] = chunk[i + 2];
      data[j + 3] = 255;
    }
  }
  closeSync(fd);
  return data;
}

function writeRgb(path, data) {
  const fd = openSync(path, 'w');
  const chunk = Buffer.allocUnsafe(W * 3 * ROWS);
  for (let y = 0; y < H; y += ROWS) {
    const bytes = W * 3 * Math.min(ROWS, H - y);
    for (let i = 0, j = y * W * 4; i < bytes; i += 3, j += 4) {
      chunk[i] = data[j];
      chunk[i + 1] = data[j + 1];
      chunk[i + 2] = data[j + 2];
    }
    for (let put = 0; put < bytes;) put += writeSync(fd, chunk, put, bytes - put);
  }
  closeSync(fd);
}

const data = readRgba(input);
const adjustments = look === '-' ? {} : { lutId: look, lutIntensity: 100 };
writeRgb(output, gradeImageData({ width: W, height: H, data }, adjustments, { inPlace: true }).data);
