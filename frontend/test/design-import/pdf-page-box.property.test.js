// The page box reader against generated and damaged files: page trees built
// from hostile pieces (references to themselves and to each other, loops of
// kids and parents, boxes of words and huge numbers, nested arrays, broken
// streams) and real files with bytes overwritten or cut. Whatever the bytes,
// it answers a box of four numbers, a problem, or null; it never throws.
// A short run here; NUBO_FUZZ_RUNS=20000 node --test … for a long one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import fc from 'fast-check';
import { readFirstPageBox } from '../../src/design-import/pdf/page-box.js';
import { makePdf, pdfOfObjects } from './pdf-fixtures.js';

const RUNS = Number(process.env.NUBO_FUZZ_RUNS) || 120;

function assertAnswer(answer, what) {
  if (answer === null) return;
  if ('problem' in answer) {
    assert.ok(answer.problem === 'empty' || answer.problem === 'unreadable', what);
    return;
  }
  assert.equal(answer.box.length, 4, what);
  assert.ok(answer.box.every((n) => typeof n === 'number' && !Number.isNaN(n)), what);
  assert.ok(answer.box[2] > answer.box[0] && answer.box[3] > answer.box[1], what);
  assert.ok([0, 90, 180, 270].includes(answer.rotate), what);
}

const ref = fc.integer({ min: 1, max: 9 }).map((n) => `${n} 0 R`);
const number = fc.oneof(fc.constantFrom('0', '-0', '595', '842.5', '.5', '1e30', 'NaN', '+', '-', '1.2.3', '7'.repeat(320)), fc.integer().map(String));
const box = fc.oneof(fc.array(fc.oneof(number, ref), { maxLength: 6 }).map((xs) => `[${xs.join(' ')}]`), ref, fc.constantFrom('null', '(text)', '<<>>'));
const kids = fc.array(ref, { maxLength: 4 }).map((xs) => `[${xs.join(' ')}]`);
const entry = fc.oneof(
  box.map((b) => `/MediaBox ${b}`),
  box.map((b) => `/CropBox ${b}`),
  kids.map((k) => `/Kids ${k}`),
  ref.map((r) => `/Parent ${r}`),
  ref.map((r) => `/Pages ${r}`),
  fc.constantFrom('/Type /Page', '/Type /Pages', '/Type /Catalog', '/Rotate 90', '/Rotate 45', '/Rotate 7 0 R', '/Count 1', '/Length 5'),
);
const body = fc.oneof(
  { weight: 6, arbitrary: fc.array(entry, { maxLength: 6 }).map((es) => `<< ${es.join(' ')} >>`) },
  { weight: 1, arbitrary: ref },
  { weight: 1, arbitrary: fc.integer({ min: 1, max: 200 }).map((n) => `${'['.repeat(n)}0${']'.repeat(n)}`) },
  { weight: 1, arbitrary: fc.constantFrom('<< /Length 99 /Filter /FlateDecode >>\nstream\nxyz\nendstream', '<< /Type /ObjStm /N 2 /First 4 >>\nstream\n1 0\nendstream', '<< /W [1 2 1] >>', '(unbalanced') },
);

test('generated page trees: an answer, never an exception', async () => {
  await fc.assert(fc.asyncProperty(fc.array(body, { minLength: 1, maxLength: 9 }), fc.integer({ min: -3, max: 3 }), async (bodies, shift) => {
    const bytes = new Uint8Array(pdfOfObjects(bodies, { offsetShift: shift }));
    assertAnswer(await readFirstPageBox(bytes), bodies.join(' | '));
  }), { numRuns: RUNS });
});

test('real files with bytes overwritten or cut off: an answer, never an exception', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'nubo-pdf-box-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'plain.pdf'), makePdf({ cropBox: [10, 10, 900, 700], rotate: 90 }));
  execFileSync('qpdf', ['--object-streams=generate', '--compress-streams=y', join(dir, 'plain.pdf'), join(dir, 'packed.pdf')]);
  const files = ['plain.pdf', 'packed.pdf'].map((name) => new Uint8Array(readFileSync(join(dir, name))));
  for (const bytes of files) assert.deepEqual(await readFirstPageBox(bytes), { box: [10, 10, 900, 700], rotate: 90 });
  const damage = fc.record({
    file: fc.integer({ min: 0, max: files.length - 1 }),
    writes: fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { maxLength: 12 }),
    keep: fc.double({ min: 0.05, max: 1, noNaN: true }),
  });
  await fc.assert(fc.asyncProperty(damage, async ({ file, writes, keep }) => {
    const bytes = files[file].slice(0, Math.max(1, Math.round(files[file].length * keep)));
    for (const [at, value] of writes) bytes[at % bytes.length] = value;
    assertAnswer(await readFirstPageBox(bytes), `${file} ${keep} ${JSON.stringify(writes)}`);
  }), { numRuns: RUNS });
});

test('a page tree a thousand levels deep and a hundred thousand kids are given up on, not walked', async () => {
  const deep = ['<< /Type /Catalog /Pages 2 0 R >>'];
  for (let i = 2; i < 1002; i += 1) deep.push(`<< /Type /Pages /Kids [${i + 1} 0 R] >>`);
  deep.push('<< /Type /Page /MediaBox [0 0 10 10] >>');
  assert.equal(await readFirstPageBox(new Uint8Array(pdfOfObjects(deep))), null);
  const wide = ['<< /Type /Catalog /Pages 2 0 R >>', `<< /Type /Pages /Kids [${Array.from({ length: 100_000 }, () => '4 0 R').join(' ')} 3 0 R] >>`,
    '<< /Type /Page /MediaBox [0 0 10 10] >>', '<< /Type /Pages /Kids [] >>'];
  assert.equal(await readFirstPageBox(new Uint8Array(pdfOfObjects(wide))), null);
  // A kid repeated a few times is visited once; the page after it is found.
  const repeated = [...wide.slice(0, 1), `<< /Type /Pages /Kids [${Array.from({ length: 500 }, () => '4 0 R').join(' ')} 3 0 R] >>`, ...wide.slice(2)];
  assert.deepEqual(await readFirstPageBox(new Uint8Array(pdfOfObjects(repeated))), { box: [0, 0, 10, 10], rotate: 0 });
});
