// The slide module: the preview stage with its player and transport, the
// timeline, the browser tabs and the inspector. Every change goes through the
// slideshow edit commands.

import { useEffect, useId, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import {
  FolderInput, ImagePlus, Play, Pause, SkipBack, SkipForward, StepBack, StepForward, Maximize2, Download, Plus, Music, Square, Trash2, ListVideo, ZoomIn, ZoomOut, Eye, EyeOff, ArrowUp, ArrowDown,
} from 'lucide-react';
import { Button, ConfirmDialog, Dialog, IconButton, Menu, MenuButton, Select, Slider, SegmentedControl, EmptyState, Switch, TextArea, failureDetails, feedback } from '../ui/index.js';
import { uiCanvasBackdrop, CANVAS_BACKDROPS } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { applyAppearance } from '../prefs/appearance.js';
import { canvasTextsFor } from '../canvas/texts.js';
import { preferencesTexts } from '../i18n/preferences-texts.js';
import { resourceUrlOf } from '../editor-state/sources.js';
import { runDocumentEdit } from '../document/store.js';
import {
  openSlideshowOf, editClips, setClipDuration, setClipTransition, removeClips, editOverlayText, editMusic, removeMusic, updateLogo,
  newSlideshow, duplicateSlideshow, openSlideshow, renameSlideshow, deleteSlideshow, moveOverlayText, removeOverlayTexts,
} from '../document/commands/slideshow.js';
import { assetImageUrl } from '../render/graded/inputs.js';
import { pickOpenPaths } from '../invoke-core/frame.js';
import { isTextField } from '../commands/focus.js';
import { editRegionProps } from '../commands/edit-regions.js';
import { useEditRegion } from '../commands/react.js';
import { SlideRenderCache, focusOfClip } from './cache.js';
import { drawSlideFrame } from './draw.js';
import { previewClipLoader } from './sources.js';
import { importLogoFile, imageLogoCommand, logoImageLoader } from './logo.js';
import { SlideshowPlayer } from './player.js';
import {
  slideshowTimeline, slideFrameAt, snapToFrame, fpsOf, frameSizeOf, formatTime, clipsAfter, chosenTransitionMs, LOOKS, MOTIONS, TRANSITIONS, ANIMATIONS, STYLES,
} from './timeline.js';
import { slideWorkspace as defaultSlideWorkspace, SLIDE_LEFT_TABS, listKeySelection } from './store.js';
import { slideEdit as edit } from './edit.js';
import { SlideTimeline } from './Timeline.jsx';
import { setDragPayload, endDrag } from '../ui/drag-payload.js';
import { slideTextsFor, slideWarningText } from './texts.js';
import { photoTextsFor } from '../photos/texts.js';
import { ImportProgress } from '../photos/ImportStatus.jsx';
import { createInspectorEditor } from '../inspector/editor.js';
import {
  CLIP_TEMPLATES, SHOW_TEMPLATES, TEXT_PRESETS, ANIMATION_PRESETS, clipsOf, insertIndex, clipTemplateCommand, lookOnClips, showTemplateEdits,
  presetText, usablePhotos, musicItemsOf, addMusic, addClips, addOverlayText, sampleText,
  nextSlideshowName, copyName, sortedSlideshows, cleanShowName, allSlideshows,
} from './catalog.js';
import {
  BUILT_IN_SONGS, PLAY_LENGTH_S, fetchSong, playableMusicUrl, playLengthMs, playLengthSeconds, playsToFileEnd, stageNewMusic,
} from './music.js';
import './slideshow.css';

let sharedPlayer = null;
/** The page's one player. */
export function slidePlayer() {
  if (!sharedPlayer) sharedPlayer = new SlideshowPlayer({ stageAudio: (path) => playableMusicUrl(path) });
  return sharedPlayer;
}
/** Replaces the page's player (tests). */
export function setSlidePlayer(player) {
  sharedPlayer?.dispose();
  sharedPlayer = player;
}

const useShow = (documentStore) => {
  const doc = useStore(documentStore, (s) => s.document);
  const show = useMemo(() => (doc ? openSlideshowOf(doc) : null), [doc]);
  return [doc, show];
};

function useSnapshot(player) {
  return useSyncExternalStore(player.subscribe, player.getSnapshot);
}

const assetName = (a) => a?.name || String(a?.originalPath ?? a?.id ?? '').split('/').pop();

// Stands in for the photo jobs' state where a screen is shown without them.
const NO_JOBS = createStore(() => ({ stage: 'idle' }));

/**
 * "Import folder" and "Import photos" of a slideshow without photos: the
 * photo library's own import jobs (`jobs`, from the photos area), so the
 * photos land in the album as they would there. Outside the desktop app a
 * note says where importing works.
 */
function PhotoImportActions({ jobs, locale, isDesktop }) {
  const p = photoTextsFor(locale);
  const t = slideTextsFor(locale);
  const stage = useStore(jobs?.store ?? NO_JOBS, (s) => s.stage);
  if (!isDesktop || !jobs) return <p className="slide-note" data-slide-import="">{p.importOnlyDesktop}</p>;
  const busy = stage !== 'idle';
  return (
    <div className="slide-import" data-slide-import="">
      <Button icon={FolderInput} disabled={busy} onClick={() => jobs.importPhotoFolder(p.chooseFolder)}>{p.importFolder}</Button>
      <Button icon={ImagePlus} variant="primary" disabled={busy} onClick={() => jobs.importPhotoFiles(p.chooseFiles)}>{p.importPhotos}</Button>
      <p className="slide-note">{t.dropToImport}</p>
    </div>
  );
}

// ---------------------------------------------------------------------------
// Stage, transport and timeline

export function SlideStage({ documentStore, dialogs, locale = 'vi', isDesktop = false, slideWorkspace = defaultSlideWorkspace, player = slidePlayer(), loader = null, jobs = null }) {
  const t = slideTextsFor(locale);
  const [doc, show] = useShow(documentStore);
  const ws = useStore(slideWorkspace);
  const snap = useSnapshot(player);
  const timeline = useMemo(() => slideshowTimeline(show), [show]);
  const frame = frameSizeOf(show);
  const fps = fpsOf(show);
  const boxRef = useRef(null);
  const canvasRef = useRef(null);
  const [box, setBox] = useState({ width: 640, height: 360 });
  const [tick, setTick] = useState(0);
  const [pending, setPending] = useState(false);
  // The stage's context menu: the workspace backdrop, shared with the page canvas.
  const [menu, setMenu] = useState(null);
  const backdrop = usePreferenceValue(uiCanvasBackdrop);
  const backdropTexts = canvasTextsFor(locale);
  const chooseBackdrop = (value) => {
    try {
      uiCanvasBackdrop.set(value);
    } catch (error) {
      console.error('Could not store the workspace background', error);
      feedback.warning((preferencesTexts[locale] ?? preferencesTexts.vi).backgroundStoreFailed);
    }
    applyAppearance();
  };

  useEffect(() => { if (show) player.setTimeline(show); }, [show, player]);
  useEffect(() => { slideWorkspace.getState().reconcile(show); }, [show, slideWorkspace]);
  useEffect(() => {
    const el = boxRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return undefined;
    const ro = new ResizeObserver(() => setBox({ width: el.clientWidth, height: el.clientHeight }));
    ro.observe(el);
    setBox({ width: el.clientWidth, height: el.clientHeight });
    return () => ro.disconnect();
  }, []);
  const fitted = Math.max(1, Math.min(box.width - 16, ((box.height - 16) * frame.width) / frame.height));
  const dpr = Math.min(2, globalThis.devicePixelRatio || 1);
  const scale = Math.min(1, Math.max(0.1, Math.ceil(((fitted * dpr) / frame.width) * 10) / 10));
  const cache = useMemo(() => new SlideRenderCache({
    frame, scale, loader: loader ?? previewClipLoader(), maxClips: 10, onReady: () => setTick((n) => n + 1),
    onWarning: (w) => feedback.warning(slideWarningText(t, w), Object.hasOwn(t.warnings, w.code ?? '') ? null : failureDetails(w)), loadImage: logoImageLoader({ resourceUrl: resourceUrlOf }),
  }), [frame.width, frame.height, scale]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => cache.dispose(), [cache]);
  useEffect(() => { cache.setDocument(doc, show); setTick((n) => n + 1); }, [cache, doc, show]);

  const shownTime = snap.timeMs >= timeline.totalMs ? snapToFrame(timeline.totalMs, fps, timeline.totalMs) : snapToFrame(snap.timeMs, fps, timeline.totalMs);
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !show) return;
    const size = cache.renderSize();
    if (canvas.width !== size.width || canvas.height !== size.height) {
      canvas.width = size.width;
      canvas.height = size.height;
    }
    const state = slideFrameAt(show, shownTime, timeline, (clip) => focusOfClip(doc, clip));
    cache.prefetch(state, clipsAfter(timeline, state, 2));
    drawSlideFrame(canvas.getContext('2d'), state, cache);
    setPending(cache.isPending(state));
  }, [cache, doc, show, timeline, shownTime, tick]);

  // Keys of the module.
  const exportOpen = useStore(dialogs, (s) => s.openDialog === 'export');
  useEffect(() => { if (exportOpen) player.pause(); }, [exportOpen, player]);
  useEffect(() => {
    const onKey = (e) => {
      if (e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey || exportOpen) return;
      if (isTextField(e.target) || e.target?.closest?.('[role="menu"], [role="dialog"], select')) return;
      const keys = {
        ' ': () => player.toggle(), ',': () => player.step(-1), '.': () => player.step(1), Home: () => player.seek(0), End: () => player.seekEnd(),
        f: () => slideWorkspace.getState().setFullscreen(!slideWorkspace.getState().fullscreen), F: () => slideWorkspace.getState().setFullscreen(!slideWorkspace.getState().fullscreen),
        Escape: () => slideWorkspace.getState().fullscreen && slideWorkspace.getState().setFullscreen(false),
      };
      const run = keys[e.key];
      if (!run) return;
      e.preventDefault();
      run();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [player, exportOpen, slideWorkspace]);

  if (!doc || !show) return <EmptyState kind="empty" title={t.noClipsYet} />;
  const photos = usablePhotos(doc);
  const empty = show.clips.length === 0;
  const addAll = () => {
    const steps = showTemplateEdits(doc, SHOW_TEMPLATES[0], locale);
    for (const step of steps) if (!edit(documentStore, step, locale)) break;
  };
  return (
    <div className={`slide-stage-column${ws.fullscreen ? ' is-fullscreen' : ''}`} data-slide-stage="">
      <div className="slide-stage" ref={boxRef} data-slide-backdrop={backdrop} onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}>
        {empty ? (
          <div className="slide-empty">
            <EmptyState kind="empty" title={t.noClipsYet} message={photos.length === 0 ? t.importPhotosFirst : undefined} />
            {photos.length > 0 && <Button variant="primary" icon={Plus} onClick={addAll}>{t.addPhotos(photos.length)}</Button>}
            {photos.length === 0 && <PhotoImportActions jobs={jobs} locale={locale} isDesktop={isDesktop} />}
            {jobs && <ImportProgress jobs={jobs} locale={locale} compact />}
          </div>
        ) : (
          <canvas ref={canvasRef} className="slide-canvas" data-slide-canvas="" data-time-ms={shownTime.toFixed(2)} data-pending={pending ? 'true' : 'false'}
            data-playing={snap.playing ? 'true' : 'false'}
            style={{ width: `${fitted}px`, height: `${(fitted * frame.height) / frame.width}px` }} />
        )}
        {pending && !empty && <div className="slide-loading" role="status">{t.loading}</div>}
        <output hidden data-slide-audio={JSON.stringify(player.audioStatus())} />
        {menu && (
          <Menu anchor={{ left: menu.x, top: menu.y, width: 0, height: 0 }} point label={backdropTexts.backdrop} minWidth={200} onClose={() => setMenu(null)}
            items={[{ heading: backdropTexts.backdrop }, ...CANVAS_BACKDROPS.map((v) => ({ id: `backdrop-${v}`, label: backdropTexts.backdrops[v], checked: v === backdrop, onSelect: () => chooseBackdrop(v) }))]} />
        )}
      </div>
      <div className="slide-transport" role="toolbar" aria-label={t.timeline}>
        <IconButton icon={SkipBack} label={t.toStart} onClick={() => player.seek(0)} disabled={empty} />
        <IconButton icon={StepBack} label={t.back} onClick={() => player.step(-1)} disabled={empty} />
        <IconButton icon={snap.playing ? Pause : Play} label={snap.playing ? t.pause : t.play} onClick={() => player.toggle()} disabled={empty} />
        <IconButton icon={StepForward} label={t.forward} onClick={() => player.step(1)} disabled={empty} />
        <IconButton icon={SkipForward} label={t.toEnd} onClick={() => player.seekEnd()} disabled={empty} />
        <span className="slide-time" data-slide-time="">{formatTime(shownTime)} / {formatTime(timeline.totalMs)}</span>
        <span className="slide-spacer" />
        <IconButton icon={ZoomOut} label={t.zoomOut} onClick={() => slideWorkspace.getState().setPxPerSecond(ws.pxPerSecond / 1.5)} disabled={ws.pxPerSecond <= 12} />
        <IconButton icon={ZoomIn} label={t.zoomIn} onClick={() => slideWorkspace.getState().setPxPerSecond(ws.pxPerSecond * 1.5)} disabled={ws.pxPerSecond >= 240} />
        <SlideshowMenu documentStore={documentStore} doc={doc} show={show} locale={locale} player={player} slideWorkspace={slideWorkspace} />
        <IconButton icon={Maximize2} label={t.fullscreen} onClick={() => slideWorkspace.getState().setFullscreen(!ws.fullscreen)} disabled={empty} />
        <Button variant="secondary" icon={Download} onClick={() => { player.pause(); dialogs.getState().setDialog('export'); }}>{t.exportMp4}</Button>
      </div>
      <SlideTimeline documentStore={documentStore} show={show} timeline={timeline} time={shownTime} player={player} locale={locale} slideWorkspace={slideWorkspace} />
    </div>
  );
}

