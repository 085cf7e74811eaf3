import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createDocument, createPhotoNode } from '../../src/document/model.js';
import { planAlbumExport } from '../../src/export/plan.js';
import { runExport } from '../../src/export/run.js';
import { EXPORT_CHUNK_BYTES, createExportSink } from '../../src/export/sink.js';
import { decodeExportHeader } from '../../src/invoke-core/bridge.js';

function album(inner = 3) {
  const doc = createDocument({ name: 'A', dpi: 300, bleedMm: 0, pageWidthMm: 20, pageHeightMm: 20, innerSpreadCount: inner });
  doc.spreads[1].nodes.push(createPhotoNode({ name: 'p', assetId: 'x', transform: { x: 0, y: 0, width: 10, height: 10, rotation: 0 } }));
  return doc;
}

const planOf = (doc, over = {}) => planAlbumExport(doc, {
  scope: 'all', range: '', includeCovers: false, unit: 'page', format: 'jpeg', jpegQuality: 8, dpi: 72, bleedMm: 0,
  cropMarks: false, fileNamePrefix: '', exportDate: new Date(2026, 0, 1), locale: 'en', ...over,
}).plan;

/** A sink that records calls; `fail` maps an operation to a function deciding a failure. */
function fakeSink(fail = {}) {
  const calls = [];
  const maybe = (op, ...args) => {
    calls.push([op, ...args]);
    const f = fail[op]?.(...args);
    if (f) throw f;
  };
  return {
    calls,
    ops: () => calls.map((c) => c[0]),
    async begin(baseDir, folderName) { maybe('begin', baseDir, folderName); return { jobId: 'job1', dir: `${baseDir}/${folderName}` }; },
    async writeImage(jobId, fileName, format, dpi, body) { maybe('writeImage', fileName, format, dpi, body.length); return { path: `/out/${fileName}`, fileName, bytesWritten: body.length, widthPx: 1, heightPx: 1, dpi }; },
    async buildPdf(jobId, fileName, pages) { maybe('buildPdf', fileName, pages); return `/out/${fileName}`; },
    async finish(jobId) { maybe('finish', jobId); return { dir: '/out', files: ['/out/a.jpg'] }; },
    async cancel(jobId) { maybe('cancel', jobId); return true; },
    async reveal(path) { maybe('reveal', path); },
    async clearSources(jobId) { maybe('clearSources', jobId); return null; },
  };
}

/** A rasterizer that answers a canvas of the plan's size; `fail(spreadId, attempt)` throws. */
function fakeRasterizer(fail = () => null, size = null) {
  const attempts = new Map();
  const calls = [];
  return {
    calls,
    async rasterizeSpread(doc, spread, options) {
      const n = (attempts.get(spread.id) ?? 0) + 1;
      attempts.set(spread.id, n);
      calls.push({ spreadId: spread.id, options, dpi: doc.dpi });
      const f = fail(spread.id, n, options);
      if (f) throw f;
      const w = size?.width ?? Math.round((40 / 25.4) * 72);
      const h = size?.height ?? Math.round((20 / 25.4) * 72);
      return { canvas: { width: w, height: h }, widthPx: w, heightPx: h };
    },
  };
}

const encoder = { encode: async (canvas, file) => new Uint8Array([file.index]) };

