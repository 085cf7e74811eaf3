// The entry of the page: registers the frame's start steps and runs the start
// sequence. Areas register their own steps when their modules load, before
// this runs; `installs` are the entry's own set-up calls (the session root),
// run after the frame's steps and before the start, so the frame never
// imports the screens above it.

import { call, exportHeader, fileUrl, invokeRawCommand, isDesktopApp, listenNative } from '../invoke-core/bridge.js';
import { getAppPaths } from '../invoke-core/frame.js';
import { registerFrameSteps } from './frame-steps.js';
import { startApp } from './root.jsx';

/**
 * The bridge on `window.__nuboBridge` for the developer console and the
 * end-to-end tests. It grants nothing a page script could not already do
 * (the command channel is a same-origin fetch).
 */
function exposeBridge() {
  if (typeof window === 'undefined' || window.__nuboBridge) return;
  Object.defineProperty(window, '__nuboBridge', {
    value: Object.freeze({ isDesktopApp, call, invokeRawCommand, exportHeader, listenNative, fileUrl, getAppPaths }),
  });
}

export function boot(element, { installs = [] } = {}) {
  exposeBridge();
  registerFrameSteps();
  for (const install of installs) install();
  return startApp(element);
}
