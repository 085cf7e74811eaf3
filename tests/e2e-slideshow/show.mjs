// Twenty photos (originals and proxies) and an album holding them, saved
// with nubo-cmd, for the slideshow lane and benchmark; the file checks of an
// exported MP4 with ffprobe and ffmpeg's detectors.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createDocument } from '../../frontend/src/document/model.js';
import { saveProject } from '../e2e-shell/projects.mjs';

const COLOURS = ['#e8cfc0', '#a9c4ea', '#c2e6a2', '#f0d2a6', '#d9b8e0', '#f5e1a4', '#b5d8d2', '#e6a9a9', '#c8c0b0', '#9fb4c7'];

/** `n` 1800 × 1200 JPEG photos under `folder` and 1200 px proxies under `proxies`. → [{id, name, path, proxy, width, height}] */
export function makeShowPhotos(folder, proxies, n = 20) {
  mkdirSync(folder, { recursive: true });
  mkdirSync(proxies, { recursive: true });
  const photos = [];
  for (let i = 0; i < n; i += 1) {
    const name = `anh-${String(i + 1).padStart(2, '0')}`;
    const path = join(folder, `${name}.jpg`);
    const a = COLOURS[i % COLOURS.length];
    const b = COLOURS[(i * 3 + 5) % COLOURS.length];
    execFileSync('convert', ['-size', '1800x1200', `gradient:${a}-${b}`, '-swirl', String(40 + i * 13), '-fill', '#40302a', '-draw', `circle ${600 + i * 60},800 ${800 + i * 60},800`, '-quality', '90', path]);
    const proxy = join(proxies, `${name}.jpg`);
    execFileSync('convert', [path, '-resize', '1200x1200', '-quality', '85', proxy]);
    photos.push({ id: `p${i}`, name, path, proxy, width: 1800, height: 1200 });
  }
  return photos;
}

/** An album with the photos imported and no slideshow yet, saved at `project`. */
export function saveShowAlbum(bin, project, photos) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 300, pageHeightMm: 300, name: 'Cưới Lan & Minh', groomName: 'Minh', brideName: 'Lan', filePath: project });
  doc.assets = photos.map((p) => ({
    id: p.id, name: `${p.name}.jpg`, originalPath: p.path, width: p.width, height: p.height, proxyPath: p.proxy, thumbPath: p.proxy,
    proxyWidth: 1200, proxyHeight: 800, rating: 0, rejected: false, isBlackAndWhite: false,
  }));
  saveProject(bin, project, doc);
  return doc;
}

/** ffprobe's view of a file: {video, audio, format}. */
export function probe(file) {
  const json = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams', '-show_format', '-of', 'json', file], { encoding: 'utf8' });
  const { streams, format } = JSON.parse(json);
  return { video: streams.find((s) => s.codec_type === 'video'), audio: streams.find((s) => s.codec_type === 'audio'), format };
}

/** What ffmpeg prints (its filters' reports) when it reads `file` through `args`. */
export function ffmpegReport(file, args) {
  return execFileSync('bash', ['-c', 'ffmpeg -hide_banner -nostats -i "$0" "$@" -f null - 2>&1', file, ...args], { encoding: 'utf8' });
}
