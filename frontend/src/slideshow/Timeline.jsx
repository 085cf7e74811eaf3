// The slideshow timeline: the clips (click to select, drag an end to change
// the length), the joins between clips with their transition menus, the
// music lane (drag an item to move it), drops of photos and album pages from
// the browser, and select all, copy and paste of clips from the Edit menu.
// Every change is one edit command, so one undo step.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Music } from 'lucide-react';
import { MenuButton, feedback } from '../ui/index.js';
import { openSlideshowOf, setClipDuration, setClipTransition, editMusic, addClips, addClipCopies } from '../document/commands/slideshow.js';
import { draggedKind, readDragPayload, endDrag } from '../ui/drag-payload.js';
import {
  TRANSITIONS, DROP_KINDS, slideshowTimeline, dropSources, dropIndex, timeAtX, draggedMusicStart, draggedClipDuration, chosenTransitionMs,
} from './timeline.js';
import { clipsOf, insertIndex } from './catalog.js';
import { slideTextsFor } from './texts.js';
import { slideEdit as edit } from './edit.js';
import { editRegionProps } from '../commands/edit-regions.js';
import { useEditRegion } from '../commands/react.js';
import { assetImageUrl } from '../render/graded/inputs.js';
import { useSpreadThumbnail } from '../render/rasterize/use-spread-thumbnail.js';
import { clipThumbSource, SPREAD_THUMB_PX } from './clip-thumbs.js';

/** Adds each [target, event, handler] and answers the function that removes them all. */
function listen(listeners) {
  for (const [target, name, fn] of listeners) target.addEventListener(name, fn);
  return () => { for (const [target, name, fn] of listeners) target.removeEventListener(name, fn); };
}

/**
 * Follows a press on the window until it is let go. WebKitGTK can hand a press
 * over as a pointer move with the button down and no "pointerdown" (seen after
 * scripted clicks), so a drag takes its press from whichever of pointerdown and
 * mousedown comes first, and its moves and release from either kind of event
 * here. `release` and `abandon` may be called twice for one press (pointerup,
 * then mouseup). Answers the function that stops following.
 */
function followPress({ move, release, abandon }) {
  return listen([
    [window, 'pointermove', move], [window, 'mousemove', move], [window, 'pointerup', release], [window, 'mouseup', release],
    [window, 'pointercancel', abandon], [window, 'blur', abandon],
  ]);
}

/**
 * The picture of a clip on the timeline: its photo's thumbnail or its album
 * page's. Nothing while a page thumbnail is drawn or when the picture cannot
 * load; the clip then shows its plain box under the label.
 */
function ClipThumb({ doc, clip }) {
  const source = clipThumbSource(doc, clip);
  const spread = source?.kind === 'spread' ? source.spread : null;
  const { thumbnail } = useSpreadThumbnail(spread ? doc : null, spread, SPREAD_THUMB_PX);
  const url = source?.kind === 'photo' ? assetImageUrl(source.asset, 'thumb') : thumbnail?.url ?? null;
  const [failed, setFailed] = useState(null);
  if (!url || failed === url) return null;
  return <img className="slide-clip-thumb" src={url} alt="" draggable={false} data-clip-thumb={source.kind} onError={() => setFailed(url)} />;
}

/** Pointer travel (px) before a press on a music item becomes a drag. */
const MUSIC_DRAG_PX = 3;

