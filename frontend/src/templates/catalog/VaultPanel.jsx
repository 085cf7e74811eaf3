// The Templates tab: the Vault / Mine / Full album switch, and the Vault
// panel listing the built-in catalog for the open page (style chips, size,
// photo count, Keep photos, the rating marks in rating mode) as a
// virtualised grid of tiles drawn as vector graphics with the user's own
// photo thumbnails. Activating, double-clicking or dragging a tile onto the
// page applies it as one undo step.

import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Plus } from 'lucide-react';
import { Button, Checkbox, EmptyState, IconButton, Menu, MenuButton, Select, Tabs, TextField, Tooltip, feedback as defaultFeedback } from '../../ui/index.js';
import { spreadGeometry, spreadSurfaceKind } from '../../document/model.js';
import { workspaceStore } from '../../editor-state/store.js';
import { taskRegistry, whileWorking } from '../../editor-state/tasks.js';
import { registerDropHandler } from '../../canvas/actions.js';
import { setDragPayload, endDrag } from '../../ui/drag-payload.js';
import { createDoubleClickDetector } from '../../ui/double-click.js';
import { usePreferenceValue } from '../../prefs/react.js';
import { uiCurationMode } from '../../prefs/keys.js';
import { assetImageUrl } from '../../render/graded/inputs.js';
import { createGridCache, gridsNeeded } from '../../render/text-contrast.js';
import { isDesktopApp } from '../../invoke-core/bridge.js';
import { chooseExportFolder, revealInFileManager } from '../../invoke-core/frame.js';
import { createExportSink } from '../../export/sink.js';
import { MineTemplatesPanel, FullAlbumTemplatesPanel, importTemplateArchives } from '../mine/index.js';
import { addTemplateMenuRows, subTabAfterImport, templateDropIntent } from '../mine/add-menu.js';
import { photosLeftText, spreadWord, templateTextsFor } from '../texts.js';
import { photosThatLeft } from '../apply.js';
import {
  layoutNamesFor, PHOTO_COUNT_CHOICES, VaultApplyWarning, curationReport, entryAlbumSize, entryAspect, entryForLocale,
  entryTheme, entryWrites, listCatalogEntries, listedPageMode, overlayCatalog, overlayPreviewUrl,
  saveCurationList, templateCatalog, vaultTemplateCommand,
} from './catalog.js';
import { vaultTextsFor } from './texts.js';
import { useCurationMarks } from './marks.js';
import './vault.css';

const SUB_TAB_KEY = 'nubo.templates.subTab';
// The design import dialog loads with its readers when first opened.
const DesignImportDialog = lazy(() => import('../../design-import/dialog/ImportDialog.jsx').then((m) => ({ default: m.DesignImportDialog })));

function currentSpread(doc, ws) {
  if (!doc) return null;
  return doc.spreads.find((s) => s.id === ws.currentSpreadId) ?? doc.spreads.find((s) => s.id === doc.currentSpreadId) ?? null;
}
const nounOf = (spread) => (spread?.surface === 'social' ? 'post' : spread?.surface === 'slide' ? 'scene' : 'page');
const filledFrames = (spread) => (spread?.nodes ?? []).filter((n) => n.type === 'photo' && n.isBackground !== true && !n.echoOf && n.assetId).length;

function pageAspectOf(doc, spread) {
  try {
    const { width, height } = spreadGeometry(doc, spread).size;
    return width > 0 && height > 0 ? width / height : null;
  } catch {
    return null;
  }
}

