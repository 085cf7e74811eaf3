// The grade edits of a colour-match result: a method's ids set as the look
// of every planned photo, and the strength of the look on the photos that
// still carry their planned id.

import { editLayers } from '../document/commands/layers.js';

export const MATCH_LABEL = 'historyAdjustPhoto';

/** The look strength a match sets: a whole number in 0..100; 100 when the value is not finite. */
export const matchStrengthValue = (value) => (typeof value === 'number' && Number.isFinite(value)
  ? Math.round(Math.min(100, Math.max(0, value))) : 100);

const photoIdsOn = (document, spreadId) => new Set((document.spreads.find((s) => s.id === spreadId)?.nodes ?? [])
  .filter((n) => n.type === 'photo').map((n) => n.id));

/**
 * Sets, on every planned photo still on the spread, `lutId` to its id for
 * `method` and `lutIntensity` to the strength. Answers {command, count}.
 */
export function applyMatchMethod(document, spreadId, lutIds, method, strength) {
  const on = photoIdsOn(document, spreadId);
  const value = matchStrengthValue(strength);
  const updates = new Map();
  for (const [nodeId, ids] of Object.entries(lutIds)) {
    const id = ids?.[method];
    if (typeof id !== 'string' || !on.has(nodeId)) continue;
    updates.set(nodeId, (n) => ({ ...n, adjustments: { ...(n.adjustments ?? {}), lutId: id, lutIntensity: value } }));
  }
  return { command: editLayers(document, spreadId, updates, MATCH_LABEL), count: updates.size };
}

/** Sets the look strength of the planned photos whose `lutId` still is their planned id for `method`. */
export function matchStrengthCommand(document, spreadId, lutIds, method, strength) {
  const spread = document.spreads.find((s) => s.id === spreadId);
  const value = matchStrengthValue(strength);
  const updates = new Map();
  for (const node of spread?.nodes ?? []) {
    const planned = lutIds[node.id]?.[method];
    if (node.type !== 'photo' || typeof planned !== 'string' || node.adjustments?.lutId !== planned) continue;
    updates.set(node.id, (n) => ({ ...n, adjustments: { ...n.adjustments, lutIntensity: value } }));
  }
  return editLayers(document, spreadId, updates, MATCH_LABEL);
}
