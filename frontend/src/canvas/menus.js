// The canvas's context menus and floating toolbar as data: every item with
// its availability and, when unavailable, the reason. The stage turns the
// rows into menu items; tests read them as a table. Pure.

import { canGroupLayers, canUngroupLayers } from '../document/commands/layers.js';
import { isPhotoFrame } from '../document/commands/frames.js';
import { isEcho, isNonEmptyText } from '../document/commands/common.js';
import { isFullyLocked, isPositionLocked, isContentLocked, spreadSurfaceKind } from '../document/model.js';
import { stackingOrder } from '../render/geometry.js';
import { cropRefusal } from './crop.js';

/**
 * The facts the menus decide from: {doc, spread, selection (ids in the order
 * selected), anchorId, clipboardEmpty, hasStyle, available(name), isPrint}.
 */
function facts({ doc, spread, selection }) {
  const byId = new Map(spread.nodes.map((n) => [n.id, n]));
  const nodes = selection.map((id) => byId.get(id)).filter(Boolean);
  const photos = nodes.filter((n) => n.type === 'photo');
  const order = stackingOrder(spread);
  const firstInOrder = order.find((n) => selection.includes(n.id)) ?? null;
  const assets = new Map((doc.assets ?? []).map((a) => [a.id, a]));
  return { nodes, photos, order, firstInOrder, assets };
}

/** Why crop is unavailable for the selection ("position", "content", or "selection"), or null. */
export function cropReason(spread, nodes) {
  if (nodes.length !== 1 || !isPhotoFrame(nodes[0])) return 'selection';
  const r = cropRefusal(nodes[0], spread.nodes);
  if (r === 'position' || r === 'content') return r;
  return r ? 'selection' : null;
}

/**
 * Rows of the layer menu ("Layer actions"): {id, action, args, enabled,
 * reason, checked, submenu, separator}. `reason` is "notYet" for actions
 * another area brings, "position"/"content" for a locked frame, else null.
 */
export function layerMenuRows(input) {
  const { spread, selection, anchorId, clipboardEmpty, available } = input;
  const { nodes, photos, order, firstInOrder, assets } = facts(input);
  const twoPage = spreadSurfaceKind(spread) === 'innerSpread';
  const any = nodes.length > 0;
  const notFully = nodes.some((n) => !isFullyLocked(n));
  const oneText = nodes.length === 1 && nodes[0].type === 'text' && !isContentLocked(nodes[0]);
  const oneTextBitmap = oneText && nodes[0].useRasterFallback === true;
  const oneFramePhoto = nodes.length === 1 && isPhotoFrame(nodes[0]) && isNonEmptyText(nodes[0].assetId);
  const single = nodes[0];
  const hasCutout = single?.type === 'photo' && (single.depthSubjectOverlay === true || isNonEmptyText(assets.get(single.assetId)?.subjectCutoutUrl));
  const crop = cropReason(spread, nodes);
  const bottom = order[0]?.id;
  const plugged = (name) => (available(name) ? null : 'notYet');
  const hasEcho = single ? spread.nodes.some((n) => isEcho(n) && n.echoOf === single.id) : false;
  return [
    { id: 'copy', action: 'copySelected', enabled: any },
    { id: 'cut', action: 'cutSelected', enabled: notFully },
    { id: 'paste', action: 'pasteLayers', enabled: !clipboardEmpty },
    { id: 'duplicate', action: 'duplicateSelected', enabled: any },
    { separator: true },
    { id: 'editText', action: 'editText', enabled: oneText },
    ...(oneTextBitmap ? [{ id: 'switchToLive', action: 'switchTextToLive', enabled: true }] : []),
    { id: 'crop', action: 'crop', enabled: crop === null, reason: crop === 'position' || crop === 'content' ? crop : null },
    { id: 'rotate90', action: 'rotateSelected90', enabled: nodes.some((n) => !isPositionLocked(n)) },
    { id: 'frameShape', action: 'cycleSelectedFrameShape', args: [1], enabled: photos.length > 0 },
    { id: 'swap', action: 'swapSelectedPhotos', enabled: nodes.length === 2 && photos.length === 2 && photos.every(isPhotoFrame) },
    { separator: true },
    { id: 'echo', action: 'toggleEchoBackground', args: [single?.id], enabled: oneFramePhoto, checked: hasEcho },
    { id: 'depth', action: 'toggleDepthOverlay', args: [single?.id], enabled: nodes.length === 1 && hasCutout, checked: single?.depthSubjectOverlay === true },
    { id: 'matchTo', action: 'matchPhotoColorsTo', args: [single?.id], enabled: oneFramePhoto && available('matchPhotoColorsTo'), reason: plugged('matchPhotoColorsTo') },
    { separator: true },
    {
      id: 'layerOrder', enabled: any, submenu: [
        { id: 'forward', action: 'reorderSelected', args: ['up'], enabled: any },
        { id: 'backward', action: 'reorderSelected', args: ['down'], enabled: any },
        { id: 'front', action: 'reorderSelected', args: ['top'], enabled: any },
        { id: 'back', action: 'reorderSelected', args: ['bottom'], enabled: any },
      ],
    },
    {
      id: 'fillPage', enabled: nodes.length === 1, submenu: [
        { id: 'fillLeft', action: 'fillPage', args: ['leftHalf'], enabled: nodes.length === 1 && twoPage },
        { id: 'fillRight', action: 'fillPage', args: ['rightHalf'], enabled: nodes.length === 1 && twoPage },
        { id: 'fillFull', action: 'fillPage', args: ['full'], enabled: nodes.length === 1 },
      ],
    },
    {
      id: 'anchorCombine', enabled: any, submenu: [
        { id: 'group', action: 'groupSelected', enabled: canGroupLayers(spread, selection) },
        { id: 'ungroup', action: 'ungroupSelected', enabled: canUngroupLayers(spread, selection) },
        { id: 'anchor', action: 'toggleAnchorOnSelection', args: [firstInOrder?.id], enabled: nodes.length >= 2, checked: Boolean(firstInOrder) && anchorId === firstInOrder.id },
        { id: 'clip', action: 'toggleSelectedClip', enabled: any && !selection.includes(bottom), checked: any && nodes.every((n) => n.clipToBelow === true) },
      ],
    },
    { separator: true },
    { id: 'delete', action: 'deleteSelected', enabled: notFully, danger: true },
  ];
}

