// The technical text of a failure under a closed "Details" disclosure.
import { detailsLabel } from './failure.js';

export function FailureDetails({ details, locale, className = '' }) {
  if (!details) return null;
  return (
    <details className={`fc-failure-details ${className}`.trim()} data-testid="failure-details">
      <summary>{detailsLabel(locale)}</summary>
      <code>{details}</code>
    </details>
  );
}
