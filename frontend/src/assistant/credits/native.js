// Wrappers of the AI credit commands: the wallet, top-up orders, an order's
// status and the payment QR image. Each checks the core's answer and hands
// back the wallet and orders in one shape.

import { call } from '../../invoke-core/bridge.js';
import { NativeError } from '../../invoke-core/native-error.js';
import { isObject } from '../../invoke-core/validators.js';

const invalid = (command, message) => new NativeError(command, 'contract_violation', message);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const numOrNull = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const textOrNull = (v) => (typeof v === 'string' ? v : null);
const text = (v) => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const list = (v) => (Array.isArray(v) ? v : []);

/** An order as the server sent it; throws "Invalid AI credit order payload" without an order code. */
export function parseOrder(value, command = 'ai_credits_topup') {
  if (!isObject(value) || typeof value.orderCode !== 'string' || value.orderCode === '') {
    throw invalid(command, 'Invalid AI credit order payload');
  }
  const bank = isObject(value.bank)
    ? { bankCode: text(value.bank.bankCode), accountNumber: text(value.bank.accountNumber), accountName: text(value.bank.accountName) }
    : null;
  return {
    orderCode: value.orderCode,
    packId: text(value.packId),
    amountVnd: num(value.amountVnd),
    creditsTenths: num(value.creditsTenths),
    status: value.status === 'paid' || value.status === 'expired' ? value.status : 'pending',
    expiresAt: numOrNull(value.expiresAt),
    paidAt: numOrNull(value.paidAt),
    createdAt: numOrNull(value.createdAt),
    qrUrl: textOrNull(value.qrUrl),
    bank,
  };
}

function parseLedgerEntry(entry, index) {
  const e = isObject(entry) ? entry : {};
  return {
    id: text(e.id) || `entry-${index}`,
    kind: text(e.kind),
    delta_tenths: num(e.delta_tenths),
    balance_after_tenths: num(e.balance_after_tenths),
    created_at: num(e.created_at),
    note: textOrNull(e.note),
    action_key: textOrNull(e.action_key),
  };
}

/** The wallet: missing or non-finite numbers read 0, non-lists empty lists. */
export function parseWallet(answer, command = 'ai_credits_status') {
  if (!isObject(answer)) throw invalid(command, 'Invalid wallet response');
  return {
    balanceTenths: num(answer.balanceTenths),
    totalCreditedTenths: num(answer.totalCreditedTenths),
    totalSpentTenths: num(answer.totalSpentTenths),
    updatedAt: num(answer.updatedAt),
    ledger: list(answer.ledger).map(parseLedgerEntry),
    orders: list(answer.orders).map((o) => parseOrder(o, command)),
  };
}

/** An order's status answer: the order and the wallet numbers it carries (only those sent). */
export function parseTopupStatus(answer, command = 'ai_credits_topup_status') {
  if (!isObject(answer)) throw invalid(command, 'Invalid topup status');
  const snapshot = {};
  for (const key of ['balanceTenths', 'totalCreditedTenths', 'totalSpentTenths', 'updatedAt']) {
    if (numOrNull(answer[key]) !== null) snapshot[key] = answer[key];
  }
  return { order: parseOrder(answer.order, command), snapshot: 'balanceTenths' in snapshot ? snapshot : null };
}

export async function aiCreditsStatus() {
  const command = 'ai_credits_status';
  return parseWallet(await call(command, {}), command);
}

/** Creates a top-up order for a pack ("pack_100" …); answers the order. */
export async function aiCreditsTopup(packId) {
  const command = 'ai_credits_topup';
  const answer = await call(command, { packId });
  if (!isObject(answer)) throw invalid(command, 'Invalid topup response');
  return parseOrder(answer.order, command);
}

export async function aiCreditsTopupStatus(orderCode) {
  const command = 'ai_credits_topup_status';
  return parseTopupStatus(await call(command, { orderCode }), command);
}

/** The order's QR image fetched by the core, as a "data:image/…" address. */
export async function aiCreditsFetchQr(url) {
  const command = 'ai_credits_fetch_qr';
  const answer = await call(command, { url });
  if (typeof answer !== 'string' || !answer.startsWith('data:image/')) throw invalid(command, 'Invalid QR data URL');
  return answer;
}
