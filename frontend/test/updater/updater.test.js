// The updater's logic under node: the checked answer, the store's states for
// checks and installs with progress events, sizes, and the quiet check.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { checkUpdateInfo, checkUpdateProgress, formatUpdateSize, progressPercent } from '../../src/updater/model.js';
import { createUpdaterStore, scheduleBackgroundCheck } from '../../src/updater/store.js';
import { updaterTexts } from '../../src/updater/texts.js';
import { MAC_WORDS } from '../../src/i18n/platform-words.js';

const INFO = {
  currentVersion: '0.3.0', available: true, version: '0.4.0', pubDate: '2026-05-01T10:00:00Z', notes: 'Faster exports.',
  downloadSize: 123456789, packageKind: 'thin', canInstall: true, installBlockReason: null,
};

function fakeCore(handlers) {
  const calls = [];
  const listeners = new Map();
  return {
    calls,
    emit: (name, payload) => listeners.get(name)?.forEach((fn) => fn(payload)),
    listening: (name) => listeners.get(name)?.size ?? 0,
    invoke: async (command, args) => {
      calls.push(command);
      return handlers[command](args);
    },
    listen: async (name, fn) => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
      return () => listeners.get(name).delete(fn);
    },
  };
}

const quiet = { warn() {}, error() {} };

describe('updater_check answers', () => {
  it('every field is checked; a package kind other than thin, full or null is a contract violation', () => {
    assert.deepEqual(checkUpdateInfo({ ...INFO, extra: 1 }), INFO);
    assert.deepEqual(checkUpdateInfo({ ...INFO, available: false, packageKind: null, downloadSize: null, canInstall: false }).packageKind, null);
    const bad = [
      { ...INFO, packageKind: 'delta' }, { ...INFO, installBlockReason: 'other' }, { ...INFO, downloadSize: -1 },
      { ...INFO, canInstall: 'yes' }, { ...INFO, version: 4 }, (() => { const { notes, ...rest } = INFO; return rest; })(), null, [INFO],
    ];
    for (const answer of bad) {
      assert.throws(() => checkUpdateInfo(answer), (e) => e instanceof NativeError && e.code === 'contract_violation'
        && e.message === `Unexpected result from updater_check: ${JSON.stringify(answer)}`, JSON.stringify(answer));
    }
  });

  it('progress payloads are checked and malformed ones are logged and dropped', () => {
    const warnings = [];
    const log = { warn: (...a) => warnings.push(a[0]) };
    assert.deepEqual(checkUpdateProgress({ phase: 'verifying', downloaded: 5, total: 5, extra: 1 }, log), { phase: 'verifying', downloaded: 5, total: 5 });
    for (const p of [{ phase: 'unpacking', downloaded: 0, total: 1 }, { phase: 'downloading', downloaded: -1, total: 1 }, null, 'x']) {
      assert.equal(checkUpdateProgress(p, log), null);
    }
    assert.deepEqual(warnings, Array(4).fill('Ignoring malformed updater progress payload'));
  });

  it('sizes and percentages as the dialog writes them', () => {
    const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '2 KB'], [1048575, '1024 KB'], [1048576, '1.0 MB'],
      [123456789, '117.7 MB'], [1073741824, '1.00 GB'], [1610612736, '1.50 GB']];
    for (const [bytes, text] of cases) assert.equal(formatUpdateSize(bytes), text, String(bytes));
    assert.equal(progressPercent({ downloaded: 1, total: 3 }), 33);
    assert.equal(progressPercent({ downloaded: 7, total: 5 }), 100);
    assert.equal(progressPercent({ downloaded: 7, total: 0 }), null);
  });
});

