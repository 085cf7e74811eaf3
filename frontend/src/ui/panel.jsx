// The workspace panel: a side panel with a rail of tab items, a header and a
// body. Collapsed it shows only the rail; a rail item of a collapsed panel
// expands it first. Rail labels follow the label mode: icons, text or both.
import { useLayoutEffect, useRef } from 'react';
import { PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen } from 'lucide-react';
import { Icon, IconButton, RegionHeader } from './controls.jsx';
import { Tooltip } from './tooltip.jsx';

const cx = (...names) => names.filter(Boolean).join(' ');

/** How long a restored place is kept while the tab's content is still growing. */
const RESTORE_FOLLOW_MS = 3000;

/**
 * Each tab of the panel keeps its own scroll place: the body is one scroller
 * for every tab, so switching tabs (or expanding the panel) puts back the
 * place the shown tab had, the top for a tab not yet scrolled. Content that
 * is still filling in (a list drawn after the first paint) is followed until
 * the place is reached, the user scrolls, or a few seconds pass.
 */
function useScrollPerTab(tab, collapsed) {
  const body = useRef(null);
  const places = useRef(new Map());
  const shown = useRef(tab);
  useLayoutEffect(() => {
    const el = body.current;
    shown.current = tab;
    if (!el || collapsed) return undefined;
    const wanted = places.current.get(tab) ?? 0;
    el.scrollTop = wanted;
    if (el.scrollTop >= wanted - 1 || typeof ResizeObserver !== 'function') return undefined;
    const observer = new ResizeObserver(() => {
      el.scrollTop = wanted;
      if (el.scrollTop >= wanted - 1) stop();
    });
    const events = ['wheel', 'pointerdown', 'keydown', 'touchstart'];
    const timer = setTimeout(() => stop(), RESTORE_FOLLOW_MS);
    function stop() {
      observer.disconnect();
      clearTimeout(timer);
      for (const name of events) el.removeEventListener(name, stop);
    }
    for (const child of el.children) observer.observe(child);
    for (const name of events) el.addEventListener(name, stop, { passive: true });
    return stop;
  }, [tab, collapsed]);
  const onScroll = (e) => {
    places.current.set(shown.current, e.currentTarget.scrollTop);
  };
  return { body, onScroll };
}

/**
 * side "left" or "right" (where it stands on screen); tabs [{id, icon, label}];
 * collapseLabel / expandLabel for the header and rail buttons, with
 * `collapseCaps` shown on them when given.
 */
export function WorkspacePanel({
  side, title, tabs, tab, onTab, collapsed = false, labelMode = 'icon', collapseLabel, expandLabel, collapseCaps, onToggleCollapse, children,
}) {
  const labels = labelMode !== 'icon';
  const scroll = useScrollPerTab(tab, collapsed);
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
        <div className="fc-panel-body" ref={scroll.body} onScroll={scroll.onScroll}>{children}</div>
      </div>
      {collapsed && (
        <IconButton size="compact" className="fc-panel-expand" icon={side === 'left' ? PanelLeftOpen : PanelRightOpen} label={expandLabel}
          caps={collapseCaps} onClick={onToggleCollapse} />
      )}
    </section>
  );
}
