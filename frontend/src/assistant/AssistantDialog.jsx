// The AI assistant dialog: the navigation column (wallet box, the tools in
// three groups, settings), the chosen page with its title, hint and source
// badge, and the status line of the page's run in the footer.
import { useCallback, useEffect, useId, useMemo, useState } from 'react';
import { createPortal } from 'react-dom';
import { useStore } from 'zustand';
import { Button, Dialog, Progress } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { AI_TOOLS, ASSISTANT_PAGES, DEVICE_TOOLS } from './contract.js';
import { TOOL_PAGES } from './tools/index.js';
import { formatCredits, WalletBox } from './credits/index.js';
import { aiErrorMessage, technicalTooltip } from './messages.js';
import { createRunStore } from './run.js';
import { assistantTextsFor } from './texts.js';
import { SettingsPage } from './SettingsPage.jsx';
import './assistant.css';

const GROUPS = [['ai', AI_TOOLS], ['device', DEVICE_TOOLS], ['setup', ['settings']]];

/** The disclosure line of what leaves the computer. */
export function disclosureText(locale, providerName, what) {
  const d = assistantTextsFor(locale).disclosure;
  if (what === 'device') return d.device;
  if (what === 'text') return fillText(d.textOnly, { provider: providerName });
  if (what && typeof what === 'object') return fillText(d.photo, { provider: providerName, name: what.name, n: what.px });
  return d.noImage;
}

function StatusLine({ state, page, locale, providerName, onCancel, onSettings, onTopup }) {
  const t = assistantTextsFor(locale);
  if (state.phase === 'running') {
    const text = state.device
      ? t.processing
      : state.queue ? fillText(t.waitingQueue, { provider: providerName, n: state.queue }) : fillText(t.waiting, { provider: providerName });
    return (
      <div className="ai-status is-running" data-testid="ai-status" role="status">
        <div className="ai-status-progress"><Progress label={text} /></div>
        <Button onClick={onCancel}>{t.cancel}</Button>
      </div>
    );
  }
  if (state.phase === 'notice') {
    return <div className={`ai-status is-notice is-${state.kind}`} data-testid="ai-status" role="status">{state.text}</div>;
  }
  if (state.phase === 'error') {
    const m = aiErrorMessage(state.error, locale, { formatCredits });
    return (
      <div className={`ai-status is-error${m.kind === 'cancelled' ? ' is-cancelled' : ''}`} data-testid="ai-status" role="status">
        <span className="ai-status-text" title={technicalTooltip(m.detail, locale) ?? undefined}>{m.text}</span>
        {m.action === 'settings' && <Button onClick={onSettings}>{t.openSettings}</Button>}
        {m.action === 'topup' && <Button onClick={() => onTopup(state.error.requiredTenths)}>{t.topUp}</Button>}
      </div>
    );
  }
  return <div className="ai-status" data-testid="ai-status" role="status" data-page={page} />;
}

/**
 * `document`, `spreadId`, `selectedIds`; `editor` the four album callbacks;
 * `prefs`/`onPrefs` the AI preferences and their change; `provider` the
 * chosen AiProvider; `desktop`, `locale`; `initialTab`; `banner` the key-move
 * banner text; `onClose`; `onTopup(requiredTenths)`; `pages` (tool id → Page);
 * `settings` the settings page's services.
 */
