// The start screen: the project library with folders, search, sort, grid or
// list, selection by pointer and keyboard, the item and folder menus, drag to
// a folder, the dialogs and the damaged-index repair.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import {
  TriangleAlert, BookImage, Clapperboard, Folder, FolderOpen, FolderPlus, LayoutGrid, Library, List,
  Ellipsis, Plus, Scale, Search, Smartphone, Sparkles, X,
} from 'lucide-react';
import { BrandMark, Button, ConfirmDialog, EmptyState, Icon, IconButton, Menu, SegmentedControl, Select, TextField, Tooltip } from '../ui/index.js';
import '../ui/theme.css';
import '../prefs/appearance.css';
import './library.css';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { formatText } from '../i18n/fill.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { PreferencesDialog } from '../workspace/PreferencesDialog.jsx';
import { editRegionProps, writeClipboardText } from '../commands/edit-regions.js';
import { useEditRegion } from '../commands/react.js';
import { codeText, libraryTexts } from './texts.js';
import {
  DRAG_THRESHOLD_PX, SORTS, actionStates, arrowSelection, clickSelection, contentsText, coupleText, displayName, folderCounts,
  itemMetaText, kindText, marqueeSelection, modifiedText, rectsTouch, selectAllOf, shownFolderId, sizeText, trashCandidates,
} from './model.js';
import { libraryController } from './instance.js';
import { BackupsDialog, MoveDialog, NameDialog } from './dialogs.jsx';

/** The placeholder of a project without a thumbnail, by its kind. */
const KIND_ICONS = { album: BookImage, social: Smartphone, slideshow: Clapperboard };

/** Items drawn at first; more follow as the list scrolls towards its end. */
const FIRST_ITEMS = 150;
const SORT_KEYS = { recent: 'sortRecent', oldest: 'sortOldest', nameAsc: 'sortNameAsc', nameDesc: 'sortNameDesc' };
/** A menu anchor at the pointer. */
const pointAnchor = (e) => ({ left: e.clientX, top: e.clientY, right: e.clientX, bottom: e.clientY, width: 0, height: 0 });

/** How many items the first row of the grid holds. */
function firstRowCount(container) {
  const options = container?.querySelectorAll('[role="option"]');
  if (!options || options.length === 0) return 1;
  const top = options[0].offsetTop;
  let n = 0;
  for (const o of options) {
    if (o.offsetTop !== top) break;
    n += 1;
  }
  return Math.max(1, n);
}

function Thumbnail({ item, t, badge = true }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [item.thumbnailUrl]);
  return (
    <div className="lib-thumb">
      {item.thumbnailUrl && !failed ? (
        <img src={item.thumbnailUrl} alt="" draggable={false} loading="lazy" decoding="async" onError={() => setFailed(true)} />
      ) : (
        <div className="lib-thumb-placeholder" aria-hidden="true"><Icon icon={KIND_ICONS[item.kind] ?? BookImage} size={28} /></div>
      )}
      {badge && item.kind && <span className="lib-kind" data-kind={item.kind}>{kindText(item, t)}</span>}
      {badge && !item.exists && (
        <span className="lib-missing" title={t.missingHint}><Icon icon={TriangleAlert} size={12} />{t.missing}</span>
      )}
    </div>
  );
}

