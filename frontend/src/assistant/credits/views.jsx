// The wallet views: the balance box of the assistant's navigation, the wallet
// card with its credit history, and the cost strip of the hosted tools.
import { useEffect, useId, useState } from 'react';
import { useStore } from 'zustand';
import { Button, FailureDetails, describeFailure } from '../../ui/index.js';
import { useLanguage } from '../../i18n/LanguageProvider.jsx';
import { fillText } from '../../i18n/fill.js';
import { dateLocaleTag } from '../../i18n/locales.js';
import { isDesktopApp } from '../../invoke-core/bridge.js';
import { classifyPollError, formatCredits } from './model.js';
import { creditsTexts } from './texts.js';
import { aiWalletStore } from './wallet.js';
import './credits.css';

function useTexts(localeProp) {
  const { locale: uiLocale } = useLanguage();
  const locale = localeProp ?? uiLocale;
  return { locale, t: creditsTexts[locale] ?? creditsTexts.vi };
}

/** "(4 cr)": the price a run button carries after its label. */
export function costSuffix(priceTenths, locale) {
  const t = creditsTexts[locale] ?? creditsTexts.vi;
  return `(${fillText(t.priceSuffix, { n: formatCredits(priceTenths, locale) })})`;
}

/** A run button's label with its price: "Suggest (0.5 cr)". */
export function labelWithPrice(label, priceTenths, locale) {
  return `${label} ${costSuffix(priceTenths, locale)}`;
}

function WalletFailure({ error, locale, t }) {
  if (!error) return null;
  const failure = describeFailure(error, {
    locale, sentences: (e) => (classifyPollError(e) === 'session' ? t.sessionGoneWallet : t.refreshFailed),
  });
  return (
    <div className="cr-failure" role="alert">
      <p>{failure.message}</p>
      <FailureDetails details={failure.details} locale={locale} />
    </div>
  );
}

/** The navigation's box: the balance and the top-up button. */
export function WalletBox({ locale: localeProp, store = aiWalletStore, desktop = isDesktopApp() }) {
  const { locale, t } = useTexts(localeProp);
  const { wallet, loading } = useStore(store);
  const balance = !wallet && loading ? t.loadingBalance
    : fillText(t.balance, { n: formatCredits(wallet?.balanceTenths ?? 0, locale, { balance: true }) });
  return (
    <div className="cr-box" role="group" aria-label={t.boxLabel}>
      <span className="cr-box-balance" data-testid="wallet-balance">{balance}</span>
      <Button size="compact" variant="primary" disabled={!desktop} title={desktop ? undefined : t.desktopOnly}
        onClick={() => store.getState().openTopup(null)}>{t.topupButton}</Button>
    </div>
  );
}

function signedCredits(delta, locale) {
  const sign = delta < 0 ? '\u2212' : '+';
  return `${sign}${formatCredits(Math.abs(delta), locale, { balance: true })}`;
}

function entryDate(seconds, locale) {
  if (!(seconds > 0)) return null;
  return new Intl.DateTimeFormat(dateLocaleTag(locale), { dateStyle: 'short', timeStyle: 'short' }).format(new Date(seconds * 1000));
}

function History({ ledger, locale, t }) {
  if (ledger.length === 0) return <p className="cr-muted" data-testid="history-empty">{t.historyEmpty}</p>;
  return (
    <ul className="cr-history" aria-label={t.historyTitle}>
      {ledger.map((entry) => {
        const second = [entry.note || entry.action_key, entryDate(entry.created_at, locale)].filter(Boolean).join(' · ');
        return (
          <li key={entry.id} className="cr-entry">
            <div className="cr-entry-main">
              <span className="cr-entry-kind">{t.kinds[entry.kind] ?? entry.kind}</span>
              {second && <span className="cr-entry-sub">{second}</span>}
            </div>
            <div className="cr-entry-amounts">
              <span className={entry.delta_tenths < 0 ? 'cr-entry-delta is-minus' : 'cr-entry-delta'}>{signedCredits(entry.delta_tenths, locale)}</span>
              <span className="cr-entry-sub">{fillText(t.balanceAfter, { n: formatCredits(entry.balance_after_tenths, locale, { balance: true }) })}</span>
            </div>
          </li>
        );
      })}
    </ul>
  );
}

/** The settings page's wallet card for the hosted provider (history open at first). */
export function WalletCard({ locale: localeProp, store = aiWalletStore, desktop = isDesktopApp() }) {
  const { locale, t } = useTexts(localeProp);
  const { wallet, loading, error } = useStore(store);
  const [historyOpen, setHistoryOpen] = useState(true);
  const titleId = useId();
  useEffect(() => {
    if (desktop && !store.getState().wallet && !store.getState().loading) store.getState().refresh();
  }, [store, desktop]);

  const balance = !wallet && loading ? t.loadingBalance
    : fillText(t.balance, { n: formatCredits(wallet?.balanceTenths ?? 0, locale, { balance: true }) });
  return (
    <section className="cr-card" aria-labelledby={titleId} data-testid="wallet-card">
      <h3 id={titleId} className="cr-card-title">{t.walletTitle}</h3>
      <p className="cr-card-balance" data-testid="wallet-balance">{balance}</p>
      {!desktop && !wallet && <p className="cr-muted">{t.notDesktop}</p>}
      <WalletFailure error={error} locale={locale} t={t} />
      <div className="cr-card-buttons">
        <Button size="compact" aria-expanded={historyOpen} onClick={() => setHistoryOpen(!historyOpen)}>
          {historyOpen ? t.hideHistory : t.showHistory}
        </Button>
        <Button size="compact" disabled={loading || !desktop} title={desktop ? undefined : t.desktopOnly}
          onClick={() => store.getState().refresh()}>{t.refresh}</Button>
        <Button size="compact" variant="primary" disabled={!desktop} title={desktop ? undefined : t.desktopOnly}
          onClick={() => store.getState().openTopup(null)}>{t.topupButton}</Button>
      </div>
      {historyOpen && (
        <div className="cr-history-wrap">
          <h4 className="cr-history-title">{t.historyTitle}</h4>
          <History ledger={wallet?.ledger ?? []} locale={locale} t={t} />
        </div>
      )}
    </section>
  );
}

/** "Cost: {n} credits · Current balance: {m} credits" (hosted provider only). */
export function CostLine({ priceTenths, locale: localeProp, store = aiWalletStore }) {
  const { locale, t } = useTexts(localeProp);
  const wallet = useStore(store, (s) => s.wallet);
  const n = formatCredits(priceTenths, locale);
  const text = wallet
    ? fillText(t.costBalance, { n, m: formatCredits(wallet.balanceTenths, locale, { balance: true }) })
    : fillText(t.cost, { n });
  return <p className="cr-cost" data-testid="cost-line">{text}</p>;
}
