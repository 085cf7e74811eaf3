// The editor frame: top bar, Browser, centre column with page strip,
// Inspector, status bar, drop overlay, Preferences and the toast host.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import {
  ArrowLeft, Sparkles, Eye, MonitorPlay, Undo2, Redo2, Settings, Download, Image, LayoutGrid, Share2, Film, Check, CloudUpload,
  PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen, LayoutTemplate, Shapes, Images, Palette, Aperture, Type, AlignCenter, Layers,
} from 'lucide-react';
import { BrandMark, Button, Icon, IconButton, MenuButton, SegmentedControl, Splitter, ToastHost, EmptyState, RegionHeader, Tooltip } from '../ui/index.js';
import { shellTexts } from './texts.js';
import { workspaceStore as defaultWorkspace } from './store.js';
import { dialogStore as defaultDialogs } from './dialogs.js';
import { layoutStore, startPanelLayout, storeRegion } from './regions.js';
import { defaultRegions, LIMITS } from './layout.js';
import { PreferencesDialog } from './PreferencesDialog.jsx';
import './shell.css';
import { listenNative } from '../invoke-core/bridge.js';
import { printTrimMm } from '../document/model.js';

const MODULE_ICONS = { library: Image, album: LayoutGrid, social: Share2, slide: Film };
const BROWSER_TABS = [['layouts', LayoutTemplate], ['photos', Images], ['templates', Shapes], ['elements', Palette]];
const INSPECTOR_TABS = [['object', LayoutGrid], ['color', Palette], ['film', Aperture], ['text', Type], ['arrange', AlignCenter], ['layers', Layers]];

const mm = (v) => `${Math.round(v * 10) / 10} mm`;

/** The album page facts shown as the page count's tooltip; left out when the geometry cannot be read. */
function pageFacts(doc, t) {
  try {
    const trim = printTrimMm(doc, 'innerSpread');
    const px = (v) => Math.round(((v + 2 * (doc.bleedMm ?? 0)) / 25.4) * doc.dpi);
    if (!Number.isFinite(px(trim.width))) throw new Error('dpi');
    return [
      `${t.trim} ${mm(trim.width)} × ${mm(trim.height)}`,
      `${t.exportSize} ${px(trim.width)} × ${px(trim.height)} px · ${doc.dpi} DPI`,
      `${t.bleed} ${mm(doc.bleedMm ?? 0)}`,
      `${t.safeZone} ${mm(doc.safeZoneMm ?? 0)}`,
    ].join('\n');
  } catch {
    console.warn('Status bar could not read the page geometry');
    return undefined;
  }
}

const surfaceOf = (m) => (m === 'social' || m === 'slide' ? m : 'album');

function NameField({ label, value, onCommit }) {
  const [text, setText] = useState(value ?? '');
  useEffect(() => setText(value ?? ''), [value]);
  const width = Math.min(18, Math.max(6, [...text].length)) + 1;
  return (
    <input className="shell-name" aria-label={label} placeholder={label} value={text} spellCheck={false}
      style={{ width: `calc(${width}ch + 12px)` }} onChange={(e) => setText(e.target.value)}
      onBlur={() => text !== (value ?? '') && onCommit?.(text)}
      onKeyDown={(e) => { if (e.key === 'Enter') e.currentTarget.blur(); if (e.key === 'Escape') { setText(value ?? ''); } }} />
  );
}

