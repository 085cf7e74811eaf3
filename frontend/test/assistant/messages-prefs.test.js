// The status line's sentence for every error kind, the buttons it offers,
// the Linux wording of the texts, the AI preferences with the move of older
// entries, and the move of an old plain key into the keyring.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { AiError, AI_ERROR_KINDS } from '../../src/invoke-core/ai/errors.js';
import { aiErrorMessage, technicalTooltip } from '../../src/assistant/messages.js';
import { assistantTexts } from '../../src/assistant/texts.js';
import { moveOldGeminiKey, readAiPreferences, writeAiPreferences, DEFAULT_AI_PREFERENCES } from '../../src/assistant/preferences.js';
import { createAiProvider } from '../../src/assistant/providers.js';
import { setPreferenceEnvironment } from '../../src/prefs/store.js';
import { FakeStorage } from '../support/fake-storage.js';
import { readSvgAnswer } from '../../src/assistant/tools/ornament/ornament.js';
import { HEAVY_DRAWINGS } from '../svg/heavy-drawings.js';

const err = (kind, provider, extra = {}) => new AiError(kind, extra.detail ?? 'tech', { provider, ...extra });

test('every kind has a sentence in both languages, and the hosted, bridge and HTTP variants read as written', () => {
  for (const locale of ['en', 'vi']) {
    for (const kind of AI_ERROR_KINDS) {
      for (const provider of ['nubo', 'machine', 'gemini', 'bridge', null]) {
        const { text } = aiErrorMessage(err(kind, provider), locale);
        assert.ok(text && !/\{\w+\}/.test(text), `${locale} ${kind} ${provider}: ${text}`);
      }
    }
  }
  const cases = [
    [err('server', 'gemini', { status: 503 }), 'Google Gemini had a server error (HTTP 503). Try again later.'],
    [err('server', 'gemini'), 'Google Gemini had a server error. Try again later.'],
    [err('http', 'bridge', { status: 422 }), 'Studio Mac via bridge returned an error (HTTP 422).'],
    [err('timeout', 'bridge'), 'Studio Mac via bridge did not answer in time.'],
    [err('not-configured', 'gemini'), 'Google Gemini is not set up. Add an API key in Settings.'],
    [err('not-configured', 'nubo'), 'The AI server is temporarily unavailable. Try again later.'],
    // the server refused the session (401): it expired; the core found none: never signed in
    [err('not-signed-in', 'nubo', { status: 401 }), 'Your session expired. Sign in to your Nubo account again to use AI.'],
    [err('not-signed-in', 'nubo'), 'This computer is not signed in to a Nubo account. Sign in to your Nubo account to use Nubo AI, or choose another AI in Settings.'],
    [err('network', 'nubo'), 'Connection lost or timed out — result uncertain, please refresh your wallet to check your balance before retrying.'],
    [err('network', 'bridge'), 'Could not reach the studio Mac. Check the network, that the Mac is on and that Nubo AI Bridge is running.'],
    [err('timeout', 'machine'), 'AI signed in on this computer did not answer in time.'],
    [err('cancelled', 'gemini'), 'Cancelled. Nothing changed.'],
    [err('too-large', 'nubo'), 'The request is too large for Nubo AI. Send fewer images or a shorter description.'],
    [err('cli-missing', 'machine'), 'Neither Codex nor Claude Code is on this computer. Install one, then press Check again in Settings.'],
  ];
  for (const [error, text] of cases) assert.equal(aiErrorMessage(error, 'en').text, text);
});

test('an ornament answer over the drawing budget says what is too much, in both languages', () => {
  let refused;
  try {
    readSvgAnswer(HEAVY_DRAWINGS.find(([name]) => /text/.test(name))[1], 'gemini');
  } catch (error) {
    refused = error;
  }
  assert.equal(refused.kind, 'invalid-response');
  assert.equal(aiErrorMessage(refused, 'en').text,
    'Google Gemini drew an ornament too complex for Nubo Album to draw: one of its texts is longer than 1,000 characters. Nothing was inserted; ask for a simpler one.');
  assert.equal(aiErrorMessage(refused, 'vi').text,
    'Google Gemini vẽ một họa tiết quá phức tạp để Nubo Album hiển thị: một đoạn chữ trong hình vẽ dài hơn 1.000 ký tự. Không có gì được chèn; hãy yêu cầu một họa tiết đơn giản hơn.');
  assert.match(aiErrorMessage(refused, 'en').detail, /^The SVG is not usable: The drawing is too complex to draw: Characters in one text element: more than 1000$/);
});

