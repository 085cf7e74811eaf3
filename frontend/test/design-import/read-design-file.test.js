// readDesignFile: the extension check before any call, the answer check, and
// which reader each kind of file goes to.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { readDesignFile } from '../../src/design-import/read.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { PsdReadError } from '../../src/design-import/errors.js';

const PSD = Uint8Array.from([0x38, 0x42, 0x50, 0x53, 0, 1]);
const PDF = new TextEncoder().encode('%PDF-1.7\n');

/** Readers that record what they were handed. */
function fakeReaders() {
  const seen = [];
  return {
    seen,
    readers: {
      readPsd: async (bytes, options) => { seen.push(['readPsd', [...bytes], options]); return { widthPx: 10, heightPx: 10, leaves: [] }; },
      assignRoles: (read) => { seen.push(['assignRoles', read.widthPx]); return [{ layerId: '0', role: 'photo' }]; },
      readPdfFirstPage: async (bytes, options) => { seen.push(['readPdfFirstPage', [...bytes], options]); return { kind: options.kind, fileName: options.fileName }; },
    },
  };
}

test('paths that are not design files are refused before the core is called', async () => {
  for (const path of ['/home/lan/anh.png', '/home/lan/design.svg', '/home/lan/psd', '/home/lan/.psd', '/home/lan/album.psd.zip', '/home/lan/noext']) {
    const calls = [];
    await assert.rejects(
      readDesignFile(path, { invoke: async (...a) => { calls.push(a); return PSD; }, readers: fakeReaders().readers }),
      (e) => e instanceof NativeError && e.code === 'invalid_argument' && e.message === `Not a design file: ${path}`,
    );
    assert.deepEqual(calls, [], path);
  }
});

test('the answer must be bytes; each kind goes to its reader', async () => {
  const answers = [
    { name: 'ArrayBuffer', answer: PSD.buffer.slice(0) },
    { name: 'Uint8Array', answer: PSD },
    { name: 'list of numbers', answer: [...PSD] },
  ];
  for (const { name, answer } of answers) {
    const { seen, readers } = fakeReaders();
    const calls = [];
    const prepared = await readDesignFile('/home/lan/Mẫu/Trang 1.PSD', { invoke: async (command, args) => { calls.push([command, args]); return answer; }, readers });
    assert.deepEqual(calls, [['read_design_file', { path: '/home/lan/Mẫu/Trang 1.PSD', maxBytes: 1024 * 1024 * 1024 }]], name);
    assert.deepEqual(prepared, { kind: 'psd', fileName: 'Trang 1.PSD', read: { widthPx: 10, heightPx: 10, leaves: [] }, roles: [{ layerId: '0', role: 'photo' }] }, name);
    assert.deepEqual(seen, [['readPsd', [...PSD], { fileName: 'Trang 1.PSD' }], ['assignRoles', 10]], name);
  }

  for (const [path, kind] of [['/d/cover.pdf', 'pdf'], ['/d/cover.AI', 'ai'], ['/d/big.psb', 'psd']]) {
    const { seen, readers } = fakeReaders();
    const prepared = await readDesignFile(path, { invoke: async () => PDF, readers });
    assert.equal(prepared.kind, kind, path);
    assert.equal(seen[0][0], kind === 'psd' ? 'readPsd' : 'readPdfFirstPage', path);
  }

  for (const answer of [null, 'JVBERi0=', { bytes: [1] }, [1, 256], [0.5], 42]) {
    const { seen, readers } = fakeReaders();
    await assert.rejects(
      readDesignFile('/d/cover.pdf', { invoke: async () => answer, readers }),
      (e) => e instanceof NativeError && e.code === 'contract_violation' && e.message === 'Unexpected result from read_design_file: not binary data',
      JSON.stringify(answer),
    );
    assert.deepEqual(seen, []);
  }
});

test('the core\'s refusal reaches the caller unchanged', async () => {
  const refusal = new NativeError('read_design_file', 'decode_failed', '/d/old.ai was saved without PDF compatibility; re-save it in Illustrator with "Create PDF Compatible File"');
  await assert.rejects(readDesignFile('/d/old.ai', { invoke: async () => { throw refusal; }, readers: fakeReaders().readers }), (e) => e === refusal);
});

test('a PSD or PSB over the reader\'s limit is refused by the core before its bytes are sent', async () => {
  const cases = [
    { path: '/d/page.psd', asks: { path: '/d/page.psd', maxBytes: 1024 * 1024 * 1024 } },
    { path: '/d/wide.PSB', asks: { path: '/d/wide.PSB', maxBytes: 1024 * 1024 * 1024 } },
    { path: '/d/cover.pdf', asks: { path: '/d/cover.pdf' } },
    { path: '/d/cover.ai', asks: { path: '/d/cover.ai' } },
  ];
  for (const { path, asks } of cases) {
    const calls = [];
    const refusal = new NativeError('read_design_file', 'file_too_large', `${path} is 1025 MB; this import takes files up to 1024 MB`);
    const { seen, readers } = fakeReaders();
    await assert.rejects(
      readDesignFile(path, { invoke: async (command, args) => { calls.push(args); throw refusal; }, readers }),
      (e) => (asks.maxBytes
        ? e instanceof PsdReadError && e.code === 'tooLarge' && e.message === refusal.message && e.fileLimitBytes === 2 ** 30
        : e === refusal),
      path,
    );
    assert.deepEqual(calls, [asks], path);
    assert.deepEqual(seen, [], path);
  }
});