/** The Templates tab with its three sources and the "Add template" menu. */
export function TemplatesTab({ documentStore, actions = null, locale = 'vi', isDesktop }) {
  const t = vaultTextsFor(locale);
  const tt = templateTextsFor(locale);
  const desktop = isDesktop ?? isDesktopApp();
  const doc = useStore(documentStore, (s) => s.document);
  const ws = useStore(workspaceStore);
  const spread = currentSpread(doc, ws);
  const albumSurface = spread ? ['frontCover', 'backCover', 'innerSpread'].includes(spreadSurfaceKind(spread)) && spread.surface !== 'social' && spread.surface !== 'slide' : false;
  const [stored, setStored] = useState(() => {
    try { return globalThis.localStorage?.getItem(SUB_TAB_KEY) ?? 'vault'; } catch { return 'vault'; }
  });
  const sub = stored === 'album' && !albumSurface ? 'mine' : stored;
  const choose = (value) => {
    setStored(value);
    try { globalThis.localStorage?.setItem(SUB_TAB_KEY, value); } catch { /* the choice is only a convenience */ }
  };
  // A request for the Mine or Full album panel, run there once per id.
  const [request, setRequest] = useState(null);
  const serial = useRef(0);
  const ask = (kind, extra = {}) => {
    const id = (serial.current += 1);
    setRequest({ kind, id, ...extra, done: () => setRequest((r) => (r?.id === id ? null : r)) });
  };

  // Library tiles dropped on the canvas, whichever sub-tab is shown: a Mine
  // tile asks keep or replace at the drop point, a full-album tile applies
  // the whole album with photos.
  const [dropMenu, setDropMenu] = useState(null);
  const pointer = useRef({ x: 0, y: 0 });
  const dropRef = useRef(null);
  dropRef.current = (payload, place) => {
    const intent = templateDropIntent(payload, place, currentSpread(documentStore.getState().document, workspaceStore.getState()));
    if (!intent) return;
    if (intent.kind === 'mine') {
      setDropMenu({ ...intent, point: { left: pointer.current.x, top: pointer.current.y, width: 0, height: 0 } });
    } else {
      choose('album');
      ask('applyAlbum', { templateId: intent.templateId });
    }
  };
  useEffect(() => {
    const track = (e) => { pointer.current = { x: e.clientX, y: e.clientY }; };
    window.addEventListener('dragover', track, true);
    window.addEventListener('drop', track, true);
    const handler = (ctx, payload, place) => dropRef.current(payload, place);
    const removers = [registerDropHandler('user-template', handler), registerDropHandler('user-album-template', handler)];
    return () => {
      removers.forEach((remove) => remove());
      window.removeEventListener('dragover', track, true);
      window.removeEventListener('drop', track, true);
    };
  }, []);

  // The same import as the Mine panel's button: each archive held to the
  // drawing budget; the panel shown says what came in or what was refused.
  const importArchives = async () => {
    let outcome = { items: [], refused: null };
    let error = null;
    try {
      outcome = await importTemplateArchives({ title: tt.importTitle });
    } catch (e) {
      error = e;
    }
    if (outcome.items.length === 0 && !outcome.refused && !error) return;
    choose(subTabAfterImport(outcome.items, albumSurface));
    ask('imported', { ...outcome, error });
  };
  const [importing, setImporting] = useState(false);
  const runRow = (row) => {
    if (row.action === 'psd') setImporting(true);
    else if (row.action === 'saveLayout') { choose('mine'); ask('saveLayout'); }
    else if (row.action === 'saveAlbum') { choose('album'); ask('saveAlbum'); }
    else if (row.action === 'importArchive') importArchives();
  };
  const rows = addTemplateMenuRows(tt, { spread, albumModule: ws.activeModule === 'album', albumSurface })
    .map((row) => ({ ...row, onSelect: () => runRow(row) }));

  const tabs = [
    { value: 'vault', label: t.subTabs.vault },
    { value: 'mine', label: t.subTabs.mine, disabled: !MineTemplatesPanel },
    ...(albumSurface ? [{ value: 'album', label: t.subTabs.album, disabled: !FullAlbumTemplatesPanel }] : []),
  ];
  return (
    <div className="vault-tab" data-testid="templates-tab">
      <div className="vault-add">
        <MenuButton label={tt.addTemplate} items={rows} renderButton={(props) => (
          <IconButton {...props} icon={Plus} label={tt.addTemplate} tooltip={desktop ? tt.addTemplate : tt.desktopOnlyPanel}
            size="compact" disabled={!desktop} data-action="add-template" />
        )} />
      </div>
      <Tabs label={t.subTabsLabel} tabs={tabs} value={sub} onChange={choose} idBase="templates-sub">
        {sub === 'vault' ? <VaultPanel documentStore={documentStore} locale={locale} isDesktop={isDesktop} /> : null}
        {sub === 'mine' ? <MineTemplatesPanel documentStore={documentStore} actions={actions} locale={locale} isDesktop={isDesktop} request={request}
          onImportDesign={() => setImporting(true)} /> : null}
        {sub === 'album' ? <FullAlbumTemplatesPanel documentStore={documentStore} locale={locale} isDesktop={isDesktop} request={request} /> : null}
      </Tabs>
      {dropMenu ? (
        <Menu point anchor={dropMenu.point} label={tt.dropMenu} onClose={() => setDropMenu(null)} items={[
          { id: 'keep', label: tt.applyKeep, onSelect: () => { choose('mine'); ask('applyDrop', { templateId: dropMenu.templateId, mode: 'keep', target: dropMenu.target }); } },
          { id: 'replace', label: tt.applyReplaceArea, onSelect: () => { choose('mine'); ask('applyDrop', { templateId: dropMenu.templateId, mode: 'replace', target: dropMenu.target }); } },
        ]} />
      ) : null}
      {importing ? (
        <Suspense fallback={null}>
          <DesignImportDialog open documentStore={documentStore} locale={locale} isDesktop={isDesktop} onClose={() => setImporting(false)}
            onSaved={(item) => { choose('mine'); ask('designSaved', { name: item?.name ?? '' }); }} />
        </Suspense>
      ) : null}
    </div>
  );
}

