// Layered PSD export: the size estimate and container rule, the layer
// records (names and notes, opacity, blend, clipping, live text), the run's
// order of work and its refusals, and the written files as psd-tools reads them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createDocument, createPhotoNode, createShapeNode, createTextNode } from '../../../src/document/model.js';
import { outputFrame, pixelRect } from '../../../src/render/rasterize/frame.js';
import { layerVisualBounds } from '../../../src/render/scene.js';
import { estimatePsdSize, PSD_LIMIT_BYTES } from '../../../src/export/psd/estimate.js';
import { buildSpreadPsd, checkPsdPlan } from '../../../src/export/psd/build.js';
import { psdTracking, usesAlternates } from '../../../src/export/psd/records.js';
import { runPsdExport } from '../../../src/export/psd/run.js';
import { EXPORT_CHUNK_BYTES } from '../../../src/export/sink.js';
import { PYTHON } from '../../support/python.js';

const READER = fileURLToPath(new URL('./read_psd.py', import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'nubo-psd-'));
after(() => rmSync(dir, { recursive: true, force: true }));

const box = (x, y, width, height, rotation = 0) => ({ x, y, width, height, rotation });

/**
 * A canvas stand-in: RGBA pixels with the 2D context's getImageData and
 * drawImage of another stand-in at a position, source-over at globalAlpha.
 */
function fakeCanvas(width, height, fill) {
  const data = new Uint8ClampedArray(width * height * 4);
  if (fill) for (let i = 0; i < data.length; i += 4) data.set(fill, i);
  const canvas = { width, height, data };
  const ctx = {
    globalAlpha: 1,
    globalCompositeOperation: 'source-over',
    save() {},
    restore() { this.globalAlpha = 1; },
    setTransform() {},
    getImageData(x, y, w, h) {
      const out = new Uint8ClampedArray(w * h * 4);
      for (let r = 0; r < h; r += 1) out.set(data.subarray(((y + r) * width + x) * 4, ((y + r) * width + x + w) * 4), r * w * 4);
      return { width: w, height: h, data: out };
    },
    drawImage(source, dx, dy) {
      for (let y = 0; y < source.height; y += 1) {
        for (let x = 0; x < source.width; x += 1) {
          if (dx + x < 0 || dy + y < 0 || dx + x >= width || dy + y >= height) continue;
          const s = (y * source.width + x) * 4;
          const d = ((dy + y) * width + dx + x) * 4;
          const a = (source.data[s + 3] / 255) * this.globalAlpha;
          const b = data[d + 3] / 255;
          const out = a + b * (1 - a);
          for (let c = 0; c < 3; c += 1) data[d + c] = out === 0 ? 0 : (source.data[s + c] * a + data[d + c] * b * (1 - a)) / out;
          data[d + 3] = out * 255;
        }
      }
    },
  };
  canvas.getContext = () => ctx;
  return canvas;
}

const rgba = (hex, a = 255) => [parseInt(hex.slice(1, 3), 16), parseInt(hex.slice(3, 5), 16), parseInt(hex.slice(5, 7), 16), a];

/**
 * A rasterizer stand-in that fills each layer's pixel rectangle with its
 * colour (a `transparent` layer draws nothing) and records its calls.
 */