describe('export run', () => {
  it('draws each spread once for its pages, writes in order, builds the PDF, finishes and reveals', async () => {
    const doc = album(3);
    const plan = planOf(doc, { format: 'pdf' });
    const sink = fakeSink();
    const r = fakeRasterizer((id, n, o) => (o.onWarning({ code: 'lutUnavailable', spreadId: id, nodeId: 'n', subject: 'warm' }), null));
    const progress = [];
    const usage = [];
    const result = await runExport(
      { doc, plan, baseDir: '/base', revealWhenDone: true, onProgress: (p) => progress.push(`${p.phase}:${p.current}/${p.total}`), locale: 'en' },
      { rasterizeSpread: r.rasterizeSpread, sink, encoder, recordUsage: async (d) => usage.push(d) },
    );
    assert.equal(result.status, 'done');
    assert.equal(r.calls.length, 3);
    assert.deepEqual(r.calls[0].options.imageSource, 'original');
    assert.equal(r.calls[0].options.sourceJobId, 'job1');
    assert.equal(r.calls[0].dpi, 72);
    assert.deepEqual(sink.ops(), ['begin', 'writeImage', 'writeImage', 'writeImage', 'writeImage', 'writeImage', 'writeImage', 'buildPdf', 'finish', 'reveal', 'clearSources']);
    assert.deepEqual(sink.calls[0], ['begin', '/base', 'Export_2026-01-01']);
    assert.deepEqual(sink.calls[7][2].map((p) => p.imageFile), plan.files.map((f) => f.fileName));
    assert.equal(result.pdfPath, `/out/${plan.pdfFileName}`);
    assert.equal(result.warnings.length, 3);
    assert.deepEqual(progress.slice(0, 4), ['preparing:0/6', 'rendering:1/6', 'writing:1/6', 'writing:2/6']);
    assert.deepEqual(progress.slice(-2), ['pdf:6/6', 'finishing:6/6']);
    assert.deepEqual(usage, [{ albumsExported: 1, spreadsExported: 3, photosExported: 1 }]);
  });

  it('renders a failing spread once more after resetting the grader, then lists it and goes on', async () => {
    const doc = album(3);
    const plan = planOf(doc, { format: 'pdf' });
    const bad = doc.spreads[2].id;
    let resets = 0;
    const sink = fakeSink({ buildPdf: () => new Error('pdf broke') });
    const r = fakeRasterizer((id) => (id === bad ? new Error('context lost') : null));
    const result = await runExport({ doc, plan, baseDir: '/b', locale: 'en' }, { rasterizeSpread: r.rasterizeSpread, sink, encoder, resetLostContext: () => { resets += 1; } });
    assert.equal(result.status, 'done');
    assert.equal(r.calls.filter((c) => c.spreadId === bad).length, 2);
    assert.equal(resets, 1);
    assert.deepEqual(result.failedSpreads.map((f) => [f.spreadId, f.error.message, f.fileNames.length]), [[bad, 'context lost', 2]]);
    // With a spread already failed, a failed PDF does not fail the run but is reported.
    assert.equal(result.pdfPath, null);
    assert.equal(result.pdfError.message, 'pdf broke');
    assert.equal(result.incomplete, false);
    assert.ok(!sink.ops().includes('cancel'));
  });

  it('stops at a write error and lists every spread not attempted; the result is incomplete', async () => {
    const doc = album(4);
    const plan = planOf(doc);
    const sink = fakeSink({ writeImage: (fileName) => (fileName === plan.files[3].fileName ? new Error('disk full') : null) });
    const r = fakeRasterizer();
    const result = await runExport({ doc, plan, baseDir: '/b', locale: 'en' }, { rasterizeSpread: r.rasterizeSpread, sink, encoder });
    assert.equal(result.status, 'done');
    assert.equal(result.incomplete, true);
    assert.equal(r.calls.length, 2);
    assert.deepEqual(result.failedSpreads.map((f) => [f.label, f.fileNames.length, f.error.message]), [
      ['Page 3', 1, 'disk full'],
      ['Page 5', 2, 'Not exported after a write error'],
      ['Page 7', 2, 'Not exported after a write error'],
    ]);
    assert.equal(sink.ops().filter((o) => o === 'writeImage').length, 4);
  });

  it('cancels once when the signal fires mid-run and removes what was written', async () => {
    const doc = album(3);
    const plan = planOf(doc);
    const controller = new AbortController();
    const sink = fakeSink();
    const r = fakeRasterizer((id, n, o) => {
      if (id === doc.spreads[2].id) controller.abort();
      return o.signal.aborted ? Object.assign(new Error('Export cancelled'), { name: 'AbortError' }) : null;
    });
    const phases = [];
    const result = await runExport({ doc, plan, baseDir: '/b', signal: controller.signal, onProgress: (p) => phases.push(p.phase), locale: 'en' }, { rasterizeSpread: r.rasterizeSpread, sink, encoder });
    assert.deepEqual(result, { status: 'cancelled', cleanupError: null });
    assert.deepEqual(sink.ops().slice(-2), ['cancel', 'clearSources']);
    assert.equal(phases.at(-1), 'cancelling');
    // An already aborted signal sends nothing.
    const idle = fakeSink();
    assert.deepEqual(await runExport({ doc, plan, baseDir: '/b', signal: AbortSignal.abort() }, { rasterizeSpread: r.rasterizeSpread, sink: idle, encoder }), { status: 'cancelled', cleanupError: null });
    assert.deepEqual(idle.calls, []);
  });

  it('fails when nothing was written, on a wrong size, or when the PDF or finish fails alone', async () => {
    const doc = album(1);
    const plan = planOf(doc, { format: 'pdf' });
    const wrongSize = await runExport({ doc, plan, baseDir: '/b', locale: 'en' }, { rasterizeSpread: fakeRasterizer(() => null, { width: 10, height: 57 }).rasterizeSpread, sink: fakeSink(), encoder });
    assert.equal(wrongSize.status, 'failed');
    assert.equal(wrongSize.error.message, 'Renderer returned 10×57 px for Page 1; expected 113×57 px');

    for (const op of ['buildPdf', 'finish']) {
      // A source folder that cannot be cleared changes nothing of the outcome.
      const sink = fakeSink({ [op]: () => new Error(`${op} failed`), cancel: () => new Error('cannot remove'), clearSources: () => new Error('busy') });
      const result = await runExport({ doc, plan, baseDir: '/b' }, { rasterizeSpread: fakeRasterizer().rasterizeSpread, sink, encoder });
      assert.equal(result.status, 'failed');
      assert.equal(result.error.message, `${op} failed`);
      assert.equal(result.cleanupError.message, 'cannot remove');
      assert.deepEqual(sink.ops().slice(-2), ['cancel', 'clearSources']);
    }
    const gone = await runExport({ doc: { ...doc, spreads: [] }, plan, baseDir: '/b', locale: 'en' }, { rasterizeSpread: fakeRasterizer().rasterizeSpread, sink: fakeSink(), encoder });
    assert.equal(gone.error.message, `Spread ${plan.files[0].spreadId} is no longer in the document`);
  });
});