function useCatalog(loader) {
  const [state, setState] = useState(() => (loader.peek() ? { status: 'ready', list: loader.peek() } : { status: 'loading', list: [] }));
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let live = true;
    if (loader.peek()) {
      setState({ status: 'ready', list: loader.peek() });
      return undefined;
    }
    setState({ status: 'loading', list: [] });
    loader.get().then(
      (list) => live && setState({ status: 'ready', list }),
      (error) => {
        console.warn(error);
        if (live) setState({ status: 'error', list: [], error });
      },
    );
    return () => { live = false; };
  }, [loader, tick]);
  return { ...state, retry: () => setTick((n) => n + 1) };
}

const TILE_GAP = 8;
const CAPTION_HEIGHT = 38;

export function VaultPanel({ documentStore, locale = 'vi', isDesktop, notify = defaultFeedback, templates = templateCatalog, overlays: overlayLoader = overlayCatalog }) {
  const t = vaultTextsFor(locale);
  const names = layoutNamesFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  const ws = useStore(workspaceStore);
  const spread = currentSpread(doc, ws);
  const catalog = useCatalog(templates);
  const overlays = useCatalog(overlayLoader);
  const [marks, store] = useCurationMarks();
  const curationMode = usePreferenceValue(uiCurationMode) === true;
  const [filters, setFilters] = useState({ theme: null, albumSize: 'page', style: 'All', photoCount: 'any', search: '', curationFilter: 'all' });
  const [keep, setKeep] = useState(true);
  const set = (patch) => setFilters((f) => ({ ...f, ...patch }));

  const pageMode = spread ? listedPageMode(spread) : null;
  const pageAspect = spread ? pageAspectOf(doc, spread) : null;
  const filled = filledFrames(spread);
  const visible = useMemo(() => listCatalogEntries(catalog.list, { ...filters, curationMode }, { pageMode, pageAspect, filledFrames: filled, marks }),
    [catalog.list, filters, curationMode, pageMode, pageAspect, filled, marks]);
  const hasKelo = useMemo(() => catalog.list.some((e) => e.pageMode === pageMode && entryTheme(e) === 'kelo'), [catalog.list, pageMode]);
  const thumbs = useMemo(() => (doc?.assets ?? []).filter((a) => a && a.rejected !== true).slice(0, 24).map((a) => assetImageUrl(a, 'thumb')).filter(Boolean), [doc?.assets]);
  const grids = useRef(null);
  if (!grids.current && typeof document !== 'undefined') grids.current = createGridCache();

  const applyNow = useCallback(async (entry, { quiet = false } = {}) => {
    const state = documentStore.getState();
    const current = currentSpread(state.document, workspaceStore.getState());
    if (!current) { notify.warning(t.noOpen(t.nouns[nounOf(spread)])); return; }
    const mode = keep ? 'keep' : 'replace';
    try {
      // A try on a copy tells which photos end up under the template's texts.
      const trial = vaultTemplateCommand(state.document, current.id, entry, mode, { names });
      const after = trial.command.apply(state.document);
      const placed = after.spreads.find((s) => s.id === current.id);
      const texts = placed.nodes.filter((n) => n.type === 'text' && n.templateSource?.templateId === entry.id);
      const unreadUrls = grids.current ? await grids.current.load(gridsNeeded(placed, texts, after.assets ?? [])) : [];
      let unread = 0;
      let before = null;
      const changed = documentStore.getState().execute((cur) => {
        before = cur;
        const made = vaultTemplateCommand(cur, current.id, entry, mode, { names, grids: grids.current ?? new Map() });
        unread = made.unread;
        return made.command;
      });
      if (!changed) return;
      const missing = Math.max(unread, unreadUrls.length);
      // Photos the template had no frame for are named: they left the page but not the album.
      const left = photosLeftText(photosThatLeft(before, documentStore.getState().document, current.id), spreadWord(current, spreadSurfaceKind(current)), locale);
      const details = [left ? `${left.title}. ${left.note}` : null, missing > 0 ? t.unreadDetail(missing) : null].filter(Boolean);
      if (details.length > 0) notify.warning(t.applied, details.join(' '));
      else if (!quiet) notify.success(t.applied);
    } catch (error) {
      if (error instanceof VaultApplyWarning) notify.warning(t.otherKind);
      else notify.failure(t.applyFailed, error, { locale });
    }
  }, [documentStore, keep, names, locale, spread]); // eslint-disable-line react-hooks/exhaustive-deps
  // An apply reads the photos' previews first: a moment it may take shows in the status bar.
  const apply = useCallback((entry, options) => whileWorking(taskRegistry, { id: 'template-apply', label: t.applying }, () => applyNow(entry, options)),
    [applyNow, t.applying]);

  // A tile dropped onto the page applies it.
  const applyRef = useRef(apply);
  applyRef.current = apply;
  useEffect(() => registerDropHandler('vault-template', (ctx, payload) => {
    const entry = templates.peek()?.find((e) => e.id === payload?.data?.templateId);
    if (entry) applyRef.current(entry);
  }), [templates]);

  const mark = (id, value) => {
    try {
      store.set(id, value);
    } catch (error) {
      notify.failure(t.ratingFailed, error, { locale });
    }
  };
  const counts = useMemo(() => {
    const k = Object.values(marks).filter((m) => m === 'starred').length;
    const r = Object.values(marks).filter((m) => m === 'rejected').length;
    const total = catalog.list.length + overlays.list.length;
    return { k, r, n: Math.max(0, total - k - r) };
  }, [marks, catalog.list.length, overlays.list.length]);

  const saveList = async () => {
    const report = curationReport(marks, catalog.list.length, overlays.list.length);
    const desktop = isDesktop ?? isDesktopApp();
    const sink = createExportSink();
    let failure = null;
    const result = await saveCurationList(report, {
      desktop,
      pickFolder: () => chooseExportFolder(t.pickFolder),
      exportBegin: async (base, folder) => (await sink.begin(base, folder)).jobId,
      exportWriteFile: (job, name, text) => sink.writeFile(job, name, new TextEncoder().encode(text)),
      exportFinish: async (job) => ({ path: (await sink.finish(job)).dir }),
      exportCancel: (job) => sink.cancel(job),
      reveal: (path) => revealInFileManager(path),
      download: (name, text) => {
        const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
        const a = Object.assign(document.createElement('a'), { href: url, download: name });
        a.click();
        setTimeout(() => URL.revokeObjectURL(url), 0);
      },
      copy: (text) => navigator.clipboard.writeText(text),
      onError: (error) => { failure = error; },
    }).catch((error) => {
      failure = error;
      return { how: [], cancelled: false };
    });
    if (result.cancelled) return;
    if (result.how.length === 0) {
      if (failure) notify.failure(t.listFailed, failure, { locale });
      else notify.error(t.listFailed);
      return;
    }
    notify.success(t.listSaved(result.how.map((h) => t.how[h]).join(' & '), report.starredCount, report.rejectedCount));
  };

  if (!spread) return <EmptyState title={t.noOpen(t.nouns.page)} />;
  const noun = t.nouns[nounOf(spread)];
  const tileAspect = pageAspect ?? (pageMode === 'double-spread' ? 0.5 : 1.3);

  const chips = [
    ['All', null], ...(hasKelo ? [['kelo', 'kelo']] : []), ['phong-su', null], ['truyen-thong', null], ['co-ban', null],
  ];
  const chipActive = (key) => (key === 'kelo' ? filters.theme === 'kelo' : filters.theme === null && filters.style === key);
  const chooseChip = (key) => set(key === 'kelo' ? { theme: 'kelo', style: 'All' } : { theme: null, style: key });
  const countOptions = PHOTO_COUNT_CHOICES.map((c) => ({
    value: c,
    label: c === 'any' ? t.counts.any : c === 'match' ? t.counts.match(Math.max(1, filled)) : c === '10' ? t.counts[10] : t.counts.n(Number(c)),
  }));

  return (
    <div className="vault-panel" data-testid="vault-panel">
      <div className="vault-chips" role="group" aria-label={t.styleLabel}>
        {chips.map(([key]) => (
          <button key={key} type="button" className="vault-chip" aria-pressed={chipActive(key)} onClick={() => chooseChip(key)}>{t.styles[key]}</button>
        ))}
      </div>
      <div className="vault-filters">
        <Select label={t.sizeLabel} value={filters.albumSize} onChange={(v) => set({ albumSize: v })}
          options={['page', '25x35', '30x30', 'all'].map((v) => ({ value: v, label: t.sizes[v] }))} />
        <Select label={t.countLabel} value={filters.photoCount} onChange={(v) => set({ photoCount: v })} options={countOptions} data-testid="vault-count" />
      </div>
      <TextField aria-label={t.search} placeholder={t.search} value={filters.search} onChange={(e) => set({ search: e.target?.value ?? e })} />
      <Tooltip text={keep ? t.keepTip : t.replaceTip(noun)}>
        <span className="vault-keep"><Checkbox label={t.keepPhotos} checked={keep} onChange={(v) => setKeep(typeof v === 'boolean' ? v : v?.target?.checked ?? !keep)} /></span>
      </Tooltip>
      {curationMode ? (
        <div className="vault-curation">
          <span className="vault-counts">{t.curationCounts(counts.k, counts.r, counts.n)}</span>
          <Select label={t.curationFilter} value={filters.curationFilter} onChange={(v) => set({ curationFilter: v })}
            options={['all', 'kept', 'unrated', 'rejected'].map((v) => ({ value: v, label: t.curationFilters[v] }))} />
          <Button onClick={saveList}>{t.saveList}</Button>
        </div>
      ) : null}
      {catalog.status === 'loading' ? <EmptyState kind="loading" title={t.loading} /> : null}
      {catalog.status === 'error'
        ? <EmptyState kind="error" title={t.loadFailed} action={{ label: t.retry, onClick: catalog.retry }} locale={locale} />
        : null}
      {catalog.status === 'ready' && visible.length === 0 ? <EmptyState title={t.noMatch} /> : null}
      {catalog.status === 'ready' && visible.length > 0
        ? <TileGrid entries={visible} tileAspect={tileAspect} thumbs={thumbs} t={t} locale={locale} marks={marks} curationMode={curationMode}
          onApply={apply} onMark={mark} spreadPage={pageMode === 'double-spread'} />
        : null}
    </div>
  );
}

