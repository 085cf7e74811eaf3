// The page of the browser tests: the real start sequence, plus the bridge's
// functions on window for the tests to call.
import { boot } from '../../../src/bootstrap/boot.js';
import { installSessionRoot } from '../../../src/session/root.jsx';
import * as bridge from '../../../src/invoke-core/index.js';
import * as commands from '../../../src/commands/index.js';

window.__bridgeTest = { ...bridge, ...commands };
boot(undefined, { installs: [installSessionRoot] });
