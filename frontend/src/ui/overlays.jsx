// Dialogs with a focus trap, the confirmation dialog, menus and the toast host.
import { useEffect, useId, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { Check, ChevronRight, CircleCheck, CircleAlert, TriangleAlert, X } from 'lucide-react';
import { Button, Icon, IconButton } from './controls.jsx';
import { KeyCaps } from './tooltip.jsx';
import { placeMenu, placeSubmenu, placeToasts } from './placement.js';
import { toastFootprint, toastStore, TOAST_DURATION } from './toast-queue.js';
import { feedback } from './feedback.js';
import { setErrorReporter } from './error-reporter.js';
import { useKitTexts } from './texts.js';
import { useFirstHost } from './first-host.js';
import { FailureDetails } from './failure-view.jsx';
import { RegionBoundary } from './region-boundary.jsx';

const FOCUSABLE = 'a[href],button:not([disabled]),input:not([disabled]),select:not([disabled]),textarea:not([disabled]),[tabindex]:not([tabindex="-1"])';
const focusables = (root) => [...root.querySelectorAll(FOCUSABLE)].filter((el) => !el.closest('[inert]') && el.getClientRects().length > 0);

export function Dialog({ open, onClose, title, description, width = 'md', closeLabel = 'Close', showClose = true, initialFocus, footer, backdropCloses = false, children, className }) {
  const ref = useRef(null);
  const titleId = useId();
  const descId = useId();
  const pressOnBackdrop = useRef(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useLayoutEffect(() => {
    if (!open) return undefined;
    const previous = document.activeElement;
    const root = ref.current;
    const target = initialFocus?.current ?? focusables(root).find((el) => !el.classList.contains('fc-dialog-close')) ?? root;
    target.focus();
    const onFocusIn = (e) => {
      if (root.contains(e.target)) return;
      if (e.target.closest?.('.fc-menu, .fc-toasts, .fc-calendar, .fc-dialog-backdrop')) return;
      (focusables(root)[0] ?? root).focus();
    };
    // Escape closes the topmost dialog even when the focus was lost to the page.
    const onKey = (e) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      const all = document.querySelectorAll('.fc-dialog');
      if (all[all.length - 1] !== root) return;
      e.preventDefault();
      closeRef.current?.();
    };
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('keydown', onKey);
      if (previous && typeof previous.focus === 'function' && previous.isConnected) previous.focus();
    };
  }, [open]);
  if (!open) return null;
  return createPortal(
    <div className="fc-dialog-backdrop"
      onPointerDown={(e) => { pressOnBackdrop.current = e.target === e.currentTarget; }}
      onMouseDown={(e) => { if (e.target === e.currentTarget) e.preventDefault(); }}
      onClick={(e) => { if (backdropCloses && pressOnBackdrop.current && e.target === e.currentTarget) onClose?.(); }}>
      <div ref={ref} role="dialog" aria-modal="true" aria-labelledby={titleId} aria-describedby={description ? descId : undefined}
        tabIndex={-1} className={`fc-dialog is-${width}${className ? ` ${className}` : ''}`}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onClose?.();
            return;
          }
          if (e.key !== 'Tab') return;
          const items = focusables(ref.current);
          if (!items.length) { e.preventDefault(); return; }
          const first = items[0];
          const last = items[items.length - 1];
          if (e.shiftKey && (document.activeElement === first || document.activeElement === ref.current)) { e.preventDefault(); last.focus(); }
          else if (!e.shiftKey && document.activeElement === last) { e.preventDefault(); first.focus(); }
        }}>
        <div className="fc-dialog-header">
          <div className="fc-dialog-titles">
            <h2 id={titleId} className="fc-dialog-title">{title}</h2>
            {description && <p id={descId} className="fc-dialog-description">{description}</p>}
          </div>
          {showClose && <IconButton icon={X} label={closeLabel} className="fc-dialog-close" onClick={onClose} />}
        </div>
        {/* The dialog's content is a region of its own: a fault in it leaves the header's close button. */}
        <RegionBoundary region="dialog" name={typeof title === 'string' ? title : undefined}>
          <div className="fc-dialog-body">{children}</div>
          {footer && <div className="fc-dialog-footer">{footer}</div>}
        </RegionBoundary>
      </div>
    </div>,
    document.body,
  );
}