function TileGrid({ entries, tileAspect, thumbs, t, locale, marks, curationMode, onApply, onMark, spreadPage }) {
  const ref = useRef(null);
  // A double-click on a tile applies it: found from the clicks (see ui/double-click.js).
  const doubleClick = useRef(null);
  if (!doubleClick.current) doubleClick.current = createDoubleClickDetector();
  const [view, setView] = useState({ width: 280, height: 600, top: 0 });
  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const measure = () => setView({ width: el.clientWidth || 280, height: el.clientHeight || 600, top: el.scrollTop });
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);
  const columns = Math.max(1, Math.floor((view.width + TILE_GAP) / (tileAspect >= 1.6 ? 260 : 150)));
  const tileWidth = (view.width - TILE_GAP * (columns - 1)) / columns;
  const rowHeight = tileWidth / tileAspect + CAPTION_HEIGHT + TILE_GAP;
  const rows = Math.ceil(entries.length / columns);
  const first = Math.max(0, Math.floor(view.top / rowHeight) - 1);
  const last = Math.min(rows, Math.ceil((view.top + view.height) / rowHeight) + 1);
  const shown = [];
  for (let r = first; r < last; r += 1) for (let c = 0; c < columns; c += 1) {
    const i = r * columns + c;
    if (i < entries.length) shown.push({ entry: entries[i], i, top: r * rowHeight, left: c * (tileWidth + TILE_GAP) });
  }
  return (
    <div className="vault-grid" ref={ref} data-testid="vault-grid" onScroll={(e) => { const top = e.currentTarget.scrollTop; setView((v) => (v.top === top ? v : { ...v, top })); }}>
      <div style={{ position: 'relative', height: rows * rowHeight }}>
        {shown.map(({ entry, top, left }) => (
          <VaultTile key={entry.id} entry={entry} style={{ position: 'absolute', top, left, width: tileWidth }} tileAspect={tileAspect}
            thumbs={thumbs} t={t} locale={locale} mark={marks[entry.id]} curationMode={curationMode} onApply={onApply} onMark={onMark} spreadPage={spreadPage}
            isDoubleClick={doubleClick.current} />
        ))}
      </div>
    </div>
  );
}