describe('export run with the core encoding the pages', () => {
  /** A drawn canvas whose reads are recorded; each pixel's red is its row, green its column (mod 256). */
  function readableCanvas(width, height, reads) {
    return {
      width,
      height,
      getContext: () => ({
        getImageData(x, y, w, h) {
          reads.push([x, y, w, h]);
          const data = new Uint8ClampedArray(w * h * 4);
          for (let r = 0; r < h; r += 1) for (let c = 0; c < w; c += 1) data.set([(y + r) % 256, (x + c) % 256, 0, 255], (r * w + c) * 4);
          return { data };
        },
      }),
    };
  }

  function pageSink() {
    const sink = fakeSink();
    const pages = new Map();
    Object.assign(sink, {
      async beginPage(jobId, page) { sink.calls.push(['beginPage', page.fileName]); pages.set(page.fileName, { page, rows: [] }); return { fileName: page.fileName }; },
      async pageRows(jobId, fileName, row, rows, body) {
        sink.calls.push(['pageRows', fileName, row, rows]);
        const p = pages.get(fileName);
        assert.equal(row, p.rows.length, `${fileName} rows in order`);
        assert.equal(body.byteLength, rows * p.page.content.width * 4);
        for (let r = 0; r < rows; r += 1) p.rows.push([body[r * p.page.content.width * 4], body[r * p.page.content.width * 4 + 1]]);
        return { receivedRows: row + rows };
      },
      async writePage(jobId, fileName) {
        sink.calls.push(['writePage', fileName]);
        const p = pages.get(fileName);
        assert.equal(p.rows.length, p.page.content.height, `${fileName} is whole before it is written`);
        return { path: `/out/${fileName}`, fileName, bytesWritten: 1, widthPx: p.page.widthPx, heightPx: p.page.heightPx, dpi: p.page.dpi };
      },
    });
    return { sink, pages };
  }

  it('sends each file its own crop of rows, in order and in bounded bands, then writes the files in plan order', async () => {
    const doc = album(2);
    // 300 dpi with crop marks: each page of the spread is cut from its own columns and set in a white margin.
    const plan = planOf(doc, { format: 'pdf', dpi: 300, cropMarks: true, jpegQuality: 8 });
    const { sink, pages } = pageSink();
    const reads = [];
    const rasterizeSpread = async (d, spread, options) => {
      const { width, height } = plan.files.find((f) => f.spreadId === spread.id).render.surfacePx;
      assert.equal(options.sourceJobId, 'job1');
      return { canvas: readableCanvas(width, height, reads), widthPx: width, heightPx: height };
    };
    const result = await runExport({ doc, plan, baseDir: '/b', locale: 'en' }, { rasterizeSpread, sink });
    assert.equal(result.status, 'done');
    assert.deepEqual(sink.ops().filter((o) => o === 'writePage' || o === 'buildPdf'), [...plan.files.map(() => 'writePage'), 'buildPdf']);
    assert.deepEqual(sink.calls.filter((c) => c[0] === 'writePage').map((c) => c[1]), plan.files.map((f) => f.fileName));
    for (const file of plan.files) {
      const { page, rows } = pages.get(file.fileName);
      assert.deepEqual(page.content, { x: file.contentX, y: file.contentY, width: file.crop.width, height: file.crop.height });
      assert.equal(page.quality, 80);
      assert.deepEqual(page.marks.segments[0], { x1: file.marks.segments[0].x1, y1: file.marks.segments[0].y1, x2: file.marks.segments[0].x2, y2: file.marks.segments[0].y2 });
      // Row r of the file's content is row crop.y + r of the spread, from its crop's first column.
      assert.deepEqual(rows.map(([row]) => row), Array.from({ length: file.crop.height }, (_, r) => (file.crop.y + r) % 256));
      assert.ok(rows.every(([, col]) => col === file.crop.x % 256), file.fileName);
    }
    // No read carries more than a band's bytes.
    assert.ok(reads.every(([, , w, h]) => w * h * 4 <= 4 * 1024 * 1024 || h === 1));
    assert.ok(!sink.ops().includes('writeImage'));
  });

  it('draws each spread in bands and hands every band\'s rows to the files it crosses; a wrong size stops before any row', async () => {
    const doc = album(2);
    const plan = planOf(doc, { dpi: 300 });
    const { sink, pages } = pageSink();
    const bandCalls = [];
    const rasterizeSpreadInBands = async (d, spread, options, onBand) => {
      const { width, height } = plan.files.find((f) => f.spreadId === spread.id).render.surfacePx;
      bandCalls.push({ spreadId: spread.id, bandRows: options.bandRows });
      options.onFrame({ widthPx: width, heightPx: height });
      for (let top = 0; top < height; top += 50) {
        const rows = Math.min(50, height - top);
        const band = readableCanvas(width, rows, []).getContext();
        // The band holds spread rows from `top` at its own row 0.
        await onBand({ getImageData: (x, y, w, h) => band.getImageData(x, y + top, w, h) }, top, rows);
      }
      return { widthPx: width, heightPx: height };
    };
    const result = await runExport({ doc, plan, baseDir: '/b', locale: 'en' },
      { rasterizeSpread: () => assert.fail('the whole spread is never drawn'), rasterizeSpreadInBands, bands: { bandRows: 50 }, sink });
    assert.equal(result.status, 'done');
    assert.deepEqual(bandCalls.map((c) => c.bandRows), [50, 50]);
    assert.deepEqual(sink.calls.filter((c) => c[0] === 'writePage').map((c) => c[1]), plan.files.map((f) => f.fileName));
    for (const file of plan.files) {
      const { rows } = pages.get(file.fileName);
      assert.deepEqual(rows.map(([row, col]) => [row, col]), Array.from({ length: file.crop.height }, (_, r) => [(file.crop.y + r) % 256, file.crop.x % 256]));
    }

    const small = pageSink();
    const wrong = await runExport({ doc, plan, baseDir: '/b', locale: 'en' }, {
      rasterizeSpreadInBands: async (d, spread, options) => { options.onFrame({ widthPx: 10, heightPx: 10 }); assert.fail('drawn after a wrong size'); },
      sink: small.sink,
    });
    assert.equal(wrong.status, 'failed');
    assert.match(wrong.error.message, /^Renderer returned 10×10 px for Page 1; expected \d+×\d+ px$/);
    assert.ok(!small.sink.ops().includes('pageRows'));
  });

  it('a cancel between bands stops the sending and cancels the job', async () => {
    const doc = album(1);
    const plan = planOf(doc, { dpi: 600 });
    const { sink } = pageSink();
    const controller = new AbortController();
    const rows = sink.pageRows;
    sink.pageRows = async (...args) => { controller.abort(); return rows(...args); };
    const rasterizeSpread = async (d, spread) => {
      const { width, height } = plan.files[0].render.surfacePx;
      return { canvas: readableCanvas(width, height, []), widthPx: width, heightPx: height };
    };
    const result = await runExport({ doc, plan, baseDir: '/b', signal: controller.signal, locale: 'en' }, { rasterizeSpread, sink });
    assert.deepEqual(result, { status: 'cancelled', cleanupError: null });
    assert.equal(sink.ops().filter((o) => o === 'pageRows').length, 1);
    assert.deepEqual(sink.ops().slice(-2), ['cancel', 'clearSources']);
  });
});