function fakeRenderer() {
  const calls = [];
  const frameOf = (doc, spread, o) => outputFrame(doc, spread, o);
  return {
    calls,
    async rasterizeBackground(doc, spread, o) {
      calls.push(['background', o.layerOpacity]);
      o.onWarning?.({ code: 'fontMissingUsedFallback', spreadId: spread.id, nodeId: 'n', subject: 'Inter' });
      const f = frameOf(doc, spread, o);
      return { canvas: fakeCanvas(f.widthPx, f.heightPx, rgba(spread.background?.value ?? '#ffffff')), widthPx: f.widthPx, heightPx: f.heightPx };
    },
    async rasterizeLayer(doc, spread, id, o) {
      calls.push(['layer', id, o.layerPart ?? 'whole', o.layerOpacity, o.sourceJobId]);
      const layer = spread.nodes.find((n) => n.id === id);
      if (layer.visible === false) return null;
      const f = frameOf(doc, spread, o);
      const r = pixelRect(f, layerVisualBounds(layer, doc.assets.find((a) => a.id === layer.assetId)));
      if (!r) return null;
      if (o.layerPart === 'subject') {
        if (!(layer.type === 'photo' && layer.depthSubjectOverlay)) return null;
        const canvas = fakeCanvas(r.width, r.height);
        canvas.data.fill(255, 0, Math.floor(r.height / 2) * r.width * 4);
        return { nodeId: id, canvas, left: r.left, top: r.top, widthPx: r.width, heightPx: r.height };
      }
      const canvas = fakeCanvas(r.width, r.height, layer.transparent ? null : rgba(layer.fill && layer.fill.startsWith('#') ? layer.fill : '#336699'));
      return { nodeId: id, canvas, left: r.left, top: r.top, widthPx: r.width, heightPx: r.height };
    },
    async rasterizeSpread(doc, spread, o) {
      calls.push(['spread', o.layerOpacity]);
      o.onWarning?.({ code: 'fontMissingUsedFallback', spreadId: spread.id, nodeId: 'n', subject: 'Inter' });
      const f = frameOf(doc, spread, o);
      const canvas = fakeCanvas(f.widthPx, f.heightPx, rgba('#d0c0b0'));
      for (let y = 0; y < 10; y += 1) canvas.data.fill(40, y * f.widthPx * 4, (y * f.widthPx + 20) * 4);
      return { canvas, widthPx: f.widthPx, heightPx: f.heightPx };
    },
  };
}

function readPsd(bytes, name, composite = false) {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  const mode = composite === true ? ['composite'] : typeof composite === 'string' ? ['relaid', composite] : [];
  return JSON.parse(execFileSync(PYTHON, [READER, path, ...mode], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 }));
}

const innerSpread = (doc) => doc.spreads.find((s) => !s.isCover);
const joined = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));

/** A 15 × 15 cm album with one inner spread holding the layers the cases need. */
function album() {
  const doc = createDocument({ name: 'Mai', dpi: 300, bleedMm: 3, pageWidthMm: 150, pageHeightMm: 150, innerSpreadCount: 1 });
  doc.assets.push({ id: 'a1', kind: 'photo', width: 400, height: 300, subjectCutoutUrl: 'blob:subject' });
  const spread = innerSpread(doc);
  spread.background = { type: 'color', value: '#f7f4ee', isSplit: false, noise: 0 };
  const nodes = [
    createPhotoNode({ name: 'Matted', assetId: 'a1', transform: box(10, 10, 100, 80), strokeGap: 4 }),
    { ...createShapeNode({ name: 'On mat', shape: 'rect', transform: box(20, 20, 30, 30) }), fill: '#aa2200', clipToBelow: true },
    { ...createShapeNode({ name: 'Rect', shape: 'rect', transform: box(150, 10, 60, 60) }), fill: '#00aa22' },
    { ...createShapeNode({ name: 'On rect', shape: 'rect', transform: box(160, 20, 30, 30) }), fill: '#2200aa', clipToBelow: true },
    { ...createShapeNode({ name: 'Half', shape: 'rect', transform: box(20, 110, 40, 20) }), fill: '#884400', opacity: 0.5, blendMode: 'multiply' },
    { ...createShapeNode({ name: 'Hidden', shape: 'rect', transform: box(70, 110, 20, 20) }), fill: '#000000', visible: false },
    { ...createShapeNode({ name: 'Empty', shape: 'rect', transform: box(100, 110, 20, 20) }), fill: '#000000', transparent: true },
    { ...createTextNode({ name: 'Title', text: 'Mai & Hùng', fontFamily: 'Playfair Display', fontSize: 40, transform: box(150, 100, 120, 40, 30) }), letterSpacing: 2, bend: 30, color: '#aa0000' },
    { ...createTextNode({ name: 'Alt', text: 'Hi', fontFamily: 'Inter', fontSize: 12, transform: box(150, 200, 60, 20) }), openTypeFeatures: ['ss01'] },
    { ...createTextNode({ name: 'Alt off', text: 'Ho', fontFamily: 'Inter', fontSize: 12, transform: box(220, 200, 60, 20) }), openTypeFeatures: ['ss01 0'] },
    { ...createPhotoNode({ name: 'Couple', assetId: 'a1', transform: box(10, 150, 60, 40) }), depthSubjectOverlay: true },
  ];
  spread.nodes = nodes.map((n, i) => ({ ...n, zIndex: i }));
  return { doc, spread };
}

