// The editor frame: top bar, Browser, centre column with page strip,
// Inspector, status bar, drop overlay, Preferences and the toast host.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import {
  ArrowLeft, Sparkles, Eye, MonitorPlay, Undo2, Redo2, Settings, Download, Image, LayoutGrid, Share2, Film, Check, CloudUpload, TriangleAlert,
  LayoutTemplate, Shapes, Images, Palette, Aperture, Type, AlignCenter, Layers, Blend,
} from 'lucide-react';
import {
  BrandMark, Button, ConfirmDialog, Icon, IconButton, MenuButton, SegmentedControl, Splitter, ToastHost, EmptyState, Tooltip, WorkspacePanel, feedback,
  RegionBoundary,
} from '../ui/index.js';
import { textsFor } from '../i18n/language.js';
import { fillText } from '../i18n/fill.js';
import { commandLabel } from '../commands/labels.js';
import { scopePasses, lookupCommand, shortcutCaps } from '../commands/registry.js';
import { hasCommandHandler, registerCommandHandler, runCommand } from '../commands/handlers.js';
import { editorShellKeyListener, registerEditorShellCommands } from '../commands/shell-keys.js';
import { shellTexts } from './texts.js';
import { StatusBar, SAVE_STATE_KEYS, saveStateOf } from './StatusBar.jsx';
import { taskRegistry as defaultTasks } from '../editor-state/tasks.js';
import { workspaceStore as defaultWorkspace } from '../editor-state/store.js';
import { dialogStore as defaultDialogs } from '../editor-state/dialogs.js';
import { layoutStore, startPanelLayout, storeRegion } from './regions.js';
import { defaultRegions, LIMITS } from './layout.js';
import { PreferencesDialog } from './PreferencesDialog.jsx';
import { ExportDialogs } from '../export/ExportDialogs.jsx';
import { TOP_BAR_STEPS, useTopBarFit } from './topbar-fit.js';
import { setShortcutScope } from '../commands/scope.js';
import './shell.css';
import { listenNative } from '../invoke-core/bridge.js';
import { spreadPageNumbers } from '../document/model.js';
import { EditorCentre, useEditorActions } from '../canvas/EditorCentre.jsx';
import { PageStrip } from '../page-strip/PageViews.jsx';
import { overviewStore, useStableDocument } from '../page-strip/state.js';
import { canvasViewState } from '../canvas/view-state.js';
import { LooksPanel } from '../looks/LooksPanel.jsx';
import { Inspector } from '../inspector/Inspector.jsx';
import { SlideStage, SlideBrowser, SlideInspector } from '../slideshow/SlideWorkspace.jsx';
import { slideWorkspace, slideRightTab } from '../slideshow/store.js';
import { slideTextsFor } from '../slideshow/texts.js';
import { PhotoLibrary } from '../photos/PhotoLibrary.jsx';
import { PhotosTab } from '../photos/PhotosTab.jsx';
import { ElementsTab } from '../elements/ElementsTab.jsx';
import { TemplatesTab } from '../templates/catalog/VaultPanel.jsx';
import { useOverlayCatalog } from '../templates/catalog/overlays.js';
import { prefetchCatalogs } from '../templates/catalog/catalog.js';
import { TextTab } from '../elements/TextTab.jsx';
import { registerElementDrops } from '../elements/drop.js';
import { LayoutsTab } from '../layouts/LayoutsTab.jsx';
import { registerLayoutDrops, registerLayoutEditorActions } from '../layouts/register.js';
import { onAutoDesignRequest } from '../layouts/actions.js';
import { PhotoJobsHost } from '../photos/ImportStatus.jsx';
import { photoJobs, libraryStore } from '../photos/instance.js';
import { PostStrip, PostTypes, SocialEmpty, SocialLayoutsTab } from '../social/SocialViews.jsx';
import { SocialStage } from '../social/SocialStage.jsx';
import { createSocialActions } from '../social/actions.js';
import { socialState } from '../social/state.js';
import { derivePosts } from '../document/commands/social.js';

const MODULE_ICONS = { library: Image, album: LayoutGrid, social: Share2, slide: Film };
const BROWSER_TABS = [['layouts', LayoutTemplate], ['photos', Images], ['looks', Blend], ['templates', Shapes], ['elements', Palette], ['text', Type]];
const SOCIAL_BROWSER_TABS = [['posts', Share2], ['photos', Images], ['looks', Blend], ['layouts', LayoutTemplate], ['templates', Shapes], ['text', Type], ['elements', Palette]];
const SLIDE_BROWSER_TABS = [['photos', Images], ['looks', Blend], ['templates', Shapes], ['text', Type], ['animations', Sparkles], ['music', Film]];
const SLIDE_INSPECTOR_TABS = [['object', LayoutGrid], ['color', Palette], ['text', Type]];
const INSPECTOR_TABS = [['object', LayoutGrid], ['color', Palette], ['film', Aperture], ['text', Type], ['arrange', AlignCenter], ['layers', Layers]];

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

