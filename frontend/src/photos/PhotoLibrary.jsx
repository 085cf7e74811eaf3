// The photo library module: filters on the left, the grid (or compare) in the
// middle with the import status, and the Photo info panel on the right.
// Culling keys: 0–5, P, X, Enter, Escape, Delete, arrows, Ctrl+A, Ctrl+C.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { FolderInput, ImagePlus, ListChecks, Minus, Plus, Columns2, Sparkles, Star, Heart, X, Link2 } from 'lucide-react';
import {
  Button, ConfirmDialog, EmptyState, IconButton, Menu, MenuButton, Select, Checkbox,
} from '../ui/index.js';
import { removePhotos } from '../document/commands/spreads.js';
import { pickOpenPaths } from '../invoke-core/frame.js';
import { assetImageUrl } from '../render/graded/inputs.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { editRegionProps, writeClipboardText } from '../commands/edit-regions.js';
import { useEditRegion } from '../commands/react.js';
import { activeElementOf, isTextField } from '../commands/focus.js';
import { reportLibraryView } from '../workspace/status.js';
import { dateTimeText } from '../i18n/locales.js';
import { PhotoGrid } from './PhotoGrid.jsx';
import { requestAutoDesign } from '../layouts/actions.js';
import { ImportStatus } from './ImportStatus.jsx';
import { ComparePhotos } from './ComparePhotos.jsx';
import { ClientCodesDialog } from './ClientCodesDialog.jsx';
import { photoTextsFor } from './texts.js';
import {
  COLOR_TAGS, filterPhotos, photoUsageCounts, usageFilterCounts, sourceFolders, formatFileSize, fileNameOf,
  setRatingCommand, toggleRejectCommand, setColorLabelCommand, toggleClientPickCommand, pickBestCommand, applyClientPicksCommand,
  removablePhotos, proxyNeighbours, usesOf,
} from './model.js';
import { useProxyPreload } from './preload.js';
import { createFrameLatch, deferDrawing, drawNow, useLatched } from './frame-latch.js';
import './photos.css';

const LIBRARY_COMMANDS = [
  'library-copy-paths', 'library-move-selection', 'library-extend-selection', 'library-rate', 'library-clear-rating', 'library-client-pick',
  'library-compare-pick-best', 'library-reject', 'library-compare', 'library-clear-selection', 'library-remove',
];

/** Runs a culling edit; a failure is logged and shown with the import error texts. */
export function libraryEdit(documentStore, jobs, build) {
  try {
    return documentStore.execute(build);
  } catch (error) {
    jobs.reportError(error, 'Library edit failed');
    return false;
  }
}

function StarRow({ value, mixed, onRate, label }) {
  return (
    <div className="ph-star-row" role="group" aria-label={label}>
      {[1, 2, 3, 4, 5].map((n) => (
        <button key={n} type="button" className={`ph-star${!mixed && value >= n ? ' is-on' : ''}`} aria-label={`${n}★`}
          aria-pressed={!mixed && value === n} onClick={() => onRate(value === n ? 0 : n)}>
          <Star size={16} />
        </button>
      ))}
    </div>
  );
}

/**
 * `value` as it was when the last frame was painted: a new value is handed on
 * in a task after the next frame, so what depends on it is laid out and drawn
 * in a frame of its own. Held keys that come faster than frames hand on only
 * the last value.
 */
export function useAfterPaint(value) {
  const [painted, setPainted] = useState(value);
  useEffect(() => {
    if (painted === value) return undefined;
    let task = 0;
    const frame = requestAnimationFrame(() => { task = setTimeout(() => setPainted(value), 0); });
    return () => { cancelAnimationFrame(frame); clearTimeout(task); };
  }, [value]);
  return painted;
}

function focusedOf(byId, selection) {
  return byId.get(selection.focus) ?? byId.get(selection.ids.find((id) => byId.has(id))) ?? null;
}

// The focused photo's proxy, drawn in the frame that shows the move.
const Preview = memo(function Preview({ focus }) {
  const [failedSrc, setFailedSrc] = useState(null);
  const proxy = assetImageUrl(focus, 'proxy');
  const failed = proxy !== null && failedSrc === proxy;
  return <div className="ph-preview">{proxy && !failed ? <img src={proxy} alt={focus.name} onError={() => setFailedSrc(proxy)} /> : <span className="ph-thumb-missing" />}</div>;
});

