// Hosted runs: the request fingerprint (SHA-256 and the fallback hashes),
// the remembered idempotency keys on a fake clock, and how each reply of the
// account server ends (kind, key kept or new, wallet).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  createHostedRunner, createKeyMemory, fingerprintText, KEY_MEMORY_LIMIT, newIdempotencyKey, requestFingerprint,
} from '../../src/assistant/hosted.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { fakeClock } from '../support/fake-clock.js';

test('the fingerprint is the action and the SHA-256 of "action:JSON", or two 32-bit hashes without a digest facility', async () => {
  // The fallback vectors were computed outside this code base from the hash definitions.
  const cases = [
    ['text_suggest', { names: 'Minh & Ngọc' }, '3cd23060937b12f4'],
    ['layout_from_ref', { images: ['😀'] }, '44afd1f9025d26c1'],
    ['svg_decor', { self: null, loop: undefined }, null],
  ];
  for (const [action, input, fallback] of cases) {
    const text = fingerprintText(action, input);
    const sha = createHash('sha256').update(text, 'utf8').digest('hex');
    assert.equal(await requestFingerprint(action, input), `${action}:${sha}`);
    if (fallback) assert.equal(await requestFingerprint(action, input, null), `${action}:${fallback}`);
  }
  // Input that cannot be serialised stands for the action alone.
  const loop = {};
  loop.self = loop;
  assert.equal(fingerprintText('svg_decor', loop), 'svg_decor');
  assert.equal(await requestFingerprint('svg_decor', loop, null), 'svg_decor:22547677788dfbf3');
  assert.equal(fingerprintText('svg_decor', 10n), 'svg_decor');
  // A digest facility that fails also falls back.
  const broken = { digest: async () => { throw new Error('not here'); } };
  assert.equal(await requestFingerprint('text_suggest', { names: 'Minh & Ngọc' }, broken), 'text_suggest:3cd23060937b12f4');
});

