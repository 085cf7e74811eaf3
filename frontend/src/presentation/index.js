// The client presentation: its dialog over the editor and the
// "open-presentation" command.
import { createElement } from 'react';
import { registerRootWrapper } from '../bootstrap/root.jsx';
import { registerStartStep } from '../bootstrap/steps.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { documentStore } from '../document/store.js';
import { PresentationHost } from './host.jsx';
import { canRenderPages, setPresentationRenderer } from './render.js';
import { loadRasterizer } from '../render/rasterize/loader.js';
import { besideInRegion } from '../ui/region-boundary.jsx';
import { presentationTexts } from './texts.js';

export { PresentationDialog } from './PresentationDialog.jsx';
export { PresentationHost } from './host.jsx';
export * from './pages.js';
export { setPresentationRenderer, canRenderPages } from './render.js';
export { presentationTexts } from './texts.js';

// Pages are shown as they will print: the print rasterizer draws each one
// (photos graded as on the canvas and in every export) into a picture
// `size` pixels wide, shared with the spread thumbnails' cache.
export async function renderPresentationPage(document, spread, size, { signal } = {}) {
  const { spreadThumbnail } = await loadRasterizer();
  const { url } = await spreadThumbnail(document, spread, size, { priority: true, signal });
  return url;
}

setPresentationRenderer({ render: renderPresentationPage });

registerRootWrapper({
  id: 'presentation',
  order: 330,
  wrap: (children) => besideInRegion(children, createElement(PresentationHost), 'presentation', { name: (l) => (presentationTexts[l] ?? presentationTexts.vi).title }),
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
