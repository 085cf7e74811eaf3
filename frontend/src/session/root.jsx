// The switch between the project library and the editor: while a document is
// open the root shows the editor, else the library view. The library screen
// registers itself with `setLibraryView`; until it does, the start
// placeholder stands in.

import { createElement, useSyncExternalStore } from 'react';
import { documentStore as appDocumentStore } from '../document/store.js';
import { getRootView, registerRootWrapper, setRootView, setWindowRecovery } from '../bootstrap/root.jsx';
import { registerStartStep } from '../bootstrap/steps.js';
import { setPersistenceHooks } from '../persistence/controller.js';
import { createResourceRegistry, imageFileLoads } from '../persistence/resources.js';
import { registerLutResource } from '../color/lut-registry.js';
import { setResourceStateSource } from '../editor-state/sources.js';
import { workspaceStore } from '../editor-state/store.js';
import { StartPlaceholder } from '../bootstrap/StartPlaceholder.jsx';
import { ToastHost, toastStore } from '../ui/index.js';
import { followOpenAlbum, tellPageLoss } from './page-loss.js';
import { openWithoutDecorations } from './held-decorations.js';
import { drawingJournal } from '../render/journal.js';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { besideInRegion } from '../ui/region-boundary.jsx';
import { EditorView } from './EditorView.jsx';
import { useProjectSession } from './useProjectSession.jsx';
import { projectSession } from './session.js';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { currentLocale } from '../i18n/language.js';
import { photoJobs } from '../photos/instance.js';
import { watchPhotoJobNotices } from '../photos/notices.js';

let libraryView = StartPlaceholder;
const watchers = new Set();

/** Sets the component shown while no document is open (the project library). */
export function setLibraryView(component) {
  libraryView = component ?? StartPlaceholder;
  watchers.forEach((w) => w());
}

export const libraryViewComponent = () => libraryView;

function useLibraryView() {
  return useSyncExternalStore(
    (w) => {
      watchers.add(w);
      return () => watchers.delete(w);
    },
    () => libraryView,
  );
}

/** The root view: the editor with a document open, else the library. */
export function SessionRoot({ documentStore = appDocumentStore, Editor = EditorView }) {
  const hasDocument = useSyncExternalStore(documentStore.subscribe, () => documentStore.getState().document !== null);
  const Library = useLibraryView();
  return hasDocument ? <Editor /> : <Library />;
}

/**
 * Beside the root view, not inside it: the project session in use, so that
 * quitting, opened files and the File menu (Open…, Save) work on every
 * screen and still work while the view has stopped; the session's dialogs
 * and the toasts.
 */
export function SessionHost() {
  const { locale } = useLanguage();
  const session = useProjectSession();
  return (
    <>
      {session.dialog}
      <ToastHost dismissLabel={locale === 'en' ? 'Dismiss notification' : 'Đóng thông báo'}
        regionLabel={locale === 'en' ? 'Notifications' : 'Thông báo'} />
    </>
  );
}

const SESSION_REGION_NAMES = { en: 'Project', vi: 'Dự án' };

/** The open project's resources (display URLs, embedded copies, missing files). */
export const projectResources = createResourceRegistry({
  store: appDocumentStore,
  registerLut: registerLutResource,
  onNotice: (key, info) => projectSession().notify(key, info),
});

/** Makes the switch the application's root view and fills the persistence hooks. */
export function installSessionRoot() {
  setPersistenceHooks({
    currentSpreadId: () => workspaceStore.getState().currentSpreadId,
    imageLoads: (path) => imageFileLoads(path),
    prepare: (document) => projectResources.prepare(document),
    afterOpen: (opened, ctx) => projectResources.restore(opened, ctx),
  });
  // The canvas marks the layers whose resource the open project is missing.
  setResourceStateSource(projectResources.state);
  // A closed project lets go of its temporary URLs.
  appDocumentStore.subscribe((state, prev) => {
    if (state.document === null && prev.document !== null) projectResources.reset();
  });
  setRootView(SessionRoot);
  registerRootWrapper({
    id: 'session',
    order: 20,
    wrap: (children) => besideInRegion(children, createElement(SessionHost), 'session', { name: (l) => SESSION_REGION_NAMES[l] ?? SESSION_REGION_NAMES.vi }),
  });
  // The window's notice offers the session's ways out.
  const { flows } = projectSession();
  setWindowRecovery({
    openProject: () => flows.openProjectDialog(),
    backToLibrary: () => flows.closeProject(),
    quit: () => flows.requestQuit(),
    hasDocument: () => appDocumentStore.getState().document !== null,
    viewKey: () => appDocumentStore.getState().sessionId,
    subscribe: (watcher) => appDocumentStore.subscribe((state, prev) => {
      if (state.sessionId !== prev.sessionId) watcher();
    }),
  });
  // After the web process ended on its own, or the program was closed while
  // it drew, the start screen says so, names the album that was open and
  // offers it without its decorations; from then on, which album is open is
  // kept, and the drawing journal guards what the window paints.
  registerStartStep({
    id: 'page-loss',
    phase: 'mounted',
    order: 5,
    run: () => {
      let storage = null;
      try {
        storage = globalThis.localStorage ?? null;
      } catch {
        // storage refused: nothing is kept there
      }
      const { persistence, flows } = projectSession();
      const tell = (ended) => tellPageLoss({
        storage,
        ended,
        locale: currentLocale,
        show: ({ title, message, action }) => toastStore.getState().show({ variant: 'error', title, message, action }),
        openHeld: (album) => openWithoutDecorations(album.path, { open: (path) => flows.openProjectAt(path), documentStore: appDocumentStore }),
      });
      const journal = isDesktopApp();
      if (journal) drawingJournal.start().then(tell, () => tell(null));
      else tell(null);
      return followOpenAlbum({
        storage,
        tell: journal ? (album) => drawingJournal.setAlbum(album) : null,
        current: () => ({ document: appDocumentStore.getState().document, filePath: persistence.getState().filePath }),
        subscribe: (listener) => {
          const offs = [appDocumentStore.subscribe(listener), persistence.subscribe(listener)];
          return () => offs.forEach((off) => off());
        },
      });
    },
  });
  // The photo jobs' notices show on whichever screen is up when a job ends.
  registerStartStep({
    id: 'photo-job-notices',
    phase: 'mounted',
    order: 40,
    run: () => watchPhotoJobNotices(photoJobs, { locale: currentLocale }),
  });
  // A screen that made itself the root view before the root mounts is the
  // library view: the switch keeps the root, so the editor can still show.
  registerStartStep({
    id: 'session-root',
    phase: 'before-mount',
    order: 1000,
    run: () => {
      const current = getRootView();
      if (current !== SessionRoot) {
        setLibraryView(current);
        setRootView(SessionRoot);
      }
    },
  });
}