describe('export sink', () => {
  function bridge(answers = {}) {
    const sent = [];
    return {
      sent,
      desktop: () => true,
      call: async (command, args) => { sent.push([command, args]); return answers[command]?.(args); },
      invokeRaw: async (command, body, headers) => {
        const record = decodeExportHeader(headers['nubo-export']);
        sent.push([command, record, body.byteLength]);
        return answers[command]?.(record, body);
      },
    };
  }

  it('sends files up to 64 MiB whole and larger ones in ordered 64 MiB pieces', async () => {
    const b = bridge({
      export_write_file: (r, body) => ({ path: `/o/${r.fileName}`, sizeBytes: body.byteLength }),
      export_write_file_chunk: (r, body) => ({ receivedBytes: r.offset + body.byteLength, file: r.final ? { path: `/o/${r.fileName}`, sizeBytes: r.offset + body.byteLength } : null }),
    });
    const sink = createExportSink(b);
    assert.deepEqual(await sink.writeFile('j', 'a.psd', new Uint8Array(EXPORT_CHUNK_BYTES)), { path: '/o/a.psd', sizeBytes: EXPORT_CHUNK_BYTES });
    const big = new Uint8Array(2 * EXPORT_CHUNK_BYTES + 5);
    assert.deepEqual(await sink.writeFile('j', 'b.psb', big), { path: '/o/b.psb', sizeBytes: big.length });
    assert.deepEqual(b.sent.slice(1).map(([c, r, n]) => [c, r.offset, r.final, n]), [
      ['export_write_file_chunk', 0, false, EXPORT_CHUNK_BYTES],
      ['export_write_file_chunk', EXPORT_CHUNK_BYTES, false, EXPORT_CHUNK_BYTES],
      ['export_write_file_chunk', 2 * EXPORT_CHUNK_BYTES, true, 5],
    ]);
  });

  it('refuses answers of the wrong shape as contract violations', async () => {
    const b = bridge({
      export_write_file_chunk: (r, body) => ({ receivedBytes: r.offset + body.byteLength - 1, file: null }),
      export_begin: () => ({ jobId: '', dir: '/x' }),
      export_finish: () => ({ dir: '/x', files: [1] }),
      export_cancel: () => 'yes',
    });
    const sink = createExportSink(b);
    await assert.rejects(sink.writeFile('j', 'b.psb', new Uint8Array(EXPORT_CHUNK_BYTES + 1)), { name: 'NativeError', code: 'contract_violation', message: `Unexpected result from export_write_file_chunk: {"receivedBytes":${EXPORT_CHUNK_BYTES - 1},"file":null}` });
    await assert.rejects(sink.begin('/b', 'F'), { code: 'contract_violation', message: 'Unexpected result from export_begin: {"jobId":"","dir":"/x"}' });
    await assert.rejects(sink.finish('j'), { code: 'contract_violation' });
    await assert.rejects(sink.cancel('j'), { code: 'contract_violation' });
    const outside = createExportSink({ ...b, desktop: () => false });
    await assert.rejects(outside.writeImage('j', 'a.jpg', 'jpeg', 300, new Uint8Array(1)), { code: 'desktop_only', message: 'export_write_image is only available in the desktop app' });
    const noRaw = createExportSink({ call: b.call, desktop: () => true });
    await assert.rejects(noRaw.writeImage('j', 'a.jpg', 'jpeg', 300, new Uint8Array(1)), { code: 'contract_violation', message: 'invoke-core has no invokeRawCommand for raw IPC bodies' });
  });
});

