// The project library: the start screen, shown while no album is open.

import { registerStartStep } from '../bootstrap/steps.js';
import { setLibraryView } from '../session/root.jsx';
import { LibraryScreen } from './LibraryScreen.jsx';

export { LibraryScreen } from './LibraryScreen.jsx';
export { libraryController } from './instance.js';
export { createLibraryController } from './controller.js';
export { provideLibrarySession, librarySession } from './session.js';
export { libraryTexts } from './texts.js';

export function registerLibrary() {
  registerStartStep({
    id: 'library-view',
    phase: 'before-mount',
    order: 50,
    run: () => setLibraryView(LibraryScreen),
  });
}

registerLibrary();
