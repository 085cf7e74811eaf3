// The export dialog's originals check over a fake native side that reads the
// request as the core does: only "assets", known size and time whole numbers
// when present. A wrong request or answer must fail, never pass as "no
// problems".
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { installFakeNative, CommandFailure, Rejection } from '../support/fake-native.js';
import { checkOriginals } from '../../src/export/host.js';

let fake = null;
afterEach(() => {
  fake?.restore();
  fake = null;
});

/** Answers like the core: refuses what it would refuse, "missing" for paths under /gone/. */
function coreLikeCheck({ assets, ...rest }) {
  if (Object.keys(rest).length > 0 || !Array.isArray(assets)) throw new Rejection('invalid args `assets` for command `check_modified_originals`');
  return assets.map((a) => {
    for (const key of ['knownLastModifiedMs', 'knownFileSizeBytes']) {
      if (key in a && !(Number.isInteger(a[key]) && a[key] >= 0)) throw new Rejection(`invalid args \`assets\`: ${key} is not u64`);
    }
    const missing = a.originalPath.startsWith('/gone/');
    return { assetId: a.assetId, originalPath: a.originalPath, status: missing ? 'missing' : 'ok', currentLastModifiedMs: missing ? null : 5, fileSizeBytes: missing ? null : 9 };
  });
}

const doc = (assets) => ({ assets });

describe('export originals check', () => {
  test('photos without known size or time are asked as the core reads them, and a moved original is missing', async () => {
    fake = installFakeNative({ check_modified_originals: coreLikeCheck });
    const map = await checkOriginals(doc([
      { id: 'a', originalPath: '/photos/a.jpg', lastModifiedMs: 1700000000000, fileSizeBytes: 1234 },
      { id: 'b', originalPath: '/gone/b.jpg' },
      { id: 'c', originalPath: '/photos/c.jpg', lastModifiedMs: null, fileSizeBytes: null },
      { id: 'd', originalPath: '' },
    ]));
    assert.deepEqual([...map], [['a', 'ok'], ['b', 'missing'], ['c', 'ok']]);
    const [sent] = fake.log;
    assert.deepEqual(sent.args, { assets: [
      { assetId: 'a', originalPath: '/photos/a.jpg', knownLastModifiedMs: 1700000000000, knownFileSizeBytes: 1234 },
      { assetId: 'b', originalPath: '/gone/b.jpg' },
      { assetId: 'c', originalPath: '/photos/c.jpg' },
    ] });
  });

  test('an album without originals asks nothing', async () => {
    fake = installFakeNative({});
    assert.equal((await checkOriginals(doc([{ id: 'a' }]))).size, 0);
    assert.equal(fake.log.length, 0);
  });

  for (const [name, handler, code] of [
    ['a refused request', () => { throw new Rejection('invalid args `assets`'); }, 'contract_violation'],
    ['a failed check', () => { throw new CommandFailure('internal', 'Background task failed: x'); }, 'internal'],
    ['an answer of the wrong shape', () => ({ items: [] }), 'contract_violation'],
    ['an unknown status', () => [{ assetId: 'a', originalPath: '/p/a.jpg', status: 'gone', currentLastModifiedMs: null, fileSizeBytes: null }], 'contract_violation'],
  ]) {
    test(`${name} fails the check instead of reporting no problems`, async () => {
      fake = installFakeNative({ check_modified_originals: handler });
      await assert.rejects(checkOriginals(doc([{ id: 'a', originalPath: '/p/a.jpg' }])), (e) => e.name === 'NativeError' && e.code === code);
    });
  }
});
