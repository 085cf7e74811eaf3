// The keychain wrappers. Secrets never touch local storage; they go to the
// native secure store (the desktop's keyring), and a bad secret is refused
// here before anything is sent.

import { call } from './bridge.js';
import { NativeError } from './native-error.js';
import { expectBoolean, expectNull } from './validators.js';

export const SECRET_BYTE_LIMIT = 4096;
/** The only secure-store key the front end uses. */
export const GEMINI_KEY = 'geminiApiKey';

/** Trims a secret and checks it; answers the trimmed text or throws "invalid_argument". */
export function checkSecret(value, command = 'secure_store_set') {
  const secret = String(value ?? '').trim();
  if (secret === '') throw new NativeError(command, 'invalid_argument', 'The secret is empty');
  if (/[\u0000-\u001f\u007f]/.test(secret)) {
    throw new NativeError(command, 'invalid_argument', 'The secret contains control characters');
  }
  if (new TextEncoder().encode(secret).length > SECRET_BYTE_LIMIT) {
    throw new NativeError(
      command,
      'invalid_argument',
      `The secret is longer than ${SECRET_BYTE_LIMIT} bytes`,
    );
  }
  return secret;
}

export async function secureStoreSet(key, value) {
  const command = 'secure_store_set';
  const secret = checkSecret(value, command);
  return expectNull(command, await call(command, { key, value: secret }));
}

export async function secureStoreHas(key) {
  const command = 'secure_store_has';
  return expectBoolean(command, await call(command, { key }));
}

export async function secureStoreDelete(key) {
  const command = 'secure_store_delete';
  return expectBoolean(command, await call(command, { key }));
}