/** Rows of the page menu ("Page actions") on empty canvas. */
export function pageMenuRows({ spread, clipboardEmpty, available, backdrop }) {
  const cover = spreadSurfaceKind(spread) === 'frontCover' || spreadSurfaceKind(spread) === 'backCover';
  const plugged = (name) => (available(name) ? null : 'notYet');
  return [
    { id: 'paste', action: 'pasteLayers', enabled: !clipboardEmpty },
    { id: 'selectAll', action: 'selectAll', enabled: spread.nodes.length > 0 },
    { separator: true },
    { id: 'layoutNextMenu', action: 'cycleLayout', args: [1], enabled: available('cycleLayout'), reason: plugged('cycleLayout') },
    { id: 'layoutPreviousMenu', action: 'cycleLayout', args: [-1], enabled: available('cycleLayout'), reason: plugged('cycleLayout') },
    ...(cover ? [] : [{ id: 'redesign', action: 'redesignSpread', enabled: available('redesignSpread'), reason: plugged('redesignSpread') }]),
    { separator: true },
    { id: 'syncPage', action: 'syncOpenSpreadColors', enabled: available('syncOpenSpreadColors'), reason: plugged('syncOpenSpreadColors') },
    { id: 'addFrame', action: 'addPhotoSlot', enabled: available('addPhotoSlot') },
    { id: 'addText', action: 'addText', enabled: available('insertTextPreset') },
    { id: 'splitBackground', action: 'toggleSplitBackground', enabled: true, checked: spread.background?.isSplit === true },
    { separator: true },
    ...['default', 'white', 'lightGray', 'mediumGray', 'darkGray', 'black'].map((value) => ({
      id: `backdrop-${value}`, action: 'setBackdrop', args: [value], enabled: true, checked: backdrop === value, backdrop: value,
    })),
  ];
}

/** The floating toolbar's buttons: the layer menu's rows it repeats, in its order. */
export function toolbarRows(input) {
  const rows = new Map();
  const walk = (list) => list.forEach((r) => { if (r.id) rows.set(r.id, r); if (r.submenu) walk(r.submenu); });
  walk(layerMenuRows(input));
  const ungroup = rows.get('ungroup');
  const groupRow = ungroup.enabled ? ungroup : rows.get('group');
  const ids = ['rotate90', 'frameShape', 'swap', groupRow.id, 'anchor', 'depth', 'clip', 'crop', 'editText', 'delete'];
  const out = ids.map((id) => rows.get(id));
  if (input.available('syncSelectedPhotoColors')) out.push({ id: 'syncColours', action: 'syncSelectedPhotoColors', enabled: true });
  return out;
}

/**
 * Where the floating toolbar goes: centred above the selection's box, its
 * lower edge 44 px above it (clear of the rotation grip); with less than 8 px
 * left at the top, 12 px below the box when it
 * fits above the bottom reserve of 48 px, else 8 px from the top;
 * horizontally kept 8 px inside the viewport. All in screen pixels.
 */
export function toolbarPlacement(box, size, viewport) {
  let top = box.y - 44 - size.height;
  if (top < 8) {
    const below = box.y + box.height + 12;
    top = below + size.height <= viewport.height - 48 ? below : 8;
  }
  const left = Math.min(Math.max(8, box.x + box.width / 2 - size.width / 2), Math.max(8, viewport.width - 8 - size.width));
  return { left, top };
}

/**
 * A floating bar's place moved out of `obstacle` (a box in the same
 * coordinates: the notices' column over the canvas): to its left when the
 * bar fits there, else above it; as it was when it does not meet the box or
 * cannot leave it.
 */
export function clearOf(place, size, obstacle) {
  if (!obstacle) return place;
  const meets = place.left < obstacle.right && place.left + size.width > obstacle.left
    && place.top < obstacle.bottom && place.top + size.height > obstacle.top;
  if (!meets) return place;
  const left = obstacle.left - 8 - size.width;
  if (left >= 8) return { ...place, left };
  const top = obstacle.top - 8 - size.height;
  if (top >= 8) return { ...place, top };
  return place;
}

/** Where the crop bar goes: centred under the frame, 8 px inside the sides, top at min(bottom + 12, height − 88). */
export function cropBarPlacement(box, size, viewport) {
  const left = Math.min(Math.max(8, box.x + box.width / 2 - size.width / 2), Math.max(8, viewport.width - 8 - size.width));
  return { left, top: Math.min(box.y + box.height + 12, viewport.height - 88) };
}
