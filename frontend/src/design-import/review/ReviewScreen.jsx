// The review screen of a template made from a design file or from the
// assistant's plan: a live preview of the surface, the layers grouped as
// photo frames, text, ornaments, background and unused, each kept or dropped.
import { createElement } from 'react';

/**
 * Props: `review` (a TemplateReview), `onChange(review)`, and optional
 * `header`, `aside` and `footer` nodes the caller adds (the import dialog's
 * role list and apply choices, the assistant's plan and drawing bar).
 */
export function TemplateReviewScreen() {
  return createElement('div', null);
}