/** The slideshows of the album: switch, new, duplicate, rename, delete. */
function SlideshowMenu({ documentStore, doc, show, locale, player, slideWorkspace }) {
  const t = slideTextsFor(locale);
  const [renaming, setRenaming] = useState(null);
  // Whether a blank name was asked for: then the dialog says a name is needed.
  const [blankAsked, setBlankAsked] = useState(false);
  const nameNeededId = useId();
  const [deleting, setDeleting] = useState(false);
  const shows = allSlideshows(doc);
  const nameOf = (s) => s.name?.trim() || t.untitled;
  // Switching, creating or deleting the open slideshow starts it afresh.
  const fresh = () => {
    slideWorkspace.getState().clearSelection();
    player.pause();
    player.seek(0);
  };
  const run = (build) => {
    if (edit(documentStore, build, locale)) fresh();
  };
  const items = () => [
    ...sortedSlideshows(doc, locale).map((s) => ({ id: s.id, label: nameOf(s), checked: s.id === show.id, onSelect: () => s.id !== show.id && run((d) => openSlideshow(d, s.id)) })),
    { separator: true },
    { id: 'new', label: t.newSlideshow, onSelect: () => run((d) => newSlideshow(d, nextSlideshowName(d, t.slideshowWord))) },
    { id: 'duplicate', label: t.duplicateSlideshow, onSelect: () => run((d) => duplicateSlideshow(d, show.id, copyName(d, nameOf(show), t.copyWord))) },
    { id: 'rename', label: t.renameSlideshow, onSelect: () => { setBlankAsked(false); setRenaming(show.name ?? ''); } },
    { id: 'delete', label: t.deleteSlideshow, disabled: shows.length < 2, onSelect: () => setDeleting(true) },
  ];
  const renameBlank = renaming !== null && cleanShowName(renaming) === '';
  // A blank name keeps the dialog open with the focus in the field and says why.
  const commitRename = () => {
    const name = cleanShowName(renaming);
    if (!name) {
      setBlankAsked(true);
      return;
    }
    setRenaming(null);
    if (name !== show.name) edit(documentStore, (d) => renameSlideshow(d, show.id, name), locale);
  };
  return (
    <>
      <MenuButton label={t.slideshows} items={items} minWidth={220}
        renderButton={(props) => <Button variant="ghost" icon={ListVideo} {...props} data-testid="slideshow-menu">{nameOf(show)}</Button>} />
      <Dialog open={renaming !== null} onClose={() => setRenaming(null)} title={t.renameSlideshow} width="sm" closeLabel={t.close}
        footer={<><Button onClick={() => setRenaming(null)}>{t.cancel}</Button>
          <Button variant="primary" onClick={commitRename} disabled={renameBlank} data-testid="slideshow-rename">{t.renameSlideshow}</Button></>}>
        <input className="slide-name-input" aria-label={t.renameSlideshow} value={renaming ?? ''} maxLength={80}
          aria-invalid={renameBlank && blankAsked ? true : undefined} aria-describedby={renameBlank && blankAsked ? nameNeededId : undefined}
          onChange={(e) => { setRenaming(e.target.value); if (cleanShowName(e.target.value) === '') setBlankAsked(true); }}
          onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); commitRename(); } }} />
        {renameBlank && blankAsked && <p className="slide-note is-error" id={nameNeededId} role="alert">{t.nameNeeded}</p>}
      </Dialog>
      <ConfirmDialog open={deleting} locale={locale} title={t.deleteQuestion(nameOf(show))} confirmLabel={t.deleteSlideshow}
        onCancel={() => setDeleting(false)} onConfirm={() => { setDeleting(false); run((d) => deleteSlideshow(d, show.id)); }} />
    </>
  );
}