// The Photo info panel. A move of the focus shows the new proxy at once; the
// facts, stars and uses below it follow one frame later, so the frame that
// shows the move does not also lay out the panel's text.
function InfoPanel({ byId, selection, locale, ...rest }) {
  const t = photoTextsFor(locale);
  const details = useAfterPaint(selection);
  const focus = focusedOf(byId, selection);
  const count = selection.ids.filter((id) => byId.has(id)).length;
  return (
    <aside className="ph-info" aria-label={t.photoInfo}>
      <h2 className="ph-panel-title">{count > 1 ? t.nSelected(count) : t.photoInfo}</h2>
      {focus ? <Preview focus={focus} /> : <p className="ph-muted">{t.noneSelected}</p>}
      {focus && <InfoDetails {...rest} locale={locale} byId={byId} selection={details} />}
    </aside>
  );
}

// Redrawn when the selection (a frame late), the photos or the album's uses change.
const InfoDetails = memo(function InfoDetails({ doc, byId, selection, statuses, jobs, analysis, isDesktop, locale, edit, onRelink }) {
  const t = photoTextsFor(locale);
  const chosen = selection.ids.map((id) => byId.get(id)).filter(Boolean);
  const focus = focusedOf(byId, selection);
  const ids = chosen.map((a) => a.id);
  const uses = useMemo(() => (focus ? usesOf(doc, focus.id, t) : []), [focus?.id, doc?.spreads, doc?.slideshow, doc?.otherSlideshows, doc?.slideshowSegments, t]);
  if (!focus) return null;
  const same = (f) => chosen.every((a) => f(a) === f(chosen[0]));
  const rating = same((a) => a.rating ?? 0) ? chosen[0].rating ?? 0 : null;
  const colour = same((a) => a.colorTag ?? null) ? chosen[0].colorTag ?? null : undefined;
  const allPicked = chosen.every((a) => a.clientPicked);
  const allRejected = chosen.every((a) => a.rejected);
  const status = statuses[focus.id] ?? 'ok';
  const captured = focus.capturedAt ? new Date(focus.capturedAt) : null;
  const sal = focus.saliency;
  return (
    <>
      <section aria-label={t.culling}>
        <h3>{t.culling}</h3>
        <StarRow value={rating ?? 0} mixed={rating === null} label={t.rating} onRate={(n) => edit((d) => setRatingCommand(d, ids, n))} />
        <div className="ph-colours" role="group" aria-label={t.colourLabel}>
          {COLOR_TAGS.map((tag) => (
            <button key={tag} type="button" className={`ph-colour is-${tag}${colour === tag ? ' is-on' : ''}`} aria-label={t.colours[tag]}
              aria-pressed={colour === tag} title={t.colours[tag]} onClick={() => edit((d) => setColorLabelCommand(d, ids, tag))} />
          ))}
          <button type="button" className="ph-colour is-none" aria-label={t.clearColour} title={t.clearColour}
            onClick={() => edit((d) => setColorLabelCommand(d, ids, null))}><X size={12} /></button>
        </div>
        <div className="ph-flags">
          <Button size="compact" variant={allPicked ? 'primary' : 'secondary'} icon={Heart} aria-pressed={allPicked}
            onClick={() => edit((d) => toggleClientPickCommand(d, ids))}>{t.clientPick}</Button>
          <Button size="compact" variant={allRejected ? 'danger' : 'secondary'} icon={X} aria-pressed={allRejected}
            onClick={() => edit((d) => toggleRejectCommand(d, ids))}>{t.reject}</Button>
        </div>
      </section>
      <section aria-label={t.file}>
        <h3>{t.file}</h3>
        <dl className="ph-facts">
          <dt className="fc-sr-only">name</dt><dd className="ph-file-name">{focus.name}</dd>
          <dd>{focus.width} × {focus.height}</dd>
          <dd>{captured && !Number.isNaN(captured.getTime())
            ? dateTimeText(captured, locale) : t.noExif}</dd>
          <dd>{formatFileSize(focus.fileSizeBytes)}</dd>
          <dd className="ph-path" title={focus.originalPath}>{focus.originalPath}</dd>
          <dd className={`ph-link is-${status}`} data-testid="link-status">
            {status === 'missing' ? t.originalMissing : status === 'modified' ? t.originalChanged : t.originalOk}
            {status === 'missing' && isDesktop && <Button size="compact" icon={Link2} onClick={() => onRelink(focus.id)}>{t.relink}</Button>}
          </dd>
        </dl>
      </section>
      <section aria-label={t.usedOn}>
        <h3>{t.usedOn}</h3>
        <p>{uses.length ? uses.join(' · ') : t.notUsed}</p>
      </section>
      <section aria-label={t.faces}>
        <h3>{t.faces}</h3>
        <p>{analysis.running ? t.analysing(analysis.done, analysis.total)
          : sal ? (sal.faceUnion ? t.faceFound : t.noFace) : t.notAnalysed}</p>
        {sal?.hasTinyFace && <p className="ph-muted">{t.tinyFace}</p>}
        {sal?.isOffCenter && <p className="ph-muted">{t.offCentre}</p>}
        {isDesktop && (
          <Button size="compact" disabled={analysis.running || !focus.proxyPath}
            onClick={() => jobs.analysePhotos(ids, { first: true })}>{t.analyse}</Button>
        )}
      </section>
    </>
  );
});