const planFor = (doc, spreads, dpi = 100, bleedMm = 3) => ({
  folderName: 'Export_2026-01-01',
  files: spreads.map((s, i) => ({ spreadId: s.id, fileName: `Mai_${i + 1}.png`, label: `Spread ${i + 1}`, index: i + 1, render: { dpi, bleedMm } })),
});

describe('PSD size estimate and container', () => {
  const layers = (n, w, h) => Array.from({ length: n }, () => ({ widthPx: w, heightPx: h, depthOverlay: false }));
  for (const [title, input, container] of [
    ['31,000 px wide but small in bytes', { widthPx: 31000, heightPx: 10, flatBackground: true, layers: [] }, 'psb'],
    ['20,000 × 14,000 with 40 large layers', { widthPx: 20000, heightPx: 14000, flatBackground: true, layers: layers(40, 4000, 3000) }, 'psb'],
    ['a print spread at 300 dpi', { widthPx: 4795, heightPx: 3614, flatBackground: true, layers: layers(6, 1500, 1000) }, 'psd'],
  ]) {
    it(`${title} → ${container}`, () => assert.equal(estimatePsdSize(input).container, container));
  }

  it('counts the worked planes: flat background, layer with overlay, composite; PSB rows take 4 bytes', () => {
    const input = { widthPx: 256, heightPx: 10, flatBackground: true, layers: [{ widthPx: 100, heightPx: 10, depthOverlay: true }] };
    const flat = (k) => 4 * (2 * 2 * 10 + 10 * k + 2);
    const plane = (w, h, k) => 4 * (w * h + Math.ceil(w / 128) * h + h * k + 2);
    assert.deepEqual(estimatePsdSize(input), { container: 'psd', bytes: flat(2) + 2 * (plane(100, 10, 2) + 512) + plane(256, 10, 2) + 65536 });
    const wide = { ...input, widthPx: 30001 };
    assert.equal(estimatePsdSize(wide).bytes, flat(4) + (4 * (Math.ceil(30001 / 128) * 2 * 10 + 40 + 2) - flat(4)) + 2 * (plane(100, 10, 4) + 512) + plane(30001, 10, 4) + 65536);
    assert.equal(estimatePsdSize({ ...input, flatBackground: false }).bytes - estimatePsdSize(input).bytes, plane(256, 10, 2) - flat(2));
  });

  it('an estimate above 4 GiB fails the run before any job is begun', async () => {
    // 600 × 450 mm at 1200 dpi: one full-size layer and the composite pass the limit.
    const doc = createDocument({ name: 'Big', dpi: 300, bleedMm: 0, pageWidthMm: 300, pageHeightMm: 450, innerSpreadCount: 1 });
    const spread = innerSpread(doc);
    spread.nodes = [{ ...createShapeNode({ name: 'All', shape: 'rect', transform: box(0, 0, 10000, 10000) }), fill: '#000000' }];
    const plan = planFor(doc, [spread], 1200, 0);
    const checked = checkPsdPlan(doc, plan, 'en');
    assert.equal(checked.ok, false);
    assert.equal(checked.error.name, 'PsdTooLargeError');
    assert.ok(checked.error.bytes > PSD_LIMIT_BYTES);
    assert.match(checked.error.message, /^The PSD would be about \d+ MB, over the 4096 MB limit of the file writer; lower the DPI or export this page as JPG$/);
    const ops = [];
    const result = await runPsdExport({ doc, plan, baseDir: '/b', locale: 'en' }, { renderer: fakeRenderer(), sink: { begin: async () => ops.push('begin') } });
    assert.equal(result.status, 'failed');
    assert.equal(result.error.name, 'PsdTooLargeError');
    assert.deepEqual(ops, []);
  });

  it('a missing spread or a non-print surface fails before the job', async () => {
    const { doc, spread } = album();
    const gone = checkPsdPlan(doc, planFor(doc, [{ id: 'nope' }]), 'en');
    assert.equal(gone.error.message, 'Spread nope is no longer in the document');
    const social = { id: 'post', surface: 'social', widthPx: 1080, heightPx: 1080, nodes: [] };
    const docWithPost = { ...doc, spreads: [...doc.spreads, social] };
    const notPrint = checkPsdPlan(docWithPost, planFor(docWithPost, [social]), 'en');
    assert.equal(notPrint.error.message, 'PSD export is available for covers and album pages only');
    assert.equal(checkPsdPlan(doc, planFor(doc, [spread]), 'en').ok, true);
  });
});

