// The entry of the page: registers the frame's start steps and runs the start
// sequence. Areas register their own steps when their modules load, before
// this runs.

import { registerFrameSteps } from './frame-steps.js';
import { startApp } from './root.jsx';

export function boot(element) {
  registerFrameSteps();
  return startApp(element);
}
