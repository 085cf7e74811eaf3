// The "Mine" and "Full album" panels of the Templates tab: the user's
// templates from the core as tiles, saving the open spread or the whole
// album, applying to a page, a spread or the whole album (one undo step
// each), renaming, regrouping, moving to the Trash, archive export and
// import, and the damaged-index reset.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Button, Checkbox, ConfirmDialog, Dialog, EmptyState, Menu, Select, TextField, feedback as defaultFeedback } from '../../ui/index.js';
import { fileUrl, isDesktopApp } from '../../invoke-core/bridge.js';
import { getAppPaths } from '../../invoke-core/frame.js';
import { spreadSurfaceKind } from '../../document/model.js';
import { workspaceStore } from '../../editor-state/store.js';
import { taskRegistry, whileWorking } from '../../editor-state/tasks.js';
import { requestAutoDesign } from '../../layouts/actions.js';
import { setDragPayload, endDrag } from '../../ui/drag-payload.js';
import { createDoubleClickDetector } from '../../ui/double-click.js';
import { templateFromSpread, templateFromSpreadSync, albumTemplateFromDocument, toTemplateLayout, resolveTemplateFiles } from '../document.js';
import { templateImageReader, renderTemplatePreview } from '../preview.js';
import {
  applyLoadedTemplate, filterTemplates, fullAlbumCommand, groupCounts, groupSuggestions, loadTemplateForUse, planIsStale,
  importTemplateArchiveFiles, planTexts, proposedTemplateName, prepareFullAlbum, recolourPlanTexts, saveTemplate,
} from '../library.js';
import { createGridCache, gridsNeeded } from '../../render/text-contrast.js';
import {
  chooseArchiveSavePath, chooseArchivesToImport, isValidTemplateName, userTemplateCommands,
} from '../../invoke-core/user-templates.js';
import { archiveImportFailure, fill, photosLeftText, spreadWord, templateErrorText, templateTextsFor } from '../texts.js';
import { photosThatLeft } from '../apply.js';
import './mine.css';

const ALL = '__all__';
const NONE = '__none__';

function useLibrary({ album, commands, desktop }) {
  const [state, setState] = useState({ status: desktop ? 'loading' : 'desktopOnly', items: [], error: null });
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (!desktop) return undefined;
    let live = true;
    // A list already shown stays while it is read again (after an import, a
    // rename or a delete): the grid does not blank, and a tile's open menu stays.
    setState((s) => (s.status === 'ready' ? s : { ...s, status: 'loading' }));
    commands.list().then(
      (items) => live && setState({ status: 'ready', items: items.filter((i) => (i.pageMode === 'album') === album), error: null }),
      (error) => live && setState({
        status: error?.code === 'index_corrupt' ? 'corrupt' : error?.code === 'unsupported_format_version' ? 'newer' : 'error', items: [], error,
      }),
    );
    return () => { live = false; };
  }, [tick, desktop]); // eslint-disable-line react-hooks/exhaustive-deps
  const reload = useCallback(() => setTick((n) => n + 1), []);
  const replace = (next) => setState((s) => ({ ...s, items: s.items.map((i) => (i.id === next.id ? next : i)) }));
  const drop = (id) => setState((s) => ({ ...s, items: s.items.filter((i) => i.id !== id) }));
  return { ...state, reload, replace, drop };
}

const cm = (mm) => Math.round(mm / 10);

function currentSpread(doc, ws) {
  if (!doc) return null;
  return doc.spreads.find((s) => s.id === ws.currentSpreadId) ?? doc.spreads.find((s) => s.id === doc.currentSpreadId) ?? null;
}