function VaultTile({ entry, style, tileAspect, thumbs, t, locale, mark, curationMode, onApply, onMark, spreadPage, isDoubleClick }) {
  const caption = [t.themes[entryTheme(entry)] ?? t.themes.wedding, t.photos(entry.photoCount), t.album(entryAlbumSize(entry))].join(' · ');
  const writes = entryWrites(entry);
  const tip = `${locale === 'en' ? caption : `${entry.name} · ${caption}`} · ${t.applyHint}`;
  return (
    <div className="vault-tile" style={style} role="button" tabIndex={0} title={tip} data-template-id={entry.id} data-photo-count={entry.photoCount}
      draggable onDragStart={(e) => setDragPayload(e.dataTransfer, { kind: 'vault-template', data: { templateId: entry.id }, label: entry.name })}
      onDragEnd={endDrag} onClick={(e) => { if (isDoubleClick(e, entry.id)) onApply(entry); }}
      onKeyDown={(e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); onApply(entry); } }}>
      <div className="vault-art" style={{ aspectRatio: String(tileAspect) }}>
        <EntryArt entry={entryForLocale(entry, locale)} thumbs={thumbs} spreadPage={spreadPage} />
      </div>
      <div className="vault-caption">
        <span className="vault-caption-text">{caption}</span>
        <span className="vault-marks">
          {writes.live ? <span className="vault-badge">{t.editable}</span> : null}
          {writes.image ? <span className="vault-badge">{t.textImage}</span> : null}
        </span>
      </div>
      {curationMode ? (
        <div className="vault-rate">
          <button type="button" aria-pressed={mark === 'starred'} aria-label={t.keep} onClick={(e) => { e.stopPropagation(); onMark(entry.id, 'starred'); }}>★</button>
          <button type="button" aria-pressed={mark === 'rejected'} aria-label={t.reject} onClick={(e) => { e.stopPropagation(); onMark(entry.id, 'rejected'); }}>✕</button>
        </div>
      ) : null}
    </div>
  );
}

