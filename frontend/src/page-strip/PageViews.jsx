// The page strip under the canvas and the album overview that replaces the
// canvas while open: album spreads as tiles, selected by click and keys,
// reordered by dragging (inner spreads only), with the page menu, the
// header buttons, the delete confirmation and each spread's preflight badge.
// Both views show the document as it was before an open gesture, so
// thumbnails never redraw during one.

import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { CircleAlert, Lock, LayoutGrid, Plus, Copy, Trash2, Minus, TriangleAlert, X } from 'lucide-react';
import { Button, ConfirmDialog, Icon, IconButton, Menu, Tooltip } from '../ui/index.js';
import { feedback as defaultFeedback } from '../ui/feedback.js';
import { fillText } from '../i18n/fill.js';
import { albumOverviewTileSize } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { editRegionProps } from '../commands/edit-regions.js';
import { useEditRegion } from '../commands/react.js';
import { COMMANDS } from '../commands/registry.js';
import {
  albumSpreads, isCoverSpread, spreadLabel, emptySelection, followSelection, clickSelection, moveFocus, selectAllSpreads,
  selectionProblem, innerOf, canStep, dropIndex, positionWithout, snapTileSize, tileAspect, overviewGrid, thumbnailWidth, albumPageCount, pagesOfSpreads,
  TILE_MIN, TILE_MAX, TILE_BUTTON_STEP, TILE_GAP, TILE_PADDING, TILE_CAPTION, AUTO_SCROLL_EDGE, STRIP_THUMB_RESERVE,
} from './model.js';
import { overviewStore as defaultOverview, useStableDocument, spreadThumbnailSource } from './state.js';
import { useInView, useTileThumbnail } from './tile-thumbnails.js';
import { stripTextsFor } from './texts.js';
import { preflightBadge, spreadPreflightCounts } from './preflight.js';
import { preflightFontTest } from '../export/host.js';
import { DEFAULT_BACKGROUND } from '../document/model.js';
import './page-strip.css';

const DRAG_START = 4;
const STRIP_DROP_MARGIN = 48;

const labelOf = (doc, spread, t) => {
  const { key, values } = spreadLabel(doc, spread);
  return fillText(t.labels[key], values);
};

/** Same picture: the fields a thumbnail shows, with `order` ignored (reordering keeps thumbnails). */
function samePicture(a, b) {
  if (a === b) return true;
  return a.id === b.id && a.nodes === b.nodes && a.background === b.background && a.widthPx === b.widthPx && a.heightPx === b.heightPx
    && a.widthMm === b.widthMm && a.heightMm === b.heightMm;
}

/**
 * A spread's thumbnail (the rasterizer's, unless another source is set) over
 * its paper colour, with the fold. It is drawn only while the tile is on
 * screen; scrolled away, the tile keeps the picture it has.
 */
const SpreadThumb = memo(function SpreadThumb({ doc, spread, width, height, t }) {
  const useThumbnail = useRef(spreadThumbnailSource() ?? useTileThumbnail).current;
  const box = useRef(null);
  const inView = useInView(box);
  const dpr = typeof window !== 'undefined' ? Math.min(3, window.devicePixelRatio || 1) : 1;
  const result = useThumbnail(doc, spread, thumbnailWidth(width, dpr), { inView });
  const bg = spread.background?.type === 'color' && spread.background.value ? spread.background.value : DEFAULT_BACKGROUND.value;
  const split = spread.background?.isSplit === true;
  return (
    <span ref={box} className="nubo-thumb" style={{ width, height, background: split ? `linear-gradient(90deg, ${bg} 50%, ${spread.background.splitColorB || '#f3efe6'} 50%)` : bg }}>
      {result?.url && <img src={result.url} alt="" draggable={false} />}
      {result?.error && <span className="nubo-thumb-error" role="img" aria-label={t.thumbFailed} title={t.thumbFailed}>!</span>}
      {!isCoverSpread(spread) && spread.surface !== 'social' && <span className="nubo-thumb-fold" />}
    </span>
  );
}, (a, b) => samePicture(a.spread, b.spread) && a.width === b.width && a.height === b.height && a.doc.assets === b.doc.assets && a.t === b.t);

// Without the photo jobs' link statuses no original counts as missing.
const noOriginals = createStore(() => ({ statuses: {} }));

// Both views show the same counts: the last run is kept for the other view.
let lastPreflight = { doc: null, statuses: null, counts: new Map() };