function WorkspacePanel({ side, title, tabs, tab, onTab, collapsed, labelMode, texts, onToggleCollapse, children }) {
  const labels = labelMode !== 'icon';
  return (
    <section className={`fc-panel shell-panel is-${side}${collapsed ? ' is-collapsed' : ''}${labelMode === 'both' ? ' has-labels' : ''}${labelMode === 'text' ? ' has-labels is-text-only' : ''}`}
      aria-label={title}>
      <div className="fc-panel-rail" role="tablist" aria-orientation="vertical" aria-label={title}>
        {tabs.map(([id, icon, label]) => {
          const item = (
            <button key={id} type="button" role="tab" aria-selected={!collapsed && tab === id} aria-label={labels ? undefined : label}
              className="fc-panel-rail-item" onClick={() => { if (collapsed) onToggleCollapse(); onTab(id); }}>
              {labelMode !== 'text' && <Icon icon={icon} size={18} />}
              {labels && <span className="fc-panel-rail-label">{label}</span>}
            </button>
          );
          return item;
        })}
      </div>
      <div className="fc-panel-main">
        <RegionHeader title={tabs.find((t) => t[0] === tab)?.[2] ?? title}>
          <IconButton size="compact" icon={side === 'left' ? PanelLeftClose : PanelRightClose} label={texts.collapse[side]} onClick={onToggleCollapse} />
        </RegionHeader>
        <div className="fc-panel-body">{children}</div>
      </div>
      {collapsed && (
        <IconButton size="compact" className="shell-expand" icon={side === 'left' ? PanelLeftOpen : PanelRightOpen} label={texts.expand[side]} onClick={onToggleCollapse} />
      )}
    </section>
  );
}

/**
 * The editor. `documentStore` is the album document's store; `commands`
 * runs registry commands ({run(id), has(id), caps(id)}); `locale` and
 * `railLabelMode` come from the preferences.
 */
