// The one top-up dialog of the window, over every view and over the
// assistant; `aiWalletStore.openTopup` opens it. The root mounts it; should
// a screen mount it again, only the first mounted host draws the dialog.
import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { useLanguage } from '../../i18n/LanguageProvider.jsx';
import { TopupDialog } from './TopupDialog.jsx';
import { createTopupStore } from './topup.js';
import { aiWalletStore } from './wallet.js';

export const topupStore = createTopupStore({ wallet: aiWalletStore });

const hosts = createStore(() => ({ owner: null }));
let nextHost = 1;

export function TopupDialogHost() {
  const { locale } = useLanguage();
  const id = useRef(0);
  if (id.current === 0) id.current = nextHost++;
  const owner = useStore(hosts, (s) => s.owner);
  useEffect(() => {
    const claim = () => { if (hosts.getState().owner === null) hosts.setState({ owner: id.current }); };
    claim();
    const stop = hosts.subscribe(claim);
    return () => {
      stop();
      if (hosts.getState().owner === id.current) hosts.setState({ owner: null });
    };
  }, []);
  if (owner !== id.current) return null;
  return <TopupDialog wallet={aiWalletStore} topup={topupStore} locale={locale} />;
}