function preflightOf(doc, statuses) {
  if (lastPreflight.doc !== doc || lastPreflight.statuses !== statuses) {
    let counts;
    try {
      counts = spreadPreflightCounts(doc, { originalStatuses: statuses, isFontAvailable: preflightFontTest() });
    } catch (error) {
      console.warn('Preflight of the page tiles failed', error);
      counts = new Map();
    }
    lastPreflight = { doc, statuses, counts };
  }
  return lastPreflight.counts;
}

/**
 * The preflight counts of the album's spreads (spreadId → counts), after
 * every change of the shown document or of the originals' link statuses
 * (`originals`: a store with `statuses`). The run follows the change at a
 * lower priority than the tiles themselves.
 */
function useSpreadPreflight(doc, originals) {
  const statuses = useStore(originals ?? noOriginals, (s) => s.statuses);
  const shown = useDeferredValue(doc);
  return useMemo(() => preflightOf(shown, statuses), [shown, statuses]);
}

/** "{e} errors, {w} warnings before export", when the spread has either. */
function PreflightBadge({ counts, t }) {
  const badge = preflightBadge(counts);
  if (!badge) return null;
  const text = t.preflight(badge.errors, badge.warnings);
  return (
    <span className={`nubo-tile-preflight is-${badge.worst}`} role="img" aria-label={text} title={text}
      data-errors={badge.errors} data-warnings={badge.warnings}>
      <Icon icon={badge.worst === 'error' ? CircleAlert : TriangleAlert} size={12} />
      <span aria-hidden="true">{badge.errors + badge.warnings}</span>
    </span>
  );
}

function SpreadTile({ doc, spread, t, width, height, current, selected, focused, dropBefore, dropAfter, style, tileRef, preflight, extraClass = '', ...events }) {
  const cover = isCoverSpread(spread);
  const label = labelOf(doc, spread, t);
  return (
    <div ref={tileRef} role="option" aria-selected={selected} aria-current={current ? 'true' : undefined} tabIndex={focused ? 0 : -1}
      className={`nubo-tile${extraClass}${current ? ' is-current' : ''}${selected ? ' is-selected' : ''}${focused ? ' is-focused' : ''}${cover ? ' is-cover' : ''}`}
      data-spread-id={spread.id} aria-label={label} style={style} {...events}>
      {dropBefore && <span className="nubo-drop-indicator is-before" />}
      <SpreadThumb doc={doc} spread={spread} width={width} height={height} t={t} />
      <span className="nubo-tile-caption">
        {cover && <span className="nubo-tile-lock" title={t.coverLock}><Icon icon={Lock} size={12} label={t.coverLock} /></span>}
        <span>{label}</span>
        <PreflightBadge counts={preflight} t={t} />
      </span>
      {dropAfter && <span className="nubo-drop-indicator is-after" />}
    </div>
  );
}

function slideshowClipsOf(doc, ids) {
  const chosen = new Set(ids);
  let n = 0;
  for (const show of [doc.slideshow, ...(doc.otherSlideshows ?? [])]) {
    for (const clip of show?.clips ?? []) if (clip?.source?.kind === 'spread' && chosen.has(clip.source.spreadId)) n += 1;
  }
  return n;
}

/** The selection model of one view over the stable document, following the open spread. */
function useSpreadSelection(doc, currentId) {
  const order = useMemo(() => albumSpreads(doc).map((s) => s.id), [doc]);
  const [raw, setRaw] = useState(emptySelection);
  const sel = followSelection(raw, currentId, order);
  useEffect(() => {
    if (sel !== raw) setRaw(sel);
  });
  return [sel, setRaw, order];
}

