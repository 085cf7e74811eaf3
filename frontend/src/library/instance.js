// The application's one start-screen controller; failed opens of the
// fallback session flows land in its action banner.

import { createLibraryController } from './controller.js';
import { subscribeLibraryNotices } from './session.js';

let shared = null;

export function libraryController() {
  if (!shared) {
    shared = createLibraryController();
    subscribeLibraryNotices((key, info) => {
      if (info?.kind === 'error') shared.store.setState({ actionError: { code: info.code ?? 'internal', message: info.message ?? key } });
    });
  }
  return shared;
}
