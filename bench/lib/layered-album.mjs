// The album the canvas and Inspector benchmarks open: one spread of 40 layers
// (20 photo frames with proxy-sized JPEGs inlined, 10 shapes, 10 texts), and
// the pointer drag both time in the page.
import { execFileSync } from 'node:child_process';
import { sleep } from '../../tests/e2e-shell/webdriver.mjs';
import { pct } from './window.mjs';
import { saveProject } from '../../tests/e2e-shell/projects.mjs';
import { createDocument, createPhotoNode, createShapeNode, createTextNode } from '../../frontend/src/document/model.js';

const xdo = (...args) => execFileSync('xdotool', args.map(String));

function picture(i) {
  // a proxy-sized JPEG: a peer that replaces the spread's SVG parses every picture again
  const jpg = execFileSync('convert', ['-size', '480x320', `gradient:#${(0x305070 + i * 0x0b1703).toString(16).slice(-6)}-#e8c8a0`, '-quality', '70', 'jpg:-']);
  return `data:image/jpeg;base64,${jpg.toString('base64')}`;
}

/**
 * Saves the 40-layer album as `project` with the nubo-cmd beside `bin`. The
 * photo frames stand in a 5 × 4 grid from `photoTop`, one row every
 * `photoStep` with frames `photoHeight` high; the shapes stand in a row at
 * `shapeTop`, the texts in a row at the top. Node ids: p0..p19, s0..s9, t0..t9.
 */
export function saveLayeredAlbum(bin, project, { photoTop, photoStep, photoHeight, shapeTop }) {
  const doc = createDocument({ innerSpreadCount: 1, dpi: 300, pageWidthMm: 250, pageHeightMm: 350, bleedMm: 3, safeZoneMm: 10, groomName: 'Minh', brideName: 'Lan', filePath: project });
  doc.assets = Array.from({ length: 20 }, (_, i) => ({
    id: `a${i}`, name: `p${i}.jpg`, originalPath: `/photos/p${i}.jpg`, width: 600, height: 400, rating: 0, previewUrl: picture(i), thumbUrl: '',
  }));
  const nodes = [];
  for (let i = 0; i < 20; i += 1) {
    const t = { x: 40 + (i % 5) * 290, y: photoTop + Math.floor(i / 5) * photoStep, width: 260, height: photoHeight, rotation: 0 };
    nodes.push({ ...createPhotoNode({ name: `Photo ${i}`, transform: t, assetId: `a${i}` }), id: `p${i}` });
  }
  for (let i = 0; i < 10; i += 1) {
    nodes.push({ ...createShapeNode({ name: `Shape ${i}`, transform: { x: 60 + i * 140, y: shapeTop, width: 100, height: 40, rotation: 0 }, shape: 'rect' }), id: `s${i}`, fill: '#c5a059' });
    nodes.push({ ...createTextNode({ name: `Text ${i}`, transform: { x: 60 + i * 140, y: 20, width: 130, height: 20, rotation: 0 }, text: `Trang ${i}`, fontFamily: 'DejaVu Sans', fontSize: 14 }), id: `t${i}` });
  }
  doc.spreads[1].nodes = nodes.map((n, i) => ({ ...n, zIndex: i + 1 }));
  doc.currentSpreadId = doc.spreads[1].id;
  saveProject(bin, project, doc);
  return doc;
}

/** One result line: how many moves were drawn and their p50, p95 and slowest. */
export const movesLine = (name, s) => `${name}: ${s.length} moves drawn, p50 ${pct(s, 50).toFixed(1)} ms, p95 ${pct(s, 95).toFixed(1)} ms, max ${Math.max(...s).toFixed(1)} ms`;

/**
 * Starts the page's `probe` (a function's source that sets window.__bench)
 * with `mode`, then drags with the real pointer from `from`: button down,
 * `moves` moves one every 16 ms to `at(i)` (i from 1), button up. Answers the
 * samples the probe took.
 */
export async function timedPointerDrag(session, { probe, mode, from, moves, at }) {
  await session.run(probe, mode);
  xdo('mousemove', '--sync', from.x, from.y);
  await sleep(100);
  xdo('mousedown', 1);
  for (let i = 1; i <= moves; i += 1) {
    const p = at(i);
    xdo('mousemove', p.x, p.y);
    await sleep(16);
  }
  await sleep(300);
  xdo('mouseup', 1);
  await sleep(300);
  return session.run(`() => { window.__bench.stop(); return window.__bench.samples; }`);
}