export function SlideTimeline({ documentStore, show, timeline: savedTimeline, time, player, locale, slideWorkspace }) {
  const t = slideTextsFor(locale);
  const ws = useStore(slideWorkspace);
  const doc = useStore(documentStore, (s) => s.document);
  const px = ws.pxPerSecond / 1000;
  const rootRef = useRef(null);
  const innerRef = useRef(null);
  const [dropAt, setDropAt] = useState(null);
  const [musicDrag, setMusicDrag] = useState(null); // {id, x, startMs, moved, now}
  const [lengthDrag, setLengthDrag] = useState(null); // {id, x, durationMs, now}
  // While a clip's end is dragged, the clips are laid out with its new length.
  const timeline = useMemo(() => (lengthDrag && lengthDrag.now !== lengthDrag.durationMs
    ? slideshowTimeline({ ...show, clips: show.clips.map((c) => (c.id === lengthDrag.id ? { ...c, durationMs: lengthDrag.now } : c)) })
    : savedTimeline), [savedTimeline, show, lengthDrag]);
  const width = timeline.totalMs * px + 240;

  const copyClips = () => {
    const ids = slideWorkspace.getState().selectedClipIds;
    const clips = show.clips.filter((c) => ids.includes(c.id));
    if (clips.length === 0) {
      feedback.warning(t.selectClipFirst);
      return;
    }
    slideWorkspace.getState().setClipboard(structuredClone(clips));
    feedback.success(t.copiedClips(clips.length));
  };
  const pasteClips = () => {
    const { clipboard, selectedClipIds } = slideWorkspace.getState();
    if (!clipboard.length) {
      feedback.warning(t.nothingCopied);
      return;
    }
    let ids = [];
    const ok = edit(documentStore, (d) => {
      const result = addClipCopies(d, clipboard, insertIndex(openSlideshowOf(d), selectedClipIds));
      ids = result.clipIds;
      return result;
    }, locale);
    if (ok) {
      slideWorkspace.getState().selectClips(ids);
      feedback.success(t.pastedClips(ids.length));
    }
  };
  // The Edit menu's Select All, Copy and Paste (and their keys) while the timeline has the focus;
  // copied clips stay in the workspace's clipboard, the system clipboard is left as it was.
  useEditRegion('timeline', {
    'select-all': () => slideWorkspace.getState().selectClips(show.clips.map((c) => c.id)),
    copy: () => copyClips(),
    paste: () => pasteClips(),
  });
  // A drag given up (Escape, dropped elsewhere) takes the drop marker along.
  useEffect(() => listen([[window, 'dragend', () => setDropAt(null)]]), []);

  const onKey = (e) => {
    const ids = show.clips.map((c) => c.id);
    if (ids.length === 0) return;
    const at = ids.indexOf(ws.anchorClipId);
    const pick = { ArrowLeft: Math.max(0, at - 1), ArrowRight: Math.min(ids.length - 1, at + 1), Home: 0, End: ids.length - 1 }[e.key];
    if (pick === undefined) return;
    e.preventDefault();
    e.stopPropagation();
    slideWorkspace.getState().selectClips([ids[pick]], { add: e.ctrlKey || e.metaKey });
  };

  // A clip's end drags its length; the document changes once, on release.
  // The press comes from pointerdown or mousedown (see followPress).
  const lengthDragRef = useRef(null);
  const lengthDown = (e, clip) => {
    e.stopPropagation();
    if (e.button !== 0 || lengthDragRef.current) return;
    const d = { id: clip.id, x: e.clientX, durationMs: clip.durationMs, now: clip.durationMs };
    lengthDragRef.current = d;
    setLengthDrag(d);
  };
  const lengthDragId = lengthDrag?.id ?? null;
  useEffect(() => {
    if (!lengthDragId) return undefined;
    const pxPerSecond = ws.pxPerSecond;
    const move = (e) => {
      const d = lengthDragRef.current;
      if (!d) return;
      const now = draggedClipDuration(d.durationMs, e.clientX - d.x, pxPerSecond);
      if (now === d.now) return;
      lengthDragRef.current = { ...d, now };
      setLengthDrag(lengthDragRef.current);
    };
    const release = (e) => {
      const d = lengthDragRef.current;
      lengthDragRef.current = null;
      setLengthDrag(null);
      if (!d) return;
      const ms = draggedClipDuration(d.durationMs, e.clientX - d.x, pxPerSecond);
      if (ms !== d.durationMs) edit(documentStore, (doc) => setClipDuration(doc, [d.id], ms), locale);
    };
    const abandon = () => {
      lengthDragRef.current = null;
      setLengthDrag(null);
    };
    return followPress({ move, release, abandon });
  }, [lengthDragId, ws.pxPerSecond, documentStore, locale]);

  // Drops from the browser land before the first clip whose middle lies after the pointer.
  const dropIndexAt = (e) => {
    const left = innerRef.current?.getBoundingClientRect().left ?? 0;
    return dropIndex(timeline, timeAtX(e.clientX - left, ws.pxPerSecond));
  };
  const onDragOver = (e) => {
    if (!DROP_KINDS.includes(draggedKind(e.dataTransfer))) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
    setDropAt(dropIndexAt(e));
  };
  // WebKit leaves relatedTarget empty on drag events: a leave counts only when the pointer left the timeline.
  const onDragLeave = (e) => {
    const box = e.currentTarget.getBoundingClientRect();
    const within = e.relatedTarget ? e.currentTarget.contains(e.relatedTarget)
      : e.clientX > box.left && e.clientX < box.right && e.clientY > box.top && e.clientY < box.bottom;
    if (!within) setDropAt(null);
  };
  const onDrop = (e) => {
    const sources = dropSources(readDragPayload(e.dataTransfer));
    setDropAt(null);
    if (!sources) return;
    e.preventDefault();
    endDrag();
    const clips = clipsOf(sources);
    if (clips.length === 0) return;
    const at = dropIndexAt(e);
    if (edit(documentStore, (d) => addClips(d, clips, at), locale)) slideWorkspace.getState().selectClips(clips.map((c) => c.id));
  };
  const dropX = dropAt === null ? null : (dropAt < timeline.spans.length ? timeline.spans[dropAt].startMs : timeline.totalMs) * px;

  // Music items move by dragging; the new start is written once, on release.
  // The press comes from pointerdown or mousedown (see followPress).
  const musicDragRef = useRef(null);
  const musicDown = (e, m) => {
    if (e.button !== 0 || musicDragRef.current) return;
    slideWorkspace.getState().selectMusic(m.id);
    const d = { id: m.id, x: e.clientX, startMs: m.startMs, moved: false, now: m.startMs };
    musicDragRef.current = d;
    setMusicDrag(d);
  };
  const musicDragId = musicDrag?.id ?? null;
  useEffect(() => {
    if (!musicDragId) return undefined;
    const pxPerSecond = ws.pxPerSecond;
    const onMove = (e) => {
      const d = musicDragRef.current;
      if (!d) return;
      const dx = e.clientX - d.x;
      if (!d.moved && Math.abs(dx) < MUSIC_DRAG_PX) return;
      const next = { ...d, moved: true, now: draggedMusicStart(d.startMs, dx, pxPerSecond) };
      musicDragRef.current = next;
      setMusicDrag(next);
    };
    const onUp = (e) => {
      const d = musicDragRef.current;
      musicDragRef.current = null;
      setMusicDrag(null);
      if (!d?.moved) return;
      const startMs = draggedMusicStart(d.startMs, e.clientX - d.x, pxPerSecond);
      if (startMs !== d.startMs) edit(documentStore, (doc) => editMusic(doc, d.id, (item) => ({ ...item, startMs })), locale);
    };
    const onCancel = () => {
      musicDragRef.current = null;
      setMusicDrag(null);
    };
    return followPress({ move: onMove, release: onUp, abandon: onCancel });
  }, [musicDragId, ws.pxPerSecond, documentStore, locale]);

  const chooseTransition = (clip, type) => {
    const current = clip.transition?.durationMs ?? 0;
    edit(documentStore, (d) => setClipTransition(d, clip.id, type, chosenTransitionMs(type, current)), locale);
  };

  return (
    <div className="slide-timeline" role="listbox" aria-multiselectable="true" aria-label={t.timeline} tabIndex={0} onKeyDown={onKey} data-slide-timeline="" ref={rootRef}
      {...editRegionProps('timeline')}
      onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
      <div className="slide-timeline-inner" style={{ width: `${width}px` }} ref={innerRef}>
        <div className="slide-ruler" onClick={(e) => player.seek((e.clientX - e.currentTarget.getBoundingClientRect().left) / px)} />
        <div className="slide-lane">
          {timeline.spans.map((span) => {
            const selected = ws.selectedClipIds.includes(span.clip.id);
            return (
              <div key={span.clip.id} role="option" aria-selected={selected} className={`slide-clip${selected ? ' is-selected' : ''}`} data-clip-id={span.clip.id} data-source-kind={span.clip.source?.kind}
                style={{ left: `${span.startMs * px}px`, width: `${(span.endMs - span.startMs) * px}px` }}
                onClick={(e) => { slideWorkspace.getState().selectClips([span.clip.id], { add: e.ctrlKey || e.metaKey }); player.seek(span.startMs + span.inMs); }}>
                <ClipThumb doc={doc} clip={span.clip} />
                <span className="slide-clip-label">{span.index + 1} · {(span.clip.durationMs / 1000).toFixed(1)} s</span>
                <span className={`slide-clip-handle${lengthDrag?.id === span.clip.id ? ' is-dragging' : ''}`} title={t.dragToResize}
                  onPointerDown={(e) => lengthDown(e, span.clip)} onMouseDown={(e) => lengthDown(e, span.clip)} onClick={(e) => e.stopPropagation()} />
              </div>
            );
          })}
          {timeline.spans.slice(0, -1).map((span) => {
            // The join: the middle of the overlap (the clip's end for a cut), above both clips.
            const tr = span.clip.transition ?? { type: 'cut', durationMs: 0 };
            const label = t.transition(t.transitions[tr.type] ?? tr.type, (span.outMs / 1000).toFixed(1));
            return (
              <MenuButton key={`join-${span.clip.id}`} label={label} minWidth={180}
                items={() => TRANSITIONS.map((type) => ({ id: type, label: t.transitions[type], checked: tr.type === type, onSelect: () => chooseTransition(span.clip, type) }))}
                renderButton={(props) => (
                  <button type="button" {...props} className={`slide-boundary is-${tr.type}`} title={label} aria-label={label} data-join-clip-id={span.clip.id}
                    style={{ left: `${(span.endMs - span.outMs / 2) * px}px` }} onPointerDown={(e) => e.stopPropagation()} />
                )} />
            );
          })}
          {dropX !== null && <div className="slide-drop-marker" data-drop-index={dropAt} style={{ left: `${dropX}px` }} />}
        </div>
        <div className="slide-lane is-music" aria-label={t.musicLane}>
          {(show.music ?? []).map((m) => {
            const startMs = musicDrag?.id === m.id ? musicDrag.now : m.startMs;
            const len = m.durationMs ?? Math.max(0, timeline.totalMs - startMs);
            return (
              <button key={m.id} type="button" className={`slide-music${ws.selectedMusicId === m.id ? ' is-selected' : ''}${musicDrag?.id === m.id && musicDrag.moved ? ' is-dragging' : ''}`}
                data-music-id={m.id} title={t.dragToMove}
                style={{ left: `${startMs * px}px`, width: `${Math.max(24, len * px)}px` }} onClick={() => slideWorkspace.getState().selectMusic(m.id)}
                onPointerDown={(e) => musicDown(e, m)} onMouseDown={(e) => musicDown(e, m)}>
                <Music size={12} /> {m.name}
              </button>
            );
          })}
        </div>
        <div className="slide-playhead" style={{ left: `${time * px}px` }} />
      </div>
    </div>
  );
}
