// Time limits and cancellation of one AI request.

import { RequestCancelledError, RequestTimeoutError, abortError } from './errors.js';

/**
 * Runs `run(signal)` under a time limit and the caller's cancel signal:
 * cancelled before start → RequestCancelledError at once; a failure after the
 * caller cancelled → RequestCancelledError; after the timer fired →
 * RequestTimeoutError; else the failure itself. The timer and the link to the
 * caller's signal are always released.
 */
export async function withTimeout(run, limitMs, signal) {
  if (signal?.aborted) throw new RequestCancelledError();
  const own = new AbortController();
  let timedOut = false;
  const follow = () => own.abort();
  signal?.addEventListener('abort', follow, { once: true });
  const timer = setTimeout(() => {
    timedOut = true;
    own.abort();
  }, limitMs);
  try {
    return await run(own.signal);
  } catch (error) {
    if (signal?.aborted) throw new RequestCancelledError();
    if (timedOut) throw new RequestTimeoutError(limitMs);
    throw error;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', follow);
  }
}

/** For a step that may only begin when not cancelled. */
export function throwIfCancelled(signal) {
  if (signal?.aborted) throw new RequestCancelledError();
}

/**
 * Waits for a promise, but fails at once with the platform's abort error when
 * the signal fires first; the late answer is then ignored.
 */
export function raceAbort(promise, signal) {
  if (!signal) return promise;
  if (signal.aborted) {
    promise.catch(() => {});
    return Promise.reject(abortError());
  }
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      promise.catch(() => {});
      reject(abortError());
    };
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}
