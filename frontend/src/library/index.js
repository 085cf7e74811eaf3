// The project library: the start screen shown as the root view until an
// album is open, and the files the system asks to open.

import './optional.js';
import { registerStartStep } from '../bootstrap/steps.js';
import { setRootView } from '../bootstrap/root.jsx';
import { openedFiles } from '../bootstrap/frame-steps.js';
import { failureCode } from '../persistence/errors.js';
import { LibraryScreen } from './LibraryScreen.jsx';
import { libraryController } from './instance.js';
import { hasAppSession, librarySession } from './session.js';

export { LibraryScreen } from './LibraryScreen.jsx';
export { libraryController } from './instance.js';
export { createLibraryController } from './controller.js';
export { provideLibrarySession, librarySession } from './session.js';
export { libraryTexts, codeText } from './texts.js';

/**
 * Files handed over by the system: the first opens through the project
 * session, the others join the library; the library is read again after.
 */
export function libraryOpenedFilesSession(controller = libraryController(), session = librarySession) {
  return {
    async open(path) {
      try {
        await session().openProjectAt(path);
      } finally {
        controller.load();
      }
    },
    openFailed(error) {
      controller.store.setState({ actionError: failureCode(error) });
    },
  };
}

export function registerLibrary() {
  registerStartStep({
    id: 'library-root-view',
    phase: 'before-mount',
    order: 50,
    run: () => setRootView(LibraryScreen),
  });
  registerStartStep({
    id: 'library-opened-files',
    phase: 'session',
    order: 15,
    desktopOnly: true,
    // The application's project session takes the opened files itself when it is there.
    run: () => (hasAppSession() ? undefined : openedFiles.attach(libraryOpenedFilesSession())),
  });
}

registerLibrary();