const ItemView = memo(function ItemView({ item, index, view, selected, focused, locale, t, handlers }) {
  const name = displayName(item);
  const couple = coupleText(item);
  const kind = kindText(item, t);
  const size = sizeText(item);
  const contents = contentsText(item, t);
  const modified = modifiedText(item.modifiedMs, locale);
  const common = {
    id: `lib-item-${index}`,
    role: 'option',
    'aria-selected': selected,
    'aria-describedby': item.exists ? undefined : 'lib-missing-hint',
    'data-key': item.key,
    className: `lib-item is-${view}${selected ? ' is-selected' : ''}${focused ? ' is-focused' : ''}${item.exists ? '' : ' is-missing'}`,
    onPointerDown: (e) => handlers.itemPointerDown(e, item),
    onClick: (e) => handlers.itemClick(e, item),
    onDoubleClick: () => handlers.open(item),
    onContextMenu: (e) => handlers.itemMenu(e, item),
    title: item.exists ? undefined : t.missingHint,
  };
  if (view === 'list') {
    return (
      <div {...common}>
        <span className="lib-cell lib-cell-name">
          <span className="lib-list-thumb"><Thumbnail item={item} t={t} badge={false} /></span>
          <span className="lib-item-name">{name}</span>
          {!item.exists && <span className="lib-missing is-inline"><Icon icon={TriangleAlert} size={12} />{t.missing}</span>}
        </span>
        <span className="lib-cell">{couple}</span>
        <span className="lib-cell" data-kind={item.kind ?? undefined}>{kind}</span>
        <span className="lib-cell is-num">{size}</span>
        <span className="lib-cell is-num">{contents}</span>
        <span className="lib-cell is-num">{modified}</span>
      </div>
    );
  }
  return (
    <div {...common}>
      <Thumbnail item={item} t={t} />
      <div className="lib-item-text">
        <span className="lib-item-name">{name}</span>
        <span className="lib-item-couple">{couple !== name ? couple : ''}</span>
        <span className="lib-item-meta" title={itemMetaText(item, t)}>{[size, contents].filter(Boolean).join(' · ')}</span>
        <span className="lib-item-meta">{modified}</span>
      </div>
    </div>
  );
});

/**
 * The project library. `controller` (the screen's state and actions) and
 * `onNewProject` ({surface, quickDesign}) can be given; by default the
 * application's controller and the new-project dialog are used.
 */
