// The page's one road to the native core.
//
// In the desktop app the shell injects `window.__nuboShell` (the event hub) at
// document start; its presence is what makes the page a desktop page. Commands
// are POST requests to /ipc/<command> on the page's own origin; the answer's
// `Nubo-Result` header says how to read it:
//   ok       200, JSON text (or bytes for the binary answers)
//   error    400, JSON {"code","message"} (a CommandError)
//   rejected 400, plain text (unknown command, unreadable arguments)
// Local files are loaded from /asset/<percent-encoded absolute path>.

import { NativeError, toNativeError, desktopOnly, contractViolation } from './native-error.js';

export const APP_ORIGIN = 'nubo://localhost';
export const IPC_PATH = '/ipc/';
export const ASSET_PATH = '/asset/';
/** Raw bodies above this size are never sent in one call (the export writer chunks them). */
export const RAW_BODY_LIMIT = 64 * 1024 * 1024;
export const NO_RAW_INVOKE = 'invoke-core has no invokeRawCommand for raw IPC bodies';

const SHELL_KEY = '__nuboShell';

function shell() {
  const hub = globalThis[SHELL_KEY];
  return hub !== null && typeof hub === 'object' ? hub : null;
}

/** True when the shell's native bridge object is present in the page. */
export function isDesktopApp() {
  return shell() !== null;
}

function ipcUrl(command) {
  return `${IPC_PATH}${encodeURIComponent(command)}`;
}

/**
 * Reads one answer of the command channel. Resolves with the result, or throws
 * the rejection value (an object {code, message} for a CommandError, a text for
 * a rejection) for `toNativeError` to convert.
 */
async function readAnswer(response) {
  const kind = response.headers.get('Nubo-Result');
  const type = (response.headers.get('Content-Type') || '').toLowerCase();
  if (kind === 'ok' && response.status >= 200 && response.status < 300) {
    if (type.startsWith('application/octet-stream')) {
      return new Uint8Array(await response.arrayBuffer());
    }
    const text = await response.text();
    if (text === '') return null;
    try {
      return JSON.parse(text);
    } catch {
      throw `answer is not JSON: ${text.slice(0, 200)}`;
    }
  }
  const text = await response.text();
  if (kind === 'error') {
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw text;
    }
    throw parsed;
  }
  if (kind === 'rejected') throw text;
  throw `HTTP ${response.status} without a command result${text ? `: ${text.slice(0, 200)}` : ''}`;
}

async function send(command, init) {
  if (typeof globalThis.fetch !== 'function') {
    throw new NativeError(command, 'contract_violation', NO_RAW_INVOKE);
  }
  let response;
  try {
    response = await globalThis.fetch(ipcUrl(command), { method: 'POST', ...init });
  } catch (error) {
    throw toNativeError(command, error);
  }
  try {
    return await readAnswer(response);
  } catch (error) {
    throw toNativeError(command, error);
  }
}

/**
 * Calls a command with one JSON argument object and answers its JSON result.
 * Every failure is a NativeError.
 */
export async function call(command, args = {}) {
  if (!isDesktopApp()) throw desktopOnly(command);
  return send(command, {
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args ?? {}),
  });
}

function byteLengthOf(body) {
  if (body instanceof ArrayBuffer) return body.byteLength;
  if (ArrayBuffer.isView(body)) return body.byteLength;
  if (typeof Blob !== 'undefined' && body instanceof Blob) return body.size;
  return -1;
}

/**
 * Calls a command with a raw binary body and request headers ("nubo-export",
 * "x-nubo-ext"). Bodies over 64 MiB are refused here, before anything is sent.
 */
