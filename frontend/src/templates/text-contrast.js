// Light or dark template text after photos were placed under it: a text
// over photos must reach a contrast of 3, a text on bare paper 1.6; a
// colour that falls short becomes warm white or near-black, whichever
// reads better on the mean luminance beneath.

import { boxOf, isVisible, stackingOrder } from '../render/geometry.js';
import { judgeColour, samplePoints, sampleUnder } from '../render/text-contrast.js';
import { findSpread, updateSpreadNodes } from '../document/commands/index.js';

const isLiveText = (n) => n?.type === 'text' && n.useRasterFallback !== true && isVisible(n);

function inside(point, transform) {
  const b = boxOf(transform);
  const cx = b.x + b.width / 2;
  const cy = b.y + b.height / 2;
  const a = (-(transform.rotation ?? 0) * Math.PI) / 180;
  const dx = point.x - cx;
  const dy = point.y - cy;
  const x = cx + dx * Math.cos(a) - dy * Math.sin(a);
  const y = cy + dx * Math.sin(a) + dy * Math.cos(a);
  return x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height;
}

const paints = (n) => {
  if (n.type === 'element') return true;
  if (n.type !== 'shape') return false;
  const filled = typeof n.fill === 'string' && n.fill !== 'transparent' && n.fill !== 'none' && n.fill !== '';
  const stroked = typeof n.stroke === 'string' && n.stroke !== 'transparent' && n.stroke !== 'none' && (n.strokeWidth ?? 0) > 0;
  return filled || stroked;
};

/** True when nothing but a colour background lies under the text's sample points. */
function onBarePaper(spread, text) {
  if ((spread.background?.type ?? 'color') !== 'color') return false;
  const order = stackingOrder(spread);
  const below = order.slice(0, Math.max(0, order.findIndex((n) => n.id === text.id))).filter((n) => isVisible(n) && paints(n));
  const points = samplePoints(text.transform);
  return !below.some((n) => points.some((p) => inside(p, n.transform)));
}

/**
 * The texts (by id) whose colours read too weakly where they stand, as
 * id → {color, spans}. `photos` are the document's photo records, `grids`
 * url → luminance grid. Texts that cannot be valued (a grid not read) are
 * skipped and counted in `unread` of the returned map.
 */
export function templateTextContrast(spread, photos, grids, textIds) {
  const env = { assets: photos ?? [], grids, width: spread.widthPx ?? 0, height: spread.heightPx ?? 0 };
  const out = new Map();
  let unread = 0;
  const wanted = new Set(textIds);
  for (const text of spread.nodes) {
    if (!wanted.has(text.id) || !isLiveText(text)) continue;
    const under = sampleUnder(spread, text, env);
    if (!under) {
      unread += 1;
      continue;
    }
    const onPhoto = under.photoShare > 0;
    if (!onPhoto && !onBarePaper(spread, text)) continue;
    const main = judgeColour(text.color ?? '#231f1c', under.mean, onPhoto);
    const color = main.keep ? text.color : main.colour;
    let changed = !main.keep;
    const spans = Array.isArray(text.spans) ? text.spans.map((s) => {
      if (!s || typeof s.color !== 'string') return s;
      const j = judgeColour(s.color, under.mean, onPhoto);
      if (j.keep) return s;
      changed = true;
      return { ...s, color: j.colour };
    }) : text.spans;
    if (changed) out.set(text.id, { color, spans });
  }
  out.unread = unread;
  return out;
}

/** The command "historyTextContrast" for the recoloured texts, or null when nothing changes. */
export function templateTextContrastCommand(document, spreadId, changes) {
  if (!changes || changes.size === 0) return null;
  const spread = findSpread(document, spreadId);
  const nodes = spread.nodes.map((n) => {
    const c = changes.get(n.id);
    if (!c) return n;
    const out = { ...n, color: c.color };
    if (c.spans !== undefined) out.spans = c.spans;
    return out;
  });
  return updateSpreadNodes(document, spreadId, nodes, 'historyTextContrast');
}
