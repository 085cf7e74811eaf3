// Benchmark of one edit and one preview on a large album (120 spreads x 40
// layers, 3000 photos) against a naive full copy + JSON comparison, plus undo
// after many system patches and loading the saved text.
// Run: node bench/history.mjs   (from the repository root, after npm ci in frontend/)

import { performance } from 'node:perf_hooks';
import { EditHistory, deepEqual, checkInlineImages } from '../frontend/src/document/history.js';
import { createDocument, createPhotoNode, createTextNode } from '../frontend/src/document/model.js';
import { loadDocumentJson } from '../frontend/src/document/migration.js';

const SPREADS = 120;
const LAYERS = 40;
const ASSETS = 3000;

function bigAlbum(spreadCount = SPREADS, assetCount = ASSETS) {
  const doc = createDocument({ dpi: 300, pageWidthMm: 300, pageHeightMm: 300, innerSpreadCount: spreadCount - 2 });
  doc.assets = Array.from({ length: assetCount }, (_, i) => ({
    id: `asset-${i}`, name: `IMG_${i}.jpg`, originalPath: `/photos/wedding/IMG_${i}.jpg`, width: 6000, height: 4000,
    rating: i % 6, rejected: false, isBlackAndWhite: false, previewUrl: '', thumbUrl: '',
    proxyPath: `/home/u/.cache/com.nubo.album/proxies/${i}.jpg`, thumbPath: `/home/u/.cache/com.nubo.album/thumbs/${i}.jpg`,
    proxyWidth: 2048, proxyHeight: 1365, contentHash: 'ab'.repeat(32), fileSizeBytes: 12345678, lastModifiedMs: 1700000000000,
    capturedAt: '2024-10-12T10:00:00Z',
    saliency: { saliencyCenter: { x: 0.5, y: 0.4 }, hasTinyFace: false, isOffCenter: false, faceUnion: { x: 0.4, y: 0.2, width: 0.2, height: 0.3 } },
  }));
  for (const spread of doc.spreads) {
    spread.nodes = Array.from({ length: LAYERS }, (_, i) => {
      const transform = { x: (i * 37) % 1500, y: (i * 53) % 800, width: 300, height: 200 };
      const node = i % 5 === 4
        ? createTextNode({ name: `Text ${i}`, transform, text: 'Minh & Ngọc\n12.10.2024', fontFamily: 'Cormorant Garamond', fontSize: 48 })
        : createPhotoNode({ name: `Photo ${i}`, transform, assetId: `asset-${(i * 7) % assetCount}` });
      node.zIndex = i + 1;
      return node;
    });
  }
  return doc;
}

function setNodeX(doc, spreadIndex, nodeIndex, x) {
  const spreads = doc.spreads.slice();
  const spread = spreads[spreadIndex];
  const nodes = spread.nodes.slice();
  const node = nodes[nodeIndex];
  nodes[nodeIndex] = { ...node, transform: { ...node.transform, x } };
  spreads[spreadIndex] = { ...spread, nodes };
  return { ...doc, spreads };
}

function moveCommand(doc, x, spreadIndex = 60) {
  const before = doc.spreads[spreadIndex].nodes[20].transform.x;
  return {
    label: 'historyTransformLayers',
    apply: (d) => setNodeX(d, spreadIndex, 20, x),
    revert: (d) => setNodeX(d, spreadIndex, 20, before),
  };
}

function median(samples) {
  const sorted = samples.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(runs, fn) {
  const samples = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    fn(i);
    samples.push((performance.now() - start) * 1000);
  }
  return median(samples);
}

const doc = bigAlbum();
const text = JSON.stringify(doc);
console.log(`document: ${SPREADS} spreads x ${LAYERS} layers, ${ASSETS} photos, ${(text.length / 1e6).toFixed(1)} MB of JSON`);

// One edit: apply + view fields + deep comparison + inline image guard + record.
const history = new EditHistory();
let current = doc;
const editUs = time(2000, (i) => {
  current = history.execute(current, moveCommand(current, 100 + (i % 500))).doc;
});

// One slider preview inside a transaction (always built from the base).
history.begin(current, 'historyTransformLayers');
const previewUs = time(2000, (i) => {
  history.preview((d) => moveCommand(d, 700 + (i % 300)));
});
current = history.commit(history.preview((d) => moveCommand(d, 42))).doc;

// The naive peer: copy the whole document, edit it, compare by JSON text.
let naiveDoc = structuredClone(current);
const naiveUs = time(15, (i) => {
  const copy = structuredClone(naiveDoc);
  copy.spreads[60].nodes[20].transform.x = 300 + i;
  const changed = JSON.stringify(copy) !== JSON.stringify(naiveDoc);
  if (changed) naiveDoc = copy;
});

// The same comparison work alone, ours: deep comparison and guard of the edited document.
const edited = setNodeX(current, 60, 20, 5);
const compareUs = time(2000, () => {
  deepEqual(edited, current);
  checkInlineImages(edited, current);
});

// The same edit on an album a tenth the size: the cost should not follow the document's size.
const small = bigAlbum(12, 300);
const smallHistory = new EditHistory();
let smallDoc = small;
const smallEditUs = time(2000, (i) => {
  smallDoc = smallHistory.execute(smallDoc, moveCommand(smallDoc, 100 + (i % 500), 6)).doc;
});

// Undo and redo after 1000 system patches (each replayed on every step).
const patched = new EditHistory();
let pdoc = patched.execute(doc, moveCommand(doc, 1)).doc;
for (let i = 0; i < 1000; i += 1) {
  const idx = i % ASSETS;
  const path = `/home/u/.cache/com.nubo.album/thumbs/new-${i}.jpg`;
  pdoc = patched.applySystemPatch(pdoc, (d) => {
    if (d.assets[idx].thumbPath === path || d.assets[idx].thumbPath?.includes('/new-')) return d;
    const assets = d.assets.slice();
    assets[idx] = { ...assets[idx], thumbPath: path };
    return { ...d, assets };
  });
}
const undoRedoUs = time(200, () => {
  pdoc = patched.undo(pdoc).doc;
  pdoc = patched.redo(pdoc).doc;
});

// Loading the saved text versus the floor of parse + deep copy.
const loadMs = time(5, () => loadDocumentJson(text)) / 1000;
const floorMs = time(5, () => structuredClone(JSON.parse(text))) / 1000;

console.log(`execute (one transform edit):        median ${editUs.toFixed(1)} µs`);
console.log(`execute on a 12-spread, 300-photo album: median ${smallEditUs.toFixed(1)} µs`);
console.log(`preview (one slider step):           median ${previewUs.toFixed(1)} µs`);
console.log(`deep compare + guard of one edit:    median ${compareUs.toFixed(1)} µs`);
console.log(`naive copy + edit + JSON compare:    median ${(naiveUs / 1000).toFixed(1)} ms  (${(naiveUs / editUs).toFixed(0)}x the edit)`);
console.log(`undo + redo after 1000 patches:      median ${undoRedoUs.toFixed(1)} µs`);
console.log(`loadDocumentJson:                    median ${loadMs.toFixed(0)} ms  (JSON.parse + structuredClone: ${floorMs.toFixed(0)} ms, ratio ${(loadMs / floorMs).toFixed(2)})`);
