// Benchmarks of the spread renderer and the front end's font readers.
//   1. The SVG scene of a 60-layer spread (20 photo frames, 20 shapes with
//      effects, 20 text layers), as SpreadSvg rebuilds it on every change, and
//      its static markup (export); target ≤ 16 ms per rebuild.
//   2. The character map of the largest installed font against fontTools'
//      getBestCmap (the peer); target ≤ 300 ms for a 20 MB font.
//   3. The picker's family list from 2,000 installed faces; target ≤ 100 ms.
// Run: node bench/spread_render.mjs   (from the repository root, after npm ci in frontend/)

import { performance } from 'node:perf_hooks';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { renderToStaticMarkup } from '../frontend/node_modules/react-dom/server.node.js';
import { createDocument, createPhotoNode, createShapeNode, createTextNode } from '../frontend/src/document/model.js';
import { renderSpreadSvg } from '../frontend/src/render/scene.js';
import { readCharacterMap } from '../frontend/src/fonts/font-files.js';
import { familyEntries } from '../frontend/src/fonts/faces.js';

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
function time(fn, runs) {
  for (let i = 0; i < 3; i += 1) fn(i);
  const t = [];
  for (let i = 0; i < runs; i += 1) {
    const t0 = performance.now();
    fn(i);
    t.push(performance.now() - t0);
  }
  return median(t);
}

// 1. The scene
const doc = createDocument({ dpi: 300, pageWidthMm: 300, pageHeightMm: 200, innerSpreadCount: 1 });
doc.assets = [{ id: 'a', name: 'a.jpg', originalPath: '/a.jpg', width: 6000, height: 4000, previewUrl: '/asset/%2Fa.jpg', thumbUrl: '' }];
const shadow = { dropShadow: { enabled: true, color: '#000', opacity: 0.4, blur: 12, offsetX: 0, offsetY: 6, spread: 0 } };
const spread = doc.spreads[1];
spread.nodes = Array.from({ length: 60 }, (_, i) => {
  const transform = { x: (i * 97) % 1600, y: (i * 53) % 500, width: 220, height: 160, rotation: (i % 7) - 3 };
  let node;
  if (i % 3 === 0) node = { ...createPhotoNode({ transform, assetId: 'a' }), frameShape: ['rect', 'arch', 'circle', 'heart'][i % 4], strokeWidth: 4, strokeGap: 8 };
  else if (i % 3 === 1) node = { ...createShapeNode({ transform, shape: ['star', 'hexagon', 'quatrefoil', 'ellipse'][i % 4] }), fill: '#c96', layerEffects: { ...createShapeNode({ transform, shape: 'rect' }).layerEffects, ...shadow } };
  else node = { ...createTextNode({ transform, text: `Trăm năm hạnh phúc ${i}\nMinh & Lan`, fontFamily: 'Cormorant Garamond', fontSize: 28 }), strokes: [{ color: '#fff', width: 2 }], bend: i % 2 ? 30 : 0 };
  return { ...node, zIndex: i + 1 };
});
const cache = new Map();
const measurer = {
  width(text, style) {
    const key = `${style.fontFamily}|${style.fontSize}|${style.letterSpacing}#${text}`;
    let w = cache.get(key);
    if (w === undefined) cache.set(key, (w = [...text].length * style.fontSize * 0.5));
    return w;
  },
  metrics: (style) => ({ ascent: style.fontSize * 0.8, descent: style.fontSize * 0.2 }),
};
const input = (i) => ({ doc, spread: { ...spread, id: spread.id }, area: 'trim', layers: { background: 'full', depthOverlays: true }, options: { idPrefix: `s${i}-`, measurer, purpose: 'screen' } });
const sceneMs = time((i) => renderSpreadSvg(input(i)), 200);
const markupMs = time((i) => renderToStaticMarkup(renderSpreadSvg(input(i))), 100);
console.log(`scene of a 60-layer spread: ${sceneMs.toFixed(2)} ms (target ≤ 16 ms); with static markup: ${markupMs.toFixed(2)} ms`);

// 2. Character map against fontTools
const fonts = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    const s = statSync(p);
    if (s.isDirectory()) walk(p);
    else if (/\.(ttf|otf)$/i.test(name)) fonts.push({ p, size: s.size });
  }
};
walk('/usr/share/fonts');
const biggest = fonts.sort((a, b) => b.size - a.size)[0];
if (biggest) {
  const bytes = new Uint8Array(readFileSync(biggest.p));
  const ours = time(() => readCharacterMap(bytes).codepoints(1_000_000), 10);
  const peer = execFileSync('/usr/bin/python3', ['-c', `import time
from fontTools.ttLib import TTFont
t=[]
for _ in range(5):
  t0=time.perf_counter(); TTFont(${JSON.stringify(biggest.p)}, lazy=True).getBestCmap(); t.append((time.perf_counter()-t0)*1000)
print(sorted(t)[2])`]).toString().trim();
  console.log(`character map of ${biggest.p} (${(biggest.size / 1e6).toFixed(1)} MB): ${ours.toFixed(1)} ms; fontTools getBestCmap: ${Number(peer).toFixed(1)} ms`);
}

// 3. Family list
const faces = Array.from({ length: 2000 }, (_, i) => ({
  family: `Family ${i % 400}`, style: i % 2 ? 'italic' : 'normal', weight: [100 + (i % 9) * 100, 100 + (i % 9) * 100], unicodeRange: null,
  source: { kind: 'native', path: `/f/${i}.ttf`, faceIndex: 0 }, supportsVietnamese: i % 3 === 0, category: null, postScriptName: null, features: ['liga', 'kern'],
}));
console.log(`family list from 2,000 faces: ${time(() => familyEntries(faces), 20).toFixed(1)} ms (target ≤ 100 ms)`);
