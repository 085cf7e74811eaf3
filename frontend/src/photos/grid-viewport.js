// What a virtual grid needs of its scroll area: its width (kept up to date on
// resizes) and the visible band, read once per animation frame while it
// scrolls.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

/**
 * For the scroll area in `scroller` (a ref): {width, view: {top, height},
 * onScroll (for the area's scroll events), readView() (reads the band at once,
 * after the caller scrolled)}.
 */
export function useGridViewport(scroller) {
  const [width, setWidth] = useState(0);
  const [view, setView] = useState({ top: 0, height: 600 });
  const frame = useRef(0);
  const readView = () => {
    const el = scroller.current;
    if (el) setView({ top: el.scrollTop, height: el.clientHeight });
  };
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return undefined;
    const measure = () => {
      setWidth(el.clientWidth);
      readView();
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  const onScroll = () => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      readView();
    });
  };
  return { width, view, onScroll, readView };
}