export function LibraryScreen({ controller = libraryController(), onNewProject }) {
  const { locale, setLocale } = useLanguage();
  const t = libraryTexts[locale] ?? libraryTexts.vi;
  const state = useStore(controller.store);
  const { load, projects, folders, search, sort, view, activeFolderId, selection, actionError, info, dialog } = state;
  const shown = useMemo(() => controller.shown(state), [projects, folders, search, sort, activeFolderId, locale]);
  const order = useMemo(() => shown.map((i) => i.key), [shown]);
  const folderId = shownFolderId(activeFolderId, folders);
  const counts = useMemo(() => folderCounts(projects, folders), [projects, folders]);
  const desktop = load.status !== 'desktopOnly';
  const [menu, setMenu] = useState(null);
  const [drag, setDrag] = useState(null);
  const [dropTarget, setDropTarget] = useState(undefined);
  const [marquee, setMarquee] = useState(null);
  const listRef = useRef(null);
  const scrollRef = useRef(null);
  const gesture = useRef(null);
  const swallowClick = useRef(false);
  const searchRef = useRef(null);
  const moreRef = useRef(null);
  const [limit, setLimit] = useState(FIRST_ITEMS);
  useEffect(() => setLimit(FIRST_ITEMS), [search, sort, activeFolderId, view]);
  const focusIndex = order.indexOf(selection.focus);
  const drawn = shown.slice(0, Math.max(limit, focusIndex + 1));

  const newProject = useCallback(
    (surface, quickDesign = false) => (onNewProject ?? controller.newProject)({ surface, quickDesign }),
    [onNewProject, controller],
  );

  // Read the library on show and whenever the window gains focus.
  useEffect(() => {
    controller.load();
    const onFocus = () => controller.load();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [controller]);

  // The Edit menu's Select All, Copy and Paste (and their keys) on the start screen: every shown
  // project; the selected projects' paths (kept, and as text on the clipboard); copies of the
  // copied projects that still exist.
  useEditRegion('projects', {
    'select-all': () => controller.setSelection(selectAllOf(controller.shown().map((i) => i.key))),
    copy: (event) => {
      controller.copy();
      const paths = controller.store.getState().copiedPaths;
      if (paths.length > 0) writeClipboardText(event, paths.join('\n'));
    },
    paste: () => (desktop ? controller.paste() : undefined),
  });

  const selectedItems = useMemo(() => {
    const keys = new Set(selection.keys);
    return shown.filter((i) => keys.has(i.key));
  }, [shown, selection]);

  // Draw more items when the end of the drawn ones comes near.
  const more = drawn.length < shown.length;
  useEffect(() => {
    if (!more || !moreRef.current || typeof IntersectionObserver === 'undefined') return undefined;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setLimit((l) => l + FIRST_ITEMS * 2);
    }, { root: scrollRef.current, rootMargin: '800px 0px' });
    observer.observe(moreRef.current);
    return () => observer.disconnect();
  }, [more, drawn.length]);

  // ----- actions

  const open = (item) => {
    if (item) controller.open(item);
  };
  const askTrash = (items) => {
    const candidates = trashCandidates(items, controller.openPath());
    if (desktop && candidates.length > 0) controller.openDialog({ kind: 'trash', paths: candidates.map((i) => i.path) });
  };
  const itemMenuItems = (items) => {
    const on = actionStates(items, { desktop, openPath: controller.openPath() });
    const first = items[0];
    const paths = items.map((i) => i.path);
    return [
      { id: 'open', label: t.actionOpen, disabled: !on.open, onSelect: () => open(first) },
      { separator: true },
      { id: 'rename', label: t.actionRename, disabled: !on.rename, onSelect: () => controller.openDialog({ kind: 'rename', item: first }) },
      { id: 'duplicate', label: t.actionDuplicate, disabled: !on.duplicate, onSelect: () => controller.duplicate(paths) },
      { id: 'move', label: t.actionMove, disabled: !on.move, onSelect: () => controller.openDialog({ kind: 'move', paths, folderId: first?.folderId ?? null }) },
      { id: 'reveal', label: t.actionReveal, disabled: !on.reveal, onSelect: () => controller.reveal(first) },
      { id: 'backups', label: t.actionBackups, disabled: !on.backups, onSelect: () => controller.openDialog({ kind: 'backups', item: first }) },
      { separator: true },
      { id: 'forget', label: t.actionForget, disabled: !on.forget, onSelect: () => controller.forget(paths) },
      { id: 'trash', label: t.actionTrash, danger: true, disabled: !on.trash, onSelect: () => askTrash(items) },
    ];
  };
  const openItemMenu = (anchor, point, items) => setMenu({ anchor, point, label: t.menuLabel, items: itemMenuItems(items) });

  // ----- pointer: selection, drag to a folder, marquee

  const focusList = () => listRef.current?.focus({ preventScroll: true });

  const endGesture = useCallback((cancelled) => {
    const g = gesture.current;
    gesture.current = null;
    if (!g) return;
    if (g.kind === 'marquee') {
      if (cancelled && g.active) controller.setSelection(g.before);
      setMarquee(null);
    } else if (g.kind === 'drag') {
      setDrag(null);
      setDropTarget(undefined);
    }
  }, [controller]);

  useEffect(() => {
    const onMove = (e) => {
      const g = gesture.current;
      if (!g || e.pointerId !== g.pointerId) return;
      const dx = e.clientX - g.x;
      const dy = e.clientY - g.y;
      if (!g.active && Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
      if (g.kind === 'press') {
        // An item pressed and moved: a drag of the selection (or of that item alone).
        let keys = controller.getState().selection.keys;
        if (!keys.includes(g.item.key)) {
          keys = [g.item.key];
          controller.setSelection({ keys, anchor: g.item.key, focus: g.item.key });
        }
        g.kind = 'drag';
        g.paths = keys;
      }
      g.active = true;
      if (g.kind === 'drag') {
        const target = document.elementFromPoint(e.clientX, e.clientY)?.closest('[data-folder-drop]');
        const folder = target ? target.getAttribute('data-folder-drop') : undefined;
        setDropTarget(folder);
        const items = controller.getState().projects.filter((p) => g.paths.includes(p.path));
        setDrag({
          x: e.clientX,
          y: e.clientY,
          label: items.length === 1 ? displayName(items[0]) : formatText(t.dragProjects, { count: g.paths.length }),
        });
      } else if (g.kind === 'marquee') {
        const box = {
          left: Math.min(g.x, e.clientX), right: Math.max(g.x, e.clientX),
          top: Math.min(g.y, e.clientY), bottom: Math.max(g.y, e.clientY),
        };
        const bounds = scrollRef.current.getBoundingClientRect();
        setMarquee({ left: box.left - bounds.left, top: box.top - bounds.top, width: box.right - box.left, height: box.bottom - box.top });
        const touched = [...listRef.current.querySelectorAll('[role="option"]')]
          .filter((el) => rectsTouch(box, el.getBoundingClientRect()))
          .map((el) => el.getAttribute('data-key'));
        controller.setSelection(marqueeSelection(g.before, touched, g.additive));
      }
    };
    const onUp = (e) => {
      const g = gesture.current;
      if (!g || e.pointerId !== g.pointerId) return;
      if (g.kind === 'drag' && g.active) {
        swallowClick.current = true;
        const target = document.elementFromPoint(e.clientX, e.clientY)?.closest('[data-folder-drop]');
        if (target) {
          const id = target.getAttribute('data-folder-drop');
          controller.moveToFolder(g.paths, id === '' ? null : id);
        }
      } else if (g.kind === 'marquee' && !g.active && !g.additive) {
        controller.clearSelection();
      }
      if (g.active) swallowClick.current = true;
      endGesture(false);
    };
    const onCancel = (e) => {
      if (gesture.current && (!e.pointerId || e.pointerId === gesture.current.pointerId)) endGesture(true);
    };
    const onKey = (e) => {
      if (e.key === 'Escape' && gesture.current?.active) {
        e.preventDefault();
        e.stopPropagation();
        swallowClick.current = true;
        endGesture(true);
      }
    };
    const onBlur = () => endGesture(true);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [controller, endGesture, t]);

  // The click that ends a drag or a marquee never reaches an item.
  useEffect(() => {
    const swallow = (e) => {
      if (!swallowClick.current) return;
      swallowClick.current = false;
      e.stopPropagation();
      e.preventDefault();
    };
    window.addEventListener('click', swallow, true);
    return () => window.removeEventListener('click', swallow, true);
  }, []);

  const live = {
    itemPointerDown(e, item) {
      if (e.button !== 0) return;
      focusList();
      gesture.current = { kind: 'press', pointerId: e.pointerId, x: e.clientX, y: e.clientY, item, active: false };
      swallowClick.current = false;
    },
    itemClick(e, item) {
      const toggle = e.ctrlKey || e.metaKey;
      controller.setSelection(clickSelection(controller.getState().selection, item.key, { toggle, range: e.shiftKey }, order));
    },
    open,
    itemMenu(e, item) {
      e.preventDefault();
      e.stopPropagation();
      let items = selectedItems;
      if (!selection.keys.includes(item.key)) {
        controller.setSelection({ keys: [item.key], anchor: item.key, focus: item.key });
        items = [item];
      }
      openItemMenu(pointAnchor(e), true, items);
    },
  };
  // Items keep one set of handlers (so unchanged items are not drawn again); they call the latest ones.
  const liveRef = useRef(live);
  liveRef.current = live;
  const handlers = useMemo(() => ({
    itemPointerDown: (e, item) => liveRef.current.itemPointerDown(e, item),
    itemClick: (e, item) => liveRef.current.itemClick(e, item),
    open: (item) => liveRef.current.open(item),
    itemMenu: (e, item) => liveRef.current.itemMenu(e, item),
  }), []);

  const contentPointerDown = (e) => {
    if (e.button !== 0 || e.target.closest('[role="option"], button, a, input, select')) return;
    focusList();
    e.preventDefault();
    const additive = e.ctrlKey || e.metaKey || e.shiftKey;
    gesture.current = { kind: 'marquee', pointerId: e.pointerId, x: e.clientX, y: e.clientY, before: controller.getState().selection, additive, active: false };
  };
  const contentMenu = (e) => {
    if (e.target.closest('[role="option"]')) return;
    e.preventDefault();
    setMenu({
      anchor: pointAnchor(e),
      point: true,
      label: t.menuLabel,
      items: [{ id: 'new-album', label: t.newAlbum, onSelect: () => newProject('album') }],
    });
  };

  // ----- keyboard

  const focusItem = (key) => {
    const at = order.indexOf(key);
    if (at >= 0) document.getElementById(`lib-item-${at}`)?.scrollIntoView({ block: 'nearest' });
  };
  const listKeyDown = (e) => {
    const focusedItem = shown.find((i) => i.key === selection.focus) ?? null;
    if (e.key.startsWith('Arrow')) {
      e.preventDefault();
      const next = arrowSelection(selection, e.key, { extend: e.shiftKey, view, columns: firstRowCount(listRef.current) }, order);
      controller.setSelection(next);
      focusItem(next.focus);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      open(focusedItem);
    } else if (e.key === 'Escape') {
      if (gesture.current) return;
      e.preventDefault();
      controller.clearSelection();
    } else if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      askTrash(selectedItems);
    } else if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
      e.preventDefault();
      const target = focusedItem ?? selectedItems[0];
      if (!target) return;
      const el = document.getElementById(`lib-item-${order.indexOf(target.key)}`);
      const r = el?.getBoundingClientRect() ?? listRef.current.getBoundingClientRect();
      const items = selection.keys.includes(target.key) ? selectedItems : [target];
      openItemMenu(r, false, items);
    }
  };

  // ----- folders

  const folderMenu = (anchor, folder) => setMenu({
    anchor,
    point: false,
    label: t.folderMenu,
    items: [
      { id: 'rename-folder', label: t.renameFolder, onSelect: () => controller.openDialog({ kind: 'renameFolder', folder }) },
      { id: 'delete-folder', label: t.deleteFolder, danger: true, onSelect: () => controller.openDialog({ kind: 'deleteFolder', folder }) },
    ],
  });

  const activeFolder = folders.find((f) => f.id === folderId) ?? null;
  const title = activeFolder ? activeFolder.name : t.allProjects;

  // ----- content

  let content;
  if (load.status === 'loading') content = <EmptyState kind="loading" title={t.loading} />;
  else if (load.status === 'desktopOnly') content = <EmptyState kind="unavailable" title={t.desktopOnlyTitle} />;
  else if (load.status === 'error') {
    content = <EmptyState kind="error" title={t.errorTitle} message={codeText(load.code, locale)} action={{ label: t.retry, onClick: () => controller.retry() }} />;
  } else if (load.status === 'corrupt') {
    content = (
      <div className="lib-corrupt" role="alert">
        <Icon icon={TriangleAlert} size={28} />
        <h2>{t.corruptTitle}</h2>
        <p>{t.corruptHint}</p>
        <div className="lib-corrupt-actions">
          <Button onClick={() => controller.retry()}>{t.retry}</Button>
          <Tooltip text={t.corruptHint}>
            <Button variant="danger" onClick={() => controller.openDialog({ kind: 'resetIndex' })}>{t.corruptReset}</Button>
          </Tooltip>
        </div>
      </div>
    );
  } else if (shown.length === 0) {
    if (search.trim() !== '') content = <EmptyState title={t.noMatchTitle} />;
    else if (activeFolder) content = <EmptyState title={t.folderEmptyTitle} />;
    else content = <EmptyState title={t.emptyTitle} action={{ label: t.newAlbum, onClick: () => newProject('album') }} />;
  }

  const ready = load.status === 'ready';

  return (
    <div className="lib-root" data-testid="start" {...editRegionProps('projects')}>
      <aside className="lib-side">
        <div className="lib-brand"><BrandMark size={14} /></div>
        <nav className="lib-folders" aria-label={t.foldersTitle}>
          <div className="lib-side-heading">
            <span>{t.foldersTitle}</span>
            <IconButton icon={FolderPlus} label={t.newFolder} size="compact" disabled={!desktop || !ready}
              onClick={() => controller.openDialog({ kind: 'newFolder' })} />
          </div>
          <ul className="lib-folder-list">
            <li>
              <button type="button" className={`lib-folder${folderId === null ? ' is-active' : ''}${drag && dropTarget === '' ? ' is-drop' : ''}`}
                aria-current={folderId === null ? 'true' : undefined} data-folder-drop="" onClick={() => controller.setActiveFolder(null)}>
                <Icon icon={Library} /><span className="lib-folder-name">{t.allProjects}</span><span className="lib-count">{counts.all}</span>
              </button>
            </li>
            {folders.map((f) => (
              <li key={f.id} className="lib-folder-row">
                <button type="button" className={`lib-folder${folderId === f.id ? ' is-active' : ''}${drag && dropTarget === f.id ? ' is-drop' : ''}`}
                  aria-current={folderId === f.id ? 'true' : undefined} data-folder-drop={f.id} onClick={() => controller.setActiveFolder(f.id)}
                  onContextMenu={(e) => { e.preventDefault(); folderMenu(pointAnchor(e), f); }}>
                  <Icon icon={folderId === f.id ? FolderOpen : Folder} /><span className="lib-folder-name">{f.name}</span>
                  <span className="lib-count">{counts.byFolder[f.id] ?? 0}</span>
                </button>
                <IconButton icon={Ellipsis} size="compact" className="lib-folder-more" label={`${t.folderMenu}: ${f.name}`} tooltip={t.folderMenu}
                  onClick={(e) => folderMenu(e.currentTarget.getBoundingClientRect(), f)} />
              </li>
            ))}
          </ul>
        </nav>
        <div className="lib-side-foot">
          <Tooltip text={t.legalTip}>
            <Button variant="ghost" size="compact" icon={Scale} onClick={() => dialogStore.getState().openPreferences('legal')}>{t.legal}</Button>
          </Tooltip>
          <div role="group" aria-label={t.language} className="lib-language">
            {[['vi', 'VI', 'Tiếng Việt'], ['en', 'EN', 'English']].map(([code, short, full]) => (
              <button key={code} type="button" data-locale={code} aria-pressed={locale === code} title={full} onClick={() => setLocale(code)}>
                <span aria-hidden="true">{short}</span><span className="fc-sr-only">{full}</span>
              </button>
            ))}
          </div>
        </div>
      </aside>

      <main className="lib-main">
        <header className="lib-topbar">
          <h1 className="lib-title">{title}</h1>
          <div className="lib-topbar-actions">
            <Button variant="ghost" icon={FolderOpen} disabled={!desktop} onClick={() => controller.openDialogToPick()}>{t.openProject}</Button>
            <span className="lib-topbar-divider" aria-hidden="true" />
            <Button icon={Clapperboard} onClick={() => newProject('slide')}>{t.newSlide}</Button>
            <Button icon={Smartphone} onClick={() => newProject('social')}>{t.newSocial}</Button>
            <Button icon={Sparkles} onClick={() => newProject('album', true)}>{t.quickAlbum}</Button>
            <Button variant="primary" icon={Plus} onClick={() => newProject('album')}>{t.newAlbum}</Button>
          </div>
        </header>

        <div className="lib-toolbar">
          <TextField ref={searchRef} icon={Search} type="search" className="lib-search" placeholder={t.searchPlaceholder} aria-label={t.searchLabel}
            value={search} onChange={(e) => controller.setSearch(e.target.value)}
            onKeyDown={(e) => { if (e.key === 'Escape' && search !== '') { e.preventDefault(); controller.setSearch(''); } }} />
          <span className="lib-selected-count" aria-live="polite">
            {selection.keys.length > 1 ? formatText(t.selectedCount, { count: selection.keys.length }) : ''}
          </span>
          <label className="lib-sort">
            <span>{t.sortLabel}</span>
            <Select label={t.sortLabel} value={sort} onChange={(v) => controller.setSort(v)}
              options={SORTS.map((s) => ({ value: s, label: t[SORT_KEYS[s]] }))} />
          </label>
          <SegmentedControl label={t.viewLabel} value={view} onChange={(v) => controller.setView(v)} iconsOnly size="compact"
            options={[{ value: 'grid', label: t.viewGrid, icon: LayoutGrid }, { value: 'list', label: t.viewList, icon: List }]} />
        </div>

        {actionError && (
          <div className="lib-banner is-error" role="alert">
            <Icon icon={TriangleAlert} />
            <span>{formatText(t.actionFailed, { reason: codeText(actionError.code, locale) })}</span>
            <IconButton icon={X} size="compact" label={t.dismiss} onClick={() => controller.dismissActionError()} />
          </div>
        )}
        {info && (
          <div className="lib-banner is-info" role="status">
            <span>{formatText(t[info.key] ?? '', info.values)}</span>
            <IconButton icon={X} size="compact" label={t.dismiss} onClick={() => controller.dismissInfo()} />
          </div>
        )}

        <div ref={scrollRef} className="lib-content" onPointerDown={contentPointerDown} onContextMenu={contentMenu}>
          {content ?? (
            <>
              {view === 'list' && (
                <div className="lib-list-head" aria-hidden="true">
                  <span>{t.columnName}</span><span>{t.columnCouple}</span><span>{t.columnKind}</span><span className="is-num">{t.columnSize}</span>
                  <span className="is-num">{t.columnContents}</span><span className="is-num">{t.columnModified}</span>
                </div>
              )}
              <div ref={listRef} role="listbox" aria-multiselectable="true" aria-label={`${t.projectsLabel}: ${title}`} tabIndex={0}
                aria-activedescendant={focusIndex >= 0 ? `lib-item-${focusIndex}` : undefined}
                className={`lib-items is-${view}`} onKeyDown={listKeyDown}
                onFocus={() => { if (selection.focus === null && order.length > 0 && !gesture.current) controller.setSelection({ ...selection, focus: order[0] }); }}>
                {drawn.map((item, i) => (
                  <ItemView key={item.key} item={item} index={i} view={view} locale={locale} t={t} handlers={handlers}
                    selected={selection.keys.includes(item.key)} focused={i === focusIndex} />
                ))}
              </div>
              {drawn.length < shown.length && <div ref={moreRef} className="lib-more" aria-hidden="true" />}
              <span id="lib-missing-hint" className="fc-sr-only">{t.missingHint}</span>
            </>
          )}
          {marquee && <div className="lib-marquee" style={marquee} aria-hidden="true" />}
        </div>
      </main>

      {menu && <Menu anchor={menu.anchor} point={menu.point} items={menu.items} label={menu.label} onClose={() => setMenu(null)} />}
      {drag && (
        <div className="lib-drag-ghost" style={{ left: drag.x + 14, top: drag.y + 10 }} aria-hidden="true">
          <Icon icon={BookImage} size={14} />{drag.label}
        </div>
      )}

      <LibraryDialogs controller={controller} dialog={dialog} folders={folders} t={t} locale={locale} />
      <PreferencesDialog dialogs={dialogStore} locale={locale} document={null} />
    </div>
  );
}

