// Saving, autosave, backups and opening of project files.
export * from './errors.js';
export * from './paths.js';
export * from './controller.js';
export * from './flows.js';
export * from './resources.js';
