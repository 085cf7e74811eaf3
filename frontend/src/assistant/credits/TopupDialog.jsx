// The top-up dialog: a credit pack bought by VietQR bank transfer. The user
// picks a pack, the account server makes an order, the dialog shows its QR
// code and transfer data and checks the order until the money has arrived.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { CircleCheck, TriangleAlert } from 'lucide-react';
import { Button, Dialog, FailureDetails, Icon, StateBadge, describeFailure } from '../../ui/index.js';
import { fillText } from '../../i18n/fill.js';
import { CREDIT_PACKS, formatCredits, formatVnd } from './model.js';
import { creditsTexts } from './texts.js';
import './credits.css';

// The QR code's side on screen, about this many CSS pixels.
const QR_SIDE = 220;

/**
 * The QR image drawn with whole device pixels per image pixel and no
 * smoothing, so that every module stays a sharp square a phone can read.
 */
export function qrDisplaySide(naturalSide, devicePixelRatio = 1, target = QR_SIDE) {
  const ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
  if (!(naturalSide > 0)) return target;
  const scale = Math.max(1, Math.floor((target * ratio) / naturalSide));
  return (naturalSide * scale) / ratio;
}

function QrImage({ src, alt }) {
  const [side, setSide] = useState(null);
  return (
    <img className="cr-qr-image" src={src} alt={alt} data-testid="topup-qr"
      style={side ? { width: `${side}px`, height: `${side}px` } : { visibility: 'hidden', width: `${QR_SIDE}px`, height: `${QR_SIDE}px` }}
      onLoad={(e) => setSide(qrDisplaySide(e.currentTarget.naturalWidth, window.devicePixelRatio))} />
  );
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // The clipboard API is refused outside a secure context: the selection copy still works.
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.append(area);
  area.select();
  try { document.execCommand('copy'); } finally { area.remove(); }
}

function CopyButton({ text, what, t }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    await copyText(text).catch(() => {});
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 1500);
  };
  return (
    <Button size="compact" onClick={copy} aria-label={copied ? t.copied : fillText(t.copyLabel, { what })}>
      {copied ? t.copied : t.copy}
    </Button>
  );
}

function Notice({ tone = 'warning', children, testId }) {
  return (
    <p className={`cr-notice is-${tone}`} role={tone === 'info' ? 'status' : 'alert'} data-testid={testId}>
      <Icon icon={tone === 'success' ? CircleCheck : TriangleAlert} size={14} />
      <span>{children}</span>
    </p>
  );
}

function PackGrid({ creatingPack, onChoose, locale, t }) {
  return (
    <ul className="cr-packs">
      {CREDIT_PACKS.map((pack) => (
        <li key={pack.id} className="cr-pack" data-pack={pack.id}>
          <span className="cr-pack-price" id={`cr-price-${pack.id}`}>{formatVnd(pack.amountVnd, locale)}</span>
          {pack.bonusPercent > 0 && <StateBadge tone="success">{fillText(t.bonus, { n: pack.bonusPercent })}</StateBadge>}
          <span className="cr-pack-credits" id={`cr-credits-${pack.id}`}>{fillText(t.getCredits, { n: formatCredits(pack.creditsTenths, locale) })}</span>
          <Button variant="primary" size="compact" disabled={creatingPack !== null}
            aria-describedby={`cr-price-${pack.id} cr-credits-${pack.id}`} onClick={() => onChoose(pack.id)}>
            {creatingPack === pack.id ? t.creating : t.topupButton}
          </Button>
        </li>
      ))}
    </ul>
  );
}

function Row({ label, value, copy, t }) {
  return (
    <div className="cr-row">
      <dt>{label}</dt>
      <dd><span className="cr-row-value">{value}</span>{copy && <CopyButton text={value} what={label} t={t} />}</dd>
    </div>
  );
}