/** The page menu rows for a spread (the selection when it holds it). */
function pageMenuItems({ doc, spread, sel, t, actions, onOpen, onMove, onAdd, onDuplicate, onDelete }) {
  const ids = sel.ids.includes(spread.id) ? sel.ids : [spread.id];
  const inner = innerOf(doc, ids);
  const kind = spread.isCover ? (spread.coverSide === 'back' ? 'back' : 'front') : 'inner';
  const syncAvailable = actions.available('syncSpreadColors');
  const syncLabel = ids.length > 1 ? t.syncPages : t.syncPage;
  return [
    { id: 'open', label: t.openPage, caps: ['Enter'], onSelect: () => onOpen(spread.id) },
    { id: 'earlier', label: t.moveEarlier, caps: ['Alt', '←'], disabled: !canStep(doc, spread.id, -1), onSelect: () => onMove(spread.id, -1) },
    { id: 'later', label: t.moveLater, caps: ['Alt', '→'], disabled: !canStep(doc, spread.id, 1), onSelect: () => onMove(spread.id, 1) },
    { separator: true },
    { id: 'addBefore', label: t.addBefore, disabled: kind === 'front', onSelect: () => onAdd(spread.id, 0) },
    { id: 'addAfter', label: t.addAfter, disabled: kind === 'back', onSelect: () => onAdd(spread.id, 1) },
    { id: 'duplicate', label: inner.length > 1 ? t.duplicateN(pagesOfSpreads(inner.length)) : t.duplicatePage, disabled: inner.length === 0, onSelect: () => onDuplicate(inner) },
    { id: 'sync', label: syncLabel, disabled: !syncAvailable, hint: syncAvailable ? undefined : t.notYetShort, onSelect: () => actions.run('syncSpreadColors', ids) },
    { separator: true },
    { id: 'delete', label: inner.length > 1 ? t.deleteN(pagesOfSpreads(inner.length)) : t.deletePage, caps: ['⌫'], danger: true, disabled: inner.length === 0, onSelect: () => onDelete(inner) },
  ];
}

/** The shared spread operations of both views. */
function useSpreadOps({ doc, actions, overview, setSel, notify, t }) {
  const [confirm, setConfirm] = useState(null);
  const open = useCallback((id) => {
    actions.selectSpread(id);
    overview.getState().setOpen(false);
  }, [actions, overview]);
  const move = useCallback((id, step) => {
    const album = albumSpreads(doc);
    const at = album.findIndex((s) => s.id === id);
    if (!canStep(doc, id, step)) return;
    actions.moveSpreads([id], positionWithout(doc, [id], at + (step > 0 ? 2 : -1)));
  }, [doc, actions]);
  const add = useCallback((id, side) => {
    const album = albumSpreads(doc);
    const at = album.findIndex((s) => s.id === id);
    actions.addSpreadAt(at + side);
  }, [doc, actions]);
  const duplicate = useCallback((ids) => {
    const copies = actions.duplicateSpreads(ids);
    if (copies) setSel((s) => ({ ...s, ids: copies, anchor: copies[0], focus: copies[copies.length - 1] }));
  }, [actions, setSel]);
  const askDelete = useCallback((ids) => {
    const inner = innerOf(doc, ids);
    if (inner.length === 0) return;
    setConfirm({ ids: inner });
  }, [doc]);
  const dialog = confirm && (
    <ConfirmDialog open title={confirm.ids.length === 1 ? t.deleteOneTitle : t.deleteManyTitle(pagesOfSpreads(confirm.ids.length))}
      message={[
        t.deleteMessage(confirm.ids.map((id) => labelOf(doc, doc.spreads.find((s) => s.id === id), t)).join(', ')),
        slideshowClipsOf(doc, confirm.ids) > 0 ? t.deleteClips(slideshowClipsOf(doc, confirm.ids)) : null,
      ].filter(Boolean).join(' ')}
      confirmLabel={t.deleteConfirm}
      onCancel={() => setConfirm(null)}
      onConfirm={() => {
        const gone = new Set(confirm.ids);
        if (actions.deleteSpreads(confirm.ids)) setSel((s) => ({ ...s, ids: s.ids.filter((id) => !gone.has(id)) }));
      }} />
  );
  void notify;
  return { open, move, add, duplicate, askDelete, dialog };
}

// ---------------------------------------------------------------------------
// The page strip

