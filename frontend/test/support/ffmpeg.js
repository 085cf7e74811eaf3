// ffmpeg as the judge of `.cube` tables: its lut3d filter (trilinear) over
// the same pixels our grade sees.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const hasFfmpeg = (() => {
  try {
    execFileSync('ffmpeg', ['-version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

/**
 * ffmpeg's `lut3d=interp=trilinear` of a `.cube` text over an image
 * {width, height, data (RGBA bytes)}; answers RGBA bytes (alpha 255).
 */
export function ffmpegLut3d(text, image) {
  const dir = mkdtempSync(join(tmpdir(), 'nubo-lut3d-'));
  try {
    const file = join(dir, 'look.cube');
    writeFileSync(file, text);
    const n = image.width * image.height;
    const rgb = Buffer.alloc(n * 3);
    for (let i = 0; i < n; i += 1) rgb.set(image.data.subarray(i * 4, i * 4 + 3), i * 3);
    const out = execFileSync('ffmpeg', [
      '-hide_banner', '-loglevel', 'error', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${image.width}x${image.height}`, '-i', '-',
      '-vf', `lut3d=file=${file}:interp=trilinear`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-',
    ], { input: rgb, maxBuffer: 1 << 28 });
    const rgba = new Uint8ClampedArray(n * 4);
    for (let i = 0; i < n; i += 1) rgba.set([out[i * 3], out[i * 3 + 1], out[i * 3 + 2], 255], i * 4);
    return rgba;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * ffmpeg's lut3d of several `.cube` texts over one image in one run (the
 * image split, each copy through its table, stacked); answers one RGBA byte
 * array per text.
 */
export function ffmpegLut3dMany(texts, image) {
  if (texts.length === 1) return [ffmpegLut3d(texts[0], image)];
  const dir = mkdtempSync(join(tmpdir(), 'nubo-lut3d-'));
  try {
    const n = image.width * image.height;
    const rgb = Buffer.alloc(n * 3);
    for (let i = 0; i < n; i += 1) rgb.set(image.data.subarray(i * 4, i * 4 + 3), i * 3);
    const branches = texts.map((text, i) => {
      writeFileSync(join(dir, `look${i}.cube`), text);
      return `[s${i}]lut3d=file=${join(dir, `look${i}.cube`)}:interp=trilinear[o${i}]`;
    });
    const graph = `[0]split=${texts.length}${texts.map((_, i) => `[s${i}]`).join('')};${branches.join(';')};`
      + `${texts.map((_, i) => `[o${i}]`).join('')}vstack=inputs=${texts.length}`;
    const out = execFileSync('ffmpeg', [
      '-hide_banner', '-loglevel', 'error', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${image.width}x${image.height}`, '-i', '-',
      '-filter_complex', graph, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-',
    ], { input: rgb, maxBuffer: 1 << 28 });
    return texts.map((_, k) => {
      const rgba = new Uint8ClampedArray(n * 4);
      for (let i = 0; i < n; i += 1) {
        const o = (k * n + i) * 3;
        rgba.set([out[o], out[o + 1], out[o + 2], 255], i * 4);
      }
      return rgba;
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
