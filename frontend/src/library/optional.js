// Hands the start screen the new-project dialog when the build holds it.
// Only the bundled page loads this file (the glob is resolved by the bundler).

import { setNewProjectLoader } from './session.js';

const newProject = import.meta.glob('../new-project/index.js');

setNewProjectLoader(newProject['../new-project/index.js'] ?? null);