test('credit amounts in the hosted messages use the wallet number format', () => {
  const n = aiErrorMessage(err('insufficient-credits', 'nubo', { requiredTenths: 40, balanceTenths: 12 }), 'en').text;
  assert.match(n, /^Not enough AI credits \(needs 4, balance 1\.2\)\. Top up to continue\.$/);
  assert.match(aiErrorMessage(err('insufficient-credits', 'nubo', { requiredTenths: 40 }), 'en').text, /^Not enough AI credits \(needs 4\)\./);
  assert.match(aiErrorMessage(err('upstream-refunded', 'nubo', { refundedTenths: 20 }), 'en').text, /^AI encountered an issue; 2 credits were/);
  assert.match(aiErrorMessage(err('timeout', 'nubo', { balanceTenths: 115 }), 'en').text, /wallet refreshed \(balance 11\.5\)/);
});

test('buttons: Open Settings for settings kinds off the hosted provider, Top up for hosted credits; detail only as tooltip', () => {
  const settingsKinds = ['not-configured', 'invalid-key', 'network', 'quota', 'cli-missing', 'not-signed-in', 'image-needs-codex', 'not-paired'];
  for (const kind of AI_ERROR_KINDS) {
    for (const provider of ['nubo', 'machine', 'gemini', 'bridge']) {
      const { action, text, detail } = aiErrorMessage(err(kind, provider, { detail: 'secret-ish technical words' }), 'en');
      const expected = kind === 'insufficient-credits' && provider === 'nubo' ? 'topup' : settingsKinds.includes(kind) && provider !== 'nubo' ? 'settings' : null;
      assert.equal(action, expected, `${kind} ${provider}`);
      assert.ok(!text.includes('secret-ish'), 'the technical detail never goes into the sentence');
      assert.equal(technicalTooltip(detail, 'en'), 'Technical detail: secret-ish technical words');
    }
  }
});

test('no shipped text keeps "this Mac", Keychain, ⌘ or the ChatGPT app', () => {
  const walk = (v) => (typeof v === 'string' ? [v] : Array.isArray(v) ? v.flatMap(walk) : v && typeof v === 'object' ? Object.values(v).flatMap(walk) : []);
  for (const locale of ['en', 'vi']) {
    for (const text of walk(assistantTexts[locale])) {
      assert.doesNotMatch(text, /this Mac|your Mac|máy Mac này|máy Mac của bạn|Keychain|macOS|⌘|ChatGPT app|ứng dụng ChatGPT/i, text);
    }
  }
  assert.equal(assistantTexts.en.settings.keySaved, 'Key saved in the keyring');
  // Both languages say the same things, with the same placeholders.
  const shape = (v) => (typeof v === 'string' ? (v.match(/\{\w+\}/g) ?? []).sort().join() : Array.isArray(v) ? v.map(shape) : Object.fromEntries(Object.entries(v).map(([k, x]) => [k, shape(x)])));
  assert.deepEqual(shape(assistantTexts.vi), shape(assistantTexts.en));
  assert.equal(assistantTexts.vi.groups.device, 'Trên máy tính này');
});

let storage;
beforeEach(() => {
  storage = new FakeStorage();
  setPreferenceEnvironment({ storage, target: new EventTarget(), log: { warn() {} } });
});