const BLEND_CSS = { multiply: 'multiply', screen: 'screen', overlay: 'overlay' };

/** The entry drawn at 1000 units high: paper, frames with photos, overlays, texts and the fold. */
export function EntryArt({ entry, thumbs = [], spreadPage = false }) {
  const H = 1000;
  const W = Math.round(1000 * entryAspect(entry));
  const paper = entry.background || entry.bg || entry.editorialDesign?.bottomBarBg || '#ffffff';
  const id = entry.id.replace(/[^A-Za-z0-9_-]/g, '_');
  const texts = (entry.texts ?? []).filter((x) => typeof x?.t === 'string' && x.t.trim() !== '');
  const title = texts.length === 0 ? entry.editorialDesign?.titleText : null;
  return (
    <svg viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="xMidYMid meet" width="100%" height="100%" aria-hidden="true">
      <rect width={W} height={H} fill={paper} />
      {entry.slots.map((s, i) => {
        const x = s.x * W;
        const y = s.y * H;
        const w = s.w * W;
        const h = s.h * H;
        const src = thumbs.length > 0 ? thumbs[(Number.isInteger(s.photoIdx) ? s.photoIdx : i) % thumbs.length] : null;
        const radius = typeof s.rx === 'number' ? s.rx * Math.min(w, h) : s.s === 'rounded' ? 0.06 * Math.min(w, h) : 0;
        const clip = `${id}-c${i}`;
        const shape = s.s === 'circle' || s.s === 'ellipse'
          ? <ellipse cx={x + w / 2} cy={y + h / 2} rx={w / 2} ry={h / 2} />
          : s.s === 'arch'
            ? <path d={`M${x} ${y + h} V${y + w / 2} A${w / 2} ${w / 2} 0 0 1 ${x + w} ${y + w / 2} V${y + h} Z`} />
            : <rect x={x} y={y} width={w} height={h} rx={radius} />;
        return (
          <g key={i} transform={s.r ? `rotate(${s.r} ${x + w / 2} ${y + h / 2})` : undefined}>
            <clipPath id={clip}>{shape}</clipPath>
            <rect x={x} y={y} width={w} height={h} fill="#c9c4bd" clipPath={`url(#${clip})`} />
            {src ? <image data-photo="" href={src} x={x} y={y} width={w} height={h} preserveAspectRatio="xMidYMid slice" clipPath={`url(#${clip})`}
              style={s.grayscale ? { filter: 'grayscale(1)' } : undefined} /> : null}
          </g>
        );
      })}
      {(entry.pngOverlays ?? []).map((o, i) => {
        const href = overlayPreviewUrl(o.url);
        if (!href) return null;
        return <image key={`o${i}`} href={href} x={o.x * W} y={o.y * H} width={Math.max(1, o.w * W)} height={Math.max(1, o.h * H)} opacity={o.opacity ?? 1}
          preserveAspectRatio="xMidYMid meet" style={BLEND_CSS[o.blend] ? { mixBlendMode: BLEND_CSS[o.blend] } : undefined}
          transform={o.angle ? `rotate(${o.angle} ${(o.x + o.w / 2) * W} ${(o.y + o.h / 2) * H})` : undefined} />;
      })}
      {texts.map((x, i) => {
        const line = x.t.split('\n')[0];
        const size = typeof x.size === 'number' ? x.size * H : Math.max(8, (0.72 * x.h * H) / x.t.split('\n').length);
        const anchor = x.align === 'left' ? 'start' : x.align === 'right' ? 'end' : 'middle';
        const tx = x.align === 'left' ? x.x * W : x.align === 'right' ? (x.x + x.w) * W : (x.x + x.w / 2) * W;
        return <text key={`t${i}`} x={tx} y={x.y * H + size} fontSize={size} textAnchor={anchor} fill={x.color ?? '#231f1c'}
          fontFamily={x.fontFamily ?? 'Cormorant Garamond'} fontStyle={x.italic ? 'italic' : undefined}>{line}</text>;
      })}
      {title ? (
        <text x={W / 2} y={((entry.editorialDesign.titleY ?? 0.12) + (entry.editorialDesign.titleSize ?? 0.08)) * H} fontSize={(entry.editorialDesign.titleSize ?? 0.08) * H}
          textAnchor="middle" fill={entry.editorialDesign.titleColor ?? '#231f1c'} fontFamily={entry.editorialDesign.titleFont ?? 'Cormorant Garamond'}>{title.split('\n')[0]}</text>
      ) : null}
      {spreadPage || entry.pageMode === 'double-spread' ? <line x1={W / 2} y1={0} x2={W / 2} y2={H} stroke="#00000033" strokeWidth={3} strokeDasharray="12 10" /> : null}
    </svg>
  );
}