test('a new key is a random UUID, else "air-{ms}-{10 base-36 characters}"', () => {
  assert.match(newIdempotencyKey(), /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.match(newIdempotencyKey(null, () => 1765800000000), /^air-1765800000000-[0-9a-z]{10}$/);
});

test('keys are remembered for 10 minutes and at most 64, the oldest dropped first', () => {
  let now = 0;
  const keys = createKeyMemory({ now: () => now });
  keys.remember('a', 'key-a');
  now = 10 * 60 * 1000 - 1;
  assert.equal(keys.recall('a'), 'key-a');
  now = 10 * 60 * 1000;
  assert.equal(keys.recall('a'), null, 'gone at ten minutes');

  for (let i = 0; i < KEY_MEMORY_LIMIT + 1; i += 1) {
    now += 1;
    keys.remember(`fp${i}`, `k${i}`);
  }
  assert.equal(keys.size, 64);
  assert.equal(keys.recall('fp0'), null, 'the oldest went first');
  assert.equal(keys.recall('fp1'), 'k1');
  // Remembering again makes an entry the newest.
  keys.remember('fp1', 'k1');
  keys.remember('fp-new', 'k-new');
  assert.equal(keys.recall('fp1'), 'k1');
  assert.equal(keys.recall('fp2'), null);
});

// The wallet's prices of the hosted actions, in tenths of a credit.
const PRICES = { text_suggest: 5, text_rewrite: 10, svg_decor: 20, layout_from_ref: 40 };

function harness(replies) {
  const clock = fakeClock();
  const sent = [];
  const wallet = { balance: 120, refreshes: 0, set: [], topups: [] };
  const runner = createHostedRunner({
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    log: { warn() {}, error() {} },
    prices: PRICES,
    proxyRun: async (request) => {
      sent.push(request);
      const reply = replies.shift();
      if (reply instanceof Error) throw reply;
      return reply;
    },
    wallet: {
      refresh: async () => { wallet.refreshes += 1; return wallet.balance; },
      setBalance: (t) => wallet.set.push(t),
      openTopup: (t) => wallet.topups.push(t),
    },
  });
  return { clock, sent, wallet, runner };
}

const reply = (status, body, ok = status === 200 && body?.ok === true) => ({ status, ok, body });
const input = { names: 'Minh & Ngọc', mood: 'warm' };

test('a retry within 10 minutes after a lost connection carries the same key; after that a new one', async () => {
  const lost = () => new NativeError('ai_proxy_run', 'unreachable', 'timed out');
  const { clock, sent, wallet, runner } = harness([lost(), lost(), lost()]);
  const first = await clock.settle(runner.run('text_suggest', input));
  assert.equal(first.error.kind, 'network');
  assert.equal(first.error.provider, 'nubo');
  assert.equal(first.error.balanceTenths, 120, 'the refreshed balance travels along');
  assert.equal(wallet.refreshes, 1);
  clock.advance(9 * 60 * 1000);
  await clock.settle(runner.run('text_suggest', { ...input }));
  assert.equal(sent[1].idempotencyKey, sent[0].idempotencyKey);
  clock.advance(10 * 60 * 1000 + 1);
  await clock.settle(runner.run('text_suggest', input));
  assert.notEqual(sent[2].idempotencyKey, sent[0].idempotencyKey, 'the remembered key expired');
});

test('a wallet that does not answer is waited for 3 seconds at most', async () => {
  const { clock, runner } = harness([new TypeError('Failed to fetch')]);
  const slow = createHostedRunner({
    now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, log: { warn() {} },
    proxyRun: async () => { throw new NativeError('ai_proxy_run', 'unreachable', 'down'); },
    wallet: { refresh: () => new Promise(() => {}), setBalance() {}, openTopup() {} },
  });
  const started = clock.now();
  const outcome = await clock.settle(slow.run('text_suggest', input));
  assert.equal(outcome.error.kind, 'network');
  assert.equal(outcome.error.balanceTenths, null);
  assert.equal(clock.now() - started, 3000);
  assert.equal((await clock.settle(runner.run('text_suggest', input))).error.kind, 'network', 'a failed fetch is a lost connection too');
});

test('each failed reply ends in its kind; the key is kept only for unrefunded server faults other than 503', async () => {
  // [status, body, kind, key kept for a retry]
  const cases = [
    [402, { error: 'INSUFFICIENT_AI_CREDITS', requiredTenths: 40, balanceTenths: 12 }, 'insufficient-credits', false],
    [400, { error: 'INSUFFICIENT_AI_CREDITS' }, 'insufficient-credits', false],
    [409, { error: 'DUPLICATE_AI_REQUEST' }, 'duplicate-request', false],
    [502, { error: 'AI_UPSTREAM_FAILED', refunded: true }, 'upstream-refunded', false],
    [502, { error: 'AI_UPSTREAM_FAILED' }, 'server', true],
    [503, { error: 'AI_NOT_CONFIGURED' }, 'not-configured', false],
    [401, { error: 'SESSION_INVALID' }, 'not-signed-in', false],
    [413, {}, 'too-large', false],
    [429, { error: 'RATE_LIMITED' }, 'quota', false],
    [500, {}, 'server', true],
    [504, null, 'server', true],
    [418, {}, 'http', false],
    [200, { ok: false, error: 'DUPLICATE_AI_REQUEST' }, 'duplicate-request', false],
  ];
  for (const [status, body, kind, kept] of cases) {
    const { clock, sent, wallet, runner } = harness([reply(status, body), reply(200, { ok: true, result: {} })]);
    const outcome = await clock.settle(runner.run('layout_from_ref', input));
    assert.equal(outcome.error?.kind, kind, `${status} ${body?.error}`);
    assert.equal(outcome.error.status, status);
    assert.equal(wallet.refreshes, status >= 500 ? 1 : 0, `wallet refreshed for ${status}`);
    await clock.settle(runner.run('layout_from_ref', input));
    assert.equal(sent[1].idempotencyKey === sent[0].idempotencyKey, kept, `key kept after ${status} ${body?.error}`);
  }
});

test('credit amounts: the required amount opens the top-up, a refund names the action price', async () => {
  const short = harness([reply(402, { error: 'INSUFFICIENT_AI_CREDITS', requiredTenths: 45, balanceTenths: 12 })]);
  const e1 = (await short.clock.settle(short.runner.run('layout_from_ref', input))).error;
  assert.deepEqual([e1.requiredTenths, e1.balanceTenths], [45, 12]);
  assert.deepEqual(short.wallet.topups, [45]);
  assert.deepEqual(short.wallet.set, [12], 'the balance in the body updates the wallet');

  const noAmount = harness([reply(402, {})]);
  const e2 = (await noAmount.clock.settle(noAmount.runner.run('layout_from_ref', input))).error;
  assert.equal(e2.requiredTenths, 40, 'the action price when the body has none');

  const refunded = harness([reply(502, { error: 'AI_UPSTREAM_FAILED', refunded: true })]);
  assert.equal((await refunded.clock.settle(refunded.runner.run('svg_decor', input))).error.refundedTenths, 20);
});

test('a success answers the result with cost and balance; a success without a result object is refused', async () => {
  const ok = harness([reply(200, { ok: true, result: { titles: ['A'] }, costTenths: 5, balanceTenths: 115, requestId: 'req-1' }),
    reply(200, { ok: true, result: { titles: ['B'] } })]);
  const first = await ok.clock.settle(ok.runner.run('text_suggest', input));
  assert.deepEqual(first.value, { action: 'text_suggest', result: { titles: ['A'] }, costTenths: 5, balanceTenths: 115, requestId: 'req-1' });
  const second = await ok.clock.settle(ok.runner.run('text_suggest', input));
  assert.deepEqual([second.value.costTenths, second.value.balanceTenths], [5, 0], 'the price and 0 by default');
  assert.notEqual(ok.sent[1].idempotencyKey, ok.sent[0].idempotencyKey, 'a success forgets its key');
  assert.deepEqual(ok.wallet.set, [115, 0]);

  const junk = harness([reply(200, { ok: true, result: 'not an object' })]);
  const bad = (await junk.clock.settle(junk.runner.run('text_suggest', input))).error;
  assert.deepEqual([bad.kind, bad.detail], ['invalid-response', 'Missing result object from AI proxy']);
});

test('backend codes of the command: session, size and desktop', async () => {
  const cases = [['not_signed_in', 'not-signed-in'], ['file_too_large', 'too-large'], ['desktop_only', 'desktop-only'], ['internal', 'native']];
  for (const [code, kind] of cases) {
    const h = harness([new NativeError('ai_proxy_run', code, 'x')]);
    assert.equal((await h.clock.settle(h.runner.run('text_suggest', input))).error.kind, kind, code);
  }
});