// The filters with their counts, the source folders and the tile size: redrawn
// only when one of them changes, not on every move of the focus.
const FiltersPanel = memo(function FiltersPanel({ library, jobs, locale, isDesktop, hasDoc, stage, query, filterCounts, folders, total, thumbSize }) {
  const t = photoTextsFor(locale);
  const lib = () => library.getState();
  const importItems = () => [
    { id: 'files', label: t.importPhotos, disabled: !isDesktop || stage !== 'idle', onSelect: () => jobs.importPhotoFiles(t.chooseFiles) },
    ...(isDesktop ? [{ id: 'folder', label: t.importFolder, disabled: stage !== 'idle', onSelect: () => jobs.importPhotoFolder(t.chooseFolder) }] : []),
    { id: 'codes', label: t.matchCodes, disabled: stage !== 'idle' || !hasDoc, onSelect: () => lib().setCodesOpen(true) },
  ];
  return (
    <aside className="ph-filters" aria-label={t.library}>
      <h2 className="ph-panel-title">{t.library}</h2>
      <MenuButton label={t.importMenu} items={importItems} minWidth={240}
        renderButton={(p) => <Button {...p} icon={ImagePlus} variant="primary" fullWidth>{t.importMenu}</Button>} />
      <label className="ph-field"><span>{t.rating}</span>
        <Select label={t.rating} value={String(query.minRating)} onChange={(v) => lib().setQuery({ minRating: Number(v) })}
          options={[{ value: '0', label: t.any }, ...[1, 2, 3, 4, 5].map((n) => ({ value: String(n), label: t.starsUp(n) }))]} />
      </label>
      <h3>{t.show}</h3>
      <div className="ph-usage" role="radiogroup" aria-label={t.show}>
        {['all', 'picked', 'unused', 'placed', 'rejected'].map((u) => (
          <button key={u} type="button" role="radio" aria-checked={query.usage === u} className={`ph-usage-item${query.usage === u ? ' is-on' : ''}`}
            onClick={() => lib().setQuery(u === 'rejected' ? { usage: u, hideRejected: false } : { usage: u })}>
            <span>{t.usage[u]}</span><span className="ph-count">{filterCounts[u]}</span>
          </button>
        ))}
      </div>
      <Checkbox label={t.hideRejected} checked={query.hideRejected} disabled={query.usage === 'rejected'}
        onChange={(v) => lib().setQuery({ hideRejected: v })} />
      <h3>{t.colourLabel}</h3>
      <div className="ph-colours" role="group" aria-label={t.colourLabel}>
        {COLOR_TAGS.map((tag) => {
          const on = query.colors.includes(tag);
          return (
            <button key={tag} type="button" className={`ph-colour is-${tag}${on ? ' is-on' : ''}`} aria-pressed={on} aria-label={t.colours[tag]} title={t.colours[tag]}
              onClick={() => lib().setQuery({ colors: on ? query.colors.filter((c) => c !== tag) : [...query.colors, tag] })} />
          );
        })}
      </div>
      <h3>{t.sourceFolders}</h3>
      <div className="ph-folders">
        <button type="button" className={`ph-usage-item${query.folder === null ? ' is-on' : ''}`} onClick={() => lib().setQuery({ folder: null })}>
          <span>{t.allFolders}</span><span className="ph-count">{total}</span>
        </button>
        {folders.map((f) => (
          <button key={f.path} type="button" title={f.path} className={`ph-usage-item${query.folder === f.path ? ' is-on' : ''}`}
            onClick={() => lib().setQuery({ folder: f.path })}>
            <span>{f.name}</span><span className="ph-count">{f.count}</span>
          </button>
        ))}
      </div>
      <div className="ph-size" role="group" aria-label={t.tileSize}>
        <IconButton icon={Minus} label={t.smaller} size="compact" onClick={() => lib().setThumbSize(thumbSize - 32)} />
        <input type="range" min={64} max={260} step={4} value={thumbSize} aria-label={t.tileSize} onChange={(e) => lib().setThumbSize(Number(e.target.value))} />
        <IconButton icon={Plus} label={t.larger} size="compact" onClick={() => lib().setThumbSize(thumbSize + 32)} />
      </div>
    </aside>
  );
});

