// The first page's size of a PDF: the file's own page box against `pdfinfo`,
// pdf.js and the text scan as the fallbacks, the refusals (hostile boxes that
// pdf.js reads as a letter page included), and the drawn pixel size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { makePdf, pdfObjects, pdfOfObjects } from './pdf-fixtures.js';
import { firstPageSize, scanPageBox } from '../../src/design-import/pdf/page-size.js';
import { openFirstPage, renderSize } from '../../src/design-import/pdf/read.js';
import { PdfImportError } from '../../src/design-import/errors.js';

// Node 20 lacks this (the web views have it); pdf.js's worker code uses it.
Promise.withResolvers ??= function withResolvers() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => { resolve = yes; reject = no; });
  return { promise, resolve, reject };
};
const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
const MM = 25.4 / 72;

/** `pdfinfo`'s page size in points, turned by its page rotation. */
function pdfinfoSize(path) {
  const out = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(out);
  const rot = Number(/Page rot:\s+(\d+)/.exec(out)?.[1] ?? 0);
  return rot % 180 === 90 ? { widthPt: Number(h), heightPt: Number(w) } : { widthPt: Number(w), heightPt: Number(h) };
}

async function sizeOf(bytes, { view } = {}) {
  const { page, close } = await openFirstPage(pdfjs, bytes);
  try {
    if (view) view.pdfjs = page.view;
    return await firstPageSize(bytes, page);
  } finally {
    await close();
  }
}

test('the first page size agrees with pdfinfo, object streams and rotation included', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'nubo-pdf-size-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const write = (name, bytes) => {
    writeFileSync(join(dir, name), bytes);
    return join(dir, name);
  };
  const objectStreams = (from, name) => {
    execFileSync('qpdf', ['--object-streams=generate', '--compress-streams=y', from, join(dir, name)]);
    return join(dir, name);
  };

  const linearized = (from, name) => {
    execFileSync('qpdf', ['--linearize', '--object-streams=generate', from, join(dir, name)]);
    return join(dir, name);
  };
  const ownerLocked = (from, name) => {
    execFileSync('qpdf', ['--object-streams=generate', '--encrypt', '', 'owner-secret', '256', '--', from, join(dir, name)]);
    return join(dir, name);
  };
  const album = write('album.pdf', makePdf());
  const cases = [
    { name: 'media box of an album page', path: album, mm: [600, 420], scanFinds: true },
    { name: 'crop box before the media box', path: write('crop.pdf', makePdf({ cropBox: [100, 50, 1000, 750] })), mm: [900 * MM, 700 * MM], scanFinds: true },
    { name: 'media box inherited from the page tree', path: write('inherited.pdf', makePdf({ boxOnPages: true })), mm: [600, 420], scanFinds: true },
    { name: 'page dictionary in an object stream', path: objectStreams(album, 'objstm.pdf'), mm: [600, 420], scanFinds: false },
    { name: 'page turned by /Rotate 90', path: write('rotated.pdf', makePdf({ rotate: 90 })), mm: [420, 600], scanFinds: true },
    { name: 'rotated crop box in an object stream', path: objectStreams(write('rc.pdf', makePdf({ cropBox: [0, 0, 841.89, 595.28], rotate: 270 })), 'rc-objstm.pdf'), mm: [210, 297], scanFinds: false },
    { name: 'cross-reference offsets 7 bytes off', path: write('shifted.pdf', pdfOfObjects(pdfObjects(), { offsetShift: 7 })), mm: [600, 420], scanFinds: true },
    { name: 'linearized, with object streams', path: linearized(album, 'linear.pdf'), mm: [600, 420], scanFinds: true },
    // Encrypted object streams cannot be inflated here: pdf.js's reading serves.
    { name: 'encrypted object streams (owner password only)', path: ownerLocked(album, 'owner.pdf'), mm: [600, 420], scanFinds: false, from: 'pdfjs' },
  ];
  for (const c of cases) {
    const bytes = new Uint8Array(readFileSync(c.path));
    const oracle = pdfinfoSize(c.path);
    const size = await sizeOf(bytes);
    assert.equal(size.from, c.from ?? 'file', c.name);
    assert.ok(Math.abs(size.widthPt - oracle.widthPt) < 0.01 && Math.abs(size.heightPt - oracle.heightPt) < 0.01,
      `${c.name}: ${size.widthPt} × ${size.heightPt} pt, pdfinfo ${oracle.widthPt} × ${oracle.heightPt}`);
    assert.ok(Math.abs(size.widthMm - c.mm[0]) < 0.01 && Math.abs(size.heightMm - c.mm[1]) < 0.01,
      `${c.name}: ${size.widthMm} × ${size.heightMm} mm`);
    // The text scan alone misses what sits in compressed object streams.
    assert.equal(scanPageBox(bytes) !== null, c.scanFinds, c.name);
  }
});

