// The album document: model, history, store and loading.
export * from './errors.js';
export * from './ids.js';
export * from './labels.js';
export * from './model.js';
export * from './history.js';
export * from './store.js';
export {
  documentVersion,
  migrateDocument,
  loadDocumentJson,
  normalizeResources,
  isSafeImageArchivePath,
  rescaleNode,
} from './migration.js';