/** The album's use counts, computed again only when its spreads or slideshows change (a rating does not). */
function useUsageCounts() {
  const last = useRef({ key: null, counts: null });
  return useCallback((doc) => {
    const key = [doc?.spreads, doc?.slideshow, doc?.otherSlideshows, doc?.slideshowSegments];
    const before = last.current;
    if (before.key && before.key.every((v, i) => v === key[i])) return before.counts;
    last.current = { key, counts: photoUsageCounts(doc) };
    return last.current.counts;
  }, []);
}

/** The same object as before while its fields are equal, so memoised panels skip a redraw. */
function useSteady(value, equal) {
  const last = useRef(value);
  if (last.current !== value && !equal(last.current, value)) last.current = value;
  return last.current;
}
const sameFields = (a, b) => Object.keys(b).every((k) => a[k] === b[k]) && Object.keys(a).length === Object.keys(b).length;
const sameFolders = (a, b) => a.length === b.length && a.every((f, i) => f.path === b[i].path && f.count === b[i].count);

// Memoised: it follows the document, the library and the jobs itself, so the
// editor frame redrawing around it does not redraw it.
export const PhotoLibrary = memo(function PhotoLibrary({ documentStore, jobs, library, locale = 'vi', isDesktop = false, dialogs }) {
  const t = photoTextsFor(locale);
  // The album and the library as drawn: culling keys change them at once and are drawn once a frame.
  const docLatch = useMemo(() => createFrameLatch(documentStore), [documentStore]);
  const libraryLatch = useMemo(() => createFrameLatch(library), [library]);
  const doc = useLatched(docLatch, (s) => s.document);
  const query = useLatched(libraryLatch, (s) => s.query);
  const selection = useLatched(libraryLatch, (s) => s.selection);
  const thumbSize = useLatched(libraryLatch, (s) => s.thumbSize);
  const compareOpen = useLatched(libraryLatch, (s) => s.compareOpen);
  const codesOpen = useLatched(libraryLatch, (s) => s.codesOpen);
  const statuses = useStore(jobs.store, (s) => s.statuses);
  const stage = useStore(jobs.store, (s) => s.stage);
  const analysis = useStore(jobs.store, (s) => s.analysis);
  const [menu, setMenu] = useState(null);
  const [confirm, setConfirm] = useState(null);
  const columns = useRef(1);
  const assets = doc?.assets ?? [];
  const countsOf = useUsageCounts();
  const counts = countsOf(doc);
  const shown = useMemo(() => filterPhotos(assets, query, counts), [assets, query, counts]);
  const filterCounts = useSteady(useMemo(() => usageFilterCounts(assets, counts), [assets, counts]), sameFields);
  const folders = useSteady(useMemo(() => sourceFolders(assets), [assets]), sameFolders);
  const byId = useMemo(() => new Map(assets.map((a) => [a.id, a])), [assets]);
  const lib = () => library.getState();
  const edit = useCallback((build) => libraryEdit(documentStore, jobs, build), [documentStore, jobs]);
  // The proxies of the photos before and after the focused one are fetched ahead;
  // each move asks for one new proxy only (the rows above and below load when reached).
  useProxyPreload(useMemo(() => proxyNeighbours(shown, selection.focus, columns.current).slice(0, 3).map((a) => assetImageUrl(a, 'proxy')), [shown, selection.focus]));

  // The status bar shows what the grid lists and holds selected.
  useEffect(() => { reportLibraryView({ shown: shown.length, selected: selection.ids.length || null }); }, [shown.length, selection.ids.length]);
  useEffect(() => () => reportLibraryView({}), []);

  // The selection keeps only listed photos.
  useEffect(() => {
    const listed = new Set(shown.map((a) => a.id));
    if (selection.ids.every((id) => listed.has(id))) return;
    const ids = selection.ids.filter((id) => listed.has(id));
    lib().setSelection({ ids, anchor: listed.has(selection.anchor) ? selection.anchor : ids[0] ?? null, focus: listed.has(selection.focus) ? selection.focus : ids.at(-1) ?? null });
  }, [shown]);

  // The album and the photos it lists as culling keys left them, drawn or not.
  const listedNow = () => {
    const now = documentStore.getState().document;
    return filterPhotos(now?.assets ?? [], lib().query, countsOf(now));
  };
  const selectAll = () => {
    const ids = listedNow().map((a) => a.id);
    lib().setSelection({ ids, anchor: ids[0] ?? null, focus: lib().selection.focus ?? ids[0] ?? null });
  };
  const selectedPaths = () => {
    const assetsNow = new Map((documentStore.getState().document?.assets ?? []).map((a) => [a.id, a]));
    return lib().selection.ids.map((id) => assetsNow.get(id)?.originalPath).filter(Boolean).join('\n');
  };
  // The context menu's "Copy original path" (a click: the page may write the clipboard itself).
  const copyPaths = () => {
    const text = selectedPaths();
    if (!text) return;
    Promise.resolve().then(() => navigator.clipboard.writeText(text)).catch((error) => console.error('Copying photo paths failed', error));
  };
  const openCompare = (ids = selection.ids) => {
    if (ids.length < 1 || ids.length > 4) return;
    lib().setCompareOpen(true);
  };
  const askRemove = () => {
    const now = documentStore.getState().document;
    const ids = lib().selection.ids;
    if (!now || ids.length === 0) return;
    const { removable, inUse } = removablePhotos(now, ids);
    if (removable.length === 0) {
      jobs.reportError(Object.assign(new Error(t.inUse(inUse.length)), { code: 'asset_in_use', shown: true }), 'Library edit failed');
      return;
    }
    setConfirm({ removable, inUse });
  };
  // A move from the selection as the keys before it left it (drawn or not), over the photos listed now.
  const move = (dx, dy, extend) => {
    const sel = lib().selection;
    const ids = listedNow().map((a) => a.id);
    if (ids.length === 0) return;
    const at = ids.indexOf(sel.focus);
    if (at < 0) {
      lib().setSelection({ ids: [ids[0]], anchor: ids[0], focus: ids[0] });
      return;
    }
    const next = Math.min(ids.length - 1, Math.max(0, at + dx + dy * columns.current));
    const id = ids[next];
    if (extend && sel.anchor) {
      const a = ids.indexOf(sel.anchor);
      lib().setSelection({ ids: ids.slice(Math.min(a, next), Math.max(a, next) + 1), anchor: sel.anchor, focus: id });
    } else lib().setSelection({ ids: [id], anchor: id, focus: id });
  };
  const relinkFile = useCallback(async (assetId) => {
    try {
      const [path] = await pickOpenPaths({ kind: 'photoFiles', title: t.chooseRelinkFile, multiple: false });
      if (path) await jobs.relinkToFile(assetId, path);
    } catch (error) {
      jobs.reportError(error, 'Photo link operation failed');
    }
  }, [jobs, t]);
  const relinkFolder = async () => {
    try {
      const [folder] = await pickOpenPaths({ kind: 'photoFolder', title: t.chooseRelinkFolder });
      if (folder) await jobs.relinkFromFolder(folder);
    } catch (error) {
      jobs.reportError(error, 'Photo link operation failed');
    }
  };

  // Keys of the module (not while compare, a dialog or a menu is open, nor in fields).
  const state = useRef({});
  state.current = { selection, shown, compareOpen, codesOpen, confirm, menu, doc, move, selectAll, copyPaths, openCompare, askRemove };
  useEffect(() => {
    const offs = LIBRARY_COMMANDS.map((id) => registerCommandHandler(id, () => {}));
    const onKey = (e) => {
      const s = state.current;
      // The stores as the keys before this one left them (drawn or not yet).
      const { compareOpen: comparing, codesOpen: matching, selection: sel } = lib();
      if (e.defaultPrevented || e.isComposing || comparing || matching || s.confirm || s.menu || !documentStore.getState().document) return;
      if (dialogs?.getState().openDialog) return;
      const active = activeElementOf(document);
      if (isTextField(active) || active?.closest?.('[role="dialog"], [role="menu"], dialog')) return;
      // A focused control keeps its own Enter and Space.
      if ((e.key === 'Enter' || e.key === ' ') && active?.closest?.('button, a, input, select, [role="button"], [role="radio"]')) return;
      const mod = e.metaKey || e.ctrlKey;
      const ids = sel.ids;
      // Ctrl+A and Ctrl+C come as the Edit menu's Select All and Copy (below).
      if (mod || e.altKey) return;
      // Moves and culling edits act at once; what they change is drawn once for all the keys that queued.
      const late = { late: performance.now() - e.timeStamp };
      const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (arrows[e.key]) { e.preventDefault(); deferDrawing(() => s.move(...arrows[e.key], e.shiftKey), late); return; }
      const digit = /^(Digit|Numpad)([0-5])$/.exec(e.code);
      if (digit && ids.length) { e.preventDefault(); deferDrawing(() => edit((d) => setRatingCommand(d, ids, Number(digit[2]))), late); return; }
      if (e.code === 'KeyP' && ids.length) { e.preventDefault(); deferDrawing(() => edit((d) => toggleClientPickCommand(d, ids)), late); return; }
      if (e.code === 'KeyX' && ids.length) { e.preventDefault(); deferDrawing(() => edit((d) => toggleRejectCommand(d, ids)), late); return; }
      if (e.key === 'Escape' && ids.length) { e.preventDefault(); deferDrawing(() => lib().setSelection({ ids: [], anchor: null, focus: null }), late); return; }
      // What opens a view or a menu acts on the selection as drawn: draw what waits first.
      drawNow();
      if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
        e.preventDefault();
        const tile = document.querySelector(`.ph-tile[data-asset-id="${CSS.escape(sel.focus ?? '')}"]`);
        if (tile) { const r = tile.getBoundingClientRect(); setMenu({ x: r.left + 16, y: r.top + 16 }); }
        return;
      }
      if (e.key === 'Enter' && ids.length) { e.preventDefault(); s.openCompare(ids); return; }
      if ((e.key === 'Delete' || e.key === 'Backspace') && ids.length) { e.preventDefault(); s.askRemove(); }
    };
    window.addEventListener('keydown', onKey);
    return () => { window.removeEventListener('keydown', onKey); offs.forEach((off) => off()); };
  }, []);

  // The Edit menu's Select All and Copy (and their keys) while the library shows its grid: Copy puts
  // the selected photos' original paths on the clipboard, one per line.
  useEditRegion('library', {
    'select-all': () => selectAll(),
    copy: (event) => {
      const text = selectedPaths();
      if (!text) return;
      try {
        writeClipboardText(event, text);
      } catch (error) {
        console.error('Copying photo paths failed', error);
      }
    },
  }, Boolean(doc) && !compareOpen);

  const menuItems = () => {
    const ids = selection.ids;
    const chosen = assets.filter((a) => ids.includes(a.id));
    const allPicked = chosen.length > 0 && chosen.every((a) => a.clientPicked);
    const allRejected = chosen.length > 0 && chosen.every((a) => a.rejected);
    const missing = selection.focus && statuses[selection.focus] === 'missing';
    return [
      ...[1, 2, 3, 4, 5].map((n) => ({ id: `r${n}`, label: t.stars(n), caps: [String(n)], onSelect: () => edit((d) => setRatingCommand(d, ids, n)) })),
      { id: 'r0', label: t.clearRating, caps: ['0'], onSelect: () => edit((d) => setRatingCommand(d, ids, 0)) },
      { separator: true },
      { id: 'pick', label: allPicked ? t.unmarkPick : t.markPick, caps: ['P'], onSelect: () => edit((d) => toggleClientPickCommand(d, ids)) },
      { id: 'reject', label: allRejected ? t.unreject : t.rejectItem, caps: ['X'], onSelect: () => edit((d) => toggleRejectCommand(d, ids)) },
      { id: 'codes', label: t.matchCodes, disabled: stage !== 'idle', onSelect: () => lib().setCodesOpen(true) },
      { id: 'compare', label: t.openCompare, caps: ['↩'], disabled: ids.length > 4, onSelect: () => openCompare(ids) },
      ...(isDesktop ? [{ id: 'analyse', label: t.analyseItem, disabled: analysis.running, onSelect: () => jobs.analysePhotos(ids, { first: true }) }] : []),
      ...(missing ? [
        { id: 'relink', label: t.relinkToFile, onSelect: () => relinkFile(selection.focus) },
        { id: 'relink-folder', label: t.searchFolder, onSelect: () => relinkFolder() },
      ] : []),
      { separator: true },
      { id: 'copy', label: t.copyPath, caps: ['Ctrl', 'C'], onSelect: copyPaths },
      { id: 'all', label: t.selectAll, caps: ['Ctrl', 'A'], onSelect: selectAll },
      { id: 'remove', label: t.remove, caps: ['⌫'], danger: true, disabled: !doc, onSelect: askRemove },
    ];
  };

  const title = query.folder ? fileNameOf(query.folder) : query.usage !== 'all' ? t.usage[query.usage] : t.allPhotos;
  const autoDesignLabel = selection.ids.length ? t.designN(selection.ids.length) : t.autoDesign;
  // Auto design runs in the album's Layouts tab: the selected photos (or all) go there for review.
  const autoDesign = (
    <Button size="compact" icon={Sparkles} disabled={!doc} data-testid="library-auto-design"
      onClick={() => requestAutoDesign({ target: 'templates', assetIds: selection.ids.length ? [...selection.ids] : undefined, openReview: true })}>
      {autoDesignLabel}
    </Button>
  );

  let body;
  if (!doc) body = <EmptyState kind="empty" title={t.noAlbum} />;
  else if (compareOpen) {
    body = (
      <ComparePhotos assets={assets} ids={selection.ids.slice(0, 4)} focus={selection.focus} locale={locale}
        onRate={(id, n) => edit((d) => setRatingCommand(d, [id], n))}
        onPick={(id) => edit((d) => toggleClientPickCommand(d, [id]))}
        onReject={(id) => edit((d) => toggleRejectCommand(d, [id]))}
        onPickBest={(id, ids) => {
          if (edit((d) => pickBestCommand(d, id, ids)) !== false) {
            lib().setSelection({ ids: [id], anchor: id, focus: id });
            lib().setCompareOpen(false);
          }
        }}
        onClose={() => lib().setCompareOpen(false)} />
    );
  } else if (assets.length === 0 && stage !== 'idle') {
    body = null;
  } else if (assets.length === 0) {
    body = (
      <div className="ph-empty">
        <EmptyState kind="empty" title={t.noPhotosYet} message={isDesktop ? null : t.importOnlyDesktop} />
        {isDesktop && (
          <div className="ph-empty-actions">
            <Button icon={FolderInput} disabled={stage !== 'idle'} onClick={() => jobs.importPhotoFolder(t.chooseFolder)}>{t.importFolder}</Button>
            <Button icon={ImagePlus} variant="primary" disabled={stage !== 'idle'} onClick={() => jobs.importPhotoFiles(t.chooseFiles)}>{t.importPhotos}</Button>
          </div>
        )}
      </div>
    );
  } else if (shown.length === 0) {
    body = <EmptyState kind="empty" title={t.noMatch} action={{ label: t.allPhotos, onClick: () => lib().resetQuery() }} />;
  } else {
    body = (
      <PhotoGrid assets={shown} selection={selection} onSelection={(s) => lib().setSelection(s)} counts={counts} statuses={statuses}
        tileSize={thumbSize} label={title} texts={t} onColumns={(c) => { columns.current = c; }}
        onOpen={(id) => {
          if (!selection.ids.includes(id) || selection.ids.length > 4) lib().setSelection({ ids: [id], anchor: id, focus: id });
          lib().setCompareOpen(true);
        }}
        onContextMenu={(e) => setMenu({ x: e.clientX, y: e.clientY })} />
    );
  }

  return (
    <div className="ph-library" data-testid="photo-library" {...editRegionProps('library')}>
      <FiltersPanel library={library} jobs={jobs} locale={locale} isDesktop={isDesktop} hasDoc={Boolean(doc)} stage={stage}
        query={query} filterCounts={filterCounts} folders={folders} total={assets.length} thumbSize={thumbSize} />
      <section className="ph-centre" aria-label={title}>
        <header className="ph-head">
          <h2>{title}</h2>
          <span className="ph-muted" data-testid="library-count">{t.shownOf(shown.length, assets.length)}</span>
          <span className="ph-head-actions">
            {selection.ids.length ? (
              <Button size="compact" onClick={() => lib().setSelection({ ids: [], anchor: null, focus: null })}>{t.clear}</Button>
            ) : (
              <Button size="compact" icon={ListChecks} disabled={shown.length === 0} onClick={selectAll}>{t.selectAll}</Button>
            )}
            <Button size="compact" icon={Heart} disabled={!doc || stage !== 'idle'} onClick={() => lib().setCodesOpen(true)}>{t.usage.picked}</Button>
            {selection.ids.length >= 2 && selection.ids.length <= 4 && (
              <Button size="compact" icon={Columns2} onClick={() => openCompare()}>{t.compare}</Button>
            )}
            {autoDesign}
          </span>
        </header>
        <ImportStatus jobs={jobs} locale={locale} autoDesign={autoDesign} />
        <div className="ph-body">{body}</div>
      </section>
      <InfoPanel doc={doc} byId={byId} selection={selection} statuses={statuses} jobs={jobs} analysis={analysis} isDesktop={isDesktop}
        locale={locale} edit={edit} onRelink={relinkFile} />
      {menu && <Menu anchor={{ left: menu.x, top: menu.y, right: menu.x, bottom: menu.y, width: 0, height: 0 }} point items={menuItems()} onClose={() => setMenu(null)} label={t.library} />}
      <ConfirmDialog open={Boolean(confirm)} locale={locale}
        title={confirm ? (confirm.inUse.length ? t.removeUnusedTitle(confirm.removable.length) : t.removeTitle(confirm.removable.length)) : ''}
        message={confirm ? (confirm.inUse.length ? t.removeKeeping(confirm.inUse.length) : t.removeMessage) : ''}
        confirmLabel={t.removeConfirm} cancelLabel={t.cancel}
        onCancel={() => setConfirm(null)}
        onConfirm={() => {
          const ids = confirm.removable;
          setConfirm(null);
          if (edit((d) => removePhotos(d, ids)) !== false) lib().setSelection({ ids: [], anchor: null, focus: null });
        }} />
      <ClientCodesDialog open={codesOpen} locale={locale} albumId={doc?.id ?? null} assets={assets} isDesktop={isDesktop}
        onClose={() => lib().setCodesOpen(false)}
        onMark={(ids, replace) => {
          edit((d) => applyClientPicksCommand(d, ids, { replace }));
          lib().setQuery({ usage: 'picked' });
          lib().setCodesOpen(false);
        }}
        onImport={(paths) => {
          lib().setCodesOpen(false);
          lib().setQuery({ usage: 'picked' });
          jobs.importPhotos(paths, { clientPicked: true });
        }} />
    </div>
  );
});