/** Commands from the registry and the handler stack, in a locale. */
export function registryCommands(locale, reportError = (e) => feedback.reportError(e)) {
  return {
    label: (id) => commandLabel(id, locale) ?? id,
    caps: (id) => shortcutCaps(id, locale) ?? [],
    has: (id) => hasCommandHandler(id),
    run: (id) => runCommand(id, undefined, reportError),
  };
}

const SAVE_ICONS = { saved: Check, error: TriangleAlert };

// The frame shows no field of a photo, only how many there are: it keeps its
// document through edits of the photos alone (a rating redraws the library,
// not the top bar and panels).
const sameFrameFields = (a, b) => {
  if (a === b) return true;
  if (!a || !b) return false;
  const keys = Object.keys(b);
  return keys.length === Object.keys(a).length
    && keys.every((k) => (k === 'assets' ? a.assets?.length === b.assets?.length : Object.is(a[k], b[k])));
};

/** The export dialogs on the current document, redrawn by themselves. */
function ExportHost({ documentStore, ...props }) {
  return <ExportDialogs {...props} document={useStableDocument(documentStore)} />;
}

/**
 * The editor. `documentStore` is the album document's store. Commands come
 * from the registry and the handler stack unless `commands` ({run, has, caps,
 * label}) is given. `saveState` is the persistence controller's save status
 * ("saved", "dirty", "saving", "error"; "unsaved" and "failed" read the
 * same); `saveIndicator` replaces the top bar's save button when given;
 * `viewOptions` {rulers, guides} override the canvas's view options shown. The frame
 * registers its own commands (panels, Preferences, shortcuts, the rebuild
 * question, undo, redo, select all) and keys while it is mounted.
 */
