import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  setPreferenceEnvironment,
  definePreference,
  getPreference,
  setPreference,
  subscribePreference,
  PREFERENCE_CHANGED,
  uiLocale,
  uiRailLabelMode,
  uiCurationMode,
  uiSurfaceTone,
  uiCanvasBackdrop,
  telemetryUsageEnabled,
  aiProvider,
  aiModel,
  browserThumbSize,
  albumOverviewTileSize,
  autoDesignTemplateLibraries,
  STORED_KEYS,
  applyAppearance,
  startAppearance,
  NO_TRANSITION_CSS,
  setUsageStatisticsEnabled,
  readRecentMenuClearedAtMs,
  readLibraryThumbSize,
} from '../../src/prefs/index.js';
import { setLocale, currentLocale, startMenuLocaleSync } from '../../src/i18n/index.js';
import { FakeStorage, recordingLog } from '../support/fake-storage.js';
import { installFakeNative, removeNative, CommandFailure } from '../support/fake-native.js';

let storage;
let target;
let log;
let fake = null;
beforeEach(() => {
  storage = new FakeStorage();
  target = new EventTarget();
  log = recordingLog();
  setPreferenceEnvironment({ storage, target, log });
});
afterEach(() => {
  fake?.restore();
  fake = null;
  removeNative();
  setPreferenceEnvironment();
});

const flush = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((r) => setImmediate(r));
};

describe('defaults and stored values', () => {
  test('with nothing stored: Vietnamese, icons, default tone and backdrop, usage statistics on', () => {
    assert.equal(uiLocale.get(), 'vi');
    assert.equal(uiRailLabelMode.get(), 'icon');
    assert.equal(uiCurationMode.get(), false);
    assert.equal(uiSurfaceTone.get(), 'default');
    assert.equal(uiCanvasBackdrop.get(), 'default');
    assert.equal(telemetryUsageEnabled.get(), true);
    assert.equal(aiProvider.get(), null);
    assert.equal(aiModel.get(), null);
    assert.equal(browserThumbSize.get(), 80);
    assert.equal(albumOverviewTileSize.get(), 168);
    assert.deepEqual(autoDesignTemplateLibraries.get(), ['kelo', 'phong-su', 'truyen-thong', 'co-ban']);
  });

  const decoded = [
    [browserThumbSize, '500', 260], [browserThumbSize, 'abc', 80], [browserThumbSize, '63.4', 64],
    [browserThumbSize, '100.6', 101], [browserThumbSize, '', 80], [browserThumbSize, ' ', 80],
    [albumOverviewTileSize, '1000', 560], [albumOverviewTileSize, '-5', 120], [albumOverviewTileSize, '300', 300],
    [telemetryUsageEnabled, 'yes', true], [telemetryUsageEnabled, '0', false], [telemetryUsageEnabled, '1', true],
    [uiCurationMode, '1', true], [uiCurationMode, 'true', false], [uiCurationMode, '0', false],
    [uiLocale, 'en', 'en'], [uiLocale, 'fr', 'vi'], [uiLocale, 'EN', 'vi'],
    [uiRailLabelMode, 'both', 'both'], [uiRailLabelMode, 'icons', 'icon'],
    [uiSurfaceTone, 'darker', 'darker'], [uiCanvasBackdrop, 'lightGray', 'lightGray'], [uiCanvasBackdrop, 'grey', 'default'],
    [aiProvider, '   ', null], [aiProvider, 'gemini', 'gemini'],
    [aiModel, '[1,2]', null], [aiModel, '{bad', null], [aiModel, '{"gemini":"flash"}', { gemini: 'flash' }],
    [autoDesignTemplateLibraries, 'kelo, xyz ,co-ban,kelo', ['kelo', 'co-ban']],
    [autoDesignTemplateLibraries, 'xyz,,', ['kelo', 'phong-su', 'truyen-thong', 'co-ban']],
  ];
  for (const [pref, text, value] of decoded) {
    test(`${pref.storageKey} stored as ${JSON.stringify(text)} reads as ${JSON.stringify(value)}`, () => {
      storage.setItem(pref.storageKey, text);
      assert.deepEqual(pref.get(), value);
    });
  }

  test('a decoded record keeps its identity while the stored text is unchanged', () => {
    storage.setItem('nubo.ai.model', '{"a":1}');
    assert.equal(aiModel.get(), aiModel.get());
  });

  test('the stored key list has every key once', () => {
    assert.equal(new Set(STORED_KEYS).size, STORED_KEYS.length);
    assert.ok(STORED_KEYS.includes('fc.locale'));
    assert.ok(STORED_KEYS.includes('nubo_curated_template_picks_v1'));
    assert.equal(STORED_KEYS.length, 24);
  });

  test('direct keys: recent-menu clear time and library thumbnails', () => {
    assert.equal(readRecentMenuClearedAtMs(log, storage), 0);
    storage.setItem('nubo.recentMenuClearedAtMs', '1700000000000');
    assert.equal(readRecentMenuClearedAtMs(log, storage), 1_700_000_000_000);
    storage.setItem('nubo.recentMenuClearedAtMs', 'later');
    assert.equal(readRecentMenuClearedAtMs(log, storage), 0);
    assert.equal(readLibraryThumbSize(log, storage), 168);
    storage.setItem('nubo.library.thumbSize', '20');
    assert.equal(readLibraryThumbSize(log, storage), 64);
  });
});

