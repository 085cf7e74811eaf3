// Hosted runs on Nubo AI: one metered album action through `ai_proxy_run`.
// A request that may have reached the server (a lost connection, a server
// fault that was not refunded) keeps its idempotency key for ten minutes, so
// a retry of the same request is recognised and not charged twice.
import { AiError, foldAiError, RequestCancelledError } from '../invoke-core/ai/errors.js';
import { raceAbort, throwIfCancelled } from '../invoke-core/ai/timeout.js';
import { aiProxyRun } from '../invoke-core/ai/proxy.js';
import { NativeError } from '../invoke-core/native-error.js';

export const KEY_MEMORY_MS = 10 * 60 * 1000;
export const KEY_MEMORY_LIMIT = 64;
export const WALLET_WAIT_MS = 3000;

const hex8 = (n) => (n >>> 0).toString(16).padStart(8, '0');

/** FNV-1a over the UTF-16 code units (offset basis 2166136261, prime 16777619). */
export function fnv1a32(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

/** The second hash: from 16777619, h = (h XOR (c + i)) × 2246822507 for each code unit c at index i. */
export function mix32(text) {
  let h = 16777619;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i) + i;
    h = Math.imul(h, 2246822507);
  }
  return h >>> 0;
}

/** The text a request is known by: "action:{input as JSON}", or the action alone. */
export function fingerprintText(action, input) {
  let json;
  try {
    json = JSON.stringify(input);
  } catch {
    json = undefined;
  }
  return typeof json === 'string' ? `${action}:${json}` : String(action);
}

/**
 * action + ":" + the lower-case hex SHA-256 of the request text; where no
 * digest facility exists, the two 32-bit hashes of the same text instead.
 */
export async function requestFingerprint(action, input, subtle = globalThis.crypto?.subtle) {
  const text = fingerprintText(action, input);
  if (subtle && typeof subtle.digest === 'function') {
    try {
      const digest = new Uint8Array(await subtle.digest('SHA-256', new TextEncoder().encode(text)));
      return `${action}:${[...digest].map((b) => b.toString(16).padStart(2, '0')).join('')}`;
    } catch {
      // falls through to the hashes below
    }
  }
  return `${action}:${hex8(fnv1a32(text))}${hex8(mix32(text))}`;
}

/** A new idempotency key: a random UUID, else "air-{ms}-{10 base-36 characters}". */
export function newIdempotencyKey(cryptoApi = globalThis.crypto, now = Date.now, random = Math.random) {
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  let tail = '';
  while (tail.length < 10) tail += Math.floor(random() * 36).toString(36);
  return `air-${now()}-${tail}`;
}

/** Keys remembered by fingerprint: each for ten minutes, at most 64, the oldest dropped first. */
export function createKeyMemory({ now = Date.now, ttlMs = KEY_MEMORY_MS, limit = KEY_MEMORY_LIMIT } = {}) {
  const keys = new Map(); // fingerprint → {key, at}, oldest first
  const prune = () => {
    const t = now();
    for (const [fp, entry] of keys) if (t - entry.at >= ttlMs) keys.delete(fp);
    while (keys.size > limit) keys.delete(keys.keys().next().value);
  };
  return {
    recall(fingerprint) {
      prune();
      return keys.get(fingerprint)?.key ?? null;
    },
    remember(fingerprint, key) {
      keys.delete(fingerprint);
      keys.set(fingerprint, { key, at: now() });
      prune();
    },
    forget(fingerprint) {
      keys.delete(fingerprint);
    },
    get size() {
      prune();
      return keys.size;
    },
  };
}

const CODE_KINDS = [
  [402, 'INSUFFICIENT_AI_CREDITS', 'insufficient-credits'],
  [409, 'DUPLICATE_AI_REQUEST', 'duplicate-request'],
  [502, 'AI_UPSTREAM_FAILED', 'upstream'],
  [503, 'AI_NOT_CONFIGURED', 'not-configured'],
  [401, 'SESSION_INVALID', 'not-signed-in'],
  [413, 'REQUEST_TOO_LARGE', 'too-large'],
  [429, 'RATE_LIMITED', 'quota'],
];

/** The kind of a hosted reply that is not a success, by its status or its error code. */
export function hostedErrorKind(status, body) {
  const code = typeof body?.error === 'string' ? body.error : null;
  for (const [s, c, kind] of CODE_KINDS) {
    if (status === s || code === c) {
      if (kind === 'upstream') return body?.refunded === true ? 'upstream-refunded' : 'server';
      return kind;
    }
  }
  return status >= 500 ? 'server' : 'http';
}

const TRANSPORT_CODES = new Set(['unreachable', 'external_tool', 'timeout']);
const BACKEND_KINDS = { not_signed_in: 'not-signed-in', file_too_large: 'too-large', desktop_only: 'desktop-only' };

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

/**
 * The wallet as hosted runs see it, over the credits store's state
 * (`refresh`, `applySnapshot`, `openTopup` and the balance in tenths).
 */
