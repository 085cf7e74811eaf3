// The start steps of the application frame: appearance, the language of the
// native menu, menu commands and their fallbacks, opened files and the Open
// Recent menu. Other areas register theirs beside these.

import { isDesktopApp, subscribeNative } from '../invoke-core/bridge.js';
import { createOpenedFilesInbox, startOpenedFiles } from '../invoke-core/opened-files.js';
import { startMenuLocaleSync } from '../i18n/language.js';
import { startAppearance } from '../prefs/appearance.js';
import { installBrowserMenuKeys, registerTextFieldFallbacks, subscribeMenuCommands } from '../commands/menu.js';
import { setEditMenu } from '../invoke-core/frame.js';
import { installEditRouting } from '../commands/edit-regions.js';
import { clearRecentMenu, refreshRecentMenu } from '../commands/recent.js';
import { registerCommandHandler } from '../commands/handlers.js';
import { reportError } from '../ui/error-reporter.js';
import { installDropGuard } from './drop-guard.js';
import { registerStartStep } from './steps.js';

/** Files the system asked to open, held until the project session attaches. */
export const openedFiles = createOpenedFilesInbox();

export function registerFrameSteps() {
  registerStartStep({
    id: 'appearance',
    phase: 'before-mount',
    order: 20,
    run: () => startAppearance(),
  });
  registerStartStep({
    id: 'menu-commands',
    phase: 'mounted',
    order: 10,
    run: () => {
      const offs = [
        subscribeMenuCommands({ reportError }),
        installBrowserMenuKeys(globalThis.window, { reportError }),
        installDropGuard(globalThis.window),
        registerTextFieldFallbacks(),
        // Select All, Copy, Cut and Paste go to the focused region; the native menu greys what it does not answer.
        installEditRouting(globalThis.window, { reportError, onItems: isDesktopApp() ? setEditMenu : undefined }),
      ];
      return () => offs.forEach((off) => off());
    },
  });
  registerStartStep({
    id: 'menu-locale',
    phase: 'mounted',
    order: 20,
    run: () => startMenuLocaleSync(),
  });
  registerStartStep({
    id: 'opened-files',
    phase: 'session',
    order: 10,
    once: true,
    desktopOnly: true,
    run: () => startOpenedFiles(openedFiles, { listen: subscribeNative }).done,
  });
  registerStartStep({
    id: 'open-recent',
    phase: 'session',
    order: 20,
    desktopOnly: true,
    run: () => {
      const off = registerCommandHandler('clear-recent', () => clearRecentMenu());
      refreshRecentMenu();
      return off;
    },
  });
}

export { isDesktopApp };
