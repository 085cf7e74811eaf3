// The AI credits wallet under node: the credit and money formats, the checked
// answers of the four wallet commands, the wallet state, and the top-up
// order's checks on a fake clock (4 s, 7 s after a failed check, the stops).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { classifyPollError, formatCredits, formatVnd } from '../../src/assistant/credits/model.js';
import {
  aiCreditsFetchQr, aiCreditsStatus, aiCreditsTopup, aiCreditsTopupStatus, parseOrder, parseWallet,
} from '../../src/assistant/credits/native.js';
import { createWalletStore } from '../../src/assistant/credits/wallet.js';
import { createTopupStore } from '../../src/assistant/credits/topup.js';
import { creditsTexts } from '../../src/assistant/credits/texts.js';
import { MAC_WORDS } from '../../src/i18n/platform-words.js';
import { CommandFailure, installFakeNative } from '../support/fake-native.js';

const ORDER = {
  orderCode: 'NUBOAI7K2M9Q', packId: 'pack_300', amountVnd: 300000, creditsTenths: 3300, status: 'pending',
  expiresAt: 1765800000, paidAt: null, createdAt: 1765799100, qrUrl: 'data:image/png;base64,iVBORw0KGgo=',
  bank: { bankCode: 'VCB', accountNumber: '0071000123456', accountName: 'CONG TY NUBO' },
};

describe('credit and money formats', () => {
  it('formats tenths as credits and dong as money in both languages', () => {
    const cases = [
      [formatCredits(125, 'en'), '12.5'], [formatCredits(125, 'vi'), '12,5'],
      [formatCredits(40, 'en'), '4'], [formatCredits(40, 'en', { balance: true }), '4.0'], [formatCredits(40, 'vi', { balance: true }), '4,0'],
      [formatCredits(5, 'en'), '0.5'], [formatCredits(0, 'en', { balance: true }), '0.0'],
      [formatCredits(12000, 'en'), '1,200'], [formatCredits(12000, 'vi'), '1.200'], [formatCredits(12345, 'vi', { balance: true }), '1.234,5'],
      [formatCredits(Number.NaN, 'en', { balance: true }), '0.0'], [formatCredits(undefined, 'vi'), '0'],
      [formatCredits(125, 'vi-VN'), '12,5'], [formatCredits(125, 'en-US'), '12.5'],
      [formatVnd(100000, 'vi'), '100.000đ'], [formatVnd(100000, 'en'), '100,000 VND'],
      [formatVnd(1000000, 'vi'), '1.000.000đ'], [formatVnd(1000000, 'en'), '1,000,000 VND'], [formatVnd(null, 'en'), '0 VND'],
    ];
    for (const [got, want] of cases) assert.equal(got, want);
  });

  it('texts keep no word of another desktop, and both languages have the same keys', () => {
    const keys = (o) => Object.keys(o).sort();
    assert.deepEqual(keys(creditsTexts.vi), keys(creditsTexts.en));
    for (const table of [creditsTexts.vi, creditsTexts.en]) {
      for (const text of Object.values(table).flatMap((v) => (typeof v === 'string' ? [v] : Object.values(v)))) {
        assert.doesNotMatch(text, MAC_WORDS, text);
      }
    }
  });
});