export function EditorShell({
  documentStore, workspace = defaultWorkspace, dialogs = defaultDialogs, commands, locale = 'vi', railLabelMode = 'icon',
  saveState = 'saved', filePath = null, isDesktop = false, updateVersion = null, onBack, onRename, onDropPaths, preferencesProps = {},
}) {
  const t = shellTexts[locale] ?? shellTexts.vi;
  const doc = useStore(documentStore, (s) => s.document);
  const sessionId = useStore(documentStore, (s) => s.sessionId);
  const canUndo = useStore(documentStore, (s) => s.canUndo);
  const canRedo = useStore(documentStore, (s) => s.canRedo);
  const undoLabel = useStore(documentStore, (s) => s.undoLabel);
  const redoLabel = useStore(documentStore, (s) => s.redoLabel);
  const ws = useStore(workspace);
  const openDialog = useStore(dialogs, (s) => s.openDialog);
  const layout = useStore(layoutStore, (s) => s.layout);
  const controller = useRef(null);
  const [dragging, setDragging] = useState(false);

  useEffect(() => {
    controller.current = startPanelLayout(workspace);
    return () => controller.current.stop();
  }, [workspace]);
  useEffect(() => { workspace.getState().reconcile(doc, { sessionId, filePath }); }, [doc, sessionId, filePath]);
  useEffect(() => {
    // Drop overlay: the desktop shell reports drags that carry file paths
    // (the page's own drop events have no paths). In a plain browser the
    // page's drag events only show the overlay.
    let stopped = false;
    const offs = [];
    if (isDesktop) {
      const listen = (name, fn) => listenNative(name, fn).then((off) => (stopped ? off() : offs.push(off)), () => {
        console.warn('Finder drag-and-drop is unavailable');
      });
      listen('shell:drag-enter', (p) => setDragging(Array.isArray(p?.paths) && p.paths.length > 0));
      listen('shell:drag-leave', () => setDragging(false));
      listen('shell:drag-drop', (p) => {
        setDragging(false);
        const state = dialogs.getState();
        if (Array.isArray(p?.paths) && p.paths.length && documentStore.getState().document && !state.openDialog) onDropPaths?.(p.paths);
      });
      return () => { stopped = true; offs.forEach((off) => off()); };
    }
    let depth = 0;
    const hasFiles = (e) => [...(e.dataTransfer?.types ?? [])].includes('Files');
    const enter = (e) => { if (!hasFiles(e)) return; depth += 1; setDragging(true); };
    const leave = () => { depth = Math.max(0, depth - 1); if (!depth) setDragging(false); };
    const drop = () => { depth = 0; setDragging(false); };
    window.addEventListener('dragenter', enter);
    window.addEventListener('dragleave', leave);
    window.addEventListener('drop', drop);
    return () => {
      window.removeEventListener('dragenter', enter);
      window.removeEventListener('dragleave', leave);
      window.removeEventListener('drop', drop);
    };
  }, [isDesktop]);

  const module = ws.activeModule;
  const onCanvas = module === 'album' || module === 'social';
  const caps = (id) => commands?.caps?.(id) ?? [];
  const has = (id) => commands?.has?.(id) ?? false;
  const run = (id) => commands?.run?.(id);
  const label = (id) => commands?.label?.(id) ?? id;
  const panels = ws.panels;
  const leftSide = panels.swapSides ? 'right' : 'left';
  const rightSide = panels.swapSides ? 'left' : 'right';
  const spreads = doc?.spreads ?? [];
  const surfaceSpreads = spreads.filter((s) => (s.surface ?? 'album') === surfaceOf(module));
  const current = spreads.find((s) => s.id === ws.currentSpreadId);
  const defaults = defaultRegions(window.innerWidth, window.innerHeight);

  const viewItems = () => [
    { id: 'toggle-browser', label: label('toggle-browser'), caps: caps('toggle-browser'), checked: panels.left && !panels.leftCollapsed, onSelect: () => run('toggle-browser') },
    { id: 'toggle-inspector', label: label('toggle-inspector'), caps: caps('toggle-inspector'), checked: panels.right && !panels.rightCollapsed, onSelect: () => run('toggle-inspector') },
    { id: 'toggle-page-strip', label: label('toggle-page-strip'), caps: caps('toggle-page-strip'), checked: panels.bottom, disabled: !onCanvas, onSelect: () => run('toggle-page-strip') },
    { id: 'swap-panels', label: label('swap-panels'), caps: caps('swap-panels'), checked: panels.swapSides, onSelect: () => run('swap-panels') },
    { separator: true },
    { id: 'toggle-rulers', label: label('toggle-rulers'), caps: caps('toggle-rulers'), checked: Boolean(commands?.viewOption?.('rulers')), disabled: !onCanvas, onSelect: () => run('toggle-rulers') },
    { id: 'toggle-guides', label: label('toggle-guides'), caps: caps('toggle-guides'), checked: Boolean(commands?.viewOption?.('guides')), disabled: !onCanvas, onSelect: () => run('toggle-guides') },
    { id: 'fit', label: label('fit'), caps: caps('fit'), disabled: !onCanvas || !has('fit'), onSelect: () => run('fit') },
    { id: 'actual-size', label: label('actual-size'), caps: caps('actual-size'), disabled: !onCanvas || !has('actual-size'), onSelect: () => run('actual-size') },
    { separator: true },
    { id: 'shortcuts-help', label: t.shortcutsHelp, caps: caps('shortcuts-help'), onSelect: () => dialogs.getState().setDialog('shortcuts') },
    { id: 'preferences', label: t.preferences, caps: caps('preferences'), onSelect: () => dialogs.getState().openPreferences() },
  ];
  const presentItems = () => ['open-presentation', 'open-mockup'].map((id) => ({
    id, label: label(id), caps: caps(id), disabled: spreads.length === 0 || !has(id), onSelect: () => run(id),
  }));
  const settingsItems = () => [
    { id: 'settings', label: t.settings, caps: caps('preferences'), onSelect: () => dialogs.getState().openPreferences() },
    { id: 'shortcuts', label: t.shortcuts, caps: caps('shortcuts-help'), onSelect: () => dialogs.getState().openPreferences('shortcuts') },
    { id: 'legal', label: t.legal, onSelect: () => dialogs.getState().openPreferences('legal') },
    ...(isDesktop ? [{ id: 'updates', label: updateVersion ? t.updateTo.replace('{version}', updateVersion) : t.checkUpdates, onSelect: () => dialogs.getState().openUpdater() }] : []),
  ];

  const saveWords = { saved: ['Saved', 'Đã lưu'], unsaved: ['Unsaved', 'Chưa lưu'], saving: ['Saving', 'Đang lưu'], failed: ['Save failed', 'Lỗi lưu'] };
  const saveWord = (saveWords[saveState] ?? saveWords.saved)[locale === 'en' ? 0 : 1];
  const fileName = filePath ? filePath.split('/').pop() : null;
  const innerCount = spreads.filter((s) => (s.surface ?? 'album') === 'album' && !s.isCover).length;
  const moduleLabels = locale === 'en' ? { library: 'Library', album: 'Album', social: 'Social', slide: 'Slide' } : { library: 'Thư viện', album: 'Album', social: 'Mạng xã hội', slide: 'Trình chiếu' };

  const leftPanel = panels.left && (
    <WorkspacePanel side={leftSide} title={locale === 'en' ? 'Browser' : 'Tài nguyên'} tab={ws.leftTab} onTab={(id) => workspace.getState().setLeftTab(id)}
      tabs={BROWSER_TABS.map(([id, icon]) => [id, icon, t.browserTabs[id]])} collapsed={panels.leftCollapsed} labelMode={railLabelMode} texts={{ collapse: { [leftSide]: t.collapse.left }, expand: { [leftSide]: t.expand.left } }}
      onToggleCollapse={() => workspace.getState().togglePanelCollapsed('left')}>
      <div className="shell-placeholder-grid">{Array.from({ length: 12 }, (_, i) => <div key={i} className="shell-placeholder-card" />)}</div>
    </WorkspacePanel>
  );
  const rightPanel = panels.right && (
    <WorkspacePanel side={rightSide} title={locale === 'en' ? 'Inspector' : 'Thuộc tính'} tab={ws.rightTab} onTab={(id) => workspace.getState().setRightTab(id)}
      tabs={INSPECTOR_TABS.map(([id, icon]) => [id, icon, t.inspectorTabs[id]])} collapsed={panels.rightCollapsed} labelMode={railLabelMode} texts={{ collapse: { [rightSide]: t.collapse.right }, expand: { [rightSide]: t.expand.right } }}
      onToggleCollapse={() => workspace.getState().togglePanelCollapsed('right')}>
      <EmptyState kind="empty" title={locale === 'en' ? 'Select a layer to edit it' : 'Chọn một lớp để chỉnh sửa'} />
    </WorkspacePanel>
  );
  const splitter = (which) => {
    const name = which === 'left' ? 'browser' : 'inspector';
    const onLeft = (which === 'left') !== panels.swapSides;
    const max = which === 'left' ? layout?.maxBrowser : layout?.maxInspector;
    return (
      <Splitter label={which === 'left' ? (locale === 'en' ? 'Resize the Browser' : 'Đổi cỡ bảng Tài nguyên') : (locale === 'en' ? 'Resize the Inspector' : 'Đổi cỡ bảng Thuộc tính')}
        value={layout?.[name] ?? defaults[name]} min={LIMITS[name][0]} max={max ?? LIMITS[name][1]} defaultValue={defaults[name]} invert={!onLeft}
        onChange={(v) => document.documentElement.style.setProperty(`--nubo-${name}-width`, `${v}px`)}
        onCommit={(v) => { storeRegion(name, v); controller.current?.recompute(); }} />
    );
  };
  const side = (which) => {
    const panel = which === 'left' ? leftPanel : rightPanel;
    if (!panel) return null;
    const collapsed = which === 'left' ? panels.leftCollapsed : panels.rightCollapsed;
    const width = collapsed ? '45px' : `var(--nubo-${which === 'left' ? 'browser' : 'inspector'}-width)`;
    return <div className="shell-side" style={{ width }} data-region={which === 'left' ? 'browser' : 'inspector'}>{panel}</div>;
  };
  const first = panels.swapSides ? 'right' : 'left';
  const last = panels.swapSides ? 'left' : 'right';

  return (
    <div className="shell-root" data-module={module}>
      <header className="shell-topbar">
        <h1 className="fc-sr-only">{fileName ? `Nubo Album · ${fileName}` : 'Nubo Album'}</h1>
        <div className="shell-topbar-start">
          <IconButton icon={ArrowLeft} label={t.back} onClick={onBack} />
          <BrandMark size={14} />
          <span className="shell-couple">
            <NameField label={t.groom} value={doc?.groomName} onCommit={(v) => onRename?.('groomName', v)} />
            <span className="shell-amp" aria-hidden="true">&amp;</span>
            <NameField label={t.bride} value={doc?.brideName} onCommit={(v) => onRename?.('brideName', v)} />
          </span>
        </div>
        <div className="shell-topbar-centre">
          <SegmentedControl label={t.workspaces} value={module} onChange={(m) => workspace.getState().setActiveModule(m)}
            options={['library', 'album', 'social', 'slide'].map((m) => ({ value: m, label: moduleLabels[m], icon: railLabelMode === 'text' ? undefined : MODULE_ICONS[m] }))}
            iconsOnly={railLabelMode === 'icon'} />
        </div>
        <div className="shell-topbar-end">
          {onCanvas && <Button variant="ghost" icon={Sparkles} onClick={() => run('open-ai-assistant')}>{t.aiAssistant}</Button>}
          <MenuButton label={t.viewMenu} minWidth={280} items={viewItems}
            renderButton={(p) => <IconButton {...p} icon={Eye} label={t.viewMenu} />} />
          <MenuButton label={t.presentMenu} minWidth={260} items={presentItems}
            renderButton={(p) => <IconButton {...p} icon={MonitorPlay} label={t.presentMenu} />} />
          <span className="shell-divider" />
          <IconButton icon={Undo2} label={undoLabel ? `${locale === 'en' ? 'Undo' : 'Hoàn tác'}: ${undoLabel}` : (locale === 'en' ? 'Undo' : 'Hoàn tác')} caps={caps('undo')} disabled={!canUndo} onClick={() => run('undo')} />
          <IconButton icon={Redo2} label={redoLabel ? `${locale === 'en' ? 'Redo' : 'Làm lại'}: ${redoLabel}` : (locale === 'en' ? 'Redo' : 'Làm lại')} caps={caps('redo')} disabled={!canRedo} onClick={() => run('redo')} />
          <Button variant="ghost" className={`save-state is-${saveState}`} icon={saveState === 'saved' ? Check : CloudUpload} onClick={() => run('save')}>{saveWord}</Button>
          <MenuButton label={t.settingsMenu} minWidth={248} items={settingsItems}
            renderButton={(p) => <IconButton {...p} icon={Settings} label={t.settingsMenu} />} />
          <Tooltip text={t.exportTooltip[module === 'slide' ? 'slide' : module === 'social' ? 'social' : 'album']} caps={caps('export')}>
            <Button variant="primary" icon={Download} className="shell-export" onClick={() => run('export')}>{t.exportLabel}</Button>
          </Tooltip>
        </div>
      </header>
      <main className="shell-body" aria-label={t.workspaces}>
        {side(first)}
        {panels[first] && !(first === 'left' ? panels.leftCollapsed : panels.rightCollapsed) && splitter(first)}
        <div className="shell-centre" role="region" aria-label={moduleLabels[module]}>
          <div className="shell-canvas nubo-workbench">
            {current ? (
              <div className="shell-spread-frame">
                <div className="shell-spread" data-spread-id={current.id} style={{ '--ratio': (current.widthMm ?? current.widthPx ?? 3) / (current.heightMm ?? current.heightPx ?? 2) }}>
                  {!current.isCover && (current.surface ?? 'album') === 'album' && <div className="shell-spread-fold" />}
                </div>
              </div>
            ) : <EmptyState kind="empty" title={t.canvasEmpty} />}
          </div>
          {panels.bottom && onCanvas && (
            <>
              <Splitter orientation="horizontal" invert label={locale === 'en' ? 'Resize the page strip' : 'Đổi cỡ dải trang'} value={layout?.strip ?? defaults.strip}
                min={LIMITS.strip[0]} max={layout?.stripMax ?? LIMITS.strip[1]} defaultValue={defaults.strip}
                onChange={(v) => document.documentElement.style.setProperty('--nubo-strip-height', `${v}px`)}
                onCommit={(v) => { storeRegion('strip', v); controller.current?.recompute(); }} />
              <nav className="shell-strip nubo-page-strip" aria-label={locale === 'en' ? 'Page strip' : 'Dải trang'}>
                {surfaceSpreads.map((s, i) => (
                  <button key={s.id} type="button" className={`shell-strip-item${s.id === ws.currentSpreadId ? ' is-current' : ''}`}
                    aria-current={s.id === ws.currentSpreadId ? 'true' : undefined} onClick={() => workspace.getState().openSpread(s.id)}>
                    <span className="shell-strip-thumb" style={{ '--ratio': (s.widthMm ?? s.widthPx ?? 3) / (s.heightMm ?? s.heightPx ?? 2) }} />
                    <span className="shell-strip-label">{s.isCover ? (s.coverSide === 'back' ? (locale === 'en' ? 'Back cover' : 'Bìa sau') : (locale === 'en' ? 'Front cover' : 'Bìa trước')) : `${locale === 'en' ? 'Pages' : 'Trang'} ${i * 2 - 1}–${i * 2}`}</span>
                  </button>
                ))}
              </nav>
            </>
          )}
        </div>
        {panels[last] && !(last === 'left' ? panels.leftCollapsed : panels.rightCollapsed) && splitter(last)}
        {side(last)}
      </main>
      <footer className="shell-statusbar" aria-label={t.statusBar}>
        <span className={`save-dot is-${saveState}`} aria-hidden="true" />
        <span>{saveWord}</span>
        {fileName && <><span className="shell-status-divider" /><span title={filePath}>{fileName}</span></>}
        {module === 'album' && doc && <><span className="shell-status-divider" /><span title={pageFacts(doc, t)}>{locale === 'en' ? `${innerCount * 2} ${innerCount * 2 === 1 ? 'page' : 'pages'}` : `${innerCount * 2} trang`}</span></>}
        {module === 'social' && <><span className="shell-status-divider" /><span>{t.posts(surfaceSpreads.length)}</span></>}
        {module === 'slide' && <><span className="shell-status-divider" /><span>{t.scenes(surfaceSpreads.length)}</span></>}
        <span className="shell-status-spacer" />
        {onCanvas && <><span>{Math.round((ws.zoomMode === 'fit' ? (ws.fitZoom ?? 1) : ws.zoom) * 100)}%</span><span className="shell-status-divider" /><span>{t.layersSelected(ws.selectedNodeIds.length)}</span></>}
        {module === 'library' && <span>{t.photosSelected(0)}</span>}
      </footer>
      {dragging && doc && !openDialog && (
        <div className="shell-drop-overlay" role="status"><div className="shell-drop-card"><Icon icon={Images} size={32} /><span>{t.dropToImport}</span></div></div>
      )}
      <PreferencesDialog dialogs={dialogs} locale={locale} document={doc} {...preferencesProps} />
      <ToastHost dismissLabel={locale === 'en' ? 'Dismiss notification' : 'Đóng thông báo'} regionLabel={locale === 'en' ? 'Notifications' : 'Thông báo'} />
    </div>
  );
}
