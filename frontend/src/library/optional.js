// Hands the start screen the areas it works with when the build holds them.
// Only the bundled page loads this file (the glob is resolved by the bundler).

import { setLibraryPartners } from './session.js';

const newProject = import.meta.glob('../new-project/index.js');
const session = import.meta.glob('../session/session.js', { eager: true });

setLibraryPartners({
  loadNewProject: newProject['../new-project/index.js'] ?? null,
  appSession: () => session['../session/session.js']?.projectSession?.() ?? null,
});