test('the text scan is the fallback: first crop box, else media box, within the first 4,000,000 bytes', async () => {
  const latin1 = (s) => new Uint8Array(Buffer.from(s, 'latin1'));
  const cases = [
    { text: '%PDF-1.4 /MediaBox [0 0 1700.79 1190.55] /CropBox [10 10 110 210]', size: { widthPt: 100, heightPt: 200 } },
    { text: '%PDF-1.4 /MediaBox[ -10 -20 .5 +30 ]', size: { widthPt: 10.5, heightPt: 50 } },
    { text: '%PDF-1.4 /MediaBox [0 0 595 842] /MediaBox [0 0 100 100]', size: { widthPt: 595, heightPt: 842 } },
    { text: '%PDF-1.4 /MediaBox [0 0 595]', size: null },
    { text: `%PDF-1.4 ${' '.repeat(4_000_000)}/MediaBox [0 0 595 842]`, size: null },
  ];
  for (const c of cases) assert.deepEqual(scanPageBox(latin1(c.text)), c.size, c.text.slice(0, 60));
  // Without a page tree or pdf.js's page the scan decides; an empty box is refused.
  assert.equal(Math.round((await firstPageSize(latin1(cases[0].text), null)).widthMm * 1000), Math.round(100 * MM * 1000));
  await assert.rejects(firstPageSize(latin1('%PDF-1.4 /MediaBox [0 0 0 842]'), null),
    (e) => e instanceof PdfImportError && e.code === 'noPageSize' && e.message === 'The PDF page size is empty');
  // pdf.js's letter-size stand-in is no size the file gave; the scan may still confirm one.
  const standIn = { view: [0, 0, 612, 792], rotate: 0 };
  await assert.rejects(firstPageSize(latin1('%PDF-1.4 nothing here'), standIn), { message: 'The PDF has no readable page size' });
  assert.equal((await firstPageSize(latin1('%PDF-1.4 /MediaBox [0 0 612 792]'), standIn)).widthPt, 612);
  assert.equal((await firstPageSize(latin1('%PDF-1.4 nothing here'), { view: [0, 0, 595, 842], rotate: 90 })).widthPt, 842);
});

test('hostile page boxes are refused with the two page size messages, whatever pdf.js makes of them', async () => {
  const EMPTY = 'The PDF page size is empty';
  const NONE = 'The PDF has no readable page size';
  // catalog, pages root, the page, its empty content, then any further objects
  const tree = ({ pages = '', page = '', parent = 2, more = [] }) => pdfOfObjects([
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [3 0 R] /Count 1${pages} >>`,
    `<< /Type /Page /Parent ${parent} 0 R${page} /Contents 4 0 R >>`,
    '<< /Length 0 >>\nstream\n\nendstream',
    ...more,
  ]);
  const cases = [
    { name: 'a media box of [0 0 0 0]', bytes: tree({ page: ' /MediaBox [0 0 0 0]' }), message: EMPTY, letter: true },
    { name: 'a media box of [0 0 1e30 1e30] (no PDF numbers)', bytes: tree({ page: ' /MediaBox [0 0 1e30 1e30]' }), message: NONE, letter: true },
    { name: 'a media box of NaN', bytes: tree({ page: ' /MediaBox [0 0 NaN NaN]' }), message: NONE, letter: true },
    { name: 'a media box that refers to itself', bytes: tree({ page: ' /MediaBox 5 0 R', more: ['5 0 R'] }), message: NONE, letter: true },
    { name: 'a corner that refers to itself', bytes: tree({ page: ' /MediaBox [0 0 5 0 R 842]', more: ['5 0 R'] }), message: NONE, letter: true },
    { name: 'no box on the page or above it', bytes: tree({}), message: NONE, letter: true },
    {
      // Above the page by its /Parent, which loops, but on no node of the tree's walk to the page.
      name: 'a media box reachable only through a /Parent loop',
      bytes: tree({ parent: 5, more: ['<< /Type /Pages /Parent 6 0 R /Kids [] /Count 0 /MediaBox [0 0 500 500] >>', '<< /Type /Pages /Parent 5 0 R /Kids [] /Count 0 >>'] }),
      message: NONE,
    },
    { name: 'a crop box of [0 0 0 0]', bytes: tree({ page: ' /MediaBox [0 0 595 842] /CropBox [0 0 0 0]' }), message: EMPTY },
    { name: 'a crop box outside the media box', bytes: tree({ page: ' /MediaBox [0 0 595 842] /CropBox [600 0 900 300]' }), message: EMPTY },
    { name: 'a media box in 400 digits', bytes: tree({ page: ` /MediaBox [0 0 ${'7'.repeat(400)} 842]` }), message: /^The PDF page size is out of range/ },
    // Readable boxes around hostile neighbours.
    { name: 'a crop box of NaN over a good media box', bytes: tree({ page: ' /MediaBox [0 0 595 842] /CropBox [0 0 NaN 1]' }), size: [595, 842] },
    { name: 'the media box of the pages root', bytes: tree({ pages: ' /MediaBox [0 0 300 200]' }), size: [300, 200] },
  ];
  for (const c of cases) {
    const view = {};
    const got = sizeOf(new Uint8Array(c.bytes), { view });
    if (c.size) {
      const size = await got;
      assert.deepEqual([size.widthPt, size.heightPt], c.size, c.name);
      continue;
    }
    await assert.rejects(got, (e) => {
      assert.ok(e instanceof PdfImportError && e.code === 'noPageSize', `${c.name}: ${e}`);
      if (c.message instanceof RegExp) assert.match(e.message, c.message, c.name);
      else assert.equal(e.message, c.message, c.name);
      return true;
    });
    // What the file's own box settles: pdf.js alone would have drawn a letter page.
    if (c.letter) assert.deepEqual(view.pdfjs, [0, 0, 612, 792], `${c.name}: pdf.js's view`);
  }
});

test('PDFs without a page size, without pages, behind a password or broken are refused with their own codes', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'nubo-pdf-bad-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'plain.pdf'), makePdf());
  execFileSync('qpdf', ['--encrypt', 'user-secret', 'owner-secret', '256', '--', join(dir, 'plain.pdf'), join(dir, 'locked.pdf')]);
  const cases = [
    { name: 'no page box anywhere', bytes: makePdf({ mediaBox: null }), code: 'noPageSize', message: 'The PDF has no readable page size' },
    { name: 'no pages', bytes: makePdf({ pages: 0 }), code: 'noPages', message: 'The PDF has no pages' },
    { name: 'a user password', bytes: readFileSync(join(dir, 'locked.pdf')), code: 'passwordProtected', message: 'The PDF is protected by a password' },
    { name: 'not a PDF after its header', bytes: Buffer.from('%PDF-1.7\nthis is not a PDF at all\n'), code: 'unreadable' },
  ];
  for (const c of cases) {
    await assert.rejects(sizeOf(new Uint8Array(c.bytes)), (e) => {
      assert.ok(e instanceof PdfImportError, `${c.name}: ${e}`);
      assert.equal(e.code, c.code, `${c.name}: ${e.message}`);
      if (c.message) assert.equal(e.message, c.message, c.name);
      return true;
    });
  }
});

