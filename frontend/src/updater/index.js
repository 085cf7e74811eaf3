// The updater: its dialog over every screen, the "check-for-updates" command
// and the quiet check a few seconds after the window opens.
import { createElement } from 'react';
import { registerRootWrapper } from '../bootstrap/root.jsx';
import { registerStartStep } from '../bootstrap/steps.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { currentLocale } from '../i18n/language.js';
import { fillText } from '../i18n/fill.js';
import { feedback } from '../ui/feedback.js';
import { dialogStore } from '../editor-state/dialogs.js';
import { UpdaterDialogHost } from './host.jsx';
import { scheduleBackgroundCheck, updaterStore } from './store.js';
import { updaterTexts } from './texts.js';
import { besideInRegion } from '../ui/region-boundary.jsx';

export { UpdaterDialog } from './UpdaterDialog.jsx';
export { UpdaterDialogHost, useOfferedVersion } from './host.jsx';
export { createUpdaterStore, updaterStore, scheduleBackgroundCheck } from './store.js';
export * from './model.js';
export { updaterTexts } from './texts.js';

/** Opens the dialog and starts a check, also when a release is already known. */
export function openUpdater() {
  dialogStore.getState().openUpdater();
}

registerRootWrapper({
  id: 'updater',
  order: 310,
  wrap: (children) => besideInRegion(children, createElement(UpdaterDialogHost), 'updater', { name: (l) => (updaterTexts[l] ?? updaterTexts.vi).title }),
});

registerStartStep({
  id: 'updater-command',
  phase: 'mounted',
  order: 60,
  run: () => registerCommandHandler('check-for-updates', () => openUpdater()),
});

registerStartStep({
  id: 'updater-background-check',
  phase: 'mounted',
  order: 200,
  once: true,
  desktopOnly: true,
  run: () => scheduleBackgroundCheck(updaterStore, {
    notify: (version) => {
      const t = updaterTexts[currentLocale()] ?? updaterTexts.vi;
      feedback.success(fillText(t.availableToast, { version }), t.availableToastBody);
    },
  }),
});
