// The application's one start-screen controller.

import { createLibraryController } from './controller.js';

let shared = null;

export function libraryController() {
  if (!shared) shared = createLibraryController();
  return shared;
}
