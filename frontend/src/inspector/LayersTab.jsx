// The Layers tab: the spread's layers top first, filtered by type; select,
// rename, hide, lock, move with Alt+arrows, reorder by dragging the grip (one
// step), the row's menu and the page background row.
import { useRef, useState } from 'react';
import { Eye, EyeOff, GripVertical, Lock, Unlock, Image as ImageIcon, Type, Square, Sparkles, Link2, Anchor, TriangleAlert } from 'lucide-react';
import { IconButton, Icon, Menu, Select, Tooltip } from '../ui/index.js';
import { isFontAvailable } from '../fonts/registry.js';
import { reorderLayers, setLayerOrder } from '../document/commands/layers.js';
import { useInspector } from './controls.jsx';
import { editRegionProps } from '../commands/edit-regions.js';
import { useEditRegion } from '../commands/react.js';
import { LAYER_FILTERS, orderAfterDrag, toggledLock } from './model.js';
import { useUndrawnLayers } from '../render/use-undrawn.js';
import { notDrawnWhy } from '../svg/texts.js';
import { useStore } from 'zustand';

const TYPE_ICONS = { photo: ImageIcon, text: Type, shape: Square, element: Sparkles };

export function layerName(n, t) {
  if (n.name) return n.name;
  if (n.type === 'text') return n.text?.trim() ? n.text.split('\n')[0] : t.emptyText;
  if (n.type === 'photo') return n.assetId ? n.type : t.emptyFrame;
  if (n.type === 'shape') return n.shape;
  return t.decoration;
}

