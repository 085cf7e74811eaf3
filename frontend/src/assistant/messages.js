// What the status line says for an AI error: the sentence, the technical
// detail for its tooltip and the button it offers.
import { fillText } from '../i18n/fill.js';
import { assistantTextsFor } from './texts.js';
import { boundPhrase } from '../svg/texts.js';

const SETTINGS_KINDS = new Set(['not-configured', 'invalid-key', 'network', 'quota', 'cli-missing', 'not-signed-in', 'image-needs-codex', 'not-paired']);
const HOSTED_KINDS = new Set(['not-configured', 'not-signed-in', 'timeout', 'network', 'insufficient-credits', 'duplicate-request', 'upstream-refunded']);

/** The provider's name inside a sentence: the name the rest of the dialog gives it. */
export function providerErrorName(provider, locale) {
  return assistantTextsFor(locale).providers[provider] ?? 'AI';
}

/** Until the dialog passes the wallet's format: "4" for amounts, "4.0" for balances. */
function plainCredits(tenths, locale, { balance = false } = {}) {
  const n = tenths / 10;
  return balance ? n.toFixed(1) : String(Math.round(n * 10) / 10);
}

/**
 * {text, detail, action} of an AiError: `action` is 'settings' for the kinds
 * a setting can mend on a provider other than the hosted one, 'topup' for
 * missing credits of the hosted provider, else null. `formatCredits` is the
 * wallet's number format (tenths, locale, {balance}).
 */
export function aiErrorMessage(error, locale = 'vi', { formatCredits = plainCredits } = {}) {
  const credits = (tenths) => formatCredits(tenths, locale);
  const t = assistantTextsFor(locale);
  const kind = t.errors[error?.kind] ? error.kind : 'unexpected';
  const provider = error?.provider ?? null;
  const p = providerErrorName(provider, locale);
  const status = Number.isInteger(error?.status) ? ` (HTTP ${error.status})` : '';
  let text;
  if (provider === 'nubo' && HOSTED_KINDS.has(kind)) {
    if (kind === 'timeout' || kind === 'network') {
      text = error.balanceTenths === null || error.balanceTenths === undefined
        ? t.hosted.uncertainNoBalance
        : fillText(t.hosted.uncertain, { n: formatCredits(error.balanceTenths, locale, { balance: true }) });
    } else if (kind === 'not-signed-in' && !Number.isInteger(error?.status)) {
      // The core found no account session at all: nothing expired.
      text = t.hosted.neverSignedIn;
    } else if (t.hosted[kind]) {
      text = t.hosted[kind];
    }
  }
  if (!text && provider === 'bridge' && t.bridgeErrors[kind]) text = t.bridgeErrors[kind];
  if (!text && kind === 'insufficient-credits') {
    const n = credits(error.requiredTenths ?? 0);
    text = error.balanceTenths === null || error.balanceTenths === undefined
      ? fillText(t.errors['insufficient-credits-nobalance'], { n })
      : fillText(t.errors[kind], { n, m: formatCredits(error.balanceTenths, locale, { balance: true }) });
  }
  if (!text && kind === 'upstream-refunded') text = fillText(t.errors[kind], { n: credits(error.refundedTenths ?? 0) });
  // A drawn answer over the drawing budget: what is too much (another answer may be simpler).
  const refused = error?.cause;
  if (!text && kind === 'invalid-response' && refused?.name === 'SvgSanitizeError' && refused.code === 'tooComplex') {
    text = fillText(t.errors.tooComplexDrawing, { p, why: boundPhrase(refused.reason, locale, refused.limit) });
  }
  if (!text && kind === 'invalid-response' && refused?.name === 'StoppedDrawingError') text = fillText(t.errors.stoppedDrawing, { p });
  if (!text && kind === 'invalid-response' && refused?.name === 'TemplateFormatError' && refused.code === 'tooLarge') {
    text = fillText(t.errors.tooManyLayers, { p });
  }
  if (!text) text = fillText(t.errors[kind], { p, status });
  let action = null;
  if (SETTINGS_KINDS.has(kind) && provider !== 'nubo') action = 'settings';
  if (kind === 'insufficient-credits' && provider === 'nubo') action = 'topup';
  const detail = typeof error?.detail === 'string' && error.detail ? error.detail : null;
  return { text, detail, action, kind };
}

/** The tooltip of the technical detail: "Technical detail: {detail}". */
export function technicalTooltip(detail, locale = 'vi') {
  return detail ? `${assistantTextsFor(locale).technicalDetail}: ${detail}` : null;
}