// ---------------------------------------------------------------------------
// Browser

const spreadLabel = (spread, t, spreads) => {
  if (spread.isCover) return spread.coverSide === 'back' ? t.backCover : t.frontCover;
  const inner = spreads.filter((s) => !s.isCover);
  const i = inner.indexOf(spread);
  return t.pages(i * 2 + 1, i * 2 + 2);
};

export function SlideBrowser({ documentStore, locale = 'vi', isDesktop = false, slideWorkspace = defaultSlideWorkspace, player = slidePlayer(), jobs = null }) {
  const t = slideTextsFor(locale);
  const [doc, show] = useShow(documentStore);
  const ws = useStore(slideWorkspace);
  const [preview, setPreview] = useState(null); // {id, audio, url}
  useEffect(() => () => { preview?.audio?.pause(); if (preview?.url) URL.revokeObjectURL(preview.url); }, [preview]);
  // The album-page list: the item the keys move from, and the Edit menu's Select All while it has the focus.
  const [pagesList, setPagesList] = useState(null);
  const [pageFocus, setPageFocus] = useState(null);
  const pageKeys = useRef(null);
  const importStage = useStore(jobs?.store ?? NO_JOBS, (s) => s.stage);
  useEditRegion('slide-pages', {
    'select-all': () => pageKeys.current?.({ key: 'a', ctrlKey: true, preventDefault() {}, stopPropagation() {} }),
  }, Boolean(pagesList));
  if (!doc || !show) return null;
  const tab = SLIDE_LEFT_TABS.includes(ws.leftTab) ? ws.leftTab : 'photos';
  const selected = ws.selectedClipIds.filter((id) => show.clips.some((c) => c.id === id));
  const photos = usablePhotos(doc);
  const used = (id) => show.clips.filter((c) => c.source?.assetId === id).length;
  const sel = ws.browserSelection;
  const addSources = (sources) => {
    const clips = clipsOf(sources);
    if (clips.length === 0) return;
    if (edit(documentStore, (d) => addClips(d, clips, insertIndex(openSlideshowOf(d), selected)), locale)) {
      slideWorkspace.getState().selectClips(clips.map((c) => c.id));
    }
  };
  const addClip = () => {
    if (sel.photos.length || sel.spreads.length) return addSources(sel);
    const next = photos.find((p) => used(p.id) === 0) ?? photos[0];
    if (next) addSources({ photos: [next.id] });
  };
  const toggle = (kind, id, add) => {
    const list = sel[kind];
    const next = add ? (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]) : [id];
    slideWorkspace.getState().setBrowserSelection({ ...sel, [kind]: next });
  };
  // Dragging a selected item takes the whole selection along; an unselected one goes alone and becomes the selection.
  const dragSources = (e, kind, id, label) => {
    let sources = { photos: [], spreads: [], [kind]: [id] };
    if (sel[kind].includes(id)) sources = { photos: sel.photos, spreads: sel.spreads };
    else slideWorkspace.getState().setBrowserSelection({ photos: [], spreads: [], [kind]: [id] });
    const n = sources.photos.length + sources.spreads.length;
    setDragPayload(e.dataTransfer, { kind: 'slide-sources', data: sources, label: n > 1 ? t.addPhotos(n) : label });
  };
  pageKeys.current = (e) => {
    const ids = (doc.spreads ?? []).filter((s) => (s.surface ?? 'album') === 'album').map((s) => s.id);
    const next = listKeySelection(ids, sel.spreads, pageFocus, e.key, { shift: e.shiftKey, mod: e.ctrlKey || e.metaKey });
    if (!next) return;
    e.preventDefault();
    e.stopPropagation();
    if (next.add) {
      addSources({ spreads: next.selected });
      return;
    }
    slideWorkspace.getState().setBrowserSelection({ ...sel, spreads: next.selected });
    if (next.focus !== pageFocus) {
      setPageFocus(next.focus);
      pagesList?.querySelector(`[data-spread-id="${CSS.escape(next.focus)}"]`)?.focus();
    }
  };
  const addText = (preset) => {
    const anchor = ws.anchorClipId ?? selected.at(-1);
    if (!anchor) return feedback.warning(t.selectClipFirst);
    const text = presetText(preset, doc, locale);
    if (edit(documentStore, (d) => addOverlayText(d, anchor, text), locale)) slideWorkspace.getState().selectText(anchor, text.id);
    return null;
  };
  const songs = async (song, add) => {
    if (!isDesktop) return feedback.warning(t.songsDesktopOnly);
    if (!add && preview?.id === song.id) return setPreview(null);
    try {
      const { path, blob } = await fetchSong(song);
      if (add) {
        if (edit(documentStore, (d) => addMusic(d, musicItemsOf([{ path, name: song.title }])), locale)) feedback.success(t.addedMusic(1));
        return null;
      }
      const url = URL.createObjectURL(blob);
      const audio = new Audio(url);
      player.pause();
      setPreview({ id: song.id, audio, url });
      await audio.play();
    } catch (error) {
      feedback.failure(t.cannotPreview, error, { locale, sentences: t.audioReasons });
    }
    return null;
  };
  const addMusicFiles = async () => {
    if (!isDesktop) return feedback.warning(t.musicDesktopOnly);
    try {
      const paths = await pickOpenPaths({ kind: 'audioFiles', multiple: true, title: t.addMusicFile });
      if (!paths?.length) return null;
      const { added, refused } = await stageNewMusic(paths);
      for (const { name, error } of refused) {
        const { decode_failed: damaged, invalid_argument: empty, file_too_large: large } = t.musicReasons;
        feedback.failure(t.musicNotAdded(name), error, { locale, sentences: { decode_failed: damaged, invalid_argument: empty, file_too_large: large } });
      }
      if (added.length > 0 && edit(documentStore, (d) => addMusic(d, musicItemsOf(added)), locale)) feedback.success(t.addedMusic(added.length));
    } catch (error) {
      feedback.reportError(error);
    }
    return null;
  };
  const chooseLogoFile = async () => {
    if (!isDesktop) return feedback.warning(t.logoDesktopOnly);
    try {
      const [path] = await pickOpenPaths({ kind: 'logoFile', multiple: false, title: t.chooseLogo }) ?? [];
      if (!path) return null;
      const item = await importLogoFile(path);
      if (edit(documentStore, (d) => imageLogoCommand(d, item), locale)) {
        slideWorkspace.getState().selectLogo();
        feedback.success(t.logoAdded(item.name));
      }
    } catch (error) {
      if (error?.code === 'contract_violation' || !t.logoReasons[error?.code]) feedback.reportError(error, t.logoNotAdded);
      else feedback.failure(t.logoNotAdded, error, { locale, sentences: t.logoReasons });
    }
    return null;
  };
  const pt = photoTextsFor(locale);
  const importItems = () => [
    { id: 'folder', label: pt.importFolder, disabled: importStage !== 'idle', onSelect: () => jobs.importPhotoFolder(pt.chooseFolder) },
    { id: 'files', label: pt.importPhotos, disabled: importStage !== 'idle', onSelect: () => jobs.importPhotoFiles(pt.chooseFiles) },
  ];
  const targets = selected.length ? selected : show.clips.map((c) => c.id);
  let body;
  if (tab === 'photos') {
    const spreads = (doc.spreads ?? []).filter((s) => (s.surface ?? 'album') === 'album');
    const count = sel.photos.length + sel.spreads.length;
    body = (
      <>
        <div className="slide-browser-actions">
          <Button variant="primary" icon={Plus} onClick={addClip} disabled={photos.length === 0 && spreads.length === 0}
            title={photos.length === 0 && spreads.length === 0 ? t.importPhotosFirst : undefined}>{count > 1 ? t.addPhotos(count) : t.addPhoto}</Button>
          {photos.length > 0 && isDesktop && jobs && (
            <MenuButton label={pt.importMenu} items={importItems} minWidth={200}
              renderButton={(props) => <Button {...props} icon={ImagePlus}>{pt.importMenu}</Button>} />
          )}
        </div>
        {jobs && <ImportProgress jobs={jobs} locale={locale} compact />}
        <h3 className="slide-browser-head">{t.importedPhotos}</h3>
        {photos.length === 0 && (
          <>
            <p className="slide-note">{t.importPhotosFirst}</p>
            <PhotoImportActions jobs={jobs} locale={locale} isDesktop={isDesktop} />
          </>
        )}
        <div className="slide-grid" role="listbox" aria-multiselectable="true" aria-label={t.importedPhotos}>
          {photos.map((a) => (
            <button key={a.id} type="button" role="option" aria-selected={sel.photos.includes(a.id)} className="slide-card" data-asset-id={a.id}
              onClick={(e) => toggle('photos', a.id, e.ctrlKey || e.metaKey || e.shiftKey)} onDoubleClick={() => addSources({ photos: [a.id] })}
              draggable onDragStart={(e) => dragSources(e, 'photos', a.id, assetName(a))} onDragEnd={endDrag}>
              {assetImageUrl(a, 'thumb') ? <img alt="" src={assetImageUrl(a, 'thumb')} loading="lazy" /> : <span className="slide-card-blank" />}
              <span className="slide-card-label">{assetName(a)}</span>
              {used(a.id) > 0 && <span className="slide-card-badge">{t.used(used(a.id))}</span>}
            </button>
          ))}
        </div>
        <h3 className="slide-browser-head">{t.albumPages}</h3>
        <div className="slide-list" role="listbox" aria-multiselectable="true" aria-label={t.albumPages} ref={setPagesList} onKeyDown={(e) => pageKeys.current(e)}
          {...editRegionProps('slide-pages')}>
          {spreads.map((s) => (
            <button key={s.id} type="button" role="option" aria-selected={sel.spreads.includes(s.id)} className="slide-row" data-spread-id={s.id}
              tabIndex={(pageFocus ?? sel.spreads.at(-1) ?? spreads[0]?.id) === s.id ? 0 : -1}
              onClick={(e) => { toggle('spreads', s.id, e.ctrlKey || e.metaKey || e.shiftKey); setPageFocus(s.id); }} onDoubleClick={() => addSources({ spreads: [s.id] })}
              draggable onDragStart={(e) => dragSources(e, 'spreads', s.id, spreadLabel(s, t, spreads))} onDragEnd={endDrag}>{spreadLabel(s, t, spreads)}</button>
          ))}
        </div>
      </>
    );
  } else if (tab === 'looks') {
    body = (
      <div className="slide-list">
        {Object.keys(LOOKS).map((look) => (
          <Button key={look} variant="secondary" onClick={() => {
            if (targets.length && edit(documentStore, (d) => lookOnClips(d, targets, look), locale)) feedback.success(t.appliedLook(t.looks[look], targets.length));
          }}>{t.looks[look]}</Button>
        ))}
      </div>
    );
  } else if (tab === 'templates') {
    body = (
      <>
        <SegmentedControl label={t.tabs.templates} value={ws.templateMode} onChange={(v) => slideWorkspace.getState().setTemplateMode(v)}
          options={[{ value: 'clip', label: t.clipMode }, { value: 'show', label: t.showMode }]} />
        <div className="slide-list">
          {ws.templateMode === 'clip'
            ? CLIP_TEMPLATES.map((tp) => (
              <Button key={tp.id} variant="secondary" onClick={() => {
                if (!selected.length) return feedback.warning(t.selectClipFirst);
                if (edit(documentStore, (d) => clipTemplateCommand(d, selected, tp), locale)) feedback.success(t.appliedTemplate(tp.label));
                return null;
              }}>{tp.label}</Button>
            ))
            : SHOW_TEMPLATES.map((tp) => (
              <Button key={tp.id} variant="secondary" onClick={() => {
                let steps;
                try {
                  steps = showTemplateEdits(doc, tp, locale);
                } catch (error) {
                  return feedback.warning(t.showTemplateFailed, error, { locale });
                }
                for (const step of steps) if (!edit(documentStore, step, locale)) return null;
                feedback.success(t.appliedTemplate(tp.label));
                return null;
              }}>{`${tp.label} · ${tp.blurb}`}</Button>
            ))}
        </div>
      </>
    );
  } else if (tab === 'text') {
    body = (
      <div className="slide-list">
        <h3 className="slide-browser-head">{t.studioLogo}</h3>
        <Button variant="secondary" onClick={() => {
          if (edit(documentStore, (d) => updateLogo(d, (logo) => ({ ...logo, enabled: true, kind: 'text', text: logo.text?.trim() ? logo.text : sampleText('couple', d, locale) })), locale)) slideWorkspace.getState().selectLogo();
        }}>{t.textLogo}</Button>
        <Button variant="secondary" onClick={chooseLogoFile}>{t.chooseLogo}</Button>
        <h3 className="slide-browser-head">{t.tabs.text}</h3>
        {TEXT_PRESETS.map((p) => <Button key={p.id} variant="secondary" onClick={() => addText(p)}>{`${p.label} · ${t.adds}`}</Button>)}
      </div>
    );
  } else if (tab === 'animations') {
    body = (
      <div className="slide-list">
        {ANIMATION_PRESETS.map((p) => <Button key={p.id} variant="secondary" onClick={() => addText(p)}>{`${p.label} · ${t.animations[p.fields.animation]} · ${t.adds}`}</Button>)}
      </div>
    );
  } else {
    body = (
      <>
        <h3 className="slide-browser-head">{t.musicOnTimeline}</h3>
        {show.music.length === 0 && <p className="slide-note">{t.noMusicYet}</p>}
        <ul className="slide-music-list" aria-label={t.musicOnTimeline} data-slide-music-list="">
          {show.music.map((m) => (
            <li key={m.id} className="slide-music-row" data-music-item={m.id}>
              <button type="button" className={`slide-row${ws.selectedMusicId === m.id ? ' is-selected' : ''}`} aria-pressed={ws.selectedMusicId === m.id}
                onClick={() => slideWorkspace.getState().selectMusic(m.id)}>
                <span className="slide-music-name">{m.name}</span>
                <span className="slide-music-when">{t.musicFrom(formatTime(m.startMs), playsToFileEnd(m) ? null : formatTime(m.durationMs))}</span>
              </button>
              <IconButton size="compact" icon={Trash2} label={`${t.removeMusic}: ${m.name}`} onClick={() => edit(documentStore, (d) => removeMusic(d, [m.id]), locale)} />
            </li>
          ))}
        </ul>
        <Button variant="secondary" icon={Plus} onClick={addMusicFiles}>{t.addMusicFile}</Button>
        <h3 className="slide-browser-head">{t.builtInSongs}</h3>
        <ul className="slide-songs">
          {BUILT_IN_SONGS.map((song) => (
            <li key={song.id} className="slide-song" data-song-id={song.id}>
              <span className="slide-song-title">{song.title}</span>
              <span className="slide-song-time">{formatTime(song.durationMs)}</span>
              <IconButton size="compact" icon={preview?.id === song.id ? Square : Play} label={preview?.id === song.id ? t.stopPreview : t.previewSong(song.title)} onClick={() => songs(song, false)} />
              <IconButton size="compact" icon={Plus} label={t.addSong(song.title)} onClick={() => songs(song, true)} />
            </li>
          ))}
        </ul>
      </>
    );
  }
  return <div className="slide-browser" data-slide-browser={tab}>{body}</div>;
}