export async function invokeRawCommand(command, body, headers = {}) {
  if (!isDesktopApp()) throw desktopOnly(command);
  const size = byteLengthOf(body);
  if (size < 0) {
    throw contractViolation(command, 'a raw call needs a Uint8Array, ArrayBuffer or Blob body');
  }
  if (size > RAW_BODY_LIMIT) {
    throw contractViolation(
      command,
      `a raw body of ${size} bytes is over the ${RAW_BODY_LIMIT}-byte limit of one call; send it in chunks`,
    );
  }
  const sent = {};
  for (const [name, value] of Object.entries(headers ?? {})) {
    if (typeof value !== 'string') {
      throw contractViolation(command, `header ${name} is not a string`);
    }
    sent[name] = value;
  }
  return send(command, {
    headers: { 'Content-Type': 'application/octet-stream', ...sent },
    body,
  });
}

/** The "nubo-export" header of a raw call: the record as JSON, percent-encoded. */
export function exportHeader(record) {
  return { 'nubo-export': encodeURIComponent(JSON.stringify(record)) };
}

/** Reads a "nubo-export" header value back into its record (tests, fakes). */
export function decodeExportHeader(value) {
  return JSON.parse(decodeURIComponent(value));
}

const noop = () => {};

/**
 * Subscribes to a native event. Resolves to an unsubscribe function; the
 * handler receives the payload only. Outside the desktop app it resolves at
 * once to a function that does nothing.
 */
export async function listenNative(event, handler) {
  const hub = shell();
  if (!hub) return noop;
  if (typeof hub.listen !== 'function') {
    throw new Error(`The native event hub cannot listen to ${event}`);
  }
  const listener = (payload) => handler(payload);
  const result = await hub.listen(event, listener);
  if (typeof result === 'function') {
    let done = false;
    return () => {
      if (done) return;
      done = true;
      result();
    };
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (typeof hub.unlisten === 'function') hub.unlisten(event, listener);
  };
}

/**
 * A subscription that may be dropped before it resolves (a component that
 * unmounts early): the returned function unsubscribes now or as soon as the
 * subscription arrives. A failing subscription is logged and the page goes on.
 */
export function subscribeNative(event, handler, log = console) {
  let unsubscribe = null;
  let dropped = false;
  listenNative(event, handler).then(
    (off) => {
      if (dropped) {
        try {
          off();
        } catch (error) {
          log.error?.('Could not unsubscribe from a native event', event, error);
        }
      } else {
        unsubscribe = off;
      }
    },
    (error) => log.error?.('Could not subscribe to a native event', event, error),
  );
  return () => {
    if (dropped) return;
    dropped = true;
    if (unsubscribe) {
      try {
        unsubscribe();
      } catch (error) {
        log.error?.('Could not unsubscribe from a native event', event, error);
      }
    }
  };
}

/** The URL through which the page loads a local file; the path itself outside the app. */
export function fileUrl(path) {
  if (!isDesktopApp()) return path;
  return `${APP_ORIGIN}${ASSET_PATH}${encodeURIComponent(path)}`;
}

const ASSET_PREFIXES = [
  `${APP_ORIGIN}${ASSET_PATH}`,
  ASSET_PATH,
  'asset://localhost/',
  'http://asset.localhost/',
  'https://asset.localhost/',
];

/**
 * Reads a local-file URL back to its absolute path: our own form, the relative
 * form, and the older "asset://localhost/" and "http(s)://asset.localhost/"
 * forms that stored documents may hold. Anything else (or a path that is not
 * absolute) answers null.
 */
export function assetUrlToPath(url) {
  if (typeof url !== 'string') return null;
  const prefix = ASSET_PREFIXES.find((p) => url.startsWith(p));
  if (!prefix) return null;
  let rest = url.slice(prefix.length);
  const cut = rest.search(/[?#]/);
  if (cut >= 0) rest = rest.slice(0, cut);
  let path;
  try {
    path = decodeURIComponent(rest);
  } catch {
    return null;
  }
  if (!path.startsWith('/') || path.includes('\0')) return null;
  return path;
}

export function isAssetUrl(url) {
  return assetUrlToPath(url) !== null;
}
