// The browser's Photos tab: the album's photos (rejected ones left out),
// filtered and searched, placed on the open spread by Enter, double-click,
// the context menu or a drag onto a frame.
import { useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { FolderInput, ImagePlus, Search } from 'lucide-react';
import { Button, EmptyState, IconButton, Menu, MenuButton, Select, TextField } from '../ui/index.js';
import { isPhotoFrame } from '../document/commands/frames.js';
import { spreadGeometry } from '../document/model.js';
import { PhotoGrid } from './PhotoGrid.jsx';
import { ImportProgress } from './ImportStatus.jsx';
import { photoTextsFor } from './texts.js';
import { photoUsageCounts, photosTabList, EMPTY_SELECTION } from './model.js';
import { usePreferenceValue } from '../prefs/react.js';
import { editRegionProps } from '../commands/edit-regions.js';
import { useEditRegion } from '../commands/react.js';
import { browserThumbSize } from '../prefs/keys.js';
import './photos.css';

const FILTERS = ['all', 'unused', 'used', 'picked'];

export function PhotosTab({ documentStore, workspace, actions, jobs, library, locale = 'vi', isDesktop = false, onCreatePosts = null }) {
  const t = photoTextsFor(locale);
  const thumbSize = usePreferenceValue(browserThumbSize) ?? 80;
  const doc = useStore(documentStore, (s) => s.document);
  const currentSpreadId = useStore(workspace, (s) => s.currentSpreadId);
  const selectedNodeIds = useStore(workspace, (s) => s.selectedNodeIds);
  const stage = useStore(jobs.store, (s) => s.stage);
  const [filter, setFilter] = useState('all');
  const [search, setSearch] = useState('');
  const [selection, setSelection] = useState(EMPTY_SELECTION);
  const [menu, setMenu] = useState(null);
  const columns = useRef(1);
  const assets = doc?.assets ?? [];
  const counts = useMemo(() => photoUsageCounts(doc, { layersOnly: true }), [doc?.spreads]);
  const visible = useMemo(() => assets.filter((a) => !a.rejected), [assets]);
  const shown = useMemo(() => photosTabList(assets, counts, filter, search), [assets, counts, filter, search]);
  const tally = useMemo(() => ({
    all: visible.length,
    unused: visible.filter((a) => !counts.get(a.id)).length,
    used: visible.filter((a) => counts.get(a.id)).length,
    picked: visible.filter((a) => a.clientPicked).length,
  }), [visible, counts]);
  const spread = doc?.spreads?.find((s) => s.id === currentSpreadId) ?? null;
  const frame = spread?.nodes?.find((n) => selectedNodeIds.length === 1 && n.id === selectedNodeIds[0] && isPhotoFrame(n)) ?? null;
  const listed = new Set(shown.map((a) => a.id));
  const chosen = selection.ids.filter((id) => listed.has(id));

  const place = (ids, { intoFrame = Boolean(frame) } = {}) => {
    // In the social workspace a photo becomes a post of its own unless it goes into the chosen frame.
    if (onCreatePosts && ids.length > 0 && !(intoFrame && frame)) return onCreatePosts(ids);
    if (!spread || ids.length === 0) return false;
    if (intoFrame && frame) {
      const { x, y, width, height } = frame.transform;
      return actions.dropAssets(ids, x + width / 2, y + height / 2, frame.id);
    }
    const { size } = spreadGeometry(doc, spread);
    return actions.dropAssets(ids, size.width / 2, size.height / 2, null);
  };
  const selectAll = () => setSelection({ ids: shown.map((a) => a.id), anchor: shown[0]?.id ?? null, focus: shown[0]?.id ?? null });
  // The Edit menu's Select All (and Ctrl+A) while the tab has the focus.
  useEditRegion('photos-tab', { 'select-all': () => selectAll() });

  const onKeyDown = (e) => {
    if (e.target.closest?.('input, textarea, select')) return;
    const mod = e.metaKey || e.ctrlKey;
    if (mod || e.altKey) return;
    const ids = shown.map((a) => a.id);
    const arrows = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns.current, ArrowDown: columns.current };
    if (arrows[e.key] !== undefined && ids.length) {
      e.preventDefault();
      e.stopPropagation();
      const at = ids.indexOf(selection.focus);
      const id = ids[at < 0 ? 0 : Math.min(ids.length - 1, Math.max(0, at + arrows[e.key]))];
      setSelection({ ids: [id], anchor: id, focus: id });
    } else if (e.key === 'Enter' && chosen.length) {
      e.preventDefault();
      e.stopPropagation();
      place(chosen);
    } else if (e.key === 'Escape' && chosen.length) {
      e.preventDefault();
      e.stopPropagation();
      setSelection(EMPTY_SELECTION);
    }
  };

  const importItems = () => [
    { id: 'folder', label: t.importFolder, disabled: !isDesktop || stage !== 'idle', onSelect: () => jobs.importPhotoFolder(t.chooseFolder) },
    { id: 'files', label: t.importPhotos, disabled: !isDesktop || stage !== 'idle', onSelect: () => jobs.importPhotoFiles(t.chooseFiles) },
    { id: 'codes', label: t.matchCodes, disabled: stage !== 'idle' || !doc, onSelect: () => {
      workspace.getState().setActiveModule('library');
      library.getState().setCodesOpen(true);
    } },
  ];
  const menuItems = () => [
    { id: 'frame', label: t.placeInFrame, disabled: !frame, onSelect: () => place(chosen.slice(0, 1), { intoFrame: true }) },
    onCreatePosts
      ? { id: 'posts', label: chosen.length === 1 ? t.createPost : t.createPosts(chosen.length), disabled: chosen.length === 0, onSelect: () => place(chosen, { intoFrame: false }) }
      : { id: 'frames', label: t.addFrames(chosen.length), disabled: !spread, onSelect: () => place(chosen, { intoFrame: false }) },
    { id: 'all', label: t.selectAll, caps: ['Ctrl', 'A'], onSelect: selectAll },
    { id: 'none', label: t.deselect, onSelect: () => setSelection(EMPTY_SELECTION) },
  ];

  let body;
  // While the first photos import, the import's progress above says what comes: not "no photos".
  if (doc && assets.length === 0 && stage !== 'idle') body = null;
  else if (!doc || assets.length === 0) {
    body = (
      <div className="ph-empty">
        <EmptyState kind="empty" title={onCreatePosts ? t.noPhotosInProject : t.noPhotosInAlbum} message={isDesktop ? null : t.desktopOnly} />
        {isDesktop && (
          <div className="ph-empty-actions is-column">
            <Button icon={FolderInput} disabled={stage !== 'idle' || !doc} onClick={() => jobs.importPhotoFolder(t.chooseFolder)}>{t.importFolder}</Button>
            <Button icon={ImagePlus} disabled={stage !== 'idle' || !doc} onClick={() => jobs.importPhotoFiles(t.chooseFiles)}>{t.importPhotos}</Button>
          </div>
        )}
      </div>
    );
  } else if (shown.length === 0) body = <EmptyState kind="empty" title={t.noMatching} />;
  else {
    body = (
      <PhotoGrid assets={shown} selection={{ ...selection, ids: chosen }} onSelection={setSelection} counts={counts} tileSize={thumbSize}
        dim={filter === 'all'} label={t.photoFilter} texts={t} caption={0} padding={8} onColumns={(c) => { columns.current = c; }}
        onOpen={(id) => place(chosen.includes(id) ? chosen : [id])}
        onContextMenu={(e) => setMenu({ x: e.clientX, y: e.clientY })} />
    );
  }

  return (
    <div className="ph-tab" data-testid="photos-tab" onKeyDown={onKeyDown} {...editRegionProps('photos-tab')}>
      {/* The filter takes the row; the import menu stays a button beside it at every panel width. */}
      <div className="ph-tab-tools">
        <Select label={t.photoFilter} value={filter} onChange={setFilter}
          options={FILTERS.map((f) => ({ value: f, label: `${t.tabFilters[f]} (${tally[f]})` }))} />
        <MenuButton label={t.importMenu} items={importItems} minWidth={220}
          renderButton={(p) => <IconButton {...p} icon={ImagePlus} label={t.importMenu} className="ph-tab-import" />} />
      </div>
      <TextField icon={Search} compact value={search} placeholder={t.search} aria-label={t.search} onChange={(e) => setSearch(e.target.value)} />
      <ImportProgress jobs={jobs} locale={locale} compact />
      <div className="ph-tab-status">
        {chosen.length ? (
          <>
            <span>{t.selected(chosen.length)}</span>
            <Button size="compact" variant="ghost" onClick={() => setSelection(EMPTY_SELECTION)}>{t.clear}</Button>
            <Button size="compact" variant="primary" disabled={!spread} onClick={() => place(chosen)}>{t.place(chosen.length)}</Button>
          </>
        ) : (
          <>
            <span>{shown.length === visible.length ? String(visible.length) : `${shown.length}/${visible.length}`}</span>
            <Button size="compact" variant="ghost" disabled={shown.length === 0} onClick={selectAll}>{t.selectAll}</Button>
          </>
        )}
      </div>
      <div className="ph-tab-grid">{body}</div>
      {menu && <Menu anchor={{ left: menu.x, top: menu.y, right: menu.x, bottom: menu.y, width: 0, height: 0 }} point items={menuItems()} onClose={() => setMenu(null)} label={t.photoFilter} />}
    </div>
  );
}
