// The workspace: stores, region layout and the editor frame.
export * from '../editor-state/store.js';
export * from '../editor-state/dialogs.js';
export * from './layout.js';
export * from './regions.js';
export * from './texts.js';
export * from '../editor-state/tasks.js';
export * from './status.js';
export { StatusBar, SAVE_STATE_KEYS, saveStateOf } from './StatusBar.jsx';
export { EditorShell, registryCommands } from './EditorShell.jsx';
export { PreferencesDialog, foldText } from './PreferencesDialog.jsx';