export function walletFromStore(store) {
  if (!store || typeof store.getState !== 'function') {
    return { refresh: async () => null, setBalance() {}, openTopup() {} };
  }
  const balance = () => {
    const s = store.getState();
    const v = s.wallet?.balanceTenths ?? s.balanceTenths;
    return isNumber(v) ? v : null;
  };
  return {
    async refresh() {
      await store.getState().refresh?.();
      return balance();
    },
    setBalance(tenths) {
      const s = store.getState();
      if (typeof s.applySnapshot === 'function') s.applySnapshot({ ...(s.wallet ?? {}), balanceTenths: tenths });
    },
    openTopup(requiredTenths) {
      store.getState().openTopup?.(requiredTenths);
    },
  };
}

/**
 * The hosted runner. `deps`: proxyRun ({action, idempotencyKey, input}) →
 * {status, ok, body}; wallet {refresh() → balance or null, setBalance,
 * openTopup}; now; setTimeout/clearTimeout; subtle, crypto (keys); prices
 * (the wallet's action prices in tenths, the amounts a reply leaves out);
 * log. Answers {run(action, input, {signal, idempotencyKey}), keys}.
 */
export function createHostedRunner(deps = {}) {
  const proxyRun = deps.proxyRun ?? ((request) => aiProxyRun(request));
  const wallet = deps.wallet ?? walletFromStore(null);
  const now = deps.now ?? Date.now;
  const setTimer = deps.setTimeout ?? globalThis.setTimeout;
  const clearTimer = deps.clearTimeout ?? globalThis.clearTimeout;
  const prices = deps.prices ?? {};
  const log = deps.log ?? console;
  const keys = deps.keys ?? createKeyMemory({ now });

  /** Refreshes the wallet, waiting at most 3 s; answers the balance or null. */
  async function refreshWallet() {
    let timer;
    const late = new Promise((resolve) => {
      timer = setTimer(() => resolve(null), WALLET_WAIT_MS);
    });
    const fresh = Promise.resolve()
      .then(() => wallet.refresh())
      .catch((error) => {
        log.warn?.('The AI wallet could not be refreshed', error);
        return null;
      });
    try {
      const balance = await Promise.race([fresh, late]);
      return isNumber(balance) ? balance : null;
    } finally {
      clearTimer(timer);
    }
  }

  async function run(action, input, { signal, idempotencyKey } = {}) {
    throwIfCancelled(signal);
    const price = prices[action] ?? 0;
    const fingerprint = await requestFingerprint(action, input, deps.subtle === undefined ? globalThis.crypto?.subtle : deps.subtle);
    const key = idempotencyKey ?? keys.recall(fingerprint) ?? newIdempotencyKey(deps.crypto === undefined ? globalThis.crypto : deps.crypto, now);
    let answer;
    try {
      answer = await raceAbort(Promise.resolve().then(() => proxyRun({ action, idempotencyKey: key, input })), signal);
    } catch (error) {
      // Whether the server saw the request is unknown: a retry must be the same request.
      if (error?.name === 'AbortError' || signal?.aborted) {
        keys.remember(fingerprint, key);
        throw new RequestCancelledError();
      }
      const transport = error instanceof TypeError || (error instanceof NativeError && TRANSPORT_CODES.has(error.code));
      if (transport) {
        keys.remember(fingerprint, key);
        const balanceTenths = await refreshWallet();
        throw new AiError('network', error.message, { provider: 'nubo', cause: error, balanceTenths });
      }
      if (error instanceof NativeError && BACKEND_KINDS[error.code]) {
        keys.forget(fingerprint);
        throw new AiError(BACKEND_KINDS[error.code], error.message, { provider: 'nubo', cause: error });
      }
      throw foldAiError(error, 'nubo');
    }
    const { status, ok } = answer;
    const body = isObject(answer.body) ? answer.body : {};
    if (!ok || status !== 200) {
      let refreshed = null;
      if (status >= 500) refreshed = await refreshWallet();
      if (status >= 500 && status !== 503 && body.refunded !== true) keys.remember(fingerprint, key);
      else keys.forget(fingerprint);
      if (isNumber(body.balanceTenths)) wallet.setBalance(body.balanceTenths);
      const kind = hostedErrorKind(status, body);
      const detail = `HTTP ${status}${typeof body.error === 'string' ? `: ${body.error}` : ''}`;
      const balanceTenths = isNumber(body.balanceTenths) ? body.balanceTenths : refreshed;
      const options = { provider: 'nubo', status, balanceTenths };
      if (kind === 'insufficient-credits') {
        const requiredTenths = isNumber(body.requiredTenths) ? body.requiredTenths : price;
        wallet.openTopup(requiredTenths);
        throw new AiError(kind, detail, { ...options, requiredTenths });
      }
      if (kind === 'upstream-refunded') throw new AiError(kind, detail, { ...options, refundedTenths: price });
      throw new AiError(kind, detail, options);
    }
    keys.forget(fingerprint);
    if (!isObject(body.result)) {
      throw new AiError('invalid-response', 'Missing result object from AI proxy', { provider: 'nubo', status });
    }
    const costTenths = isNumber(body.costTenths) ? body.costTenths : price;
    const balanceTenths = isNumber(body.balanceTenths) ? body.balanceTenths : 0;
    wallet.setBalance(balanceTenths);
    return { action, result: body.result, costTenths, balanceTenths, requestId: typeof body.requestId === 'string' ? body.requestId : null };
  }

  return { run, keys, refreshWallet };
}
