import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGE_BAND_BYTES, pageRequest, pageStreams, rowsPerBand } from '../../src/export/page-stream.js';

/** A context of a canvas holding spread rows from `top`: reads are recorded, pixel red = spread row (mod 256). */
function band(top, reads) {
  return {
    getImageData(x, y, w, h) {
      reads.push([x, y, w, h]);
      const data = new Uint8ClampedArray(w * h * 4);
      for (let r = 0; r < h; r += 1) data.fill((top + y + r) % 256, r * w * 4, r * w * 4 + 1);
      return { data };
    },
  };
}

function recordingSink() {
  const got = new Map();
  return {
    got,
    async beginPage(jobId, page) { got.set(page.fileName, { page, rows: [] }); },
    async pageRows(jobId, fileName, row, rows, body) {
      const entry = got.get(fileName);
      assert.equal(row, entry.rows.length, 'rows arrive in order');
      const width = entry.page.content.width;
      for (let r = 0; r < rows; r += 1) entry.rows.push(body[r * width * 4]);
      return { receivedRows: row + rows };
    },
  };
}

const file = (fileName, crop, extra = {}) => ({
  fileName, encoding: 'jpeg', dpi: 300, widthPx: crop.width, heightPx: crop.height, contentX: 0, contentY: 0, crop, marks: null, ...extra,
});

describe('page streams', () => {
  it('maps a plan file to the core\'s page record', () => {
    const marks = { strokePx: 1, segments: [{ x1: 83, y1: 0, x2: 83, y2: 59, kind: 'trim' }] };
    const f = file('01_Page 1.jpg', { x: 2953, y: 0, width: 3023, height: 4205 }, { contentX: 83, contentY: 83, widthPx: 3189, heightPx: 4371, marks });
    assert.deepEqual(pageRequest(f, 8), {
      fileName: '01_Page 1.jpg', format: 'jpeg', dpi: 300, quality: 80, widthPx: 3189, heightPx: 4371,
      content: { x: 83, y: 83, width: 3023, height: 4205 }, marks: { strokePx: 1, segments: [{ x1: 83, y1: 0, x2: 83, y2: 59 }] },
    });
    assert.equal(pageRequest(f, 0).quality, 40);
    assert.equal(pageRequest(f, 12).quality, 100);
    assert.equal(pageRequest({ ...f, encoding: 'png' }, 12).quality, null);
  });

  it('bands hold at most 4 MiB, and at least a row however wide', () => {
    assert.equal(rowsPerBand(3024), Math.floor(PAGE_BAND_BYTES / (3024 * 4)));
    assert.equal(rowsPerBand(3024) * 3024 * 4 <= PAGE_BAND_BYTES, true);
    assert.equal(rowsPerBand(2 * 1024 * 1024), 1);
  });

  it('hands each file the rows of its crop from bands of the spread, in order, across band edges', async () => {
    const sink = recordingSink();
    // A spread 3000 px wide and 1000 rows, drawn in bands of 300 rows: the left page
    // takes all rows, the right one starts at row 50 and stops at row 950.
    const files = [file('left.jpg', { x: 0, y: 0, width: 1600, height: 1000 }), file('right.jpg', { x: 1400, y: 50, width: 1600, height: 900 })];
    const streams = pageStreams({ sink, jobId: 'j', files, jpegQuality: 12 });
    await streams.begin();
    const reads = [];
    for (let top = 0; top < 1000; top += 300) {
      assert.equal(streams.complete(), false);
      await streams.send(band(top, reads), top, Math.min(300, 1000 - top), 0);
    }
    assert.equal(streams.complete(), true);
    assert.deepEqual(sink.got.get('left.jpg').rows, Array.from({ length: 1000 }, (_, r) => r % 256));
    assert.deepEqual(sink.got.get('right.jpg').rows, Array.from({ length: 900 }, (_, r) => (50 + r) % 256));
    // Reads stay inside their band and within a band's bytes.
    assert.ok(reads.every(([, y, w, h]) => y >= 0 && y + h <= 300 && w * h * 4 <= PAGE_BAND_BYTES));
    assert.ok(reads.some(([x, y]) => x === 1400 && y === 50));
  });

  it('stops between bands once its signal fires', async () => {
    const sink = recordingSink();
    const controller = new AbortController();
    const rows = sink.pageRows;
    sink.pageRows = async (...args) => { controller.abort(); return rows(...args); };
    const streams = pageStreams({ sink, jobId: 'j', files: [file('a.jpg', { x: 0, y: 0, width: 4096, height: 1024 })], jpegQuality: 12, signal: controller.signal });
    await streams.begin();
    await assert.rejects(streams.send(band(0, []), 0, 1024), { name: 'AbortError' });
    assert.equal(sink.got.get('a.jpg').rows.length, rowsPerBand(4096));
  });
});