describe('wallet and order answers', () => {
  it('reads missing or non-finite numbers as 0 and non-lists as empty lists', () => {
    const wallet = parseWallet({ balanceTenths: 125, totalCreditedTenths: Infinity, totalSpentTenths: '7', ledger: 'none', orders: null });
    assert.deepEqual(wallet, { balanceTenths: 125, totalCreditedTenths: 0, totalSpentTenths: 0, updatedAt: 0, ledger: [], orders: [] });
    const [entry] = parseWallet({ ledger: [{ id: 9, kind: 'ai_spend', delta_tenths: -5, balance_after_tenths: NaN, note: null, action_key: 'text_suggest' }] }).ledger;
    assert.deepEqual(entry, { id: '9', kind: 'ai_spend', delta_tenths: -5, balance_after_tenths: 0, created_at: 0, note: null, action_key: 'text_suggest' });
    for (const bad of [null, [], 'wallet', 42]) {
      assert.throws(() => parseWallet(bad), (e) => e instanceof NativeError && e.code === 'contract_violation' && e.message === 'Invalid wallet response');
    }
  });

  it('an order: status other than paid or expired is pending; the order code is required', () => {
    for (const [status, want] of [['paid', 'paid'], ['expired', 'expired'], ['pending', 'pending'], ['PAID', 'pending'], ['cancelled', 'pending'], [undefined, 'pending'], [1, 'pending']]) {
      assert.equal(parseOrder({ ...ORDER, status }).status, want, String(status));
    }
    const bare = parseOrder({ orderCode: 'NUBOAI000001' });
    assert.deepEqual(bare, {
      orderCode: 'NUBOAI000001', packId: '', amountVnd: 0, creditsTenths: 0, status: 'pending',
      expiresAt: null, paidAt: null, createdAt: null, qrUrl: null, bank: null,
    });
    assert.deepEqual(parseOrder({ ...ORDER, bank: { bankCode: 'VCB', accountNumber: 71000123456 } }).bank, { bankCode: 'VCB', accountNumber: '71000123456', accountName: '' });
    for (const bad of [null, {}, { orderCode: '' }, { orderCode: 42 }]) {
      assert.throws(() => parseOrder(bad), { message: 'Invalid AI credit order payload' });
    }
    assert.throws(() => parseWallet({ orders: [{ status: 'paid' }] }), { message: 'Invalid AI credit order payload' });
  });

  it('the wrappers send the core its request shapes and refuse answers they cannot use', async () => {
    const answers = {
      ai_credits_status: { balanceTenths: 40, ledger: [], orders: [ORDER] },
      ai_credits_topup: { order: ORDER },
      ai_credits_topup_status: { order: { ...ORDER, status: 'paid' }, balanceTenths: 3340, updatedAt: 'soon' },
      ai_credits_fetch_qr: 'data:image/png;base64,AAAA',
    };
    const fake = installFakeNative(Object.fromEntries(Object.keys(answers).map((c) => [c, () => answers[c]])));
    try {
      assert.equal((await aiCreditsStatus()).orders[0].bank.bankCode, 'VCB');
      assert.equal((await aiCreditsTopup('pack_300')).orderCode, 'NUBOAI7K2M9Q');
      const status = await aiCreditsTopupStatus('NUBOAI7K2M9Q');
      assert.equal(status.order.status, 'paid');
      assert.deepEqual(status.snapshot, { balanceTenths: 3340 }, 'only the numbers sent are applied');
      assert.equal(await aiCreditsFetchQr('https://qr.example/x.png'), 'data:image/png;base64,AAAA');
      assert.deepEqual(fake.log.map((c) => [c.command, c.args]), [
        ['ai_credits_status', {}], ['ai_credits_topup', { packId: 'pack_300' }],
        ['ai_credits_topup_status', { orderCode: 'NUBOAI7K2M9Q' }], ['ai_credits_fetch_qr', { url: 'https://qr.example/x.png' }],
      ]);

      const refusals = [
        ['ai_credits_topup', 'ok', () => aiCreditsTopup('pack_100'), 'Invalid topup response'],
        ['ai_credits_topup', { order: { status: 'pending' } }, () => aiCreditsTopup('pack_100'), 'Invalid AI credit order payload'],
        ['ai_credits_topup_status', [ORDER], () => aiCreditsTopupStatus('NUBOAI7K2M9Q'), 'Invalid topup status'],
        ['ai_credits_fetch_qr', 'data:text/html,<b>x</b>', () => aiCreditsFetchQr('https://qr.example/x.png'), 'Invalid QR data URL'],
        ['ai_credits_fetch_qr', { url: 'data:image/png' }, () => aiCreditsFetchQr('https://qr.example/x.png'), 'Invalid QR data URL'],
      ];
      for (const [command, answer, run, message] of refusals) {
        answers[command] = answer;
        await assert.rejects(run(), (e) => e.code === 'contract_violation' && e.message === message && e.command === command, message);
      }
    } finally {
      fake.restore();
    }
  });
});

describe('which failed checks end the polling', () => {
  it('classifies session-gone, order-not-found and transient failures', () => {
    const table = [
      ['not_signed_in', 'NOT_SIGNED_IN', 'session'], ['not_signed_in', 'whatever', 'session'],
      ['account_server', 'SESSION_INVALID', 'session'], ['account_server', 'NOT_SIGNED_IN', 'session'],
      ['account_server', 'HTTP_401', 'session'], ['account_server', 'HTTP_403', 'session'],
      ['account_server', 'HTTP_401:TOKEN_EXPIRED', 'session'], ['account_server', 'HTTP_403:DEVICE_BLOCKED', 'session'],
      ['account_server', 'AI_ORDER_NOT_FOUND', 'not_found'], ['account_server', 'NOT_FOUND', 'not_found'],
      ['account_server', 'HTTP_404', 'not_found'], ['account_server', 'HTTP_404:GONE', 'not_found'],
      ['account_server', 'HTTP_4010', 'transient'], ['account_server', 'HTTP_500', 'transient'], ['account_server', 'HTTP_200', 'transient'],
      ['account_server', 'RATE_LIMITED', 'transient'], ['unreachable', 'HTTP_401', 'transient'], ['unreachable', 'timed out', 'transient'],
      ['contract_violation', 'Invalid topup status', 'transient'],
    ];
    for (const [code, message, want] of table) assert.equal(classifyPollError(new NativeError('ai_credits_topup_status', code, message)), want, `${code} ${message}`);
    assert.equal(classifyPollError(new TypeError('Failed to fetch')), 'transient');
    assert.equal(classifyPollError(null), 'transient');
  });
});