describe('the preference store', () => {
  test('a bad id is a programming error', () => {
    for (const id of ['locale', '1ui.x', 'ui.', '.x', 'ui x.y']) {
      assert.throws(() => definePreference({ id, storageKey: 'k', defaultValue: 1, decode: Number }), {
        message: `Preference key ${id} must be <area>.<name>`,
      });
    }
    assert.doesNotThrow(() => definePreference({ id: 'UI-x.some_name.v2', storageKey: 'k', defaultValue: 1, decode: Number }));
  });

  test('unreadable storage gives the default and is logged once per key', () => {
    storage.failReads = true;
    assert.equal(browserThumbSize.get(), 80);
    assert.equal(browserThumbSize.get(), 80);
    assert.equal(uiLocale.get(), 'vi');
    assert.deepEqual(log.lines, [
      ['warn', 'Preference nubo.browser.thumbSize is unreadable; using its default'],
      ['warn', 'Preference fc.locale is unreadable; using its default'],
    ]);
  });

  test('a failed write keeps the value in memory, passes the error on and still announces the change', () => {
    const seen = [];
    target.addEventListener(PREFERENCE_CHANGED, (e) => seen.push(e.detail));
    storage.failWrites = true;
    assert.throws(() => uiRailLabelMode.set('text'), { name: 'QuotaExceededError' });
    assert.equal(uiRailLabelMode.get(), 'text');
    assert.deepEqual(seen, ['nubo.railLabelMode']);
    storage.failWrites = false;
    uiRailLabelMode.set('both');
    assert.equal(storage.getItem('nubo.railLabelMode'), 'both');
    storage.setItem('nubo.railLabelMode', 'icon');
    assert.equal(uiRailLabelMode.get(), 'icon', 'the memory value is forgotten after a good write');
  });

  test('encoding: booleans as 1/0, none removes the key, sizes clamped', () => {
    telemetryUsageEnabled.set(false);
    assert.equal(storage.getItem('nubo.telemetry.usageEnabled'), '0');
    uiCurationMode.set(true);
    assert.equal(storage.getItem('nubo.curationMode'), '1');
    aiProvider.set('machine');
    aiProvider.set(' ');
    assert.equal(storage.getItem('nubo.ai.provider'), null);
    browserThumbSize.set(1000);
    assert.equal(storage.getItem('nubo.browser.thumbSize'), '260');
  });

  test('the six registered preferences are reached by id', () => {
    setPreference('ui.locale', 'en');
    assert.equal(getPreference('ui.locale'), 'en');
    for (const id of ['ui.railLabelMode', 'ui.curationMode', 'ai.provider', 'ai.model', 'telemetry.usageEnabled']) {
      assert.doesNotThrow(() => getPreference(id));
    }
    assert.throws(() => getPreference('ui.surfaceTone'), /Unknown preference/);
  });

  test('observers hear their own key from this page and from other documents', () => {
    let calls = 0;
    const off = subscribePreference('ui.locale', () => { calls += 1; });
    setPreference('ui.locale', 'en');
    uiRailLabelMode.set('text');
    target.dispatchEvent(Object.assign(new Event('storage'), { key: 'fc.locale' }));
    target.dispatchEvent(Object.assign(new Event('storage'), { key: 'nubo.curationMode' }));
    target.dispatchEvent(Object.assign(new Event('storage'), { key: null }));
    off();
    setPreference('ui.locale', 'vi');
    assert.equal(calls, 3);
  });
});

