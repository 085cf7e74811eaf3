// The assistant's preferences (provider, tool order, models, bridge engine),
// the move of older stored settings, and the move of an old plain Gemini key
// into the keyring.
import { aiModel, aiProvider, DIRECT_KEYS } from '../prefs/keys.js';
import { normaliseMachineOrder } from '../invoke-core/ai/machine.js';
import { GEMINI_KEY, secureStoreSet } from '../invoke-core/secure-store.js';

export const PROVIDERS = Object.freeze(['nubo', 'machine', 'gemini', 'bridge']);
export const GEMINI_TEXT_MODELS = Object.freeze(['gemini-2.5-flash', 'gemini-2.5-pro']);
export const GEMINI_IMAGE_MODELS = Object.freeze(['gemini-2.0-flash-preview-image-generation', 'gemini-2.5-flash-image-preview']);
export const BRIDGE_ENGINES = Object.freeze(['auto', 'claude', 'codex', 'gemini']);

export const DEFAULT_AI_PREFERENCES = Object.freeze({
  provider: 'nubo',
  machineOrder: Object.freeze(['codex', 'claude']),
  geminiTextModel: GEMINI_TEXT_MODELS[0],
  geminiImageModel: GEMINI_IMAGE_MODELS[0],
  bridgeEngine: 'auto',
});

const pick = (values, value, fallback) => (values.includes(value) ? value : fallback);
const OLD_PROVIDER_NAMES = { local: 'machine', 'codex-bridge': 'machine' };

/** Preferences from loose fields: unknown values fall back to the defaults. */
export function normaliseAiPreferences(raw = {}) {
  const r = raw && typeof raw === 'object' ? raw : {};
  const provider = OLD_PROVIDER_NAMES[r.provider] ?? r.provider;
  return {
    provider: pick(PROVIDERS, provider, DEFAULT_AI_PREFERENCES.provider),
    machineOrder: normaliseMachineOrder(r.machineOrder),
    geminiTextModel: pick(GEMINI_TEXT_MODELS, r.geminiTextModel ?? r.geminiText, DEFAULT_AI_PREFERENCES.geminiTextModel),
    geminiImageModel: pick(GEMINI_IMAGE_MODELS, r.geminiImageModel ?? r.geminiImage, DEFAULT_AI_PREFERENCES.geminiImageModel),
    bridgeEngine: pick(BRIDGE_ENGINES, r.bridgeEngine, DEFAULT_AI_PREFERENCES.bridgeEngine),
  };
}

function storage() {
  return globalThis.localStorage;
}

function readText(store, key) {
  try {
    return store?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function parseObject(text) {
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

/** Fields of the oldest entry: older provider names and `backend` map to today's. */
function fromOldestEntry(old) {
  let provider = old.provider;
  if (provider === 'local' || provider === 'codex-bridge') provider = 'machine';
  if (old.backend === 'gemini-api') provider = 'gemini';
  if (old.backend === 'codex-bridge') provider = 'machine';
  return { ...old, provider };
}

/**
 * Reads the preferences. When neither key exists they are taken once from the
 * older entry "nubo.ai.preferences.v2" (written to the new keys, the old entry
 * then removed), else from "nubo_album_ai_provider_config_v1" (which keeps any
 * key it holds until that key has been moved to the keyring).
 */
export function readAiPreferences(store = storage(), log = console) {
  const hasNew = readText(store, aiProvider.storageKey) !== null || readText(store, aiModel.storageKey) !== null;
  if (!hasNew) {
    const v2 = parseObject(readText(store, DIRECT_KEYS.oldAiPreferences.key));
    const v1 = v2 ? null : parseObject(readText(store, DIRECT_KEYS.oldAiProviderConfig.key));
    if (v2 || v1) {
      const prefs = normaliseAiPreferences(v2 ?? fromOldestEntry(v1));
      try {
        writeAiPreferences(prefs);
        if (v2) store.removeItem(DIRECT_KEYS.oldAiPreferences.key);
        // An entry holding a key stays untouched until the key is in the keyring.
        else if (typeof v1.geminiApiKey !== 'string' || v1.geminiApiKey.trim() === '') store.removeItem(DIRECT_KEYS.oldAiProviderConfig.key);
      } catch (error) {
        log.warn?.('The older AI settings could not be moved', error);
      }
      return prefs;
    }
  }
  const model = aiModel.get() ?? {};
  return normaliseAiPreferences({
    provider: aiProvider.get(),
    machineOrder: model.machineOrder,
    geminiTextModel: model.geminiText,
    geminiImageModel: model.geminiImage,
    bridgeEngine: model.bridgeEngine,
  });
}

/** Writes the preferences; a failed write throws (the value stays in memory for this run). */
export function writeAiPreferences(prefs) {
  const p = normaliseAiPreferences(prefs);
  let failure = null;
  try {
    aiProvider.set(p.provider);
  } catch (error) {
    failure = error;
  }
  try {
    aiModel.set({ machineOrder: p.machineOrder, geminiText: p.geminiTextModel, geminiImage: p.geminiImageModel, bridgeEngine: p.bridgeEngine });
  } catch (error) {
    failure = error;
  }
  if (failure) throw failure;
  return p;
}

let moving = null;

/**
 * Moves an old plain Gemini key into the keyring and deletes the plain copy.
 * Answers 'none' (nothing to move), 'moved', 'outside' (not in the desktop
 * app: kept until it runs there) or 'failed' (kept; tried again next time).
 * One move runs at a time.
 */
export function moveOldGeminiKey({ desktop, store = storage(), setSecret = secureStoreSet, log = console } = {}) {
  if (moving) return moving;
  moving = (async () => {
    const key = DIRECT_KEYS.oldAiProviderConfig.key;
    const text = readText(store, key);
    if (text === null) return 'none';
    const old = parseObject(text);
    if (!old) return 'failed';
    const secret = typeof old.geminiApiKey === 'string' ? old.geminiApiKey.trim() : '';
    if (!secret) return 'none';
    if (!desktop) return 'outside';
    try {
      await setSecret(GEMINI_KEY, secret);
    } catch (error) {
      log.warn?.('The old Gemini key could not be moved to the keyring', error?.code ?? 'error');
      return 'failed';
    }
    // The entry's other settings move first (when nothing newer is stored), then the plain copy goes.
    readAiPreferences(store, log);
    try {
      store.removeItem(key);
    } catch (error) {
      log.warn?.('The plain copy of the old Gemini key could not be deleted', error);
      return 'failed';
    }
    return 'moved';
  })().finally(() => {
    moving = null;
  });
  return moving;
}
