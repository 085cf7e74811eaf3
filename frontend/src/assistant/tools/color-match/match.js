// The "Match colours to reference" tool without its screen: the reference
// photos it offers, the frames it writes to, and the edit of a match plan
// (the recommended method at full strength on every target).

import { isEcho, isFullyLocked } from '../../../document/commands/common.js';
import { matchStrengthValue } from '../../../colour-match/match-edits.js';

export const DEFAULT_MATCH_METHOD = 'reinhard_color';
export const DEFAULT_MATCH_STRENGTH = 100;

const hasProxy = (asset) => typeof asset?.proxyPath === 'string' && asset.proxyPath !== '';

/** The project photos that can be the reference: those with an editing proxy. */
export const referencePhotos = (document) => (document?.assets ?? []).filter(hasProxy);

/** The selected photo frames on the spread, not copies, not fully locked, whose photo has a proxy: [{nodeId, proxyPath}]. */
export function matchTargets(document, spread, selectedIds = []) {
  const assets = new Map((document?.assets ?? []).map((a) => [a.id, a]));
  const chosen = new Set(selectedIds);
  return (spread?.nodes ?? [])
    .filter((n) => chosen.has(n.id) && n.type === 'photo' && !isEcho(n) && !isFullyLocked(n) && hasProxy(assets.get(n.assetId)))
    .map((n) => ({ nodeId: n.id, proxyPath: assets.get(n.assetId).proxyPath }));
}

/** The method a plan applies: its first (recommended) candidate's, else the default. */
export const planMethod = (plan) => plan?.candidates?.[0]?.method ?? DEFAULT_MATCH_METHOD;

/**
 * The spread updater of a match plan: on every planned frame `lutId` becomes
 * its id for the method and `lutIntensity` the strength. Answers {update, count}.
 */
export function matchUpdate(plan, method = planMethod(plan), strength = DEFAULT_MATCH_STRENGTH) {
  const ids = new Map(Object.entries(plan.lutIds).filter(([, byMethod]) => typeof byMethod?.[method] === 'string').map(([id, byMethod]) => [id, byMethod[method]]));
  const value = matchStrengthValue(strength);
  return {
    count: ids.size,
    update: (spread) => ({
      ...spread,
      nodes: spread.nodes.map((n) => (ids.has(n.id) ? { ...n, adjustments: { ...(n.adjustments ?? {}), lutId: ids.get(n.id), lutIntensity: value } } : n)),
    }),
  };
}
