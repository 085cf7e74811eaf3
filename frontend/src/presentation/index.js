// The client presentation: its dialog over the editor and the
// "open-presentation" command.
import { createElement, Fragment } from 'react';
import { registerRootWrapper } from '../bootstrap/root.jsx';
import { registerStartStep } from '../bootstrap/steps.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { dialogStore } from '../workspace/dialogs.js';
import { documentStore } from '../document/store.js';
import { PresentationHost } from './host.jsx';
import { canRenderPages, setPresentationRenderer } from './render.js';
import { SpreadSvg } from '../render/SpreadSvg.jsx';

export { PresentationDialog } from './PresentationDialog.jsx';
export { PresentationHost } from './host.jsx';
export * from './pages.js';
export { setPresentationRenderer, canRenderPages } from './render.js';
export { presentationTexts } from './texts.js';

// Pages are drawn live by the spread renderer, as in the editor's centre.
setPresentationRenderer({ Live: SpreadSvg });

registerRootWrapper({
  id: 'presentation',
  order: 330,
  wrap: (children) => createElement(Fragment, null, children, createElement(PresentationHost)),
});

registerStartStep({
  id: 'presentation-command',
  phase: 'mounted',
  order: 60,
  // Without a renderer of pages the command stays without a handler, so its
  // menu item stays disabled.
  run: () => (canRenderPages() ? registerCommandHandler('open-presentation', () => {
    if (documentStore.getState().document) dialogStore.getState().setDialog('presentation');
  }) : undefined),
});