describe('wallet state', () => {
  const WALLET = { balanceTenths: 100, totalCreditedTenths: 1000, totalSpentTenths: 900, updatedAt: 50, ledger: [{ id: 'a' }], orders: [] };

  it('snapshots replace the numbers they carry and keep the rest; without a wallet they make one', () => {
    const store = createWalletStore({ desktop: () => true, now: () => 1_765_000_000_123 });
    store.getState().applySnapshot({ balanceTenths: 55 });
    assert.deepEqual(store.getState().wallet, { balanceTenths: 55, totalCreditedTenths: 0, totalSpentTenths: 0, updatedAt: 1_765_000_000, ledger: [], orders: [] });
    store.setState({ wallet: WALLET });
    store.getState().applySnapshot({ balanceTenths: 95, totalSpentTenths: 905, updatedAt: 60 });
    assert.deepEqual(store.getState().wallet, { ...WALLET, balanceTenths: 95, totalSpentTenths: 905, updatedAt: 60 });
    store.getState().applySnapshot({ balanceTenths: 'lots' });
    store.getState().applySnapshot(null);
    assert.equal(store.getState().wallet.balanceTenths, 95, 'a snapshot without a balance changes nothing');
  });

  it('refresh: only in the desktop app; a failure is kept and the last wallet stays; one read at a time', async () => {
    let reads = 0;
    let fail = false;
    const store = createWalletStore({ desktop: () => true, fetchWallet: async () => { reads += 1; if (fail) throw new NativeError('ai_credits_status', 'unreachable', 'down'); return WALLET; } });
    const [a, b] = await Promise.all([store.getState().refresh(), store.getState().refresh()]);
    assert.equal(a, WALLET);
    assert.equal(b, WALLET);
    assert.equal(reads, 1);
    fail = true;
    assert.equal(await store.getState().refresh(), null);
    assert.equal(store.getState().wallet, WALLET);
    assert.equal(store.getState().error.code, 'unreachable');
    assert.equal(store.getState().loading, false);

    const browser = createWalletStore({ desktop: () => false, fetchWallet: async () => { throw new Error('must not be called'); } });
    assert.equal(await browser.getState().refresh(), null);
    assert.equal(browser.getState().loading, false);
  });

  it('openTopup keeps a required amount only when it is one', () => {
    const store = createWalletStore({ desktop: () => true });
    store.getState().openTopup(40);
    assert.deepEqual([store.getState().topupOpen, store.getState().topupRequiredTenths], [true, 40]);
    store.getState().openTopup(Number.NaN);
    assert.equal(store.getState().topupRequiredTenths, null);
    store.getState().closeTopup();
    assert.deepEqual([store.getState().topupOpen, store.getState().topupRequiredTenths], [false, null]);
  });
});

/** Timers that run only when the test says so, recording each delay. */
function fakeTimers() {
  const queue = new Map();
  let next = 1;
  return {
    delays: [],
    setTimeout(fn, ms) { this.delays.push(ms); queue.set(next, fn); return next++; },
    clearTimeout(id) { queue.delete(id); },
    pending() { return queue.size; },
    async fire() {
      assert.equal(queue.size, 1, 'exactly one check is waiting');
      const [[id, fn]] = queue;
      queue.delete(id);
      fn();
      for (let i = 0; i < 10; i += 1) await Promise.resolve();
    },
  };
}

const flush = async () => { for (let i = 0; i < 10; i += 1) await Promise.resolve(); };

