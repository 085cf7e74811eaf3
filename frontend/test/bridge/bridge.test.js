import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  NativeError,
  toNativeError,
  call,
  invokeRawCommand,
  exportHeader,
  decodeExportHeader,
  listenNative,
  subscribeNative,
  fileUrl,
  assetUrlToPath,
  isDesktopApp,
  RAW_BODY_LIMIT,
} from '../../src/invoke-core/index.js';
import { installFakeNative, removeNative, CommandFailure, Rejection } from '../support/fake-native.js';

let fake = null;
afterEach(() => {
  fake?.restore();
  fake = null;
  removeNative();
});

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('expected a rejection');
}

describe('toNativeError', () => {
  const cases = [
    ['a bare text', 'boom', 'contract_violation', 'Unexpected error shape from cmd: boom'],
    ['{code} without a message', { code: 'io' }, 'io', 'io'],
    ['{code, message}', { code: 'not_found', message: 'Cannot read /x: gone' }, 'not_found', 'Cannot read /x: gone'],
    ['a message that is not text', { code: 'io', message: 5 }, 'io', 'io'],
    ['a code that is not text', { code: 5, message: 'x' }, 'contract_violation', 'Unexpected error shape from cmd: {"code":5,"message":"x"}'],
    ['null', null, 'contract_violation', 'Unexpected error shape from cmd: null'],
    ['a number', 42, 'contract_violation', 'Unexpected error shape from cmd: 42'],
  ];
  for (const [name, value, code, message] of cases) {
    test(name, () => {
      const error = toNativeError('cmd', value);
      assert.ok(error instanceof NativeError);
      assert.equal(error.name, 'NativeError');
      assert.equal(error.command, 'cmd');
      assert.equal(error.code, code);
      assert.equal(error.message, message);
    });
  }
  test('a NativeError passes unchanged', () => {
    const original = new NativeError('a', 'io', 'x');
    assert.equal(toNativeError('b', original), original);
  });
});

describe('call', () => {
  test('outside the desktop app fails with desktop_only before sending anything', async () => {
    let fetched = false;
    const savedFetch = globalThis.fetch;
    globalThis.fetch = async () => {
      fetched = true;
    };
    try {
      assert.equal(isDesktopApp(), false);
      const error = await rejection(call('get_app_paths'));
      assert.equal(error.code, 'desktop_only');
      assert.equal(error.message, 'get_app_paths is only available in the desktop app');
      assert.equal(fetched, false);
    } finally {
      globalThis.fetch = savedFetch;
    }
  });

  test('answers the JSON result and sends the argument object', async () => {
    fake = installFakeNative({ echo: (args) => ({ got: args }) });
    assert.deepEqual(await call('echo', { a: 1, request: { b: 'x' } }), { got: { a: 1, request: { b: 'x' } } });
    assert.equal(fake.log[0].headers['content-type'], 'application/json');
  });

  test('a CommandError becomes a NativeError with its code and message', async () => {
    fake = installFakeNative({ bad: () => { throw new CommandFailure('path_rejected', 'Path is not allowed: /etc'); } });
    const error = await rejection(call('bad', {}));
    assert.equal(error.code, 'path_rejected');
    assert.equal(error.message, 'Path is not allowed: /etc');
    assert.equal(error.command, 'bad');
  });

  test('a plain-text rejection becomes a contract violation naming the text', async () => {
    fake = installFakeNative({});
    const error = await rejection(call('nope', {}));
    assert.equal(error.code, 'contract_violation');
    assert.equal(error.message, 'Unexpected error shape from nope: Command nope not found');
  });

  test('an error body that is not JSON is a contract violation with that text', async () => {
    fake = installFakeNative({});
    globalThis.fetch = async () =>
      new Response('oops', { status: 400, headers: { 'Nubo-Result': 'error', 'Content-Type': 'application/json' } });
    const error = await rejection(call('x', {}));
    assert.equal(error.message, 'Unexpected error shape from x: oops');
  });

  test('a failed fetch is a NativeError, never a bare TypeError', async () => {
    fake = installFakeNative({});
    globalThis.fetch = async () => {
      throw new TypeError('Load failed');
    };
    const error = await rejection(call('x', {}));
    assert.ok(error instanceof NativeError);
    assert.equal(error.message, 'Unexpected error shape from x: TypeError: Load failed');
  });

  test('binary answers arrive as bytes', async () => {
    fake = installFakeNative({ bytes: () => new Uint8Array([1, 2, 255]) });
    assert.deepEqual([...(await call('bytes', {}))], [1, 2, 255]);
  });
});

