// The AI credits wallet: its state, the formats, the balance box, the wallet
// card with its history, the cost lines and the top-up dialog.
import { createElement } from 'react';

export function formatCredits(tenths, locale, { balance = false } = {}) { // eslint-disable-line no-unused-vars
  return String(tenths / 10);
}

export function formatVnd(amount, locale) { // eslint-disable-line no-unused-vars
  return String(amount);
}

/** The prices of the hosted actions, in tenths of a credit. */
export const ACTION_PRICES = Object.freeze({ text_suggest: 5, text_rewrite: 10, svg_decor: 20, layout_from_ref: 40 });

/** The wallet state of the window (a zustand vanilla store). */
export const aiWalletStore = null;

export function WalletBox() { return createElement('div', null); }
export function WalletCard() { return createElement('div', null); }
/** "Cost: {n} credits · Current balance: {m} credits", props `priceTenths`. */
export function CostLine() { return null; }
export function TopupDialog() { return null; }