describe('PSD layer records', () => {
  it('tracking is letter spacing in thousandths of the size; 0 without a size', () => {
    assert.equal(psdTracking(2, 40), 50);
    assert.equal(psdTracking(2, 0), 0);
    assert.equal(psdTracking(-1, 40), -25);
  });

  it('the alternates note follows features that are on', () => {
    for (const [features, on] of [[['ss01'], true], [['ss01 0'], false], [['SWSH 1'], true], [['cv12'], true], [['liga'], false], [['kern', 'dlig 0'], false]]) {
      assert.equal(usesAlternates(features), on, JSON.stringify(features));
    }
  });
});

describe('a spread written as PSD and read by psd-tools', async () => {
  const { doc, spread } = album();
  const renderer = fakeRenderer();
  const built = await buildSpreadPsd(doc, spread, { dpi: 100, bleedMm: 3, locale: 'en', signal: null, sourceJobId: 'job9' }, renderer);
  const bytes = joined(built.parts);
  const read = readPsd(bytes, 'spread.psd', true);
  const byName = new Map(read.layers.map((l) => [l.name, l]));

  it('is a PSD of the export size and dpi, with the background first and hidden or empty layers left out', () => {
    assert.equal(built.container, 'psd');
    assert.equal(built.sizeBytes, bytes.length);
    assert.deepEqual([read.signature, read.version, read.width, read.height, read.dpi], ['8BPS', 1, Math.round(306 / 25.4 * 100), Math.round(156 / 25.4 * 100), 100]);
    assert.deepEqual(read.layers.map((l) => l.name), [
      'Background', 'Matted', 'On mat', 'Rect', 'On rect', 'Half', 'Title [curved: Photoshop cannot rebuild]',
      'Alt [alternates: Photoshop cannot rebuild]', 'Alt off', 'Couple', 'Couple – subject',
    ]);
    assert.equal(built.layerCount, read.layers.length);
    assert.deepEqual(read.layers[0].bounds, [0, 0, read.width, read.height]);
  });

  it('draws every layer at full opacity and keeps its opacity and blend in the record', () => {
    assert.ok(renderer.calls.filter((c) => c[0] === 'layer').every((c) => c[3] === 'omit' && c[4] === 'job9'));
    assert.deepEqual([byName.get('Half').opacity, byName.get('Half').blend], [128, 'MULTIPLY']);
    assert.deepEqual([byName.get('Rect').opacity, byName.get('Rect').blend], [255, 'NORMAL']);
  });

  it('clips onto an opaque rectangle, not onto a matted photo; subject layers never clip', () => {
    assert.equal(byName.get('On rect').clipping, true);
    assert.equal(byName.get('On mat').clipping, false);
    assert.equal(byName.get('Couple – subject').clipping, false);
  });

  it('trims layers to their visible pixels, placed in document pixels', () => {
    const p = 100 / 25.4 / 3;
    const bleed = Math.round(3 / 25.4 * 100);
    const [l, t, r, b] = byName.get('Rect').bounds;
    // Within a few pixels of the layout box: the visual bounds round outwards.
    assert.ok(Math.abs(l - (bleed + 150 * p)) <= 3 && Math.abs(t - (bleed + 10 * p)) <= 3, `${l},${t}`);
    assert.ok(Math.abs(r - l - 60 * p) <= 5 && Math.abs(b - t - 60 * p) <= 5, `${r - l}×${b - t}`);
    const subject = byName.get('Couple – subject').bounds;
    const photo = byName.get('Couple').bounds;
    assert.equal(subject[1], photo[1]);
    assert.ok(subject[3] - subject[1] < photo[3] - photo[1]);
  });

  it('keeps text live: text, PostScript name, size, tracking and the rotated box corner', () => {
    const title = byName.get('Title [curved: Photoshop cannot rebuild]');
    assert.equal(title.kind, 'type');
    assert.equal(title.text, 'Mai & Hùng');
    assert.deepEqual(title.fonts, ['PlayfairDisplay-Bold']);
    const p = 100 / 25.4 / 3;
    assert.ok(Math.abs(title.sizes[0] - 40 * p) < 1e-3, String(title.sizes[0]));
    assert.equal(title.tracking[0], 50);
    const theta = Math.PI / 6;
    const origin = 3 * 3 * p;
    const [w, h] = [120 * p, 40 * p];
    const [cx, cy] = [origin + 210 * p, origin + 120 * p];
    const expected = [Math.cos(theta), Math.sin(theta), -Math.sin(theta), Math.cos(theta),
      cx - Math.cos(theta) * w / 2 + Math.sin(theta) * h / 2, cy - Math.sin(theta) * w / 2 - Math.cos(theta) * h / 2];
    title.transform.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) < 1e-3, `${i}: ${v} vs ${expected[i]}`));
  });

  it('holds the composite as drawn', () => {
    const [r, g, b] = read.compositeMean;
    assert.ok(Math.abs(r - 0xd0) < 2 && Math.abs(g - 0xc0) < 2 && Math.abs(b - 0xb0) < 2, JSON.stringify(read.compositeMean));
  });
});