export function ConfirmDialog({ open, title, message, cancelLabel, confirmLabel, tone = 'danger', onCancel, onConfirm, locale }) {
  const words = useKitTexts(locale);
  return (
    <Dialog open={open} onClose={onCancel} title={title} width="sm" showClose={false}
      footer={<>
        <Button onClick={onCancel}>{cancelLabel ?? words.cancel}</Button>
        <Button variant={tone} onClick={() => { onCancel?.(); onConfirm?.(); }}>{confirmLabel}</Button>
      </>}>
      <p style={{ margin: 0, color: 'var(--fc-text-secondary)' }}>{message}</p>
    </Dialog>
  );
}

/** How long the pointer rests on an item before its submenu opens, or before an open submenu closes for another item. */
export const SUBMENU_HOVER_DELAY = 200;

const enabledItems = (root) => [...root.querySelectorAll(':scope > [role^="menuitem"]:not([aria-disabled="true"])')];
const rectOf = (el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

/** One list of a menu tree: the root menu or a side submenu. */
function MenuList({ tree, anchor, point, submenu = false, autoFocus = true, items, onClose, onCloseAll, minWidth, label, onPointerEnter }) {
  const ref = useRef(null);
  const itemRefs = useRef([]);
  const hover = useRef(null);
  const [pos, setPos] = useState(null);
  // The open submenu: {index, anchor, focusFirst, serial}.
  const [open, setOpen] = useState(null);
  useLayoutEffect(() => {
    const r = ref.current.getBoundingClientRect();
    const size = { width: r.width, height: r.height };
    const view = { width: window.innerWidth, height: window.innerHeight };
    setPos(submenu ? placeSubmenu({ anchor, size, view }) : placeMenu({ anchor, point, size, view }));
  }, [anchor]);
  useEffect(() => {
    if (autoFocus) enabledItems(ref.current)[0]?.focus();
    return () => clearTimeout(hover.current);
  }, []);
  const openSub = (index, focusFirst) => {
    clearTimeout(hover.current);
    const item = itemRefs.current[index];
    if (!item) return;
    setOpen((o) => ({ index, anchor: rectOf(item), focusFirst, serial: (o?.serial ?? 0) + 1 }));
  };
  const closeSub = (refocus) => {
    clearTimeout(hover.current);
    setOpen((o) => {
      if (o && refocus) itemRefs.current[o.index]?.focus();
      return null;
    });
  };
  const onKeyDown = (e) => {
    // Keys pressed in a submenu reach this list through the component tree; the submenu handles them.
    if (!ref.current.contains(e.target)) return;
    const list = enabledItems(ref.current);
    const i = list.indexOf(document.activeElement);
    let next = null;
    if (e.key === 'ArrowDown') next = list[(i + 1) % list.length];
    else if (e.key === 'ArrowUp') next = list[(i - 1 + list.length) % list.length];
    else if (e.key === 'Home') next = list[0];
    else if (e.key === 'End') next = list[list.length - 1];
    else if (e.key === 'ArrowRight' || e.key === 'Enter' || e.key === ' ') {
      const index = itemRefs.current.indexOf(document.activeElement);
      if (index >= 0 && items[index]?.submenu && !items[index].disabled) {
        e.preventDefault();
        openSub(index, true);
      }
      return;
    } else if (e.key === 'ArrowLeft') {
      if (submenu) { e.preventDefault(); onClose(true); }
      return;
    } else if (e.key === 'Escape') {
      e.preventDefault();
      if (submenu) onClose(true);
      else onCloseAll();
      return;
    } else if (e.key === 'Tab') {
      e.preventDefault();
      onCloseAll();
      return;
    }
    if (next) { e.preventDefault(); next.focus(); }
  };
  const sub = open && items[open.index]?.submenu ? items[open.index] : null;
  return (
    <>
      {createPortal(
        <div ref={ref} role="menu" aria-label={label} data-menu-tree={tree} className={`fc-menu${submenu ? ' is-submenu' : ''}`}
          style={{ minWidth, left: pos?.left ?? -9999, top: pos?.top ?? -9999 }}
          onKeyDown={onKeyDown} onContextMenu={(e) => e.preventDefault()} onPointerEnter={onPointerEnter}>
          {items.map((item, i) => {
            if (item.separator) return <div key={`s${i}`} role="separator" className="fc-menu-separator" />;
            if (item.heading) return <div key={`h${i}`} role="presentation" className="fc-menu-heading">{item.heading}</div>;
            const checkable = item.checked !== undefined && !item.submenu;
            return (
              <button key={item.id ?? i} ref={(n) => { itemRefs.current[i] = n; }} type="button"
                role={checkable ? 'menuitemcheckbox' : 'menuitem'} aria-checked={checkable ? item.checked : undefined}
                aria-haspopup={item.submenu ? 'menu' : undefined} aria-expanded={item.submenu ? open?.index === i : undefined}
                aria-disabled={item.disabled || undefined} title={item.hint || undefined}
                tabIndex={-1} className={`fc-menu-item${item.danger ? ' is-danger' : ''}`}
                onPointerEnter={(e) => {
                  if (!item.disabled) e.currentTarget.focus();
                  clearTimeout(hover.current);
                  if (item.submenu && !item.disabled) {
                    if (open?.index !== i) hover.current = setTimeout(() => openSub(i, false), SUBMENU_HOVER_DELAY);
                  } else if (open) {
                    hover.current = setTimeout(() => closeSub(false), SUBMENU_HOVER_DELAY);
                  }
                }}
                onClick={() => {
                  if (item.disabled) return;
                  if (item.submenu) { openSub(i, true); return; }
                  onCloseAll();
                  item.onSelect?.();
                }}>
                <span className="fc-menu-check">{checkable && item.checked && <Icon icon={Check} size={14} />}</span>
                <span className="fc-menu-item-label">{item.label}</span>
                {item.hint && <span className="fc-menu-item-hint" aria-hidden="true">{item.hint}</span>}
                <KeyCaps caps={item.caps} />
                {item.submenu && <Icon icon={ChevronRight} size={14} />}
              </button>
            );
          })}
        </div>,
        document.body,
      )}
      {sub && (
        <MenuList key={open.serial} tree={tree} submenu anchor={open.anchor} autoFocus={open.focusFirst} items={sub.submenu}
          minWidth={sub.submenuMinWidth ?? 200} label={sub.label} onClose={closeSub} onCloseAll={onCloseAll}
          onPointerEnter={() => clearTimeout(hover.current)} />
      )}
    </>
  );
}

/**
 * A menu at an anchor rectangle (or point). Items: {id, label, caps, checked,
 * disabled, hint (why it is disabled), danger, onSelect, submenu: [items]} or {separator: true} or
 * {heading}. Arrow right, Enter or Space opens an item's submenu (so does
 * resting the pointer on it); arrow left or Escape closes it again.
 */
export function Menu({ anchor, point = false, items, onClose, minWidth = 200, label }) {
  const tree = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useLayoutEffect(() => {
    // Taken before the first item takes the focus.
    const previous = document.activeElement;
    const close = () => closeRef.current();
    const outside = (e) => { if (!e.target.closest?.(`[data-menu-tree="${tree}"]`)) close(); };
    document.addEventListener('pointerdown', outside, true);
    window.addEventListener('resize', close);
    window.addEventListener('blur', close);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('resize', close);
      window.removeEventListener('blur', close);
      if (previous?.isConnected) previous.focus();
    };
  }, []);
  return <MenuList tree={tree} anchor={anchor} point={point} items={items} minWidth={minWidth} label={label} onClose={onClose} onCloseAll={() => closeRef.current()} />;
}

