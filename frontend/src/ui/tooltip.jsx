// Tooltips: 450 ms of hovering or visible keyboard focus; at once when
// another tooltip closed less than 300 ms ago. Leaving, pressing, blur,
// Escape or any scroll closes it.
import { cloneElement, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { placePopover } from './placement.js';

export const TOOLTIP_DELAY = 450;
export const TOOLTIP_WARM = 300;
let lastClosedAt = -Infinity;

export function KeyCaps({ caps }) {
  if (!caps || caps.length === 0) return null;
  return (
    <span className="fc-keycaps" aria-hidden="true">
      {caps.map((cap, i) => <kbd className="fc-keycap" key={i}>{cap}</kbd>)}
    </span>
  );
}

export function Tooltip({ text, caps, side = 'top', children }) {
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState(null);
  const anchorRef = useRef(null);
  const tipRef = useRef(null);
  const timer = useRef(null);
  const openRef = useRef(false);

  const close = useCallback(() => {
    clearTimeout(timer.current);
    if (openRef.current) lastClosedAt = performance.now();
    openRef.current = false;
    setOpen(false);
  }, []);
  const show = useCallback(() => {
    openRef.current = true;
    setOpen(true);
  }, []);
  const schedule = useCallback(() => {
    clearTimeout(timer.current);
    if (performance.now() - lastClosedAt < TOOLTIP_WARM) show();
    else timer.current = setTimeout(show, TOOLTIP_DELAY);
  }, [show]);

  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (e) => e.key === 'Escape' && close();
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('scroll', close, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('scroll', close, true);
    };
  }, [open, close]);
  useLayoutEffect(() => {
    if (!open || !anchorRef.current || !tipRef.current) return;
    const a = anchorRef.current.getBoundingClientRect();
    const t = tipRef.current.getBoundingClientRect();
    setPos(placePopover({ anchor: a, size: { width: t.width, height: t.height }, view: { width: window.innerWidth, height: window.innerHeight }, side }));
  }, [open, side, text]);

  if (!text) return children;
  const child = children;
  const props = child.props;
  const trigger = cloneElement(child, {
    ref: (node) => {
      anchorRef.current = node;
      const { ref } = child.props;
      if (typeof ref === 'function') ref(node);
      else if (ref) ref.current = node;
    },
    onPointerEnter: (e) => { props.onPointerEnter?.(e); schedule(); },
    onPointerLeave: (e) => { props.onPointerLeave?.(e); close(); },
    onPointerDown: (e) => { props.onPointerDown?.(e); close(); },
    onFocus: (e) => {
      props.onFocus?.(e);
      let visible = false;
      try { visible = e.target.matches(':focus-visible'); } catch { visible = false; }
      if (visible) schedule();
    },
    onBlur: (e) => { props.onBlur?.(e); close(); },
  });
  return (
    <>
      {trigger}
      {open && createPortal(
        <div ref={tipRef} role="tooltip" className="fc-tooltip" style={pos ? { left: pos.left, top: pos.top } : { left: -9999, top: -9999 }}>
          <span>{text}</span>
          <KeyCaps caps={caps} />
        </div>,
        document.body,
      )}
    </>
  );
}