describe('the composite of a spread whose layers all draw normally', () => {
  /** A small spread: a green square and, half over it, a brown one at the given opacity and blend. */
  function plain(extra = {}) {
    const doc = createDocument({ name: 'Mai', dpi: 300, bleedMm: 0, pageWidthMm: 60, pageHeightMm: 60, innerSpreadCount: 1 });
    const spread = innerSpread(doc);
    spread.background = { type: 'color', value: '#f7f4ee', isSplit: false, noise: 0 };
    doc.assets.push({ id: 'a1', kind: 'photo', width: 400, height: 300, subjectCutoutUrl: 'blob:subject' });
    spread.nodes = [
      { ...createShapeNode({ name: 'Green', shape: 'rect', transform: box(30, 30, 120, 120) }), fill: '#00aa22' },
      { ...createShapeNode({ name: 'Brown', shape: 'rect', transform: box(90, 90, 120, 120) }), fill: '#884400', opacity: 0.5, ...extra },
    ].map((n, i) => ({ ...n, zIndex: i }));
    return { doc, spread };
  }

  it('is the background with the drawn layers laid over it; nothing is drawn twice', async () => {
    const { doc, spread } = plain();
    const renderer = fakeRenderer();
    const built = await buildSpreadPsd(doc, spread, { dpi: 50, bleedMm: 0, locale: 'en', signal: null, sourceJobId: 'job9' }, renderer);
    assert.deepEqual(renderer.calls.map((c) => c[0]), ['background', 'layer', 'layer']);
    // A pixel where the half-opaque brown square lies over the green one.
    const p = 50 / 25.4 / 3;
    const read = readPsd(joined(built.parts), 'plain.psd', `${Math.round(120 * p)},${Math.round(120 * p)}`);
    assert.deepEqual(read.layers.map((l) => [l.name, l.opacity]), [['Background', 255], ['Green', 255], ['Brown', 128]]);
    const expected = [(0x88 + 0x00) / 2, (0x44 + 0xaa) / 2, (0x00 + 0x22) / 2];
    read.storedAt.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) <= 2, `${read.storedAt} vs ${expected}`));
    assert.ok(read.relaidMaxDiff <= 2, `stored composite differs from the layers laid over each other by ${read.relaidMaxDiff}`);
  });

  for (const [title, extra] of [
    ['a blend mode', { blendMode: 'multiply' }],
    ['a depth overlay', { type: 'photo', assetId: 'a1', depthSubjectOverlay: true }],
  ]) {
    it(`with ${title} is drawn whole`, async () => {
      const { doc, spread } = plain(extra);
      const renderer = fakeRenderer();
      await buildSpreadPsd(doc, spread, { dpi: 50, bleedMm: 0, locale: 'en', signal: null, sourceJobId: 'job9' }, renderer);
      assert.equal(renderer.calls.at(-1)[0], 'spread');
    });
  }
});