function LibraryDialogs({ controller, dialog, folders, t, locale }) {
  if (!dialog) return null;
  const close = () => controller.closeDialog();
  switch (dialog.kind) {
    case 'rename':
      return <NameDialog t={t} title={t.renameTitle} initial={displayName(dialog.item)} onCancel={close}
        onSubmit={(name) => { close(); controller.rename(dialog.item, name); }} />;
    case 'newFolder':
      return <NameDialog t={t} title={t.newFolderTitle} initial={t.newFolderDefault} onCancel={close}
        onSubmit={(name) => { close(); controller.createFolder(name); }} />;
    case 'renameFolder':
      return <NameDialog t={t} title={t.renameFolderTitle} initial={dialog.folder.name} onCancel={close}
        onSubmit={(name) => { close(); controller.renameFolder(dialog.folder.id, name); }} />;
    case 'move':
      return <MoveDialog t={t} folders={folders} initialFolderId={dialog.folderId} onCancel={close}
        onSubmit={(folderId) => { close(); controller.moveToFolder(dialog.paths, folderId); }} />;
    case 'trash':
      return <ConfirmDialog open title={formatText(t.trashTitle, { count: dialog.paths.length })} message={t.trashBody}
        cancelLabel={t.cancel} confirmLabel={t.trashConfirm} onCancel={close} onConfirm={() => controller.trash(dialog.paths)} />;
    case 'deleteFolder':
      return <ConfirmDialog open title={formatText(t.deleteFolderTitle, { name: dialog.folder.name })} message={t.deleteFolderBody}
        cancelLabel={t.cancel} confirmLabel={t.deleteFolderConfirm} onCancel={close} onConfirm={() => controller.deleteFolder(dialog.folder.id)} />;
    case 'resetIndex':
      return <ConfirmDialog open title={t.corruptResetTitle} message={t.corruptResetBody}
        cancelLabel={t.cancel} confirmLabel={t.corruptResetConfirm} onCancel={close} onConfirm={() => controller.resetIndex()} />;
    case 'backups':
      return <BackupsDialog t={t} locale={locale} item={dialog.item} name={displayName(dialog.item)}
        listBackups={(path) => controller.listBackups(path)} onCancel={close}
        onRestore={async (path) => { if (await controller.openBackup(path, dialog.item.path)) close(); }}
        onRestoreAsCopy={async (path) => { if (await controller.restoreBackupAsCopy(path, dialog.item.path)) close(); }} />;
    default:
      return null;
  }
}