/** A button that opens a menu; ignores a press within 250 ms of its menu closing. */
export function MenuButton({ renderButton, items, minWidth, label }) {
  const [anchor, setAnchor] = useState(null);
  const closedAt = useRef(-Infinity);
  const button = useRef(null);
  const toggle = () => {
    if (anchor) { setAnchor(null); return; }
    if (performance.now() - closedAt.current < 250) return;
    setAnchor(button.current.getBoundingClientRect());
  };
  return (
    <>
      {renderButton({ ref: button, onClick: toggle, 'aria-haspopup': 'menu', 'aria-expanded': Boolean(anchor) })}
      {anchor && (
        <Menu anchor={anchor} items={typeof items === 'function' ? items() : items} minWidth={minWidth} label={label}
          onClose={() => { closedAt.current = performance.now(); setAnchor(null); }} />
      )}
    </>
  );
}

const TOAST_ICONS = { success: CircleCheck, warning: TriangleAlert, error: CircleAlert };

function Toast({ toast, dismissLabel, onDismiss }) {
  const timer = useRef(null);
  const remaining = useRef(TOAST_DURATION[toast.variant]);
  const startedAt = useRef(0);
  const start = () => {
    if (remaining.current == null) return;
    startedAt.current = performance.now();
    timer.current = setTimeout(onDismiss, remaining.current);
  };
  const stop = () => {
    if (remaining.current == null || !timer.current) return;
    clearTimeout(timer.current);
    timer.current = null;
    remaining.current = Math.max(0, remaining.current - (performance.now() - startedAt.current));
  };
  useEffect(() => { start(); return () => clearTimeout(timer.current); }, []);
  return (
    <div className={`fc-toast is-${toast.variant}`} data-toast-id={toast.id} data-variant={toast.variant}
      role={toast.variant === 'error' ? 'alert' : 'status'} aria-live={toast.variant === 'error' ? 'assertive' : 'polite'}
      onPointerEnter={stop} onPointerLeave={() => !timer.current && start()} onFocus={stop} onBlur={() => !timer.current && start()}>
      <Icon icon={TOAST_ICONS[toast.variant] ?? CircleCheck} />
      <div className="fc-toast-title">{toast.title}</div>
      <IconButton icon={X} label={dismissLabel} size="compact" onClick={onDismiss} />
      {toast.message && <div className="fc-toast-message">{toast.message}</div>}
      {toast.details && <FailureDetails details={toast.details} locale={toast.locale} className="fc-toast-details" />}
      {toast.action && (
        <Button size="compact" className="fc-toast-action" onClick={() => { onDismiss(); toast.action.onClick?.(); }}>{toast.action.label}</Button>
      )}
    </div>
  );
}