describe('invokeRawCommand', () => {
  test('sends the bytes and headers; nubo-export decodes back to its record', async () => {
    fake = installFakeNative({ export_write_image: () => ({ ok: true }) });
    const record = { jobId: 'job-1', fileName: 'Trang 01 – cưới.jpg', dpi: 300 };
    const body = new Uint8Array([9, 8, 7]);
    assert.deepEqual(await invokeRawCommand('export_write_image', body, exportHeader(record)), { ok: true });
    const sent = fake.log[0];
    assert.equal(sent.headers['content-type'], 'application/octet-stream');
    assert.deepEqual(decodeExportHeader(sent.headers['nubo-export']), record);
    assert.match(sent.headers['nubo-export'], /^[A-Za-z0-9%._~!*'()-]+$/);
    assert.equal(sent.body, body);
  });

  test('a body over 64 MiB is refused before anything is sent; 64 MiB exactly goes', async () => {
    fake = installFakeNative({ big: (_a, e) => e.body.byteLength });
    const over = new Uint8Array(new ArrayBuffer(RAW_BODY_LIMIT + 1));
    const error = await rejection(invokeRawCommand('big', over, {}));
    assert.equal(error.code, 'contract_violation');
    assert.match(error.message, /^big: a raw body of 67108865 bytes is over/);
    assert.equal(fake.log.length, 0);
    assert.equal(await invokeRawCommand('big', new Uint8Array(RAW_BODY_LIMIT), {}), RAW_BODY_LIMIT);
  });

  test('a body that is not binary is refused', async () => {
    fake = installFakeNative({});
    const error = await rejection(invokeRawCommand('x', 'text', {}));
    assert.equal(error.code, 'contract_violation');
    assert.equal(fake.log.length, 0);
  });

  test('outside the desktop app: desktop_only', async () => {
    const error = await rejection(invokeRawCommand('x', new Uint8Array(1), {}));
    assert.equal(error.code, 'desktop_only');
  });
});

describe('native events', () => {
  test('the handler receives the payload only and unsubscribing stops it', async () => {
    fake = installFakeNative({});
    const seen = [];
    const off = await listenNative('app:open-files', (...args) => seen.push(args));
    fake.emit('app:open-files', { paths: ['/a.nubo'] });
    off();
    off();
    fake.emit('app:open-files', { paths: ['/b.nubo'] });
    assert.deepEqual(seen, [[{ paths: ['/a.nubo'] }]]);
  });

  test('outside the desktop app listening resolves to a no-op', async () => {
    const off = await listenNative('menu:command', () => assert.fail('never called'));
    assert.equal(typeof off, 'function');
    off();
  });

  test('a subscription dropped before it resolves is undone when it arrives', async () => {
    fake = installFakeNative({});
    const drop = subscribeNative('menu:command', () => assert.fail('never called'));
    drop();
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(fake.listenerCount('menu:command'), 0);
    fake.emit('menu:command', { id: 'save' });
  });

  test('a failing subscription is logged and the page goes on', async () => {
    globalThis.__nuboShell = { listen: () => Promise.reject(new Error('no hub')) };
    const logged = [];
    subscribeNative('menu:command', () => {}, { error: (...a) => logged.push(a[0]) });
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(logged, ['Could not subscribe to a native event']);
  });
});

describe('local file URLs', () => {
  test('in the desktop app a path becomes an /asset/ URL that reads back', () => {
    fake = installFakeNative({});
    const path = '/home/an/.cache/com.nubo.album/proxies/ab/Ảnh cưới #1?.jpg';
    const url = fileUrl(path);
    assert.equal(url, `nubo://localhost/asset/${encodeURIComponent(path)}`);
    assert.equal(assetUrlToPath(url), path);
  });

  test('outside the desktop app the path is used unchanged', () => {
    assert.equal(fileUrl('/x/y.jpg'), '/x/y.jpg');
  });

  const readBack = [
    ['asset://localhost/%2Fa%2Fb%20c.jpg', '/a/b c.jpg'],
    ['http://asset.localhost/%2Fa%2Fb.jpg', '/a/b.jpg'],
    ['https://asset.localhost/%2Fa%2Fb.jpg', '/a/b.jpg'],
    ['/asset/%2Fa%2Fb.jpg', '/a/b.jpg'],
    ['nubo://localhost/asset/%2Fa%2Fb.jpg?v=2#x', '/a/b.jpg'],
    ['asset://localhost/relative.jpg', null],
    ['asset://localhost/%2Fa%00b', null],
    ['asset://localhost/%E0%A4%A', null],
    ['https://example.com/%2Fa.jpg', null],
    ['data:image/png;base64,AAAA', null],
  ];
  for (const [url, path] of readBack) {
    test(`reads ${url}`, () => assert.equal(assetUrlToPath(url), path));
  }
});
