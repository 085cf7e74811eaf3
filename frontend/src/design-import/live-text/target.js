// Which layer "Switch to live text" works on.

/** A text layer shown as its bitmap. */
export const isTextBitmap = (node) => node?.type === 'text' && node.useRasterFallback === true;

/**
 * The {spreadId, nodeId} to switch: the named node, or the one selected node
 * ({spreadId, nodeIds}); null when that is not a text bitmap.
 */
export function switchTargetOf(document, target) {
  const spread = document?.spreads?.find((s) => s.id === target?.spreadId);
  if (!spread) return null;
  const ids = typeof target.nodeId === 'string' ? [target.nodeId] : Array.isArray(target.nodeIds) ? target.nodeIds : [];
  if (ids.length !== 1) return null;
  const node = spread.nodes.find((n) => n.id === ids[0]);
  return isTextBitmap(node) ? { spreadId: spread.id, nodeId: node.id } : null;
}