describe('connected carousels wider than a canvas', () => {
  it('draws each slide on its own canvas, its layers moved by the slide offset', async () => {
    const { planSocialExport } = await import('../../src/export/plan.js');
    const { createSpread } = await import('../../src/document/model.js');
    const doc = createDocument({ dpi: 300, pageWidthMm: 200, pageHeightMm: 200, firstSurface: { kind: 'social', pixelSize: { width: 1080, height: 1920 } } });
    const wide = {
      ...createSpread(doc, 'social', { pixelSize: { width: 21600, height: 1920 } }),
      social: { postId: 'post-wide', presetId: 'ig-story', carousel: true, connected: true, slides: 20 },
      nodes: [{ ...createPhotoNode({ name: 'across', assetId: 'x', transform: { x: 2000, y: 0, width: 400, height: 100, rotation: 0 } }), id: 'n1', zIndex: 1 }],
    };
    const d = { ...doc, spreads: [wide] };
    const plan = planSocialExport(d, { scope: 'all', format: 'png', jpegQuality: 10, fileNamePrefix: '', exportDate: new Date(2026, 0, 1), locale: 'en' }).plan;
    const drawn = [];
    const rasterizeSpread = async (_doc, spread, options) => {
      drawn.push([spread.widthPx, spread.nodes[0].transform.x, options.pixelsPerUnit]);
      return { width: Math.round(spread.widthPx * options.pixelsPerUnit), height: 1920 };
    };
    const sink = fakeSink();
    const result = await runExport({ doc: d, plan, baseDir: '/b', locale: 'en' }, { rasterizeSpread, sink, encoder });
    assert.equal(result.status, 'done', JSON.stringify(result));
    assert.equal(drawn.length, 20);
    // The layer at x 2000 falls on slide 2 (1080-2160) and crosses into slide 3.
    assert.deepEqual(drawn.slice(0, 3), [[1080, 2000, 1], [1080, 920, 1], [1080, -160, 1]]);
    assert.equal(sink.ops().filter((o) => o === 'writeImage').length, 20);
  });
});

