// Benchmark of a page setup change on a large album (120 spreads x 40 layers):
// building the command and applying it, which scales every layer and guide.
// Run: node bench/page_setup.mjs   (from the repository root, after npm ci in frontend/)

import { performance } from 'node:perf_hooks';
import { createDocument, createPhotoNode, createTextNode } from '../frontend/src/document/model.js';
import { pageSetup } from '../frontend/src/document/commands/spreads.js';

const SPREADS = 120;
const LAYERS = 40;

function bigAlbum() {
  const doc = createDocument({ dpi: 300, pageWidthMm: 250, pageHeightMm: 350, innerSpreadCount: SPREADS - 2 });
  for (const spread of doc.spreads) {
    spread.verticalGuidesMm = [10, 125, 240];
    spread.horizontalGuidesMm = [10, 340];
    spread.nodes = Array.from({ length: LAYERS }, (_, i) => {
      const transform = { x: (i * 37) % 1500, y: (i * 53) % 800, width: 300, height: 200 };
      const node = i % 5 === 4
        ? createTextNode({ transform, text: 'Minh & Ngọc', fontFamily: 'Cormorant Garamond', fontSize: 48, spans: [{ start: 0, end: 4, fontSize: 60 }] })
        : createPhotoNode({ transform, assetId: `asset-${i}`, contentOffsetX: 12, contentOffsetY: -8 });
      node.zIndex = i + 1;
      return node;
    });
  }
  return doc;
}

const doc = bigAlbum();
const sizes = [[300, 300], [250, 350]];
for (let i = 0; i < 20; i += 1) pageSetup(doc, { pageWidthMm: sizes[i % 2][0], pageHeightMm: sizes[i % 2][1] }).apply(doc);
const runs = 50;
const times = [];
for (let i = 0; i < runs; i += 1) {
  const [w, h] = sizes[i % 2];
  const t0 = performance.now();
  pageSetup(doc, { pageWidthMm: w, pageHeightMm: h, bleedMm: 3 + (i % 2) }).apply(doc);
  times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(runs / 2)];
console.log(`page setup, ${SPREADS} spreads x ${LAYERS} layers: median ${median.toFixed(2)} ms, worst ${times.at(-1).toFixed(2)} ms (target < 20 ms)`);
