// The album mockup: its dialog over the editor and the "open-mockup" command.
import { createElement } from 'react';
import { registerRootWrapper } from '../bootstrap/root.jsx';
import { registerStartStep } from '../bootstrap/steps.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { documentStore } from '../document/store.js';
import { MockupHost } from './host.jsx';
import { besideInRegion } from '../ui/region-boundary.jsx';
import { mockupTexts } from './texts.js';

export { MockupDialog } from './MockupDialog.jsx';
export { MockupHost } from './host.jsx';
export * from './geometry.js';
export { drawMockup, mockupCanvas, encodePng } from './draw.js';
export { exportMockup } from './export.js';
export { mockupTexts } from './texts.js';

registerRootWrapper({
  id: 'mockup',
  order: 335,
  wrap: (children) => besideInRegion(children, createElement(MockupHost), 'mockup', { name: (l) => (mockupTexts[l] ?? mockupTexts.vi).title }),
});

registerStartStep({
  id: 'mockup-command',
  phase: 'mounted',
  order: 61,
  run: () => registerCommandHandler('open-mockup', () => {
    if ((documentStore.getState().document?.spreads ?? []).length > 0) dialogStore.getState().setDialog('mockup');
  }),
});
