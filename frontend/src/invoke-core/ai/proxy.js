// The hosted AI actions of the account server: `ai_proxy_run` runs one
// metered album action with an idempotency key. The hosted-run protocol
// (keys, wallet, error kinds) is the assistant's.

import { call } from '../bridge.js';
import { contractViolation } from '../native-error.js';
import { isBoolean, isInteger, isObject } from '../validators.js';

export const PROXY_ACTIONS = Object.freeze(['text_suggest', 'text_rewrite', 'svg_decor', 'layout_from_ref']);

/** `ai_proxy_run` {action, idempotencyKey, input} → {status, ok, body}. */
export async function aiProxyRun({ action, idempotencyKey, input }, invoke = call) {
  const command = 'ai_proxy_run';
  const answer = await invoke(command, { request: { action, idempotencyKey, input } });
  if (!isObject(answer)) throw contractViolation(command, 'response is not an object');
  if (!isInteger(answer.status)) throw contractViolation(command, 'status is not an integer');
  if (!isBoolean(answer.ok)) throw contractViolation(command, 'ok is not a boolean');
  const body = answer.body;
  return { status: answer.status, ok: answer.ok, body: isObject(body) ? body : null };
}
