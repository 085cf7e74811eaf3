// The new-project dialog: opened from the start screen's top bar and the
// "new-project" menu command, shown over whatever the root shows.
import { createElement } from 'react';
import { registerRootWrapper } from '../bootstrap/root.jsx';
import { registerStartStep } from '../bootstrap/steps.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { NewProjectDialogHost, openNewProjectDialog } from './host.jsx';
import { besideInRegion } from '../ui/region-boundary.jsx';
import { newProjectTexts } from './texts.js';

export { NewProjectDialogHost, openNewProjectDialog, closeNewProjectDialog, configureNewProject, newProjectDialogStore } from './host.jsx';
export * from './form.js';
export { createNewProject, createFailureReason } from './create.js';
export { newProjectTexts } from './texts.js';

registerRootWrapper({
  id: 'new-project',
  order: 300,
  wrap: (children) => besideInRegion(children, createElement(NewProjectDialogHost), 'new-project', { name: (l) => (newProjectTexts[l] ?? newProjectTexts.vi).title }),
});

registerStartStep({
  id: 'new-project-command',
  phase: 'mounted',
  order: 50,
  run: () => registerCommandHandler('new-project', () => openNewProjectDialog({ surface: 'album' })),
});