function PendingOrder({ order, qr, locale, t }) {
  const bank = order.bank;
  return (
    <div className="cr-order" data-testid="topup-order">
      <div className="cr-qr">
        {qr.status === 'ready' && <QrImage src={qr.src} alt={t.qrAlt} />}
        {qr.status === 'loading' && <p className="cr-muted" role="status">{t.qrLoading}</p>}
        {(qr.status === 'failed' || qr.status === 'none') && <p className="cr-muted" role="note">{t.qrFailed}</p>}
      </div>
      <dl className="cr-rows" data-testid="topup-bank">
        <Row label={t.bank} value={bank?.bankCode ?? ''} t={t} />
        <Row label={t.accountNumber} value={bank?.accountNumber ?? ''} copy t={t} />
        <Row label={t.accountName} value={bank?.accountName ?? ''} t={t} />
        <Row label={t.amount} value={formatVnd(order.amountVnd, locale)} t={t} />
        <Row label={t.memo} value={order.orderCode} copy t={t} />
      </dl>
    </div>
  );
}

/**
 * `wallet`: the wallet store (open state, required amount, balance);
 * `topup`: this dialog's store (createTopupStore).
 */
export function TopupDialog({ wallet, topup, locale = 'vi' }) {
  const t = creditsTexts[locale] ?? creditsTexts.vi;
  const { topupOpen, topupRequiredTenths } = useStore(wallet);
  const balanceTenths = useStore(wallet, (s) => s.wallet?.balanceTenths ?? null);
  const { order, creatingPack, createError, warning, stopped, qr } = useStore(topup);

  // Closing resets everything the dialog showed and ends the checks.
  useEffect(() => { if (!topupOpen) topup.getState().reset(); }, [topupOpen, topup]);
  useEffect(() => () => topup.getState().reset(), [topup]);

  const close = () => wallet.getState().closeTopup();
  const paid = order?.status === 'paid';
  const expired = order?.status === 'expired';
  const polling = order?.status === 'pending' && !stopped;

  let body;
  if (!order) {
    const failure = createError ? describeFailure(createError, { locale, sentences: () => t.createFailed }) : null;
    body = (
      <>
        {topupRequiredTenths !== null && (
          <Notice tone="info" testId="topup-required">{fillText(t.required, { n: formatCredits(topupRequiredTenths, locale) })}</Notice>
        )}
        <PackGrid creatingPack={creatingPack} onChoose={(id) => topup.getState().choose(id)} locale={locale} t={t} />
        {failure && (
          <div className="cr-failure" role="alert">
            <p>{failure.message}</p>
            <FailureDetails details={failure.details} locale={locale} />
          </div>
        )}
      </>
    );
  } else if (paid) {
    const m = formatCredits(balanceTenths ?? order.creditsTenths, locale, { balance: true });
    body = (
      <div className="cr-paid" role="status" data-testid="topup-paid">
        <Icon icon={CircleCheck} size={28} />
        <p className="cr-paid-title">{t.paidTitle}</p>
        <p>{fillText(t.paidBody, { n: formatCredits(order.creditsTenths, locale), m })}</p>
      </div>
    );
  } else {
    const stopText = stopped?.kind === 'session' ? t.sessionGone : stopped?.kind === 'not_found' ? t.notFound : null;
    const stopFailure = stopped ? describeFailure(stopped.error, { locale, sentences: () => stopText }) : null;
    body = (
      <>
        {!expired && <PendingOrder order={order} qr={qr} locale={locale} t={t} />}
        {polling && <p className="cr-waiting" role="status" data-testid="topup-waiting">{t.waiting}</p>}
        {polling && warning && <Notice testId="topup-warning">{t.unstable}</Notice>}
        {expired && <Notice testId="topup-expired">{t.expired}</Notice>}
        {stopFailure && (
          <div className="cr-failure" role="alert" data-testid="topup-stopped">
            <p>{stopFailure.message}</p>
            <FailureDetails details={stopFailure.details} locale={locale} />
          </div>
        )}
      </>
    );
  }

  const footer = (
    <>
      {order && !paid && <Button onClick={() => topup.getState().reset()}>{t.another}</Button>}
      <Button variant={paid ? 'primary' : 'secondary'} onClick={close}>{paid ? t.done : t.close}</Button>
    </>
  );

  return (
    <Dialog open={topupOpen} onClose={close} title={t.dialogTitle} description={t.subtitle} width="md"
      closeLabel={paid ? t.done : t.close} footer={footer} className="cr-topup">
      {body}
    </Dialog>
  );
}