describe('top-up order checks', () => {
  function setup(statusReplies) {
    const timers = fakeTimers();
    const wallet = createWalletStore({ desktop: () => true, fetchWallet: async () => ({ ...parseWallet({ balanceTenths: 3340 }) }) });
    let refreshes = 0;
    const refresh = wallet.getState().refresh;
    wallet.setState({ refresh: () => { refreshes += 1; return refresh(); } });
    const checked = [];
    const api = {
      topup: async (packId) => parseOrder({ ...ORDER, packId }),
      status: async (code) => {
        checked.push(code);
        const reply = statusReplies.shift();
        if (reply instanceof Error) throw reply;
        return reply;
      },
      fetchQr: async () => 'data:image/png;base64,AAAA',
    };
    const topup = createTopupStore({ wallet, api, timers });
    return { timers, wallet, topup, checked, refreshes: () => refreshes };
  }
  const pending = (snapshot = { balanceTenths: 40 }) => ({ order: parseOrder(ORDER), snapshot });
  const failure = (code, message) => new NativeError('ai_credits_topup_status', code, message);

  it('checks every 4 s, every 7 s after a failure and 4 s again; paid refreshes the wallet and ends the checks', async () => {
    const { timers, wallet, topup, checked, refreshes } = setup([
      pending(), failure('unreachable', 'timed out'), failure('account_server', 'HTTP_502'), pending(),
      { order: parseOrder({ ...ORDER, status: 'paid', paidAt: 1765799500 }), snapshot: { balanceTenths: 3340 } },
    ]);
    await topup.getState().choose('pack_300');
    assert.equal(topup.getState().order.orderCode, 'NUBOAI7K2M9Q');
    assert.deepEqual(topup.getState().qr, { status: 'ready', src: ORDER.qrUrl, error: null }, 'a data: address is shown as it is');
    await timers.fire();
    assert.equal(wallet.getState().wallet.balanceTenths, 40, 'each reply applies its balance');
    await timers.fire();
    assert.equal(topup.getState().warning.code, 'unreachable');
    await timers.fire();
    await timers.fire();
    assert.equal(topup.getState().warning, null, 'a good reply clears the warning');
    await timers.fire();
    assert.deepEqual(timers.delays, [4000, 4000, 7000, 7000, 4000]);
    assert.equal(topup.getState().order.status, 'paid');
    assert.equal(timers.pending(), 0);
    assert.equal(refreshes(), 1);
    await flush();
    assert.equal(wallet.getState().wallet.balanceTenths, 3340);
    assert.equal(checked.length, 5);
  });

  it('a gone session or an unknown order ends the checks; an expired order too', async () => {
    for (const [reply, kind] of [
      [failure('account_server', 'SESSION_INVALID'), 'session'], [failure('not_signed_in', 'NOT_SIGNED_IN'), 'session'],
      [failure('account_server', 'AI_ORDER_NOT_FOUND'), 'not_found'], [failure('account_server', 'HTTP_404:GONE'), 'not_found'],
    ]) {
      const { timers, topup } = setup([reply]);
      await topup.getState().choose('pack_100');
      await timers.fire();
      assert.equal(topup.getState().stopped.kind, kind);
      assert.equal(timers.pending(), 0, `${reply.message} stops`);
    }
    const { timers, topup } = setup([{ order: parseOrder({ ...ORDER, status: 'expired' }), snapshot: null }]);
    await topup.getState().choose('pack_100');
    await timers.fire();
    assert.equal(topup.getState().order.status, 'expired');
    assert.equal(timers.pending(), 0);
  });

  it('closing while an order is made or checked drops what comes back; a failed order can be tried again', async () => {
    const { timers, topup, wallet } = setup([pending({ balanceTenths: 999 })]);
    let release;
    const api = { topup: () => new Promise((r) => { release = r; }) };
    const slow = createTopupStore({ wallet, api, timers });
    const made = slow.getState().choose('pack_500');
    assert.equal(slow.getState().creatingPack, 'pack_500');
    await slow.getState().choose('pack_100');
    slow.getState().reset();
    release(parseOrder(ORDER));
    await made;
    assert.equal(slow.getState().order, null);
    assert.equal(timers.pending(), 0);

    await topup.getState().choose('pack_300');
    topup.getState().reset();
    assert.equal(timers.pending(), 0, 'closing ends the checks');

    const failing = createTopupStore({ wallet, timers, api: { topup: async () => { throw failure('unreachable', 'down'); } } });
    await failing.getState().choose('pack_100');
    assert.equal(failing.getState().createError.code, 'unreachable');
    assert.equal(failing.getState().creatingPack, null);
  });

  it('an https QR address is fetched through the core; a failure keeps the order', async () => {
    const timers = fakeTimers();
    const wallet = createWalletStore({ desktop: () => true });
    const asked = [];
    let refuse;
    const topup = createTopupStore({
      wallet, timers,
      api: {
        topup: async () => parseOrder({ ...ORDER, qrUrl: 'https://qr.example/NUBOAI7K2M9Q.png' }),
        fetchQr: (url) => { asked.push(url); return new Promise((_, reject) => { refuse = reject; }); },
      },
    });
    await topup.getState().choose('pack_100');
    assert.equal(topup.getState().qr.status, 'loading');
    refuse(new NativeError('ai_credits_fetch_qr', 'invalid_argument', 'QR image redirects are not allowed'));
    await flush();
    assert.deepEqual(asked, ['https://qr.example/NUBOAI7K2M9Q.png']);
    assert.equal(topup.getState().qr.status, 'failed');
    assert.equal(topup.getState().order.orderCode, 'NUBOAI7K2M9Q');
    assert.equal(timers.pending(), 1);
  });
});
