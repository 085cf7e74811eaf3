// Where the new-project dialog lives: one open request at a time, over any
// root view (library or editor), with the application's persistence,
// pickers and editor behind its actions.
import { useSyncExternalStore } from 'react';
import { createStore } from 'zustand/vanilla';
import { isDesktopApp } from '../invoke-core/bridge.js';
import { chooseProjectSavePath, pickOpenPaths } from '../invoke-core/frame.js';
import { useLanguage } from '../i18n/LanguageProvider.jsx';
import { projectPersistence } from '../persistence/controller.js';
import { projectSession } from '../session/session.js';
import { codeText, textsOf } from '../session/texts.js';
import { currentLocale } from '../i18n/language.js';
import { refreshRecentMenu } from '../commands/recent.js';
import { feedback } from '../ui/feedback.js';
import { workspaceStore } from '../editor-state/store.js';
import { photoJobs } from '../photos/instance.js';
import { defaultProjectName, initialNewProjectForm } from './form.js';
import { createNewProject, createFailureReason } from './create.js';
import { newProjectTexts } from './texts.js';
import { NewProjectDialog } from './NewProjectDialog.jsx';
import { announceQuickDesign, requestAutoDesign } from '../layouts/actions.js';

/** The open request: null, or {key, initial} (a fresh form for each opening). */
export const newProjectDialogStore = createStore(() => ({ request: null }));
let openings = 0;

/** Opens the dialog for "album", "social" or "slide"; `quickDesign` for Quick album. */
export function openNewProjectDialog({ surface = 'album', quickDesign = false } = {}) {
  openings += 1;
  newProjectDialogStore.setState({ request: { key: openings, initial: initialNewProjectForm({ surface, quickDesign }) } });
}

export function closeNewProjectDialog() {
  newProjectDialogStore.setState({ request: null });
}

/**
 * What Create and the pickers use: the application's persistence, the
 * project session's leave dialog (asked when the open project cannot be
 * saved first) and the user texts of failure codes.
 */
const defaults = {
  persistence: () => projectPersistence(),
  askLeave: (question) => projectSession().askLeave(question),
  describeCode: (code) => codeText(code, currentLocale()),
  isDesktop: () => isDesktopApp(),
  openModule: (module) => workspaceStore.getState().setActiveModule(module),
  notify: (title, message) => feedback.warning(title, message),
  chooseSavePath: (name) => chooseProjectSavePath(name, textsOf(currentLocale()).saveDialogTitle),
  pickFolder: async (title) => (await pickOpenPaths({ kind: 'photoFolder', title }))[0] ?? null,
  afterCreate: () => (isDesktopApp() ? refreshRecentMenu() : undefined),
  importFolder: (folder) => photoJobs.importPhotos([folder]),
  quickDesign: (request) => requestAutoDesign(request),
  announceQuickDesign: (documentId) => announceQuickDesign(documentId),
};
let services = { ...defaults };

/** Replaces some of the services (the session at start, tests); answers a function that restores them. */
export function configureNewProject(partial) {
  const previous = services;
  services = { ...services, ...partial };
  return () => { services = previous; };
}

function actionsFor(texts) {
  const describe = (error) => createFailureReason(error, texts, services.describeCode);
  return {
    describe,
    create: (form) => createNewProject(form, {
      persistence: services.persistence(),
      askLeave: (question) => services.askLeave(question),
      chooseSavePath: (name) => services.chooseSavePath(name),
      openModule: services.openModule,
      notify: services.notify,
      describeCode: services.describeCode,
      afterCreate: services.afterCreate,
      importFolder: services.importFolder,
      quickDesign: services.quickDesign,
      announceQuickDesign: services.announceQuickDesign,
      texts,
    }),
    chooseLocation: (form) => services.chooseSavePath(defaultProjectName(form, texts)),
    choosePhotoFolder: (title) => services.pickFolder(title),
  };
}

export function NewProjectDialogHost() {
  const request = useSyncExternalStore(newProjectDialogStore.subscribe, () => newProjectDialogStore.getState().request);
  const { locale } = useLanguage();
  if (!request) return null;
  const texts = newProjectTexts[locale] ?? newProjectTexts.vi;
  return (
    <NewProjectDialog key={request.key} initial={request.initial} locale={locale} isDesktop={services.isDesktop()}
      actions={actionsFor(texts)} onClose={closeNewProjectDialog} />
  );
}