describe('several spreads in flight', () => {
  /**
   * A rasterizer whose drawings finish when the test says: `drawn(id)` ends
   * one; it records how many were drawing at once and the signals it got.
   */
  function heldRasterizer() {
    const pending = new Map();
    const started = [];
    let now = 0;
    let most = 0;
    const waiters = [];
    const wake = () => { for (const w of waiters.splice(0)) w(); };
    return {
      started,
      most: () => most,
      now: () => now,
      async rasterizeSpread(doc, spread, options) {
        now += 1;
        most = Math.max(most, now);
        started.push({ id: spread.id, signal: options.signal });
        wake();
        try {
          await new Promise((resolve, reject) => {
            pending.set(spread.id, { resolve, reject });
            // A stopped drawing ends a little later, as a real one waits for its photos being prepared.
            options.signal.addEventListener('abort', () => setTimeout(() => reject(Object.assign(new Error('Export cancelled'), { name: 'AbortError' })), 5), { once: true });
          });
        } finally {
          now -= 1;
          pending.delete(spread.id);
        }
        const w = Math.round((40 / 25.4) * 72);
        const h = Math.round((20 / 25.4) * 72);
        return { canvas: { width: w, height: h }, widthPx: w, heightPx: h };
      },
      /** Resolves once `n` drawings have started. */
      async startedCount(n) {
        while (started.length < n) await new Promise((r) => waiters.push(r));
      },
      /** Resolves once the drawing of spread `id` has started. */
      async startedId(id) {
        while (!pending.has(id)) await new Promise((r) => waiters.push(r));
      },
      drawn(id) {
        pending.get(id).resolve();
      },
      fail(id, error) {
        pending.get(id).reject(error);
      },
    };
  }

  const settle = () => new Promise((r) => setImmediate(r));
  /** The spreads of a plan, in its order. */
  const spreadIds = (plan) => [...new Set(plan.files.map((f) => f.spreadId))];

  it('draws within the bound, writes and reports progress in plan order even when a later spread finishes first', async () => {
    const doc = album(4);
    const plan = planOf(doc);
    const ids = spreadIds(plan);
    const sink = fakeSink();
    const r = heldRasterizer();
    const progress = [];
    const running = runExport(
      { doc, plan, baseDir: '/b', locale: 'en', onProgress: (p) => progress.push(`${p.phase}:${p.current}`) },
      { rasterizeSpread: r.rasterizeSpread, sink, encoder, inFlight: { spreads: 2, pixels: Infinity } },
    );
    await r.startedCount(2);
    await settle();
    assert.deepEqual(r.started.map((s) => s.id), ids.slice(0, 2));
    // The second spread is done first; nothing is written before the first.
    r.drawn(ids[1]);
    await settle();
    assert.deepEqual(sink.ops(), ['begin']);
    r.drawn(ids[0]);
    await r.startedCount(4);
    r.drawn(ids[2]);
    r.drawn(ids[3]);
    const result = await running;
    assert.equal(result.status, 'done');
    assert.equal(r.most(), 2);
    const writes = sink.calls.filter((c) => c[0] === 'writeImage').map((c) => c[1]);
    assert.deepEqual(writes, plan.files.map((f) => f.fileName));
    assert.deepEqual(progress.filter((p) => p.startsWith('rendering')), ['rendering:1', 'rendering:3', 'rendering:5', 'rendering:7']);
    assert.deepEqual(progress.filter((p) => p.startsWith('writing')), plan.files.map((f) => `writing:${f.index}`));
  });

  it('holds the number in flight to the pixel bound, one spread always drawn', async () => {
    const doc = album(3);
    const plan = planOf(doc);
    const px = plan.files[0].render.surfacePx.width * plan.files[0].render.surfacePx.height;
    for (const [bound, most] of [[{ spreads: 3, pixels: 2 * px }, 2], [{ spreads: 3, pixels: px - 1 }, 1], [{ spreads: 3, pixels: Infinity }, 3]]) {
      const r = heldRasterizer();
      const running = runExport({ doc, plan, baseDir: '/b', locale: 'en' }, { rasterizeSpread: r.rasterizeSpread, sink: fakeSink(), encoder, inFlight: bound });
      for (const id of spreadIds(plan)) {
        await r.startedId(id);
        await settle();
        r.drawn(id);
      }
      assert.equal((await running).status, 'done');
      assert.equal(r.most(), most, JSON.stringify(bound));
    }
  });

  it('on cancel stops every drawing in flight and removes the job only after they have all ended', async () => {
    const doc = album(4);
    const plan = planOf(doc);
    const ids = spreadIds(plan);
    const controller = new AbortController();
    const r = heldRasterizer();
    const sink = fakeSink();
    const ended = [];
    const cancel = sink.cancel;
    sink.cancel = async (jobId) => { ended.push(r.now()); return cancel(jobId); };
    const running = runExport(
      { doc, plan, baseDir: '/b', locale: 'en', signal: controller.signal },
      { rasterizeSpread: r.rasterizeSpread, sink, encoder, inFlight: { spreads: 2, pixels: Infinity } },
    );
    await r.startedCount(2);
    r.drawn(ids[0]);
    await r.startedCount(3);
    controller.abort();
    assert.deepEqual(await running, { status: 'cancelled', cleanupError: null });
    assert.ok(r.started.every((s) => s.signal.aborted));
    assert.deepEqual(ended, [0], 'no drawing still running when the job is cancelled');
    assert.deepEqual(sink.ops().slice(-2), ['cancel', 'clearSources']);
    assert.equal(r.started.length, 3);
  });

  it('after a write error stops the spread drawn ahead and lists it as not exported; a failed drawing is listed and the run goes on', async () => {
    const doc = album(4);
    const plan = planOf(doc);
    const ids = spreadIds(plan);
    const sink = fakeSink({ writeImage: (fileName) => (fileName === plan.files[3].fileName ? new Error('disk full') : null) });
    const r = heldRasterizer();
    const running = runExport({ doc, plan, baseDir: '/b', locale: 'en' }, { rasterizeSpread: r.rasterizeSpread, sink, encoder, inFlight: { spreads: 2, pixels: Infinity } });
    await r.startedCount(2);
    r.fail(ids[0], new Error('out of memory'));
    await r.startedCount(3);
    await settle();
    // The retry of the first spread fails too.
    r.fail(ids[0], new Error('out of memory'));
    r.drawn(ids[1]);
    await r.startedCount(4);
    const result = await running;
    assert.equal(result.status, 'done');
    assert.equal(result.incomplete, true);
    assert.ok(r.started.at(-1).signal.aborted);
    assert.deepEqual(result.failedSpreads.map((f) => [f.label, f.fileNames.length, f.error.message]), [
      ['Page 1', 2, 'out of memory'],
      ['Page 3', 1, 'disk full'],
      ['Page 5', 2, 'Not exported after a write error'],
      ['Page 7', 2, 'Not exported after a write error'],
    ]);
    assert.deepEqual(sink.calls.filter((c) => c[0] === 'writeImage').map((c) => c[1]), plan.files.slice(2, 4).map((f) => f.fileName));
  });
});
