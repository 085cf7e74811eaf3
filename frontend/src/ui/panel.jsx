// The workspace panel: a side panel with a rail of tab items, a header and a
// body. Collapsed it shows only the rail; a rail item of a collapsed panel
// expands it first. Rail labels follow the label mode: icons, text or both.
import { PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen } from 'lucide-react';
import { Icon, IconButton, RegionHeader } from './controls.jsx';
import { Tooltip } from './tooltip.jsx';

const cx = (...names) => names.filter(Boolean).join(' ');

/**
 * side "left" or "right" (where it stands on screen); tabs [{id, icon, label}];
 * collapseLabel / expandLabel for the header and rail buttons, with
 * `collapseCaps` shown on them when given.
 */
export function WorkspacePanel({
  side, title, tabs, tab, onTab, collapsed = false, labelMode = 'icon', collapseLabel, expandLabel, collapseCaps, onToggleCollapse, children,
}) {
  const labels = labelMode !== 'icon';
  return (
    <section aria-label={title}
      className={cx('fc-panel', `is-${side}`, collapsed && 'is-collapsed', labels && 'has-labels', labelMode === 'text' && 'is-text-only')}>
      <div className="fc-panel-rail" role="tablist" aria-orientation="vertical" aria-label={title}>
        {tabs.map(({ id, icon, label }) => {
          const item = (
            <button key={id} type="button" role="tab" aria-selected={!collapsed && tab === id} aria-label={labels ? undefined : label}
              className="fc-panel-rail-item" onClick={() => { if (collapsed) onToggleCollapse(); onTab(id); }}>
              {labelMode !== 'text' && <Icon icon={icon} size={18} />}
              {labels && <span className="fc-panel-rail-label">{label}</span>}
            </button>
          );
          // Icon-only items name themselves in a tooltip beside the rail.
          return labels ? item : <Tooltip key={id} text={label} side={side === 'left' ? 'right' : 'left'}>{item}</Tooltip>;
        })}
      </div>
      <div className="fc-panel-main">
        <RegionHeader title={tabs.find((t) => t.id === tab)?.label ?? title}>
          <IconButton size="compact" icon={side === 'left' ? PanelLeftClose : PanelRightClose} label={collapseLabel} caps={collapseCaps}
            onClick={onToggleCollapse} />
        </RegionHeader>
        <div className="fc-panel-body">{children}</div>
      </div>
      {collapsed && (
        <IconButton size="compact" className="fc-panel-expand" icon={side === 'left' ? PanelLeftOpen : PanelRightOpen} label={expandLabel}
          caps={collapseCaps} onClick={onToggleCollapse} />
      )}
    </section>
  );
}