export function AssistantDialog({
  open = true, document, spreadId, selectedIds = [], editor, prefs, onPrefs, prefsSaveFailed = false, provider, desktop, locale = 'vi',
  initialTab, banner = null, onClose, onTopup = () => {}, pages = TOOL_PAGES, settings = {},
}) {
  const t = assistantTextsFor(locale);
  const [page, setPage] = useState(ASSISTANT_PAGES.includes(initialTab) ? initialTab : 'copy');
  useEffect(() => {
    if (ASSISTANT_PAGES.includes(initialTab)) setPage(initialTab);
  }, [initialTab]);
  const providerName = t.providers[prefs.provider];
  const runs = useMemo(() => createRunStore({ providerOf: (p) => (DEVICE_TOOLS.includes(p) ? null : prefs.provider) }), [prefs.provider]);
  useEffect(() => () => runs.abortAll(), [runs]);
  const runState = useStore(runs.store, (s) => s.runs[page]) ?? { phase: 'idle' };
  const [footerSlot, setFooterSlot] = useState(null);
  const navId = useId();
  const close = useCallback(() => {
    runs.abortAll();
    onClose?.();
  }, [runs, onClose]);

  const Footer = useMemo(() => function AssistantFooter({ children }) {
    return footerSlot ? createPortal(children, footerSlot) : null;
  }, [footerSlot]);

  const device = DEVICE_TOOLS.includes(page);
  const ctx = useMemo(() => ({
    document,
    spreadId,
    selectedIds,
    ...editor,
    provider: device ? null : provider,
    providerId: prefs.provider,
    providerName,
    desktop,
    locale,
    run: {
      state: runState,
      start: (work) => runs.start(page, work, { device }),
      cancel: () => runs.cancel(page),
      notice: (kind, text) => runs.notice(page, kind, text),
      fail: (error) => runs.fail(page, error),
      reset: () => runs.reset(page),
    },
    Footer,
    disclosure: (what) => disclosureText(locale, providerName, device ? 'device' : what),
    resultFrom: (model) => fillText(t.resultFrom, { provider: providerName, model }),
    notRecorded: t.notRecorded,
    openSettings: () => setPage('settings'),
    openTopup: (tenths) => onTopup(tenths),
  }), [document, spreadId, selectedIds, editor, provider, prefs.provider, providerName, desktop, locale, runState, runs, page, device, Footer, onTopup, t]);

  const Page = pages[page];
  const [title, hint] = t.tools[page];
  return (
    <Dialog open={open} onClose={close} title={t.title} width="xl" closeLabel={t.close} className="ai-dialog"
      footer={(
        <div className="ai-footer">
          <StatusLine state={runState} page={page} locale={locale} providerName={providerName}
            onCancel={() => runs.cancel(page)} onSettings={() => setPage('settings')} onTopup={onTopup} />
          <div className="ai-footer-actions" ref={setFooterSlot} />
        </div>
      )}>
      <div className="ai-layout">
        <nav className="ai-nav" aria-labelledby={`${navId}-label`}>
          <h3 id={`${navId}-label`} className="ai-visually-hidden">{t.navLabel}</h3>
          <WalletBox locale={locale} desktop={desktop} onTopup={() => onTopup(null)} />
          {GROUPS.map(([group, ids]) => (
            <div key={group} className="ai-nav-group" role="group" aria-labelledby={`${navId}-${group}`}>
              <h4 id={`${navId}-${group}`} className="ai-nav-title">{t.groups[group]}</h4>
              <ul>
                {ids.map((id) => (
                  <li key={id}>
                    <button type="button" className={`ai-nav-item${id === page ? ' is-active' : ''}`} aria-current={id === page ? 'page' : undefined}
                      data-testid={`ai-nav-${id}`} onClick={() => setPage(id)}>
                      <span className="ai-nav-label">{t.tools[id][0]}</span>
                      <span className="ai-nav-hint">{t.tools[id][1]}</span>
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </nav>
        <section className="ai-page" aria-labelledby={`${navId}-page`} data-testid={`ai-page-${page}`}>
          {banner && <p className="ai-banner" role="note" data-testid="ai-key-banner">{banner}</p>}
          <header className="ai-page-head">
            <h3 id={`${navId}-page`}>{title}</h3>
            <p className="ai-page-hint">{hint}</p>
            {page !== 'settings' && (
              <span className="ai-badge" data-testid="ai-badge">{device ? t.device : fillText(t.uses, { provider: providerName })}</span>
            )}
          </header>
          {device && <p className="ai-disclosure">{t.disclosure.device}</p>}
          {page === 'settings'
            ? <SettingsPage locale={locale} desktop={desktop} prefs={prefs} onPrefs={onPrefs} saveFailed={prefsSaveFailed} {...settings} />
            : <Page ctx={ctx} />}
        </section>
      </div>
    </Dialog>
  );
}