export function EditorShell({
  documentStore, workspace = defaultWorkspace, dialogs = defaultDialogs, tasks = defaultTasks, commands: givenCommands, locale = 'vi',
  railLabelMode = 'icon', saveState = 'saved', filePath = null, isDesktop = false, updateVersion = null, viewOptions = {},
  onBack, onRename, onDropPaths, onRebuildAlbum, preferencesProps = {}, exportServices, browserContent, inspectorContent, centreContent, saveIndicator, inspectorServices,
}) {
  const t = shellTexts[locale] ?? shellTexts.vi;
  const m = textsFor(locale);
  const doc = useStableDocument(documentStore, sameFrameFields);
  const sessionId = useStore(documentStore, (s) => s.sessionId);
  const canUndo = useStore(documentStore, (s) => s.canUndo);
  const canRedo = useStore(documentStore, (s) => s.canRedo);
  const undoLabel = useStore(documentStore, (s) => s.undoLabel);
  const redoLabel = useStore(documentStore, (s) => s.redoLabel);
  const ws = useStore(workspace);
  const slideLeftTab = useStore(slideWorkspace, (s) => s.leftTab);
  const openDialog = useStore(dialogs, (s) => s.openDialog);
  const layout = useStore(layoutStore, (s) => s.layout);
  const controller = useRef(null);
  const topBar = useRef(null);
  const [dragging, setDragging] = useState(false);
  const commands = givenCommands ?? registryCommands(locale);
  const editorActions = useEditorActions({ documentStore, workspace, dialogs, locale });
  
  // Both catalogs load in the background a moment after the browser shows.
  const browserShown = ws.panels?.left !== false && ws.panels?.leftCollapsed !== true;
  useEffect(() => {
    if (!browserShown) return undefined;
    const timer = setTimeout(() => { prefetchCatalogs(); }, 1200);
    return () => clearTimeout(timer);
  }, [browserShown]);
  const socialActions = useMemo(
    () => createSocialActions({ documentStore, workspace, social: socialState, notify: feedback, locale: () => locale }),
    [documentStore, workspace, locale],
  );
  const socialTab = useStore(socialState, (s) => s.browserTab);
  const overlayTab = ws.activeModule === 'social' ? socialTab : ws.leftTab;
  const overlayEntries = useOverlayCatalog(overlayTab === 'elements' || overlayTab === 'templates');
  const showRulers = useStore(canvasViewState, (s) => s.showRulers);
  const showGuides = useStore(canvasViewState, (s) => s.showGuides);
  const fit = useTopBarFit(topBar, [locale, railLabelMode, doc?.groomName, doc?.brideName, ws.activeModule, saveState]);
  const moduleRef = useRef(ws.activeModule);
  moduleRef.current = ws.activeModule;

  useEffect(() => {
    controller.current = startPanelLayout(workspace);
    return () => controller.current.stop();
  }, [workspace]);
  useEffect(() => { workspace.getState().reconcile(doc, { sessionId, filePath }); }, [doc, sessionId, filePath]);
  useEffect(() => registerElementDrops(), []);
  useEffect(() => {
    // Photo layouts and auto design plug into the editor's actions; a request
    // for auto design from another screen opens the Layouts tab of the album.
    const offs = [registerLayoutEditorActions(), registerLayoutDrops(), onAutoDesignRequest(() => {
      const w = workspace.getState();
      if (w.activeModule !== 'album') w.setActiveModule('album');
      w.setLeftTab('layouts');
      w.setPanelCollapsed('left', false);
    })];
    return () => offs.forEach((off) => off());
  }, [workspace]);
  const actionsRef = useRef(editorActions);
  actionsRef.current = editorActions;
  const rebuildAlbum = onRebuildAlbum ?? (() => {
    dialogs.getState().setDialog(null);
    return actionsRef.current.runAutoDesign({ designWith: 'layouts', fillIntoExistingSpreads: false });
  });
  // A new session of the open document closes the editor's dialogs.
  useEffect(() => { dialogs.getState().reset(); }, [sessionId]);
  useEffect(() => {
    // The frame's own commands and keys while the editor is shown.
    const panels = () => workspace.getState();
    const reportError = (e) => feedback.reportError(e);
    const offs = [
      registerCommandHandler('toggle-browser', () => panels().togglePanelCollapsed('left')),
      registerCommandHandler('toggle-inspector', () => panels().togglePanelCollapsed('right')),
      registerCommandHandler('toggle-page-strip', () => panels().togglePanel('bottom')),
      registerCommandHandler('swap-panels', () => panels().setPanel('swapSides', !panels().panels.swapSides)),
      registerCommandHandler('shortcuts-help', () => dialogs.getState().setDialog('shortcuts')),
      registerCommandHandler('preferences', () => dialogs.getState().openPreferences()),
      // The album rebuild is asked for only where a rebuild runs behind it.
      ...(rebuildAlbum ? [registerCommandHandler('rebuild-album', () => dialogs.getState().setDialog('rebuildConfirm'))] : []),
      registerCommandHandler('refill-spreads', () => {
        if (documentStore.getState().document) actionsRef.current.runAutoDesign({ designWith: 'layouts', fillIntoExistingSpreads: true });
      }),
      // Export opens the album or post dialog.
      registerCommandHandler('export', () => documentStore.getState().document && dialogs.getState().setDialog('export')),
      registerEditorShellCommands({
        hasDocument: () => Boolean(documentStore.getState().document),
        transactionOpen: () => documentStore.getState().transactionActive,
        dialogOpen: () => dialogs.getState().openDialog !== null,
        undo: () => documentStore.getState().undo(),
        redo: () => documentStore.getState().redo(),
        scope: () => moduleRef.current,
      }),
    ];
    const keys = editorShellKeyListener({
      scope: () => moduleRef.current,
      dialogOpen: () => dialogs.getState().openDialog !== null,
      transactionOpen: () => documentStore.getState().transactionActive,
      reportError,
    });
    window.addEventListener('keydown', keys);
    // Shortcuts of features that have not landed answer in this workspace.
    const restoreScope = setShortcutScope(() => moduleRef.current);
    return () => {
      restoreScope();
      window.removeEventListener('keydown', keys);
      offs.forEach((off) => off());
    };
  }, [workspace, dialogs, documentStore, Boolean(rebuildAlbum)]);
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
        const importPaths = onDropPaths ?? ((paths) => photoJobs.importPhotos(paths));
        if (Array.isArray(p?.paths) && p.paths.length && documentStore.getState().document && !state.openDialog) importPaths(p.paths);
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
  const caps = (id) => commands.caps?.(id) ?? [];
  const has = (id) => commands.has?.(id) ?? false;
  const run = (id) => commands.run?.(id);
  const label = (id) => commands.label?.(id) ?? id;
  const controlOf = (id, text) => ({ label: text, tooltip: text, caps: caps(id), onClick: () => run(id) });
  // Key caps only where the shortcut applies in this workspace.
  const capsHere = (id) => {
    try {
      return scopePasses(lookupCommand(id), module) ? caps(id) : [];
    } catch {
      return [];
    }
  };
  const panels = ws.panels;
  const spreads = doc?.spreads ?? [];
  const surfaceSpreads = spreads.filter((s) => surfaceOf(s.surface) === surfaceOf(module));
  const current = spreads.find((s) => s.id === ws.currentSpreadId);
  // The album overview needs no current spread: an undo that takes away the open spread
  // (a pasted copy) leaves it open while the workspace picks another.
  const overviewOpen = useStore(overviewStore, (s) => s.open) && module === 'album';
  const defaults = defaultRegions(window.innerWidth, window.innerHeight);

  const viewItems = () => [
    { id: 'toggle-browser', label: label('toggle-browser'), caps: caps('toggle-browser'), checked: panels.left && !panels.leftCollapsed, onSelect: () => run('toggle-browser') },
    { id: 'toggle-inspector', label: label('toggle-inspector'), caps: caps('toggle-inspector'), checked: panels.right && !panels.rightCollapsed, onSelect: () => run('toggle-inspector') },
    { id: 'toggle-page-strip', label: label('toggle-page-strip'), caps: caps('toggle-page-strip'), checked: panels.bottom, disabled: !onCanvas, onSelect: () => run('toggle-page-strip') },
    { id: 'swap-panels', label: label('swap-panels'), caps: caps('swap-panels'), checked: panels.swapSides, onSelect: () => run('swap-panels') },
    { separator: true },
    { id: 'toggle-rulers', label: label('toggle-rulers'), caps: caps('toggle-rulers'), checked: Boolean(viewOptions.rulers ?? showRulers), disabled: !onCanvas, onSelect: () => run('toggle-rulers') },
    { id: 'toggle-guides', label: label('toggle-guides'), caps: caps('toggle-guides'), checked: Boolean(viewOptions.guides ?? showGuides), disabled: !onCanvas, onSelect: () => run('toggle-guides') },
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
    ...(isDesktop ? [{
      id: 'updates', label: updateVersion ? fillText(t.updateTo, { version: updateVersion }) : t.checkUpdates,
      onSelect: () => dialogs.getState().openUpdater(),
    }] : []),
  ];

  const saveKey = saveStateOf(saveState);
  const saveWord = m[SAVE_STATE_KEYS[saveKey]];
  const fileName = filePath ? filePath.split('/').pop() : null;
  const moduleLabels = { library: m.moduleLibrary, album: m.moduleAlbum, social: m.moduleSocial, slide: m.moduleSlide };
  const stepText = (key) => (m[key] && typeof m[key] === 'string' ? m[key] : key);

  // Each tab's content is a region of its own inside its panel's: a fault in
  // one tab leaves the rail, so another tab can be chosen.
  const tabRegion = (which, id, name, content) => (
    <RegionBoundary region={`${which === 'left' ? 'browser' : 'inspector'}:${id}`} name={name} locale={locale} resetKey={id}>
      {content}
    </RegionBoundary>
  );
  // Where each panel stands: the sides swap, the panels keep their names.
  const onScreen = (which) => ((which === 'left') !== panels.swapSides ? 'left' : 'right');
  const panelOf = (which) => {
    if (!panels[which]) return null;
    const browser = which === 'left';
    const collapsed = browser ? panels.leftCollapsed : panels.rightCollapsed;
    const command = browser ? 'toggle-browser' : 'toggle-inspector';
    if (module === 'slide' && doc) {
      const st = slideTextsFor(locale);
      return (
        <WorkspacePanel side={onScreen(which)} title={browser ? st.content : m.panelInspector}
          tab={browser ? slideLeftTab : slideRightTab(ws.rightTab)}
          onTab={(id) => (browser ? slideWorkspace.getState().setLeftTab(id) : workspace.getState().setRightTab(id))}
          tabs={(browser ? SLIDE_BROWSER_TABS : SLIDE_INSPECTOR_TABS).map(([id, icon]) => ({ id, icon, label: (browser ? st.tabs : st.inspectorTabs)[id] }))}
          collapsed={collapsed} labelMode={railLabelMode} collapseLabel={t.collapse[which]} expandLabel={t.expand[which]} collapseCaps={capsHere(command)}
          onToggleCollapse={() => workspace.getState().togglePanelCollapsed(which)}>
          {browser
            ? tabRegion(which, slideLeftTab, st.tabs[slideLeftTab] ?? st.content, <SlideBrowser documentStore={documentStore} locale={locale} isDesktop={isDesktop} jobs={photoJobs} />)
            : tabRegion(which, slideRightTab(ws.rightTab), st.inspectorTabs[slideRightTab(ws.rightTab)] ?? m.panelInspector,
              <SlideInspector documentStore={documentStore} locale={locale} tab={slideRightTab(ws.rightTab)} />)}
        </WorkspacePanel>
      );
    }
    if (module === 'social' && doc && browser && !browserContent) {
      const hasPost = surfaceSpreads.length > 0;
      const openPost = derivePosts(doc).find((p) => p.spreads.some((s) => s.id === ws.currentSpreadId)) ?? null;
      const noPost = <EmptyState kind="empty" title={locale === 'en' ? 'No post yet' : 'Chưa có bài nào'} />;
      // The Templates tab shows what the album's does.
      const leftTabOf = (id) => (id === 'posts' ? null : id);
      let body;
      if (socialTab === 'posts') body = <PostTypes actions={socialActions} social={socialState} openPost={openPost} locale={locale} />;
      else if (socialTab === 'photos') {
        body = <PhotosTab documentStore={documentStore} workspace={workspace} jobs={photoJobs} library={libraryStore} locale={locale} isDesktop={isDesktop}
          actions={editorActions} onCreatePosts={(ids) => socialActions.addPhotoPosts(ids)} />;
      } else if (!hasPost) body = noPost;
      else if (socialTab === 'layouts') body = <SocialLayoutsTab documentStore={documentStore} workspace={workspace} social={socialState} actions={socialActions} locale={locale} />;
      else if (socialTab === 'looks') body = <LooksPanel documentStore={documentStore} workspace={workspace} locale={locale} isDesktop={isDesktop} />;
      else if (socialTab === 'elements') body = <ElementsTab documentStore={documentStore} actions={editorActions} dialogs={dialogs} locale={locale} isDesktop={isDesktop} pngEntries={overlayEntries} />;
      else if (socialTab === 'templates') body = <TemplatesTab documentStore={documentStore} actions={editorActions} locale={locale} isDesktop={isDesktop} />;
      else if (socialTab === 'text') body = <TextTab documentStore={documentStore} actions={editorActions} locale={locale} isDesktop={isDesktop} />;
      else body = <div className="shell-placeholder-grid" data-tab={leftTabOf(socialTab)}>{Array.from({ length: 12 }, (_, i) => <div key={i} className="shell-placeholder-card" />)}</div>;
      const socialTabLabels = { ...t.browserTabs, posts: locale === 'en' ? 'Post types' : 'Loại bài' };
      return (
        <WorkspacePanel side={onScreen(which)} title={m.panelBrowser} tab={socialTab}
          onTab={(id) => socialState.getState().setBrowserTab(id)}
          tabs={SOCIAL_BROWSER_TABS.map(([id, icon]) => ({ id, icon, label: socialTabLabels[id] ?? id }))}
          collapsed={collapsed} labelMode={railLabelMode} collapseLabel={t.collapse[which]} expandLabel={t.expand[which]} collapseCaps={capsHere(command)}
          onToggleCollapse={() => workspace.getState().togglePanelCollapsed(which)}>
          {tabRegion(which, socialTab, socialTabLabels[socialTab] ?? m.panelBrowser, body)}
        </WorkspacePanel>
      );
    }
    return (
      <WorkspacePanel side={onScreen(which)} title={browser ? m.panelBrowser : m.panelInspector}
        tab={browser ? ws.leftTab : ws.rightTab}
        onTab={(id) => (browser ? workspace.getState().setLeftTab(id) : workspace.getState().setRightTab(id))}
        tabs={(browser ? BROWSER_TABS : INSPECTOR_TABS).map(([id, icon]) => ({ id, icon, label: (browser ? t.browserTabs : t.inspectorTabs)[id] }))}
        collapsed={collapsed} labelMode={railLabelMode} collapseLabel={t.collapse[which]} expandLabel={t.expand[which]} collapseCaps={capsHere(command)}
        onToggleCollapse={() => workspace.getState().togglePanelCollapsed(which)}>
        {browser
          ? tabRegion(which, ws.leftTab, t.browserTabs[ws.leftTab] ?? m.panelBrowser, ws.leftTab === 'looks' && doc
            ? <LooksPanel documentStore={documentStore} workspace={workspace} locale={locale} isDesktop={isDesktop} />
            : ws.leftTab === 'elements' && doc && !browserContent
            ? <ElementsTab documentStore={documentStore} actions={editorActions} dialogs={dialogs} locale={locale} isDesktop={isDesktop} pngEntries={overlayEntries} />
            : ws.leftTab === 'text' && doc && !browserContent
            ? <TextTab documentStore={documentStore} actions={editorActions} locale={locale} isDesktop={isDesktop} />
            : ws.leftTab === 'templates' && doc && !browserContent
            ? <TemplatesTab documentStore={documentStore} actions={editorActions} locale={locale} isDesktop={isDesktop} />
            : ws.leftTab === 'photos' && doc && !browserContent
            ? <PhotosTab documentStore={documentStore} workspace={workspace} actions={editorActions} jobs={photoJobs} library={libraryStore} locale={locale} isDesktop={isDesktop} />
            : ws.leftTab === 'layouts' && doc && !browserContent
            ? <LayoutsTab documentStore={documentStore} workspace={workspace} actions={editorActions} locale={locale} />
            : browserContent ?? <div className="shell-placeholder-grid">{Array.from({ length: 12 }, (_, i) => <div key={i} className="shell-placeholder-card" />)}</div>)
          : tabRegion(which, ws.rightTab, t.inspectorTabs[ws.rightTab] ?? m.panelInspector,
            inspectorContent ?? <Inspector documentStore={documentStore} workspace={workspace} actions={editorActions} locale={locale} isDesktop={isDesktop}
              {...(inspectorServices ? { services: inspectorServices } : {})} />)}
      </WorkspacePanel>
    );
  };
  const splitter = (which) => {
    const name = which === 'left' ? 'browser' : 'inspector';
    const max = which === 'left' ? layout?.maxBrowser : layout?.maxInspector;
    return (
      <Splitter label={which === 'left' ? m.resizeBrowser : m.resizeInspector}
        value={layout?.[name] ?? defaults[name]} min={LIMITS[name][0]} max={max ?? LIMITS[name][1]} defaultValue={defaults[name]} invert={onScreen(which) !== 'left'}
        onChange={(v) => document.documentElement.style.setProperty(`--nubo-${name}-width`, `${v}px`)}
        onCommit={(v) => { storeRegion(name, v); controller.current?.recompute(); }} />
    );
  };
  const side = (which) => {
    // The photo library brings its own filter and info panels.
    if (module === 'library' && !centreContent) return null;
    const panel = panelOf(which);
    if (!panel) return null;
    const collapsed = which === 'left' ? panels.leftCollapsed : panels.rightCollapsed;
    const width = collapsed ? '45px' : `var(--nubo-${which === 'left' ? 'browser' : 'inspector'}-width)`;
    const region = which === 'left' ? 'browser' : 'inspector';
    return (
      <div className="shell-side" style={{ width }} data-region={region}>
        <RegionBoundary region={region} name={which === 'left' ? m.panelBrowser : m.panelInspector} locale={locale} resetKey={module}>{panel}</RegionBoundary>
      </div>
    );
  };
  const expanded = (which) => !(module === 'library' && !centreContent) && panels[which] && !(which === 'left' ? panels.leftCollapsed : panels.rightCollapsed);
  const first = panels.swapSides ? 'right' : 'left';
  const last = panels.swapSides ? 'left' : 'right';
  const SaveIcon = SAVE_ICONS[saveKey] ?? CloudUpload;

  return (
    <div className="shell-root" data-module={module}>
      <header ref={topBar} className="shell-topbar" data-fit={TOP_BAR_STEPS[fit]}>
        <div className="shell-topbar-start" data-fit-zone="">
          <IconButton icon={ArrowLeft} label={t.back} onClick={onBack} />
          <BrandMark size={14} word={m.appName} />
          {/* The title and the couple's names read the album: a fault in them leaves the rest of the bar. */}
          <RegionBoundary region="header" name={t.regionNames.header} locale={locale} compact resetKey={sessionId}>
            <h1 className="fc-sr-only">{fileName ? `${m.appTitle} · ${fileName}` : m.appTitle}</h1>
            <span className="shell-couple">
              <NameField label={t.groom} value={doc?.groomName} onCommit={(v) => onRename?.('groomName', v)} />
              <span className="shell-amp" aria-hidden="true">&amp;</span>
              <NameField label={t.bride} value={doc?.brideName} onCommit={(v) => onRename?.('brideName', v)} />
            </span>
          </RegionBoundary>
        </div>
        <div className="shell-topbar-centre">
          <SegmentedControl label={t.workspaces} value={module} onChange={(v) => workspace.getState().setActiveModule(v)}
            options={['library', 'album', 'social', 'slide'].map((v) => ({ value: v, label: moduleLabels[v], icon: railLabelMode === 'text' && fit < 1 ? undefined : MODULE_ICONS[v] }))}
            iconsOnly={railLabelMode === 'icon' || fit >= 1} />
        </div>
        <div className="shell-topbar-end" data-fit-zone="">
          {onCanvas && (fit >= 2 ? (
            <IconButton icon={Sparkles} {...controlOf('open-ai-assistant', t.aiAssistant)} />
          ) : (
            <Tooltip text={t.aiAssistant} caps={caps('open-ai-assistant')}>
              <Button variant="ghost" icon={Sparkles} onClick={() => run('open-ai-assistant')}>{t.aiAssistant}</Button>
            </Tooltip>
          ))}
          <MenuButton label={t.viewMenu} minWidth={280} items={viewItems}
            renderButton={(p) => <IconButton {...p} icon={Eye} label={t.viewMenu} />} />
          <MenuButton label={t.presentMenu} minWidth={260} items={presentItems}
            renderButton={(p) => <IconButton {...p} icon={MonitorPlay} label={t.presentMenu} />} />
          <span className="shell-divider" />
          <IconButton icon={Undo2} label={undoLabel ? fillText(m.undoStep, { label: stepText(undoLabel) }) : m.undo} caps={caps('undo')} disabled={!canUndo} onClick={() => run('undo')} />
          <IconButton icon={Redo2} label={redoLabel ? fillText(m.redoStep, { label: stepText(redoLabel) }) : m.redo} caps={caps('redo')} disabled={!canRedo} onClick={() => run('redo')} />
          {saveIndicator ?? (
            <Tooltip text={saveKey === 'error' ? t.saveRetry : label('save')} caps={caps('save')}>
              <Button variant="ghost" className={`save-state is-${saveKey}`} icon={SaveIcon} aria-label={saveWord} onClick={() => run('save')}>
                <span className="save-state-word">{saveWord}</span>
              </Button>
            </Tooltip>
          )}
          <MenuButton label={t.settingsMenu} minWidth={248} items={settingsItems}
            renderButton={(p) => <IconButton {...p} icon={Settings} label={t.settingsMenu} />} />
          <Tooltip text={t.exportTooltip[module === 'slide' ? 'slide' : module === 'social' ? 'social' : 'album']} caps={caps('export')}>
            <Button variant="primary" icon={Download} className="shell-export" onClick={() => run('export')}>{t.exportLabel}</Button>
          </Tooltip>
        </div>
      </header>
      <main className="shell-body" aria-label={t.workspaces}>
        {side(first)}
        {expanded(first) && splitter(first)}
        <div className="shell-centre" role="region" aria-label={moduleLabels[module]}>
          {/* Toasts stand over the design canvas only: the slideshow's, the library's and the social stages keep their own controls there. */}
          <div className={`shell-canvas nubo-workbench${!centreContent && onCanvas && current ? ' has-stage' : ''}`}
            data-toast-area={!centreContent && onCanvas && (current || overviewOpen) && !['slide', 'library', 'social'].includes(module) ? '' : undefined}>
            <RegionBoundary region="canvas" name={module === 'library' ? moduleLabels.library : t.regionNames.canvas} locale={locale} resetKey={module}>
            {centreContent ?? (module === 'slide' && doc ? (
              <SlideStage documentStore={documentStore} dialogs={dialogs} locale={locale} isDesktop={isDesktop} jobs={photoJobs} />
            ) : module === 'library' ? (
              <PhotoLibrary documentStore={documentStore} jobs={photoJobs} library={libraryStore} locale={locale} isDesktop={isDesktop} dialogs={dialogs} />
            ) : module === 'social' && doc && surfaceSpreads.length === 0 ? (
              <SocialEmpty actions={socialActions} social={socialState} locale={locale} />
            ) : module === 'social' && current ? (
              <SocialStage documentStore={documentStore} workspace={workspace} social={socialState} actions={socialActions} locale={locale} dialogs={dialogs}>
                <EditorCentre documentStore={documentStore} workspace={workspace} dialogs={dialogs} actions={editorActions} locale={locale}
                  isDesktop={isDesktop} module={module} originals={photoJobs.store} />
              </SocialStage>
            ) : onCanvas && (current || overviewOpen) ? (
              <EditorCentre documentStore={documentStore} workspace={workspace} dialogs={dialogs} actions={editorActions} locale={locale}
                isDesktop={isDesktop} module={module} originals={photoJobs.store} />
            ) : <EmptyState kind="empty" title={t.canvasEmpty} />)}
            </RegionBoundary>
          </div>
          {panels.bottom && onCanvas && (
            <>
              <Splitter orientation="horizontal" invert label={m.resizePageStrip} value={layout?.strip ?? defaults.strip}
                min={LIMITS.strip[0]} max={layout?.stripMax ?? LIMITS.strip[1]} defaultValue={defaults.strip}
                onChange={(v) => document.documentElement.style.setProperty('--nubo-strip-height', `${v}px`)}
                onCommit={(v) => { storeRegion('strip', v); controller.current?.recompute(); }} />
              <RegionBoundary region="page-strip" name={m.panelPageStrip} locale={locale} resetKey={module}>
              {module === 'album' ? (
                <PageStrip documentStore={documentStore} workspace={workspace} actions={editorActions} locale={locale} originals={photoJobs.store} />
              ) : module === 'social' && doc ? (
                <PostStrip documentStore={documentStore} workspace={workspace} social={socialState} actions={socialActions} locale={locale} />
              ) : (
              <nav className="shell-strip nubo-page-strip" aria-label={m.panelPageStrip} data-page-strip="">
                {surfaceSpreads.map((s) => (
                  <button key={s.id} type="button" className={`shell-strip-item${s.id === ws.currentSpreadId ? ' is-current' : ''}`}
                    aria-current={s.id === ws.currentSpreadId ? 'true' : undefined} onClick={() => workspace.getState().openSpread(s.id)}>
                    <span className="shell-strip-thumb" style={{ '--ratio': (s.widthMm ?? s.widthPx ?? 3) / (s.heightMm ?? s.heightPx ?? 2) }} />
                    <span className="shell-strip-label">{stripLabel(doc, s, t)}</span>
                  </button>
                ))}
              </nav>
              )}
              </RegionBoundary>
            </>
          )}
        </div>
        {expanded(last) && splitter(last)}
        {side(last)}
      </main>
      <RegionBoundary region="status-bar" name={t.regionNames.statusBar} locale={locale}>
        <StatusBar doc={doc} module={module} locale={locale} saveState={saveKey} filePath={filePath} workspace={ws} tasks={tasks} />
      </RegionBoundary>
      {dragging && doc && !openDialog && (
        <div className="shell-drop-overlay" role="status">
          <div className="shell-drop-card"><Icon icon={Images} size={32} />
            <span>{t.dropToImport}</span>
          </div>
        </div>
      )}
      <RegionBoundary region="preferences" name={t.regionNames.preferences} locale={locale} floating onDismiss={() => dialogs.getState().setDialog(null)}>
        <PreferencesDialog dialogs={dialogs} locale={locale} document={doc} {...preferencesProps} />
      </RegionBoundary>
      <RegionBoundary region="export" name={t.regionNames.export} locale={locale} floating onDismiss={() => dialogs.getState().setDialog(null)}>
        <ExportHost documentStore={documentStore} dialogs={dialogs} workspace={workspace} module={module} locale={locale} services={exportServices} />
      </RegionBoundary>
      <ConfirmDialog open={openDialog === 'rebuildConfirm'} locale={locale} title={t.rebuildTitle} message={t.rebuildMessage}
        confirmLabel={t.rebuildConfirm} onCancel={() => dialogs.getState().setDialog(null)}
        onConfirm={() => {
          try {
            const result = rebuildAlbum?.();
            if (result && typeof result.then === 'function') result.then(undefined, (e) => feedback.reportError(e));
          } catch (e) {
            feedback.reportError(e);
          }
        }} />
      <RegionBoundary region="import-status" name={t.regionNames.importStatus} locale={locale} floating>
        <PhotoJobsHost jobs={photoJobs} locale={locale} isDesktop={isDesktop} tasks={tasks} />
      </RegionBoundary>
      <ToastHost dismissLabel={m.commonDismiss} regionLabel={t.notifications} />
    </div>
  );
}

/** A page strip item's caption: covers by side, inner spreads by their page numbers, other surfaces by position. */
function stripLabel(doc, spread, t) {
  if (spread.isCover) return spread.coverSide === 'back' ? t.backCover : t.frontCover;
  if (surfaceOf(spread.surface) === 'album') {
    const [a, b] = spreadPageNumbers(doc, spread.id);
    return fillText(t.pagePair, { a, b });
  }
  const list = doc.spreads.filter((s) => s.surface === spread.surface);
  return String(list.indexOf(spread) + 1);
}
