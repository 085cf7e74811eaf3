// The preflight badge of the page strip's and the album overview's tiles:
// the export dialog's checks, run over the album at the document's own dpi
// whenever it changes, counted per spread. Originals count as missing by the
// album's last originals check (the photo jobs' link statuses). Pure: loads in node.

import { preflightCounts, runPreflight } from '../export/preflight.js';

/**
 * spreadId → {errors, warnings, infos, worst} for the album's spreads.
 * options: {originalStatuses (assetId → "ok" | "missing" | "modified"),
 * isFontAvailable, resourceStatus, decorationOf} as the export dialog passes them.
 */
export function spreadPreflightCounts(doc, { originalStatuses = {}, isFontAvailable = null, resourceStatus = null, decorationOf = null } = {}) {
  if (!doc) return new Map();
  const issues = runPreflight(doc, {
    originalStatus: (id) => originalStatuses?.[id], isFontAvailable, resourceStatus, decorationOf,
  });
  return preflightCounts(issues);
}

/** A tile's badge: {errors, warnings, worst} when the spread has errors or warnings, else null (infos alone show none). */
export function preflightBadge(counts) {
  const errors = counts?.errors ?? 0;
  const warnings = counts?.warnings ?? 0;
  if (errors + warnings === 0) return null;
  return { errors, warnings, worst: errors > 0 ? 'error' : 'warning' };
}
