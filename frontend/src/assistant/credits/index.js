// The AI credits wallet: its state, the formats, the balance box, the wallet
// card with its history, the cost lines and the top-up dialog.
import { createElement } from 'react';
import { registerRootWrapper } from '../../bootstrap/root.jsx';
import { TopupDialogHost } from './host.jsx';
import { besideInRegion } from '../../ui/region-boundary.jsx';
import { creditsTexts } from './texts.js';

export { ACTION_PRICES, CREDIT_PACKS, POLL_MS, POLL_RETRY_MS, classifyPollError, formatCredits, formatVnd } from './model.js';
export { aiWalletStore, createWalletStore } from './wallet.js';
export { createTopupStore } from './topup.js';
export { aiCreditsStatus, aiCreditsTopup, aiCreditsTopupStatus, aiCreditsFetchQr, parseOrder, parseWallet, parseTopupStatus } from './native.js';
export { WalletBox, WalletCard, CostLine, costSuffix, labelWithPrice } from './views.jsx';
export { TopupDialogHost, topupStore } from './host.jsx';
export { creditsTexts } from './texts.js';

/** The top-up dialog, mounted once by the root (`aiWalletStore.openTopup` opens it). */
export const TopupDialog = TopupDialogHost;

// After the assistant's own dialog, so the top-up dialog opens above it.
registerRootWrapper({
  id: 'ai-topup',
  order: 345,
  wrap: (children) => besideInRegion(children, createElement(TopupDialogHost), 'ai-topup', { name: (l) => (creditsTexts[l] ?? creditsTexts.vi).dialogTitle }),
});
