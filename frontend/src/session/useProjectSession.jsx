// The project session for screens: the published save state, the flows, and
// the dialog element to render. The first screen using it wires the native
// events and the session's menu commands; the last one to unmount unwires them.

import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { documentStore as appDocumentStore, isDocumentDirty } from '../document/store.js';
import { saveStatus } from '../persistence/controller.js';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { projectSession } from './session.js';
import { SessionDialogHost } from './dialogs.jsx';
import { codeText } from './texts.js';

/**
 * The published persistence state and the save status, kept current. Only the
 * status and the dirty flag are read from the document store, so an edit that
 * leaves them as they are (the second rating in a row) redraws nothing here.
 */
export function useSaveState(persistence, documentStore = appDocumentStore) {
  const published = useSyncExternalStore(persistence.subscribe, persistence.getState);
  const status = useSyncExternalStore(documentStore.subscribe, () => saveStatus(published, documentStore.getState()));
  const dirty = useSyncExternalStore(documentStore.subscribe, () => isDocumentDirty(documentStore.getState()));
  return { status, published, dirty };
}

/**
 * Options: `onNotice` (text, kind), `onProjectOpened` (path),
 * `onNewProjectRequested` (); `session` and `documentStore` for tests.
 */
export function useProjectSession({ onNotice, onProjectOpened, onNewProjectRequested, session: given, documentStore = appDocumentStore } = {}) {
  const session = given ?? projectSession();
  const { locale } = useLanguage();
  const callbacks = useRef({});
  callbacks.current = { onNotice, onProjectOpened, onNewProjectRequested };

  const handlesNewProject = Boolean(onNewProjectRequested);
  useEffect(() => {
    const consumer = {
      handlesNewProject,
      get onNotice() {
        return callbacks.current.onNotice;
      },
      get onProjectOpened() {
        return callbacks.current.onProjectOpened;
      },
      get onNewProjectRequested() {
        return callbacks.current.onNewProjectRequested;
      },
    };
    return session.attach(consumer);
  }, [session, handlesNewProject]);

  const { status, published } = useSaveState(session.persistence, documentStore);
  const { flows } = session;
  const actions = useMemo(
    () => ({
      newProject: (options) => flows.newProject(options),
      openProjectDialog: () => flows.openProjectDialog(),
      openProjectAt: (path) => flows.openProjectAt(path),
      save: () => flows.save(),
      saveAs: () => flows.saveAs(),
      closeProject: () => flows.closeProject(),
      leaveToDashboard: () => flows.leaveToDashboard(),
      requestQuit: () => flows.requestQuit(),
    }),
    [flows],
  );
  return {
    status,
    filePath: published.filePath,
    lastError: published.lastError ? codeText(published.lastError.code, locale) : null,
    persistence: published,
    ...actions,
    dialog: <SessionDialogHost session={session} documentStore={documentStore} />,
  };
}