export function PageStrip({ documentStore, workspace, actions, locale = 'vi', overview = defaultOverview, notify = defaultFeedback, originals = null }) {
  const t = stripTextsFor(locale);
  const doc = useStableDocument(documentStore);
  const preflight = useSpreadPreflight(doc, originals);
  const currentId = useStore(workspace, (s) => s.currentSpreadId);
  const overviewOpen = useStore(overview, (s) => s.open);
  const [sel, setSel, order] = useSpreadSelection(doc, currentId);
  const ops = useSpreadOps({ doc, actions, overview, setSel, notify, t });
  const listRef = useRef(null);
  const navRef = useRef(null);
  const tileRefs = useRef(new Map());
  const [height, setHeight] = useState(140);
  const [menu, setMenu] = useState(null);
  const [drag, setDrag] = useState(null);
  const press = useRef(null);
  const album = albumSpreads(doc);

  useLayoutEffect(() => {
    const el = navRef.current;
    if (!el) return undefined;
    const ro = new ResizeObserver(() => setHeight(el.getBoundingClientRect().height));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  // The Edit menu's Select All while the strip has the focus: every spread.
  useEditRegion('page-strip', { 'select-all': () => setSel((s) => selectAllSpreads(s, doc)) });
  // A vertical wheel scrolls the strip sideways.
  useEffect(() => {
    const el = listRef.current;
    const onWheel = (e) => {
      if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      e.preventDefault();
      el.scrollLeft += e.deltaY * (e.deltaMode === 1 ? 33 : 1);
    };
    el?.addEventListener('wheel', onWheel, { passive: false });
    return () => el?.removeEventListener('wheel', onWheel);
  }, []);

  const thumbH = Math.max(24, Math.round(height - STRIP_THUMB_RESERVE));
  const aspectOf = (s) => (s.widthMm ?? s.widthPx ?? 3) / (s.heightMm ?? s.heightPx ?? 2);

  const onTileDown = (e, spread) => {
    if (e.button !== 0) return;
    const toggle = e.ctrlKey || e.metaKey;
    const range = e.shiftKey;
    if (toggle || range || !sel.ids.includes(spread.id)) {
      setSel((s) => clickSelection(s, spread.id, { toggle, range }, order));
      if (!toggle && !range) ops.open(spread.id);
    }
    press.current = { id: spread.id, x: e.clientX, y: e.clientY, plain: !toggle && !range, dragging: false, moving: sel.ids.includes(spread.id) && !toggle && !range ? innerOf(doc, sel.ids) : [spread.id] };
    try {
      listRef.current.setPointerCapture(e.pointerId);
    } catch {
      // gone already
    }
  };
  const onListMove = (e) => {
    const p = press.current;
    if (!p) return;
    if (!p.dragging) {
      if (Math.hypot(e.clientX - p.x, e.clientY - p.y) < DRAG_START) return;
      const spread = doc.spreads.find((s) => s.id === p.id);
      if (!spread || isCoverSpread(spread)) return;
      p.dragging = true;
    }
    const r = listRef.current.getBoundingClientRect();
    const inside = e.clientY >= r.top - STRIP_DROP_MARGIN && e.clientY <= r.bottom + STRIP_DROP_MARGIN;
    if (!inside) {
      setDrag(null);
      return;
    }
    const tiles = album.map((s) => {
      const b = tileRefs.current.get(s.id)?.getBoundingClientRect();
      return b ? { x: b.left, y: b.top, width: b.width, height: b.height } : { x: 0, y: 0, width: 0, height: 0 };
    });
    setDrag({ index: dropIndex(tiles, { x: e.clientX, y: e.clientY }, doc), ids: p.moving });
  };
  const onListUp = () => {
    const p = press.current;
    press.current = null;
    if (!p) return;
    if (p.dragging) {
      if (drag) actions.moveSpreads(drag.ids, positionWithout(doc, drag.ids, drag.index));
      setDrag(null);
      return;
    }
    if (p.plain && sel.ids.includes(p.id)) {
      setSel((s) => clickSelection(s, p.id, {}, order));
      ops.open(p.id);
    }
  };

  const onKeyDown = (e) => {
    const focusId = sel.focus ?? currentId;
    if (e.altKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      e.preventDefault();
      if (focusId) ops.move(focusId, e.key === 'ArrowLeft' ? -1 : 1);
      return;
    }
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight' || e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      const next = moveFocus(sel, { delta: e.key === 'ArrowLeft' ? -1 : e.key === 'ArrowRight' ? 1 : 0, to: e.key === 'Home' ? 'home' : e.key === 'End' ? 'end' : null, extend: e.shiftKey }, order);
      setSel(next);
      if (!e.shiftKey && next.focus) actions.selectSpread(next.focus);
      tileRefs.current.get(next.focus)?.focus();
      return;
    }
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      ops.askDelete(sel.ids);
      return;
    }
    if (e.key === 'Escape' && overviewOpen) {
      e.preventDefault();
      overview.getState().setOpen(false);
    }
  };

  const problem = selectionProblem(doc, sel.ids);
  const inner = innerOf(doc, sel.ids);
  const dupTip = problem === 'empty' ? t.selectOne : problem === 'covers' ? t.coversNoDuplicate : t.duplicateN(pagesOfSpreads(inner.length));
  const delTip = problem === 'empty' ? t.selectOne : problem === 'covers' ? t.coversNoDelete : t.deleteN(pagesOfSpreads(inner.length));
  return (
    <nav ref={navRef} className="nubo-page-strip shell-strip" aria-label={t.strip} data-page-strip="" {...editRegionProps('page-strip')}>
      <div className="nubo-strip-header">
        <span className="nubo-strip-count">{t.pageCount(albumPageCount(doc))}</span>
        <IconButton icon={overviewOpen ? X : LayoutGrid} label={overviewOpen ? t.closeOverview : t.openOverview} pressed={overviewOpen} size="compact"
          caps={['Shift', 'G']} data-strip-action="overview" onClick={() => overview.getState().toggle()} />
        <IconButton icon={Plus} label={t.addPage} tooltip={t.addSpread} size="compact" data-strip-action="add" onClick={() => actions.addSpread()} />
        <IconButton icon={Copy} label={dupTip} size="compact" disabled={problem !== null} data-strip-action="duplicate" onClick={() => ops.duplicate(inner)} />
        <IconButton icon={Trash2} label={delTip} size="compact" tone="danger" disabled={problem !== null} data-strip-action="delete" onClick={() => ops.askDelete(sel.ids)} />
      </div>
      <div ref={listRef} className="nubo-strip-list" role="listbox" aria-label={t.strip} aria-multiselectable="true" aria-orientation="horizontal"
        onKeyDown={onKeyDown} onPointerMove={onListMove} onPointerUp={onListUp} onPointerCancel={() => { press.current = null; setDrag(null); }}>
        {album.map((spread, i) => (
          <SpreadTile key={spread.id} extraClass=" shell-strip-item" preflight={preflight.get(spread.id)} tileRef={(el) => { if (el) tileRefs.current.set(spread.id, el); else tileRefs.current.delete(spread.id); }}
            doc={doc} spread={spread} t={t} width={Math.round(thumbH * aspectOf(spread))} height={thumbH}
            current={spread.id === currentId} selected={sel.ids.includes(spread.id)} focused={(sel.focus ?? currentId) === spread.id}
            dropBefore={drag?.index === i} dropAfter={drag && i === album.length - 1 && drag.index === album.length}
            onPointerDown={(e) => onTileDown(e, spread)}
            onContextMenu={(e) => {
              e.preventDefault();
              if (!sel.ids.includes(spread.id)) setSel((s) => clickSelection(s, spread.id, {}, order));
              setMenu({ spreadId: spread.id, x: e.clientX, y: e.clientY });
            }} />
        ))}
      </div>
      {menu && (
        <Menu anchor={{ left: menu.x, top: menu.y, width: 0, height: 0 }} point label={t.pageMenu} minWidth={240} onClose={() => setMenu(null)}
          items={pageMenuItems({ doc, spread: doc.spreads.find((s) => s.id === menu.spreadId) ?? album[0], sel, t, actions, onOpen: ops.open, onMove: ops.move, onAdd: ops.add, onDuplicate: ops.duplicate, onDelete: ops.askDelete })} />
      )}
      {ops.dialog}
    </nav>
  );
}

