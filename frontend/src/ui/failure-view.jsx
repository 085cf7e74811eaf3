// The technical text of a failure under a closed "Details" disclosure, labelled
// in the screen's language (the interface language when none is passed).
import { uiLocale } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { detailsLabel } from './failure.js';

export function FailureDetails({ details, locale, className = '' }) {
  const preferred = usePreferenceValue(uiLocale);
  if (!details) return null;
  return (
    <details className={`fc-failure-details ${className}`.trim()} data-testid="failure-details">
      <summary>{detailsLabel(locale ?? preferred)}</summary>
      <code>{details}</code>
    </details>
  );
}