test('preferences: defaults, unknown values fall back, changes are stored under the two keys', () => {
  assert.deepEqual(readAiPreferences(storage), { ...DEFAULT_AI_PREFERENCES, machineOrder: ['codex', 'claude'] });
  storage.setItem('nubo.ai.provider', 'bridge');
  storage.setItem('nubo.ai.model', JSON.stringify({ machineOrder: ['claude', 'gpt', 'claude'], geminiText: 'gemini-2.5-pro', geminiImage: 'dall-e', bridgeEngine: 'claude' }));
  assert.deepEqual(readAiPreferences(storage), {
    provider: 'bridge', machineOrder: ['claude', 'codex'], geminiTextModel: 'gemini-2.5-pro',
    geminiImageModel: 'gemini-2.0-flash-preview-image-generation', bridgeEngine: 'claude',
  });
  storage.setItem('nubo.ai.provider', 'openai');
  assert.equal(readAiPreferences(storage).provider, 'nubo');
  writeAiPreferences({ ...DEFAULT_AI_PREFERENCES, provider: 'gemini', geminiImageModel: 'gemini-2.5-flash-image-preview' });
  assert.equal(storage.getItem('nubo.ai.provider'), 'gemini');
  assert.deepEqual(JSON.parse(storage.getItem('nubo.ai.model')), {
    machineOrder: ['codex', 'claude'], geminiText: 'gemini-2.5-flash', geminiImage: 'gemini-2.5-flash-image-preview', bridgeEngine: 'auto',
  });
  storage.failWrites = true;
  assert.throws(() => writeAiPreferences({ ...DEFAULT_AI_PREFERENCES, provider: 'machine' }));
  assert.equal(readAiPreferences(storage).provider, 'machine', 'a failed write applies until the app closes');
});

test('older entries are read once into the new keys and removed; old provider names map', () => {
  const cases = [
    [{ 'nubo.ai.preferences.v2': { provider: 'gemini', geminiTextModel: 'gemini-2.5-pro', bridgeEngine: 'codex' } }, { provider: 'gemini', geminiTextModel: 'gemini-2.5-pro', bridgeEngine: 'codex' }],
    [{ nubo_album_ai_provider_config_v1: { provider: 'local' } }, { provider: 'machine' }],
    [{ nubo_album_ai_provider_config_v1: { provider: 'codex-bridge' } }, { provider: 'machine' }],
    [{ nubo_album_ai_provider_config_v1: { provider: 'nubo', backend: 'gemini-api' } }, { provider: 'gemini' }],
    [{ nubo_album_ai_provider_config_v1: { backend: 'codex-bridge' } }, { provider: 'machine' }],
    [{ 'nubo.ai.preferences.v2': { provider: 'bridge' }, nubo_album_ai_provider_config_v1: { provider: 'local' } }, { provider: 'bridge' }],
  ];
  for (const [entries, expected] of cases) {
    storage = new FakeStorage(Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, JSON.stringify(v)])));
    setPreferenceEnvironment({ storage, target: new EventTarget() });
    const prefs = readAiPreferences(storage);
    for (const [k, v] of Object.entries(expected)) assert.equal(prefs[k], v, `${JSON.stringify(entries)} ${k}`);
    assert.equal(storage.getItem('nubo.ai.provider'), expected.provider);
    assert.equal(storage.getItem('nubo.ai.preferences.v2'), null);
    if (!entries['nubo.ai.preferences.v2']) assert.equal(storage.getItem('nubo_album_ai_provider_config_v1'), null);
    // Once moved, the new keys win.
    storage.setItem('nubo.ai.provider', 'nubo');
    assert.equal(readAiPreferences(storage).provider, 'nubo');
  }
});

