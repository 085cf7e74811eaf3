// The virtual photo grid of the library and the Photos tab: only the visible
// rows (and at least two more above and below, widened to whole blocks of
// rows) are built, tiles are placed absolutely
// and the scroll position is read once per animation frame. Tiles are
// memoised on what they show, so moving the focus or rating one photo
// redraws the tiles that changed and no others.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { ImageOff, Link2Off, RefreshCw, Heart, X } from 'lucide-react';
import { assetImageUrl } from '../render/graded/inputs.js';
import { setDragPayload, endDrag } from '../ui/drag-payload.js';
import { gridLayout, visibleRows, clickSelection, tileBox as tileBoxIn } from './model.js';
import { useGridViewport } from './grid-viewport.js';

const EDGE = 32;
const EDGE_STEP = 16;
// Rows are built in blocks of four; each row ahead is added this long after
// the draw that found it missing (later draws do not restart the wait).
const ROW_BLOCK = 4;
const AHEAD_DELAY_MS = 120;

// Not lazily loaded: only the built rows have tiles, and a row built below the
// view should be ready by the time it scrolls in.
function Thumb({ asset }) {
  const [failed, setFailed] = useState(false);
  const src = assetImageUrl(asset, 'thumb');
  useEffect(() => setFailed(false), [src]);
  if (!src || failed) return <span className="ph-thumb-missing"><ImageOff size={20} aria-hidden="true" /></span>;
  return <img className="ph-thumb" src={src} alt="" draggable={false} decoding="async" onError={() => setFailed(true)} />;
}

function Stars({ rating, narrow }) {
  if (!rating) return null;
  return <span className="ph-stars" aria-label={`${rating}★`}>{narrow ? `★${rating}` : '★'.repeat(rating)}</span>;
}

const Tile = memo(function Tile({ asset, left, top, width, height, caption, isSelected, isFocus, uses, status, dim, narrow, texts, handlers }) {
  const on = () => handlers.current;
  return (
    <div role="option" aria-selected={isSelected} data-asset-id={asset.id} title={asset.name}
      className={`ph-tile${isSelected ? ' is-selected' : ''}${isFocus ? ' is-focus' : ''}${dim && uses > 0 && !isSelected ? ' is-dim' : ''}${asset.rejected ? ' is-rejected' : ''}`}
      style={{ left, top, width, height }}
      draggable onClick={(e) => on().click(e, asset.id)} onDoubleClick={() => on().open(asset.id)}
      onContextMenu={(e) => on().contextMenu(e, asset.id)}
      onDragStart={(e) => on().dragStart(e, asset)}
      onDragEnd={() => endDrag()}>
      <div className="ph-frame" style={{ height: height - caption }}><Thumb asset={asset} /></div>
      <input type="checkbox" className="ph-check" tabIndex={-1} aria-label={asset.name} checked={isSelected}
        onClick={(e) => e.stopPropagation()}
        onChange={() => on().check(asset.id)} />
      <span className="ph-marks">
        {status === 'missing' && <span className="ph-mark is-missing" title={texts?.originalMissing}><Link2Off size={12} /></span>}
        {status === 'modified' && <span className="ph-mark is-modified" title={texts?.originalChanged}><RefreshCw size={12} /></span>}
        {uses > 0 && <span className="ph-mark is-uses">×{uses}</span>}
        {asset.clientPicked && !asset.rejected && <span className="ph-mark is-pick" title={texts?.usage?.picked}><Heart size={12} /></span>}
        {asset.rejected && <span className="ph-mark is-reject" title={texts?.usage?.rejected}><X size={12} /></span>}
      </span>
      {caption > 0 && (
        <span className="ph-caption">
          {asset.colorTag && <span className={`ph-dot is-${asset.colorTag}`} title={texts?.colours?.[asset.colorTag]} />}
          <span className="ph-name">{asset.name}</span>
          <Stars rating={asset.rating} narrow={narrow} />
        </span>
      )}
    </div>
  );
});

/**
 * props: assets, selection {ids, anchor, focus}, onSelection, counts (Map),
 * statuses (id → link status), tileSize, dim, onOpen(id), onContextMenu(event, id),
 * dragPayload(ids) → payload, label, texts, scrollToFocus.
 */
