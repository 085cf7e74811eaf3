// The update commands of the core, each answer checked before the updater
// store uses it. `invoke` is the command channel (the page's bridge unless a
// test passes its own).

import { call } from '../invoke-core/bridge.js';
import { expectNull } from '../invoke-core/validators.js';
import { checkUpdateInfo } from './model.js';

export function updaterCommands(invoke = call) {
  return {
    /** `updater_check`: the checked release information. */
    check: async () => checkUpdateInfo(await invoke('updater_check', {})),
    /** `updater_install`: null when it returns at all (the core restarts the program). */
    install: async () => expectNull('updater_install', await invoke('updater_install', {})),
  };
}