/**
 * The toast column's place while toasts are shown: in the area the window
 * marks with `data-toast-area` (the canvas) when there is one, above the bars
 * inside it marked `data-toast-keep-clear`, followed as the window and that
 * area change size; else null (the window's corner).
 */
function useToastPlacement(active) {
  const [place, setPlace] = useState(null);
  useLayoutEffect(() => {
    if (!active) return undefined;
    let observed = null;
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => measure()) : null;
    function measure() {
      const area = document.querySelector('[data-toast-area]');
      if (area !== observed) {
        if (observed) observer?.unobserve(observed);
        if (area) observer?.observe(area);
        observed = area;
      }
      const clear = area ? [...area.querySelectorAll('[data-toast-keep-clear]')].map((bar) => bar.getBoundingClientRect()) : [];
      const next = area ? placeToasts(area.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }, { clear }) : null;
      setPlace((now) => (JSON.stringify(now) === JSON.stringify(next) ? now : next));
    }
    measure();
    // Panels opened, closed or dragged wider resize the area; the window's own size moves it as well.
    window.addEventListener('resize', measure);
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [active]);
  return active ? place : null;
}

export function ToastHost({ store = toastStore, dismissLabel = 'Dismiss notification', regionLabel = 'Notifications' }) {
  const toasts = useSyncExternalStore(store.subscribe, () => store.getState().toasts);
  // Another screen's host of the same queue may be mounted already: one column is enough.
  const first = useFirstHost(store);
  // While the host is mounted, errors the frame reports become toasts.
  useEffect(() => (store === toastStore ? setErrorReporter((error) => feedback.reportError(error)) : undefined), [store]);
  const place = useToastPlacement(first && toasts.length > 0);
  const column = useRef(null);
  // Notices that need more than the column's height fold: each but the
  // newest shows its title line until pointed at or focused. Whether they
  // must is measured with all of them open, before the screen is painted.
  const [folded, setFolded] = useState(false);
  useLayoutEffect(() => { setFolded(false); }, [toasts, place]);
  // The newest notice stands at the bottom: a column that scrolls shows it.
  useLayoutEffect(() => { if (column.current) column.current.scrollTop = column.current.scrollHeight; }, [toasts, folded]);
  useLayoutEffect(() => {
    const el = column.current;
    if (!folded && place && el && toasts.length > 1 && el.scrollHeight > el.clientHeight + 1) setFolded(true);
  });
  // Where the column lies, for the controls that float over its area.
  useLayoutEffect(() => {
    const r = place && toasts.length > 0 ? column.current?.getBoundingClientRect() : null;
    const rect = r ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;
    const now = toastFootprint.getState().rect;
    if (JSON.stringify(now) !== JSON.stringify(rect)) toastFootprint.setState({ rect });
  });
  useEffect(() => () => { if (first) toastFootprint.setState({ rect: null }); }, [first]);
  if (!first) return null;
  return createPortal(
    <div ref={column} className={`fc-toasts${place ? ' is-placed' : ''}${folded ? ' is-folded' : ''}`} role="region" aria-label={regionLabel}
      style={place ? { right: place.right, bottom: place.bottom, width: place.width, maxHeight: place.maxHeight } : undefined}>
      {toasts.map((t) => <Toast key={t.id} toast={t} dismissLabel={dismissLabel} onDismiss={() => store.getState().dismiss(t.id)} />)}
    </div>,
    document.body,
  );
}