describe('PSD export run', () => {
  /** A sink that keeps the bytes it is given, whole or in pieces. */
  function memorySink() {
    const ops = [];
    const files = new Map();
    return {
      ops,
      files,
      async begin() { ops.push('begin'); return { jobId: 'j', dir: '/out/E' }; },
      async writeFile(jobId, name, body) {
        const bytes = body instanceof Blob ? new Uint8Array(await body.arrayBuffer()) : body;
        ops.push(`write:${name}:${body instanceof Blob ? 'blob' : 'bytes'}`);
        files.set(name, bytes);
        return { path: `/out/E/${name}`, sizeBytes: bytes.length };
      },
      async finish() { ops.push('finish'); return { dir: '/out/E', files: [...files.keys()].map((n) => `/out/E/${n}`) }; },
      async cancel() { ops.push('cancel'); return true; },
      async openInPhotoshop(path) { ops.push(`open:${path}`); return 'GIMP'; },
      async clearSources() { ops.push('clear'); },
    };
  }

  it('writes one file, reports progress and opens it when asked', async () => {
    const { doc, spread } = album();
    const sink = memorySink();
    const progress = [];
    const result = await runPsdExport({ doc, plan: planFor(doc, [spread]), baseDir: '/out', locale: 'en', openInPhotoshop: true, onProgress: (p) => progress.push(`${p.phase}:${p.current}/${p.total}:${p.fileName}`) },
      { renderer: fakeRenderer(), sink });
    assert.equal(result.status, 'done');
    assert.equal(result.openedWith, 'GIMP');
    assert.equal(result.layerCount, 11);
    // Told by the background and the composite drawing, kept once.
    assert.deepEqual(result.warnings.map((w) => w.subject), ['Inter']);
    assert.deepEqual(sink.ops, ['begin', 'write:Mai_1.psd:bytes', 'finish', 'open:/out/E/Mai_1.psd', 'clear']);
    assert.deepEqual(progress, ['preparing:0/1:', 'rendering:1/1:Mai_1.psd', 'writing:1/1:Mai_1.psd', 'finishing:1/1:']);
  });

  it('with two files opens nothing; a cancel stops the run and removes the job', async () => {
    const { doc, spread } = album();
    const sink = memorySink();
    const two = await runPsdExport({ doc, plan: planFor(doc, [spread, spread]), baseDir: '/out', locale: 'en', openInPhotoshop: true }, { renderer: fakeRenderer(), sink });
    assert.equal(two.status, 'done');
    assert.equal(two.openedWith, null);
    assert.ok(!sink.ops.some((o) => o.startsWith('open:')));

    const c = new AbortController();
    const renderer = fakeRenderer();
    const layer = renderer.rasterizeLayer;
    renderer.rasterizeLayer = async (...args) => { c.abort(); return layer(...args); };
    const sink2 = memorySink();
    const cancelled = await runPsdExport({ doc, plan: planFor(doc, [spread]), baseDir: '/out', locale: 'en', signal: c.signal }, { renderer, sink: sink2 });
    assert.equal(cancelled.status, 'cancelled');
    assert.deepEqual(sink2.ops, ['begin', 'cancel', 'clear']);
  });

  it('a spread over 30,000 px is written as a PSB, sent as pieces and read by psd-tools', async () => {
    // Two 330 × 12 mm pages at 1200 dpi: 31,181 px wide.
    const doc = createDocument({ name: 'Wide', dpi: 300, bleedMm: 0, pageWidthMm: 330, pageHeightMm: 12, innerSpreadCount: 1 });
    const spread = innerSpread(doc);
    spread.nodes = [{ ...createShapeNode({ name: 'Band', shape: 'rect', transform: box(10, 10, 6000, 60) }), fill: '#102030' }];
    const sink = memorySink();
    const result = await runPsdExport({ doc, plan: planFor(doc, [spread], 1200, 0), baseDir: '/out', locale: 'vi' }, { renderer: fakeRenderer(), sink });
    assert.equal(result.status, 'done', result.error?.stack);
    const [name, bytes] = [...sink.files][0];
    assert.equal(name, 'Mai_1.psb');
    assert.ok(bytes.length > EXPORT_CHUNK_BYTES === sink.ops.includes('write:Mai_1.psb:blob'));
    assert.deepEqual([...bytes.subarray(0, 6)], [0x38, 0x42, 0x50, 0x53, 0, 2]);
    const read = readPsd(bytes, 'wide.psb');
    assert.deepEqual([read.version, read.width, read.layers.map((l) => l.name)], [2, 31181, ['Nền', 'Band']]);
  });
});