export function LayersTab() {
  const c = useInspector();
  const { t, spread, selectedIds, workspace, editor, actions, ui, setUi, anchorId, doc } = c;
  const [renaming, setRenaming] = useState(null);
  const [menu, setMenu] = useState(null);
  const [dropAt, setDropAt] = useState(null);
  const lastClicked = useRef(null);
  const drag = useRef(null);
  const rows = [...spread.nodes].reverse().filter((n) => ui.layerFilter === 'all' || n.type === ui.layerFilter);
  // Decorations not drawn: what holds at every density, and what the canvas leaves out at its own.
  const always = useUndrawnLayers(spread);
  const onCanvas = useStore(workspace, (s) => s.undrawn);
  const undrawnOf = (id) => always.get(id) ?? (onCanvas.spreadId === spread.id ? onCanvas.layers.get(id) : undefined);
  const select = (ids, mode) => workspace.getState().selectNodes(ids, mode);
  const E = (ids, label, updater) => editor.all(spread.id, ids, label, updater);
  const rowTargets = (n) => (selectedIds.includes(n.id) ? selectedIds : [n.id]);
  // The Edit menu's items while the list has the focus: Select All takes the listed rows; Copy, Cut
  // and Paste act on the selected layers as on the canvas.
  useEditRegion('layers', {
    'select-all': () => select(rows.map((r) => r.id)),
    copy: () => actions.copySelected(),
    cut: () => actions.cutSelected(),
    paste: () => actions.pasteLayers(),
  });
  const move = (n, direction) => editor.run((d) => reorderLayers(d, spread.id, rowTargets(n), direction));

  const onClick = (e, n) => {
    if (e.shiftKey && lastClicked.current) {
      const a = rows.findIndex((r) => r.id === lastClicked.current);
      const b = rows.findIndex((r) => r.id === n.id);
      select(rows.slice(Math.min(a, b), Math.max(a, b) + 1).map((r) => r.id));
    } else if (e.ctrlKey || e.metaKey) select([n.id], 'toggle');
    else select([n.id]);
    lastClicked.current = n.id;
  };
  const startRename = (n) => {
    if (n.type === 'text') { workspace.getState().setRightTab('text'); select([n.id]); return; }
    setRenaming(n.id);
  };
  const finishRename = (n, text) => {
    setRenaming(null);
    const name = text.trim();
    if (name && name !== n.name) E([n.id], 'historyRenameLayer', (x) => ({ ...x, name }));
  };
  const reorderTo = (target, below) => {
    const moving = drag.current;
    drag.current = null;
    setDropAt(null);
    if (!moving) return;
    const order = orderAfterDrag(spread.nodes, moving, target.id, below);
    if (order) editor.run((d) => setLayerOrder(d, spread.id, order));
  };
  const halfOf = (e) => {
    const r = e.currentTarget.getBoundingClientRect();
    return e.clientY > r.top + r.height / 2;
  };
  const menuItems = (n) => {
    const ids = rowTargets(n);
    const hidden = n.visible === false;
    const locked = n.locked === true || (n.lockMode && n.lockMode !== 'none');
    return [
      { id: 'rename', label: n.type === 'text' ? t.editText : t.rename, onSelect: () => startRename(n) },
      { id: 'visible', label: hidden ? t.show : t.hide, onSelect: () => E(ids, 'historyLayerVisibility', (x) => ({ ...x, visible: hidden })) },
      { id: 'lock', label: locked ? t.unlockLayer : t.lockLayer, onSelect: () => E(ids, 'historyLayerLock', toggledLock) },
      { separator: true },
      ...['forward', 'backward', 'front', 'back'].map((d) => ({ id: d, label: t[d], onSelect: () => move(n, d) })),
      { separator: true },
      { id: 'clip', label: t.clipBelow ?? 'Clip', checked: n.clipToBelow === true, onSelect: () => E(ids, 'historyEditLayers', (x) => ({ ...x, clipToBelow: x.clipToBelow !== true })) },
      { id: 'anchor', label: anchorId === n.id ? t.clearAnchor : t.makeAnchor, onSelect: () => workspace.getState().setAnchorNode(anchorId === n.id ? null : n.id) },
      { id: 'copy-style', label: c.t.copyStyle, onSelect: () => actions.copyLayerStyle(n) },
      { id: 'paste-style', label: c.t.pasteStyle, disabled: !actions.hasLayerStyle(), onSelect: () => actions.pasteLayerStyle(ids) },
      { id: 'group', label: t.group, disabled: !actions.checks.canGroup(), onSelect: () => actions.groupSelected() },
      { id: 'ungroup', label: t.ungroup, disabled: !actions.checks.canUngroup(), onSelect: () => actions.ungroupSelected() },
      { separator: true },
      { id: 'delete', label: t.deleteLayers, onSelect: () => actions.deleteSelected() },
    ];
  };

  return (
    <div className="nubo-insp-tab nubo-insp-layers" data-tab="layers">
      <div className="nubo-insp-layers-bar">
        <Select label={t.layerFilter} value={ui.layerFilter} onChange={(v) => setUi({ layerFilter: v })}
          options={LAYER_FILTERS.map((f) => ({ value: f, label: t.filters[f] }))} />
      </div>
      <ul className="nubo-layer-list" role="listbox" aria-multiselectable="true" aria-label={c.t.filters.all} {...editRegionProps('layers')}>
        {rows.length === 0 && <li className="nubo-insp-empty">{spread.nodes.length === 0 ? t.noLayers : t.noLayersOfKind}</li>}
        {rows.map((n, index) => {
          const selected = selectedIds.includes(n.id);
          const hidden = n.visible === false;
          const locked = n.locked === true || (n.lockMode && n.lockMode !== 'none');
          const asset = n.type === 'photo' ? doc.assets?.find((a) => a.id === n.assetId) : null;
          const missingFont = n.type === 'text' && n.fontFamily && !isFontAvailable(n.fontFamily);
          const undrawn = n.type === 'element' ? undrawnOf(n.id) : undefined;
          return (
            <li key={n.id} role="option" aria-selected={selected} tabIndex={0} data-layer-id={n.id}
              className={`nubo-layer-row${selected ? ' is-selected' : ''}${undrawn ? ' is-undrawn' : ''}${dropAt?.id === n.id ? (dropAt.below ? ' drop-below' : ' drop-above') : ''}`}
              onClick={(e) => onClick(e, n)} onDoubleClick={() => startRename(n)}
              onContextMenu={(e) => {
                e.preventDefault();
                if (!selected) select([n.id]);
                setMenu({ node: n, x: e.clientX, y: e.clientY });
              }}
              onKeyDown={(e) => {
                if (renaming) return;
                if (e.key === 'F2') { e.preventDefault(); startRename(n); }
                else if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) { e.preventDefault(); move(n, e.key === 'ArrowUp' ? 'forward' : 'backward'); }
                else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
                  e.preventDefault();
                  const next = e.currentTarget.parentElement.children[index + (e.key === 'ArrowUp' ? -1 : 1)];
                  next?.focus();
                }
              }}
              onPointerMove={(e) => { if (drag.current) setDropAt({ id: n.id, below: halfOf(e) }); }}
              onPointerUp={(e) => { if (drag.current) reorderTo(n, halfOf(e)); }}>
              <span className="nubo-layer-grip" aria-label={t.dragGrip} title={t.dragGrip}
                onPointerDown={(e) => {
                  e.preventDefault();
                  e.stopPropagation();
                  drag.current = rowTargets(n);
                  const end = () => { window.removeEventListener('pointerup', end, true); setTimeout(() => { drag.current = null; setDropAt(null); }, 0); };
                  window.addEventListener('pointerup', end, true);
                }}>
                <Icon icon={GripVertical} size={14} />
              </span>
              {asset?.thumbUrl || asset?.previewUrl
                ? <img className="nubo-layer-thumb" alt="" src={asset.thumbUrl || asset.previewUrl} draggable={false} />
                : <Icon icon={TYPE_ICONS[n.type] ?? Square} size={14} />}
              {renaming === n.id ? (
                <input className="nubo-layer-rename" autoFocus defaultValue={n.name ?? ''} aria-label={t.rename}
                  onClick={(e) => e.stopPropagation()}
                  onBlur={(e) => finishRename(n, e.currentTarget.value)}
                  onKeyDown={(e) => {
                    e.stopPropagation();
                    if (e.key === 'Enter') finishRename(n, e.currentTarget.value);
                    if (e.key === 'Escape') setRenaming(null);
                  }} />
              ) : <span className="nubo-layer-name">{layerName(n, t)}</span>}
              {undrawn && (
                <Tooltip text={notDrawnWhy(undrawn, c.locale)}>
                  <span className="nubo-layer-undrawn" data-undrawn={undrawn.reason}><Icon icon={TriangleAlert} size={12} />{t.notDrawn}</span>
                </Tooltip>
              )}
              {n.groupId && <Tooltip text={t.grouped}><span className="nubo-layer-badge"><Icon icon={Link2} size={12} label={t.grouped} /></span></Tooltip>}
              {anchorId === n.id && <Tooltip text={t.anchorBadge}><span className="nubo-layer-badge"><Icon icon={Anchor} size={12} label={t.anchorBadge} /></span></Tooltip>}
              {missingFont && <Tooltip text={t.fontMissing(n.fontFamily)}><span className="nubo-layer-badge is-warning"><Icon icon={TriangleAlert} size={12} label={t.fontMissing(n.fontFamily)} /></span></Tooltip>}
              <IconButton size="compact" icon={hidden ? EyeOff : Eye} label={hidden ? t.show : t.hide}
                onClick={(e) => { e.stopPropagation(); E([n.id], 'historyLayerVisibility', (x) => ({ ...x, visible: hidden })); }} />
              <IconButton size="compact" icon={locked ? Lock : Unlock} label={locked ? t.unlockLayer : t.lockLayer}
                onClick={(e) => { e.stopPropagation(); E([n.id], 'historyLayerLock', toggledLock); }} />
            </li>
          );
        })}
      </ul>
      <button type="button" className="nubo-layer-background" title={t.backgroundRow}
        onClick={() => { workspace.getState().clearSelection(); workspace.getState().setRightTab('object'); }}>
        {t.pageBackground}
      </button>
      {menu && <Menu point anchor={{ left: menu.x, top: menu.y, right: menu.x, bottom: menu.y, width: 0, height: 0 }} items={menuItems(menu.node)} label={t.layerActions} onClose={() => setMenu(null)} />}
    </div>
  );
}