test('an old plain Gemini key moves into the keyring and the plain copy is deleted; it stays only when it cannot move yet', async () => {
  const entry = (extra = {}) => JSON.stringify({ provider: 'local', geminiApiKey: '  AIza-old-key  ', ...extra });
  // Reading the preferences moves the settings and leaves the entry with the key untouched (never written anew).
  storage.setItem('nubo_album_ai_provider_config_v1', entry());
  assert.equal(readAiPreferences(storage).provider, 'machine');
  assert.equal(storage.getItem('nubo_album_ai_provider_config_v1'), entry());

  const stored = [];
  assert.equal(await moveOldGeminiKey({ desktop: false, store: storage, setSecret: async (k, v) => stored.push([k, v]) }), 'outside');
  assert.equal(stored.length, 0);
  assert.notEqual(storage.getItem('nubo_album_ai_provider_config_v1'), null);

  const failing = async () => { throw Object.assign(new Error('Keychain write failed: 5'), { code: 'keychain' }); };
  assert.equal(await moveOldGeminiKey({ desktop: true, store: storage, setSecret: failing, log: { warn() {} } }), 'failed');
  assert.notEqual(storage.getItem('nubo_album_ai_provider_config_v1'), null, 'kept for the next try');

  assert.equal(await moveOldGeminiKey({ desktop: true, store: storage, setSecret: async (k, v) => stored.push([k, v]) }), 'moved');
  assert.deepEqual(stored, [['geminiApiKey', 'AIza-old-key']]);
  assert.equal(storage.getItem('nubo_album_ai_provider_config_v1'), null);
  assert.equal(await moveOldGeminiKey({ desktop: true, store: storage, setSecret: failing }), 'none');

  // A move before the settings were read takes the entry's settings along.
  storage = new FakeStorage({ nubo_album_ai_provider_config_v1: entry({ backend: 'gemini-api' }) });
  setPreferenceEnvironment({ storage, target: new EventTarget() });
  assert.equal(await moveOldGeminiKey({ desktop: true, store: storage, setSecret: async () => null }), 'moved');
  assert.equal(storage.getItem('nubo_album_ai_provider_config_v1'), null);
  assert.equal(storage.getItem('nubo.ai.provider'), 'gemini');

  // One move at a time: a second call while the first runs shares it.
  storage.setItem('nubo_album_ai_provider_config_v1', entry());
  let release;
  const slow = () => new Promise((r) => { release = r; });
  const a = moveOldGeminiKey({ desktop: true, store: storage, setSecret: slow });
  const b = moveOldGeminiKey({ desktop: true, store: storage, setSecret: slow });
  assert.equal(a, b);
  await new Promise((r) => setImmediate(r));
  release();
  assert.equal(await a, 'moved');
  storage.setItem('nubo_album_ai_provider_config_v1', '{broken');
  assert.equal(await moveOldGeminiKey({ desktop: true, store: storage }), 'failed', 'an unreadable entry is a failed move');
});

test('providers: hosted text and images are refused, images must be JPEG, PNG or WebP, errors name the provider', async () => {
  const nubo = createAiProvider({ ...DEFAULT_AI_PREFERENCES }, { hosted: { run: async () => ({ result: {} }) } });
  await assert.rejects(nubo.generateText('x'), { kind: 'refused', detail: 'Nubo AI Proxy supports structured album actions only', provider: 'nubo' });
  await assert.rejects(nubo.generateImage('x'), { detail: 'Nubo AI Proxy generates vector SVG ornaments only' });
  const seen = [];
  const gemini = createAiProvider({ ...DEFAULT_AI_PREFERENCES, provider: 'gemini' }, {
    gemini: { text: async (model, prompt, o) => { seen.push([model, o.json]); return 'Chào'; }, image: async () => { throw new TypeError('Failed to fetch'); } },
  });
  await assert.rejects(gemini.generateText('x', { images: [{ mimeType: 'image/heic', base64: 'AA==' }] }),
    { kind: 'unexpected', detail: 'Images must be JPEG, PNG or WebP, got image/heic', provider: 'gemini' });
  assert.deepEqual(await gemini.generateText('x', { json: true }), { value: 'Chào', provider: 'gemini', model: 'gemini-2.5-flash' });
  assert.deepEqual(seen, [['gemini-2.5-flash', true]]);
  await assert.rejects(gemini.generateImage('x', { width: 10, height: 10 }), { kind: 'network', provider: 'gemini' });
  const jobs = [];
  const bridge = createAiProvider({ ...DEFAULT_AI_PREFERENCES, provider: 'bridge', bridgeEngine: 'claude' }, {
    bridge: async (job) => { jobs.push(job); return { value: { base64: 'AA==', mimeType: 'image/png' }, model: 'Codex' }; },
  });
  assert.deepEqual((await bridge.generateImage('Hoa', { width: 100, height: 50, transparent: true })).value, { base64: 'AA==', mimeType: 'image/png' });
  assert.deepEqual([jobs[0].kind, jobs[0].width, jobs[0].transparent], ['image', 100, true]);
});