// ---------------------------------------------------------------------------
// Inspector

const TEXT_COLOURS = ['#FFFFFF', '#F6F0E6', '#E9D8B4', '#C9A86A', '#E8C8C0', '#8A8F98', '#1F1B18'];
const opts = (list, names) => list.map((v) => ({ value: v, label: names[v] ?? v }));

export function SlideInspector({ documentStore, locale = 'vi', tab = 'object', slideWorkspace = defaultSlideWorkspace, player = slidePlayer() }) {
  const t = slideTextsFor(locale);
  const [doc, show] = useShow(documentStore);
  const ws = useStore(slideWorkspace);
  const snap = useSnapshot(player);
  // Edits of the inspector: a slider's drag (or a run of arrow keys) previews
  // live and lands as one undo step when it ends; other controls land at once.
  const localeRef = useRef(locale);
  localeRef.current = locale;
  const editor = useMemo(() => createInspectorEditor({ documentStore, notify: feedback, locale: () => localeRef.current }), [documentStore]);
  // A gesture left open when the selection changes lands as it stands.
  useEffect(() => () => editor.end(), [editor, ws.selectedClipIds, ws.selectedMusicId, ws.selectedTextId, ws.logoSelected, tab]);
  if (!doc || !show) return null;
  const change = (build) => editor.run(build);
  const live = (key, label) => ({ onChangeStart: () => editor.begin(key, label), onChangeEnd: () => editor.end() });
  const music = show.music.find((m) => m.id === ws.selectedMusicId);
  if (music) {
    const set = (patch) => change((d) => editMusic(d, music.id, (m) => ({ ...m, ...patch })));
    const error = snap.audioErrors?.[music.id];
    const toFileEnd = playsToFileEnd(music);
    return (
      <div className="slide-inspector" data-slide-inspector="music">
        <h3 className="slide-browser-head">{music.name}</h3>
        {error && <p className="slide-note is-error" role="alert">{t.cannotPreview}: {t.audioReasons[error.code] ?? error.detail}</p>}
        <Slider {...live('music-startsAt', 'historySlideshowMusic')} label={t.startsAt} value={music.startMs / 1000} min={0} max={600} step={0.1} unit="s" onChange={(v) => set({ startMs: Math.round(v * 1000) })} />
        <Slider {...live('music-skipStart', 'historySlideshowMusic')} label={t.skipStart} value={music.trimStartMs / 1000} min={0} max={600} step={0.1} unit="s" onChange={(v) => set({ trimStartMs: Math.round(v * 1000) })} />
        <div className={`slide-play-length${toFileEnd ? ' is-disabled' : ''}`} data-slide-play-length="" inert={toFileEnd ? true : undefined}>
          <Slider {...live('music-playLength', 'historySlideshowMusic')} label={t.playLength} value={playLengthSeconds(music)} min={PLAY_LENGTH_S.min} max={PLAY_LENGTH_S.max} step={PLAY_LENGTH_S.step} unit="s"
            defaultValue={PLAY_LENGTH_S.default} onChange={(v) => set({ durationMs: playLengthMs(v) })} />
        </div>
        <Switch label={t.toFileEnd} checked={toFileEnd} onChange={(on) => set({ durationMs: on ? null : playLengthMs(PLAY_LENGTH_S.default) })} />
        <Slider {...live('music-volume', 'historySlideshowMusic')} label={t.volume} value={Math.round(music.volume * 100)} min={0} max={100} unit="%" onChange={(v) => set({ volume: v / 100 })} />
        <Slider {...live('music-fadeIn', 'historySlideshowMusic')} label={t.fadeIn} value={music.fadeInMs / 1000} min={0} max={10} step={0.1} unit="s" onChange={(v) => set({ fadeInMs: Math.round(v * 1000) })} />
        <Slider {...live('music-fadeOut', 'historySlideshowMusic')} label={t.fadeOut} value={music.fadeOutMs / 1000} min={0} max={10} step={0.1} unit="s" onChange={(v) => set({ fadeOutMs: Math.round(v * 1000) })} />
        <Button variant="secondary" icon={Trash2} onClick={() => change((d) => removeMusic(d, [music.id]))}>{t.removeMusic}</Button>
      </div>
    );
  }
  if (ws.logoSelected && show.logo?.enabled) {
    const setLogo = (patch) => change((d) => updateLogo(d, (logo) => ({ ...logo, ...patch })));
    const logo = show.logo;
    return (
      <div className="slide-inspector" data-slide-inspector="logo">
        <h3 className="slide-browser-head">{t.studioLogo}</h3>
        {logo.kind === 'image' && <p className="slide-note" data-slide-logo-file="">{logo.imageName || String(logo.imagePath ?? '').split('/').pop()}</p>}
        {logo.kind === 'text' && <TextArea aria-label={t.textField} value={logo.text} onChange={(v) => setLogo({ text: typeof v === 'string' ? v : v?.target?.value ?? '' })} />}
        <Select label={t.logoPlace} value={logo.anchor} options={['tl', 'tc', 'tr', 'ml', 'mc', 'mr', 'bl', 'bc', 'br'].map((a) => ({ value: a, label: t.anchors[a] }))} onChange={(v) => setLogo({ anchor: v })} />
        <Slider {...live('logo-size', 'historySlideshowEdit')} label={t.size} value={Math.round(logo.size * 100)} min={2} max={30} unit="%" defaultValue={5} onChange={(v) => setLogo({ size: v / 100 })} />
        <Slider {...live('logo-opacity', 'historySlideshowEdit')} label={t.opacity} value={Math.round(logo.opacity * 100)} min={0} max={100} unit="%" defaultValue={85} onChange={(v) => setLogo({ opacity: v / 100 })} />
        <Slider {...live('logo-edgeMargin', 'historySlideshowEdit')} label={t.edgeMargin} value={Math.round(logo.margin * 100)} min={0} max={20} unit="%" defaultValue={4} onChange={(v) => setLogo({ margin: v / 100 })} />
        <Button variant="secondary" icon={Trash2} onClick={() => setLogo({ enabled: false })}>{t.removeLogo}</Button>
      </div>
    );
  }
  const clip = show.clips.find((c) => c.id === (ws.anchorClipId ?? ws.selectedClipIds[0]));
  if (!clip) return <EmptyState kind="empty" title={t.nothingSelected} />;
  const ids = ws.selectedClipIds.length ? ws.selectedClipIds : [clip.id];
  const setClips = (patch) => change((d) => editClips(d, Object.fromEntries(ids.map((id) => [id, (c) => ({ ...c, ...patch(c) })]))));
  if (tab === 'color') {
    const setColor = (key, v) => change((d) => editClips(d, Object.fromEntries(ids.map((id) => [id, (c) => ({ ...c, color: { ...c.color, [key]: v } })])), 'color'));
    return (
      <div className="slide-inspector" data-slide-inspector="color">
        <Select label={t.look} value={clip.color.look} options={opts(Object.keys(LOOKS), t.looks)} onChange={(v) => setColor('look', v)} />
        {[['brightness', t.exposure], ['contrast', t.contrast], ['saturation', t.saturation], ['warmth', t.temperature]].map(([key, label]) => (
          <Slider {...live(`color-${key}`, 'historySlideshowClips')} key={key} label={label} value={clip.color[key] ?? 0} min={-100} max={100} defaultValue={0} onChange={(v) => setColor(key, v)} />
        ))}
      </div>
    );
  }
  if (tab === 'text') {
    const text = clip.texts.find((x) => x.id === ws.selectedTextId) ?? clip.texts[0];
    const frame = frameSizeOf(show);
    const S = Math.min(frame.width, frame.height);
    const setText = (patch) => change((d) => editOverlayText(d, clip.id, text.id, (x) => ({ ...x, ...patch })));
    return (
      <div className="slide-inspector" data-slide-inspector="text">
        <div className="slide-list">
          {clip.texts.map((x) => (
            <button key={x.id} type="button" className={`slide-row${text?.id === x.id ? ' is-selected' : ''}`} onClick={() => slideWorkspace.getState().selectText(clip.id, x.id)}>{x.text.split('\n')[0] || '—'}</button>
          ))}
        </div>
        {text && (
          <>
            <TextArea aria-label={t.textField} value={text.text} onChange={(v) => setText({ text: typeof v === 'string' ? v : v?.target?.value ?? '' })} />
            <div className="slide-swatches" role="radiogroup" aria-label={t.textColour}>
              {TEXT_COLOURS.map((c) => (
                <button key={c} type="button" role="radio" aria-checked={text.color?.toUpperCase() === c} aria-label={c} className="slide-swatch" style={{ background: c }} onClick={() => setText({ color: c })} />
              ))}
            </div>
            <div className="slide-browser-actions">
              <IconButton icon={text.visible === false ? EyeOff : Eye} label={text.visible === false ? t.showText : t.hideText} onClick={() => setText({ visible: text.visible === false })} />
              <IconButton icon={ArrowUp} label={t.bringForward} onClick={() => change((d) => moveOverlayText(d, clip.id, text.id, 'forward'))} />
              <IconButton icon={ArrowDown} label={t.sendBackward} onClick={() => change((d) => moveOverlayText(d, clip.id, text.id, 'backward'))} />
              <IconButton icon={Trash2} label={t.removeText} onClick={() => change((d) => removeOverlayTexts(d, clip.id, [text.id]))} />
            </div>
            <Select label={t.animation} value={text.animation} options={opts(ANIMATIONS, t.animations)} onChange={(v) => setText({ animation: v })} />
            <Slider {...live('text-size', 'historySlideshowText')} label={t.size} value={Math.round(text.size * S)} min={8} max={Math.round(0.3 * S)} unit="px" onChange={(v) => setText({ size: v / S })} />
            <Slider {...live('text-tracking', 'historySlideshowText')} label={t.tracking} value={text.letterSpacing} min={-0.1} max={0.5} step={0.01} onChange={(v) => setText({ letterSpacing: v })} />
            <Slider {...live('text-lineHeight', 'historySlideshowText')} label={t.lineHeight} value={text.lineHeight} min={0.8} max={2} step={0.05} onChange={(v) => setText({ lineHeight: v })} />
            <Slider {...live('text-animationLength', 'historySlideshowText')} label={t.animationLength} value={text.animationMs / 1000} min={0} max={3} step={0.1} unit="s" onChange={(v) => setText({ animationMs: Math.round(v * 1000) })} />
            <Slider {...live('text-startsAfter', 'historySlideshowText')} label={t.startsAfter} value={text.startMs / 1000} min={0} max={Math.max(0.1, clip.durationMs / 1000 - 0.1)} step={0.1} unit="s" onChange={(v) => setText({ startMs: Math.round(v * 1000) })} />
            <Slider {...live('text-shownFor', 'historySlideshowText')} label={t.shownFor} value={(text.durationMs ?? clip.durationMs - text.startMs) / 1000} min={0.1} max={Math.max(0.2, clip.durationMs / 1000)} step={0.1} unit="s"
              onChange={(v) => setText({ durationMs: Math.round(v * 1000) })} />
            <Button variant="ghost" onClick={() => setText({ durationMs: null })} disabled={text.durationMs === null}>{t.untilClipEnd}</Button>
            <Slider {...live('text-horizontal', 'historySlideshowText')} label={t.horizontal} value={Math.round(text.x * 100)} min={0} max={100} unit="%" onChange={(v) => setText({ x: v / 100 })} />
            <Slider {...live('text-vertical', 'historySlideshowText')} label={t.vertical} value={Math.round(text.y * 100)} min={0} max={100} unit="%" onChange={(v) => setText({ y: v / 100 })} />
            <Slider {...live('text-width', 'historySlideshowText')} label={t.width} value={Math.round(text.width * 100)} min={10} max={100} unit="%" onChange={(v) => setText({ width: v / 100 })} />
          </>
        )}
      </div>
    );
  }
  const tr = clip.transition ?? { type: 'cut', durationMs: 0 };
  return (
    <div className="slide-inspector" data-slide-inspector="clip">
      <Slider {...live('clip-duration', 'historySlideshowClips')} label={t.duration} value={Math.min(20, clip.durationMs / 1000)} min={0.5} max={20} step={0.1} unit="s" defaultValue={3.5}
        onChange={(v) => change((d) => setClipDuration(d, ids, Math.round(v * 1000)))} />
      <Select label={t.style} value={clip.style} options={opts(STYLES, t.styles)} onChange={(v) => setClips(() => ({ style: v }))} />
      <Select label={t.motion} value={clip.motion} options={opts(MOTIONS, t.motions)} onChange={(v) => setClips(() => ({ motion: v }))} />
      <Select label={t.transitionType} value={tr.type} options={opts(TRANSITIONS, t.transitions)}
        onChange={(v) => change((d) => setClipTransition(d, clip.id, v, chosenTransitionMs(v, tr.durationMs)))} />
      {tr.type !== 'cut' && (
        <Slider {...live('clip-length', 'historySlideshowClips')} label={t.length} value={tr.durationMs / 1000} min={0} max={3} step={0.1} unit="s" defaultValue={0.8}
          onChange={(v) => change((d) => setClipTransition(d, clip.id, tr.type, Math.round(v * 1000)))} />
      )}
      <Button variant="secondary" icon={Trash2} onClick={() => change((d) => removeClips(d, ids))}>{t.removeClip}</Button>
    </div>
  );
}