export function PhotoGrid({
  assets, selection, onSelection, counts, statuses = {}, tileSize = 168, dim = false, onOpen, onContextMenu, dragPayload, label, texts,
  onColumns, caption = 24, padding = 12,
}) {
  const scroller = useRef(null);
  const { width, view, onScroll } = useGridViewport(scroller);
  const [marquee, setMarquee] = useState(null);
  const layout = useMemo(() => gridLayout(width || tileSize + 2 * padding, tileSize, { caption, padding }), [width, tileSize, caption, padding]);
  const needed = visibleRows(layout, assets.length, view.top, view.height, 2, ROW_BLOCK);
  const { height } = needed;
  // Beyond the needed rows the grid keeps up to a block built ahead below and
  // a block already passed above, so that crossing a block boundary while
  // moving down finds its rows built: they are added one row at a time while
  // the user looks at a photo, and the passed block is let go the same way.
  const aheadLast = Math.min(needed.rows - 1, needed.last + ROW_BLOCK);
  const [extent, setExtent] = useState(null);
  const first = extent && extent.first <= needed.first && extent.first >= needed.first - ROW_BLOCK ? extent.first : needed.first;
  const last = extent && extent.last >= needed.last && extent.last <= aheadLast ? extent.last : needed.last;
  const range = useRef(null);
  range.current = { first, last, neededFirst: needed.first, aheadLast };
  const ahead = useRef(0);
  useEffect(() => {
    if (ahead.current || (last >= aheadLast && first >= needed.first)) return;
    ahead.current = setTimeout(() => {
      ahead.current = 0;
      const r = range.current;
      if (r.last < r.aheadLast) setExtent({ first: r.first, last: r.last + 1 });
      else if (r.first < r.neededFirst) setExtent({ first: r.neededFirst, last: r.last });
    }, AHEAD_DELAY_MS);
  });
  useEffect(() => () => clearTimeout(ahead.current), []);
  const ids = useMemo(() => assets.map((a) => a.id), [assets]);
  const selected = useMemo(() => new Set(selection.ids), [selection.ids]);

  useEffect(() => { onColumns?.(layout.columns); }, [layout.columns]);

  const tileBox = (index) => tileBoxIn(layout, index);

  // The focused tile stays in view, scrolled before the frame that shows the
  // new focus so that the move and the scroll are painted together.
  useLayoutEffect(() => {
    const el = scroller.current;
    const index = selection.focus ? ids.indexOf(selection.focus) : -1;
    if (!el || index < 0) return;
    const box = tileBox(index);
    if (box.top < el.scrollTop) el.scrollTop = box.top - padding;
    else if (box.top + box.height > el.scrollTop + el.clientHeight) el.scrollTop = box.top + box.height - el.clientHeight + padding;
  }, [selection.focus, layout.columns, layout.stride]);

  const click = (event, id) => {
    const toggle = event.metaKey || event.ctrlKey;
    onSelection(clickSelection(selection, ids, id, { toggle, range: event.shiftKey }));
    scroller.current?.focus({ preventScroll: true });
  };

  const startMarquee = (event) => {
    const onEmpty = event.target === event.currentTarget || event.target === event.currentTarget.firstChild;
    if (event.button !== 0 || !onEmpty) return;
    const el = scroller.current;
    if (event.clientX - el.getBoundingClientRect().left >= el.clientWidth) return; // the scrollbar
    el.focus({ preventScroll: true });
    const additive = event.metaKey || event.ctrlKey || event.shiftKey;
    const base = additive ? selection.ids : [];
    const rect = el.getBoundingClientRect();
    const start = { x: event.clientX - rect.left, y: event.clientY - rect.top + el.scrollTop };
    el.setPointerCapture?.(event.pointerId);
    const move = (e) => {
      const r = el.getBoundingClientRect();
      if (e.clientY - r.top < EDGE) el.scrollTop -= EDGE_STEP;
      else if (r.bottom - e.clientY < EDGE) el.scrollTop += EDGE_STEP;
      const now = { x: e.clientX - r.left, y: e.clientY - r.top + el.scrollTop };
      const box = { x: Math.min(start.x, now.x), y: Math.min(start.y, now.y), w: Math.abs(now.x - start.x), h: Math.abs(now.y - start.y) };
      setMarquee(box);
      const hit = [];
      ids.forEach((id, i) => {
        const t = tileBox(i);
        if (t.left < box.x + box.w && t.left + t.width > box.x && t.top < box.y + box.h && t.top + t.height > box.y) hit.push(id);
      });
      const all = [...base, ...hit.filter((id) => !base.includes(id))];
      onSelection({ ids: all, anchor: hit[0] ?? selection.anchor, focus: hit.at(-1) ?? selection.focus });
    };
    const up = () => {
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
      el.removeEventListener('pointercancel', up);
      setMarquee(null);
    };
    if (!additive) onSelection({ ids: [], anchor: null, focus: null });
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
    el.addEventListener('pointercancel', up);
  };

  // The tiles call back through one stable object, so their props stay equal between renders.
  const handlers = useRef(null);
  handlers.current = {
    click,
    open: (id) => onOpen?.(id),
    contextMenu: (e, id) => {
      e.preventDefault();
      if (!selected.has(id)) onSelection({ ids: [id], anchor: id, focus: id });
      onContextMenu?.(e, id);
    },
    dragStart: (e, asset) => {
      const dragged = selected.has(asset.id) ? selection.ids : [asset.id];
      if (!selected.has(asset.id)) onSelection({ ids: [asset.id], anchor: asset.id, focus: asset.id });
      const payload = dragPayload ? dragPayload(dragged) : { kind: 'assets', data: { assetIds: dragged } };
      setDragPayload(e.dataTransfer, { ...payload, label: payload.label ?? (dragged.length === 1 ? asset.name : texts?.nPhotos?.(dragged.length)) });
      const img = e.currentTarget.querySelector('img');
      if (img) try { e.dataTransfer.setDragImage(img, 16, 16); } catch { /* the default image */ }
    },
    check: (id) => onSelection(clickSelection(selection, ids, id, { toggle: true })),
  };

  const tiles = [];
  const narrow = layout.tileWidth < 120;
  for (let i = first * layout.columns; i <= Math.min(assets.length - 1, (last + 1) * layout.columns - 1); i += 1) {
    const asset = assets[i];
    const box = tileBox(i);
    const isSelected = selected.has(asset.id);
    tiles.push(
      <Tile key={asset.id} asset={asset} left={box.left} top={box.top} width={box.width} height={box.height} caption={caption}
        isSelected={isSelected} isFocus={selection.focus === asset.id} uses={counts?.get(asset.id) ?? 0} status={statuses[asset.id]}
        dim={dim} narrow={narrow} texts={texts} handlers={handlers} />,
    );
  }

  return (
    <div ref={scroller} className="ph-grid" tabIndex={0} role="listbox" aria-multiselectable="true" aria-label={label}
      onScroll={onScroll} onPointerDown={startMarquee} data-columns={layout.columns}>
      <div className="ph-grid-inner" style={{ height }}>
        {tiles}
        {marquee && <div className="ph-marquee" style={{ left: marquee.x, top: marquee.y, width: marquee.w, height: marquee.h }} />}
      </div>
    </div>
  );
}

