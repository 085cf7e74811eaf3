// The workspace: stores, region layout and the editor frame.
export * from './store.js';
export * from './dialogs.js';
export * from './layout.js';
export * from './regions.js';
export * from './texts.js';
export { EditorShell } from './EditorShell.jsx';
export { PreferencesDialog, foldText } from './PreferencesDialog.jsx';
