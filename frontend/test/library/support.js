// A small in-memory project library answering the library commands, for
// the controller tests (through `invoke`) and the screen tests (through the
// page's fake bridge).
import { NativeError } from '../../src/invoke-core/native-error.js';

const beside = (path, name) => `${path.slice(0, path.lastIndexOf('/'))}/${name}.nubo`;

/** A small in-memory project library answering the library commands. */
export function fakeLibrary(projects = [], folders = []) {
  const state = { projects: projects.map((p) => ({ exists: true, folderId: null, modifiedMs: 1, name: '', groomName: '', brideName: '', ...p })), folders: [...folders] };
  const calls = [];
  let nextFolder = 1;
  const find = (path) => state.projects.find((p) => p.path === path);
  const handlers = {
    project_library_list: () => structuredClone({ projects: state.projects, folders: state.folders }),
    project_duplicate: ({ path, newName }) => {
      const source = find(path);
      if (!source?.exists) throw new NativeError('project_duplicate', 'not_found', `No file ${path}`);
      const copy = { ...source, path: beside(path, newName), name: newName };
      state.projects.push(copy);
      return copy;
    },
    project_rename: ({ path, newName }) => {
      const p = find(path);
      p.path = beside(path, newName);
      p.name = newName;
      return { ...p };
    },
    project_move_to_trash: ({ path }) => {
      state.projects = state.projects.filter((p) => p.path !== path);
      return null;
    },
    project_library_forget: ({ paths }) => {
      state.projects = state.projects.filter((p) => !paths.includes(p.path));
      return paths.length;
    },
    project_folder_create: ({ name }) => {
      const folder = { id: `new-${nextFolder++}`, name, createdMs: 1 };
      state.folders.push(folder);
      return folder;
    },
    project_folder_rename: ({ folderId, name }) => {
      const folder = state.folders.find((f) => f.id === folderId);
      folder.name = name;
      return { ...folder };
    },
    project_folder_delete: ({ folderId }) => {
      state.folders = state.folders.filter((f) => f.id !== folderId);
      for (const p of state.projects) if (p.folderId === folderId) p.folderId = null;
      return null;
    },
    project_library_move_to_folder: ({ paths, folderId }) => {
      for (const p of state.projects) if (paths.includes(p.path)) p.folderId = folderId;
      return paths.length;
    },
  };
  return {
    state,
    calls,
    handlers,
    of: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    async invoke(command, args) {
      calls.push({ command, args: structuredClone(args) });
      const handler = handlers[command];
      if (!handler) throw new NativeError(command, 'internal', `no handler for ${command}`);
      return handler(args);
    },
    /** The handlers for the page's fake bridge (looked up per request): a failure answers {error}. */
    page: new Proxy({}, {
      get(_, command) {
        if (typeof command !== 'string' || !handlers[command]) return undefined;
        return async (args) => {
          calls.push({ command, args: structuredClone(args) });
          try {
            return (await handlers[command](args)) ?? null;
          } catch (error) {
            return { error: { code: error.code ?? 'internal', message: error.message } };
          }
        };
      },
    }),
  };
}