test('pages are drawn at 300 dpi with the longer side capped at 8000 px', () => {
  const cases = [
    { pt: [1700.79, 1190.55], px: [7087, 4961] },
    { pt: [595.28, 841.89], px: [2480, 3508] },
    { pt: [2834.65, 1417.32], px: [8000, 4000] },
    { pt: [1000, 3000], px: [2667, 8000] },
    { pt: [0.1, 0.1], px: [1, 1] },
  ];
  for (const c of cases) {
    const { widthPx, heightPx } = renderSize(...c.pt);
    assert.deepEqual([widthPx, heightPx], c.px, c.pt.join(' × '));
  }
});

test('the fallback scan reads a digit run once; a page beyond 1 to 14,400 points a side is refused, never Infinity mm', async () => {
  const latin1 = (s) => new Uint8Array(Buffer.from(s, 'latin1'));
  const digits = (n) => '7'.repeat(n);
  const scans = [
    { text: `%PDF-1.4 /MediaBox [${digits(100_000)}x`, size: null },
    { text: `%PDF-1.4 /MediaBox [0 ${digits(3_900_000)}`, size: null },
    { text: `%PDF-1.4 ${'/CropBox ['.repeat(200_000)}/MediaBox [0 0 10 20]`, size: { widthPt: 10, heightPt: 20 } },
    { text: '%PDF-1.4 /MediaBox [0 0 1.2.3 4] /MediaBox [0 0 3 4]', size: { widthPt: 3, heightPt: 4 } },
    { text: '%PDF-1.4 /MediaBox [0 0 - 4] /MediaBox [0 0 +.5 4.]', size: { widthPt: 0.5, heightPt: 4 } },
  ];
  for (const c of scans) assert.deepEqual(scanPageBox(latin1(c.text)), c.size, c.text.slice(0, 40));
  const outOfRange = [
    `%PDF-1.4 /MediaBox [0 0 ${digits(400)} 842]`,
    `%PDF-1.4 /MediaBox [-${digits(400)} 0 ${digits(400)} 842]`,
    '%PDF-1.4 /MediaBox [0 0 14401 842]',
    '%PDF-1.4 /MediaBox [0 0 595 0.5]',
  ];
  for (const text of outOfRange) {
    await assert.rejects(firstPageSize(latin1(text), null), (e) => e instanceof PdfImportError && e.code === 'noPageSize'
      && /^The PDF page size is out of range/.test(e.message), text.slice(0, 40));
  }
  assert.equal((await firstPageSize(latin1('%PDF-1.4 /MediaBox [0 0 14400 1]'), null)).widthPt, 14400);
  // pdf.js's own reading is held to the same range.
  await assert.rejects(firstPageSize(latin1('%PDF-1.4 /MediaBox'), { view: [0, 0, 1e308, 842], rotate: 0 }), { code: 'noPageSize' });
});