describe('the updater store', () => {
  it('a check goes checking → available, keeps the answer, and answers it again while another check runs', async () => {
    let release;
    const core = fakeCore({ updater_check: () => new Promise((r) => { release = () => r(INFO); }) });
    const store = createUpdaterStore({ invoke: core.invoke, listen: core.listen, isDesktop: () => true, log: quiet });
    const first = store.getState().check();
    assert.equal(store.getState().status, 'checking');
    assert.equal(await store.getState().check(), null, 'no second request while one runs');
    release();
    assert.deepEqual(await first, INFO);
    assert.deepEqual([store.getState().status, core.calls], ['available', ['updater_check']]);
  });

  it('a failed check keeps the failure as thrown and passes it on; outside the desktop app nothing happens', async () => {
    const core = fakeCore({ updater_check: () => { throw new NativeError('updater_check', 'unreachable', 'Cannot reach update server: timeout'); } });
    const store = createUpdaterStore({ invoke: core.invoke, listen: core.listen, isDesktop: () => true, log: quiet });
    await assert.rejects(store.getState().check(), /Cannot reach update server/);
    assert.deepEqual([store.getState().status, store.getState().error?.code, store.getState().error?.message], ['error', 'unreachable', 'Cannot reach update server: timeout']);
    const browser = createUpdaterStore({ invoke: core.invoke, listen: core.listen, isDesktop: () => false, log: quiet });
    assert.equal(await browser.getState().check(), null);
    assert.equal(browser.getState().status, 'idle');
  });

  it('an install follows the progress events and stops listening whatever happens', async () => {
    let finish;
    const core = fakeCore({
      updater_check: () => INFO,
      updater_install: () => new Promise((r) => { finish = r; }),
    });
    const store = createUpdaterStore({ invoke: core.invoke, listen: core.listen, isDesktop: () => true, log: quiet });
    await store.getState().check();
    const install = store.getState().install();
    await new Promise((r) => setImmediate(r));
    assert.deepEqual(store.getState().progress, { phase: 'downloading', downloaded: 0, total: 123456789 });
    core.emit('updater:progress', { phase: 'downloading', downloaded: 1000, total: 123456789 });
    core.emit('updater:progress', { phase: 'bogus' });
    core.emit('updater:progress', { phase: 'verifying', downloaded: 123456789, total: 123456789 });
    assert.deepEqual(store.getState().progress, { phase: 'verifying', downloaded: 123456789, total: 123456789 });
    await store.getState().install();
    assert.equal(core.calls.filter((c) => c === 'updater_install').length, 1, 'a second install waits out the first');
    finish('not null');
    await assert.rejects(install, (e) => e.code === 'contract_violation');
    assert.equal(store.getState().status, 'error');
    assert.equal(core.listening('updater:progress'), 0);
  });

  it('the quiet check a moment after start tells only of a newer version and never of failures', async () => {
    const timers = { pending: [], setTimeout(fn, ms) { this.pending.push([fn, ms]); return this.pending.length; }, clearTimeout() {} };
    const told = [];
    const run = async (answer) => {
      const core = fakeCore({ updater_check: answer });
      const store = createUpdaterStore({ invoke: core.invoke, listen: core.listen, isDesktop: () => true, log: quiet });
      timers.pending = [];
      scheduleBackgroundCheck(store, { timers, isDesktop: () => true, notify: (v) => told.push(v) });
      assert.equal(timers.pending[0][1], 5000);
      timers.pending[0][0]();
      await new Promise((r) => setImmediate(r));
    };
    await run(() => INFO);
    await run(() => ({ ...INFO, available: false }));
    await run(() => { throw new Error('offline'); });
    assert.deepEqual(told, ['0.4.0']);
  });
});

describe('updater texts', () => {
  it('both languages have the same keys and name no macOS thing', () => {
    const keys = (o) => Object.entries(o).map(([k, v]) => (typeof v === 'object' ? `${k}{${keys(v)}}` : k)).sort().join(',');
    assert.equal(keys(updaterTexts.vi), keys(updaterTexts.en));
    for (const locale of ['vi', 'en']) {
      const walk = (v) => (typeof v === 'string' ? [v] : Object.values(v).flatMap(walk));
      for (const text of walk(updaterTexts[locale])) assert.doesNotMatch(text, MAC_WORDS, text);
    }
    assert.match(updaterTexts.en.unsaved, /Save \(Ctrl\+S\)/);
  });
});