// ---------------------------------------------------------------------------
// The album overview

const OVERVIEW_SWALLOWED = COMMANDS.filter((row) => (row.group === 'layers' || row.group === 'layout') && row.scopes !== 'global').map((row) => row.id)
  .concat(['copy-layers', 'cut-layers', 'paste-layers', 'nudge-layers', 'nudge-layers-far', 'crop-confirm', 'crop-guide-next']);

export function AlbumOverview({ documentStore, workspace, actions, locale = 'vi', overview = defaultOverview, notify = defaultFeedback, originals = null }) {
  const t = stripTextsFor(locale);
  const doc = useStableDocument(documentStore);
  const preflight = useSpreadPreflight(doc, originals);
  const currentId = useStore(workspace, (s) => s.currentSpreadId);
  const [sel, setSel, order] = useSpreadSelection(doc, currentId);
  const ops = useSpreadOps({ doc, actions, overview, setSel, notify, t });
  const tile = snapTileSize(usePreferenceValue(albumOverviewTileSize));
  const scrollRef = useRef(null);
  const [box, setBox] = useState({ width: 800, height: 600 });
  const [scrollTop, setScrollTop] = useState(0);
  const [menu, setMenu] = useState(null);
  const [drag, setDrag] = useState(null);
  const [marquee, setMarquee] = useState(null);
  const press = useRef(null);
  const autoScroll = useRef({ dy: 0, raf: 0 });
  const album = albumSpreads(doc);
  const aspect = tileAspect(doc);
  const grid = overviewGrid({ width: box.width - 2 * TILE_GAP, height: box.height, scrollTop, count: album.length, tile, aspect });
  const selRef = useRef(sel);
  selRef.current = sel;

  useLayoutEffect(() => {
    const el = scrollRef.current;
    const ro = new ResizeObserver(() => {
      const r = el.getBoundingClientRect();
      setBox({ width: r.width, height: r.height });
    });
    ro.observe(el);
    el.focus({ preventScroll: true });
    return () => ro.disconnect();
  }, []);

  const setTile = useCallback((n) => {
    try {
      albumOverviewTileSize.set(snapTileSize(n));
    } catch {
      notify.warning(t.tileStoreFailed);
    }
  }, [notify, t]);

  // Copy takes the selected inner spreads (the window keeps them); paste puts
  // copies after the last selected spread in one step and selects them.
  const copySelection = () => {
    const problem = selectionProblem(doc, selRef.current.ids);
    if (problem) {
      notify.warning(problem === 'covers' ? t.coversNoDuplicate : t.selectOne);
      return;
    }
    const chosen = new Set(innerOf(doc, selRef.current.ids));
    overview.getState().copy(doc.spreads.filter((s) => chosen.has(s.id)));
    notify.success(t.copiedPages(chosen.size));
  };
  const paste = () => {
    const copied = overview.getState().copied;
    if (copied.length === 0) {
      notify.warning(t.nothingCopied);
      return;
    }
    const after = selRef.current.ids[selRef.current.ids.length - 1] ?? null;
    const copies = actions.run('pasteSpreads', copied, after);
    if (Array.isArray(copies)) setSel((s) => ({ ...s, ids: copies, anchor: copies[0], focus: copies[copies.length - 1] }));
  };
  // The Edit menu's items and keys while the overview is open.
  useEditRegion('overview', {
    'select-all': () => setSel((s) => selectAllSpreads(s, doc, { innerOnly: true })),
    copy: () => copySelection(),
    paste: () => paste(),
  });

  // While open the overview takes these commands; the canvas's layer and layout commands do nothing.
  useEffect(() => {
    const handlers = {
      'delete-layers': () => ops.askDelete(selRef.current.ids),
      'duplicate-layers': () => ops.duplicate(innerOf(doc, selRef.current.ids)),
      'zoom-in': () => setTile(tile + TILE_BUTTON_STEP),
      'zoom-out': () => setTile(tile - TILE_BUTTON_STEP),
    };
    const offs = [
      ...OVERVIEW_SWALLOWED.filter((id) => !(id in handlers)).map((id) => registerCommandHandler(id, () => {})),
      ...Object.entries(handlers).map(([id, h]) => registerCommandHandler(id, h)),
    ];
    return () => offs.forEach((off) => off());
  }, [doc, ops, setTile, tile, setSel]);

  const rectOf = (i) => {
    const col = i % grid.columns;
    const row = Math.floor(i / grid.columns);
    return { x: TILE_GAP + col * (grid.cellW + TILE_GAP), y: TILE_GAP + row * (grid.rowH + TILE_GAP), width: grid.cellW, height: grid.rowH };
  };
  const contentPoint = (e) => {
    const r = scrollRef.current.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top + scrollRef.current.scrollTop };
  };

  const stopAutoScroll = () => {
    cancelAnimationFrame(autoScroll.current.raf);
    autoScroll.current = { dy: 0, raf: 0 };
  };
  const runAutoScroll = (e) => {
    const r = scrollRef.current.getBoundingClientRect();
    const dy = e.clientY < r.top + AUTO_SCROLL_EDGE ? -AUTO_SCROLL_EDGE / 3 : e.clientY > r.bottom - AUTO_SCROLL_EDGE ? AUTO_SCROLL_EDGE / 3 : 0;
    autoScroll.current.dy = dy;
    if (dy !== 0 && !autoScroll.current.raf) {
      const step = () => {
        if (autoScroll.current.dy === 0) {
          autoScroll.current.raf = 0;
          return;
        }
        scrollRef.current.scrollTop += autoScroll.current.dy;
        autoScroll.current.raf = requestAnimationFrame(step);
      };
      autoScroll.current.raf = requestAnimationFrame(step);
    }
  };
  useEffect(() => stopAutoScroll, []);

  const onDown = (e) => {
    if (e.button !== 0) return;
    const tileEl = e.target.closest?.('[data-spread-id]');
    try {
      scrollRef.current.setPointerCapture(e.pointerId);
    } catch {
      // gone already
    }
    if (!tileEl) {
      const p = contentPoint(e);
      const additive = e.shiftKey || e.ctrlKey || e.metaKey;
      press.current = { kind: 'marquee', start: p, before: sel, additive, moved: false };
      if (!additive) setSel((s) => ({ ...s, ids: [] }));
      return;
    }
    const id = tileEl.dataset.spreadId;
    const toggle = e.ctrlKey || e.metaKey;
    const range = e.shiftKey;
    const already = sel.ids.includes(id);
    if (toggle || range || !already) setSel((s) => clickSelection(s, id, { toggle, range }, order));
    else setSel((s) => ({ ...s, focus: id }));
    press.current = { kind: 'tile', id, x: e.clientX, y: e.clientY, plainOnSelected: already && !toggle && !range, dragging: false, moving: already && !toggle && !range ? innerOf(doc, sel.ids) : [id] };
  };
  const onMove = (e) => {
    const p = press.current;
    if (!p) return;
    if (p.kind === 'marquee') {
      const q = contentPoint(e);
      if (!p.moved && Math.abs(q.x - p.start.x) < 3 && Math.abs(q.y - p.start.y) < 3) return;
      p.moved = true;
      const rect = { x: Math.min(p.start.x, q.x), y: Math.min(p.start.y, q.y), width: Math.abs(q.x - p.start.x), height: Math.abs(q.y - p.start.y) };
      setMarquee(rect);
      const hit = album.filter((_, i) => {
        const r = rectOf(i);
        return r.x < rect.x + rect.width && rect.x < r.x + r.width && r.y < rect.y + rect.height && rect.y < r.y + r.height;
      }).map((s) => s.id);
      const ids = p.additive ? [...new Set([...p.before.ids, ...hit])] : hit;
      setSel((s) => ({ ...s, ids: order.filter((id) => ids.includes(id)) }));
      runAutoScroll(e);
      return;
    }
    if (!p.dragging) {
      if (Math.hypot(e.clientX - p.x, e.clientY - p.y) < DRAG_START) return;
      const spread = doc.spreads.find((s) => s.id === p.id);
      if (!spread || isCoverSpread(spread)) return;
      p.dragging = true;
    }
    const q = contentPoint(e);
    const tiles = album.map((_, i) => rectOf(i));
    setDrag({ index: dropIndex(tiles, q, doc, { rows: true }), ids: p.moving });
    runAutoScroll(e);
  };
  const onUp = () => {
    const p = press.current;
    press.current = null;
    stopAutoScroll();
    if (!p) return;
    if (p.kind === 'marquee') {
      setMarquee(null);
      return;
    }
    if (p.dragging) {
      if (drag) actions.moveSpreads(drag.ids, positionWithout(doc, drag.ids, drag.index));
      setDrag(null);
      return;
    }
    if (p.plainOnSelected) setSel((s) => clickSelection(s, p.id, {}, order));
  };
  const onCancel = () => {
    const p = press.current;
    press.current = null;
    stopAutoScroll();
    if (p?.kind === 'marquee') {
      setSel(p.before);
      setMarquee(null);
    }
    setDrag(null);
  };

  const onKeyDown = (e) => {
    if (e.target.closest?.('[role="menu"], input, select')) return;
    const focusId = sel.focus ?? currentId;
    if (e.key === 'Escape') {
      e.preventDefault();
      if (press.current?.kind === 'marquee') onCancel();
      else overview.getState().setOpen(false);
      return;
    }
    if (e.altKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      e.preventDefault();
      if (focusId) ops.move(focusId, e.key === 'ArrowLeft' ? -1 : 1);
      return;
    }
    const deltas = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -grid.columns, ArrowDown: grid.columns };
    if (e.key in deltas || e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      const next = moveFocus(sel, { delta: deltas[e.key] ?? 0, to: e.key === 'Home' ? 'home' : e.key === 'End' ? 'end' : null, extend: e.shiftKey }, order);
      setSel(next);
      const i = order.indexOf(next.focus);
      const r = rectOf(i);
      const el = scrollRef.current;
      if (r.y < el.scrollTop) el.scrollTop = r.y - TILE_GAP;
      else if (r.y + r.height > el.scrollTop + el.clientHeight) el.scrollTop = r.y + r.height - el.clientHeight + TILE_GAP;
      return;
    }
    if (e.key === 'Enter') {
      e.preventDefault();
      if (focusId) ops.open(focusId);
      return;
    }
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      ops.askDelete(sel.ids);
      return;
    }
    if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
      e.preventDefault();
      const i = order.indexOf(focusId);
      if (i < 0) return;
      const r = rectOf(i);
      const box0 = scrollRef.current.getBoundingClientRect();
      setMenu({ spreadId: focusId, x: box0.left + r.x + r.width / 2, y: box0.top + r.y - scrollRef.current.scrollTop + r.height / 2 });
    }
  };

  const rows = [];
  for (let row = grid.first; row <= grid.last; row += 1) {
    for (let col = 0; col < grid.columns; col += 1) {
      const i = row * grid.columns + col;
      if (i >= album.length) break;
      rows.push(i);
    }
  }
  const indicator = drag ? (() => {
    const at = Math.min(drag.index, album.length - 1);
    const r = rectOf(at);
    const after = drag.index >= album.length;
    return { left: after ? r.x + r.width + TILE_GAP / 2 - 1 : r.x - TILE_GAP / 2 - 1, top: r.y, height: r.height };
  })() : null;

  return (
    <section className="nubo-overview" aria-label={t.overview} data-album-overview="" {...editRegionProps('overview')}>
      <header className="nubo-overview-header">
        <h2>{t.overview}</h2>
        <span className="nubo-strip-count">{t.pageCount(albumPageCount(doc))}</span>
        <span className="nubo-overview-spacer" />
        <IconButton icon={Minus} label={t.smaller} size="compact" disabled={tile <= TILE_MIN} data-overview-action="smaller" onClick={() => setTile(tile - TILE_BUTTON_STEP)} />
        <span className="nubo-overview-size" aria-label={t.tileSize}>{tile}</span>
        <IconButton icon={Plus} label={t.larger} size="compact" disabled={tile >= TILE_MAX} data-overview-action="larger" onClick={() => setTile(tile + TILE_BUTTON_STEP)} />
        <Tooltip text={t.closeOverview} caps={['Shift', 'G']}>
          <Button size="compact" icon={X} data-overview-action="close" onClick={() => overview.getState().setOpen(false)}>{t.closeOverview}</Button>
        </Tooltip>
      </header>
      <div ref={scrollRef} className="nubo-overview-grid" role="listbox" aria-label={t.overview} aria-multiselectable="true" tabIndex={0}
        onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)} onKeyDown={onKeyDown}
        onPointerDown={onDown} onPointerMove={onMove} onPointerUp={onUp} onPointerCancel={onCancel}
        onDoubleClick={(e) => {
          const id = e.target.closest?.('[data-spread-id]')?.dataset.spreadId;
          if (id) ops.open(id);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          const id = e.target.closest?.('[data-spread-id]')?.dataset.spreadId;
          if (!id) return;
          if (!sel.ids.includes(id)) setSel((s) => clickSelection(s, id, {}, order));
          setMenu({ spreadId: id, x: e.clientX, y: e.clientY });
        }}>
        <div className="nubo-overview-content" style={{ height: grid.total + 2 * TILE_GAP }}>
          {rows.map((i) => {
            const spread = album[i];
            const r = rectOf(i);
            const own = (spread.widthMm ?? spread.widthPx ?? 3) / (spread.heightMm ?? spread.heightPx ?? 2);
            const fitsWide = own >= aspect;
            return (
              <SpreadTile key={spread.id} doc={doc} spread={spread} t={t} preflight={preflight.get(spread.id)} width={Math.round(fitsWide ? tile : grid.thumbH * own)} height={Math.round(fitsWide ? tile / own : grid.thumbH)}
                current={spread.id === currentId} selected={sel.ids.includes(spread.id)} focused={(sel.focus ?? currentId) === spread.id}
                style={{ position: 'absolute', left: r.x, top: r.y, width: r.width, height: r.height, padding: TILE_PADDING, '--caption': `${TILE_CAPTION}px` }} />
            );
          })}
          {indicator && <span className="nubo-drop-indicator is-grid" style={{ left: indicator.left, top: indicator.top, height: indicator.height }} />}
          {marquee && <span className="nubo-overview-marquee" style={{ left: marquee.x, top: marquee.y, width: marquee.width, height: marquee.height }} />}
        </div>
      </div>
      {menu && (
        <Menu anchor={{ left: menu.x, top: menu.y, width: 0, height: 0 }} point label={t.pageMenu} minWidth={240} onClose={() => setMenu(null)}
          items={pageMenuItems({ doc, spread: doc.spreads.find((s) => s.id === menu.spreadId) ?? album[0], sel, t, actions, onOpen: ops.open, onMove: ops.move, onAdd: ops.add, onDuplicate: ops.duplicate, onDelete: ops.askDelete })} />
      )}
      {ops.dialog}
    </section>
  );
}
