// The wallet card, a cost line and the top-up dialog host, for the screen
// tests. The page's core is the test's fake bridge.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/ui/theme.css';
import '../../../src/workspace/shell.css';
import { LanguageProvider } from '../../../src/i18n/LanguageProvider.jsx';
import { ACTION_PRICES, CostLine, TopupDialogHost, WalletBox, WalletCard, aiWalletStore, labelWithPrice } from '../../../src/assistant/credits/index.js';
import { Button } from '../../../src/ui/index.js';

window.__credits = { aiWalletStore };

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <LanguageProvider>
      <main style={{ padding: 24, display: 'grid', gap: 16, maxWidth: 520 }}>
        <WalletBox />
        <WalletCard />
        <CostLine priceTenths={ACTION_PRICES.layout_from_ref} />
        <Button data-testid="needs-credits" onClick={() => aiWalletStore.getState().openTopup(ACTION_PRICES.layout_from_ref)}>
          {labelWithPrice('Layout', ACTION_PRICES.layout_from_ref, 'en')}
        </Button>
      </main>
      <TopupDialogHost />
      {/* a second host, as a screen might mount one: still one dialog */}
      <TopupDialogHost />
    </LanguageProvider>
  </StrictMode>,
);
