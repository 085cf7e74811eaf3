// The wallet's numbers: action prices, credit packs, the credit and money
// formats, and which failures of an order's status check end the checking.
// Amounts are whole tenths of a credit throughout.

/** The prices of the hosted actions, in tenths of a credit. */
export const ACTION_PRICES = Object.freeze({ text_suggest: 5, text_rewrite: 10, svg_decor: 20, layout_from_ref: 40 });

/** The credit packs, in the order the top-up dialog shows them. */
export const CREDIT_PACKS = Object.freeze([
  Object.freeze({ id: 'pack_100', amountVnd: 100_000, creditsTenths: 1000, bonusPercent: 0 }),
  Object.freeze({ id: 'pack_300', amountVnd: 300_000, creditsTenths: 3300, bonusPercent: 10 }),
  Object.freeze({ id: 'pack_500', amountVnd: 500_000, creditsTenths: 5750, bonusPercent: 15 }),
  Object.freeze({ id: 'pack_1000', amountVnd: 1_000_000, creditsTenths: 12000, bonusPercent: 20 }),
]);

/** How often a pending order is checked, and how often after a failed check. */
export const POLL_MS = 4000;
export const POLL_RETRY_MS = 7000;

const finite = (n) => (typeof n === 'number' && Number.isFinite(n) ? n : 0);
const vietnamese = (locale) => String(locale ?? '').toLowerCase().startsWith('vi');

const numberFormats = new Map();
function numberFormat(tag, digits) {
  const key = `${tag}/${digits}`;
  if (!numberFormats.has(key)) {
    numberFormats.set(key, new Intl.NumberFormat(tag, { minimumFractionDigits: digits, maximumFractionDigits: digits }));
  }
  return numberFormats.get(key);
}

/**
 * Tenths of a credit as credits in the locale's format ("vi…" Vietnamese,
 * anything else English): one decimal for a part credit or a balance, none
 * otherwise. 125 → "12.5" / "12,5"; 40 → "4", as a balance "4.0".
 */
export function formatCredits(tenths, locale, { balance = false } = {}) {
  const t = Math.round(finite(tenths));
  const digits = balance || t % 10 !== 0 ? 1 : 0;
  return numberFormat(vietnamese(locale) ? 'vi-VN' : 'en-US', digits).format(t / 10);
}

/** A sum of dong: "100.000đ" in Vietnamese, "100,000 VND" in English. */
export function formatVnd(amount, locale) {
  const vi = vietnamese(locale);
  const text = numberFormat(vi ? 'vi-VN' : 'en-US', 0).format(Math.round(finite(amount)));
  return vi ? `${text}đ` : `${text} VND`;
}

const SESSION_GONE = ['SESSION_INVALID', 'NOT_SIGNED_IN', 'HTTP_401', 'HTTP_403'];
const ORDER_GONE = ['AI_ORDER_NOT_FOUND', 'NOT_FOUND', 'HTTP_404'];

/**
 * What a failed status check means for the checking: "session" (the account
 * session is gone), "not_found" (the order is unknown) — both end it — or
 * "transient" (check again, less often).
 */
export function classifyPollError(error) {
  const code = typeof error?.code === 'string' ? error.code : '';
  const message = typeof error?.message === 'string' ? error.message : '';
  if (code === 'not_signed_in') return 'session';
  if (code === 'account_server') {
    if (SESSION_GONE.includes(message) || message.startsWith('HTTP_401:') || message.startsWith('HTTP_403:')) return 'session';
    if (ORDER_GONE.includes(message) || message.startsWith('HTTP_404:')) return 'not_found';
  }
  return 'transient';
}
