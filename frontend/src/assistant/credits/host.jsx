// The one top-up dialog of the window, over every view and over the
// assistant; `aiWalletStore.openTopup` opens it.
import { useLanguage } from '../../i18n/LanguageProvider.jsx';
import { TopupDialog } from './TopupDialog.jsx';
import { createTopupStore } from './topup.js';
import { aiWalletStore } from './wallet.js';

export const topupStore = createTopupStore({ wallet: aiWalletStore });

export function TopupDialogHost() {
  const { locale } = useLanguage();
  return <TopupDialog wallet={aiWalletStore} topup={topupStore} locale={locale} />;
}
