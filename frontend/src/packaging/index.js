// Project packaging: the "package-project" command, its dialog over every
// screen, and the fonts of opened packages.
import { createElement } from 'react';
import { registerRootWrapper } from '../bootstrap/root.jsx';
import { registerStartStep } from '../bootstrap/steps.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { PackageDialogHost, packagingController, watchOpenedPackages } from './host.jsx';
import { besideInRegion } from '../ui/region-boundary.jsx';
import { packagingTexts } from './texts.js';

export { PackageDialog } from './PackageDialog.jsx';
export { PackageDialogHost, packagingController, watchOpenedPackages } from './host.jsx';
export { createPackagingController, failureText, progressLine } from './controller.js';
export { PackageJobError, runPackaging, packagingCommands, loadSavedProject } from './job.js';
export * from './plan.js';
export { createNativeFontServices, loadPackageFonts, setPackageFontServices, watchOpenedProjects } from './fonts.js';
export { packagingTexts } from './texts.js';

registerRootWrapper({
  id: 'packaging',
  order: 320,
  wrap: (children) => besideInRegion(children, createElement(PackageDialogHost), 'packaging', { name: (l) => (packagingTexts[l] ?? packagingTexts.vi).title }),
});

registerStartStep({
  id: 'package-project-command',
  phase: 'mounted',
  order: 60,
  run: () => registerCommandHandler('package-project', () => packagingController.getState().start()),
});

registerStartStep({
  id: 'package-fonts-on-open',
  phase: 'mounted',
  order: 210,
  desktopOnly: true,
  run: () => watchOpenedPackages(),
});