/** What both panels share: list, selection, notices, rename/group/delete/export dialogs, the index states. */
function TemplateGrid({ t, album, lib, commands, notice, setNotice, onApply, menuItems, locale, children, toolbar, dragKind, onAutoDesign }) {
  const [search, setSearch] = useState('');
  const [group, setGroup] = useState(ALL);
  const [size, setSize] = useState('large');
  const [selected, setSelected] = useState([]);
  const [anchor, setAnchor] = useState(null);
  const [menu, setMenu] = useState(null);
  const [dialog, setDialog] = useState(null);
  const gridRef = useRef(null);
  // A notice is written below the list: a long list would hide it, so it is
  // brought into view when it changes.
  const noticeRef = useRef(null);
  useEffect(() => { noticeRef.current?.scrollIntoView?.({ block: 'nearest' }); }, [notice]);
  // A double-click on a tile applies it: found from the clicks (see ui/double-click.js).
  const doubleClick = useRef(null);
  if (!doubleClick.current) doubleClick.current = createDoubleClickDetector();

  const filterGroup = group === ALL ? undefined : group === NONE ? null : group;
  const visible = filterTemplates(lib.items, { group: filterGroup, search });
  const chosen = lib.items.filter((i) => selected.includes(i.id));
  const report = (error, title) => {
    const { title: sentence, details } = templateErrorText(error, locale);
    setNotice({ error: true, text: title ? `${title}: ${sentence}` : sentence, details });
  };

  const click = (e, item) => {
    if (e.shiftKey && anchor) {
      const ids = visible.map((i) => i.id);
      const [a, b] = [ids.indexOf(anchor), ids.indexOf(item.id)].sort((x, y) => x - y);
      setSelected(ids.slice(a, b + 1));
    } else if (e.ctrlKey || e.metaKey) {
      setSelected((s) => (s.includes(item.id) ? s.filter((x) => x !== item.id) : [...s, item.id]));
      setAnchor(item.id);
    } else {
      setSelected([item.id]);
      setAnchor(item.id);
    }
  };
  const keyDown = (e) => {
    const ids = visible.map((i) => i.id);
    const at = Math.max(0, ids.indexOf(anchor));
    const focus = (k) => {
      const id = ids[Math.max(0, Math.min(ids.length - 1, k))];
      if (!id) return;
      setSelected([id]);
      setAnchor(id);
      gridRef.current?.querySelector(`[data-template-id="${CSS.escape(id)}"]`)?.focus();
    };
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'a') { e.preventDefault(); setSelected(ids); }
    else if (e.key === 'Escape') setSelected([]);
    else if (e.key === 'Enter' && chosen[0]) { e.preventDefault(); onApply(chosen[0]); }
    else if ((e.key === 'Delete' || e.key === 'Backspace') && chosen.length > 0) { e.preventDefault(); setDialog({ kind: 'delete', items: chosen }); }
    else if (e.key === 'ArrowRight' || e.key === 'ArrowDown') { e.preventDefault(); focus(at + 1); }
    else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') { e.preventDefault(); focus(at - 1); }
    else if (e.key === 'Home') focus(0);
    else if (e.key === 'End') focus(ids.length - 1);
    else if ((e.key === 'F10' && e.shiftKey) || e.key === 'ContextMenu') {
      e.preventDefault();
      const item = chosen[0];
      const tile = item && gridRef.current?.querySelector(`[data-template-id="${CSS.escape(item.id)}"]`);
      if (tile) setMenu({ item, point: tile.getBoundingClientRect() });
    }
  };

  // A rubber band drawn from the grid's empty space selects the tiles it touches (adding with Ctrl or Shift).
  const [band, setBand] = useState(null);
  const bandDown = (e) => {
    if (e.button !== 0 || e.target !== gridRef.current) return;
    const base = e.ctrlKey || e.metaKey || e.shiftKey ? selected : [];
    const start = { x: e.clientX, y: e.clientY };
    const move = (ev) => {
      const r = { left: Math.min(start.x, ev.clientX), top: Math.min(start.y, ev.clientY), right: Math.max(start.x, ev.clientX), bottom: Math.max(start.y, ev.clientY) };
      setBand(r);
      const hit = [...gridRef.current.querySelectorAll('[data-template-id]')].filter((tile) => {
        const b = tile.getBoundingClientRect();
        return b.left < r.right && b.right > r.left && b.top < r.bottom && b.bottom > r.top;
      }).map((tile) => tile.dataset.templateId);
      setSelected([...new Set([...base, ...hit])]);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setBand(null);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const rename = async (item, name) => {
    try {
      lib.replace(await commands.rename(item.id, name));
    } catch (error) { report(error); }
  };
  const regroup = async (items, value) => {
    for (const item of items) {
      try {
        lib.replace(await commands.setGroup(item.id, value));
      } catch (error) { report(error); return; }
    }
  };
  const remove = async (items) => {
    for (const item of items) {
      try {
        await commands.moveToTrash(item.id);
        lib.drop(item.id);
      } catch (error) { report(error); return; }
    }
    setSelected([]);
  };
  const exportArchive = async (item) => {
    try {
      const path = await chooseArchiveSavePath(item.name, t.exportTitle);
      if (!path) return;
      await commands.exportArchive(item.id, path);
      setNotice({ text: fill(t.exported, { name: item.name }) });
    } catch (error) { report(error); }
  };
  const resetIndex = async () => {
    try {
      const path = await commands.resetCorruptIndex();
      setNotice({ text: fill(t.resetDone, { path }) });
      lib.reload();
    } catch (error) { report(error); }
  };

  const commonItems = (item) => [
    { id: 'export', label: t.exportArchive, disabled: chosen.length > 1, onSelect: () => exportArchive(item) },
    { id: 'rename', label: t.rename, disabled: chosen.length > 1, onSelect: () => setDialog({ kind: 'rename', items: [item], value: item.name }) },
    { id: 'group', label: t.changeGroup, onSelect: () => setDialog({ kind: 'group', items: chosen.length > 0 ? chosen : [item], value: item.group ?? '' }) },
    { id: 'delete', label: t.delete, onSelect: () => setDialog({ kind: 'delete', items: chosen.length > 0 ? chosen : [item] }) },
  ];

  let body;
  if (lib.status === 'desktopOnly') body = <EmptyState title={t.desktopOnlyPanel} />;
  else if (lib.status === 'loading') body = <EmptyState kind="loading" title={album ? t.loadingAlbum : t.loadingMine} />;
  else if (lib.status === 'corrupt') {
    body = (
      <div className="tpl-failure" role="alert">
        <p>{t.corruptTitle}</p><p>{t.corruptNote}</p>
        <Button onClick={() => setDialog({ kind: 'reset' })}>{t.resetIndex}</Button>
      </div>
    );
  } else if (lib.status === 'newer') body = <EmptyState title={t.newerTitle} message={t.newerNote} />;
  else if (lib.status === 'error') {
    const { title, details } = templateErrorText(lib.error, locale);
    body = (
      <div className="tpl-failure" role="alert">
        <p>{fill(album ? t.listFailedAlbum : t.listFailedMine, { detail: title })}</p>
        <details><summary>{t.details}</summary><pre>{details}</pre></details>
        <Button onClick={lib.reload}>{t.retry}</Button>
      </div>
    );
  } else if (lib.items.length === 0) {
    body = (
      <EmptyState title={album ? t.emptyAlbum : t.emptyMine} message={album ? t.emptyAlbumHint : t.emptyMineHint}
        action={album && onAutoDesign ? { onClick: onAutoDesign, label: t.autoDesignFromVault } : undefined} />
    );
  } else if (visible.length === 0) body = <EmptyState title={album ? t.noMatchAlbum : t.noMatchMine} />;
  else {
    body = (
      // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions
      <div ref={gridRef} className={`tpl-grid tpl-grid-${size}`} role="listbox" aria-multiselectable="true" aria-label={album ? t.albumTitle : t.mineTitle} onKeyDown={keyDown} onPointerDown={bandDown}>
        {visible.map((item) => {
          const sub = item.pageMode === 'album'
            ? fill(t.albumSubtitle, { w: cm(item.widthMm), h: cm(item.heightMm) })
            : `${item.pageMode === 'spread' ? t.twoPages : t.onePage}${fill(t.sizeCm, { w: cm(item.widthMm), h: cm(item.heightMm) })}`;
          const on = selected.includes(item.id);
          return (
            <div key={item.id} role="option" aria-selected={on} tabIndex={0} data-template-id={item.id} className={`tpl-tile${on ? ' is-selected' : ''}`}
              title={`${item.name} · ${t.applyHint}`} draggable
              onClick={(e) => {
                click(e, item);
                if (!e.shiftKey && !e.ctrlKey && !e.metaKey && doubleClick.current(e, item.id)) onApply(item);
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                if (!selected.includes(item.id)) { setSelected([item.id]); setAnchor(item.id); }
                setMenu({ item, point: { left: e.clientX, top: e.clientY, width: 0, height: 0 } });
              }}
              onDragStart={(e) => setDragPayload(e.dataTransfer, { kind: dragKind, data: { templateId: item.id }, label: item.name })}
              onDragEnd={endDrag}>
              {item.previewPath ? <img src={fileUrl(item.previewPath)} alt="" loading="lazy" draggable={false} /> : <div className="tpl-placeholder" aria-hidden="true" />}
              <span className="tpl-name">{item.name}</span>
              <span className="tpl-sub">{sub}</span>
            </div>
          );
        })}
      </div>
    );
  }
  const groups = groupCounts(lib.items);
  const dialogItems = dialog?.items ?? [];
  const deleteName = dialogItems.length > 1 ? `${dialogItems[0].name} +${dialogItems.length - 1}` : dialogItems[0]?.name ?? '';

  return (
    <div className="tpl-panel" data-templates-panel={album ? 'album' : 'mine'}>
      <div className="tpl-bar">{toolbar}</div>
      {lib.status === 'ready' && lib.items.length > 0 ? (
        <div className="tpl-bar">
          {!album ? <TextField aria-label={t.search} placeholder={t.search} value={search} maxLength={120} onChange={(e) => setSearch(e.target.value)} /> : null}
          <Select label={t.group} value={group} onChange={setGroup} options={[
            { value: ALL, label: fill(t.allCount, { n: lib.items.length }) },
            ...groups.map((g) => ({ value: g.group ?? NONE, label: `${g.group ?? t.noGroup} (${g.count})` })),
          ]} />
          {!album ? (
            <Select label={t.thumbSize} value={size} onChange={setSize} options={[{ value: 'small', label: t.small }, { value: 'large', label: t.large }]} />
          ) : null}
        </div>
      ) : null}
      {children}
      {body}
      {band ? <div className="tpl-band" style={{ left: band.left, top: band.top, width: band.right - band.left, height: band.bottom - band.top }} /> : null}
      {notice ? (
        <div ref={noticeRef} className={`tpl-status${notice.error ? ' is-error' : ''}`} role={notice.error ? 'alert' : 'status'}>
          <span>{notice.text}</span>
          {notice.sentence ? <span className="tpl-status-sentence">{notice.sentence}</span> : null}
          {notice.left ? <span className="tpl-status-left" data-testid="photos-left">{notice.left.title}. {notice.left.note}</span> : null}
          {notice.details ? <details><summary>{t.details}</summary><pre>{notice.details}</pre></details> : null}
        </div>
      ) : null}
      {menu ? (
        <Menu point anchor={menu.point} label={album ? t.albumMenu : t.mineMenu} onClose={() => setMenu(null)}
          items={[...menuItems(menu.item), ...commonItems(menu.item)]} />
      ) : null}
      <NameDialog open={dialog?.kind === 'rename'} t={t} title={t.renameTitle} initial={dialog?.value ?? ''} onClose={() => setDialog(null)}
        onSave={(name) => { const [item] = dialogItems; setDialog(null); rename(item, name); }} />
      <GroupDialog open={dialog?.kind === 'group'} t={t} initial={dialog?.value ?? ''} suggestions={groups.map((g) => g.group).filter(Boolean)}
        onClose={() => setDialog(null)} onSave={(value) => { const items = dialogItems; setDialog(null); regroup(items, value); }} />
      <ConfirmDialog open={dialog?.kind === 'delete'} title={fill(t.deleteTitle, { name: deleteName })} message={t.deleteNote}
        cancelLabel={t.cancel} confirmLabel={t.deleteButton} onCancel={() => setDialog(null)} onConfirm={() => remove(dialogItems)} />
      <ConfirmDialog open={dialog?.kind === 'reset'} title={t.resetTitle} message={t.resetNote} cancelLabel={t.cancel} confirmLabel={t.resetIndex.replace('…', '')}
        onCancel={() => setDialog(null)} onConfirm={resetIndex} />
    </div>
  );
}

/**
 * A dialog asking for a template's name: `children` (what is saved) above
 * it, `after` (the group) below it, so that the name comes first and takes
 * the focus as the dialog opens.
 */
function NameDialog({ open, t, title, initial, onClose, onSave, children, after = null, busy = false, busyText }) {
  const [name, setName] = useState(initial);
  useEffect(() => { if (open) setName(initial); }, [open, initial]);
  const ok = isValidTemplateName(name);
  return (
    <Dialog open={open} onClose={onClose} title={title} width="sm" closeLabel={t.cancel}
      footer={<><Button onClick={onClose}>{t.cancel}</Button><Button variant="primary" disabled={!ok || busy} onClick={() => onSave(name.trim())}>{t.save}</Button></>}>
      {children}
      <label className="tpl-field"><span>{t.name}</span>
        <TextField aria-label={t.name} value={name} maxLength={120} onChange={(e) => setName(e.target.value)} />
        {!ok ? <span className="tpl-error" role="alert">{t.nameRule}</span> : null}
      </label>
      {after}
      {busy ? <p role="status">{busyText}</p> : null}
    </Dialog>
  );
}

function GroupDialog({ open, t, initial, suggestions, onClose, onSave }) {
  const [value, setValue] = useState(initial);
  useEffect(() => { if (open) setValue(initial); }, [open, initial]);
  return (
    <Dialog open={open} onClose={onClose} title={t.groupTitle} width="sm" closeLabel={t.cancel}
      footer={<><Button onClick={onClose}>{t.cancel}</Button><Button variant="primary" onClick={() => onSave(value)}>{t.save}</Button></>}>
      <GroupField t={t} value={value} onChange={setValue} suggestions={suggestions} />
    </Dialog>
  );
}

function GroupField({ t, value, onChange, suggestions }) {
  const id = useMemo(() => `tpl-groups-${Math.random().toString(36).slice(2)}`, []);
  return (
    <label className="tpl-field"><span>{t.group}</span>
      <TextField aria-label={t.group} value={value} maxLength={120} list={id} onChange={(e) => onChange(e.target.value)} />
      <datalist id={id} aria-label={t.suggestedGroups}>{suggestions.map((g) => <option key={g} value={g} />)}</datalist>
    </label>
  );
}

/**
 * Asks for archives and imports them one by one, stopping at the first
 * refusal. Each imported template is held to the drawing budget (one over
 * it goes back out to the Trash and is refused). Answers {items, refused}
 * (see `importTemplateArchiveFiles`); a failed file dialog is thrown.
 */
export async function importTemplateArchives({ commands = userTemplateCommands(), title }) {
  return importTemplateArchiveFiles(commands, await chooseArchivesToImport(title));
}

/**
 * The panel's notice for an archive import: the refused archive named by
 * its file name with what to do and Details, or the templates imported;
 * null when nothing was chosen.
 */
function archiveImportNotice({ items = [], refused = null }, t, locale) {
  if (refused) {
    const { title, sentence, details } = archiveImportFailure(refused.error, refused.path, locale, refused);
    return { error: true, text: title, sentence, details };
  }
  if (items.length === 0) return null;
  return { text: items.length === 1 ? fill(t.imported, { name: items[0].name }) : fill(t.importedMany, { count: items.length }) };
}

const readerFor = async () => templateImageReader(await getAppPaths());

// ---------------------------------------------------------------------------
// Mine

/**
 * Runs a request from the tab ({kind, id, done?}) once per id, after the list
 * has loaded; `done` tells the tab the request is used up, so that a panel
 * shown again later does not run it a second time.
 */
function useMenuRequest(request, lib, kind, run) {
  const handled = useRef(null);
  useEffect(() => {
    if (!request || request.kind !== kind || handled.current === request.id || lib.status === 'loading') return;
    handled.current = request.id;
    request.done?.();
    run(request);
  }, [request, lib.status]); // eslint-disable-line react-hooks/exhaustive-deps
}

/**
 * A request carrying the outcome of an archive import started from the
 * tab's "+" menu: {items, refused} as `importTemplateArchives` answers, or
 * the file dialog's `error`.
 */
function useImportedRequest(request, lib, t, locale, setNotice, report) {
  useMenuRequest(request, lib, 'imported', ({ items = [], refused = null, error = null }) => {
    const notice = archiveImportNotice({ items, refused }, t, locale);
    if (notice) setNotice(notice);
    if (error) report(error, t.importArchive.replace('…', ''));
    lib.reload();
  });
}

/**
 * The "Mine" panel. Requests from the tab, each run once per id:
 * {kind: "saveLayout"} opens the Save layout dialog; {kind: "applyDrop",
 * templateId, mode, target} applies a tile dropped on the canvas;
 * {kind: "imported", items, error} reports an archive import;
 * {kind: "designSaved", name} reloads after a design import saved a template.
 * `onImportDesign` opens the design import dialog ("Upload").
 */
export function MineTemplatesPanel({ documentStore, actions = null, locale = 'vi', isDesktop, commands: given, notify = defaultFeedback, request = null, onImportDesign = null }) {
  const desktop = isDesktop ?? isDesktopApp();
  const commands = useMemo(() => given ?? userTemplateCommands(), [given]);
  const t = templateTextsFor(locale);
  const lib = useLibrary({ album: false, commands, desktop });
  const [notice, setNotice] = useState(null);
  const [saving, setSaving] = useState(null);
  const doc = useStore(documentStore, (s) => s.document);
  const ws = useStore(workspaceStore);
  const spread = currentSpread(doc, ws);
  const report = (error, title) => {
    const { title: sentence, details } = templateErrorText(error, locale);
    setNotice({ error: true, text: `${title}: ${sentence}`, details });
  };

  const apply = useCallback(async (item, mode = 'keep', target, { drop = false } = {}) => {
    const state = documentStore.getState();
    const d = state.document;
    const s = currentSpread(d, workspaceStore.getState());
    if (!s) { setNotice({ error: true, text: t.noSpread }); return; }
    try {
      // Reading the template's files may take a moment: the status bar says so.
      const loaded = await whileWorking(taskRegistry, { id: 'template-apply', label: t.applying }, () => loadTemplateForUse(commands, item.id));
      let fit = null;
      let before = null;
      const changed = documentStore.getState().execute((cur) => {
        before = cur;
        const c = applyLoadedTemplate(cur, s.id, loaded, { mode, target, locale });
        fit = c.fit;
        return c;
      });
      if (!changed) return;
      const fmt = (v) => v.toLocaleString(locale === 'en' ? 'en' : 'vi', { maximumFractionDigits: 3 });
      const text = drop ? fill(t.appliedDrop, { name: item.name })
        : fit && fit.aspectMismatch > 0.005 ? fill(t.appliedMismatch, { name: item.name, sa: fmt(fit.templateAspect), ta: fmt(fit.targetAspect) })
          : fill(t.applied, { name: item.name });
      // Photos the template had no frame for are named: they left the page but not the album.
      const left = photosLeftText(photosThatLeft(before, documentStore.getState().document, s.id), spreadWord(s, spreadSurfaceKind(s)), locale);
      setNotice({ text, left });
      if (drop && left) notify.warning(text, `${left.title}. ${left.note}`);
      else if (drop) notify.success(text);
    } catch (error) {
      report(error, t.applyFailed);
      if (drop) notify.failure(t.applyFailed, error, { locale });
    }
  }, [commands, documentStore, locale]); // eslint-disable-line react-hooks/exhaustive-deps

  const openSave = () => {
    if (!spread) { setNotice({ error: true, text: t.noSpread }); return; }
    const sync = templateFromSpreadSync(doc, spread);
    setSaving({
      name: proposedTemplateName(doc, spread, (pages) => fill(t.pagePair, pages)), summary: fill(t.saveLayoutSummary, { frames: sync.frameCount, layers: sync.stored.nodes.length }),
      suggestions: groupSuggestions(doc, spread, lib.items), group: groupSuggestions(doc, spread, lib.items)[0], busy: false,
    });
  };
  const saveLayout = async (name) => {
    const d = documentStore.getState().document;
    const s = currentSpread(d, workspaceStore.getState());
    if (!s) { setSaving(null); setNotice({ error: true, text: t.noSpread }); return; }
    setSaving((v) => ({ ...v, busy: true }));
    try {
      const made = await templateFromSpread(d, s, await readerFor());
      const layout = toTemplateLayout(made.stored, resolveTemplateFiles(made.stored, (n) => {
        const f = made.files.find((x) => x.fileName === n);
        return f ? URL.createObjectURL(new Blob([f.bytes])) : undefined;
      }), { kind: 'userTemplate', templateName: name });
      let preview = null;
      try {
        preview = await renderTemplatePreview(layout, { name }, { locale });
      } catch (error) {
        console.warn('The template preview could not be drawn', error); // eslint-disable-line no-console
      }
      await saveTemplate(commands, {
        name, group: saving?.group, pageMode: made.stored.pageMode, widthMm: made.stored.widthMm, heightMm: made.stored.heightMm,
        template: made.stored, files: made.files, preview,
      });
      setSaving(null);
      setNotice({ text: fill(t.saved, { name }) });
      lib.reload();
    } catch (error) {
      setSaving(null);
      report(error, t.saveLayout);
    }
  };

  useMenuRequest(request, lib, 'saveLayout', () => openSave());
  useMenuRequest(request, lib, 'applyDrop', ({ templateId, mode, target }) => {
    const item = lib.items.find((i) => i.id === templateId) ?? { id: templateId, name: '' };
    apply(item, mode, target, { drop: true });
  });
  useImportedRequest(request, lib, t, locale, setNotice, report);
  useMenuRequest(request, lib, 'designSaved', ({ name }) => {
    setNotice({ text: fill(t.designSaved, { name }) });
    lib.reload();
  });

  const pageOffer = (item) => item.pageMode === 'single' && spread && spreadSurfaceKind(spread) === 'innerSpread';
  const menuItems = (item) => [
    { id: 'keep', label: t.applyKeep, onSelect: () => apply(item, 'keep') },
    { id: 'replace', label: t.applyReplace, onSelect: () => apply(item, 'replace') },
    ...(pageOffer(item) ? [
      { id: 'left', label: t.applyLeft, onSelect: () => apply(item, 'replace', 'leftPage') },
      { id: 'right', label: t.applyRight, onSelect: () => apply(item, 'replace', 'rightPage') },
    ] : []),
  ];
  const toolbar = (
    <>
      <Button disabled={!desktop || !onImportDesign} title={desktop ? t.uploadTip : t.desktopOnlyPanel} onClick={() => onImportDesign?.()} data-action="upload-design">{t.upload}</Button>
      <Button variant="primary" disabled={!desktop} title={desktop ? t.saveLayoutTip : t.desktopOnlyPanel} onClick={openSave} data-action="save-layout">{t.saveLayout}</Button>
      <Button disabled={!desktop} title={desktop ? t.importArchive : t.desktopOnlyPanel} onClick={async () => {
        try {
          const notice = archiveImportNotice(await importTemplateArchives({ commands, title: t.importTitle }), t, locale);
          if (notice) setNotice(notice);
        } catch (error) { report(error, t.importArchive.replace('…', '')); }
        lib.reload();
      }}>{t.importArchive}</Button>
    </>
  );

  return (
    <>
      <TemplateGrid t={t} album={false} lib={lib} commands={commands} notice={notice} setNotice={setNotice} onApply={(item) => apply(item, 'keep')}
        menuItems={menuItems} locale={locale} toolbar={toolbar} dragKind="user-template" />
      <NameDialog open={Boolean(saving)} t={t} title={t.saveLayoutTitle} initial={saving?.name ?? ''} onClose={() => setSaving(null)} onSave={saveLayout}
        busy={saving?.busy}
        after={saving ? <GroupField t={t} value={saving.group ?? ''} onChange={(g) => setSaving((v) => ({ ...v, group: g }))} suggestions={saving.suggestions} /> : null}>
        <p>{t.saveLayoutNote}</p>
        <p className="tpl-summary">{saving?.summary}</p>
      </NameDialog>
    </>
  );
}

// ---------------------------------------------------------------------------
// Full album

/**
 * The "Full album" panel. Requests from the tab, each run once per id:
 * {kind: "saveAlbum"} opens the save dialog; {kind: "applyAlbum",
 * templateId} applies a tile dropped on the canvas, filling photos;
 * {kind: "imported", items, error} reports an archive import.
 */
export function FullAlbumTemplatesPanel({ documentStore, locale = 'vi', isDesktop, commands: given, request = null }) {
  const desktop = isDesktop ?? isDesktopApp();
  const commands = useMemo(() => given ?? userTemplateCommands(), [given]);
  const t = templateTextsFor(locale);
  const lib = useLibrary({ album: true, commands, desktop });
  const [notice, setNotice] = useState(null);
  const [onlyPicked, setOnlyPicked] = useState(false);
  const [confirm, setConfirm] = useState(null);
  const [saving, setSaving] = useState(null);
  const preparing = useRef(false);
  const doc = useStore(documentStore, (s) => s.document);
  const pickedCount = (doc?.assets ?? []).filter((a) => a.clientPicked === true && a.rejected !== true).length;
  useEffect(() => { if (pickedCount === 0) setOnlyPicked(false); }, [pickedCount]);
  const report = (error, template) => {
    const { title, details } = templateErrorText(error, locale);
    setNotice({ error: true, text: fill(template, { detail: title }), details });
  };

  const commit = (plan) => {
    const state = documentStore.getState();
    if (planIsStale(plan, state.document, state.sessionId)) { setNotice({ error: true, text: t.stale }); return; }
    try {
      const changed = state.execute((cur) => fullAlbumCommand(cur, plan));
      if (!changed) return;
      const first = plan.albumSpreads.find((s) => spreadSurfaceKind(s) === 'innerSpread') ?? plan.albumSpreads[0];
      if (first) workspaceStore.getState().openSpread(first.id);
      const spreads = plan.albumSpreads.length;
      setNotice({
        text: plan.filled
          ? fill(t.appliedAlbumFilled, { name: plan.name, spreads, placed: plan.placedPhotoCount, slots: plan.totalSlotCount })
          : fill(t.appliedAlbumEmpty, { name: plan.name, spreads, slots: plan.totalSlotCount }),
      });
    } catch (error) { report(error, t.albumFailed); }
  };

  const apply = async (item, fillPhotos = true) => {
    if (preparing.current) return;
    preparing.current = true;
    try {
      const state = documentStore.getState();
      const loaded = await loadTemplateForUse(commands, item.id);
      let plan = prepareFullAlbum(state.document, state.sessionId, loaded, { fillPhotos, onlyClientPicked: onlyPicked && pickedCount > 0, locale });
      if (fillPhotos) {
        try {
          const grids = createGridCache();
          const assets = state.document.assets ?? [];
          await grids.load(planTexts(plan).flatMap(({ spread, texts }) => gridsNeeded(spread, texts, assets)));
          plan = recolourPlanTexts(plan, state.document, grids);
        } catch (error) {
          console.warn('Could not adjust template text contrast', error); // eslint-disable-line no-console
        }
      }
      if (plan.lostSlideshowClipIds.length > 0 || plan.layerCount > 0) setConfirm(plan);
      else commit(plan);
    } catch (error) {
      report(error, t.albumFailed);
    } finally {
      preparing.current = false;
    }
  };

  const openSave = () => {
    if (!doc || !doc.spreads.some((s) => spreadSurfaceKind(s) === 'innerSpread')) { setNotice({ error: true, text: t.noInnerSpread }); return; }
    const slots = doc.spreads.filter((s) => spreadSurfaceKind(s) === 'innerSpread').length;
    albumTemplateFromDocument(doc, null).then((made) => setSaving({
      name: doc.name ?? '', group: '',
      summary: fill(t.saveAlbumSummary, { spreads: made.spreadCount, slots: made.totalPhotoSlots, w: cm(doc.pageWidthMm), h: cm(doc.pageHeightMm) }),
    }), () => setSaving({ name: doc.name ?? '', group: '', summary: fill(t.saveAlbumSummary, { spreads: slots, slots: '?', w: cm(doc.pageWidthMm), h: cm(doc.pageHeightMm) }) }));
  };
  const saveAlbum = async (name) => {
    setSaving((v) => ({ ...v, busy: true }));
    try {
      const d = documentStore.getState().document;
      const made = await albumTemplateFromDocument(d, await readerFor());
      const part = made.stored.frontCover?.nodes.length > 0 ? made.stored.frontCover : made.stored.innerSpreads[0];
      const lookup = (n) => {
        const f = made.files.find((x) => x.fileName === n);
        return f ? URL.createObjectURL(new Blob([f.bytes])) : undefined;
      };
      let preview = null;
      try {
        preview = await renderTemplatePreview(toTemplateLayout(part, resolveTemplateFiles(part, lookup), { kind: 'userTemplate', templateName: name }), { name }, { locale });
      } catch (error) {
        console.warn('The template preview could not be drawn', error); // eslint-disable-line no-console
      }
      await saveTemplate(commands, {
        name, group: saving?.group, pageMode: 'album', widthMm: d.pageWidthMm, heightMm: d.pageHeightMm, template: made.stored, files: made.files, preview,
      }, { album: true });
      setSaving(null);
      setNotice({ text: fill(t.savedAlbum, { name }) });
      lib.reload();
    } catch (error) {
      setSaving(null);
      const { title, details } = templateErrorText(error, locale);
      setNotice({ error: true, text: title, details });
    }
  };

  useMenuRequest(request, lib, 'saveAlbum', () => openSave());
  useMenuRequest(request, lib, 'applyAlbum', ({ templateId }) => {
    const item = lib.items.find((i) => i.id === templateId) ?? { id: templateId, name: '' };
    apply(item, true);
  });
  useImportedRequest(request, lib, t, locale, setNotice, (error) => report(error, `${t.importArchive.replace('…', '')}: {detail}`));
  // Auto design with templates, through its panel and review.
  const openAutoDesign = () => requestAutoDesign({ target: 'templates', openReview: true });

  const toolbar = (
    <>
      <Button variant="primary" disabled={!desktop} onClick={openSave} data-action="save-album">{t.saveAlbum}</Button>
      <Button onClick={openAutoDesign} disabled={!doc} data-action="auto-design">{t.autoDesign}</Button>
    </>
  );
  return (
    <>
      <TemplateGrid t={t} album lib={lib} commands={commands} notice={notice} setNotice={setNotice} onApply={(item) => apply(item, true)} onAutoDesign={openAutoDesign}
        menuItems={(item) => [
          { id: 'fill', label: t.applyFill, onSelect: () => apply(item, true) },
          { id: 'empty', label: t.applyEmpty, onSelect: () => apply(item, false) },
        ]} locale={locale} toolbar={toolbar} dragKind="user-album-template">
        {pickedCount > 0 ? (
          <div title={t.onlyPickedTip}><Checkbox label={fill(t.onlyPicked, { count: pickedCount })} checked={onlyPicked} onChange={setOnlyPicked} /></div>
        ) : null}
      </TemplateGrid>
      <ConfirmDialog open={Boolean(confirm)} title={confirm ? fill(t.albumConfirmTitle, { name: confirm.name }) : ''}
        message={confirm ? (confirm.lostSlideshowClipIds.length > 0
          ? fill(t.albumConfirmClips, { clips: confirm.lostSlideshowClipIds.length })
          : fill(t.albumConfirmLayers, { layers: confirm.layerCount })) : ''}
        cancelLabel={t.cancel} confirmLabel={t.albumConfirmButton} tone="primary"
        onCancel={() => setConfirm(null)} onConfirm={() => commit(confirm)} />
      <NameDialog open={Boolean(saving)} t={t} title={t.saveAlbumTitle} initial={saving?.name ?? ''} onClose={() => setSaving(null)} onSave={saveAlbum}
        busy={saving?.busy} busyText={t.savingAlbum}
        after={saving ? <GroupField t={t} value={saving.group ?? ''} onChange={(g) => setSaving((v) => ({ ...v, group: g }))} suggestions={lib.items.map((i) => i.group).filter(Boolean)} /> : null}>
        <p>{t.saveAlbumNote}</p>
        <p className="tpl-summary">{saving?.summary}</p>
      </NameDialog>
    </>
  );
}