describe('language and the native menu', () => {
  test('when storage refuses writes, English still applies for the run and the menu switches', async () => {
    fake = installFakeNative({ set_menu_locale: () => null });
    const stop = startMenuLocaleSync({ log });
    storage.failWrites = true;
    setLocale('en', log);
    assert.equal(currentLocale(), 'en');
    await flush();
    stop();
    assert.deepEqual(fake.log.map((e) => e.args), [{ locale: 'vi' }, { locale: 'en' }]);
    assert.deepEqual(log.lines, [['error', 'Could not store the interface language']]);
  });

  test('a change from another document re-sends the language; an unchanged value does not', async () => {
    fake = installFakeNative({ set_menu_locale: () => null });
    const stop = startMenuLocaleSync({ log });
    storage.setItem('fc.locale', 'en');
    target.dispatchEvent(Object.assign(new Event('storage'), { key: 'fc.locale' }));
    target.dispatchEvent(Object.assign(new Event('storage'), { key: 'fc.locale' }));
    await flush();
    stop();
    assert.deepEqual(fake.log.map((e) => e.args.locale), ['vi', 'en']);
  });

  test('a failing menu switch is logged and the language still changes', async () => {
    fake = installFakeNative({ set_menu_locale: () => { throw new CommandFailure('internal', 'Menu state is poisoned'); } });
    const stop = startMenuLocaleSync({ log });
    setLocale('en', log);
    await flush();
    stop();
    assert.equal(currentLocale(), 'en');
    assert.deepEqual(log.lines, [
      ['error', 'Could not switch the native menu language'],
      ['error', 'Could not switch the native menu language'],
    ]);
  });

  test('outside the desktop app nothing is sent', async () => {
    const stop = startMenuLocaleSync({ log, send: () => assert.fail('not sent') });
    setLocale('en', log);
    await flush();
    stop();
  });

  test('an unknown language is a programming error', () => {
    assert.throws(() => setLocale('fr'), /Unknown interface language fr/);
  });
});

describe('usage statistics switch', () => {
  test('stores the switch, then tells the native side; both failures are ignored', async () => {
    fake = installFakeNative({ telemetry_set_enabled: () => { throw new CommandFailure('io', 'Cannot create telemetry folder'); } });
    storage.failWrites = true;
    await setUsageStatisticsEnabled(false);
    assert.equal(telemetryUsageEnabled.get(), false);
    assert.deepEqual(fake.log.map((e) => [e.command, e.args]), [['telemetry_set_enabled', { enabled: false }]]);
  });
});

function fakeDocument() {
  const attributes = new Map();
  const head = [];
  let layouts = 0;
  const root = {
    getAttribute: (n) => (attributes.has(n) ? attributes.get(n) : null),
    setAttribute: (n, v) => attributes.set(n, String(v)),
    get offsetHeight() {
      layouts += 1;
      return 0;
    },
  };
  return {
    documentElement: root,
    head: { appendChild: (el) => head.push(el) },
    createElement: () => {
      const el = { textContent: '', remove: () => head.splice(head.indexOf(el), 1) };
      return el;
    },
    attributes,
    headNodes: head,
    layouts: () => layouts,
  };
}

describe('appearance', () => {
  test('the palette changes in one frame with transitions off, and a repeat does nothing', () => {
    const doc = fakeDocument();
    const frames = [];
    storage.setItem('nubo.surfaceTone', 'darker');
    assert.equal(applyAppearance(doc, (fn) => frames.push(fn)), true);
    assert.equal(doc.attributes.get('data-surface-tone'), 'darker');
    assert.equal(doc.attributes.get('data-canvas-backdrop'), 'default');
    assert.deepEqual(doc.headNodes.map((n) => n.textContent), [NO_TRANSITION_CSS]);
    assert.equal(doc.layouts(), 1, 'a layout is forced while transitions are off');
    frames.shift()();
    assert.equal(doc.headNodes.length, 0, 'the style goes on the next frame');
    assert.equal(applyAppearance(doc, (fn) => frames.push(fn)), false);
    assert.equal(frames.length, 0);
  });

  test('follows changes of either preference', () => {
    const doc = fakeDocument();
    const stop = startAppearance(doc, (fn) => fn());
    uiCanvasBackdrop.set('black');
    assert.equal(doc.attributes.get('data-canvas-backdrop'), 'black');
    storage.setItem('nubo.surfaceTone', 'lighter');
    target.dispatchEvent(Object.assign(new Event('storage'), { key: 'nubo.surfaceTone' }));
    assert.equal(doc.attributes.get('data-surface-tone'), 'lighter');
    stop();
    uiCanvasBackdrop.set('white');
    assert.equal(doc.attributes.get('data-canvas-backdrop'), 'black');
  });
});
