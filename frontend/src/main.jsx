// The entry script of the page: the front end's start sequence (the start
// steps of every area, then the application root).
import './ui/theme.css';
import './prefs/appearance.css';
import './library/index.js';
import { boot } from './bootstrap/boot.js';
import { installSessionRoot } from './session/root.jsx';
import './new-project/index.js';
import './updater/index.js';
import './packaging/index.js';
import './presentation/index.js';
import './assistant/index.js';
import './mockup/index.js';
import './assistant/credits/index.js';

boot(undefined, { installs: [installSessionRoot] });
