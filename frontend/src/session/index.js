// The project session: the library/editor switch, `useProjectSession`, the
// session's dialogs and notices.
export { setLibraryView, SessionRoot, installSessionRoot, projectResources } from './root.jsx';
export { useProjectSession, useSaveState } from './useProjectSession.jsx';
export { projectSession, createProjectSession, NOT_MOUNTED_MESSAGE, SESSION_MENU_COMMANDS } from './session.js';
export { LeaveDialog, BackupDialog, SessionDialogHost } from './dialogs.jsx';
export { EditorView } from './EditorView.jsx';
export { SaveIndicator } from './SaveIndicator.jsx';
export * from './texts.js';
